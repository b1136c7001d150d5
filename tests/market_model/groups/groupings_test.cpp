// The groupings of kind-3 parcels: the range arithmetic of each way of
// splitting, the clause of a group, a new grouping's own ranges, the
// building of the children, the deletions, and a grouping of 60 leaves
// built over generated parcels whose counts, clauses and subgroup
// statistics agree on every parcel.
#include "ProjectFixture.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupCounts.h"
#include "market_model/groups/GroupTree.h"
#include "market_model/groups/Groupings.h"
#include "parcels/statistics/SubgroupStatistics.h"
#include "platform/NumberFormat.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

QString rangesText(const std::vector<SplitRange>& ranges)
{
    QStringList parts;
    for (const SplitRange& r : ranges)
        parts << QStringLiteral("(%1,%2)").arg(r.minValue, 0, 'f', 4).arg(r.maxValue, 0, 'f', 4);
    return parts.join(' ');
}

// Three factors with columns (12, 13 numeric; 7 qualitative, codes 1 to 3),
// one without (14) and parcels given by the caller.
void AddFactors(sqlite3* h)
{
    ExecSql(h,
            "INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) VALUES "
            "(12, 'Б площадь', 1, 'User', 'кв.м', 1, 1), (13, 'А удалённость', 1, 'User', 'км', 1, 1), "
            "(7, 'В район', 0, 'User', '', 1, 1), (14, 'Г без столбца', 1, 'User', '', 0, 1)");
    ExecSql(h, "INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (7, 'Центр', 1), (7, 'Окраина', 2), "
               "(7, 'Пригород', 3)");
    for (const char* column : {"FF12 REAL", "FF13 REAL", "FI7 INTEGER", "VID7 INTEGER"})
        AddFactorColumn(h, "Type3", column);
}

void AddParcel(sqlite3* h, int id, const QVariant& f12, const QVariant& f13, const QVariant& f7)
{
    ExecSql(h,
            "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
            "VALUES (?, ?, ?, '0100000000000', 3, 100, 10, 1000)",
            {id, QStringLiteral("01:01:0000001:%1").arg(id), QStringLiteral("01:01:0000001:%1").arg(id)});
    ExecSql(h, "INSERT INTO Type3 (ParcelID, FF12, FF13, FI7) VALUES (?, ?, ?, ?)", {id, f12, f13, f7});
}

int directCount(const ProjectFixture& p, const QString& where)
{
    return p.value("SELECT COUNT(Type3.ParcelID) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID " + where)
        .toInt();
}

} // namespace

TEST(SplitRanges, EveryWayOfSplittingTable)
{
    const struct {
        double min, max;
        SplitWay way;
        double value;
        const char* ranges;
    } cases[] = {
        // Whole numbers: one range per whole value, the last one holds the maximum.
        {1, 5, SplitWay::Count, 5,
         "(0.9999,1.9999) (1.9999,2.9999) (2.9999,3.9999) (3.9999,4.9999) (4.9999,6.0001)"},
        {1, 5, SplitWay::Step, 2, "(0.9999,2.9999) (2.9999,5.0001)"},
        // Codes 1, 2 and 5 of a qualitative factor in three ranges.
        {1, 5, SplitWay::Count, 3, "(0.9999,2.9999) (2.9999,3.9999) (3.9999,6.0001)"},
        // Halves to the even neighbour; the last range reaches above 30.2.
        {10.5, 30.2, SplitWay::Count, 3, "(9.9999,16.9999) (16.9999,23.9999) (23.9999,31.0001)"},
        // A minimum that rounds up starts the first range below it.
        {10.6, 20, SplitWay::Count, 2, "(9.9999,14.9999) (14.9999,20.0001)"},
        // The step leaves the last values out no more.
        {0, 10, SplitWay::Step, 3, "(-0.0001,2.9999) (2.9999,5.9999) (5.9999,10.0001)"},
        // A span of less than a unit gives empty ranges, as written.
        {0.1, 0.9, SplitWay::Count, 4, "(-0.0001,-0.0001) (-0.0001,-0.0001) (-0.0001,0.9999) (0.9999,1.0001)"},
        {1, 5, SplitWay::Whole, 0, "(0.9999,5.0001)"},
        {2.5, 7.5, SplitWay::Whole, 0, "(1.9999,8.0001)"},
    };
    for (const auto& c : cases) {
        const SplitResult r = SplitFactorRange(c.min, c.max, c.way, c.value);
        EXPECT_TRUE(r.error.isEmpty()) << c.ranges;
        EXPECT_EQ(rangesText(r.ranges), QString::fromLatin1(c.ranges)) << c.min << ".." << c.max;
        for (size_t i = 0; i < r.ranges.size(); ++i)
            EXPECT_EQ(r.ranges[i].groupNo, int(i) + 1);
    }
    // Bounds whose width overflows a double: finite ranges, in order, that
    // hold both bounds.
    for (const auto& [min, max, way, value] : {std::tuple{-1e308, 1.5e308, SplitWay::Count, 4.0},
                                               std::tuple{-1.7976931348623157e308, 1.7976931348623157e308,
                                                          SplitWay::Step, 1e308},
                                               std::tuple{-1e308, 1e308, SplitWay::Whole, 0.0}}) {
        const SplitResult r = SplitFactorRange(min, max, way, value);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        ASSERT_FALSE(r.ranges.empty());
        EXPECT_LE(r.ranges.front().minValue, min);
        EXPECT_GE(r.ranges.back().maxValue, max);
        for (size_t i = 0; i < r.ranges.size(); ++i) {
            EXPECT_TRUE(std::isfinite(r.ranges[i].minValue) && std::isfinite(r.ranges[i].maxValue)) << i;
            EXPECT_LE(r.ranges[i].minValue, r.ranges[i].maxValue) << i;
        }
    }
    EXPECT_EQ(RoundHalfEven(10.5), 10);
    EXPECT_EQ(RoundHalfEven(11.5), 12);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    // Refused: a step above the span, no step, no count, no bounds.
    for (const SplitResult& r :
         {SplitFactorRange(1, 5, SplitWay::Step, 6), SplitFactorRange(1, 5, SplitWay::Step, 0),
          SplitFactorRange(1, 5, SplitWay::Count, 0), SplitFactorRange(qQNaN(), 5, SplitWay::Count, 2)}) {
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(r.ranges.empty());
    }
    // The dialog's OK, over a factor of the span 0..100.
    SplitCandidate factor;
    factor.minValue = 0;
    factor.maxValue = 100;
    const auto valid = [&factor](int way, const char* data, bool chosen = true, bool showWay = true) {
        return CheckSplitChoice(chosen ? &factor : nullptr, way, showWay, QString::fromUtf8(data)).valid;
    };
    EXPECT_FALSE(valid(1, "3", false));
    EXPECT_FALSE(valid(-1, "3"));
    EXPECT_FALSE(valid(1, "1"));
    EXPECT_FALSE(valid(1, "x"));
    EXPECT_TRUE(valid(1, "2"));
    EXPECT_FALSE(valid(2, "0"));
    EXPECT_TRUE(valid(2, "0,5"));
    EXPECT_TRUE(valid(0, ""));
    EXPECT_TRUE(valid(-1, "0", true, false)); // a single-code factor: one range
}

// A split gives at most kMaxSplitRanges ranges, typed as a count or implied
// by a step; past the bound the split is refused with a message naming it,
// in the dialog and in the write itself.
TEST(Splitting, TheCountOfRangesHasABound)
{
    SplitCandidate factor;
    factor.minValue = 0;
    factor.maxValue = 999; // whole bounds: 1000 values
    struct Case {
        SplitWay way;
        const char* data;
        int ranges; // 0: refused
    };
    const Case cases[] = {
        {SplitWay::Count, "1000", 1000},
        {SplitWay::Count, "1001", 0},
        {SplitWay::Count, "1000000", 0},
        {SplitWay::Count, "2147483647", 0},
        {SplitWay::Count, "99999999999999999999", 0},
        {SplitWay::Step, "1", 1000},
        {SplitWay::Step, "0,999", 0}, // 1001 ranges
        {SplitWay::Step, "0,000001", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const SplitChoiceCheck check = CheckSplitChoice(&factor, int(c.way), true, QString::fromUtf8(c.data));
        EXPECT_EQ(check.valid, c.ranges > 0);
        if (c.ranges > 0) {
            EXPECT_TRUE(check.message.isEmpty());
            const double value = ParseDisplayNumber(QString::fromUtf8(c.data)).value();
            EXPECT_EQ(SplitFactorRange(factor.minValue, factor.maxValue, c.way, value).ranges.size(),
                      size_t(c.ranges));
        } else {
            EXPECT_TRUE(check.message.contains(QString::number(kMaxSplitRanges))) << check.message.toStdString();
        }
    }
    // The write refuses the same, before anything is stored.
    for (const double value : {1001.0, 2147483647.0, 1e300})
        EXPECT_TRUE(SplitFactorRange(0, 999, SplitWay::Count, value).error.contains("1000"));
    EXPECT_TRUE(SplitFactorRange(0, 999, SplitWay::Step, 1e-300).error.contains("1000"));
    // The count a step implies in the Russian form of its number; one no whole number holds is too many.
    EXPECT_TRUE(SplitFactorRange(0, 999, SplitWay::Step, 0.999).error.contains("он дает 1001 интервал, допустимо"));
    EXPECT_TRUE(SplitFactorRange(0, 999, SplitWay::Step, 0.4).error.contains("он дает 2500 интервалов, допустимо"));
    EXPECT_TRUE(SplitFactorRange(0, 999, SplitWay::Step, 1e-300).error.contains("он дает слишком много интервалов"));
    // Past a whole number held exactly, however far below the doubles' end.
    for (const double step : {1e-13, 1e-100})
        EXPECT_TRUE(SplitFactorRange(0, 999, SplitWay::Step, step).error.contains("он дает слишком много интервалов"))
            << step;
}

TEST(GroupClause, TheExampleTextAndOneMembershipRule)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES "
                   "(3, 'Площадь', 1, 'User', 2), (5, 'Зона', 0, 'User', 2)");
        AddFactorColumn(h, "Type3", "FF3 REAL");
        AddFactorColumn(h, "Type3", "FI5 INTEGER");
        ExecSql(h, "INSERT INTO Groups3 (ID, Name) VALUES (1, 'Группа 1')");
        ExecSql(h, "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
                   "(1, 3, 0.9999, 2.9999, 1, 1), (1, 5, 0.9999, 1.9999, 1, 1), (1, 5, 2.9999, 3.9999, 1, 1)");
        const double third = 0.1 + 0.2; // 0.30000000000000004
        const struct {
            double f3;
            int f5;
        } rows[] = {{1, 1}, {2.5, 3}, {2.9999, 1}, {7, 3}, {third, 1}};
        for (int i = 0; i < int(std::size(rows)); ++i) {
            ExecSql(h,
                    "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area) "
                    "VALUES (?, ?, ?, '0100000000000', 3, 1)",
                    {i + 1, QStringLiteral("01:01:0000001:%1").arg(i + 1), QStringLiteral("1:1:1:%1").arg(i + 1)});
            ExecSql(h, "INSERT INTO Type3 (ParcelID, FF3, FI5) VALUES (?, ?, ?)", {i + 1, rows[i].f3, rows[i].f5});
        }
    });
    EXPECT_EQ(BuildGroupWhere(p.h(), 1),
              " WHERE ((Type3.FF3 >= 0.9999 AND Type3.FF3 < 2.9999) ) AND ((Type3.FI5 >= 0.9999 AND "
              "Type3.FI5 < 1.9999)  OR (Type3.FI5 >= 2.9999 AND Type3.FI5 <= 3.9999) ) ");

    // A bound stored as 0.1 + 0.2 is that double (0.30000000000000004), for the counts and the statement alike:
    // a parcel at 0.3 lies below it.
    p.exec("INSERT INTO Groups3 (ID, Name) VALUES (2, 'Ниже'), (3, 'Выше')");
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
           "(2, 3, 0, ?, 1, 1), (3, 3, ?, 10, 1, 1)",
           {0.1 + 0.2, 0.1 + 0.2});
    p.exec("UPDATE Type3 SET FF3 = 0.3 WHERE ParcelID = 5");
    GroupClauses clauses(p.h());
    std::vector<ParcelSet> sets(3);
    for (int g = 1; g <= 3; ++g)
        sets[g - 1].add(clauses.Tests(g));
    const std::vector<qint64> counts = CountParcels(p.h(), sets);
    for (int g = 1; g <= 3; ++g)
        EXPECT_EQ(counts[g - 1], directCount(p, BuildGroupWhere(p.h(), g))) << g;
    EXPECT_EQ(counts[1], 1); // 0.3 is below 0.30000000000000004
    EXPECT_EQ(counts[2], 4);
}

TEST(Groupings, NewGroupingSplitAndBuildTheWorkedExample)
{
    ProjectFixture p([](sqlite3* h) {
        AddFactors(h);
        AddParcel(h, 1, 1.0, 7.0, 1);
        AddParcel(h, 2, 5.0, 7.0, 3);
        AddParcel(h, 3, 3.0, 7.0, 2);
    });
    sqlite3* h = p.h();
    // Own ranges over the parcels' values: F13 is the same everywhere, F14 has no column.
    const qint64 grouping = AddGrouping(h, QStringLiteral("  Все участки  "));
    EXPECT_EQ(p.value("SELECT Name FROM Groups3 WHERE ID = ?", {grouping}).toString(), "Все участки");
    EXPECT_TRUE(p.value("SELECT ParentID FROM Groups3 WHERE ID = ?", {grouping}).isNull());
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels3St WHERE GroupID = ?", {grouping}).toInt(), 1);
    EXPECT_EQ(p.value("SELECT group_concat(FactorID || ':' || MinValue || '-' || MaxValue || ':' || Derive || "
                      "\"Break\" || Modeling, ' ') FROM (SELECT * FROM GroupFactors WHERE GroupID = ? ORDER BY ID)",
                      {grouping})
                  .toString(),
              "12:1.0-5.0:100 7:1.0-3.0:100");
    EXPECT_THROW(AddGrouping(h, QStringLiteral("   ")), DatabaseError);

    // Under the grouping: "Группа 1", "Группа 2"; Группа 2 split by A (F12, two
    // ranges) and B (F7, three), A's name sorting first.
    p.exec("UPDATE Factors SET Name = 'Б район' WHERE ID = 7");
    p.exec("UPDATE Factors SET Name = 'А площадь' WHERE ID = 12");
    ASSERT_EQ(WriteSplittingRanges(h, grouping, 12, SplitWay::Count, 2), 2);
    EXPECT_THROW(WriteSplittingRanges(h, grouping, 13, SplitWay::Count, 2), DatabaseError); // no own range
    const std::vector<qint64> top = BuildGroups(p.session(), h, grouping, true);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(p.value("SELECT Name FROM Groups3 WHERE ID = ?", {top[1]}).toString(), "Группа 2");
    EXPECT_THROW(BuildGroups(p.session(), h, grouping, true), DatabaseError); // built once
    EXPECT_THROW(AddSplittingRange(h, grouping, 12), DatabaseError);
    const qint64 node = top[1];
    // Its own ranges: F12's half (restricting) and F7 inherited.
    ASSERT_EQ(WriteSplittingRanges(h, node, 7, SplitWay::Count, 3), 3);
    ASSERT_EQ(WriteSplittingRanges(h, node, 12, SplitWay::Count, 2), 2);
    const std::vector<qint64> children = BuildGroups(p.session(), h, node, false);
    ASSERT_EQ(children.size(), 6u);
    QStringList got;
    for (qint64 c : children) {
        got << p.value("SELECT Name || ' ' || (SELECT group_concat(GroupNo2, '') FROM (SELECT "
                       "(SELECT GroupNo FROM GroupFactors s WHERE s.GroupID = ? AND s.Derive = FALSE AND "
                       "s.FactorID = g.FactorID AND s.MinValue = g.MinValue) AS GroupNo2 FROM GroupFactors g "
                       "WHERE g.GroupID = Groups3.ID AND g.\"Break\" = 1 AND g.Modeling = 0 ORDER BY g.FactorID DESC)) "
                       "FROM Groups3 WHERE ID = ?",
                       {node, c})
                   .toString();
        EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels3St WHERE GroupID = ?", {c}).toInt(), 1);
    }
    EXPECT_EQ(got.join(", "), "Группа 2.1 11, Группа 2.2 12, Группа 2.3 13, Группа 2.4 21, Группа 2.5 22, "
                              "Группа 2.6 23");
    // The splitting factors are not for the model below; nothing else is inherited here
    // (F12 and F7 split the node), so every child has exactly its two ranges.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ?", {children[0]}).toInt(), 2);

    // A node split by a factor whose ranges share a number: two children,
    // the first with both ranges, each once; the inherited range keeps its exact bounds.
    const qint64 other = top[0];
    p.exec("UPDATE GroupFactors SET MinValue = 1.23456789 WHERE GroupID = ? AND FactorID = 7", {other});
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, GroupNo, Derive, \"Break\", Modeling) "
           "VALUES (?, 12, 0, 1, 1, 0, 1, 0), (?, 12, 2, 3, 1, 0, 1, 0), (?, 12, 3, 4, 2, 0, 1, 0)",
           {other, other, other});
    const std::vector<qint64> shared = BuildGroups(p.session(), h, other, false);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(p.value("SELECT Name FROM Groups3 WHERE ID = ?", {shared[0]}).toString(), "Группа 1.1");
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ? AND FactorID = 12", {shared[0]}).toInt(), 2);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ? AND FactorID = 12", {shared[1]}).toInt(), 1);
    EXPECT_EQ(p.value("SELECT MinValue || ' ' || Modeling || \"Break\" FROM GroupFactors WHERE GroupID = ? AND "
                      "FactorID = 7",
                      {shared[1]})
                  .toString(),
              "1.23456789 10");
    // A range added by hand takes the next number and the factor's mark.
    // A qualitative factor left with a single code: one range over its own range, whatever the count.
    p.exec("DELETE FROM FQValues WHERE FactorID = 7 AND FCode > 1");
    ASSERT_EQ(WriteSplittingRanges(h, children[0], 7, SplitWay::Count, 0), 1);
    EXPECT_EQ(p.value("SELECT (s.MinValue <= o.MinValue AND s.MaxValue >= o.MaxValue) || ' ' || s.GroupNo FROM "
                      "GroupFactors s JOIN GroupFactors o ON o.GroupID = s.GroupID AND o.FactorID = s.FactorID AND "
                      "o.Derive = TRUE WHERE s.GroupID = ? AND s.FactorID = 7 AND s.Derive = FALSE",
                      {children[0]})
                  .toString(),
              "1 1");
    // Ranges added by hand take the next number and stay without bounds until typed.
    AddSplittingRange(h, children[5], 13);
    const qint64 second = AddSplittingRange(h, children[5], 13);
    EXPECT_EQ(p.value("SELECT GroupNo FROM GroupFactors WHERE ID = ?", {second}).toInt(), 2);
    EXPECT_TRUE(p.value("SELECT MinValue FROM GroupFactors WHERE ID = ?", {second}).isNull());
    DeleteSplittingRange(h, second);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ? AND Derive = FALSE", {children[5]}).toInt(),
              1);
}

TEST(Groupings, DeletionsLeaveNoOrphansAndASplitKeepsItsDefinition)
{
    ProjectFixture p([](sqlite3* h) {
        AddFactors(h);
        for (int i = 1; i <= 9; ++i)
            AddParcel(h, i, double(i), double(i % 4), 1 + i % 3);
    });
    sqlite3* h = p.h();
    const qint64 grouping = AddGrouping(h, QStringLiteral("Все"));
    WriteSplittingRanges(h, grouping, 12, SplitWay::Count, 3);
    const std::vector<qint64> top = BuildGroups(p.session(), h, grouping, true);
    WriteSplittingRanges(h, top[0], 13, SplitWay::Count, 2);
    BuildGroups(p.session(), h, top[0], false);
    const qint64 keep = AddGrouping(h, QStringLiteral("Другая"));
    const auto rows = [&](const char* table, const char* column) {
        return p.value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 NOT IN (SELECT ID FROM Groups3)")
                           .arg(table, column))
            .toInt();
    };
    // Deleting a split: the descendants go, the node and its splitting ranges stay.
    const int splitRows = p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ? AND Derive = FALSE",
                                  {top[0]})
                              .toInt();
    EXPECT_EQ(DeleteGroupSubtree(h, top[0], true), 2);
    EXPECT_FALSE(GroupHasChildren(h, top[0]));
    EXPECT_TRUE(GroupHasSplittingFactors(h, top[0]));
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ? AND Derive = FALSE", {top[0]}).toInt(),
              splitRows);
    EXPECT_EQ(rows("GroupFactors", "GroupID") + rows("Parcels3St", "GroupID"), 0);
    // Deleting the grouping: every row of its tree, nothing of the other one.
    BuildGroups(p.session(), h, top[0], false);
    EXPECT_EQ(DeleteGroupSubtree(h, grouping, false), 6);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Groups3").toInt(), 1);
    EXPECT_EQ(rows("GroupFactors", "GroupID") + rows("Parcels3St", "GroupID"), 0);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ?", {keep}).toInt(), 3);
    EXPECT_EQ(ReadGroupings(h).size(), 1u);
}

// A split at magnitudes where a double cannot hold the shift of its bounds
// (1e15, 1e300, the largest double) still puts every parcel in exactly one
// leaf, by the clauses SQLite runs and by the counts alike.
TEST(Groupings, EverySplitPutsEveryParcelInExactlyOneLeaf)
{
    constexpr double largest = std::numeric_limits<double>::max();
    const struct {
        std::vector<double> values;
        int ranges;
    } cases[] = {
        {{1e15, 1e15, 1e15 + 0.2, 1e15 + 1}, 3},
        {{1e300, 1.5e300, std::nextafter(2e300, 0.0), 2e300}, 2},
        {{largest / 2, std::nextafter(largest, 0.0), largest, largest}, 2},
        {{-largest, -1, 1, largest}, 3},
        {{0.5, 1.5, 2, 2.9999}, 3},
        // A bound moved down one step of the double that equals the largest value.
        {{9007199254740991.0, 9007199254740991.5, 9007199254740992.0, 9007199254740994.0, 9007199254740996.0}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.values.back(), 'g', 17).toStdString());
        ProjectFixture p([&c](sqlite3* h) {
            AddFactors(h);
            for (size_t i = 0; i < c.values.size(); ++i)
                AddParcel(h, int(i) + 1, c.values[i], double(i), 1);
        });
        sqlite3* h = p.h();
        const qint64 grouping = AddGrouping(h, QStringLiteral("Все"));
        WriteSplittingRanges(h, grouping, 12, SplitWay::Count, c.ranges);
        const std::vector<qint64> leaves = BuildGroups(p.session(), h, grouping, true);
        ASSERT_EQ(leaves.size(), size_t(c.ranges));
        GroupClauses clauses(h);
        std::vector<ParcelSet> sets(leaves.size());
        for (size_t k = 0; k < leaves.size(); ++k)
            sets[k].add(clauses.Tests(leaves[k]));
        const std::vector<qint64> counts = CountParcels(h, sets);
        for (int id = 1; id <= int(c.values.size()); ++id) {
            int inLeaves = 0;
            for (size_t k = 0; k < leaves.size(); ++k)
                inLeaves += p.value("SELECT COUNT(*) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID"
                                        + BuildGroupWhere(h, leaves[k]) + " AND Type3.ParcelID = ?",
                                    {id})
                                .toInt();
            EXPECT_EQ(inLeaves, 1) << "parcel " << id;
        }
        for (size_t k = 0; k < leaves.size(); ++k)
            EXPECT_EQ(counts[k], directCount(p, BuildGroupWhere(h, leaves[k]))) << k;
    }
}

// A bound is the stored double itself in the clause, also where SQLite
// would read the shortest text of it as a neighbour (3.747028219073207e-300
// reads as 3.7470282190732066e-300 in some versions): the clause and the
// counts put the parcel at the bound in the group that starts there.
TEST(GroupClause, ABoundIsTheStoredDoubleWhateverSQLiteMakesOfItsText)
{
    for (const double bound : {3.747028219073207e-300, 0.1 + 0.2, 1e15 + 1, 5e-324, -7.5e307}) {
        SCOPED_TRACE(QString::number(bound, 'g', 17).toStdString());
        ProjectFixture p([bound](sqlite3* h) {
            AddFactors(h);
            AddParcel(h, 1, bound, 1.0, 1);
            AddParcel(h, 2, std::nextafter(bound, -HUGE_VAL), 1.0, 1);
            AddParcel(h, 3, 1e308, 1.0, 1);
            ExecSql(h, "INSERT INTO Groups3 (ID, Name) VALUES (1, 'Ниже'), (2, 'Выше')");
            ExecSql(h, "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
                       "(1, 12, -1e308, ?, 1, 1), (2, 12, ?, 1e308, 1, 1)",
                    {bound, bound});
        });
        GroupClauses clauses(p.h());
        std::vector<ParcelSet> sets(2);
        sets[0].add(clauses.Tests(1));
        sets[1].add(clauses.Tests(2));
        const std::vector<qint64> counts = CountParcels(p.h(), sets);
        EXPECT_EQ(counts, (std::vector<qint64>{1, 2}));
        for (int g = 1; g <= 2; ++g)
            EXPECT_EQ(directCount(p, BuildGroupWhere(p.h(), g)), counts[size_t(g - 1)]) << g;
    }
}

TEST(Groupings, SixtyLeavesCountTheirParcelsAsTheirClausesAndTheStatisticsDo)
{
    ProjectFixture p([](sqlite3* h) {
        AddFactors(h);
        quint32 seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % 10000;
        };
        for (int i = 1; i <= 700; ++i) {
            const QVariant f12 = i % 97 == 0 ? QVariant() : QVariant(next() / 10.0); // 0 .. 999.9
            const QVariant f13 = QVariant(double(next() % 41)); // whole 0 .. 40
            AddParcel(h, i, f12, f13, 1 + int(next() % 3));
        }
        AddParcel(h, 701, 999.95, 40.0, 3); // the largest values
    });
    sqlite3* h = p.h();
    const qint64 grouping = AddGrouping(h, QStringLiteral("Все"));
    WriteSplittingRanges(h, grouping, 12, SplitWay::Count, 5);
    WriteSplittingRanges(h, grouping, 13, SplitWay::Count, 4);
    WriteSplittingRanges(h, grouping, 7, SplitWay::Count, 3);
    const std::vector<qint64> leaves = BuildGroups(p.session(), h, grouping, true);
    ASSERT_EQ(leaves.size(), 60u);

    GroupClauses clauses(h);
    const std::vector<CountBar> bars = GroupBars(clauses, grouping);
    ASSERT_EQ(bars.size(), 60u);
    EXPECT_EQ(bars[0].label, "1");
    EXPECT_EQ(bars[59].label, "60");
    qint64 total = 0;
    for (size_t k = 0; k < leaves.size(); ++k) {
        EXPECT_EQ(bars[k].count, directCount(p, BuildGroupWhere(h, leaves[k]))) << k;
        total += bars[k].count;
    }
    // Every parcel with its three values is in exactly one leaf.
    EXPECT_EQ(total, p.value("SELECT COUNT(*) FROM Type3 WHERE FF12 IS NOT NULL").toInt());

    // The histogram of a range split: the bars count the node's parcels per range number.
    const std::vector<CountBar> histogram = RangeBars(clauses, grouping, 13);
    ASSERT_EQ(histogram.size(), 4u);
    qint64 inRanges = 0;
    for (const CountBar& b : histogram)
        inRanges += b.count;
    EXPECT_EQ(inRanges, 701);
    EXPECT_EQ(histogram[3].label, "4");

    // The statistics by kind-3 subgroups read the grouping as it was built.
    const std::vector<SubgroupLeaf> subgroups = CollectSubgroups(h, grouping);
    ASSERT_EQ(subgroups.size(), 60u);
    const StatisticsTable t = ComputeSubgroupStatistics(
        p.module->database(), {{QStringLiteral("Республика"), QStringLiteral("0100000000000")}}, subgroups,
        MarketData(*p.module));
    ASSERT_EQ(t.groupCount, 60);
    for (int k = 0; k < 60; ++k) {
        EXPECT_EQ(subgroups[k].id, leaves[k]);
        EXPECT_EQ(qint64(t.rows[0].count[k]), bars[k].count) << k;
    }
    // A grouping never split is one bar of all its parcels, named in full.
    const qint64 whole = AddGrouping(h, QStringLiteral("Одна"));
    const std::vector<CountBar> one = GroupBars(clauses, whole);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].label, "Одна");
    EXPECT_EQ(one[0].count, 701);
}
