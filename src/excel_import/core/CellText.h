#pragma once
// Cell values as the imports read them: every cell is first turned into text
// the way the program has always shown spreadsheet values (Russian decimal
// comma, short date), then read back by the rules of the target column.
#include <QDateTime>
#include <QString>
#include <optional>

#include "excel_import/CellBlock.h"

// The text of a cell (1-based): empty for an empty cell; a number with up to
// 15 significant digits and the given decimal separator (1,5; 12; 1E+20); a
// date as dd.MM.yyyy, with " h:mm:ss" when it has a time of day (a time alone
// when the day is 0); True/False; an error value as its code (#N/A).
QString CellToText(const CellBlock& block, int row, int column, QChar decimalSeparator = u',');

// The number a cell's text gives back: the value rounded to the 15
// significant digits the text shows (none for a cell that holds no plain
// number, or one whose text is written with an exponent).
std::optional<double> CellNumberAsShown(const CellBlock& block, int row, int column);

// The date and time a date cell's text reads back as (whole seconds); none
// for any other cell, and for a time of day alone, whose text is no date.
struct CellDate {
    QDate date;
    QTime time;
};
std::optional<CellDate> CellDateAsShown(const CellBlock& block, int row, int column);
// Blanks and control characters removed from both ends.
QString TrimCellText(const QString& text);

// A number read leniently: leading blanks, a sign, the digits; reading stops
// at the first other character and a text without leading digits gives 0.
// Blanks and no-break spaces that group thousands ("1 234,5") are skipped.
// `clean` is false when the text is not empty and is not wholly a number
// ("abc", "12abc"); an integer reading accepts a decimal fraction ("12,7"
// gives 12) without that counting against it.
struct LenientNumber {
    double value = 0;
    bool clean = true;
};
struct LenientInteger {
    qint64 value = 0;
    bool clean = true;
};
// The first decimal separator is read as ".".
LenientNumber ReadLenientFloat(const QString& text, QChar decimalSeparator = u',');
LenientInteger ReadLenientInteger(const QString& text);

// A date written as the program writes dates (dd.MM.yyyy, optionally with a
// time h:mm or h:mm:ss), or as yyyy-MM-dd; none when the text is no date.
std::optional<QDateTime> ReadCellDate(const QString& text);

// "да" in any case and with blanks around is true, anything else false.
bool ReadCellBool(const QString& text);
