#pragma once
// A cell's text written into a column by the column's type, as the imports of
// the kind tables, the analogs and the factors do it: whole numbers and
// numbers read leniently (an empty cell gives 0), a date read from the text
// (an empty cell leaves the column as it is), a text stored as it is (an
// empty one clears the column), a long text stored unless empty. A text
// longer than its column is refused, never cut: the caller names the column
// in its protocol line.
#include <QString>
#include <QVariant>
#include <optional>

#include "excel_import/ImportTarget.h"
#include "excel_import/ImportValues.h"

class ImportRun;
class StatementCache;

// The text is longer than the column takes.
struct FieldTooLong {
    int size = 0;
};

// The value the column gets from the cell (row, column of the sheet, 1-based);
// nullopt: the column is left as it is. `text` is the cell's text as the
// import reads it (trimmed or not), which a text column takes; the other
// types read the cell as every import does (ReadTypedCell). Throws
// CellValueError or FieldTooLong.
std::optional<QVariant> ConvertCellForColumn(const ImportRun& run, int row, int column, const QString& text,
                                             const ColumnInfo& info);

// A number from a cell: the value a number cell shows, or the text read
// leniently (the first decimal separator read as "."); 0 for an empty cell.
// `clean` is false when the text is no number at all.
double CellNumber(const ImportRun& run, int row, int column, const QString& text, bool* clean = nullptr);

// "Строка N пропущена, cтолбец "H": текст длиннее S знаков".
QString TooLongLine(const ImportRun& run, int row, int column, int size);
// The line of a text stored cut to its column's size S: "Строка N, cтолбец
// "H": содержит текст размером более S знаков".
QString TextCutLine(const ImportRun& run, int row, int column, int size);

// The parcel a key cell names that has its row in the kind's table (Type2,
// Type3): its ID. 0 after the row's protocol line when the number does not
// read or no parcel of the table has it ("Строка N пропущена, участок с
// кадастровым номером C отсутствует в базе данных").
qint64 LocateParcelOfKind(ImportRun& run, StatementCache& cache, const QString& table, int row, int column,
                          const QString& text);
