#pragma once
// Shared helpers that work on the datasets of the data module.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class DataSet;
class Tdm;

// One item per record of the dataset: the text of the text field and the
// integer of the ID field (0 without one). The dataset's current record is
// kept; a closed dataset gives none.
QList<QPair<QString, int>> DataSetItems(DataSet* ds, const QString& textField, const QString& idField = QString());

// Reopens the module's adsCalcPochvy with the soil varieties selected by the
// condition on ZorPochvy.ZorID (with its bound values), ordered by soil code.
void OpenCalcPochvyWhere(Tdm& module, const QString& condition, const QList<QPair<QString, QVariant>>& bindings = {});

// adsCalcPochvy with the soil varieties of one land-use unit (zorId > 0), of
// every unit of the district of a 13-character KLADR code (zorId 0), or of
// the whole region (a region code). False when no unit was chosen: the
// dataset is then empty and the caller clears its yield matrix.
bool OpenCalcPochvy(Tdm& module, int zorId, const QString& kladr);
