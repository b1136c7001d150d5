#include "excel_import/FieldConversion.h"

#include <cmath>

#include "excel_import/CellText.h"
#include "excel_import/ImportRun.h"
#include "platform/TextLength.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

double CellNumber(const ImportRun& run, int row, int column, const QString& text, bool* clean)
{
    if (clean)
        *clean = true;
    if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, column))
        return *shown;
    const LenientNumber n = ReadLenientFloat(text, run.request.decimalSeparator);
    if (clean)
        *clean = n.clean;
    return n.value;
}

QString StoredDateTime(const QDateTime& value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString TooLongLine(const ImportRun& run, int row, int column, int size)
{
    return run.skippedAtColumn(row, column, QStringLiteral(": текст длиннее %1 знаков").arg(size));
}

std::optional<QVariant> ConvertCellForColumn(const ImportRun& run, int row, int column, const QString& text,
                                             const ColumnInfo& info)
{
    switch (info.type) {
    case ColumnType::SmallInt:
    case ColumnType::Integer: {
        qint64 value = 0;
        if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, column))
            value = qint64(std::trunc(*shown));
        else
            value = ReadLenientInteger(text).value;
        const qint64 limit = info.type == ColumnType::SmallInt ? 32767 : 2147483647;
        if (value > limit || value < -limit - 1)
            throw FieldConversionError{QStringLiteral("число вне диапазона")};
        return QVariant(value);
    }
    case ColumnType::Float:
    case ColumnType::Currency:
    case ColumnType::Bcd:
        return QVariant(CellNumber(run, row, column, text));
    case ColumnType::Date:
    case ColumnType::Time:
    case ColumnType::DateTime: {
        if (const std::optional<CellDate> d = CellDateAsShown(run.cells, row, column))
            return QVariant(StoredDateTime(QDateTime(d->date, d->time)));
        if (TrimCellText(text).isEmpty())
            return std::nullopt;
        const std::optional<QDateTime> d = ReadCellDate(text);
        if (!d)
            throw FieldConversionError{QStringLiteral("не дата")};
        return QVariant(StoredDateTime(*d));
    }
    case ColumnType::Text:
        if (text.isEmpty())
            return QVariant(); // cleared
        if (info.size > 0 && CharacterCount(text) > info.size)
            throw FieldTooLong{info.size};
        return QVariant(text);
    case ColumnType::Memo:
        if (text.isEmpty())
            return std::nullopt;
        return QVariant(text);
    case ColumnType::Bool:
        return QVariant(ReadCellBool(text) ? 1 : 0);
    default:
        return std::nullopt;
    }
}

qint64 LocateParcelOfKind(ImportRun& run, StatementCache& cache, const QString& table, int row, int column,
                          const QString& text)
{
    const std::optional<QString> number = NormalizeCadastralText(text);
    if (!number) {
        run.protocol(run.skippedAtColumn(row, column, QStringLiteral(": содержит неверный кадастровый номер")));
        return 0;
    }
    SqlStatement q(&cache, run.db,
                   QStringLiteral("SELECT T.ParcelID FROM Parcels P JOIN %1 T ON T.ParcelID = P.ID "
                                  "WHERE P.CadastralNo = ?")
                       .arg(table));
    q.bind(1, *number);
    if (!q.step()) {
        run.protocol(QStringLiteral("Строка %1 пропущена, участок с кадастровым номером %2 отсутствует в базе данных")
                         .arg(row)
                         .arg(*number));
        return 0;
    }
    return q.int64(0);
}
