#pragma once
// The statistics of the kind-3 parcels by the final groups (the leaves) of
// one grouping of the market model: the rows of DistrictStatistics.h with one
// group per leaf. A leaf's parcels are those its ranges select (the clause of
// BuildGroupWhere); a parcel that falls in two leaves counts in both, and a
// grouping never split is its own only leaf.
//
// The kind-3 parcels are read once: the leaves' ranges are tested and the
// cost chain is evaluated for each parcel in memory, so the time hardly grows
// with the number of leaves. Leaves and names have no limit.
#include <QSqlDatabase>
#include <QString>
#include <vector>

#include "parcels/statistics/DistrictStatistics.h"

struct sqlite3;

struct SubgroupLeaf {
    qint64 id = 0; // Groups3.ID
    QString name;
};

// The leaves under a group, depth first, children by ascending ID; the group
// itself when it has no children; none when there is no such group.
std::vector<SubgroupLeaf> CollectSubgroups(sqlite3* db, qint64 groupId);

StatisticsTable ComputeSubgroupStatistics(const QSqlDatabase& db, const std::vector<StatisticsNode>& nodes,
                                          const std::vector<SubgroupLeaf>& leaves, Feedback* feedback = nullptr);
