/*
 * Turns a grid's display patterns, pixel widths and page names into their spreadsheet
 * counterparts. ExcelNumberFormat first settles printf-style patterns and those without digits,
 * then splits the rest at ";" and rewrites it section by section, quoting literal text. Page
 * setups come from a table built on first use; their title ranges are texts of the form that the
 * two range parsers turn into 0-based indexes.
 */
#include "grid/SheetFormats.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace {

bool IsPlaceholder(QChar c)
{
    return c == u'0' || c == u'#';
}

// Characters a number format shows as they are without quoting.
bool IsPlainFormatChar(QChar c)
{
    static const QString plain = QStringLiteral("0#.,;-+ ()%/");
    return plain.contains(c);
}

// The characters of a pattern outside its quoted texts ('...' or "..."),
// until `visit` answers false.
template <class Visit> void ForEachUnquoted(const QString& pattern, Visit visit)
{
    // Null means outside quotes; otherwise this holds the mark that opened the text, so an
    // apostrophe between double quotes does not end it. The marks themselves are not passed to
    // visit.
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (!visit(c)) {
            return;
        }
    }
}

// One section of the pattern (no ";" inside quotes is expected).
QString ConvertSection(const QString& section)
{
    // Thousands grouping: a "," before the decimal point, outside quotes.
    bool grouping = false;
    // The walk ends at the decimal point: "#,##0.00" asks for grouping, a comma that first appears
    // among the decimals does not.
    ForEachUnquoted(section, [&](QChar c) {
        grouping = grouping || c == u',';
        return c != u'.';
    });
    QString out;
    QString literal;
    // Literal characters gather here so that neighbouring pieces share one pair of quotes. Flush
    // before adding anything else to out, or the text would land behind what follows it.
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            out += u'"' + literal + u'"';
            literal.clear();
        }
    };
    bool groupingDone = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = section.indexOf(c, i + 1);
            // Without a closing mark the rest of the section is literal, and setting i to the size
            // ends the loop.
            literal += section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
            i = end < 0 ? section.size() : end;
            continue;
        }
        // An exponent stays unquoted only with its sign: "0.00e+00" becomes "0.00E+00", while an
        // "e" without a sign is literal text.
        if ((c == u'E' || c == u'e') && i + 1 < section.size() && (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            flushLiteral();
            out += QStringLiteral("E") + section[i + 1];
            ++i;
            continue;
        }
        // The pattern's own commas are dropped because the block below places the one that counts:
        // ",0.00" comes out as "#,##0.00".
        if (c == u',' && grouping)
            continue;
        if (grouping && !groupingDone && IsPlaceholder(c)) {
            // The integer digits with the grouping comma before the last three.
            flushLiteral();
            QString digits;
            while (i < section.size() && (IsPlaceholder(section[i]) || section[i] == u','))
                if (section[i++] != u',')
                    digits += section[i - 1];
            // The inner loop stops one past the digits; stepping back offsets the ++i of the outer
            // loop, which would otherwise skip the decimal point.
            --i;
            // Padding to four digits gives the comma something on its left: "0" becomes "###0" and
            // then "#,##0", while "000000" needs none and gives "000,000".
            while (digits.size() < 4)
                digits.prepend(u'#');
            out += digits.left(digits.size() - 3) + u',' + digits.right(3);
            groupingDone = true;
            continue;
        }
        if (IsPlainFormatChar(c)) {
            flushLiteral();
            out += c;
            continue;
        }
        if (c == u'"')
            continue;
        literal += c;
    }
    flushLiteral();
    return out;
}

} // namespace

QString ExcelNumberFormat(const QString& displayPattern)
{
    // Tested before the placeholders, since the "0" in "%05d" would count as one. The match may
    // lie anywhere and the text around it is dropped, so "%d ha" also gives "0".
    static const QRegularExpression printfInteger(QStringLiteral("%[-+ 0#]*[0-9]*(l|ll)?[di]"));
    if (printfInteger.match(displayPattern).hasMatch())
        return QStringLiteral("0");
    // Digit placeholders outside quoted text.
    bool hasPlaceholder = false;
    ForEachUnquoted(displayPattern, [&](QChar c) {
        // The walk stops at the first placeholder, so a later character cannot reset the flag.
        hasPlaceholder = IsPlaceholder(c);
        return !hasPlaceholder;
    });
    if (!hasPlaceholder)
        return {};
    QString pattern = displayPattern;
    // Done before the split, so it reaches all sections: "0.##" becomes "0.0#". With an optional
    // first decimal a spreadsheet would show 5 as "5." with a bare point.
    pattern.replace(QLatin1String(".#"), QLatin1String(".0"));
    QStringList sections = pattern.split(u';');
    for (QString& section : sections)
        section = ConvertSection(section);
    return sections.join(u';');
}

int SheetColumnWidth(int widthPx, int digitWidth)
{
    // Division rounds down: 100 px at 7 px a digit gives 14. A negative width counts as 0, and a
    // digit width of 0 or less gives 0 instead of dividing.
    return digitWidth > 0 ? std::max(0, widthPx) / digitWidth : 0;
}

const SheetPageSetup* PageSetupOf(const QString& pageName)
{
    // Pages down 10000 and 1000 mean "as many as needed" (0).
    static const QHash<QString, SheetPageSetup> table = [] {
        // The values follow the field order of SheetPageSetup, so a field added or moved there
        // shifts all these lists. Freezing at row 4, column 3 keeps rows 1 to 3 and columns A and
        // B in view.
        const SheetPageSetup wide4{4, 3, true, 2, 0, QStringLiteral("$3:$3"), QStringLiteral("$A:$A")};
        const SheetPageSetup narrow3{3, 2, true, 1, 0, QStringLiteral("$2:$2"), QStringLiteral("$A:$A")};
        QHash<QString, SheetPageSetup> t;
        for (const char* page : {"TfrmValDoxod", "TfrmYields", "TfrmZatrVU", "TfrmParcels"})
            t.insert(QString::fromLatin1(page), wide4);
        t.insert(QStringLiteral("TfrmZorPochvy"), {4, 3, true, 1, 0, QStringLiteral("$3:$3"), QStringLiteral("$A:$A")});
        t.insert(QStringLiteral("TfrmBalansG"), {4, 2, true, 2, 1, QStringLiteral("$1:$3"), QStringLiteral("$A:$A")});
        t.insert(QStringLiteral("TfrmVegetableCost"),
                 {3, 3, true, 1, 1, QStringLiteral("$2:$2"), QStringLiteral("$A:$A")});
        t.insert(QStringLiteral("TfrmRegPochvy"), {3, 3, true, 2, 0, QStringLiteral("$2:$2"), QStringLiteral("$A:$B")});
        t.insert(QStringLiteral("TfrmType3"), {3, 3, true, 2, 0, QStringLiteral("$2:$2"), QStringLiteral("$A:$B")});
        for (const char* page : {"TfrmZors", "TfrmType1", "TfrmType2", "TfrmType4", "TfrmType5", "TfrmType6",
                                 "TfrmType7", "TfrmAnalogs", "TfrmAnalogs2"})
            t.insert(QString::fromLatin1(page), narrow3);
        t.insert(QStringLiteral("TfrmFactors"), {2, 1, true, 2, 0, QStringLiteral("$2:$2"), QStringLiteral("$A:$B")});
        t.insert(QStringLiteral("TfrmAgroZone"), {3, 2, true, 1, 1, QString(), QString()});
        t.insert(QStringLiteral("TfrmEcoInd"), {0, 0, true, 1, 1, QString(), QString()});
        return t;
    }();
    // The name must match exactly, case included. The pointer leads into the static table, which
    // is not changed after it is built, so callers may keep it and must not delete it.
    const auto it = table.constFind(pageName);
    return it == table.constEnd() ? nullptr : &it.value();
}

namespace {

int ColumnNumber(const QString& letters)
{
    // Letters are digits of base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, less 1 gives index 27.
    // The caller's pattern admits one to three Latin letters, so the largest result is 18277 for
    // "ZZZ".
    int n = 0;
    for (const QChar c : letters)
        n = n * 26 + (c.toUpper().unicode() - u'A' + 1);
    return n - 1;
}

} // namespace

bool ParseRowRange(const QString& text, int& first, int& last)
{
    // Both ends are required, even for a single row: "$3:$3" gives 2 and 2. Row 0 is refused by
    // the pattern.
    static const QRegularExpression rows(QStringLiteral("^\\$?([1-9][0-9]*):\\$?([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = rows.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    first = m.captured(1).toInt() - 1;
    last = m.captured(2).toInt() - 1;
    // A reversed range such as "3:1" has already been written to first and last when false is
    // returned, so use them only after true.
    return first <= last;
}

bool ParseColumnRange(const QString& text, int& first, int& last)
{
    static const QRegularExpression columns(QStringLiteral("^\\$?([A-Za-z]{1,3}):\\$?([A-Za-z]{1,3})$"));
    const QRegularExpressionMatch m = columns.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    first = ColumnNumber(m.captured(1));
    last = ColumnNumber(m.captured(2));
    return first <= last;
}
