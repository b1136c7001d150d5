#pragma once
// The button "Рассчитать удельный показатель стоимости" of the kind-3
// page's calculation view: the kind-3 valuation of every leaf group at or
// below the selected group, run as a job under the program's progress
// window. The rights are checked before anything runs (and again by the
// job); the message that ended the run and the groups' reports are shown;
// the results flag and the parcel page's rows follow what was stored.
#include "platform/Job.h"

class Tdm;

// Nothing for group 0. The page reads its rows again afterwards, whatever
// the result.
JobResult RunKind3Valuation(Tdm& module, qint64 groupId);
