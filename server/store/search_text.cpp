/*
 * Folds search text to upper case with the Turkish letters mapped to plain ones, and derives from
 * a stock search term a compact code key and a list of name words. stockSearchTermProblem() checks
 * a term's length and word count before any query is built. StockSearchTerms::of() turns a term
 * into the code and words to look for, and toFts5() or the likeCondition()/likeValues() pair turn
 * those into a query. Both query forms list the code first and then the words, so the placeholders
 * and their values line up.
 */
#include "store/search_text.h"

#include <QStringList>

namespace tarvik::server {

namespace {

QChar fold(QChar c)
{
    // Dotted and dotless i, in either case, all become 'I'. Each other Turkish letter maps to its
    // plain upper-case Latin letter, and any other character goes through QChar::toUpper().
    switch (c.unicode()) {
    case u'ı': case u'i': case u'İ': case u'I': return u'I';
    case u'ğ': case u'Ğ': return u'G';
    case u'ü': case u'Ü': return u'U';
    case u'ş': case u'Ş': return u'S';
    case u'ö': case u'Ö': return u'O';
    case u'ç': case u'Ç': return u'C';
    default: return c.toUpper();
    }
}

bool searchable(QChar c)
{
    // ASCII letters and digits, plus any character Qt counts as a letter; everything else (blanks,
    // '-', '/', '.') is dropped or acts as a word break.
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c.isLetter();
}

} // namespace

QString foldText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(fold(c));
    return out;
}

QString codeKey(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const QChar f = fold(c);
        if (searchable(f))
            out.append(f);
    }
    return out;
}

QString nameKey(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // Starts true so that leading separators add no blank; a run of separators yields one blank
    // only. Example: "  fren-balatası " gives "FREN BALATASI".
    bool blank = true;
    for (QChar c : text) {
        const QChar f = fold(c);
        if (searchable(f)) {
            out.append(f);
            blank = false;
        } else if (!blank) {
            out.append(u' ');
            blank = true;
        }
    }
    // A trailing run of separators leaves a single blank at the end, removed here.
    if (out.endsWith(u' '))
        out.chop(1);
    return out;
}

QString stockSearchTermProblem(QStringView term)
{
    const qsizetype length = term.size();
    qsizetype words = 0;
    // Words are counted only when the length fits, so a too-long term is reported by its character
    // count alone. Example: 13 words within 200 characters gives the message ending in "13
    // kelime.".
    if (length <= kMaxSearchTermLength) {
        const QString names = nameKey(term);
        words = names.isEmpty() ? 0 : names.count(u' ') + 1;
    }
    if (length <= kMaxSearchTermLength && words <= kMaxSearchTermWords)
        return {};
    QString problem = QStringLiteral("Arama metni en fazla %1 karakter ve %2 kelime olabilir; aranan metin ")
                          .arg(kMaxSearchTermLength)
                          .arg(kMaxSearchTermWords);
    if (length > kMaxSearchTermLength)
        problem += QStringLiteral("%1 karakter.").arg(length);
    else
        problem += QStringLiteral("%1 kelime.").arg(words);
    return problem;
}

StockSearchTerms StockSearchTerms::of(QStringView term)
{
    // Only letters and digits are kept, so no quoting problem can arise in either form.
    StockSearchTerms t;
    const QString code = codeKey(term);
    // Example: "ab 12" folds to code "AB12", but both of its words are shorter than three
    // characters, so words stays empty.
    if (code.size() >= 3)
        t.code = code;
    for (const QString &w : nameKey(term).split(u' ', Qt::SkipEmptyParts))
        if (w.size() >= 3 && !t.words.contains(w))
            t.words << w;
    return t;
}

QString StockSearchTerms::toFts5() const
{
    QStringList parts;
    // Example: "fren balatası" gives kodlar : "FRENBALATASI" OR (adlar : "FREN" AND adlar :
    // "BALATASI"). Empty terms give an empty string.
    if (!code.isEmpty())
        parts << QStringLiteral("kodlar : \"%1\"").arg(code);
    QStringList clauses;
    for (const QString &w : words)
        clauses << QStringLiteral("adlar : \"%1\"").arg(w);
    if (!clauses.isEmpty())
        parts << QLatin1Char('(') + clauses.join(QLatin1String(" AND ")) + QLatin1Char(')');
    return parts.join(QLatin1String(" OR "));
}

QString StockSearchTerms::likeCondition(const QString &kodlar, const QString &adlar) const
{
    QStringList parts;
    if (!code.isEmpty())
        parts << kodlar + QStringLiteral(" LIKE ?");
    QStringList clauses;
    for (qsizetype i = 0; i < words.size(); ++i)
        clauses << adlar + QStringLiteral(" LIKE ?");
    if (!clauses.isEmpty())
        parts << QLatin1Char('(') + clauses.join(QLatin1String(" AND ")) + QLatin1Char(')');
    // With nothing to look for, the condition is always false, so the query returns no rows rather
    // than every row.
    return parts.isEmpty() ? QStringLiteral("0 = 1") : parts.join(QLatin1String(" OR "));
}

QStringList StockSearchTerms::likeValues() const
{
    QStringList values;
    if (!code.isEmpty())
        values << QLatin1Char('%') + code + QLatin1Char('%');
    for (const QString &w : words)
        values << QLatin1Char('%') + w + QLatin1Char('%');
    return values;
}

} // namespace tarvik::server
