/*
 * Checks the run that computes soil values and stores them in ZorPochvy. The full path is
 * PrepareSoilValueRun, which fills a SoilValuePlan or returns a refusal, then SoilValueJob, whose
 * result carries a SoilValueReport, then FinishSoilValueRun, which records the history. Tests that
 * must step in between calculation and writing call Reference instead and pass its UnitComputation
 * to WriteUnitResults. Several tests first set the stored results to marks such as 777 or 999, so
 * that a row left alone can be told from a written one.
 */
#include <gtest/gtest.h>

#include "../rotation/BruteForce.h"
#include "SoilValueFixture.h"
#include "soil_valuation/driver/SoilValues.h"
#include "platform/JobResultOf.h"
#include "soil_valuation/kind1/Kind1Loader.h"
#include "soil_valuation/SoilValuationData.h"

#include <cmath>
#include <limits>

using namespace soilvalue;

namespace {

// The results of one soil as QVariants, so that a NULL left for a rejected soil stays distinct
// from a stored zero.
struct StoredRow {
    QVariant use, value;
    std::vector<QVariant> vp, vy;
};

// Reads the row of a soil in unit 1; the same soil may also stand in unit 2, whose row is not
// looked at.
StoredRow Stored(const ProjectFixture& p, int soil)
{
    StoredRow r;
    SqlStatement st(p.h(), "SELECT * FROM ZorPochvy WHERE ZorID = 1 AND RegPochvaID = ?");
    st.bind(1, soil);
    EXPECT_TRUE(st.step());
    // VP and VY columns are collected in the order the table declares them. The unit run test
    // compares them by position with the batch arrays, so that order matters.
    for (int c = 0; c < st.columnCount(); ++c) {
        const QString name = st.columnName(c);
        if (name == "CalcPrigodn")
            r.use = st.value(c);
        else if (name == "SCCost")
            r.value = st.value(c);
        else if (name.startsWith("VP"))
            r.vp.push_back(st.value(c));
        else if (name.startsWith("VY"))
            r.vy.push_back(st.value(c));
    }
    return r;
}

// Prepares a run of unit 1 and fails the calling test if it is refused. The result is a snapshot:
// tests change the database or the plan's session afterwards to see what the job makes of it.
SoilValuePlan Plan(const ProjectFixture& p, int threads = 2)
{
    SoilValuePlan plan;
    const QString refused
        = PrepareSoilValueRun(p.module->database(), p.session(), RunScope::Unit, OneUnit(p.module->database(), 1), 3, 5, &plan);
    EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
    plan.threads = threads;
    plan.settings.timeLimitMs = 0; // the optimum, however busy the machine
    return plan;
}

// The unit computed in memory, one programme at a time, without memoising.
UnitComputation Reference(const ProjectFixture& p, const SoilValuePlan& plan, rotation::BatchControl control = {})
{
    const QSqlDatabase db = p.module->database();
    // A copy, because the corrections of the unit are put into the settings here while the plan
    // keeps its own unchanged.
    rotation::RotationSettings settings = plan.settings;
    const RunUnit& u = plan.units.front();
    rotation::SetReturnCorrections(settings, u.corrections.potato, u.corrections.flax, u.corrections.sugarBeet,
                                   u.corrections.sunflower);
    // A caller that brings its own solver also chooses its thread count; only the plain reference
    // is forced to one thread.
    if (!control.solveModel)
        control.threads = 1;
    // With memoising off each programme is really solved, which the cancel test needs in order to
    // count the solver's calls.
    control.memoise = false;
    UnitComputation c;
    // Inputs are loaded from the database at the time of the call, but the subzones come from the
    // plan. Success is not checked here: callers look at batchOk before they use the batch.
    ComputeUnit(kind1::LoadSoilRows(db, kind1::SoilSelection::Unit(1)), kind1::LoadCalcInputs(db), plan.zones, settings,
                control, &c);
    return c;
}

} // namespace

// Expected numbers stand in the order к, л, с, п, in either letter case, and a letter that is
// absent leaves its 5. So "К3л7" gives 3 and 7 for the first two and 5 for the rest.
TEST(SoilValues, CalcCorTable)
{
    struct Case {
        const char* text;
        ReturnCorrections expected;
    } cases[] = {
        {"К3л7", {3, 7, 5, 5}},       {"к4л6с5п5", {4, 6, 5, 5}},
        {"", {5, 5, 5, 5}},           {"пк2", {2, 5, 5, 0}}, // п followed by a letter: no digits
        {"к2п", {2, 5, 5, 5}}, // a letter at the very end keeps 5
        {"С 12 п-3", {5, 5, 12, -3}}, // blanks and a sign, as a conversion reads them
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCalcCor(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Neighbouring soil codes pin the edges: 790 and 791, then 872 and 873, lie on either side of a
// change of the class flag, and 930 and 931 of a change of suitability. Features 3 and 4 set the
// restriction and leave suitability at 1, while feature 5 lowers suitability to 2 without
// restricting.
TEST(SoilValues, SuitabilityClassAndRestriction)
{
    struct Case {
        int pochva, prigodn, feature;
        int suitability;
        bool classFlag, restriction;
    } cases[] = {
        {341, 1, 0, 1, false, false}, {931, 1, 0, 2, false, false}, {930, 0, 0, 1, false, false},
        {341, 1, 5, 2, false, false}, {791, 3, 0, 3, true, false},  {872, 1, 3, 1, true, true},
        {790, 1, 4, 1, false, true},  {873, 2, 0, 2, false, false},
    };
    for (const Case& c : cases) {
        kind1::SoilRow s;
        s.pochvaId = c.pochva;
        s.priznakPrigodnId = c.prigodn;
        s.prizn[2] = c.feature; // PriznID3
        SCOPED_TRACE(c.pochva);
        EXPECT_EQ(SoilSuitability(s), c.suitability);
        EXPECT_EQ(SoilClassFlag(s), c.classFlag);
        EXPECT_EQ(SoilRestrictionFlag(s), c.restriction);
    }
}

TEST(SoilValues, SubzoneChecksStopTheRunWithOneMessage)
{
    auto zone = [](int no, double cena, double g1t) {
        kind1::AgroZone z;
        z.no = no;
        z.cena1t = cena;
        z.g1t = g1t;
        z.vp[1] = 50;
        return z;
    };
    // Prices by crop number, in any row order.
    auto prices = [](std::vector<int> zones, int cropsOfLast) {
        // Only the last subzone is cut to cropsOfLast prices. With no subzones the outer loop does
        // not run, so back() is never called on an empty vector.
        std::vector<PriceRow> rows;
        // Crops go in from 13 down to 1, so an implementation that relied on row order would put
        // the prices in the wrong places.
        for (int z : zones)
            for (int crop = 13; crop >= 1; --crop)
                if (z != zones.back() || crop <= cropsOfLast)
                    rows.push_back({z, crop, 100.0 * z + crop});
        return BuildPriceMatrix(zones, rows);
    };
    // Each refused case departs from the first, valid one in a single respect, so the message can
    // be tied to its cause.
    struct Case {
        std::vector<kind1::AgroZone> zones;
        int cropsOfLast;
        const char* message; // part of it; empty when the run may start
    } cases[] = {
        {{zone(1, 250, 0.5), zone(2, 300, 0.4)}, 13, ""},
        {{zone(1, 250, 0.5), zone(3, 300, 0.4)}, 13, "подзоны 2 в таблице нет"},
        {{zone(1, 250, 0.5), zone(2, 0, 0.4)}, 13, "(цена 1 т навоза)"},
        {{zone(1, 250, 0), zone(2, 300, 0.4)}, 13, "(гумус в 1 т навоза)"},
        // The second subzone has no soil in the unit and only 12 prices.
        {{zone(1, 250, 0.5), zone(2, 300, 0.4)}, 12, "Не заданы цены на продукцию!!!"},
        {{}, 13, "Заполните таблицу агроклиматических подзон!!!"},
    };
    for (const Case& c : cases) {
        std::map<int, kind1::AgroZone> zones;
        std::vector<int> numbers;
        for (const auto& z : c.zones) {
            zones[z.no] = z;
            numbers.push_back(z.no);
        }
        ZoneArrays a;
        // The returned text is the verdict: empty means that the arrays are filled, anything else
        // is the reason for stopping.
        const QString message = BuildZoneArrays(zones, prices(numbers, c.cropsOfLast), &a);
        SCOPED_TRACE(c.message);
        if (*c.message == 0) {
            ASSERT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_EQ(a.count, 2);
            // The manure price is divided by the humus in a tonne, here 300 / 0.4 = 750, which is
            // why a zero humus content has to be refused beforehand.
            EXPECT_DOUBLE_EQ(a.manurePrices[1], 300 / 0.4);
            // Each subzone takes 16 places: crop 5 of subzone 2 is at 1 * 16 + 4 = 20, and its
            // price is 100 * 2 + 5 = 205.
            EXPECT_DOUBLE_EQ(a.prices[16 + 4], 205); // subzone 2, crop 5, placed by crop number
            // The subzone's own array counts crops from 1 and the prepared one from 0, so vp[1]
            // arrives at shares[0].
            EXPECT_DOUBLE_EQ(a.shares[0], 50);
        } else {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
            EXPECT_EQ(a.count, 0); // nothing prepared
        }
    }
}

TEST(SoilValues, UnitRunStoresTheLibrarysValuesAndTheBruteForceOptimum)
{
    ValueProject p;
    p.exec("UPDATE ZorPochvy SET SCCost = 999 WHERE RegPochvaID = 4"); // a value of an earlier run
    const SoilValuePlan plan = Plan(p);
    // The unit's CalcCor is 'к3': only the first correction leaves its default of 5.
    EXPECT_EQ(plan.units.front().corrections, (ReturnCorrections{3, 5, 5, 5}));
    SoilValueJob job(plan);
    Feedback feedback;
    const JobResult result = job.Run(feedback);
    const SoilValueReport report = JobResultOf<SoilValueReport>(result);
    ASSERT_TRUE(result.Succeeded()) << result.error.toStdString();
    ASSERT_EQ(report.units.size(), 1u);
    EXPECT_EQ(report.units[0].soils, 4);
    // All four soils of the unit are counted, but the rejected one is not among the written.
    EXPECT_EQ(report.units[0].written, 3);

    // Computed apart from the job from the same plan, so the stored numbers are compared with a
    // run that had neither several threads nor memoising.
    const UnitComputation ref = Reference(p, plan);
    ASSERT_TRUE(ref.batchOk) << ref.error.toStdString();
    const rotation::CropRotationBatch& b = ref.batch;
    // The enumeration below needs the corrections too; Reference applied them only to its own
    // copy.
    rotation::RotationSettings settings = plan.settings;
    rotation::SetReturnCorrections(settings, 3, 5, 5, 5);
    int arable = 0;
    for (size_t r = 0; r < ref.soils.size(); ++r) {
        const int soil = ref.soils[r].regPochvaId;
        SCOPED_TRACE(soil);
        const StoredRow s = Stored(p, soil);
        // Rejected soils have no place in the batch, so r counts loaded soils and i batch rows; -1
        // marks a soil that was left out.
        const int i = ref.batchRow[r];
        if (soil == 4) { // rejected by the yield calculation: left out, value empty, listed
            EXPECT_EQ(i, -1);
            EXPECT_TRUE(s.value.isNull());
            EXPECT_TRUE(s.use.isNull());
            continue;
        }
        ASSERT_GE(i, 0);
        // Stored exactly as computed: the full double, not six digits.
        EXPECT_EQ(s.use.toInt(), b.UseCodes[i]);
        // Exact equality is intended here: any rounding on the way into the database would show.
        EXPECT_EQ(s.value.toDouble(), b.SoilValues[i]);
        // Shares lie 16 to a soil in the batch, but only the first 14 have a VP column.
        for (int j = 0; j < 14; ++j)
            EXPECT_EQ(s.vp[j].toDouble(), b.CropShares[i * 16 + j]);
        for (int j = 0; j < 20; ++j)
            EXPECT_EQ(s.vy[j].toInt(), b.RotationCrops[i * 20 + j]);

        // The value is the best of arable use (by full enumeration), hayfield and pasture.
        const int z = b.SoilZones[i] - 1;
        const rotation::ZoneInput zone{rotation::CropSpan(b.ZoneShares.data() + z * 16, 16),
                                       rotation::CropSpan(b.ZonePrices.data() + z * 16, 16), b.ManurePrices[z]};
        const rotation::SoilInput in{rotation::CropSpan(b.Yields.data() + i * 16, 16),
                                     rotation::CropSpan(b.HumusItems.data() + i * 16, 16),
                                     rotation::CropSpan(b.Costs.data() + i * 16, 16),
                                     b.ZI[i],
                                     b.ZO[i],
                                     b.ClassFlags[i] == 1,
                                     b.RestrictionFlags[i] == 1,
                                     1};
        // Index 5 is crop 6, which the fixture prices at 300; both grass uses are valued at it.
        const double grass = zone.prices[5];
        // Places 14 and 15 of yields and costs belong to hayfield and pasture. Hayfield also bears
        // half of ZI and the whole of ZO, pasture only its own cost.
        const double hay = rotation::SoilUseIncome(grass, in.yields[14], in.ZI * 0.5 + in.costs[14] + in.ZO, 10);
        const double pasture = rotation::SoilUseIncome(grass, in.yields[15], in.costs[15], 10);
        const double best
            = std::max({rotation::testing::BruteForceArableIncome(rotation::PrepareArableInput(zone, in), settings),
                        hay, pasture});
        // The stored value is the yearly income divided by KK, so an income of 700 would give
        // 10000. The tolerance is relative because enumeration and solver reach the optimum by
        // different arithmetic.
        EXPECT_NEAR(s.value.toDouble(), best / 0.07, 1e-6 * std::fabs(best / 0.07));
        // Use code 1 is arable. If no soil had it, the comparison could pass on hayfield and
        // pasture alone and say nothing about the rotation.
        arable += s.use.toInt() == 1;
    }
    EXPECT_GT(arable, 0); // the fixture exercises the rotation
    EXPECT_TRUE(SoilValueRunMessage(report).contains(QStringLiteral("Почва с кодом Г-4")));

    // The history row and the mark that results are stored are looked for only after this call,
    // which follows the job.
    FinishSoilValueRun(*p.module, report);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                      "WHERE Operations.ProgName = 'tbCalcSpecificCost'")
                  .toInt(),
              1);
    EXPECT_TRUE(p.resultsStored(kSoilValueResults));
}

TEST(SoilValues, CancelAfterSoilKWritesOnlyTheSoilsComputed)
{
    ValueProject p;
    // Marks to recognise untouched rows by; both columns get one, as value and use code must be
    // kept together.
    p.exec("UPDATE ZorPochvy SET SCCost = 777, CalcPrigodn = 9");
    const SoilValuePlan plan = Plan(p);
    // One thread, soils in order: cancel once the programmes of the first soil are solved.
    std::atomic<bool> cancel{false};
    // A plain int is enough, since control.threads = 1 keeps the solver calls on one thread.
    int solves = 0;
    // One programme is solved for each field count from minFields to maxFields; with bounds of 3
    // and 5 that makes 3 calls a soil.
    const int perSoil = plan.settings.maxFields - plan.settings.minFields + 1;
    rotation::BatchControl control;
    control.threads = 1;
    control.cancel = &cancel;
    control.solveModel = [&](int n, const rotation::ArableInput& in, const rotation::RotationSettings& s) {
        // The flag goes up during the last programme of the first soil, and that programme is
        // still solved and returned. Raising it one call earlier would leave the first soil
        // incomplete.
        if (++solves == perSoil)
            cancel = true;
        return rotation::SolveRotationModel(n, in, s);
    };
    const UnitComputation c = Reference(p, plan, control);
    // Being cancelled is no failure: the batch stays valid for the soils it finished.
    ASSERT_TRUE(c.batchOk);
    EXPECT_EQ(WriteUnitResults(p.h(), c), 1);
    // Soils in code order: А-1 computed; Б-2 and В-3 not reached keep their stored values.
    EXPECT_NE(Stored(p, 1).value.toDouble(), 777);
    EXPECT_NE(Stored(p, 1).use.toInt(), 9);
    for (int soil : {2, 3}) {
        EXPECT_EQ(Stored(p, soil).value.toDouble(), 777) << soil;
        EXPECT_EQ(Stored(p, soil).use.toInt(), 9) << soil;
    }

    // A job cancelled before it starts writes nothing.
    p.exec("UPDATE ZorPochvy SET SCCost = 777");
    SoilValueJob job(plan);
    Feedback feedback;
    feedback.Cancel();
    EXPECT_TRUE(job.Run(feedback).WasCanceled());
    // All four rows keep the mark, even that of the rejected soil 4, whose value a completed run
    // would have emptied.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = 1 AND SCCost = 777").toInt(), 4);
}

TEST(SoilValues, FailedWriteBackIsRolledBackAndStopsTheDistrictRun)
{
    ValueProject p;
    p.exec("UPDATE ZorPochvy SET SCCost = 777");
    // The second soil of the second unit cannot be written.
    p.exec("CREATE TRIGGER refuse BEFORE UPDATE ON ZorPochvy WHEN NEW.ZorID = 2 AND NEW.RegPochvaID = 2 "
           "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END");
    const QSqlDatabase db = p.module->database();
    SoilValuePlan plan;
    // The pattern fits the KLADR of all three units, so the run also meets one without soils.
    ASSERT_TRUE(PrepareSoilValueRun(db, p.session(), RunScope::District, UnitsOfArea(db, "01%"), 3, 5, &plan).isEmpty());
    ASSERT_EQ(plan.units.size(), 3u); // Артель has no soils; Колхоз; Совхоз
    SoilValueJob job(plan);
    Feedback feedback;
    const JobResult r = job.Run(feedback);
    // The report is taken from a failed result as well, since it still tells which units were
    // dealt with.
    const SoilValueReport report = JobResultOf<SoilValueReport>(r);
    ASSERT_EQ(r.outcome, JobResult::Outcome::Failed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("Совхоз"))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("запись запрещена"))) << r.error.toStdString();
    // Counted from 0 in the plan's order: 2 is the third unit, Совхоз.
    EXPECT_EQ(report.failedUnit, 2);
    // The unit before keeps its new values; the failed unit is rolled back whole.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = 1 AND SCCost = 777").toInt(), 0);
    // The trigger lets soil 1 of this unit through and stops only soil 2, so two marks mean that
    // the first update was undone as well.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = 2 AND SCCost = 777").toInt(), 2);
    // History: one row per unit with soil varieties that was computed.
    FinishSoilValueRun(*p.module, report);
    // Колхоз and Совхоз each get a row, the latter although its results were rolled back; Артель
    // had nothing to compute.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Logs").toInt(), 2);
}

TEST(SoilValues, RunRefusedBeforeItStarts)
{
    ValueProject p;
    SoilValuePlan plan;
    const QSqlDatabase db = p.module->database();
    // A single missing price in subzone 2 is enough to refuse the run.
    p.exec("DELETE FROM VegetableCosts WHERE AgroZoneNo = 2 AND VegetableID = 7");
    EXPECT_TRUE(PrepareSoilValueRun(db, p.session(), RunScope::Unit, OneUnit(db, 1), 3, 5, &plan)
                    .contains(QStringLiteral("Не заданы цены на продукцию!!!")));
    p.exec("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (2, 7, 1)");
    p.exec("PRAGMA foreign_keys = OFF"); // a gap left behind by an older program
    p.exec("UPDATE AgroZones SET \"No\" = 3 WHERE \"No\" = 2");
    // The prices move along with their subzone, so that the gap in the numbering, and not a
    // missing price, is what gets reported.
    p.exec("UPDATE VegetableCosts SET AgroZoneNo = 3 WHERE AgroZoneNo = 2");
    EXPECT_TRUE(PrepareSoilValueRun(db, p.session(), RunScope::Unit, OneUnit(db, 1), 3, 5, &plan)
                    .contains(QStringLiteral("подзоны 2 в таблице нет")));
    // Both refusals were given the same plan, and neither left a unit in it.
    EXPECT_TRUE(plan.units.empty());
}

// The run checks the rights itself: in its preparation and again in its job.
TEST(SoilValues, AUserWhoMayNotChangeTheProjectIsRefused)
{
    ValueProject p;
    // Prepared with the fixture's own session, which is allowed to run; a plan with units is
    // needed to reach the job's own check.
    SoilValuePlan plan = Plan(p);
    Session user = p.session();
    user.isAdmin = false;
    SoilValuePlan refused;
    EXPECT_TRUE(PrepareSoilValueRun(p.module->database(), user, RunScope::Unit, OneUnit(p.module->database(), 1), 3,
                                    5, &refused)
                    .contains(QStringLiteral("администратор")));
    EXPECT_TRUE(refused.units.empty());
    // Swapping the session inside a finished plan skips the check in the preparation, so only the
    // job can refuse now.
    plan.session = user;
    p.exec("UPDATE ZorPochvy SET SCCost = 999");
    SoilValueJob job(plan);
    Feedback feedback;
    const JobResult result = job.Run(feedback);
    const SoilValueReport report = JobResultOf<SoilValueReport>(result);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(report.error.contains(QStringLiteral("администратор")));
    EXPECT_TRUE(report.units.empty());
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM ZorPochvy WHERE SCCost <> 999").toInt(), 0);
}

// Negative numbers never reach the calculation: the message names the value.
TEST(SoilValues, NegativeInputsAreRefusedNamingTheValue)
{
    const struct {
        const char* change;
        const char* message;
    } cases[] = {
        {"INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('KK', '-1')",
         "Коэффициент капитализации (KK) отрицателен (-1)"},
        {"UPDATE VegetableCosts SET CenaV = -5 WHERE AgroZoneNo = 2 AND VegetableID = 7",
         "цена культуры 7 в подзоне 2 отрицательна (-5)"},
        {"UPDATE AgroZones SET Cena1T = -300 WHERE \"No\" = 1", "(цена 1 т навоза): -300"},
        {"UPDATE AgroZones SET G1T = -0.5 WHERE \"No\" = 1", "(гумус в 1 т навоза): -0.5"},
        {"UPDATE ZorPochvy SET Area = -3 WHERE RegPochvaID = 2", "задано \"-3\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // A fresh project for every case, since a negative left from the case before could be
        // reported in place of the new one.
        ValueProject p;
        const QSqlDatabase db = p.module->database();
        SoilValuePlan plan;
        p.exec(QString::fromUtf8(c.change));
        const QString message = PrepareSoilValueRun(db, p.session(), RunScope::Unit, OneUnit(db, 1), 3, 5, &plan);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_TRUE(plan.units.empty());
    }
    // An area stored as no number counts as an empty one, not as a negative.
    for (const char* area : {"'abc'", "'-3,5'", "-9e999", "x'2d33'"}) {
        SCOPED_TRACE(area);
        ValueProject p;
        WithoutNumberChecks(p.h());
        const QSqlDatabase db = p.module->database();
        SoilValuePlan plan;
        p.exec(QStringLiteral("UPDATE ZorPochvy SET Area = %1 WHERE RegPochvaID = 2").arg(area));
        // An empty message together with one planned unit means that the run may start in spite of
        // the unusable area.
        EXPECT_EQ(PrepareSoilValueRun(db, p.session(), RunScope::Unit, OneUnit(db, 1), 3, 5, &plan), "");
        EXPECT_EQ(plan.units.size(), 1u);
    }
}

// A soil value that came out as no finite number is written as a rejected
// soil's (every result empty), the soil named; the others are written.
TEST(SoilValues, AValueThatIsNoFiniteNumberIsNotStored)
{
    ValueProject p;
    const SoilValuePlan plan = Plan(p);
    UnitComputation c = Reference(p, plan);
    ASSERT_TRUE(c.batchOk);
    ASSERT_GE(c.batchRow[0], 0);
    // Put in between calculation and writing, so the check under test is the one in
    // WriteUnitResults. The first soil must have a batch row for this, hence the assertion above.
    c.batch.SoilValues[size_t(c.batchRow[0])] = std::numeric_limits<double>::infinity();
    int written = 0;
    // Counts the soils a normal write would store, those in the batch with a use code other than
    // 0; the spoiled soil then takes one off.
    for (size_t r = 0; r < c.soils.size(); ++r)
        written += c.batchRow[r] >= 0 && c.batch.UseCodes[size_t(c.batchRow[r])] != 0;
    QStringList unvalued;
    EXPECT_EQ(WriteUnitResults(p.h(), c, &unvalued), written - 1);
    ASSERT_EQ(unvalued.size(), 1);
    EXPECT_EQ(unvalued[0], QStringLiteral("Почва с кодом %1 (подзона %2): значение SCCost не является конечным "
                                          "числом, результаты не записаны.")
                               .arg(c.soils[0].code, QString::number(c.soils[0].agroZoneNo)));
    const StoredRow bad = Stored(p, c.soils[0].regPochvaId);
    EXPECT_TRUE(bad.value.isNull());
    EXPECT_TRUE(bad.use.isNull());
    for (const QVariant& v : bad.vp)
        EXPECT_TRUE(v.isNull());
    // Starts at 1 because soil 0 is the spoiled one; soils without a batch row are passed over, as
    // they have no value anyway.
    for (size_t r = 1; r < c.soils.size(); ++r) {
        if (c.batchRow[r] >= 0) {
            EXPECT_FALSE(Stored(p, c.soils[r].regPochvaId).value.isNull()) << r;
        }
    }
}

// The run reads its unit and its settings when it runs, in its write
// transaction: a change made after the window planned it is what the run
// decides by, and a unit gone since is named.
TEST(SoilValues, TheRunReadsWhatItDecidesByWhenItRunsAndNamesAUnitGoneSince)
{
    const struct {
        const char* change;
        bool succeeded;
        const char* said; // the error, or else the protocol's first line
    } cases[] = {
        {"DELETE FROM Zors WHERE ID = 1", true,
         "Землепользование «Колхоз» удалено после того, как было выбрано: не рассчитано."},
        {"DELETE FROM ProjectData2 WHERE VarName = 'PP'", false,
         "Прибыль предпринимателя (PP) не задана: расчет невозможен. Задайте ее в свойствах проекта."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ValueProject p;
        // The plan has to be made before the change, otherwise the preparation itself would see
        // it.
        const SoilValuePlan plan = Plan(p);
        p.exec(QString::fromUtf8(c.change));
        SoilValueJob job(plan);
        Feedback feedback;
        const JobResult result = job.Run(feedback);
        const SoilValueReport report = JobResultOf<SoilValueReport>(result);
        EXPECT_EQ(result.Succeeded(), c.succeeded) << result.error.toStdString();
        // A deleted unit lets the run succeed with a note in the protocol, a missing PP fails it.
        // value(0) gives an empty string for an empty protocol, so the comparison fails instead of
        // reading past the end.
        EXPECT_EQ(c.succeeded ? report.protocol.value(0) : result.error, QString::fromUtf8(c.said));
        EXPECT_TRUE(report.units.empty());
    }
}
