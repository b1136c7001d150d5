#pragma once
// The real-estate segments: deleting one detaches its parcels first.
#include "platform/Job.h"

#include <QString>

class Tdm;

// Both run as a job by `run` (empty: waited for, the window still painting)
// on a connection of their own, with «Отмена» (a cancel throws
// AbortOperation and changes nothing).

// The number of parcels that refer to the segment.
int ParcelsOfSegment(Tdm& module, qint64 segmentId, const JobRun& run = {});

// The question asked before the segment is deleted.
QString SegmentDeleteQuestion(int parcelCount);

// Detaches the segment's parcels and deletes it, all or nothing. Throws
// DatabaseError with the refusal when the user may not change the project.
void DeleteSegment(Tdm& module, qint64 segmentId, const JobRun& run = {});
