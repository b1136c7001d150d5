#pragma once
// The parcels page as a user opens it, for the benchmarks that time a
// command of that page: the project opened by the data module, the page
// (TfrmParcels) built offscreen by the ribbon's "aParcels" command (its
// grid made by the page, its tool parts, its columns and numbering), its
// rows read by the page's own statement (the cost chain, 40 columns), shown
// at a window's size and painted.
#include <QString>
#include <memory>

class DataSet;
class TPexDBGrid;
class Tdm;
class TfrmParcels;

namespace bench {

// The project opened by the data module as the program opens it, with the
// administrator's rights; false (the error printed as error=) when it fails.
bool OpenProject(Tdm& module, const QString& path);

struct PageOptions {
    QString sortField{}; // the grid's sort chosen before the open (empty: none)
    bool ascending = true;
    int width = 1400, height = 900;
};

// The page after the command, shown and painted; null (error= printed) when
// its rows could not be read.
std::unique_ptr<TfrmParcels> OpenParcelsPage(Tdm& module, const PageOptions& options = PageOptions());

// The page's dataset (its rows, in the order the page shows them).
DataSet& PageRows(TfrmParcels& page);

// The grid column showing the field, as the find dialog offers it; -1 when
// the page shows none.
int GridColumnOf(TPexDBGrid& grid, const QString& fieldName);

// Closes the page and its dataset, the sort given back.
void ClosePage(std::unique_ptr<TfrmParcels>& page);

} // namespace bench
