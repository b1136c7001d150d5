/*
 * Turns a sheet cell into what a database column or a parcel lookup needs. ConvertCellForColumn
 * picks the rule by column type and signals an overlong text by throwing FieldTooLong, while
 * LocateParcelOfKind writes its own protocol line and returns 0. TooLongLine and TextCutLine only
 * build message text, which the caller has to log.
 */
#include "excel_import/FieldConversion.h"
#include "platform/NumberFormat.h"

#include <cmath>

#include "excel_import/CellText.h"
#include "excel_import/ImportRun.h"
#include "excel_import/ImportValues.h"
#include "platform/TextLength.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

double CellNumber(const ImportRun& run, int row, int column, const QString& text, bool* clean)
{
    if (clean)
        *clean = true;
    // A number taken from the cell itself wins over the text, and clean then stays true. Only when
    // there is none is the text parsed with the request's decimal separator.
    if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, column))
        return *shown;
    const LenientNumber n = ReadLenientFloat(text, run.request.decimalSeparator);
    if (clean)
        *clean = n.clean;
    return n.value;
}

QString TooLongLine(const ImportRun& run, int row, int column, int size)
{
    return run.skippedAtColumn(row, column, QStringLiteral(": текст длиннее %1").arg(CharactersAfterBoundText(size)));
}

QString TextCutLine(const ImportRun& run, int row, int column, int size)
{
    return run.atColumn(row, column, QStringLiteral(": содержит текст размером более %1").arg(CharactersAfterBoundText(size)));
}

std::optional<QVariant> ConvertCellForColumn(const ImportRun& run, int row, int column, const QString& text,
                                             const ColumnInfo& info)
{
    switch (info.type) {
    case ColumnType::Text:
        // An empty QVariant inside the optional means "write NULL", which differs from the nullopt
        // that leaves the column alone.
        if (text.isEmpty())
            return QVariant(); // cleared
        // A size of 0 means no limit is checked. With size 10, a text of 10 characters is stored
        // and one of 11 throws.
        if (info.size > 0 && CharacterCount(text) > info.size)
            throw FieldTooLong{info.size};
        return QVariant(text);
    case ColumnType::Memo:
        // Unlike a Text column, an empty cell here keeps the stored value.
        if (text.isEmpty())
            return std::nullopt;
        return QVariant(text);
    default: {
        const TypedCell cell = ReadTypedCell(run, row, column, info);
        return cell.store ? std::optional<QVariant>(cell.value) : std::nullopt;
    }
    }
}

qint64 LocateParcelOfKind(ImportRun& run, StatementCache& cache, const QString& table, int row, int column,
                          const QString& text)
{
    const std::optional<QString> number = NormalizeCadastralText(text);
    if (!number) {
        run.protocol(run.skippedValue(row, column, QStringLiteral("неверный кадастровый номер")));
        return 0;
    }
    // The join makes a parcel count only if it also has a row in the kind's table. The table name
    // is pasted into the SQL because a name cannot be bound as a parameter, so it must come from
    // code and not from the sheet; the number itself is bound.
    SqlStatement q(&cache, run.db,
                   QStringLiteral("SELECT T.ParcelID FROM Parcels P JOIN %1 T ON T.ParcelID = P.ID "
                                  "WHERE P.CadastralNo = ?")
                       .arg(table));
    q.bind(1, *number);
    if (!q.step()) {
        run.protocol(QStringLiteral("Строка %1 пропущена, участок с кадастровым номером %2 отсутствует в базе данных")
                         .arg(QString::number(row), *number));
        return 0;
    }
    return q.int64(0);
}
