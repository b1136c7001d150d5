#pragma once
// A workbook cell read for the column it goes to, by the column's type: the
// conversions the import kinds that write columns by type share.
#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

#include "excel_import/ImportTarget.h"

class ImportRun;

struct TypedCell {
    QVariant value; // what to store; an invalid value stores NULL
    bool store = true; // false: the column is left as it is (an empty date or long text, a type not written)
    // A number that did not read ("abc", "12abc", "-0"): stored as what it
    // read (mostly 0), and said in the protocol by the kind.
    bool bad = false;
    bool cut = false; // a text longer than the column: stored cut to the column's size
};

// What a warning about a kept cell adds: ", записано V", ", записано пустое
// значение", or nothing when the column is left as it was.
QString StoredAs(const TypedCell& cell);

// A value the column cannot take: a whole number outside its range, a text
// that is no date.
struct CellValueError {
    QString what;
};

// Whole numbers: a number cell as its text shows it, a text read leniently
// ("12,7" gives 12), within the column's 16- or 32-bit range. Fractions
// (also currency): the decimal separator of the request is the point. Dates:
// an empty cell leaves the column. Texts: cut to the column's size, an empty
// one is NULL. Long texts: an empty one leaves the column. Yes/no: "да" is
// yes. Throws CellValueError.
TypedCell ReadTypedCell(const ImportRun& run, int row, int column, const ColumnInfo& info);

// Whether a number read from the text is not to be trusted: the text was
// not wholly a number, or it gave 0 from a text that does not begin with "0".
bool ReadsAsBadNumber(const QString& text, double value, bool clean);

// A date as the project's columns store it ("yyyy-MM-dd HH:mm:ss").
QString StoredDateText(const QDate& day, const QTime& time);
