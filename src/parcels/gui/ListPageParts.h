#pragma once
// What the parcel list pages (the register and the kind pages) build alike:
// the grid's columns bound to the dataset's fields, the address tree dropped
// under the current cell, the districts after the chosen one for the
// export's walk, and the question before exporting a large sorted table.
#include "grid/ExportLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataSet;
class QWidget;
class TPexDBGrid;
class TfrmTreeKLADR;
class Tdm;

struct ListColumnDef {
    const char* field;
    const char* caption;
    int width; // characters; 0: the field's own
    bool readOnly;
};

// A list grid: the row number in column 0, then the columns bound to the
// dataset's fields with their captions and widths (a field the dataset
// lacks leaves its column unbound), under headerRows fixed rows of which
// captionRow carries the captions.
TPexDBGrid* NewListGrid(QWidget* parent, const QString& name, DataSet& dataSet, const ListColumnDef* columns, int count,
                        int headerRows, int captionRow);

// The grid column (1-based after the row number) of a field of the list; -1 when none.
int ListColumnOf(const ListColumnDef* columns, int count, const char* field);

// Shows the address tree under the grid's current cell (above it when the
// screen ends first), on the row's code; a pick goes to picked.
void DropAddressTree(TPexDBGrid& grid, TfrmTreeKLADR& tree, const QString& code,
                     const std::function<void(const QString& code)>& picked);

// The districts after the given one in the address tree's order, with the
// address text the area picker shows for them.
std::vector<ExportArea> TreeAreasAfter(const TfrmTreeKLADR* tree, const ExportArea& area);
// The export's walk over those districts (no units within them).
std::unique_ptr<ExportUnits> NewTreeDistricts(const TfrmTreeKLADR* tree);
// "Текущий район" (false) or "Все, начиная с текущего района" (true);
// nullopt: cancelled.
std::optional<bool> AskCurrentOrAllDistricts(QWidget* parent);

// Refuses to list parcels under the rule by area bands while the scale has
// no band (their total cost would lose its minimum): throws DatabaseError
// with the message asking to fill the scale, the dataset closed.
void CheckCostScaleForList(Tdm& module, DataSet& dataSet);

// False when the grid is sorted, the table is large and the user does not
// want to wait for its export.
bool ConfirmSortedExport(Tdm& module, const TPexDBGrid* grid, int records);
