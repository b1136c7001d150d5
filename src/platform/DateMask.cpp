/*
 * Turns a date and time into text by a mask. ConvertDateMask prepares a mask typed with capital
 * Russian letters; FormatDateTime does not call it, so a caller with such a mask converts it
 * first, or those letters are copied out as they stand. FormatDateTime goes through the mask once
 * from left to right: each branch takes a run of one letter, appends its text and moves the index
 * past what it used. One flag, afterHour, is carried between the steps and decides whether "m" is
 * the month or the minute.
 */
#include "platform/DateMask.h"

#include <QLocale>

QString ConvertDateMask(const QString& mask)
{
    QString out = mask.trimmed();
    // The letters are changed in place, one for one, so the lengths of the runs stay: "ГГГГ-ММ-ДД"
    // becomes "yyyy-mm-dd".
    for (QChar& c : out) {
        if (c == u'Г')
            c = u'y';
        else if (c == u'Д')
            c = u'd';
        else if (c == u'М')
            c = u'm';
    }
    return out;
}

namespace {

const QLocale& russian()
{
    // Built once, at the first call. The fixed locale keeps day and month names Russian under any
    // user locale.
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

QString twoDigits(int n)
{
    // Width 2, base 10, padded with zeros: 5 gives "05".
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

QString shortDate(const QDate& d)
{
    return twoDigits(d.day()) + u'.' + twoDigits(d.month()) + u'.' + QString::number(d.year());
}

QString longTime(const QTime& t)
{
    return QString::number(t.hour()) + u':' + twoDigits(t.minute()) + u':' + twoDigits(t.second());
}

// Number of repetitions of the (case-insensitive) letter at position i.
int runLength(const QString& mask, qsizetype i)
{
    const QChar c = mask[i].toLower();
    int n = 1;
    while (i + n < mask.size() && mask[i + n].toLower() == c)
        ++n;
    return n;
}

} // namespace

QString FormatDateTime(const QString& mask, const QDateTime& value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    const QLocale& ru = russian();
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < mask.size();) {
        const QChar c = mask[i];
        const QChar lc = c.toLower();
        if (c == u'\'' || c == u'"') {
            // Without a closing quote the rest of the mask is literal: stop is then the mask's
            // size, and i, set one past it, ends the loop.
            const qsizetype end = mask.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? mask.size() : end;
            out += mask.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lc == u'd') {
            const int n = runLength(mask, i);
            // A longer run is split: seven "d" give the long date and then the plain day.
            const int used = std::min(n, 6);
            switch (used) {
            case 1:
                out += QString::number(date.day());
                break;
            case 2:
                out += twoDigits(date.day());
                break;
            case 3:
                out += ru.dayName(date.dayOfWeek(), QLocale::ShortFormat);
                break;
            case 4:
                out += ru.dayName(date.dayOfWeek(), QLocale::LongFormat);
                break;
            case 5:
                out += shortDate(date);
                break;
            default: // long date: "6 февраля 2025 г."
                // monthName gives the form used inside a date ("февраля"); the mmm and mmmm cases
                // below take the standalone name ("февраль").
                out += QString::number(date.day()) + u' ' + ru.monthName(date.month(), QLocale::LongFormat) + u' '
                    + QString::number(date.year()) + QStringLiteral(" г.");
                break;
            }
            i += used;
            afterHour = false;
        } else if (lc == u'm') {
            const int n = std::min(runLength(mask, i), 4);
            // At 9:05 "h:m" gives "9:5" and "h:mm" gives "9:05". The flag is cleared after use, so
            // a later "m" is a month again.
            if (afterHour) {
                out += n == 1 ? QString::number(time.minute()) : twoDigits(time.minute());
            } else {
                switch (n) {
                case 1:
                    out += QString::number(date.month());
                    break;
                case 2:
                    out += twoDigits(date.month());
                    break;
                case 3:
                    out += ru.standaloneMonthName(date.month(), QLocale::ShortFormat);
                    break;
                default:
                    out += ru.standaloneMonthName(date.month(), QLocale::LongFormat);
                    break;
                }
            }
            i += n;
            afterHour = false;
        } else if (lc == u'y') {
            // The run is taken whole, whatever its length: for 2025 "yy" gives "25", and three or
            // more letters give "2025".
            const int n = runLength(mask, i);
            if (n <= 2)
                out += twoDigits(date.year() % 100);
            else
                out += QStringLiteral("%1").arg(date.year(), 4, 10, QChar(u'0'));
            i += n;
            afterHour = false;
        } else if (lc == u'h' || lc == u'n' || lc == u's') {
            const int n = std::min(runLength(mask, i), 2);
            const int v = lc == u'h' ? time.hour() : lc == u'n' ? time.minute() : time.second();
            out += n == 1 ? QString::number(v) : twoDigits(v);
            i += n;
            // Set by the hour alone: a minute or second clears it, so "m" after them is the month.
            afterHour = lc == u'h';
        } else if (lc == u'z') {
            const int n = runLength(mask, i);
            // Three letters are taken together and padded (7 ms is "007"); otherwise one letter at
            // a time, without padding.
            const int used = n >= 3 ? 3 : 1;
            out += used == 1 ? QString::number(time.msec()) : QStringLiteral("%1").arg(time.msec(), 3, 10, QChar(u'0'));
            i += used;
            afterHour = false;
        } else if (lc == u't') {
            const int n = std::min(runLength(mask, i), 2);
            out += n == 1 ? QString::number(time.hour()) + u':' + twoDigits(time.minute()) : longTime(time);
            i += n;
            afterHour = false;
        } else if (lc == u'c') {
            out += shortDate(date);
            // The time is compared with its milliseconds: one millisecond past midnight still adds
            // " 0:00:00".
            if (time != QTime(0, 0))
                out += u' ' + longTime(time);
            ++i;
            afterHour = false;
        } else {
            // A Latin letter with no meaning of its own is copied but clears the flag; punctuation
            // and blanks leave it set, which is how "hh:mm" reaches its minutes.
            out += c == u'/' ? QChar(u'.') : c;
            if (lc.unicode() >= u'a' && lc.unicode() <= u'z')
                afterHour = false;
            ++i;
        }
    }
    return out;
}

QString FormatDateTime(const QString& mask, const QDate& value)
{
    // At midnight the mask "c" gives the date alone.
    return FormatDateTime(mask, QDateTime(value, QTime(0, 0)));
}
