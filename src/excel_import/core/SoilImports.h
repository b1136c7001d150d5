#pragma once
// The imports of the soil valuation's data: the regional soil register
// (kind 2), the soil varieties of the land-use units (kind 3), the regional
// cost vectors (kind 4), the land-use units of the kind-1 parcels (kind 11)
// and the crop prices (kind 18). Each runs over the rows of an ImportRun;
// rejected rows and warnings go to its protocol, an error it cannot pin to
// a row leaves it (rows stored before stay).
#include "excel_import/ImportTarget.h"

class ImportRun;

ImportTarget SoilRegisterTarget(sqlite3* db);
ImportTarget SoilVarietiesTarget(sqlite3* db);
// The cost vectors have no list of their own: the target names the soil by
// its code, the subzone, and the 33 costs of a vector.
ImportTarget RegionalCostsTarget(sqlite3* db);
ImportTarget LandUseLinksTarget(sqlite3* db);
ImportTarget CropPricesTarget(sqlite3* db);

// Every row becomes a new soil of the register. Replacing the register is
// refused while soil varieties or cost links refer to it.
void ImportRegPochvy(ImportRun& run);
// A row names a land-use unit, a soil of the register and a subzone: the
// unit's soil variety in that subzone gets the area (and the cost set when
// its column is mapped), or is added.
void ImportZorPochvy(ImportRun& run);
// Each distinct vector of costs is stored once; each pair of soil and
// subzone links to its vector.
void ImportRegZatraty(ImportRun& run);
// A row names a kind-1 parcel and its land-use unit (found in the parcel's
// area, or added), and the unit's correction when that column is mapped.
void ImportType1Links(ImportRun& run);
// The prices of a crop in a subzone: the mapped columns of its row (added
// when missing).
void ImportVegetableCosts(ImportRun& run);
