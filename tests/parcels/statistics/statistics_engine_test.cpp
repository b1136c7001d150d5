// The statistics by district: accumulation, rounding, the region row, the
// grouped queries over the cost chain, the correction by district averages
// and the statistics by kind-3 subgroups (the market model's part gives the
// ranges of its groupings).
#include "ProjectFixture.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupClause.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "parcels/statistics/DistrictStatistics.h"
#include "parcels/statistics/SubgroupStatistics.h"
#include "platform/Feedback.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QString kRegion = QStringLiteral("0100000000000");
const QString kDistrict = QStringLiteral("0100100000000");
const QString kTown = QStringLiteral("0100000100000");

std::vector<StatisticsNode> threeNodes()
{
    return {{QStringLiteral("Республика"), kRegion},
            {QStringLiteral("Район 1"), kDistrict},
            {QStringLiteral("г. Город"), kTown}};
}

GroupFigures fig(const QString& kladr, int group, double count, double area, double cost, double mn, double mx)
{
    return {kladr, group, count, area, cost, mn, mx};
}

int parcelNo = 0;
// A kind-1 parcel (its value from SCCost) or a parcel of another kind (from Cost).
void addParcel(sqlite3* h, const QString& kladr, int kind, double area, double value, QVariant segment = {})
{
    ++parcelNo;
    const QString no = QStringLiteral("01:01:0000001:%1").arg(parcelNo);
    const bool byCost = kind == 2 || kind == 4 || kind == 6 || kind == 7;
    ExecSql(h,
            "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost, SegmentID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {parcelNo, no, no, kladr, kind, area, byCost ? QVariant() : QVariant(value),
             byCost ? QVariant(value) : QVariant(), segment});
}

} // namespace

TEST(DistrictStatistics, RoundsHalvesToEven)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    for (const Case& c : {Case{2.5, 0, 2}, Case{3.5, 0, 4}, Case{-2.5, 0, -2}, Case{0.125, 2, 0.12},
                          Case{1000.25 / 200, 2, 5.00}, Case{7.0001, 0, 7}, Case{12.3456, 3, 12.346},
                          // Too large to have a digit at the decimals: as it is, never an infinity.
                          Case{1.5e308, 4, 1.5e308}, Case{-1e306, 17, -1e306}, Case{4503599627370497.0, 0, 4503599627370497.0}})
        EXPECT_DOUBLE_EQ(RoundToHalfEven(c.value, c.decimals).value_or(-1), c.expected) << c.value << " " << c.decimals;
    for (const double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(RoundToHalfEven(v, 2)) << v;
}

TEST(DistrictStatistics, NodeAverageIsTotalCostOverTotalAreaAndTheRegionGathersTheNodes)
{
    const StatisticsTable t = AccumulateStatistics(threeNodes(), 14, 2,
                                                   {
                                                       fig(kDistrict, 1, 2, 100, 1000, 8, 12),
                                                       fig(kDistrict, 3, 3, 300, 300, 0.5, 2),
                                                       fig(kTown, 1, 1, 200, 1000.25, 5, 5),
                                                       fig(kRegion, 3, 1, 50, 50, 1, 1),
                                                   });
    ASSERT_EQ(t.rows.size(), 3u);
    const DistrictStats& d = t.rows[1];
    EXPECT_EQ(d.name, "Район 1");
    EXPECT_EQ(d.code, "01001000000");
    EXPECT_DOUBLE_EQ(d.average[0], 10);
    EXPECT_DOUBLE_EQ(d.average[2], 1);
    EXPECT_DOUBLE_EQ(d.count[1], 0); // no parcels: "-"
    EXPECT_DOUBLE_EQ(d.minimum[1], 0);
    EXPECT_DOUBLE_EQ(d.nodeAverage, 3.25); // 1300 / 400, not (10 + 1) / 2
    EXPECT_DOUBLE_EQ(d.nodeCount, 5);
    EXPECT_DOUBLE_EQ(t.rows[2].average[0], 5.00); // 1000.25 / 200 = 5.00125

    // The region: least of the minima, greatest of the maxima, sums of all
    // nodes, its own code included.
    const DistrictStats& r = t.rows[0];
    EXPECT_DOUBLE_EQ(r.minimum[0], 5);
    EXPECT_DOUBLE_EQ(r.maximum[0], 12);
    EXPECT_DOUBLE_EQ(r.count[0], 3);
    EXPECT_DOUBLE_EQ(r.average[0], *RoundToHalfEven(2000.25 / 300, 2));
    EXPECT_DOUBLE_EQ(r.minimum[2], 0.5);
    EXPECT_DOUBLE_EQ(r.count[2], 4);
    EXPECT_DOUBLE_EQ(r.count[4], 0);
    EXPECT_DOUBLE_EQ(r.minimum[4], 0); // an empty segment shows "-", not 3e300
    EXPECT_DOUBLE_EQ(r.nodeCount, 7);
    EXPECT_DOUBLE_EQ(r.nodeAverage, *RoundToHalfEven(2350.25 / 650, 2));
    EXPECT_DOUBLE_EQ(r.ownCount, 1); // the parcels under the region's own code
    EXPECT_TRUE(t.messages.isEmpty());
}

TEST(DistrictStatistics, OddGroupsCodesAndAreasNeverBreakTheTable)
{
    const StatisticsTable t = AccumulateStatistics(threeNodes(), 14, 4,
                                                   {
                                                       // One district under two full codes: accumulated, not replaced.
                                                       fig(kDistrict, 2, 2, 100, 500, 4, 6),
                                                       fig(QStringLiteral("0100100000051"), 2, 1, 100, 1500, 15, 15),
                                                       // Segments outside 1 to 14: the totals only.
                                                       fig(kDistrict, 0, 1, 100, 100, 1, 1),
                                                       fig(kDistrict, 15, 1, 100, 100, 1, 1),
                                                       fig(kDistrict, -1, 1, 100, 100, 1, 1),
                                                       // An area of 0: no average.
                                                       fig(kTown, 4, 1, 0, 100, 0, 0),
                                                       // Codes of no node: listed once each, counted nowhere.
                                                       fig(QStringLiteral("0109900000000"), 1, 4, 10, 10, 1, 1),
                                                       fig(QStringLiteral("0109900000000"), 2, 4, 10, 10, 1, 1),
                                                       fig(QStringLiteral("0109800000000"), 1, 4, 10, 10, 1, 1),
                                                   });
    const DistrictStats& d = t.rows[1];
    EXPECT_DOUBLE_EQ(d.count[1], 3);
    EXPECT_DOUBLE_EQ(d.minimum[1], 4);
    EXPECT_DOUBLE_EQ(d.maximum[1], 15);
    EXPECT_DOUBLE_EQ(d.average[1], 10); // 2000 / 200
    EXPECT_DOUBLE_EQ(d.nodeCount, 6);
    EXPECT_DOUBLE_EQ(d.nodeAverage, 2300. / 500);
    EXPECT_DOUBLE_EQ(t.rows[0].count[1], 3);
    EXPECT_DOUBLE_EQ(t.rows[2].average[3], 0);
    EXPECT_DOUBLE_EQ(t.rows[2].count[3], 1);
    EXPECT_DOUBLE_EQ(t.rows[0].nodeCount, 7);
    EXPECT_EQ(t.unknownCodes, QStringList({"0109900000000", "0109800000000"}));
    EXPECT_EQ(t.rows.size(), 3u); // no parcel without a code: no row of its own

    // No parcels: names and numbers, every value 0 ("-").
    const StatisticsTable empty = AccumulateStatistics(threeNodes(), 7, 4, {});
    ASSERT_EQ(empty.rows.size(), 3u);
    EXPECT_EQ(empty.rows[2].name, "г. Город");
    for (const DistrictStats& row : empty.rows) {
        EXPECT_EQ(row.average, std::vector<double>(7, 0.0));
        EXPECT_EQ(row.count, std::vector<double>(7, 0.0));
        EXPECT_EQ(row.nodeCount, 0);
    }
    EXPECT_TRUE(AccumulateStatistics({}, 14, 4, {fig(kDistrict, 1, 1, 1, 1, 1, 1)}).IsEmpty());
}

namespace {

// Segments: 1 reference ("01:087", number 1), 2 capped ("01:182", number 2),
// 3 neither (number 3), 4 reference (number 5).
void addSegments(sqlite3* h)
{
    ExecSql(h,
            "INSERT INTO Segments (ID, NameVRI, CodeCalcVRI, SegmentNo) VALUES (1, 'Ж', '01:087', 1), "
            "(2, 'К', '01:182', 2), (3, 'П', '09:999', 3), (4, 'Р', '06:020', 5)");
}

// The example of the correction: reference parcels of 2,000,000 roubles over
// 10,000 m2 in the district; capped parcels of 250 and 150 per m2.
void correctionProject(sqlite3* h)
{
    addSegments(h);
    addParcel(h, kDistrict, 1, 6000, 150, 1); // 900,000
    addParcel(h, kDistrict, 2, 4000, 1100000, 4); // 1,100,000 by cost
    addParcel(h, kDistrict, 1, 100, 250, 2); // capped to 200
    addParcel(h, kDistrict, 1, 100, 150, 2); // keeps 150
    addParcel(h, kTown, 1, 1000, 50, 1); // the town: its own average 50
    addParcel(h, kTown, 1, 10, 80, 2);
    addParcel(h, QStringLiteral("0100200000000"), 1, 10, 80, 2); // no reference parcels: no cap
    addParcel(h, kDistrict, 1, 10, 300, 3); // not capped
}

std::vector<StatisticsNode> nodesWithSecondDistrict()
{
    auto nodes = threeNodes();
    nodes.push_back({QStringLiteral("Район 2"), QStringLiteral("0100200000000")});
    return nodes;
}

QVariant cap(const ProjectFixture& p, int id)
{
    return p.value("SELECT AvSCCost FROM Parcels WHERE ID = ?", {id});
}

} // namespace

TEST(DistrictCorrection, CapsTheCappedSegmentsByTheReferenceAverageOfTheirOwnNode)
{
    parcelNo = 0;
    ProjectFixture p(correctionProject);
    const QSqlDatabase db = p.module->database();
    p.exec("UPDATE Parcels SET AvSCCost = 999 WHERE ID = 8"); // an old cap is cleared

    const CorrectionResult r = RunDistrictCorrection(db, p.session(), nodesWithSecondDistrict());
    EXPECT_EQ(r.cappedNodes, 2); // the district and the town; the second district has no reference
    EXPECT_TRUE(r.statistics.messages.contains(
        "Район 2: нет эталонных участков, ограничение УПКС не записано."))
        << r.statistics.messages.join(u'\n').toStdString();
    EXPECT_DOUBLE_EQ(cap(p, 3).toDouble(), 200);
    EXPECT_DOUBLE_EQ(cap(p, 4).toDouble(), 200);
    EXPECT_DOUBLE_EQ(cap(p, 6).toDouble(), 50);
    EXPECT_TRUE(cap(p, 7).isNull());
    EXPECT_TRUE(cap(p, 8).isNull());
    EXPECT_TRUE(cap(p, 1).isNull());
    // The statistics of the run ignore the caps: segment 2 of the district
    // still shows 250 as its greatest value.
    EXPECT_DOUBLE_EQ(r.statistics.rows[1].maximum[1], 250);

    // With the caps: 250 becomes 200 (and its cost 200 x area), 150 stays.
    const StatisticsTable capped
        = ComputeDistrictStatistics(db, nodesWithSecondDistrict(), StatisticsGrouping::Segment, true);
    EXPECT_DOUBLE_EQ(capped.rows[1].maximum[1], 200);
    EXPECT_DOUBLE_EQ(capped.rows[1].minimum[1], 150);
    EXPECT_DOUBLE_EQ(capped.rows[1].average[1], 175); // (20000 + 15000) / 200
    EXPECT_DOUBLE_EQ(capped.rows[2].maximum[1], 50);
    // The statistics by kind give the same node totals as the capped ones by segment.
    const StatisticsTable kinds
        = ComputeDistrictStatistics(db, nodesWithSecondDistrict(), StatisticsGrouping::Kind, true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(kinds.rows[i].nodeAverage, capped.rows[i].nodeAverage) << i;
        EXPECT_DOUBLE_EQ(kinds.rows[i].nodeCount, capped.rows[i].nodeCount) << i;
    }
    EXPECT_NE(r.statistics.rows[1].nodeAverage, capped.rows[1].nodeAverage);
    EXPECT_DOUBLE_EQ(kinds.rows[1].count[0], 4);
    EXPECT_DOUBLE_EQ(kinds.rows[1].count[1], 1);
    EXPECT_DOUBLE_EQ(kinds.rows[1].maximum[1], 275); // 1,100,000 / 4000

    // Twice on unchanged data: the same caps.
    RunDistrictCorrection(db, p.session(), nodesWithSecondDistrict());
    EXPECT_DOUBLE_EQ(cap(p, 3).toDouble(), 200);
    EXPECT_DOUBLE_EQ(cap(p, 6).toDouble(), 50);
    EXPECT_TRUE(cap(p, 7).isNull());
}

TEST(DistrictCorrection, AFailureOrARefusalKeepsThePreviousCaps)
{
    parcelNo = 0;
    ProjectFixture p(correctionProject);
    const QSqlDatabase db = p.module->database();
    RunDistrictCorrection(db, p.session(), nodesWithSecondDistrict());
    p.exec("UPDATE Parcels SET SCCost = 20 WHERE ID = 5"); // the town's new average would be 20
    p.exec("UPDATE Parcels SET Area = 3000 WHERE ID = 1"); // the district's too
    // The town's update fails after the district has been written.
    p.exec("CREATE TRIGGER FailTown BEFORE UPDATE OF AvSCCost ON Parcels WHEN NEW.ID = 6 AND NEW.AvSCCost "
           "IS NOT NULL BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(RunDistrictCorrection(db, p.session(), nodesWithSecondDistrict()), DatabaseError);
    EXPECT_DOUBLE_EQ(cap(p, 3).toDouble(), 200);
    EXPECT_DOUBLE_EQ(cap(p, 6).toDouble(), 50);
    EXPECT_EQ(p.value("SELECT count(*) FROM Parcels WHERE AvSCCost IS NOT NULL").toInt(), 3);

    p.exec("DROP TRIGGER FailTown");
    Feedback canceled;
    canceled.Cancel();
    EXPECT_EQ(RunDistrictCorrection(db, p.session(), nodesWithSecondDistrict(), &canceled).cappedNodes, -1);
    EXPECT_DOUBLE_EQ(cap(p, 6).toDouble(), 50);
    EXPECT_EQ(p.value("SELECT count(*) FROM Parcels WHERE AvSCCost IS NOT NULL").toInt(), 3);

    p.session().isAdmin = false;
    try {
        RunDistrictCorrection(db, p.session(), nodesWithSecondDistrict());
        FAIL() << "a user who is not the administrator ran the correction";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("admin")) << e.text.toStdString();
    }
    EXPECT_DOUBLE_EQ(cap(p, 6).toDouble(), 50);
}

// An average is the cost over the area of the parcels that have a cost: a
// reference group at 10 and 30 a square metre beside a parcel not valued yet
// shows 20 (not 4000 over the 400 m2 of all three, 10), and the correction
// caps by that 20 too.
TEST(DistrictStatistics, TheAverageCountsTheAreaOfParcelsThatHaveACostOnly)
{
    parcelNo = 0;
    ProjectFixture p([](sqlite3* h) {
        addSegments(h);
        addParcel(h, kDistrict, 1, 100, 10, 1);
        addParcel(h, kDistrict, 1, 100, 30, 1);
        addParcel(h, kDistrict, 1, 200, 0, 1);
        ExecSql(h, "UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE ID = 3"); // not valued yet
        addParcel(h, kDistrict, 1, 10, 25, 2); // capped to 20
    });
    const QSqlDatabase db = p.module->database();
    const StatisticsTable t = ComputeDistrictStatistics(db, threeNodes(), StatisticsGrouping::Segment, false);
    EXPECT_DOUBLE_EQ(t.rows[1].average[0], 20);
    EXPECT_DOUBLE_EQ(t.rows[1].minimum[0], 10);
    EXPECT_DOUBLE_EQ(t.rows[1].maximum[0], 30);
    RunDistrictCorrection(db, p.session(), threeNodes());
    EXPECT_DOUBLE_EQ(cap(p, 4).toDouble(), 20);
}

TEST(DistrictCorrection, PrefixRangeTakesExactlyTheCodesThatBeginWithIt)
{
    const auto [low, high] = KLADRPrefixRange(QStringLiteral("01001000000"));
    for (const char* in : {"01001000000", "0100100000000", "0100100000051"})
        EXPECT_TRUE(QString::fromLatin1(in) >= low && QString::fromLatin1(in) < high) << in;
    ProjectFixture p;
    for (const char* out : {"0100100000100", "0100099999999", "01001", "0100200000000"})
        EXPECT_EQ(
            p.value("SELECT ? >= ? AND ? < ?", {QString::fromLatin1(out), low, QString::fromLatin1(out), high}).toInt(),
            0)
            << out;
    EXPECT_EQ(p.value("SELECT ? >= ? AND ? < ?", {"0100100000051", low, "0100100000051", high}).toInt(), 1);
    // The reference and capped sets do not overlap.
    for (const QString& c : CappedSegmentCodes())
        EXPECT_FALSE(ReferenceSegmentCodes().contains(c)) << c.toStdString();
    EXPECT_EQ(CappedSegmentCodes().size(), 7);
    EXPECT_EQ(ReferenceSegmentCodes().size(), 35);
}

namespace {

// A grouping (1) split by factor 5 into groups 2 (0-10) and 3 (10-25), group 3
// split again by the area into 4 (< 1000) and 5 (1000-5000): leaves 2, 4, 5.
// Grouping 6 is never split.
void groupingProject(sqlite3* h)
{
    ExecSql(h,
            "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES "
            "(5, 'Удаленность', 1, 'User', 2), (6, 'Площадь', 1, 'Area', 1)");
    AddFactorColumn(h, "Type3", "FF5 DOUBLE");
    ExecSql(h,
            "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Группировка'), (2, 1, 'Близко'), "
            "(3, 1, 'Далеко'), (4, 3, 'Далеко, малые'), (5, 3, 'Далеко, большие'), (6, NULL, 'Целиком')");
    ExecSql(h,
            "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
            "(2, 5, 0, 10, 1, 1), (3, 5, 10, 25, 1, 1), (4, 5, 10, 25, 1, 1), (4, 6, 0, 1000, 1, 1), "
            "(5, 5, 10, 25, 1, 1), (5, 6, 1000, 5000, 1, 1), (1, 5, 0, 25, 0, 1)");
    struct P {
        const QString& kladr;
        double area, value, ff5;
    };
    for (const P& x : {P{kDistrict, 500, 10, 3}, P{kDistrict, 2000, 20, 25}, P{kDistrict, 3000, 30, 12},
                       P{kTown, 400, 7, 8}, P{kTown, 800, 9, 15}, P{kRegion, 100, 1, 25}}) {
        addParcel(h, x.kladr, 3, x.area, x.value);
        ExecSql(h, "INSERT INTO Type3 (ParcelID, FF5) VALUES (?, ?)", {parcelNo, x.ff5});
    }
    ExecSql(h, "INSERT INTO Type3 (ParcelID) VALUES (1000)"); // a row without its parcel
}

} // namespace

TEST(SubgroupStatistics, LeavesOfAGroupingGiveTheirColumns)
{
    parcelNo = 0;
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "PRAGMA foreign_keys = OFF");
        groupingProject(h);
    });
    const std::vector<SubgroupLeaf> leaves = CollectSubgroups(p.h(), 1);
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0].id, 2);
    EXPECT_EQ(leaves[1].name, "Далеко, малые");
    EXPECT_EQ(leaves[2].id, 5);
    EXPECT_EQ(BuildGroupWhere(p.h(), 5),
              " WHERE ((Type3.FF5 >= 10 AND Type3.FF5 <= 25) ) AND ((Area >= 1000 AND Area <= 5000) ) ");
    const auto never = CollectSubgroups(p.h(), 6);
    ASSERT_EQ(never.size(), 1u);
    EXPECT_EQ(never[0].name, "Целиком");
    EXPECT_TRUE(CollectSubgroups(p.h(), 77).empty());

    const StatisticsTable t
        = ComputeSubgroupStatistics(p.module->database(), threeNodes(), leaves, MarketData(*p.module));
    ASSERT_EQ(t.groupCount, 3);
    const DistrictStats& d = t.rows[1];
    // FF5 = 3 -> leaf 1; FF5 = 12 with 3000 m2 -> leaf 3; FF5 = 25 (the
    // largest, included) with 2000 m2 -> leaf 3; nothing in leaf 2.
    EXPECT_DOUBLE_EQ(d.count[0], 1);
    EXPECT_DOUBLE_EQ(d.count[1], 0);
    EXPECT_DOUBLE_EQ(d.count[2], 2);
    EXPECT_DOUBLE_EQ(d.minimum[2], 20);
    EXPECT_DOUBLE_EQ(d.maximum[2], 30);
    EXPECT_DOUBLE_EQ(d.average[2], 26); // 130000 / 5000
    EXPECT_DOUBLE_EQ(d.nodeAverage, *RoundToHalfEven(135000. / 5500, 4));
    EXPECT_DOUBLE_EQ(t.rows[2].count[1], 1); // 800 m2, FF5 15
    EXPECT_DOUBLE_EQ(t.rows[0].count[0], 2);
    EXPECT_DOUBLE_EQ(t.rows[0].count[1], 2);
    EXPECT_DOUBLE_EQ(t.rows[0].nodeCount, 6);

    // Every leaf counts the parcels its clause selects.
    for (int k = 0; k < 3; ++k) {
        const int bySql = p.value("SELECT count(*) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID"
                                  + BuildGroupWhere(p.h(), leaves[k].id))
                              .toInt();
        EXPECT_EQ(t.rows[0].count[k], bySql) << k;
    }

    // The grouping never split: every kind-3 parcel, with the figures of the
    // statement of the cost chain.
    const StatisticsTable whole
        = ComputeSubgroupStatistics(p.module->database(), threeNodes(), never, MarketData(*p.module));
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(p.module->database(), warning);
    const QString chain = CostChainSelect(CostChainShapeFor(CostChainUse::SubgroupStatistics, settings), settings,
                                          {QStringLiteral("Parcels.KLADR")},
                                          QStringLiteral("Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID"));
    EXPECT_DOUBLE_EQ(whole.rows[0].nodeCount, 6);
    EXPECT_DOUBLE_EQ(whole.rows[1].minimum[0],
                     p.value("SELECT MIN(TotalSCCost) FROM (" + chain + ") WHERE KLADR = ?", {kDistrict}).toDouble());
    EXPECT_DOUBLE_EQ(whole.rows[0].maximum[0], p.value("SELECT MAX(TotalSCCost) FROM (" + chain + ")").toDouble());

    // A parcel in two leaves (overlapping ranges) counts in both.
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
           "(2, 5, 0, 13, 1, 1)");
    const StatisticsTable overlap
        = ComputeSubgroupStatistics(p.module->database(), threeNodes(), leaves, MarketData(*p.module));
    EXPECT_DOUBLE_EQ(overlap.rows[1].count[0], 2);
    EXPECT_DOUBLE_EQ(overlap.rows[1].count[2], 2);
    EXPECT_DOUBLE_EQ(overlap.rows[1].nodeCount, 4);

    // A bound kept as 0.1 + 0.2 is that double in the clause (0.30000000000000004):
    // a value of 0.3 is in the lower range, for the statistics as for the clause.
    p.exec("DELETE FROM GroupFactors WHERE GroupID = 2 AND MaxValue = 13");
    p.exec("UPDATE GroupFactors SET MaxValue = ? WHERE GroupID = 2 AND FactorID = 5", {0.1 + 0.2});
    p.exec("UPDATE GroupFactors SET MinValue = ? WHERE GroupID IN (3, 4, 5) AND FactorID = 5", {0.1 + 0.2});
    p.exec("UPDATE Type3 SET FF5 = 0.3 WHERE FF5 = 3");
    const StatisticsTable edge
        = ComputeSubgroupStatistics(p.module->database(), threeNodes(), leaves, MarketData(*p.module));
    EXPECT_DOUBLE_EQ(edge.rows[1].count[0], 1);
    EXPECT_DOUBLE_EQ(edge.rows[1].count[1], 0); // not among the small ones of 500 m2
    for (int k = 0; k < 3; ++k) {
        const int bySql = p.value("SELECT count(*) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID"
                                  + BuildGroupWhere(p.h(), leaves[k].id))
                              .toInt();
        EXPECT_EQ(edge.rows[0].count[k], bySql) << k;
    }

    // Many more parcels, in every leaf and in none: each leaf still counts
    // what its clause selects, up to the last parcel.
    for (int i = 0; i < 150; ++i) {
        addParcel(p.h(), i % 2 ? kDistrict : kTown, 3, 100 + i * 613 % 6000, 5 + i);
        p.exec("INSERT INTO Type3 (ParcelID, FF5) VALUES (?, ?)", {parcelNo, i * 7 % 27});
    }
    const StatisticsTable many
        = ComputeSubgroupStatistics(p.module->database(), threeNodes(), leaves, MarketData(*p.module));
    for (int k = 0; k < 3; ++k) {
        const QString leaf = "SELECT count(*) FROM Type3 LEFT JOIN Parcels ON "
                             "Type3.ParcelID = Parcels.ID" + BuildGroupWhere(p.h(), leaves[k].id);
        EXPECT_GT(p.value(leaf).toInt(), 5) << k;
        EXPECT_EQ(many.rows[0].count[k], p.value(leaf).toInt()) << k;
        const QString inDistrict = leaf + " AND Parcels.KLADR = ?";
        EXPECT_EQ(many.rows[1].count[k], p.value(inDistrict, {kDistrict}).toInt()) << k;
        EXPECT_EQ(many.rows[1].maximum[k],
                  p.value("SELECT max(Parcels.SCCost)" + inDistrict.mid(inDistrict.indexOf(" FROM")), {kDistrict})
                      .toDouble())
            << k;
    }
}

TEST(DistrictCorrection, NodeStatementsSearchAnIndexInsteadOfScanningEveryParcel)
{
    ProjectFixture p;
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(p.module->database(), warning);
    for (const QString& sql : {CorrectionSumsSql(settings), CorrectionUpdateSql()}) {
        QString plan;
        SqlStatement st(p.h(), "EXPLAIN QUERY PLAN " + sql);
        while (st.step())
            plan += st.value(3).toString() + "\n";
        EXPECT_FALSE(plan.contains("SCAN Parcels")) << plan.toStdString();
        EXPECT_TRUE(plan.contains("SEARCH Parcels USING")) << plan.toStdString();
    }
}

TEST(SubgroupStatistics, LeavesAndNamesHaveNoFixedLimit)
{
    parcelNo = 0;
    const QString longName = QString(120, QChar(u'Щ'));
    ProjectFixture p([&longName](sqlite3* h) {
        ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Много')");
        ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource) VALUES (6, 'Площадь', 1, 'Area')");
        for (int i = 0; i < 250; ++i) {
            ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (?, 1, ?)",
                    {100 + i, i == 249 ? longName : QStringLiteral("Подгруппа %1").arg(i)});
            ExecSql(h, "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") "
                       "VALUES (?, 6, 0, 1000, 1, 1)",
                    {100 + i});
        }
        addParcel(h, kDistrict, 3, 100, 5);
        ExecSql(h, "INSERT INTO Type3 (ParcelID) VALUES (?)", {parcelNo});
    });
    const auto leaves = CollectSubgroups(p.h(), 1);
    ASSERT_EQ(leaves.size(), 250u);
    EXPECT_EQ(leaves.back().name, longName);
    const StatisticsTable t
        = ComputeSubgroupStatistics(p.module->database(), threeNodes(), leaves, MarketData(*p.module));
    EXPECT_EQ(t.groupCount, 250);
    EXPECT_DOUBLE_EQ(t.rows[1].count[249], 1);
    EXPECT_DOUBLE_EQ(t.rows[1].nodeCount, 250);
}

namespace {

// Ranges of leaves given as they stand: each leaf one list of ranges per factor.
class GivenRanges : public SubgroupRangeSource {
public:
    GivenRanges(QStringList columns, std::vector<std::vector<std::vector<SubgroupRange>>> leaves)
        : columns_(std::move(columns)), leaves_(std::move(leaves))
    { }
    SubgroupRanges subgroupRanges(sqlite3*, const std::vector<SubgroupLeaf>&) const override
    {
        return {columns_,
                [this](int leaf, const std::vector<std::optional<double>>&) { return leaves_[size_t(leaf)]; }};
    }

private:
    QStringList columns_;
    std::vector<std::vector<std::vector<SubgroupRange>>> leaves_;
};

} // namespace

TEST(SubgroupStatistics, EveryLeafTakesTheParcelsItsRangesHoldForOverlappingNestedAndEmptyRanges)
{
    parcelNo = 0;
    // Values on every bound, between them, beyond them, both zeros and none.
    const std::vector<QVariant> values = {
        QVariant(), -5.0, -0.0, 0.0, 0.5, 1.0, 2.0, 2.5, 3.0, 3.0, 4.0, 7.0, 10.0, 10.000000000000002, 1e300, -1e300};
    ProjectFixture p([&values](sqlite3* h) {
        AddFactorColumn(h, "Type3", "FF5 DOUBLE");
        for (size_t i = 0; i < values.size(); ++i) {
            addParcel(h, kDistrict, 3, 100 + 100 * double(i % 4), 5);
            ExecSql(h, "INSERT INTO Type3 (ParcelID, FF5) VALUES (?, ?)", {parcelNo, values[i]});
        }
    });
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Column 0 is FF5, column 1 the area (100 to 400).
    const std::vector<std::vector<std::vector<SubgroupRange>>> leaves = {
        {{{0, 0, 3, false}}}, // [0, 3)
        {{{0, 0, 3, true}}}, // [0, 3]
        {{{0, 2, 10, true}}}, // overlaps both above
        {{{0, 2.5, 2.5, true}}}, // one point
        {{{0, 2.5, 2.5, false}}}, // empty
        {{{0, 7, 2, false}}}, // inverted: empty
        {{{0, -inf, 0, false}, {0, 4, inf, true}}}, // two ranges of one factor
        {{{0, 1, 10, false}}, {{1, 200, 300, true}}}, // two factors
        {{{0, 0, 1, false}, {0, 0.5, 3, false}}, {{1, 0, 150, false}}}, // overlapping ranges of one factor
        {{{0, nan, 3, false}}}, // a bound that is no number
        {{{0, -1e300, 1e300, false}}},
        {}, // no ranges: every parcel
    };
    const GivenRanges source({QStringLiteral("Type3.FF5"), QStringLiteral("Area")}, leaves);
    std::vector<SubgroupLeaf> named;
    for (size_t k = 0; k < leaves.size(); ++k)
        named.push_back({qint64(k + 1), QStringLiteral("Лист %1").arg(k + 1)});
    const StatisticsTable t = ComputeSubgroupStatistics(p.module->database(), threeNodes(), named, source);
    ASSERT_EQ(t.groupCount, int(leaves.size()));
    for (size_t k = 0; k < leaves.size(); ++k) {
        int expected = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const double row[2] = {values[i].isNull() ? nan : values[i].toDouble(), 100 + 100 * double(i % 4)};
            bool in = true;
            for (const std::vector<SubgroupRange>& factor : leaves[k])
                in = in && std::any_of(factor.begin(), factor.end(), [&](const SubgroupRange& r) {
                         return r.holds(row[r.column]);
                     });
            expected += in ? 1 : 0;
        }
        EXPECT_DOUBLE_EQ(t.rows[1].count[k], expected) << "leaf " << k + 1;
    }
}

TEST(DistrictStatistics, ParcelsWithoutACodeCountInTheRegionAndTheirOwnRowAndUnknownCodesNameTheirParcels)
{
    parcelNo = 0;
    // 8 parcels: 3 with the nodes' codes, 4 without a code (kinds 2 and 6,
    // one of them blank), 1 of a code no node has.
    ProjectFixture p([](sqlite3* h) {
        addParcel(h, kDistrict, 2, 100, 1000);
        addParcel(h, kDistrict, 6, 100, 2000);
        addParcel(h, kTown, 1, 100, 5);
        addParcel(h, QString(), 2, 100, 3000);
        addParcel(h, QString(), 2, 100, 5000);
        addParcel(h, QString(), 6, 200, 4000);
        addParcel(h, QStringLiteral("  "), 6, 100, 1000);
        addParcel(h, QStringLiteral("0109900000000"), 2, 100, 700);
    });
    const QSqlDatabase db = p.module->database();
    const StatisticsTable kinds = ComputeDistrictStatistics(db, threeNodes(), StatisticsGrouping::Kind, true);
    ASSERT_EQ(kinds.rows.size(), 4u);
    const DistrictStats& region = kinds.rows[0];
    EXPECT_DOUBLE_EQ(region.nodeCount, 7);
    EXPECT_DOUBLE_EQ(region.count[1], 3); // kind 2
    EXPECT_DOUBLE_EQ(region.count[5], 3); // kind 6
    EXPECT_DOUBLE_EQ(region.maximum[1], 50);
    EXPECT_DOUBLE_EQ(region.ownCount, 0); // none under the region's own code
    const DistrictStats& none = kinds.rows[3];
    EXPECT_EQ(none.name, "без кода КЛАДР");
    EXPECT_TRUE(none.code.isEmpty());
    EXPECT_DOUBLE_EQ(none.nodeCount, 4);
    EXPECT_DOUBLE_EQ(none.count[1], 2);
    EXPECT_DOUBLE_EQ(none.count[5], 2);
    EXPECT_DOUBLE_EQ(none.average[1], 40); // 8000 / 200
    EXPECT_DOUBLE_EQ(none.ownCount, 0); // the correction never caps by it
    EXPECT_EQ(kinds.messages,
              QStringList{"Статистика некорректная. Обнаружен непонятный КЛАДР участка 01:01:0000001:8: "
                          "0109900000000."});

    const StatisticsTable segments = ComputeDistrictStatistics(db, threeNodes(), StatisticsGrouping::Segment, false);
    ASSERT_EQ(segments.rows.size(), 4u);
    EXPECT_DOUBLE_EQ(segments.rows[0].nodeCount, 7);
    EXPECT_DOUBLE_EQ(segments.rows[3].nodeCount, 4);
    EXPECT_EQ(segments.messages, kinds.messages);

    // All parcels with codes: no row of their own.
    p.exec("DELETE FROM Parcels WHERE trim(KLADR) = ''");
    EXPECT_EQ(ComputeDistrictStatistics(db, threeNodes(), StatisticsGrouping::Kind, true).rows.size(), 3u);

    // Past the limit of lines, one line counts the rest.
    std::vector<qint64> many(size_t(kMaxUnknownCodeLines) + 5, 8);
    const QStringList lines = UnknownCodeLines(db, many);
    ASSERT_EQ(lines.size(), kMaxUnknownCodeLines + 1);
    EXPECT_EQ(lines.last(), "Статистика некорректная. Ещё участков с непонятным КЛАДР: 5.");
}

TEST(SubgroupStatistics, ParcelsWithoutACodeAndOfUnknownCodesAsByDistrict)
{
    parcelNo = 0;
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Целиком')");
        for (const QString& kladr : {kDistrict, QString(), QStringLiteral("0109900000000"), QString()}) {
            addParcel(h, kladr, 3, 100, 5);
            ExecSql(h, "INSERT INTO Type3 (ParcelID) VALUES (?)", {parcelNo});
        }
        addParcel(h, QStringLiteral("0109900000000"), 1, 100, 5); // not of kind 3: not named
    });
    const StatisticsTable t = ComputeSubgroupStatistics(p.module->database(), threeNodes(),
                                                        CollectSubgroups(p.h(), 1), MarketData(*p.module));
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_DOUBLE_EQ(t.rows[0].nodeCount, 3);
    EXPECT_DOUBLE_EQ(t.rows[3].count[0], 2);
    EXPECT_EQ(t.messages, QStringList{"Статистика некорректная. Обнаружен непонятный КЛАДР участка 01:01:0000001:3: "
                                      "0109900000000."});
}

namespace {

// Every figure of a table is a finite number and every average lies between
// the least and the greatest value of its group.
void expectFiguresBetweenTheirValues(const StatisticsTable& t)
{
    for (const DistrictStats& row : t.rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_TRUE(std::isfinite(row.nodeAverage) && std::isfinite(row.nodeCount));
        for (int k = 0; k < t.groupCount; ++k) {
            for (const double v : {row.average[k], row.minimum[k], row.maximum[k], row.count[k]})
                EXPECT_TRUE(std::isfinite(v)) << k;
            if (row.count[k] > 0 && row.maximum[k] > 0) {
                EXPECT_GE(row.average[k], row.minimum[k]) << k;
                EXPECT_LE(row.average[k], row.maximum[k]) << k;
            }
        }
    }
}

} // namespace

// Parcels each of finite figures whose sums overflow (1.5e308 + 1.5e308, an
// area of 1e308 twice) give the averages of their values; a parcel whose own
// specific value or cost comes out of the chain as no finite number (1e300 on
// 1e-300 m2, 1e300 per m2 on 1e300 m2) counts nowhere and is named, by
// segment as by kind.
TEST(DistrictStatistics, SumsThatOverflowGiveTheAveragesOfTheirValuesAndLostParcelsAreNamed)
{
    parcelNo = 0;
    ProjectFixture p([](sqlite3* h) {
        addSegments(h);
        addParcel(h, kDistrict, 2, 1, 1.5e308, 1); // 1..2: specific value 1.5e308
        addParcel(h, kDistrict, 2, 1, 1.5e308, 1);
        addParcel(h, kDistrict, 2, 1e308, 1e308, 2); // 3..4: specific value 1
        addParcel(h, kDistrict, 2, 1e308, 1e308, 2);
        addParcel(h, kTown, 1, 100, 30, 1); // 5
        addParcel(h, kTown, 2, 1e-300, 1e300, 1); // 6: specific value overflows
        addParcel(h, kTown, 1, 1e300, 1e300, 2); // 7: cost overflows
        addParcel(h, kTown, 1, 10, 20, 2); // 8
    });
    const QSqlDatabase db = p.module->database();
    for (const StatisticsGrouping grouping : {StatisticsGrouping::Segment, StatisticsGrouping::Kind}) {
        SCOPED_TRACE(grouping == StatisticsGrouping::Segment ? "segment" : "kind");
        const StatisticsTable t = ComputeDistrictStatistics(db, threeNodes(), grouping, true);
        expectFiguresBetweenTheirValues(t);
        const DistrictStats& d = t.rows[1];
        const DistrictStats& town = t.rows[2];
        if (grouping == StatisticsGrouping::Segment) {
            EXPECT_DOUBLE_EQ(d.average[0], 1.5e308);
            EXPECT_DOUBLE_EQ(d.average[1], 1);
            EXPECT_DOUBLE_EQ(town.average[0], 30);
            EXPECT_DOUBLE_EQ(town.average[1], 20);
            EXPECT_DOUBLE_EQ(town.count[0], 1);
            EXPECT_DOUBLE_EQ(t.rows[0].count[0], 3);
            EXPECT_GT(t.rows[0].average[0], 1e306); // (3e308 + 3000) / 102
        } else {
            EXPECT_NEAR(town.average[0], (3000. + 200) / 110, 1e-2);
            EXPECT_DOUBLE_EQ(town.count[1], 0);
        }
        // (3e308 + 2e308) / (2 + 2e308): every sum past the largest double.
        EXPECT_NEAR(d.nodeAverage, 2.5, 1e-12);
        EXPECT_DOUBLE_EQ(d.nodeCount, 4);
        EXPECT_DOUBLE_EQ(town.nodeCount, 2);
        EXPECT_DOUBLE_EQ(t.rows[0].nodeCount, 6);
        ASSERT_EQ(t.messages.size(), 2) << t.messages.join(u'\n').toStdString();
        EXPECT_TRUE(t.messages[0].startsWith(QStringLiteral("Участок 01:01:0000001:6 (КЛАДР 0100000100000) не учтен")));
        EXPECT_TRUE(t.messages[1].startsWith(QStringLiteral("Участок 01:01:0000001:7 ")));
    }
}

// The correction's averages of reference parcels whose sums overflow are
// their values, stored as caps; a node whose reference parcels have no
// valued area gets no cap and is named.
TEST(DistrictCorrection, SumsThatOverflowGiveTheCapAndANodeWithoutOneIsNamed)
{
    parcelNo = 0;
    ProjectFixture p([](sqlite3* h) {
        addSegments(h);
        addParcel(h, kDistrict, 2, 1, 1.5e308, 1); // reference, 1.5e308 per m2
        addParcel(h, kDistrict, 2, 1, 1.5e308, 4);
        addParcel(h, kDistrict, 1, 100, 250, 2); // capped segment
        addParcel(h, kTown, 2, 1e308, 1e308, 1); // reference, 1 per m2, area sums overflow
        addParcel(h, kTown, 2, 1e308, 1e308, 1);
        addParcel(h, kTown, 1, 100, 250, 2); // capped to 1
        addParcel(h, QStringLiteral("0100200000000"), 2, 100, 0, 1); // 7: reference, unvalued below
        addParcel(h, QStringLiteral("0100200000000"), 1, 100, 250, 2);
        ExecSql(h, "UPDATE Parcels SET Cost = NULL WHERE ID = 7");
    });
    const CorrectionResult r = RunDistrictCorrection(p.module->database(), p.session(), nodesWithSecondDistrict());
    EXPECT_EQ(r.cappedNodes, 2);
    EXPECT_DOUBLE_EQ(cap(p, 3).toDouble(), 1.5e308);
    EXPECT_DOUBLE_EQ(cap(p, 6).toDouble(), 1);
    EXPECT_TRUE(cap(p, 8).isNull());
    EXPECT_EQ(p.value("SELECT count(*) FROM Parcels WHERE AvSCCost = 0").toInt(), 0);
    expectFiguresBetweenTheirValues(r.statistics);
    EXPECT_TRUE(r.statistics.messages.contains(
        QStringLiteral("Район 2: у оцененных участков опорных сегментов нет площади, средний УПКС не рассчитан.")))
        << r.statistics.messages.join(u'\n').toStdString();
}

// A leaf's range whose upper bound is the largest value of its parcels but
// not of every kind-3 row (a row without its parcel holds more) leaves out
// the parcels at that bound, as its clause does; a parcel of the leaf whose
// cost comes out of the chain as no finite number counts nowhere and is named.
TEST(SubgroupStatistics, TheLargestValueIsOfEveryKindThreeRowAndAnOverflowingParcelIsNamedNotCounted)
{
    parcelNo = 0;
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "PRAGMA foreign_keys = OFF");
        ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (5, 'Удаленность', 1, 'User', 2)");
        AddFactorColumn(h, "Type3", "FF5 DOUBLE");
        ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Группировка'), (2, 1, 'До 10')");
        ExecSql(h, "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
                   "(2, 5, 0, 10, 1, 1)");
        struct P {
            double area, value, ff5;
        };
        for (const P& x : {P{100, 5, 3}, P{100, 5, 10}, P{1e300, 1e300, 4}, P{100, 5, 20}}) {
            addParcel(h, kDistrict, 3, x.area, x.value);
            ExecSql(h, "INSERT INTO Type3 (ParcelID, FF5) VALUES (?, ?)", {parcelNo, x.ff5});
        }
        ExecSql(h, "DELETE FROM Parcels WHERE ID = 4"); // its kind-3 row, with FF5 20, stays
    });
    const std::vector<SubgroupLeaf> leaves = CollectSubgroups(p.h(), 1);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(BuildGroupWhere(p.h(), 2), " WHERE ((Type3.FF5 >= 0 AND Type3.FF5 < 10) ) ");
    const StatisticsTable t = ComputeSubgroupStatistics(p.module->database(), threeNodes(), leaves, MarketData(*p.module));
    EXPECT_DOUBLE_EQ(t.rows[1].count[0], 1); // FF5 3; 10 is at the bound, the third overflows
    EXPECT_DOUBLE_EQ(t.rows[1].nodeCount, 1);
    ASSERT_EQ(t.messages.size(), 1) << t.messages.join(u'\n').toStdString();
    EXPECT_TRUE(t.messages[0].startsWith(QStringLiteral("Участок 01:01:0000001:3 "))) << t.messages[0].toStdString();
}

namespace {

// The market model's ranges of the leaves, read after another copy removed
// the split of group 3 (its groups 4 and 5) of groupingProject.
class SplitRemovedMeanwhile : public SubgroupRangeSource {
public:
    SplitRemovedMeanwhile(const SubgroupRangeSource& ranges, sqlite3* other) : ranges_(ranges), other_(other) { }
    SubgroupRanges subgroupRanges(sqlite3* db, const std::vector<SubgroupLeaf>& leaves) const override
    {
        removed = sqlite3_exec(other_, "DELETE FROM GroupFactors WHERE GroupID IN (4, 5); DELETE FROM Groups3 WHERE ID "
                                       "IN (4, 5)",
                               nullptr, nullptr, nullptr)
            == SQLITE_OK;
        return ranges_.subgroupRanges(db, leaves);
    }
    mutable bool removed = false;

private:
    const SubgroupRangeSource& ranges_;
    sqlite3* other_;
};

std::vector<std::vector<double>> counts(const StatisticsTable& t)
{
    std::vector<std::vector<double>> out;
    for (const DistrictStats& row : t.rows)
        out.push_back(row.count);
    return out;
}

QStringList names(const std::vector<SubgroupLeaf>& leaves)
{
    QStringList out;
    for (const SubgroupLeaf& leaf : leaves)
        out << leaf.name;
    return out;
}

} // namespace

// The leaves of a grouping, their ranges and the parcels are read as the file
// was at one moment; a leaf without a range that restricts it counts nothing
// and is named.
TEST(SubgroupStatistics, LeavesRangesAndParcelsAreReadAsTheFileWasAtOneMoment)
{
    parcelNo = 0;
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "PRAGMA foreign_keys = OFF");
        groupingProject(h);
    });
    const QSqlDatabase db = p.module->database();
    const StatisticsTable before = ComputeGroupingStatistics(db, threeNodes(), 1, MarketData(*p.module));
    EXPECT_EQ(names(before.leaves), QStringList({"Близко", "Далеко, малые", "Далеко, большие"}));
    EXPECT_DOUBLE_EQ(before.rows[0].nodeCount, 6);

    OtherProgramHandle other(p.h());
    const SplitRemovedMeanwhile source(MarketData(*p.module), other.h);
    const StatisticsTable during = ComputeGroupingStatistics(db, threeNodes(), 1, source);
    ASSERT_TRUE(source.removed);
    EXPECT_EQ(names(during.leaves), names(before.leaves));
    EXPECT_EQ(counts(during), counts(before));
    EXPECT_EQ(during.messages, QStringList());
    EXPECT_EQ(names(ComputeGroupingStatistics(db, threeNodes(), 1, MarketData(*p.module)).leaves),
              QStringList({"Близко", "Далеко"}));

    // A group of a grouping with no range that restricts it.
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (7, 6, 'Без диапазонов')");
    const StatisticsTable rangeless = ComputeGroupingStatistics(db, threeNodes(), 6, MarketData(*p.module));
    EXPECT_EQ(names(rangeless.leaves), QStringList({"Без диапазонов"}));
    EXPECT_DOUBLE_EQ(rangeless.rows[0].nodeCount, 0);
    EXPECT_EQ(rangeless.messages, QStringList({"У группы \"Без диапазонов\" нет диапазонов факторов, ограничивающих "
                                               "ее участки: ее участки не выбираются. Подгруппа не учтена."}));
    EXPECT_THROW(BuildGroupWhere(p.h(), 7), DatabaseError);
    EXPECT_THROW(BuildGroupWhere(p.h(), 77), DatabaseError);
    EXPECT_EQ(BuildGroupWhere(p.h(), 1), QString()); // a grouping never split: every parcel
}
