#pragma once
// Date masks: the masks typed in the project settings with Russian letters
// ("ГГГГ-ММ-ДД") and the masks of the program ("yyyy-mm-dd", "dd.mm.yyyy").
// In every mask "m" is the month ("n" the minute; "m" whose nearest letter
// before it is an hour "h" is the minute too, as in "hh:mm"); letters are
// case-insensitive.
#include <QDateTime>
#include <QString>

// Trims blanks at both ends and turns the capital Russian letters Г, Д and М
// into "y", "d" and "m"; every other character stays (lower-case Russian
// letters are not converted).
QString ConvertDateMask(const QString& mask);

// Formats a date and time by a mask. Specifiers:
//   d dd ddd dddd       day, day with zero, short and full day name
//   ddddd dddddd        short date (dd.mm.yyyy), long date ("1 января 2025 г.")
//   m mm mmm mmmm       month, month with zero, short and full month name
//   yy yyyy             year in two or four digits (one or two "y": two)
//   h hh n nn s ss      hour, minute, second (with and without zero)
//   z zzz               milliseconds
//   c                   short date and, unless midnight, long time
//   t tt                short time (h:nn), long time (h:nn:ss)
//   /  :                date separator "." and time separator ":"
//   '...' "..."         literal text
// Every other character is copied. Names are Russian.
QString FormatDateTime(const QString& mask, const QDateTime& value);
QString FormatDateTime(const QString& mask, const QDate& value);
