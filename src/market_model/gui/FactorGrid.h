#pragma once
// The grids that carry the run-time factor columns (the kind-3 parcels and
// the analogs): the page's own columns, then one column per factor field of
// the dataset in the order the table lists them — FF<id> with its number,
// VID<id> with the factor's values as its pick list (FI<id> follows VID on
// post and has no column) — their captions in red, like those of the
// columns a factor in use takes its values from.
#include "parcels/ListPageParts.h"

#include <QHash>
#include <QString>

class DataSet;
class TPexDBGrid;
struct sqlite3;

// (Re)configures the grid over the dataset (open, with its factor fields):
// column 0 the row number, the listed columns, then the factor columns;
// headerRows fixed rows, captions in captionRow, numbers in numberRow.
void SetUpFactorGrid(TPexDBGrid& grid, DataSet& dataSet, sqlite3* db, const ListColumnDef* columns, int count,
                     int headerRows, int captionRow, int numberRow);

// The fields a factor in use takes its values from ("Area", "Cost").
QStringList FactorSourceFields(sqlite3* db);

// Fills the pick list of the current column when it is a VID column.
void FillFactorPickList(TPexDBGrid& grid, sqlite3* db);

// Widths of the grid's columns by field name (hidden columns -1), and back.
QHash<QString, int> GridWidthsByField(TPexDBGrid& grid);
void ApplyGridWidths(TPexDBGrid& grid, const QHash<QString, int>& widths);
