/*
 * Tells whether a number format shows dates, either from its code text or from its built-in
 * number. A code is first stripped of literals and brackets; a d, m, y, h or s left in its first
 * section makes it a date.
 */
#include "excel_import/NumberFormats.h"

#include <QRegularExpression>

bool IsDateFormatCode(const QString& code)
{
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return false;
    QString plain;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The character after a backslash, underscore or asterisk is no placeholder, so "0\d"
            // stays a number format.
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // Elapsed time counts as a date: "[h]:mm" leaves "h:mm", while "[Red]0" leaves just
            // "0".
            if (inside == QLatin1String("h") || inside == QLatin1String("hh") || inside == QLatin1String("m")
                || inside == QLatin1String("mm") || inside == QLatin1String("s") || inside == QLatin1String("ss"))
                plain += inside;
            if (end < 0)
                break;
            i = end;
        } else if (c == u';') {
            break; // the first section decides
        } else {
            plain += c.toLower();
        }
    }
    static const QRegularExpression placeholders(QStringLiteral("[dmyhs]"));
    return plain.contains(placeholders);
}

bool IsBuiltInDateFormat(std::size_t id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}
