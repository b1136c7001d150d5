// A split of a range an earlier split gave: the children part their parent
// exactly at every scale of values and every count, and the leaves of splits
// of splits (by the same factor, by another, by another and then the same)
// hold every parcel of their parent once, by their clauses, by the counts of
// one read and by the subgroup statistics alike.
#include "ProjectFixture.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupCounts.h"
#include "market_model/groups/Groupings.h"
#include "parcels/statistics/SubgroupStatistics.h"

#include <gtest/gtest.h>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double k2p53 = 9007199254740992.0;

struct Scale {
    const char* name;
    std::vector<std::optional<double>> values; // nullopt: a parcel without a value
    bool mostRanges = false; // its groups are split into the most ranges too
};

std::vector<Scale> Scales()
{
    const std::nullopt_t none = std::nullopt;
    std::vector<std::optional<double>> whole, fractional, negative;
    for (int i = 0; i <= 20; ++i) {
        whole.push_back(double(i));
        fractional.push_back(0.05 * (i + 1));
        negative.push_back(-20.5 + i);
    }
    fractional.push_back(none);
    negative.insert(negative.end(), {-1e300, none});
    return {
        {"whole 0..20", whole, true},
        {"near 0", {-1e-300, 0.0, 5e-324, 1e-300, 2e-300, 1e-10, 3e-10, 1e-5, none}},
        {"fractional", fractional},
        {"1e15", {1e15, 1e15 + 0.125, 1e15 + 0.25, 1e15 + 0.5, 1e15 + 1, 1e15 + 2, 1e15 + 3, none}},
        {"2^53", {k2p53 - 3, k2p53 - 1, k2p53 - 0.5, k2p53, k2p53 + 2, k2p53 + 4, k2p53 + 6, none}, true},
        {"2^53 by five", {k2p53 - 1, k2p53 - 0.5, k2p53, k2p53 + 2, k2p53 + 4}},
        {"1e300", {1e300, std::nextafter(2e300, 0.0), 2e300, 2.5e300, 3e300, none}},
        {"negatives", negative},
        {"the largest doubles", {-kLargest, -1.0, 1.0, kLargest / 2, std::nextafter(kLargest, 0.0), kLargest, none}, true},
    };
}

// Factors 12 and 13 (numeric, the user's) and one parcel per value: FF12 the
// value, FF13 a whole number 0..3.
void AddParcels(sqlite3* h, const std::vector<std::optional<double>>& values)
{
    ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) VALUES "
               "(12, 'Б площадь', 1, 'User', 'кв.м', 2, 1), (13, 'А удалённость', 1, 'User', 'км', 2, 1)");
    AddFactorColumn(h, "Type3", "FF12 REAL");
    AddFactorColumn(h, "Type3", "FF13 REAL");
    for (int i = 0; i < int(values.size()); ++i) {
        const QString no = QStringLiteral("01:01:0000001:%1").arg(i + 1);
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
                "VALUES (?, ?, ?, '0100000000000', 3, 100, 10, 1000)",
                {i + 1, no, no});
        ExecSql(h, "INSERT INTO Type3 (ParcelID, FF12, FF13) VALUES (?, ?, ?)",
                {i + 1, values[size_t(i)] ? QVariant(*values[size_t(i)]) : QVariant(), double(i % 4)});
    }
}

// Splits the node by the factor and builds its children; ranges of a
// single value are refused (nothing to part) and give none.
std::vector<qint64> SplitNode(ProjectFixture& p, qint64 node, qint64 factor, double value,
                              SplitWay way = SplitWay::Count)
{
    try {
        WriteSplittingRanges(p.h(), node, factor, way, value);
    } catch (const DatabaseError& e) {
        const QVariant single = p.value("SELECT MIN(MinValue) = MAX(MaxValue) FROM GroupFactors WHERE GroupID = ? AND "
                                        "FactorID = ? AND Derive = TRUE",
                                        {node, factor});
        EXPECT_EQ(single.toInt(), 1) << e.text.toStdString();
        return {};
    }
    return BuildGroups(p.session(), p.h(), node, false);
}

// Every parcel with a value is in exactly one leaf of the grouping and one
// without in none, by the leaves' clauses; the counts of one read and the
// subgroup statistics equal the clauses' own.
void ExpectEachParcelInOneLeaf(ProjectFixture& p, qint64 grouping, const std::vector<std::optional<double>>& values)
{
    sqlite3* h = p.h();
    const std::vector<SubgroupLeaf> leaves = CollectSubgroups(h, grouping);
    QHash<qint64, QStringList> places; // per parcel, the leaves whose clauses hold it
    std::vector<qint64> bySql;
    GroupClauses clauses(h);
    std::vector<ParcelSet> sets(leaves.size());
    for (size_t k = 0; k < leaves.size(); ++k) {
        const QStringList ids = FirstColumn(h, "SELECT Type3.ParcelID FROM Type3 LEFT JOIN Parcels ON "
                                               "Type3.ParcelID=Parcels.ID" + BuildGroupWhere(h, leaves[k].id));
        for (const QString& id : ids)
            places[id.toLongLong()] << leaves[k].name;
        bySql.push_back(ids.size());
        sets[k].add(clauses.Tests(leaves[k].id));
    }
    int valued = 0;
    for (int id = 1; id <= int(values.size()); ++id) {
        const std::optional<double>& v = values[size_t(id - 1)];
        valued += v.has_value();
        EXPECT_EQ(places.value(id).size(), v ? 1 : 0)
            << "parcel " << id << " (" << (v ? QString::number(*v, 'g', 17).toStdString() : "NULL") << ") in "
            << places.value(id).join(", ").toStdString();
    }
    EXPECT_EQ(CountParcels(h, sets), bySql);
    const StatisticsTable t = ComputeSubgroupStatistics(
        p.module->database(), {{QStringLiteral("Республика"), QStringLiteral("0100000000000")}}, leaves,
        MarketData(*p.module));
    ASSERT_EQ(t.groupCount, int(leaves.size()));
    for (size_t k = 0; k < leaves.size(); ++k)
        EXPECT_EQ(qint64(t.rows[0].count[k]), bySql[k]) << leaves[k].name.toStdString();
    EXPECT_EQ(t.rows[0].nodeCount, valued);
}

} // namespace

// Every range a split of values gives, parted again by every count from 1
// to the most: the first child starts at the range's lower bound, each ends
// where the next begins, the last ends at the range's upper bound and no
// inner bound reaches it, so the last child keeps the values at the top.
TEST(SplitRanges, ARangeOfASplitIsPartedExactlyForEveryCount)
{
    for (const Scale& scale : Scales()) {
        SCOPED_TRACE(scale.name);
        double min = HUGE_VAL, max = -HUGE_VAL;
        for (const std::optional<double>& v : scale.values)
            if (v) {
                min = std::min(min, *v);
                max = std::max(max, *v);
            }
        for (const int parts : {3, 4}) {
            const SplitResult parents = SplitFactorRange(min, max, SplitWay::Count, parts);
            ASSERT_TRUE(parents.error.isEmpty()) << parents.error.toStdString();
            for (size_t i = 0; i + 1 < parents.ranges.size(); ++i) {
                ASSERT_EQ(parents.ranges[i].maxValue, parents.ranges[i + 1].minValue);
                ASSERT_LE(parents.ranges[i].minValue, parents.ranges[i].maxValue);
            }
            for (const SplitRange& parent : parents.ranges) {
                const double lo = parent.minValue, hi = parent.maxValue;
                if (lo == hi) {
                    EXPECT_FALSE(SplitFactorRange(lo, hi, SplitWay::Count, 2, SplitSpan::Range).error.isEmpty());
                    continue;
                }
                const auto check = [lo, hi](const SplitResult& r, const std::string& way) {
                    ASSERT_TRUE(r.error.isEmpty()) << way << ": " << r.error.toStdString();
                    ASSERT_FALSE(r.ranges.empty()) << way;
                    EXPECT_EQ(r.ranges.front().minValue, lo) << way;
                    EXPECT_EQ(r.ranges.back().maxValue, hi) << way;
                    // Where the exact parts are wider than a step of the
                    // double, none of them is empty.
                    const bool roomy = ((long double)hi - lo) / (long double)r.ranges.size()
                        > 4 * ((long double)std::nextafter(std::max(std::fabs(lo), std::fabs(hi)), HUGE_VAL)
                               - std::max(std::fabs(lo), std::fabs(hi)));
                    for (size_t k = 0; k < r.ranges.size(); ++k) {
                        ASSERT_LE(r.ranges[k].minValue, r.ranges[k].maxValue) << way << " range " << k;
                        if (roomy) {
                            ASSERT_LT(r.ranges[k].minValue, r.ranges[k].maxValue) << way << " range " << k;
                        }
                        if (k + 1 < r.ranges.size()) {
                            ASSERT_EQ(r.ranges[k].maxValue, r.ranges[k + 1].minValue) << way << " range " << k;
                            ASSERT_LT(r.ranges[k].maxValue, hi) << way << " range " << k;
                        }
                    }
                };
                int counts = 0;
                for (int n = 1; n <= kMaxSplitRanges; ++n, ++counts) {
                    const SplitResult r = SplitFactorRange(lo, hi, SplitWay::Count, n, SplitSpan::Range);
                    ASSERT_EQ(r.ranges.size(), size_t(n));
                    check(r, "count " + std::to_string(n));
                }
                ASSERT_EQ(counts, kMaxSplitRanges); // every count, up to the most a split gives
                const long double width = (long double)hi - lo;
                for (const long double share : {1.0L, 0.5L, 1 / 3.0L, 0.07L, 0.001L}) {
                    const double step = double(width * share);
                    if (std::isfinite(step) && step > 0)
                        check(SplitFactorRange(lo, hi, SplitWay::Step, step, SplitSpan::Range),
                              "step " + std::to_string(double(share)));
                }
                check(SplitFactorRange(lo, hi, SplitWay::Whole, 0, SplitSpan::Range), "whole");
            }
        }
    }
    // A range narrower than a unit: the inner bounds that rounding would
    // move out of it are the exact divisions, so no part is empty.
    const SplitResult narrow = SplitFactorRange(5, 5.9, SplitWay::Count, 3, SplitSpan::Range);
    ASSERT_EQ(narrow.ranges.size(), 3u);
    EXPECT_EQ(narrow.ranges[0].minValue, 5);
    EXPECT_DOUBLE_EQ(narrow.ranges[0].maxValue, 5.3);
    EXPECT_DOUBLE_EQ(narrow.ranges[1].maxValue, 5.6);
    EXPECT_EQ(narrow.ranges[2].maxValue, 5.9);
    // A range of a single value is refused, named by the shortest text of the value.
    for (const auto& [value, text] : {std::pair{5.9999, "(5,9999)"}, std::pair{1e15 + 0.9, "(1000000000000000,9)"}})
        EXPECT_TRUE(SplitFactorRange(value, value, SplitWay::Count, 2, SplitSpan::Range).error.contains(text))
            << SplitFactorRange(value, value, SplitWay::Count, 2, SplitSpan::Range).error.toStdString();
    // The worked case: the second of four groups of 0..20 in three.
    const SplitResult second = SplitFactorRange(4.9999, 9.9999, SplitWay::Count, 3, SplitSpan::Range);
    ASSERT_EQ(second.ranges.size(), 3u);
    EXPECT_EQ(second.ranges[0].minValue, 4.9999);
    EXPECT_EQ(second.ranges[0].maxValue, 6.9999);
    EXPECT_EQ(second.ranges[1].maxValue, 7.9999);
    EXPECT_EQ(second.ranges[2].maxValue, 9.9999);
}

// Splits of the groups of a split at every scale: by the same factor, by
// another, and by another and then the same; every parcel with a value is in
// exactly one leaf and one without in none, by the leaves' clauses, and the
// counts of one read and the subgroup statistics equal the clauses' own.
TEST(Groupings, ASplitOfASplitPutsEveryParcelOfItsParentInExactlyOneLeaf)
{
    enum class Way { Same, Other, OtherThenSame };
    int largest = 0, mostRounds = 0;
    for (const Scale& scale : Scales()) {
        SCOPED_TRACE(scale.name);
        ProjectFixture p([&scale](sqlite3* h) { AddParcels(h, scale.values); });
        sqlite3* h = p.h();
        for (const Way way : {Way::Same, Way::Other, Way::OtherThenSame})
            for (const int count : {1, 2, 3, 7, kMaxSplitRanges}) {
                if (count == kMaxSplitRanges && (way != Way::Same || !scale.mostRanges))
                    continue; // every count is parted exactly above; the most at three scales here
                SCOPED_TRACE(testing::Message() << "way " << int(way) << ", count " << count);
                Savepoint round(h); // the groups of a round are never kept
                for (const char* table : {"GroupFactors", "Parcels3St", "Groups3"})
                    ExecSql(h, QStringLiteral("DELETE FROM ") + table);
                const qint64 grouping = AddGrouping(h, QStringLiteral("Все"));
                ASSERT_EQ(WriteSplittingRanges(h, grouping, 12, SplitWay::Count, 4), 4);
                const std::vector<qint64> groups = BuildGroups(p.session(), h, grouping, true);
                for (const qint64 group : groups) {
                    if (count == kMaxSplitRanges && group != groups[1])
                        continue; // the most ranges in the second group only
                    if (way == Way::Same) {
                        SplitNode(p, group, 12, count);
                        continue;
                    }
                    for (const qint64 child : SplitNode(p, group, 13, way == Way::Other ? count : 2))
                        if (way == Way::OtherThenSame)
                            SplitNode(p, child, 12, count);
                }
                ExpectEachParcelInOneLeaf(p, grouping, scale.values);
                mostRounds += count == kMaxSplitRanges;
                largest = std::max(largest, count);
            }
    }
    // Splits of a single range, of a few, and of the most a split gives, at
    // the three scales that take them.
    EXPECT_EQ(largest, kMaxSplitRanges);
    EXPECT_EQ(mostRounds, 3);
}

// A node whose own ranges are one, two or three ranges of the split above
// sharing its number, beside ranges of a single value and empty ranges above
// the values, split again by the same factor (by counts and by a step) and
// by another then the same: every parcel with a value is in exactly one
// leaf, and the histogram of each split counts each of the node's parcels once.
TEST(Groupings, ASplitPartsEveryRangeOfItsParent)
{
    std::vector<std::optional<double>> values;
    for (int i = 0; i <= 20; ++i)
        values.push_back(double(i));
    values.insert(values.end(), {4.9999, 5.5, 6.9999, 7.9999, 9.9999, 17.9999, 20.0, std::nullopt});
    struct Range {
        double min, max;
        int number;
    };
    const struct {
        const char* name;
        std::vector<Range> ranges;
    } splits[] = {
        {"one range each", {{-0.0001, 9.9999, 1}, {9.9999, 20, 2}}},
        {"two share a number",
         {{-0.0001, 4.9999, 1}, {4.9999, 6.9999, 2}, {6.9999, 7.9999, 3}, {7.9999, 9.9999, 2}, {9.9999, 20, 4}}},
        {"three share a number", {{0, 3, 1}, {3, 6, 2}, {6, 9, 1}, {9, 12, 2}, {12, 15, 1}, {15, 20, 2}}},
        {"a single value above the last", {{-0.0001, 17.9999, 1}, {17.9999, 20, 2}, {20, 20, 3}}},
        {"a single value sharing the last's number", {{-0.0001, 17.9999, 1}, {17.9999, 20, 2}, {20, 20, 2}}},
        {"a single value among three", {{-0.0001, 5, 1}, {5, 9.9999, 2}, {9.9999, 15, 1}, {15, 20, 2}, {20, 20, 1}}},
        // (below the largest value, the next range starting above it)
        {"a single value below the largest",
         {{-0.0001, 4.9999, 1}, {4.9999, 6.9999, 2}, {6.9999, 6.9999, 1}, {7, 9.9999, 2}, {9.9999, 15, 1}, {15, 20, 2}}},
        {"empty ranges above", {{-0.0001, 10, 1}, {10, 20, 2}, {25, 30, 3}, {30, 40, 4}}},
        {"an empty range above sharing a number", {{-0.0001, 10, 1}, {10, 20, 2}, {25, 30, 2}}},
    };
    enum class Way { Count, Step, OtherThenSame };
    const struct {
        Way way;
        double value;
    } parts[] = {{Way::Count, 2}, {Way::Count, 3}, {Way::Count, 7}, {Way::Step, 0.75}, {Way::OtherThenSame, 3}};
    ProjectFixture p([&values](sqlite3* h) { AddParcels(h, values); });
    sqlite3* h = p.h();
    // A grouping alone in the project split by the ranges typed, and its groups.
    const auto typedGrouping = [&](const std::vector<Range>& typed) {
        for (const char* table : {"GroupFactors", "Parcels3St", "Groups3"})
            ExecSql(h, QStringLiteral("DELETE FROM ") + table);
        const qint64 grouping = AddGrouping(h, QStringLiteral("Все"));
        for (const Range& r : typed)
            ExecSql(h, "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, GroupNo, Derive, "
                       "\"Break\", Modeling) VALUES (?, 12, ?, ?, ?, FALSE, FALSE, FALSE)",
                    {grouping, r.min, r.max, r.number});
        return std::pair{grouping, BuildGroups(p.session(), h, grouping, true)};
    };
    const auto splitOf = [&](qint64 node) {
        return FirstColumn(h, "SELECT GroupNo || ' ' || MinValue || ' ' || MaxValue FROM GroupFactors WHERE GroupID = "
                                  + QString::number(node) + " AND Derive = FALSE ORDER BY GroupNo, MinValue");
    };
    int nodesOfSeveralRanges = 0, splitsRefused = 0;
    for (const auto& split : splits)
        for (const auto& part : parts) {
            SCOPED_TRACE(testing::Message() << split.name << ", way " << int(part.way) << " " << part.value);
            Savepoint round(h); // the groups of a round are never kept
            const auto [grouping, groups] = typedGrouping(split.ranges);
            ExpectEachParcelInOneLeaf(p, grouping, values);
            for (const qint64 group : groups) {
                const int ranges = p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ? AND FactorID = 12",
                                           {group})
                                       .toInt();
                nodesOfSeveralRanges += ranges > 1;
                // The dialog offers the factor once, over the span of the node's ranges.
                const std::vector<SplitCandidate> candidates = SplitCandidates(h, group);
                ASSERT_EQ(std::count_if(candidates.begin(), candidates.end(),
                                        [](const SplitCandidate& c) { return c.factorId == 12; }),
                          1);
                std::vector<qint64> nodes{group};
                if (part.way == Way::OtherThenSame)
                    nodes = SplitNode(p, group, 13, 2);
                for (const qint64 node : nodes) {
                    const std::vector<qint64> children
                        = SplitNode(p, node, 12, part.value, part.way == Way::Step ? SplitWay::Step : SplitWay::Count);
                    splitsRefused += children.empty();
                    if (children.empty())
                        continue;
                    // The histogram of the split: each of the node's parcels in one bar.
                    GroupClauses clauses(h);
                    ParcelSet whole;
                    whole.add(clauses.Tests(node));
                    qint64 inBars = 0;
                    for (const CountBar& bar : RangeBars(clauses, node, 12))
                        inBars += bar.count;
                    EXPECT_EQ(inBars, CountParcels(h, {whole})[0]) << "node " << node;
                }
            }
            ExpectEachParcelInOneLeaf(p, grouping, values);
        }
    // The cases reached what they are about: nodes of several ranges, and
    // the nodes of a single value refused.
    // Several ranges: «two share» 1, «three share» 2, the single value
    // sharing 1, among three 2, below the largest 2, the empty range sharing
    // 1; refused: [20, 20] alone in the four ways by itself, and its two
    // children by the other factor.
    EXPECT_EQ(nodesOfSeveralRanges, 9 * int(std::size(parts)));
    EXPECT_EQ(splitsRefused, 6);

    // A split whose boundary is a node's single value: a step of 7 parts
    // [-0.0001, 4.9999) + [6.9999, 6.9999] + [9.9999, 15) at 6.9999, and the
    // single value goes to the part that starts there, not to both.
    {
        Savepoint round(h);
        const auto [grouping, groups] = typedGrouping(splits[6].ranges);
        ASSERT_EQ(SplitNode(p, groups[0], 12, 7, SplitWay::Step).size(), 2u);
        EXPECT_EQ(splitOf(groups[0]), (QStringList{"1 -0.0001 4.9999", "2 6.9999 6.9999", "2 9.9999 15.0"}));
        ExpectEachParcelInOneLeaf(p, grouping, values);
    }

    // The worked case: «Группа 2» = [4.9999, 6.9999) and [7.9999, 9.9999) in
    // two gives a child of each range.
    Savepoint round(h);
    const qint64 second = typedGrouping(splits[1].ranges).second[1];
    ASSERT_EQ(WriteSplittingRanges(h, second, 12, SplitWay::Count, 2), 2);
    EXPECT_EQ(splitOf(second), (QStringList{"1 4.9999 6.9999", "2 7.9999 9.9999"}));
}

// A range whose bounds are not both typed (added by hand, one bound or none
// typed): «Разбить на группы» refuses it, naming the group, the range and
// the bound; a group that holds one all the same (an older project) holds
// nothing by it for every reader: its clause, the counts of one read, the
// subgroup statistics, the valuation's sets and the split of the group.
TEST(Groupings, ARangeWithABoundNotTypedIsRefusedByTheBuildAndHoldsNothingForEveryReader)
{
    std::vector<std::optional<double>> values;
    for (int i = 0; i <= 20; ++i)
        values.push_back(double(i));
    ProjectFixture p([&values](sqlite3* h) { AddParcels(h, values); });
    sqlite3* h = p.h();
    const qint64 grouping = AddGrouping(h, QStringLiteral("Все"));
    ASSERT_EQ(WriteSplittingRanges(h, grouping, 12, SplitWay::Count, 4), 4);
    const qint64 first = BuildGroups(p.session(), h, grouping, true)[0];
    ASSERT_EQ(WriteSplittingRanges(h, first, 12, SplitWay::Count, 3), 3);
    const struct {
        const char* typed; // the bounds typed into the range added by hand
        const char* refusal;
    } cases[] = {
        {"MaxValue = 9.9999", "Группа «Группа 1» не разбита: у диапазона № 4 фактора «Б площадь» не задано «Мин. значение»"},
        {"MinValue = 2", "у диапазона № 4 фактора «Б площадь» не задано «Макс. значение»"},
        {"GroupNo = GroupNo", "у диапазона № 4 фактора «Б площадь» не задано «Мин. значение»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Savepoint round(h);
        const qint64 added = AddSplittingRange(h, first, 12);
        p.exec(QStringLiteral("UPDATE GroupFactors SET %1 WHERE ID = %2").arg(c.typed).arg(added));
        try {
            BuildGroups(p.session(), h, first, false);
            ADD_FAILURE() << "built";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.text.contains(QString::fromUtf8(c.refusal))) << e.text.toStdString();
        }
        EXPECT_FALSE(GroupHasChildren(h, first));
    }
    // Built from the three typed ranges, then a fourth child as an older
    // project holds it: only its upper bound stored.
    const std::vector<qint64> children = BuildGroups(p.session(), h, first, false);
    ASSERT_EQ(children.size(), 3u);
    p.exec(QStringLiteral("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (900, %1, 'Группа 1.4')").arg(first));
    p.exec("INSERT INTO Parcels3St (GroupID) VALUES (900)");
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
           "VALUES (900, 12, NULL, 9.9999, TRUE, TRUE, FALSE)");
    ExpectEachParcelInOneLeaf(p, grouping, values);
    EXPECT_EQ(BuildGroupWhere(h, 900), " WHERE ((Type3.FF12 >= 9e999 AND Type3.FF12 < -9e999) ) ");
    // The valuation's sets: no parcel in several groups.
    const Kind3RunOutcome run = ValueKind3Groups(h, Kind3LeavesUnder(h, grouping), nullptr, Kind3Group{grouping, "Все"});
    EXPECT_EQ(run.parcelsCleared, 0);
    EXPECT_FALSE(run.messages.join(u'\n').contains(QStringLiteral("несколько групп"))) << run.messages.join(u'\n').toStdString();
    // The split of the group reads it as holding nothing.
    try {
        WriteSplittingRanges(h, 900, 12, SplitWay::Count, 2);
        ADD_FAILURE() << "split";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains(QStringLiteral("не заданы границы"))) << e.text.toStdString();
    }
    // The histogram of a split of «Группа 1» with a range not typed: that bar counts nothing.
    DeleteGroupSubtree(h, first, true);
    const qint64 added = AddSplittingRange(h, first, 12);
    p.exec(QStringLiteral("UPDATE GroupFactors SET MaxValue = 9.9999 WHERE ID = %1").arg(added));
    GroupClauses clauses(h);
    const std::vector<CountBar> bars = RangeBars(clauses, first, 12);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].count + bars[1].count + bars[2].count, 5);
    EXPECT_EQ(bars[3].count, 0);
}
