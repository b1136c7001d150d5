#pragma once
// Import kind 1: parcels from a workbook into Parcels. Each row names a
// parcel by its cadastral number: a stored parcel (same normalised number) is
// updated, any other is added. The code of the kind of use for calculation
// gives the segment, the KLADR code is repaired and kept to the district or
// town, and the kind of calculation moves the parcel between the kind tables.
#include <QString>

class ImportRun;

// Runs over the rows of the run. Rejected rows and warnings go to the
// protocol; an error it cannot pin to a row leaves it (rows stored before
// stay).
void ImportParcels(ImportRun& run);

// The KLADR code of a workbook cell brought to 13 characters (12 or 10 get a
// leading "0", 11 then get "00" appended); empty when it cannot be.
QString RepairKladrCode(const QString& text);
