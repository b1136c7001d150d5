#pragma once
// Which number formats of a workbook show dates.
#include <QString>
#include <cstddef>

// A format code with day, month, year, hour or second placeholders outside
// quoted text and brackets ("dd.mm.yyyy", "[$-419]d mmmm yyyy", "h:mm").
bool IsDateFormatCode(const QString& code);
// The built-in formats of the spreadsheet programs that show dates and times.
bool IsBuiltInDateFormat(std::size_t id);
