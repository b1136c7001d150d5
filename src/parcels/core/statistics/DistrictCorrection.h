#pragma once
// The correction of specific values by district averages: in seven segments
// (the capped ones) a parcel's specific value may not exceed the average over
// its district or town of the parcels of 35 other segments (the reference
// ones). The run clears every cap (Parcels.AvSCCost) and, for every node of
// the address tree with parcels and an area above 0.001, stores the node's
// reference average (total cost over total area, the caps ignored, six
// decimals) as the cap of the capped-segment parcels whose KLADR code begins
// with the node's 11-character code. The cost chain then limits those
// parcels' values to it everywhere.
//
// The whole run is one transaction: a failure keeps the caps as they were.
#include <QSqlDatabase>
#include <QStringList>

#include "parcels/statistics/DistrictStatistics.h"

struct Session;

// CodeCalcVRI of the segments whose values are capped, and of those whose
// parcels make the average (the two sets do not overlap).
const QStringList& CappedSegmentCodes();
const QStringList& ReferenceSegmentCodes();

// The reference sums of one node: SUM(TotalCost), SUM(Area) over the parcels
// of the reference segments whose KLADR lies in [?1, ?2).
QString CorrectionSumsSql(const CostChainSettings& settings);
// Stores ?1 as the cap of the capped-segment parcels whose KLADR lies in
// [?2, ?3).
QString CorrectionUpdateSql();
// The bounds of the codes that begin with the prefix, for the index on KLADR.
std::pair<QString, QString> KLADRPrefixRange(const QString& prefix);

struct CorrectionResult {
    StatisticsTable statistics; // by segment, the caps ignored
    int cappedNodes = 0; // nodes that got a cap; -1: cancelled, nothing changed
};

// The statistics by segment without the caps and the new caps, for the user
// of the session (refused unless the administrator works on a project open
// for writing). Throws DatabaseError with the refusal or the database's error;
// nothing is changed then.
CorrectionResult RunDistrictCorrection(const QSqlDatabase& db, const Session& session,
                                       const std::vector<StatisticsNode>& nodes, Feedback* feedback = nullptr);
// The caps alone, for the nodes of statistics by segment computed without
// them: returns the number of nodes capped, or -1 when the feedback was
// cancelled (nothing is changed then). A node with parcels of its own that
// gets no cap (no reference parcels, the parcels without a code, a cap that
// comes out as no finite number) is named in `unvalued`. The same refusal
// and errors.
int ApplyDistrictCorrection(const QSqlDatabase& db, const Session& session, const StatisticsTable& uncapped,
                            Feedback* feedback = nullptr, QStringList* unvalued = nullptr);
