#pragma once
// Shared helpers that work on the datasets of the data module.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class DataSet;

// One item per record of the dataset: the text of the text field and the
// integer of the ID field (0 without one). The dataset's current record is
// kept; a closed dataset gives none.
QList<QPair<QString, int>> DataSetItems(DataSet* ds, const QString& textField, const QString& idField = QString());
