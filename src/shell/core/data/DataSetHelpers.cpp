/*
 * Collects text and number pairs from a dataset, addressing rows by index instead of moving the
 * current record.
 */
#include "shell/data/DataSetHelpers.h"

#include "shell/data/DataSet.h"

QList<QPair<QString, int>> DataSetItems(DataSet* ds, const QString& textField, const QString& idField)
{
    QList<QPair<QString, int>> items;
    if (ds && ds->isActive()) {
        const Field* text = ds->fieldByName(textField);
        const Field* id = idField.isEmpty() ? nullptr : ds->fieldByName(idField);
        // A null or non-numeric ID also becomes 0, since toInt returns 0 when it cannot convert.
        for (int row = 0; row < ds->recordCount(); ++row)
            items.append({ds->valueAt(row, text).toString(), id ? ds->valueAt(row, id).toInt() : 0});
    }
    return items;
}
