#pragma once
// The stored results of the formula cells of an .xls workbook's first sheet,
// which freexl does not give: the workbook stream is taken out of the
// compound file and its FORMULA records (with the STRING record that follows
// a text result) are read into the block. Cells below maxRows (when set) are
// left out. A file that cannot be read this way changes nothing; a record
// whose length runs past the stream (or is too short for what it holds) is a
// damaged workbook: the result is its cause, in Russian (empty when all is
// well).
#include <QByteArray>
#include <QString>

#include "excel_import/CellBlock.h"

QString ReadXlsFormulaResults(const QByteArray& file, CellBlock& block, int maxRows = 0);
