/*
 * Turns a workbook cell into the value to store, choosing the conversion by the column's type. For
 * numbers and dates ReadTypedCell first asks for the cell's own value as shown and reads the text
 * only when there is none. Doubtful numbers and cut texts are flagged in the TypedCell, impossible
 * values are thrown as CellValueError, and StoredAs words the outcome for a warning.
 */
#include "excel_import/ImportValues.h"

#include <cmath>

#include "excel_import/CellText.h"
#include "excel_import/ImportRun.h"

// A clean "0,0" giving 0 is accepted because it begins with "0"; "-0" also gives 0 but begins with
// "-", so it is flagged. An empty text that read cleanly is not.
bool ReadsAsBadNumber(const QString& text, double value, bool clean)
{
    return !clean || (value == 0 && !text.isEmpty() && text[0] != u'0');
}

QString StoredDateText(const QDate& day, const QTime& t)
{
    int year = 0, month = 0, dayOfMonth = 0;
    day.getDate(&year, &month, &dayOfMonth);
    // The fixed layout below has room for exactly four year digits and no sign, so other years are
    // formatted the general way.
    if (year < 0 || year > 9999)
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", year, month, dayOfMonth, t.hour(), t.minute(),
                                 t.second());
    // Exactly the 19 characters of the result, with no terminating zero, which is why the length
    // is passed to fromLatin1.
    char out[19];
    auto put = [&out](int at, int value, int digits) {
        // Fills from the right and pads with zeros: month 7 at position 5 writes "7" at 6, then
        // "0" at 5.
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, month, 2);
    out[7] = '-';
    put(8, dayOfMonth, 2);
    out[10] = ' ';
    put(11, t.hour(), 2);
    out[13] = ':';
    put(14, t.minute(), 2);
    out[16] = ':';
    put(17, t.second(), 2);
    return QString::fromLatin1(out, 19);
}

// Callers must handle CellValueError themselves, as StoreImportRow catches only DatabaseError.
TypedCell ReadTypedCell(const ImportRun& run, int row, int column, const ColumnInfo& info)
{
    TypedCell cell;
    switch (info.type) {
    case ColumnType::SmallInt:
    case ColumnType::Integer: {
        const qint64 limit = info.type == ColumnType::SmallInt ? 32767 : 2147483647;
        qint64 value = 0;
        if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, column)) {
            // Drops the fraction towards zero: 12.7 gives 12 and -12.7 gives -12.
            value = qint64(std::trunc(*shown));
        } else {
            const QString text = run.text(row, column);
            const LenientInteger v = ReadLenientInteger(text);
            value = v.value;
            cell.bad = ReadsAsBadNumber(text, double(v.value), v.clean);
        }
        // The negative side reaches one further: a 16-bit column takes -32768 to 32767.
        if (value > limit || value < -limit - 1)
            throw CellValueError{QStringLiteral("число вне диапазона")};
        cell.value = value;
        break;
    }
    case ColumnType::Float:
    case ColumnType::Currency:
    case ColumnType::Bcd: {
        if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, column)) {
            cell.value = *shown;
        } else {
            const QString text = run.text(row, column);
            const LenientNumber v = ReadLenientFloat(text, run.request.decimalSeparator);
            cell.value = v.value;
            cell.bad = ReadsAsBadNumber(text, v.value, v.clean);
        }
        break;
    }
    case ColumnType::Date:
    case ColumnType::Time:
    case ColumnType::DateTime: {
        if (const std::optional<CellDate> d = CellDateAsShown(run.cells, row, column)) {
            cell.value = StoredDateText(d->date, d->time);
            break;
        }
        const QString text = run.text(row, column);
        if (text.isEmpty()) {
            cell.store = false;
            break;
        }
        const std::optional<QDateTime> d = ReadCellDate(text);
        if (!d)
            throw CellValueError{QStringLiteral("не дата")};
        cell.value = StoredDateText(d->date(), d->time());
        break;
    }
    case ColumnType::Text: {
        const QString text = run.text(row, column);
        // A size of 0 means no limit. With a size of 40, a text of 45 keeps its first 40 and is
        // flagged.
        cell.cut = info.size > 0 && text.size() > info.size;
        // For an empty text the value stays invalid while store stays true, so NULL overwrites the
        // column.
        if (!text.isEmpty())
            cell.value = cell.cut ? text.left(info.size) : text;
        break;
    }
    case ColumnType::Memo: {
        const QString text = run.text(row, column);
        if (text.isEmpty())
            cell.store = false;
        else
            cell.value = text;
        break;
    }
    case ColumnType::Bool:
        cell.value = ReadCellBool(run.text(row, column)) ? 1 : 0;
        break;
    default:
        cell.store = false;
        break;
    }
    return cell;
}

QString StoredAs(const TypedCell& cell)
{
    // Tested before the null check, because a cell that is not stored has a null value too and
    // would be reported as stored empty.
    if (!cell.store)
        return {};
    if (cell.value.isNull())
        return QStringLiteral(", записано пустое значение");
    return QStringLiteral(", записано ") + cell.value.toString();
}
