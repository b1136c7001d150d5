#pragma once
// The correspondence of cadastral districts to administrative districts
// (table CadastrToKLADR): filled from the parcels' cadastral numbers, then
// written into the parcels' KLADR codes.
#include "platform/Job.h"

#include <QString>
#include <QStringList>

class Tdm;

// Both commands run as a job by `run` (empty: waited for, the window still
// painting) on a connection of its own, in one write transaction, with
// «Отмена»: a cancel throws AbortOperation and changes nothing.

// Adds a row for every two-digit cadastral district of the parcels that the
// table does not hold yet; returns the number added.
int FillCadastrDistricts(Tdm& module, const JobRun& run = {});

// Writes each row's KLADR code into the parcels whose cadastral number
// begins with the region's two digits (the setting "KLADR"), a colon and
// the row's district; a row without a code changes nothing, and when the
// district has parcels it is named in `passedOver` (the job's protocol). A
// district number that is not two digits stops the run with a message and
// changes nothing. Returns the number of parcels changed.
int ProcessCadastrDistricts(Tdm& module, QStringList* passedOver = nullptr, const JobRun& run = {});
