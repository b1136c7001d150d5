#pragma once
// The correspondence of cadastral districts to administrative districts
// (table CadastrToKLADR): filled from the parcels' cadastral numbers, then
// written into the parcels' KLADR codes.
#include <QString>
#include <QStringList>

class Tdm;

// Adds a row for every two-digit cadastral district of the parcels that the
// table does not hold yet; returns the number added.
int FillCadastrDistricts(Tdm& module);

// Writes each row's KLADR code into the parcels whose cadastral number
// begins with the region's two digits (the setting "KLADR"), a colon and
// the row's district; a row without a code changes nothing, and when the
// district has parcels it is named in `passedOver`. One transaction; a
// district number that is not two digits stops the run with a message and
// changes nothing. Returns the number of parcels changed.
int ProcessCadastrDistricts(Tdm& module, QStringList* passedOver = nullptr);
