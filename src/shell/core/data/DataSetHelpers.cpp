#include "shell/data/DataSetHelpers.h"

#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

QList<QPair<QString, int>> DataSetItems(DataSet* ds, const QString& textField, const QString& idField)
{
    QList<QPair<QString, int>> items;
    if (ds && ds->isActive()) {
        const Field* text = ds->fieldByName(textField);
        const Field* id = idField.isEmpty() ? nullptr : ds->fieldByName(idField);
        for (int row = 0; row < ds->recordCount(); ++row)
            items.append({ds->valueAt(row, text).toString(), id ? ds->valueAt(row, id).toInt() : 0});
    }
    return items;
}

void OpenCalcPochvyWhere(Tdm& module, const QString& condition, const QList<QPair<QString, QVariant>>& bindings)
{
    DataSet* ds = module.adsCalcPochvy;
    ds->close();
    ds->setSql(module.calcPochvySelect + QStringLiteral("\nWHERE ") + condition + QStringLiteral("\nORDER BY Code"));
    for (const auto& [name, value] : bindings)
        ds->setParam(name, value);
    OpenDataSet(*ds);
}

bool OpenCalcPochvy(Tdm& module, int zorId, const QString& kladr)
{
    const ZorCondition c = MakeZorCondition(zorId, kladr);
    OpenCalcPochvyWhere(module, c.sql, c.bindings);
    return !c.noUnitChosen;
}
