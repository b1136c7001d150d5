#pragma once
// Number texts of the grid: display patterns with positive;negative;zero
// sections ("0.00;-0.00;#"), the general float text and printf-style integer
// formats, all with the Russian decimal comma whatever the process locale.
#include <QChar>
#include <QString>

namespace pexformat {

// The decimal separator shown to the user: the comma.
QChar DecimalSeparator();

// Formats a value by a display pattern: up to three sections separated by ';'
// (positive, negative, zero; an empty negative section is the first with a
// leading '-', an empty zero section the first; a value that rounds to zero
// is shown by the zero section, never as "-0.00"), digit
// placeholders '0' (always shown) and '#' (shown when significant), one '.'
// for the decimal separator, ',' in the integer part for digit grouping, and
// literal text ("..." or '...' quoted, or any other character) around the
// digits. Rounding is half away from zero.
QString FormatFloat(const QString& pattern, double value);

// The general float text: up to 15 significant digits, no grouping.
QString FloatToText(double value);

// Formats an integer with a printf-style pattern holding one integer
// conversion ("%d", "%5d", "%ld"); any other pattern gives the plain number.
QString FormatInteger(const QString& pattern, long long value);

// Reads a number typed by the user (',' or '.' as decimal separator);
// ok is false for anything that is not a number.
double TextToFloat(const QString& text, bool* ok);

}  // namespace pexformat
