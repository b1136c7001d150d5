#pragma once
// The real-estate segments: deleting one detaches its parcels first.
#include <QString>

class Tdm;

// The number of parcels that refer to the segment.
int ParcelsOfSegment(const Tdm& module, qint64 segmentId);

// The question asked before the segment is deleted.
QString SegmentDeleteQuestion(int parcelCount);

// Detaches the segment's parcels and deletes it, all or nothing. Throws
// DatabaseError with the refusal when the user may not change the project.
void DeleteSegment(Tdm& module, qint64 segmentId);
