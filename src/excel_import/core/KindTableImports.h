#pragma once
// The imports into the tables of the kinds of calculation: a sheet row names
// a parcel by its cadastral number and fills the row the parcel already has
// in its kind's table; nothing is added or deleted.
//   Kinds 12, 14, 15, 16, 17 fill Type2, Type4, Type5, Type6, Type7 by the
//   columns' types and send the parcel's corrections and values (Servitut,
//   ServitutPercent, Cost, SCCost; "Cost2" and "SCCost2" are the lists'
//   names of the last two) to Parcels when the row gives them as non-zero.
//   Kind 17 also indexes the parcel's previous value.
//   Kind 6 copies the mapped texts into Type2 through the columns' types.
// The kind row and the parcel's values of a sheet row are stored together or
// not at all.
#include "excel_import/ImportTarget.h"

class ImportRun;

// What a workbook can fill for the kind (6, 12, 14, 15, 16, 17). Kinds 16
// and 17 offer the parcel's values only under the project's kind-6 rules
// by parcel and by scale (TypeCost6 2 or 3), read when the import starts.
ImportTarget KindTableTarget(int kind, sqlite3* db);

// Kinds 12 to 17.
void ImportKindTable(ImportRun& run);
// Kind 6.
void ImportType2Plain(ImportRun& run);

// The parcel's new value by indexation of its previous value: the index in
// roubles is added, an index in percent (which wins) adds that share; the
// specific value follows when the area is above 0.001. Values not given stay.
void IndexParcelValue(double curCost, double area, double index, double indexPercent, double& cost, double& scCost);
