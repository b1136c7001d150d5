#include "soil_valuation/rotation/Solvcroprot.h"
#include "soil_valuation/rotation/Totalcalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

using namespace rotation;

namespace {

// One subzone and one soil, with the arrays the inputs look at.
struct Case {
    CropArray shares{}, prices{}, yields{}, humus{}, costs{};
    double manurePrice = 0;
    double ZI = 0, ZO = 0;
    bool classFlag = false, restrictionFlag = false;
    int useCode = 1;

    ZoneInput Zone() const { return {shares, prices, manurePrice}; }
    SoilInput Soil() const { return {yields, humus, costs, ZI, ZO, classFlag, restrictionFlag, useCode}; }
    ArableInput Arable() const { return PrepareArableInput(Zone(), Soil()); }

    void Crop(int crop, double share, double price, double yield, double cost, double humusItem = 0)
    {
        shares[crop - 1] = share;
        prices[crop - 1] = price;
        yields[crop - 1] = yield;
        costs[crop - 1] = cost;
        humus[crop - 1] = humusItem;
    }
};

RotationSettings Settings(int minFields, int maxFields, double PP = 20, double KK = 0.07)
{
    RotationSettings s;
    s.minFields = minFields;
    s.maxFields = maxFields;
    s.PP = PP;
    s.KK = KK;
    s.timeLimitMs = 0; // the optimum, however busy the machine
    return s;
}

// Hayfield and pasture of an example worked out by hand: H = 2680, P = 2040.
Case GrassSoil()
{
    Case c;
    c.prices[CropPerennialGrasses - 1] = 200;
    c.yields[CropHayfield - 1] = 20;
    c.costs[CropHayfield - 1] = 1000;
    c.yields[CropPasture - 1] = 15;
    c.costs[CropPasture - 1] = 800;
    c.ZI = 100;
    c.ZO = 50;
    return c;
}

int FieldsUsed(const RotationCrops& r)
{
    return static_cast<int>(std::find(r.begin(), r.end(), 0) - r.begin());
}

} // namespace

TEST(Rotation, SoilUseIncome)
{
    EXPECT_DOUBLE_EQ(SoilUseIncome(100, 30, 1500, 20), 1200);
    EXPECT_DOUBLE_EQ(SoilUseIncome(200, 15, 800, 0), 2200);
}

TEST(Rotation, RotationShares)
{
    const CropArray s = RotationShares({1, 2, 2, 5, 14, 6, 0, 3});
    EXPECT_NEAR(s[1], 100.0 / 3, 1e-12);
    for (int crop : {1, 5, 14, 6})
        EXPECT_NEAR(s[crop - 1], 100.0 / 6, 1e-12) << crop;
    EXPECT_EQ(s[2], 0); // after the first empty field nothing counts
    EXPECT_EQ(RotationShares({}), CropArray{});
    EXPECT_DOUBLE_EQ(RotationShares({15})[CropHayfield - 1], 100);
}

TEST(Rotation, UseDecisions)
{
    const RotationSettings settings = Settings(6, 10);
    { // suitability 2: never arable, hayfield wins
        Case c = GrassSoil();
        c.useCode = 2;
        const SoilUseResult r = OptimiseSoilUse(c.Zone(), c.Soil(), settings);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.useCode, 2);
        EXPECT_NEAR(r.value, 2680 / 0.07, 1e-9);
        EXPECT_DOUBLE_EQ(r.shares[CropHayfield - 1], 100);
        EXPECT_EQ(r.rotation, RotationCrops{});
    }
    { // equal hayfield and pasture incomes go to pasture
        Case c = GrassSoil();
        c.useCode = 2;
        c.yields[CropPasture - 1] = 15 + 640.0 / 200; // P = 2680
        const SoilUseResult r = OptimiseSoilUse(c.Zone(), c.Soil(), settings);
        EXPECT_EQ(r.useCode, 3);
        EXPECT_DOUBLE_EQ(r.shares[CropPasture - 1], 100);
        EXPECT_EQ(r.rotation, RotationCrops{});
    }
    { // arable land wins: annual grasses every year (a crop that may follow itself)
        Case c = GrassSoil();
        c.Crop(CropAnnualGrasses, 100, 300, 30, 4000); // 9000 - 1.2 x 4000 = 4200
        const SoilUseResult r = OptimiseSoilUse(c.Zone(), c.Soil(), settings);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.useCode, 1);
        EXPECT_NEAR(r.value, (9000 - 1.2 * (4000 + 150)) / 0.07, 1e-6);
        EXPECT_EQ(FieldsUsed(r.rotation), 6); // every field count ties: the smallest is kept
        EXPECT_DOUBLE_EQ(r.shares[CropAnnualGrasses - 1], 100);
    }
    { // arable income equal to the hayfield's (2900, exact in binary): hayfield
        Case c = GrassSoil();
        c.Crop(CropAnnualGrasses, 100, 300, 30, 5950);
        const SoilUseResult r = OptimiseSoilUse(c.Zone(), c.Soil(), Settings(4, 4, 0));
        EXPECT_EQ(r.useCode, 2);
    }
}

TEST(Rotation, EqualIncomesOfSeveralFieldCountsKeepTheSmallest)
{
    // One crop that may follow itself: every field count gives the same
    // income, summed by the solver with different rounding.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < 40; ++k) {
        Case c;
        c.Crop(CropAnnualGrasses, 10, 100 + u(rng) * 1000, 10 + u(rng) * 100, 1000 + u(rng) * 10000, u(rng) - 0.5);
        c.manurePrice = 1000 + u(rng) * 10000;
        const ArableResult r = OptimiseArableUse(c.Arable(), Settings(3, 10, u(rng) * 30));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.fieldCount, 3) << k;
        EXPECT_EQ(FieldsUsed(r.rotation), 3) << k;
    }

    auto solved = [](double income) {
        RotationModelResult r;
        r.outcome = RotationOutcome::Solved;
        r.income = income;
        r.rotation[0] = CropAnnualGrasses;
        return r;
    };
    // A failed field count competes with its all-grass rotation and leaves its error.
    auto failed = [](double grassIncome) {
        RotationModelResult r;
        r.outcome = RotationOutcome::Failed;
        r.income = grassIncome;
        r.rotation.fill(CropPerennialGrasses);
        r.error = QStringLiteral("ошибка решателя");
        return r;
    };
    const struct {
        std::vector<RotationModelResult> byFieldCount;
        int fieldCount;
        int errors;
    } cases[] = {
        {{solved(1000), solved(1000 * (1 + 1e-14)), solved(999)}, 6, 0},
        {{solved(1000), solved(1000.001), solved(1000.001)}, 7, 0},
        {{solved(-3e6), solved(-2e6)}, 7, 0},
        {{solved(1000), failed(500), solved(2000)}, 8, 1},
        {{solved(1000), failed(1500), failed(1500)}, 7, 2},
    };
    for (const auto& c : cases) {
        const ArableResult r = BestRotation(c.byFieldCount, 6);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.fieldCount, c.fieldCount);
        EXPECT_EQ(r.solverErrors, QStringList(c.errors, QStringLiteral("ошибка решателя")));
    }
}

// Only a proven optimum is a solved programme; any other answer of the solver
// gives the all-grass rotation, with an error unless the programme is infeasible.
TEST(Rotation, OnlyAProvenOptimumIsSolved)
{
    Case c;
    c.Crop(CropAnnualGrasses, 50, 300, 30, 4000);
    c.Crop(CropPerennialGrasses, 50, 200, 40, 2000);
    const ArableInput in = c.Arable();
    RotationSettings settings = Settings(4, 4);
    settings.timeLimitMs = RotationSettings().timeLimitMs; // the program's limit, told in the message
    const double grass = SoilUseIncome(200, 40, 2000, 20);
    const std::vector<int> active = ActiveModelCrops(in.shares);
    const struct {
        MipStatus status;
        RotationOutcome outcome;
        const char* error;
    } cases[] = {
        {MipStatus::Optimal, RotationOutcome::Solved, ""},
        {MipStatus::Infeasible, RotationOutcome::Fallback, ""},
        {MipStatus::TimeLimitFeasible, RotationOutcome::Failed,
         "лучший севооборот из 4 полей не найден за отведенное время (60 с); принят севооборот из многолетних трав"},
        {MipStatus::TimeLimitNoSolution, RotationOutcome::Failed,
         "лучший севооборот из 4 полей не найден за отведенное время (60 с); принят севооборот из многолетних трав"},
        {MipStatus::Failed, RotationOutcome::Failed,
         "ошибка решателя в севообороте из 4 полей: сбой; принят севооборот из многолетних трав"},
    };
    for (const auto& k : cases) {
        MipResult answer;
        answer.status = k.status;
        answer.objective = -5000;
        answer.integerSolution.assign(active.size() * 4, 0);
        for (int t = 0; t < 4; ++t)
            answer.integerSolution[t] = 1; // the first active crop in every field
        answer.message = "сбой";
        const RotationModelResult r = RotationFromSolution(4, in, settings, answer);
        EXPECT_EQ(r.outcome, k.outcome) << int(k.status);
        EXPECT_EQ(r.error, QString::fromUtf8(k.error));
        if (k.outcome == RotationOutcome::Solved) {
            EXPECT_EQ(r.income, 5000);
            EXPECT_EQ(std::count(r.rotation.begin(), r.rotation.end(), ModelCropToCrop[active[0]]), 4);
        } else {
            EXPECT_NEAR(r.income, grass, 1e-9) << int(k.status);
            EXPECT_EQ(FieldsUsed(r.rotation), 4);
            EXPECT_EQ(std::count(r.rotation.begin(), r.rotation.end(), CropPerennialGrasses), 4);
        }
    }
}

TEST(Rotation, SharesAndCostsOfTheArableProgramme)
{
    Case c;
    c.shares = {10, 10, 0, 0, 5, 0, 5, 3, 2, 0, 0, 0, 0, 4, 0, 0};
    c.costs.fill(100);
    c.ZI = 10;
    c.ZO = 1;
    c.classFlag = true;
    c.restrictionFlag = true;
    const ArableInput in = c.Arable();
    // class: 7 / 73 / 20 for crops 5 to 7; restriction moves 5 and 8 to 14 onto 7
    EXPECT_EQ(in.shares, (CropArray{10, 10, 0, 0, 0, 73, 20 + 7 + 3 + 2 + 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(in.costs[0], 111);
    EXPECT_DOUBLE_EQ(in.costs[13], 111);
    EXPECT_DOUBLE_EQ(in.costs[CropHayfield - 1], 106);
    EXPECT_DOUBLE_EQ(in.costs[CropPasture - 1], 100);
}

TEST(Rotation, HumusDeficitReducesIncomeSurplusEarnsNothing)
{
    // Only annual grasses: every field the same crop, net income 4200.
    Case c;
    c.Crop(CropAnnualGrasses, 100, 300, 30, 4000, -0.5);
    c.manurePrice = 1000;
    const RotationSettings settings = Settings(4, 4);
    RotationModelResult r = SolveRotationModel(4, c.Arable(), settings);
    ASSERT_EQ(r.outcome, RotationOutcome::Solved);
    EXPECT_NEAR(r.income, 4200 - 1.2 * 1000 * 0.5, 1e-6);

    c.humus[CropAnnualGrasses - 1] = 0.8;
    r = SolveRotationModel(4, c.Arable(), settings);
    ASSERT_EQ(r.outcome, RotationOutcome::Solved);
    EXPECT_NEAR(r.income, 4200, 1e-6);
}

TEST(Rotation, ReturnLimitEqualToFieldCountAllowsTheCropOnce)
{
    // Potato (very profitable) and annual grasses, which may follow each other.
    Case c;
    c.Crop(CropPotato, 50, 1000, 200, 20000); // 200000 - 24000 = 176000
    c.Crop(CropAnnualGrasses, 50, 300, 30, 4000); // 4200
    for (int n : {3, 4, 5}) {
        RotationSettings settings = Settings(n, n);
        SetReturnCorrections(settings, n, 5, 5, 5);
        const RotationModelResult r = SolveRotationModel(n, c.Arable(), settings);
        ASSERT_EQ(r.outcome, RotationOutcome::Solved) << n;
        EXPECT_NEAR(r.income, (176000 + (n - 1) * 4200.0) / n, 1e-6) << n;
        EXPECT_EQ(std::count(r.rotation.begin(), r.rotation.end(), CropPotato), 1) << n;
    }
    // A limit above the field count adds no return rows: potato every other year.
    RotationSettings settings = Settings(6, 6);
    SetReturnCorrections(settings, 12, 5, 5, 5);
    const RotationModelResult r = SolveRotationModel(6, c.Arable(), settings);
    ASSERT_EQ(r.outcome, RotationOutcome::Solved);
    EXPECT_EQ(std::count(r.rotation.begin(), r.rotation.end(), CropPotato), 3);
}

TEST(Rotation, InfeasibleProgrammeFallsBackToGrass)
{
    // Winter wheat alone cannot follow itself: no rotation at any field count.
    Case c = GrassSoil();
    c.Crop(CropWinterWheat, 100, 900, 30, 9000);
    c.Crop(CropPerennialGrasses, 0, 200, 40, 2000);
    const RotationSettings settings = Settings(6, 10);
    const RotationModelResult model = SolveRotationModel(7, c.Arable(), settings);
    EXPECT_EQ(model.outcome, RotationOutcome::Fallback);
    EXPECT_EQ(FieldsUsed(model.rotation), 7);

    const double grass = SoilUseIncome(200, 40, 2000 + 150, 20); // costs carry ZI + ZO
    const ArableResult arable = OptimiseArableUse(c.Arable(), settings);
    ASSERT_TRUE(arable.ok);
    EXPECT_NEAR(arable.income, grass, 1e-9);
    EXPECT_EQ(arable.fieldCount, 6);
    EXPECT_EQ(FieldsUsed(arable.rotation), 6);
    EXPECT_EQ(arable.rotation[0], CropPerennialGrasses);

    const SoilUseResult r = OptimiseSoilUse(c.Zone(), c.Soil(), settings);
    EXPECT_EQ(r.useCode, 1);
    EXPECT_DOUBLE_EQ(r.shares[CropPerennialGrasses - 1], 100);
}

TEST(Rotation, WheatAfterWheatNeedsFallowTwoYearsBefore)
{
    Case c;
    c.Crop(CropWinterWheat, 50, 1000, 50, 10000); // 38000
    c.Crop(2, 20, 800, 30, 8000); // barley 14400
    c.Crop(CropBareFallow, 10, 0, 0, 1000); // -1200
    EXPECT_EQ(ActiveModelCrops(c.Arable().shares), (std::vector<int>{0, 1, 2, 18}));
    // The only 4-field cycle: fallow, wheat, wheat after wheat, barley.
    const RotationModelResult r = SolveRotationModel(4, c.Arable(), Settings(4, 4));
    ASSERT_EQ(r.outcome, RotationOutcome::Solved);
    EXPECT_NEAR(r.income, (38000 * 2 + 14400 - 1200) / 4.0, 1e-6);
    EXPECT_EQ(std::count(r.rotation.begin(), r.rotation.end(), CropWinterWheat), 2);

    c.shares[CropBareFallow - 1] = 0.0005; // no fallow: no wheat after wheat either
    EXPECT_EQ(ActiveModelCrops(c.Arable().shares), (std::vector<int>{0, 2}));
}

TEST(Rotation, SettingsAreCheckedBeforeARun)
{
    EXPECT_TRUE(ValidateRotationSettings(Settings(6, 10)).isEmpty());
    EXPECT_TRUE(ValidateRotationSettings(Settings(6, 10, 20, 0)).contains(QStringLiteral("Коэффициент капитализации")));
    EXPECT_TRUE(ValidateRotationSettings(Settings(8, 7)).contains(QStringLiteral("больше максимального")));
    EXPECT_FALSE(ValidateRotationSettings(Settings(6, 21)).isEmpty());

    CropRotationBatch batch;
    batch.Resize(1, 1);
    QString error;
    EXPECT_FALSE(CalculateCropRotations(batch, Settings(6, 10, 20, 0), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    batch.SoilZones[0] = 2; // no such subzone
    EXPECT_FALSE(CalculateCropRotations(batch, Settings(6, 10), {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("подзоне 2"))) << error.toStdString();
}

TEST(Rotation, TimeLimitIsNeverTakenForInfeasibility)
{
    // A programme with many crops and a time limit of 1 ms: the result is the
    // best rotation found or an error, never the grass fallback.
    Case c;
    for (int crop = 1; crop <= 14; ++crop)
        c.Crop(crop, 5, 500 + 37 * crop, 20 + crop, 3000 + 211 * crop, crop % 3 - 1.0);
    c.manurePrice = 8000;
    RotationSettings settings = Settings(10, 10);
    settings.timeLimitMs = 1;
    const RotationModelResult r = SolveRotationModel(10, c.Arable(), settings);
    EXPECT_NE(r.outcome, RotationOutcome::Fallback);
    if (r.outcome == RotationOutcome::Failed) {
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(r.rotation[0], CropPerennialGrasses);
    }
}
