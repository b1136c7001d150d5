#pragma once
// The grid as the spreadsheet export reads it (see grid/GridExportSnapshot.h),
// taken in the window thread before the export starts. Columns bound to
// dataset fields are read again by the export from the dataset's statement;
// the texts of arrays, plain cells and calculated or lookup fields are copied
// here. A pending edit of the dataset is not seen: post it first. The change
// history is the data module's that owns the dataset; a grid over arrays
// leaves it to the page.
#include "grid/GridExportSnapshot.h"

class TPexDBGrid;

GridExportSnapshot GridExportSnapshotOf(TPexDBGrid& grid);
