#pragma once
// The records of an .xls workbook read by our own code: the workbook stream
// is found in the compound file the way freexl finds it (by its name, of
// whatever kind the directory entry says) and read sector by sector, never
// whole.
//  - ReadXlsDeclaredSheets: the grid freexl allocates for every sheet when it
//    opens the workbook, read as freexl reads it (see XlsDeclaredSheet).
//  - ReadXlsFormulaResults: the stored results of the first sheet's formula
//    cells, which freexl does not give (FORMULA records, with the STRING
//    record that follows a text result). A record whose length runs past the
//    stream, or is too short for what it holds, is a damaged workbook: the
//    result is its cause, in Russian (empty when all is well).
// A file that is no compound file with a workbook stream gives nothing.
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <vector>

// The cells all sheets of an .xls may take together: 65,536 rows of 128
// columns (freexl takes 16 bytes a cell of every sheet's grid).
constexpr qint64 kMaxXlsDeclaredCells = qint64(65536) * 128;

// Where the cells read from an .xls go (rows and columns from 0).
class XlsCellSink {
public:
    virtual ~XlsCellSink() = default;
    virtual void number(int row, int column, double value) = 0;
    virtual void text(int row, int column, const QString& value) = 0;
    virtual void boolean(int row, int column, bool value) = 0;
    virtual void error(int row, int column, const QString& code) = 0;
    virtual void dateTime(int, int, const QDateTime&) { }
};

QString ReadXlsFormulaResults(QIODevice& file, XlsCellSink& sink, int maxRows = 0);

// A sheet of an .xls workbook as freexl sizes it: by its last dimensions
// record (in BIFF8 the 32-bit layout, whatever the record's length: the bytes
// past a short record are those the record before left in the reader's
// buffer), or, with no dimensions record, by the farthest of its value cells.
// cells adds up every dimensions record's grid (each one allocated); a value
// cell outside the declared grid makes freexl drop every sheet: the first one
// is kept (row and column from 0).
struct XlsDeclaredSheet {
    QString name;
    qint64 rows = 0;
    qint64 columns = 0;
    qint64 cells = 0;
    bool sizedByCells = false; // no dimensions record
    qint64 outsideRow = -1;
    qint64 outsideColumn = -1;
};
// Every sheet of the workbook stream, in the order of the stream.
std::vector<XlsDeclaredSheet> ReadXlsDeclaredSheets(QIODevice& file);

// Why freexl may not be given the file, in Russian (empty when nothing): a
// workbook stream declaring more bytes than the whole file holds, which
// freexl would read round and round a loop in its chain of sectors; a table
// of shared strings declaring more strings than the stream can hold, which
// freexl fails to allocate and then gives no sheet at all.
QString XlsStreamCause(QIODevice& file);
