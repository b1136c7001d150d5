/*
 * Holds the rules by which the table dialogs choose and name grid columns, each worked out from
 * the ToolColumn passed in, without shared state. Find and modify skip hidden columns and the row
 * number, whereas the filter looks only at the field and its kind.
 */
#include "grid/TableColumns.h"
#include "shell/Functions.h"

namespace {

bool isRowNumber(const ToolColumn& c)
{
    return c.fieldName.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString ToolColumnText(const QString& label)
{
    return OneLineCaption(label);
}

QString FilterColumnText(const QString& group, const QString& label)
{
    const QString text = ToolColumnText(label);
    return group.isEmpty() ? text : ToolColumnText(group) + u' ' + text;
}

bool FindOffersColumn(const ToolColumn& column)
{
    return !column.fieldName.isEmpty() && !isRowNumber(column) && column.width > 0;
}

bool FilterOffersColumn(const ToolColumn& column)
{
    // Width is left out on purpose of the test: a hidden column can still be filtered by.
    return !column.fieldName.isEmpty() && column.fieldKind == FieldKind::Data;
}

bool ModifyOffersColumn(const ToolColumn& column, const QString& gridName)
{
    if (column.fieldName.isEmpty() || column.width <= 0 || column.readOnly || isRowNumber(column))
        return false;
    if (gridName == QLatin1String("DBParcels")) {
        // Either name may carry the table-qualified form, so both are compared; an empty
        // originName matches neither.
        for (const QString& name : {column.fieldName, column.originName})
            if (name.compare(QLatin1String("Parcels.Area"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("Type1.Area"), Qt::CaseInsensitive) == 0)
                return false;
    }
    return true;
}

ToolValueInput ToolValueInputOf(const ToolColumn& column)
{
    // The address test comes first, so an address column gets the address picker even when it has
    // a pick list.
    if (column.fieldName.compare(QLatin1String("KLADRAddress"), Qt::CaseInsensitive) == 0)
        return ToolValueInput::Kladr;
    return column.hasPickList ? ToolValueInput::PickList : ToolValueInput::Typed;
}
