#pragma once
// The statements of the pages of kinds 2, 4, 5, 6 and 7: the kind's own
// table joined with its parcel and segment, and the cost columns computed
// from the parcel's stored value (the cost for kinds 2, 4 and 7, the
// specific value for kind 5, either for kind 6 by the project's rule). Each
// is a derived table, so the page's area condition, the user's filter and
// the order may name any of its columns.
//
// Cost2 is computed (the stored cost rounded), yet the pages of kinds 2, 4,
// 6 (rule 2) and 7 let it be changed: MapKindCostColumn makes a change of it
// a change of Parcels.Cost.
#include <QString>
#include <QStringList>

struct CostChainSettings;
class DataSet;

// The columns the page reads from its tables (the computed cost columns follow).
QStringList KindPagePlainColumns(int kind);

// The page's SELECT over the project's settings (without a condition).
QString KindPageSelect(int kind, const CostChainSettings& settings);

// Whether the kind's page lets Cost2 be changed under the settings.
bool KindCostEditable(int kind, const CostChainSettings& settings);

// A change of Cost2 in the page's dataset is written to Parcels.Cost (by the
// parcel's ID); Cost2 is read-only when the kind does not let it be changed.
void MapKindCostColumn(DataSet& dataSet, int kind, const CostChainSettings& settings);

// The chosen document file as the kind-2 and kind-4 pages store it: its
// folder with the trailing separator, and its name.
struct DocumentPath {
    QString folder;
    QString fileName;
};
DocumentPath SplitDocumentPath(const QString& path);
