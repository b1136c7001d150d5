#pragma once
// The imports of the market model:
//   kind 5, the values of the value factors of kind-3 parcels: a row names a
//   parcel that has its Type3 row and sets its numeric factors (FF<id>) and
//   qualitative factors (VID<id> by the value's text, FI<id> its code);
//   kind 7, the analogs: a row is found by its name (cut to the column's size
//   first, so that loading a sheet again finds what it stored) and updated,
//   or added, with its columns and factor values;
//   kind 19, the value factors: a row is found by its name without letter
//   case (cut first as well) and updated, or added as a typical factor not
//   in use; its source becomes "User".
// The fields a workbook can fill are read from the project when the import
// starts: the factor columns of Type3 and Analogs follow the factors in use.
#include "excel_import/ImportTarget.h"

class ImportRun;

ImportTarget Type3FactorsTarget(sqlite3* db);
ImportTarget AnalogsTarget(sqlite3* db);
ImportTarget FactorsTarget(sqlite3* db);

void ImportType3Factors(ImportRun& run);
void ImportAnalogs(ImportRun& run);
void ImportFactors(ImportRun& run);
