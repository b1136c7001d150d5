// The kind-1 valuation from soil values: the unit's area-weighted mean, the
// fallbacks to the district and the region with their caches, the refusals,
// and runs over several units (order, cancel, a failure half-way).
#include "Kind1Fixture.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "platform/Feedback.h"

#include <gtest/gtest.h>

namespace {

struct Kind1 {
    ProjectFixture p{AddKind1Region};
    Kind1Valuation valuation{p.h()};
    double sccost(int parcel) const { return p.value("SELECT SCCost FROM Parcels WHERE ID = ?", {parcel}).toDouble(); }
    double cost(int parcel) const { return p.value("SELECT Cost FROM Parcels WHERE ID = ?", {parcel}).toDouble(); }
    QString refusal(qint64 unit)
    {
        try {
            valuation.ValueUnit(unit);
        } catch (const DatabaseError& e) {
            return e.text;
        }
        return {};
    }
};

const QString kUnitRefusal = QStringLiteral("Не рассчитаны УПКС по всем почвам землепользования!!!");
const QString kDistrictRefusal = QStringLiteral("Не рассчитаны УПКС по всем почвам района!!!");
const QString kRegionRefusal = QStringLiteral("Не рассчитаны УПКС по всем почвам региона!!!");

} // namespace

TEST(Kind1Valuation, UnitMeanIsAreaWeightedAndWrittenToItsKind1Parcels)
{
    Kind1 k;
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(1), 1.7);
    EXPECT_EQ(k.valuation.ValueUnit(1), 2); // parcels 1 and 7 (CalcNo 3, listed in Type1)
    EXPECT_DOUBLE_EQ(k.sccost(1), 1.7);
    EXPECT_DOUBLE_EQ(k.cost(1), 8500);
    EXPECT_DOUBLE_EQ(k.sccost(7), 1.7);
    EXPECT_DOUBLE_EQ(k.cost(7), 170);
    EXPECT_DOUBLE_EQ(k.sccost(2), 99); // other units keep theirs
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(5), 3.0);
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(6), 0.4);
}

// A parcel whose area is no usable number gets no value (not 0, a negative
// value or infinity) and the run counts it, for one unit as for many.
TEST(Kind1Valuation, AParcelWithoutAUsableAreaGetsNoValueAndIsCounted)
{
    for (const char* area : {"0", "-5", "'abc'", "9e999", "0.00001"}) {
        SCOPED_TRACE(area);
        Kind1 k;
        WithoutNumberChecks(k.p.h());
        k.p.exec(QStringLiteral("UPDATE Parcels SET Area = %1 WHERE ID = 7").arg(QString::fromLatin1(area)));
        const Kind1RunOutcome one = ValueKind1Units(k.p.session(), k.p.h(), {{1, "Альфа"}}, nullptr);
        EXPECT_EQ(one.withoutArea, 1);
        EXPECT_TRUE(k.p.value("SELECT SCCost FROM Parcels WHERE ID = 7").isNull());
        EXPECT_TRUE(k.p.value("SELECT Cost FROM Parcels WHERE ID = 7").isNull());
        EXPECT_DOUBLE_EQ(k.cost(1), 8500);
        k.p.exec("UPDATE Parcels SET SCCost = 99, Cost = 99 WHERE ID = 7");
        const Kind1RunOutcome all = ValueKind1Units(k.p.session(), k.p.h(), Kind1RegionUnits(k.p.h(), {}), nullptr);
        EXPECT_EQ(all.withoutArea, 1);
        EXPECT_TRUE(k.p.value("SELECT Cost FROM Parcels WHERE ID = 7").isNull());
        EXPECT_EQ(k.valuation.ValueUnit(1), 2);
        int without = 0;
        k.valuation.ValueUnit(1, &without);
        EXPECT_EQ(without, 1);
    }
    EXPECT_TRUE(Kind1WithoutAreaMessage(3).contains(QStringLiteral(": 3.")));
}

// The routine checks the rights itself, whoever calls it.
TEST(Kind1Valuation, AUserWhoMayNotChangeTheProjectIsRefused)
{
    Kind1 k;
    Session user = k.p.session();
    user.isAdmin = false;
    const Kind1RunOutcome run = ValueKind1Units(user, k.p.h(), Kind1RegionUnits(k.p.h(), {}), nullptr);
    EXPECT_TRUE(run.error.contains(QStringLiteral("администратор"))) << run.error.toStdString();
    EXPECT_EQ(run.valued, 0);
    EXPECT_EQ(k.p.value("SELECT COUNT(*) FROM Parcels WHERE SCCost <> 99").toInt(), 0);
}

TEST(Kind1Valuation, FallsBackToTheDistrictThenTheRegionAndKeepsBothMeans)
{
    Kind1 k;
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(2), 1.7); // district 002
    EXPECT_EQ(k.valuation.FallbackMeansComputed(), 1);
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(3), 1.7); // same code: the kept mean
    EXPECT_EQ(k.valuation.FallbackMeansComputed(), 1);
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(4), 1.96); // district 003 has none: the region
    EXPECT_EQ(k.valuation.FallbackMeansComputed(), 2);
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(4), 1.96);
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(2), 1.7); // the district mean survived the region's
    EXPECT_EQ(k.valuation.FallbackMeansComputed(), 2);
    // A new command sums again.
    k.valuation.ResetCaches();
    EXPECT_DOUBLE_EQ(k.valuation.UnitValue(2), 1.7);
    EXPECT_EQ(k.valuation.FallbackMeansComputed(), 3);
}

TEST(Kind1Valuation, RefusesWhatCannotBeValuedAndWritesNothing)
{
    const struct {
        const char* change;
        qint64 unit;
        QString message;
    } cases[] = {
        // The unit's own variety without a value.
        {"UPDATE ZorPochvy SET SCCost = NULL WHERE ZorID = 1 AND RegPochvaID = 2", 1, kUnitRefusal},
        // An unvalued variety of the district never dilutes its mean.
        {"UPDATE ZorPochvy SET SCCost = 0 WHERE ZorID = 1 AND RegPochvaID = 2", 2, kDistrictRefusal},
        // Nor one of the region.
        {"UPDATE ZorPochvy SET SCCost = NULL WHERE ZorID = 5", 4, kRegionRefusal},
        // No area: never a value of 0.
        {"UPDATE ZorPochvy SET Area = 0 WHERE ZorID = 1", 1,
         QStringLiteral("Площадь почв землепользования равна нулю: средний УПКС не может быть рассчитан.")},
        {"UPDATE ZorPochvy SET Area = NULL WHERE ZorID = 1", 2,
         QStringLiteral("Площадь почв района равна нулю: средний УПКС не может быть рассчитан.")},
        {"DELETE FROM ZorPochvy", 4,
         QStringLiteral("В проекте нет почв землепользований: УПКС не может быть рассчитан.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Kind1 k;
        k.p.exec(QString::fromUtf8(c.change));
        EXPECT_EQ(k.refusal(c.unit), c.message);
        EXPECT_EQ(k.p.value("SELECT COUNT(*) FROM Parcels WHERE SCCost <> 99 OR Cost <> 99").toInt(), 0);
    }
}

TEST(Kind1Valuation, RegionRunTakesEveryUnitOnceTheRegionsOwnToo)
{
    Kind1 k;
    // District 002 listed twice (a locality's node inside it): its units still come once.
    const std::vector<Kind1Unit> units
        = Kind1RegionUnits(k.p.h(), {"0100200000000", "0100200000000", "0100300000000", "0100400000000"});
    QStringList names;
    for (const Kind1Unit& u : units)
        names << u.name;
    EXPECT_EQ(names, QStringList({"Альфа", "Бета", "Гамма", "Дельта", "Эпсилон", "Регион"}));

    const Kind1RunOutcome run = ValueKind1Units(k.p.session(), k.p.h(), units, nullptr);
    EXPECT_EQ(run.valued, 6);
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_DOUBLE_EQ(k.sccost(6), 0.4);
    EXPECT_DOUBLE_EQ(k.sccost(4), 1.96);
    EXPECT_EQ(k.p.value("SELECT COUNT(*) FROM Parcels WHERE SCCost = 99").toInt(), 0);
}

TEST(Kind1Valuation, DistrictCheckFindsTheUnvaluedUnitWhereverItIs)
{
    Kind1 k;
    const std::vector<Kind1Unit> district = Kind1AreaUnits(k.p.h(), QStringLiteral("01002000%"));
    ASSERT_EQ(district.size(), 3u);
    EXPECT_EQ(FirstUnitNotCalculated(k.p.h(), district), -1);
    k.p.exec("UPDATE Zors SET Name = 'Яблоня' WHERE ID = 1"); // now the last by name
    k.p.exec("UPDATE ZorPochvy SET SCCost = NULL WHERE ZorID = 1 AND RegPochvaID = 1");
    const std::vector<Kind1Unit> again = Kind1AreaUnits(k.p.h(), QStringLiteral("01002000%"));
    EXPECT_EQ(FirstUnitNotCalculated(k.p.h(), again), 2);
    EXPECT_EQ(FirstUnitNotCalculated(k.p.h(), {again[2]}), 0);
}

TEST(Kind1Valuation, CancelAfterTheThirdUnitKeepsThreeUnitsAndTheirHistory)
{
    Kind1 k;
    const std::vector<Kind1Unit> units = Kind1RegionUnits(k.p.h(), {});
    Feedback feedback;
    // The press comes while the third unit is valued: seen before the fourth.
    QObject::connect(&feedback, &Feedback::statusChanged, [&](const QString& text) {
        if (text.startsWith(QStringLiteral("3 (Всего 6)")))
            feedback.Cancel();
    });
    QStringList history;
    const Kind1RunOutcome run
        = ValueKind1Units(k.p.session(), k.p.h(), units, &feedback, [&](const Kind1Unit& unit, TDateTime start, TDateTime end) {
              EXPECT_LE(start, end);
              history << unit.name;
          });
    EXPECT_TRUE(run.canceled);
    EXPECT_EQ(run.valued, 3);
    EXPECT_EQ(history.size(), 3);
    const int written = k.p.value("SELECT COUNT(DISTINCT Type1.ZorID) FROM Type1 JOIN Parcels ON ID = ParcelID "
                                  "WHERE Parcels.SCCost <> 99")
                            .toInt();
    EXPECT_EQ(written, 3);
}

TEST(Kind1Valuation, FailureHalfWayKeepsTheUnitsBeforeItAndSaysWhereItStopped)
{
    Kind1 k;
    k.p.exec("UPDATE ZorPochvy SET Area = 0 WHERE ZorID = 5");
    const std::vector<Kind1Unit> units = {{1, "Альфа"}, {5, "Эпсилон"}, {6, "Регион"}};
    const Kind1RunOutcome run = ValueKind1Units(k.p.session(), k.p.h(), units, nullptr);
    EXPECT_EQ(run.valued, 1);
    EXPECT_TRUE(run.error.contains(QStringLiteral("\"Эпсилон\" (2 из 3)"))) << run.error.toStdString();
    EXPECT_DOUBLE_EQ(k.sccost(1), 1.7);
    EXPECT_DOUBLE_EQ(k.sccost(5), 99);
    EXPECT_DOUBLE_EQ(k.sccost(6), 99);
}

// A soil value that is no number counts as one not calculated, as NULL does;
// a parcel's cost that overflows is not stored and the parcel is named, for
// one unit as for many.
TEST(Kind1Valuation, NoValueThatIsNoFiniteNumberIsReadOrStored)
{
    for (const char* planted : {"NULL", "'abc'", "'12,5'", "9e999", "X'31'"}) {
        Kind1 k;
        WithoutNumberChecks(k.p.h());
        k.p.exec(QStringLiteral("UPDATE ZorPochvy SET SCCost = %1 WHERE ZorID = 1 AND RegPochvaID = 2")
                     .arg(QString::fromLatin1(planted)));
        EXPECT_EQ(k.refusal(1), kUnitRefusal) << planted;
        EXPECT_FALSE(AllSoilsCalculated(k.p.h(), 1)) << planted;
    }
    for (bool many : {false, true}) {
        SCOPED_TRACE(many);
        Kind1 k;
        k.p.exec("UPDATE Parcels SET Area = 1.5e308 WHERE ID = 1");
        const Kind1RunOutcome run = ValueKind1Units(
            k.p.session(), k.p.h(), many ? Kind1RegionUnits(k.p.h(), {}) : std::vector<Kind1Unit>{{1, "Альфа"}},
            nullptr);
        EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
        EXPECT_EQ(run.unvalued, QStringList{"Участок 01:02:0000001:1: значение Cost не является конечным числом, "
                                            "результаты не записаны."});
        EXPECT_TRUE(k.p.value("SELECT SCCost FROM Parcels WHERE ID = 1").isNull());
        EXPECT_TRUE(k.p.value("SELECT Cost FROM Parcels WHERE ID = 1").isNull());
        EXPECT_DOUBLE_EQ(k.cost(7), 170);
    }
}

// Soil figures each finite whose sums or products overflow: the mean of the
// unit, the district and the region is the area-weighted mean of the values
// (never 0, an infinity or a refusal for an area of "zero"), and lies between
// the values it averages.
TEST(Kind1Valuation, SoilSumsThatOverflowStillGiveTheMeanOfTheirValues)
{
    const struct Case {
        const char* areas; // of the two varieties of unit 1
        const char* values;
        double mean; // per square metre
    } cases[] = {
        {"1e308, 1e308", "20000, 20000", 2.0}, // the areas' sum overflows
        {"1e300, 1e300", "1e300, 1e300", 1e296}, // each product overflows
        {"1.5e308, 5e307", "1e300, 3e300", 1.5e296}, // both, and a weighted mean
        {"1e-300, 1e300", "1e300, 10000", 1.0}, // a share too small to count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.areas);
        Kind1 k;
        const QStringList areas = QString::fromLatin1(c.areas).split(u',');
        const QStringList values = QString::fromLatin1(c.values).split(u',');
        for (int v = 0; v < 2; ++v)
            k.p.exec(QStringLiteral("UPDATE ZorPochvy SET Area = %1, SCCost = %2 WHERE ZorID = 1 AND RegPochvaID = %3")
                         .arg(areas[v].trimmed(), values[v].trimmed())
                         .arg(v + 1));
        EXPECT_NEAR(k.valuation.UnitValue(1) / c.mean, 1, 1e-12);
        // Unit 2 takes its district's mean (only unit 1 has varieties there),
        // unit 4 the region's, which lies between the values it averages.
        EXPECT_NEAR(k.valuation.UnitValue(2) / c.mean, 1, 1e-12);
        const double region = k.valuation.UnitValue(4);
        EXPECT_TRUE(std::isfinite(region) && region > 0);
        EXPECT_GE(region, std::min(c.mean, 0.4) * (1 - 1e-12));
        EXPECT_LE(region, std::max(c.mean, 3.0) * (1 + 1e-12));
        const Kind1RunOutcome run = ValueKind1Units(k.p.session(), k.p.h(), {{2, "Бета"}}, nullptr);
        EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
        EXPECT_NEAR(k.sccost(2) / c.mean, 1, 1e-12);
    }
}

// The job reads its units, and whether their soils are valued, as they stand
// when it runs: a unit the window listed that is gone since is named and not
// valued, never valued as it was.
TEST(Kind1Valuation, TheJobReadsItsUnitsWhenItRunsAndNamesAUnitGoneSinceTheWindowListedThem)
{
    const QString district = QStringLiteral("01002000%");
    const struct {
        const char* change; // made after the window listed the units
        Kind1Scope scope;
        bool done;
        const char* said;
        int unchangedOfUnit2; // parcels of unit 2 that keep their old value
    } cases[] = {
        {"DELETE FROM Zors WHERE ID = 2", Kind1Scope::Unit, false,
         "Землепользование \"Бета\" удалено или перенесено после того, как было показано: не рассчитано.", 0},
        {"UPDATE Zors SET KLADR = '0100300000000' WHERE ID = 2", Kind1Scope::District, true,
         "Землепользование \"Бета\" удалено или перенесено после того, как было показано: не рассчитано.", 1},
        {"UPDATE ZorPochvy SET SCCost = NULL WHERE ZorID = 1 AND RegPochvaID = 1", Kind1Scope::District, false,
         "Не рассчитаны УПКС по всем почвам района!!!", 1},
        {"UPDATE Zors SET Name = 'Бета' WHERE ID = 2", Kind1Scope::District, true, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Kind1 k;
        const std::vector<Kind1Unit> listed
            = c.scope == Kind1Scope::Unit ? std::vector<Kind1Unit>{{2, "Бета"}} : Kind1AreaUnits(k.p.h(), district);
        k.p.exec(QString::fromUtf8(c.change));
        Feedback feedback;
        Kind1ValuationJob job(k.p.session(), {c.scope, listed, district, {}});
        const JobResult r = job.Run(feedback);
        EXPECT_EQ(r.outcome == JobResult::Outcome::Done, c.done);
        EXPECT_EQ(r.outcome == JobResult::Outcome::Done ? r.value.toString() : r.error, QString::fromUtf8(c.said));
        EXPECT_EQ(k.p.value("SELECT COUNT(*) FROM Parcels JOIN Type1 ON Type1.ParcelID = Parcels.ID WHERE "
                            "Type1.ZorID = 2 AND Parcels.SCCost = 99")
                      .toInt(),
                  c.unchangedOfUnit2);
        EXPECT_DOUBLE_EQ(k.sccost(1), c.done ? 1.7 : 99);
    }
}
