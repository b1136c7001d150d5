/*
 * Refills a combo box from the rows of an open dataset, and reopens the shared adsCalcPochvy
 * dataset under a new condition.
 */
#include "shell/data/DataSetHelpers.h"

#include <QComboBox>

#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

void FillComboFromDataSet(QComboBox* combo, DataSet* ds, const QString& textField, const QString& idField)
{
    if (!combo)
        return;
    // Read before clear() drops it; the choice is found again by its text, and findText gives -1,
    // no selection, when no row has it.
    const QString selected = combo->currentIndex() >= 0 ? combo->currentText() : QString();
    combo->clear();
    if (!ds || !ds->isActive())
        return;
    const Field* text = ds->fieldByName(textField);
    const Field* id = idField.isEmpty() ? nullptr : ds->fieldByName(idField);
    for (int row = 0; row < ds->recordCount(); ++row)
        combo->addItem(ds->valueAt(row, text).toString(), id ? ds->valueAt(row, id).toLongLong() : 0);
    combo->setCurrentIndex(selected.isEmpty() ? -1 : combo->findText(selected));
}

void OpenCalcPochvyWhere(const QString& condition, const QList<QPair<QString, QVariant>>& bindings)
{
    DataSet* ds = dm->adsCalcPochvy;
    ds->close();
    ds->setSql(dm->calcPochvySelect + QStringLiteral("\nWHERE ") + condition + QStringLiteral("\nORDER BY Code"));
    // Values are set by name once the new SQL that holds those names is in place.
    for (const auto& [name, value] : bindings)
        ds->setParam(name, value);
    OpenDataSet(*ds);
}
