#pragma once
// The statistics of the kind-3 parcels by the final groups (the leaves) of
// one grouping of the market model: the rows of DistrictStatistics.h with one
// group per leaf. A leaf's parcels are those its ranges select (the rule of a
// group's clause, which the market model's part gives as SubgroupRanges); a
// parcel that falls in two leaves counts in both, and a grouping never split
// is its own only leaf.
//
// The kind-3 parcels are read once: the leaves' ranges are tested and the
// cost chain is evaluated for each parcel in memory, so the time hardly grows
// with the number of leaves. Leaves and names have no limit.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "parcels/statistics/DistrictStatistics.h"

struct sqlite3;

// The leaves under a group, depth first, children by ascending ID; the group
// itself when it has no children; none when there is no such group.
std::vector<SubgroupLeaf> CollectSubgroups(sqlite3* db, qint64 groupId);

// One range that selects a leaf's parcels: the values of one of the columns
// read, from `low` up to `high` (included or not).
struct SubgroupRange {
    int column = 0; // index in SubgroupRanges::columns
    double low = 0, high = 0;
    bool highIncluded = false;
    bool holds(double value) const { return value >= low && (highIncluded ? value <= high : value < high); }
};

// How the leaves select their parcels, as the owner of the groupings defines
// it. The columns (over Type3 LEFT JOIN Parcels) are read with the parcels in
// the one read; then the ranges of leaf k follow from the largest value of
// each column over every kind-3 row (none: no number there), by factor: a
// parcel is in the leaf when, for each inner list, one of its ranges holds.
struct SubgroupRanges {
    QStringList columns;
    std::function<std::vector<std::vector<SubgroupRange>>(int leaf, const std::vector<std::optional<double>>& largest)>
        ofLeaf;
    // Per leaf, why it has no parcels of its own (a group gone, or one with
    // no range that restricts it, which would read as every parcel): the
    // leaf counts none and the line is among the messages. Empty: none.
    QStringList leftOut;
};

// The part of the data module that owns the groupings gives the ranges of
// their leaves (Tdm::findPart<SubgroupRangeSource>()), read on the given
// connection (a job's own) with its own statements.
class SubgroupRangeSource {
public:
    virtual ~SubgroupRangeSource() = default;
    virtual SubgroupRanges subgroupRanges(sqlite3* db, const std::vector<SubgroupLeaf>& leaves) const = 0;
};

StatisticsTable ComputeSubgroupStatistics(const QSqlDatabase& db, const std::vector<StatisticsNode>& nodes,
                                          const std::vector<SubgroupLeaf>& leaves, const SubgroupRangeSource& source,
                                          Feedback* feedback = nullptr);

// The same for the leaves of a grouping (StatisticsTable::leaves), which are
// collected, their ranges and the parcels read in one read transaction: a
// split another copy changes meanwhile is seen whole or not at all.
StatisticsTable ComputeGroupingStatistics(const QSqlDatabase& db, const std::vector<StatisticsNode>& nodes,
                                          qint64 groupingId, const SubgroupRangeSource& source,
                                          Feedback* feedback = nullptr);
