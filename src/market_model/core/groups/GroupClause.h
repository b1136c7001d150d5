#pragma once
// The WHERE clause that selects the kind-3 parcels of one group of the
// market model, and the pieces of it for code that tests the ranges itself.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

#include "parcels/statistics/SubgroupStatistics.h"

struct sqlite3;
class StatementCache;

// One factor range of a group (GroupFactors joined with the factor). A
// bound not typed is empty: a range without both bounds holds nothing, for
// every reader of the ranges (the clause, the counts, the splits, the
// statistics, the export).
struct GroupRange {
    qint64 factorId = 0;
    bool splits = false; // Break
    std::optional<double> minValue;
    std::optional<double> maxValue;
    bool hasBounds() const { return minValue && maxValue; }
    // The least start of a range of its factor that begins where this one
    // ends or above it (a range of other bounds), in the split that made it
    // or in a split above that. Where that start holds a value present, the
    // range is not the last of its split and never includes its upper bound;
    // ranges above every value do not count.
    std::optional<double> nextStart;
};

// The least start of the ranges that follow the range "GF" in the splits
// of the groups listed in "up" (the ReadGroupRanges and RangeBars reads):
// the one SQL form of GroupRange::nextStart.
QString NextRangeStartSql();

// One splitting range as a group's clause tests it: the one membership rule
// of a group, for the clause's text and for code that tests values itself.
// The bounds are the stored doubles, which the text gives exactly (a bound
// stored as 0.1 + 0.2 is 0.30000000000000004, not 0.3), so that the ranges
// of a split, each ending where the next begins, put every value in one;
// the upper one is included only by the last range of a split (no range of
// its factor starts at its end or above, at or below the largest value
// present), when it reaches the largest value present; a range of a single
// value is that value, unless a range starts there. A range without both
// bounds is a test that no value meets (from +inf below -inf).
struct RangeTest {
    qint64 factorId = 0;
    QString column;
    double low = 0, high = 0;
    bool highIncluded = false;
    bool holds(double value) const { return value >= low && (highIncluded ? value <= high : value < high); }
};
std::vector<RangeTest> GroupRangeTests(const std::vector<GroupRange>& ranges,
                                       const std::function<QString(qint64)>& columnOf,
                                       const std::function<double(const QString&)>& largestValueOf);

// The clause for the ranges: ranges of one factor joined by OR, factors by
// AND; the upper bound is exclusive except for the last range of a split
// that reaches the largest value present. Empty when no range splits the group.
QString GroupWhereClause(const std::vector<RangeTest>& tests);
QString GroupWhereClause(const std::vector<GroupRange>& ranges, const std::function<QString(qint64)>& columnOf,
                         const std::function<double(const QString&)>& largestValueOf);

// The clause of a group of the project on any connection (a worker's own),
// read with its own statements in one read transaction: no dataset moves.
// A group refused by GroupRangesRefusal throws DatabaseError.
QString BuildGroupWhere(sqlite3* db, qint64 groupId);

// The pieces of that clause, for code that tests the ranges itself: the
// group's own ranges (Derive set) by factor and ID, each marked followed when
// a splitting range of its factor in one of the group's ancestors starts
// where it ends or above (the ancestors' splits made it, and it is not the
// last of theirs), and the column a factor's
// ranges test ("Type3.FF<id>" or "Type3.FI<id>" for the user's values, else
// the parcel column the factor names; a factor that is missing or names no
// plain column throws DatabaseError).
// A run over many groups passes a cache, which prepares the read once.
std::vector<GroupRange> ReadGroupRanges(sqlite3* db, qint64 groupId, StatementCache* cache = nullptr);
QString GroupFactorColumn(sqlite3* db, qint64 factorId);

// Why the group's ranges (ReadGroupRanges) cannot stand for its parcels,
// naming the group; empty when they can. With no range that restricts it, a
// group would read as every kind-3 parcel: that is so for a grouping never
// split, but a group that is gone, or a group of a grouping without such a
// range (every split gives its groups one), holds no parcels its readers
// could name. They leave it out and say this.
QString GroupRangesRefusal(sqlite3* db, qint64 groupId, const std::vector<GroupRange>& ranges);

// The ranges of the leaves of a grouping by the same rule (GroupRangeTests),
// for the subgroup statistics, which test them over one read of the kind-3
// parcels. The market model's part is one; a tool with no module makes its own.
class GroupRangeSource : public SubgroupRangeSource {
public:
    SubgroupRanges subgroupRanges(sqlite3* db, const std::vector<SubgroupLeaf>& leaves) const override;
};
