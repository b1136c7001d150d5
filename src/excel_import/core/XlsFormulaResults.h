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
#include <vector>

#include "excel_import/CellBlock.h"

QString ReadXlsFormulaResults(const QByteArray& file, CellBlock& block, int maxRows = 0);

// A sheet of an .xls workbook as its records declare it: its name (from the
// sheet list) and the grid its dimensions records give (the last row and
// column + 1, added up over every such record of the sheet). freexl
// allocates such a grid for every sheet when it opens the workbook, so it is
// counted before.
struct XlsDeclaredSheet {
    QString name;
    qint64 rows = 0;
    qint64 columns = 0;
    qint64 cells = 0;
};
// Every sheet of the workbook stream, in the order of the stream; empty when
// the file is no compound file with a workbook stream.
std::vector<XlsDeclaredSheet> ReadXlsDeclaredSheets(const QByteArray& file);
