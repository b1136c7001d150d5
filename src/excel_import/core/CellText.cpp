/*
 * Turns a worksheet cell into display text and reads numbers, dates and truth values back out of
 * such text. CellToText comes first; the Read functions take text of its kind and tell by a clean
 * flag or an empty optional what they could not read. CellNumberAsShown and CellDateAsShown give
 * for number and date cells the value that text would read back as, without building a QString, so
 * a change to the format in CellToText has to be matched in them.
 */
#include "excel_import/CellText.h"

#include "platform/NumberFormat.h"

#include <QStringList>
#include <charconv>
#include <cmath>

namespace {

bool isGroupBlank(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

// Removes the blanks that group thousands: a blank after a digit and before
// exactly three digits.
QString dropGroupBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The digits are looked up in the source text, not in out, so each blank of "1 234 567" is
        // judged on its own and the result is "1234567". In "12 3456" four digits follow, so the
        // blank stays.
        if (isGroupBlank(c) && i > 0 && text[i - 1].isDigit() && i + 3 < text.size() + 0 && text[i + 1].isDigit()
            && text[i + 2].isDigit() && text[i + 3].isDigit() && (i + 4 >= text.size() || !text[i + 4].isDigit()))
            continue;
        out += c;
    }
    return out;
}

bool asciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString CellToText(const CellBlock& block, int row, int column, QChar decimalSeparator)
{
    switch (block.kind(row, column)) {
    case CellKind::Empty:
        return {};
    case CellKind::Text:
    case CellKind::Error:
        return block.text(row, column);
    case CellKind::Bool:
        return block.boolean(row, column) ? QStringLiteral("True") : QStringLiteral("False");
    case CellKind::Date: {
        const QDateTime dt = block.dateTime(row, column);
        const bool hasTime = dt.time() != QTime(0, 0);
        if (dt.date() == QDate(1899, 12, 30) && hasTime)
            return dt.time().toString(QStringLiteral("H:mm:ss"));
        const QString date = dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        return hasTime ? date + u' ' + dt.time().toString(QStringLiteral("H:mm:ss")) : date;
    }
    case CellKind::Number: {
        const double v = block.number(row, column);
        // Catches negative zero as well, which to_chars would write as "-0".
        if (v == 0)
            return QStringLiteral("0");
        // 15 significant digits as "%.15G" gives them, whatever the C locale.
        char buffer[40];
        // to_chars writes no terminating zero, so the length comes from written.ptr. Rounding to
        // 15 digits turns 0.1 + 0.2 into "0.3"; 1e20 comes out as "1e+20" and gets its capital E
        // below.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
        QString s = QString::fromLatin1(buffer, qsizetype(written.ptr - buffer));
        const qsizetype e = s.indexOf(u'e');
        if (e >= 0)
            s[e] = u'E';
        if (decimalSeparator != u'.')
            s.replace(u'.', decimalSeparator);
        return s;
    }
    }
    return {};
}

std::optional<double> CellNumberAsShown(const CellBlock& block, int row, int column)
{
    if (block.kind(row, column) != CellKind::Number)
        return std::nullopt;
    const double v = block.number(row, column);
    // A negated comparison, so that NaN is turned away too. The bounds mark where the general
    // format with 15 digits goes over to an exponent: 0.0001 passes, 0.00001 does not.
    if (!(std::fabs(v) < 1e15) || (v != 0 && std::fabs(v) < 1e-4))
        return std::nullopt; // shown with an exponent
    if (v == std::trunc(v))
        return v; // a whole number below 10^15 is shown exactly
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
    double back = 0;
    FromCharsC(buffer, written.ptr, back);
    return back;
}

QString TrimCellText(const QString& text)
{
    // Works on character codes up to 32, so a no-break space at an end stays. A text of blanks
    // alone leaves b equal to e and gives an empty string.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return b == 0 && e == text.size() ? text : text.mid(b, e - b);
}

LenientNumber ReadLenientFloat(const QString& text, QChar decimalSeparator)
{
    QString s = dropGroupBlanks(text);
    const qsizetype sep = s.indexOf(decimalSeparator);
    // Further separators stay and end the number: "1,2,3" becomes "1.2,3", reads as 1.2 and is not
    // clean.
    if (sep >= 0)
        s[sep] = u'.';
    const LeadingNumber n = ReadLeadingNumber(s, u'.');
    LenientNumber r;
    if (!n.found) {
        r.clean = TrimCellText(text).isEmpty();
        return r;
    }
    r.value = n.value;
    // A number that is not finite is marked unclean although its value is passed on, so callers
    // have to look at clean before they use value.
    r.clean = n.finite && TrimCellText(s.mid(n.end)).isEmpty();
    return r;
}

LenientInteger ReadLenientInteger(const QString& text)
{
    const QString s = dropGroupBlanks(text);
    LenientInteger r;
    qsizetype i = 0;
    while (i < s.size() && s[i].unicode() <= 32)
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    qsizetype digits = 0;
    qint64 v = 0;
    bool overflow = false;
    while (i < s.size() && asciiDigit(s[i])) {
        const int d = s[i].unicode() - u'0';
        // Tests before multiplying, as signed overflow is undefined. Once set, overflow stays set
        // and value is no usable number. The magnitude is built positive, so the lowest value read
        // is -9223372036854775807 and the negation cannot overflow.
        if (v > (std::numeric_limits<qint64>::max() - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
        ++i, ++digits;
    }
    if (digits == 0) {
        // A lone sign or ",5" has no digit before the fraction and gives 0, not clean, whereas a
        // blank text gives 0 and is clean.
        r.clean = TrimCellText(text).isEmpty();
        return r;
    }
    r.value = negative ? -v : v;
    // A decimal fraction is dropped; anything else after the digits is not a number.
    if (i < s.size() && (s[i] == u',' || s[i] == u'.')) {
        ++i;
        while (i < s.size() && asciiDigit(s[i]))
            ++i;
    }
    r.clean = !overflow && TrimCellText(s.mid(i)).isEmpty();
    return r;
}

std::optional<CellDate> CellDateAsShown(const CellBlock& block, int row, int column)
{
    if (block.kind(row, column) != CellKind::Date)
        return std::nullopt;
    // Milliseconds since 30.12.1899, split into the day and the time of day.
    const qint64 ms = block.dateMSecs(row, column);
    qint64 days = ms / 86400000;
    qint64 ofDay = ms % 86400000;
    // Division rounds towards zero, so a moment before day 0 needs correcting: -1 ms gives day 0
    // and -1, which becomes day -1 and 86399999.
    if (ofDay < 0) {
        --days;
        ofDay += 86400000;
    }
    if (days == 0 && ofDay != 0)
        return std::nullopt; // a time of day alone: its text is no date
    const QDate day = QDate::fromJulianDay(2415019 + days); // day 0 = 30.12.1899
    if (!day.isValid() || day.year() < 1000 || day.year() > 9999)
        return std::nullopt; // read through the text, as it shows
    const int seconds = int(ofDay / 1000);
    return CellDate{day, QTime(seconds / 3600, seconds / 60 % 60, seconds % 60)};
}

std::optional<QDateTime> ReadCellDate(const QString& text)
{
    const QString t = TrimCellText(text);
    if (t.isEmpty())
        return std::nullopt;
    // The usual "dd.MM.yyyy" without the format machinery.
    if (t.size() == 10 && t[2] == u'.' && t[5] == u'.') {
        int digits[8];
        int k = 0;
        for (qsizetype i = 0; i < 10 && k < 8; ++i)
            if (i != 2 && i != 5 && asciiDigit(t[i]))
                digits[k++] = t[i].unicode() - u'0';
        // With eight digits found the answer is final: "31.02.2024" is no date, and the slower
        // formats are not tried.
        if (k == 8) {
            const QDate d(digits[4] * 1000 + digits[5] * 100 + digits[6] * 10 + digits[7], digits[2] * 10 + digits[3],
                          digits[0] * 10 + digits[1]);
            if (d.isValid())
                return QDateTime(d, QTime(0, 0));
            return std::nullopt;
        }
    }
    static const QStringList dateFormats{QStringLiteral("d.M.yyyy"), QStringLiteral("d.M.yy"),
                                         QStringLiteral("yyyy-MM-dd")};
    static const QStringList timeFormats{QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")};
    const qsizetype blank = t.indexOf(u' ');
    const QString datePart = blank < 0 ? t : t.left(blank);
    const QString timePart = blank < 0 ? QString() : TrimCellText(t.mid(blank + 1));
    QDate date;
    for (const QString& f : dateFormats) {
        date = QDate::fromString(datePart, f);
        if (date.isValid()) {
            // Qt reads a two-digit year as 19yy, so "05.03.24" is moved from 1924 to 2024, while
            // "05.03.30" stays in 1930.
            if (f == QLatin1String("d.M.yy") && date.year() < 1930)
                date = date.addYears(100);
            break;
        }
    }
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        time = QTime();
        for (const QString& f : timeFormats) {
            time = QTime::fromString(timePart, f);
            if (time.isValid())
                break;
        }
        if (!time.isValid())
            return std::nullopt;
    }
    return QDateTime(date, time);
}

bool ReadCellBool(const QString& text)
{
    // A shortened "д" is false here, although ImportAnalogs takes it for its Exclude column.
    return TrimCellText(text).toLower() == QStringLiteral("да");
}
