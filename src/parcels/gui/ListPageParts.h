#pragma once
// What the parcel list pages (the register and the kind pages) build alike:
// the grid's columns bound to the dataset's fields, the address tree dropped
// under the current cell and the question before exporting a large sorted
// table (the export's district walk and choices: shell/kladr/DistrictExport.h).
#include "grid/ExportLoop.h"
#include "shell/Database.h"
#include "shell/kladr/DistrictExport.h"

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

// How a list shows the cost chain's columns.
struct CostColumnsLook {
    int specificWidth = 16; // the specific costs (УПКС): the current one and the kind's result
    bool cost2ReadOnly = true;
    bool corrections = true; // the correction and the values after it (kind 6: none)
    bool correctionsReadOnly = false;
    bool correctionNote = false; // the correction's description after its percent
};
// The current specific cost and cost (CurSCCost, CurCost).
void AppendCurrentCostColumns(std::vector<ListColumnDef>& out, int specificWidth);
// The kind's result to the total: SCCost2, Cost2, the correction (Servitut,
// ServitutPercent), the corrected and averaged values, TotalSCCost, TotalCost.
void AppendCostColumns(std::vector<ListColumnDef>& out, const CostColumnsLook& look);

// The grid column (1-based after the row number) of a field of the list; -1 when none.
int ListColumnOf(const ListColumnDef* columns, int count, const char* field);

// Shows the address tree under the grid's current cell (above it when the
// screen ends first), on the row's code; a pick goes to picked.
void DropAddressTree(TPexDBGrid& grid, TfrmTreeKLADR& tree, const QString& code,
                     const std::function<void(const QString& code)>& picked);

// The export's walk over the districts after the chosen one (no units
// within them; shell/kladr/DistrictExport.h).
std::unique_ptr<ExportUnits> NewTreeDistricts(const TfrmTreeKLADR* tree);
// "Текущий район" (false) or "Все, начиная с текущего района" (true);
// nullopt: cancelled.
std::optional<bool> AskCurrentOrAllDistricts(QWidget* parent);

// The refusal of CheckCostScaleForList.
struct EmptyScaleRefusal : DatabaseError {
    using DatabaseError::DatabaseError;
};

// Refuses to list parcels under the rule by area bands while the scale has
// no band (their total cost would lose its minimum): throws
// EmptyScaleRefusal with the message asking to fill the scale, the dataset
// closed.
void CheckCostScaleForList(Tdm& module, DataSet& dataSet);
// Runs a read a page makes on its own (built, shown, a project opened): the
// refusal of the empty scale is said once per open of the project, every
// other failure as a command's.
void ReadListOnItsOwn(Tdm& module, const std::function<void()>& read);
// The warning of the cost chain a list shows after reading its rows; none
// while a page reads rows it closes at once for the empty scale.
QString ListLoadWarning(const Tdm& module);
// Whether the project's rule needs the scale and the scale is empty.
bool CostScaleRefusesList(const Tdm& module);

// False when the grid is sorted, the table is large and the user does not
// want to wait for its export.
bool ConfirmSortedExport(Tdm& module, const TPexDBGrid* grid, int records);

// The export's choice on a district page: nullopt when the user does not
// want to wait for a large sorted table or cancels; the file named by the
// area; from a district (not the region) the question whether the
// districts after it follow.
std::optional<ExportChoice> AskDistrictExportChoice(Tdm& module, const TPexDBGrid* grid, int records,
                                                    std::optional<ExportChoice> choice, const TfrmTreeKLADR* tree,
                                                    const QString& areaCode,
                                                    const std::function<std::optional<bool>()>& askWhatDistricts);
