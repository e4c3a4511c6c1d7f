#pragma once

// The texts the stock search compares: codes without blanks and punctuation, names as words, both in
// upper case with the Turkish letters folded (İ I ı i → I, Ğ → G, Ü → U, Ş → S, Ö → O, Ç → C), so that
// "0 986-452/041", "0986452041" and "fren balatası" find what "FREN BALATASI" holds.

#include <QString>
#include <QStringView>

namespace tarvik::server {

QString foldText(QStringView text);
// Letters and digits only.
QString codeKey(QStringView text);
// Words of letters and digits separated by single blanks.
QString nameKey(QStringView text);
// The longest stock search term the server takes, in characters (UTF-16 code units, as QString::size()
// counts), and the most words (runs of letters and digits, as nameKey() splits them). A code, a barcode or
// a few words of a name fit easily; longer terms only make the full-text query expensive.
inline constexpr qsizetype kMaxSearchTermLength = 200;
inline constexpr qsizetype kMaxSearchTermWords = 12;
// Why `term` (as the server trims it) cannot be searched, in words the client shows as they are; empty
// when it can.
QString stockSearchTermProblem(QStringView term);

// The full-text query for a search term (columns `kodlar` and `adlar` of the trigram index), or empty
// when the term has nothing the index can look for (every part shorter than three characters). A word
// that comes more than once is looked for once.
QString stockSearchQuery(QStringView term);

} // namespace tarvik::server
