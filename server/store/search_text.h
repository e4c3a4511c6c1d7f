#pragma once

// The texts the stock search compares: codes without blanks and punctuation, names as words, both in
// upper case with the Turkish letters folded (İ I ı i → I, Ğ → G, Ü → U, Ş → S, Ö → O, Ç → C), so that
// "0 986-452/041", "0986452041" and "fren balatası" find what "FREN BALATASI" holds.

#include <QString>
#include <QStringList>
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

// What a search term looks for: its code (codeKey, when it has three characters or more) in the codes of a
// stock, or every one of its words (nameKey words of three characters or more, each once) in its names. A
// stock matches when its `kodlar` text contains the code, or its `adlar` text contains every word.
struct StockSearchTerms
{
    QString code;
    QStringList words;

    static StockSearchTerms of(QStringView term);
    // Nothing an index can look for (every part shorter than three characters).
    bool isEmpty() const { return code.isEmpty() && words.isEmpty(); }
    // As a query of SQLite's trigram full-text index (columns `kodlar` and `adlar`).
    QString toFts5() const;
    // As a condition on two text columns, with one `?` per value of likeValues(), in order: the same stocks
    // by plain containment, for a store that indexes the texts by trigrams without full-text search.
    QString likeCondition(const QString &kodlar, const QString &adlar) const;
    QStringList likeValues() const;
};

// The full-text query for a search term, or empty when the term has nothing the index can look for.
inline QString stockSearchQuery(QStringView term) { return StockSearchTerms::of(term).toFts5(); }

} // namespace tarvik::server
