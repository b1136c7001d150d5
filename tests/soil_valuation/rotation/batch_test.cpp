/*
 * Runs CalculateCropRotations on synthetic batches and checks what it writes back, how it counts
 * solves and cache hits, and how it reacts to cancelling, solver failure and bad numbers. The run
 * works in place: UseCodes goes in as the suitability of the soil and comes out as the chosen use,
 * so each compared run starts from a fresh MakeBatch. BatchControl only points at the cancel flag,
 * cache, statistics and progress counter, which the test owns and keeps alive during the call. The
 * final test compares RotationFingerprint keys directly, because a memoised result is shared
 * wherever two keys are equal.
 */
#include "soil_valuation/rotation/Totalcalc.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace rotation;

namespace {

// The range 4 to 6 gives three field counts, hence three solves for an arable soil; the factor 3
// in the solve counts below depends on it.
RotationSettings Settings()
{
    RotationSettings s;
    s.minFields = 4;
    s.maxFields = 6;
    s.PP = 20;
    s.KK = 0.07;
    s.timeLimitMs = 0; // the optimum, however busy the machine
    return s;
}

// Two subzones; soils built from `kinds` distinct arable programmes (soil i is
// kind i % kinds), every fifth soil fit only for grassland.
CropRotationBatch MakeBatch(int soils, int kinds)
{
    // Zone arrays and soil arrays both use a stride of 16 per row, although only 14 shares and 13
    // prices are filled in; crop c of row r lies at r * 16 + c.
    CropRotationBatch b;
    b.Resize(2, soils);
    const double zoneShares[2][14]
        = {{20, 15, 10, 0, 8, 20, 5, 0, 0, 0, 0, 0, 0, 5}, {25, 20, 0, 10, 0, 25, 10, 5, 0, 0, 0, 5, 0, 0}};
    const double prices[13] = {900, 750, 850, 700, 1000, 350, 300, 120, 800, 2500, 250, 2200, 2500};
    for (int z = 0; z < 2; ++z) {
        for (int c = 0; c < 14; ++c)
            b.ZoneShares[z * 16 + c] = zoneShares[z][c];
        for (int c = 0; c < 13; ++c)
            b.ZonePrices[z * 16 + c] = prices[c] * (1 + 0.05 * z);
        b.ManurePrices[z] = 9000 + 1000 * z;
    }
    const double yields[16] = {30, 28, 25, 24, 180, 35, 30, 250, 45, 8, 350, 20, 18, 0, 20, 15};
    const double humus[14] = {-0.6, -0.5, -0.55, -0.5, -1.2, 0.6, 0.2, -1.0, -0.9, -0.4, -1.3, -0.9, -0.2, -1.5};
    for (int i = 0; i < soils; ++i) {
        const int kind = i % kinds;
        // The factor scales yields so that kinds differ: with 6 kinds it runs 0.7, 0.8 up to 1.2.
        // The product with 0.6 is formed first, so the division is not an integer one.
        const double f = 0.7 + 0.6 * kind / kinds;
        // The subzone number is 1-based and follows from the kind, not from the soil index. Soils
        // of one kind therefore share zone, yields, costs and humus items, which makes them one
        // programme for the cache.
        b.SoilZones[i] = 1 + kind % 2;
        for (int c = 0; c < 16; ++c) {
            b.Yields[i * 16 + c] = yields[c] * f;
            b.Costs[i * 16 + c] = 6000 + yields[c] * f * 100;
            if (c < 14)
                b.HumusItems[i * 16 + c] = humus[c] * (2 - f);
        }
        b.ZI[i] = 100 * (kind % 3);
        b.ZO[i] = 50;
        // Soils 4, 9, 14 and so on get suitability 2. Of 40 soils that is 8, leaving the 32 arable
        // ones counted in the first test.
        b.UseCodes[i] = i % 5 == 4 ? 2 : 1;
        b.SoilValues[i] = -1; // untouched marker
    }
    return b;
}

// Doubles are compared exactly, without tolerance: a cached or parallel result has to be the same
// number as the one solved sequentially, not merely a close one.
void ExpectSameResults(const CropRotationBatch& a, const CropRotationBatch& b)
{
    EXPECT_EQ(a.UseCodes, b.UseCodes);
    EXPECT_EQ(a.SoilValues, b.SoilValues);
    EXPECT_EQ(a.CropShares, b.CropShares);
    EXPECT_EQ(a.RotationCrops, b.RotationCrops);
}

} // namespace

TEST(RotationBatch, ParallelMemoisedRunEqualsPlainSequentialRun)
{
    // Six kinds over 40 soils make each programme recur, and each kind occurs on at least one
    // arable soil: kind 4 is grassland at soil 4 but arable at soil 10.
    CropRotationBatch plain = MakeBatch(40, 6);
    RotationStats plainStats;
    BatchControl sequential;
    sequential.threads = 1;
    sequential.memoise = false;
    sequential.stats = &plainStats;
    QString error;
    ASSERT_TRUE(CalculateCropRotations(plain, Settings(), sequential, &error)) << error.toStdString();
    EXPECT_EQ(plainStats.solves, 32 * 3); // 32 arable soils, 3 field counts each

    CropRotationBatch fast = MakeBatch(40, 6);
    RotationStats stats;
    RotationCache cache;
    std::atomic<int> current{0};
    BatchControl parallel;
    parallel.threads = 4;
    parallel.cache = &cache;
    parallel.stats = &stats;
    parallel.currentSoilNo = &current;
    ASSERT_TRUE(CalculateCropRotations(fast, Settings(), parallel, &error)) << error.toStdString();
    ExpectSameResults(plain, fast);
    // The count is exact even with four threads, so two threads that need the same programme at
    // the same time must not both solve it. The other 96 - 18 = 78 requests count as cache hits.
    EXPECT_EQ(stats.solves, 6 * 3); // every distinct programme once
    EXPECT_EQ(stats.solves + stats.cacheHits, 32 * 3);
    // The progress counter includes the grassland soils, which need no solve, so it ends at the
    // batch size and not at 32.
    EXPECT_EQ(current.load(), 40);

    for (int i = 0; i < 40; ++i) {
        EXPECT_GE(fast.UseCodes[i], 1) << i;
        // RotationCrops has 20 slots per soil and 0 marks an empty field, so a nonzero first slot
        // means that a rotation was written for the arable soil.
        if (fast.UseCodes[i] == 1) {
            EXPECT_NE(fast.RotationCrops[i * 20], 0) << i;
        }
    }

    // A second batch of the same run finds every programme in the cache.
    CropRotationBatch again = MakeBatch(40, 6);
    RotationStats againStats;
    // Only the statistics are replaced; the control still points at the filled cache, so a count
    // of 0 belongs to this run alone.
    parallel.stats = &againStats;
    ASSERT_TRUE(CalculateCropRotations(again, Settings(), parallel, &error));
    ExpectSameResults(plain, again);
    EXPECT_EQ(againStats.solves, 0);

    // Another return limit of potato makes another programme when potato is grown.
    RotationSettings other = Settings();
    // The first correction is the potato limit. With potato in the shares it changes the key; the
    // empty ArableInput has no potato, so there the same change must leave the key alone.
    SetReturnCorrections(other, 3, 5, 5, 5);
    ArableInput potato;
    potato.shares[CropPotato - 1] = 10;
    EXPECT_NE(RotationFingerprint(5, potato, Settings()), RotationFingerprint(5, potato, other));
    EXPECT_EQ(RotationFingerprint(5, ArableInput{}, Settings()), RotationFingerprint(5, ArableInput{}, other));
}

TEST(RotationBatch, CancelLeavesTheRemainingSoilsOut)
{
    { // cancelled before the first soil
        CropRotationBatch b = MakeBatch(10, 10);
        std::atomic<bool> cancel{true};
        std::atomic<int> current{0};
        BatchControl control;
        control.cancel = &cancel;
        control.currentSoilNo = &current;
        QString error;
        // Stale shares are planted to show that a soil left out has its shares cleared to 0, while
        // its soil value keeps the -1 it came with.
        b.CropShares.assign(b.CropShares.size(), 7.0);
        EXPECT_TRUE(CalculateCropRotations(b, Settings(), control, &error));
        EXPECT_EQ(current.load(), 1); // the soil counted is the one the cancel left out
        EXPECT_EQ(b.UseCodes, std::vector<int>(10, 0));
        EXPECT_EQ(b.CropShares, std::vector<double>(10 * 16, 0.0));
        EXPECT_EQ(b.SoilValues, std::vector<double>(10, -1.0));
    }
    for (int threads : {1, 4}) { // cancelled once the third soil is counted
        // With 60 kinds no two soils share a programme, so the cache cannot shorten the run and
        // work is still left when the cancel arrives.
        CropRotationBatch b = MakeBatch(60, 60);
        std::atomic<bool> cancel{false};
        std::atomic<int> current{0};
        BatchControl control;
        control.cancel = &cancel;
        control.currentSoilNo = &current;
        control.threads = threads;
        std::thread watcher([&] {
            while (current.load() < 3)
                std::this_thread::yield();
            cancel = true;
        });
        QString error;
        // EXPECT rather than ASSERT matters here: an ASSERT would return from the test with the
        // watcher still joinable, and destroying a joinable std::thread terminates the process.
        EXPECT_TRUE(CalculateCropRotations(b, Settings(), control, &error));
        watcher.join();
        int computed = 0;
        // Use code 0 marks a soil left out. The computed soils must form an unbroken prefix, also
        // with four threads, so the first 0 ends the count and the loop below demands that nothing
        // after it was computed.
        while (computed < 60 && b.UseCodes[computed] != 0)
            ++computed;
        EXPECT_GE(computed, 2); // the third soil is counted before the cancel test
        EXPECT_LT(computed, 60);
        for (int i = computed; i < 60; ++i) {
            EXPECT_EQ(b.UseCodes[i], 0) << i;
            EXPECT_EQ(b.SoilValues[i], -1.0) << i;
            for (int c = 0; c < 16; ++c)
                EXPECT_EQ(b.CropShares[i * 16 + c], 0.0) << i;
        }
    }
}

// A field count the solver fails on gets the all-grass rotation and a line in
// the protocol; the soil and the batch are computed all the same.
TEST(RotationBatch, SolverFailureForOneFieldCountFallsBackToGrass)
{
    CropRotationBatch plain = MakeBatch(5, 5);
    CropRotationBatch b = MakeBatch(5, 5);
    b.SoilCodes = {"А-1", "А-2", "А-3", "А-4", "А-5"};
    BatchControl control;
    control.threads = 1;
    control.memoise = false;
    QString error;
    ASSERT_TRUE(CalculateCropRotations(plain, Settings(), control, &error)) << error.toStdString();
    EXPECT_TRUE(plain.Protocol.isEmpty());

    // Soil 2 (the only one of its kind) fails at 5 fields.
    const ArableInput second
        = PrepareArableInput({CropSpan(b.ZoneShares.data(), 16), CropSpan(b.ZonePrices.data(), 16), b.ManurePrices[0]},
                             {CropSpan(b.Yields.data() + 2 * 16, 16), CropSpan(b.HumusItems.data() + 2 * 16, 16),
                              CropSpan(b.Costs.data() + 2 * 16, 16), b.ZI[2], b.ZO[2], false, false, 1});
    // The replacement solver recognises soil 2 by its yields, which differ between the five kinds,
    // and passes other calls to the real one. The failed answer goes through RotationFromSolution,
    // so the fallback and its message come from the production path.
    control.solveModel = [&second](int n, const ArableInput& in, const RotationSettings& s) {
        if (n != 5 || in.yields != second.yields)
            return SolveRotationModel(n, in, s);
        MipResult failed;
        failed.message = "сбой";
        return RotationFromSolution(n, in, s, failed);
    };
    ASSERT_TRUE(CalculateCropRotations(b, Settings(), control, &error)) << error.toStdString();
    // The protocol counts soils from 1, so index 2 appears as 3 together with its code.
    EXPECT_EQ(b.Protocol,
              QStringList{"Почвенная разность 3 (А-3): ошибка решателя в севообороте из 5 полей: сбой; "
                          "принят севооборот из многолетних трав"});
    // Soil 2 is not compared with the plain run, because losing its 5-field candidate may change
    // its best rotation; it only has to have been computed.
    for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(b.UseCodes[i], plain.UseCodes[i]) << i;
        EXPECT_EQ(b.SoilValues[i], plain.SoilValues[i]) << i;
    }
    EXPECT_GE(b.UseCodes[2], 1);
    EXPECT_NE(b.SoilValues[2], -1.0);
}

TEST(RotationBatch, NonNumericInputIsRefused)
{
    CropRotationBatch b = MakeBatch(3, 3);
    // The bad value sits in the last soil, yet the values of the first two must also stay at -1:
    // the input is checked before results are written.
    b.Costs[2 * 16 + 4] = std::numeric_limits<double>::quiet_NaN();
    QString error;
    EXPECT_FALSE(CalculateCropRotations(b, Settings(), {}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Почвенная разность 3"))) << error.toStdString();
    EXPECT_EQ(b.SoilValues, std::vector<double>(3, -1.0));
}

// Two programmes that differ in one input only never share a memoised result;
// inputs the programme does not read do not split the cache.
TEST(RotationBatch, FingerprintTellsApartProgrammesThatDifferInOneInput)
{
    struct Inputs {
        CropArray shares{}, prices{}, yields{}, humus{}, costs{};
        double manurePrice = 9000, ZI = 100, ZO = 50;
        bool classFlag = false, restrictionFlag = false;
        RotationSettings settings = Settings();
        int n = 5;

        // The key is taken after PrepareArableInput, as that step folds the liming and drainage
        // costs into the crop costs and applies the two flags to the shares. Hashing the raw
        // inputs would test something else.
        std::string Key() const
        {
            const ArableInput in = PrepareArableInput({shares, prices, manurePrice},
                                                      {yields, humus, costs, ZI, ZO, classFlag, restrictionFlag, 1});
            return RotationFingerprint(n, in, settings);
        }
    };
    Inputs base;
    for (int crop : {1, 2, 5, 6, 8, 14}) { // wheat, barley, potato, grasses, maize, fallow
        base.shares[crop - 1] = 10;
        base.prices[crop - 1] = 100 * crop;
        base.yields[crop - 1] = 20 + crop;
        base.costs[crop - 1] = 5000 + crop;
        base.humus[crop - 1] = -0.1 * crop;
    }
    const struct {
        const char* input;
        void (*change)(Inputs&);
        // True means that the change must give another key. A missing split would hand one
        // programme the rotation of another, while a needless split only costs a further solve.
        // The share of a crop grown does not split, since it matters only whether the crop takes
        // part, not how large its share is.
        bool splits;
    } cases[] = {
        {"field count", [](Inputs& i) { i.n = 6; }, true},
        {"PP", [](Inputs& i) { i.settings.PP = 21; }, true},
        {"time limit", [](Inputs& i) { i.settings.timeLimitMs = 1000; }, true},
        {"manure price", [](Inputs& i) { i.manurePrice = 9001; }, true},
        {"price of a crop grown", [](Inputs& i) { i.prices[1] += 1; }, true},
        {"yield of a crop grown", [](Inputs& i) { i.yields[7] += 1; }, true},
        {"cost of a crop grown", [](Inputs& i) { i.costs[13] += 1; }, true},
        {"humus item of a crop grown", [](Inputs& i) { i.humus[4] += 0.01; }, true},
        {"yield of grasses (all-grass rotation)", [](Inputs& i) { i.yields[5] += 1; }, true},
        {"liming costs", [](Inputs& i) { i.ZI += 1; }, true},
        {"drainage costs", [](Inputs& i) { i.ZO += 1; }, true},
        {"class byte", [](Inputs& i) { i.classFlag = true; }, true},
        {"restriction byte", [](Inputs& i) { i.restrictionFlag = true; }, true},
        {"a crop more", [](Inputs& i) { i.shares[2] = 5; }, true},
        {"no fallow (no wheat after wheat)", [](Inputs& i) { i.shares[13] = 0; }, true},
        {"return limit of potato", [](Inputs& i) { SetReturnCorrections(i.settings, 4, 5, 5, 5); }, true},
        {"return limit of flax (not grown)", [](Inputs& i) { SetReturnCorrections(i.settings, 5, 4, 5, 5); }, false},
        {"share of a crop grown", [](Inputs& i) { i.shares[0] = 30; }, false},
        {"price of a crop not grown", [](Inputs& i) { i.prices[10] = 700; }, false},
        {"KK", [](Inputs& i) { i.settings.KK = 0.05; }, false},
        {"field count range", [](Inputs& i) { i.settings.minFields = 3; }, false},
        {"pasture cost", [](Inputs& i) { i.costs[15] += 1; }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the base, so changes do not add up.
        Inputs changed = base;
        c.change(changed);
        EXPECT_EQ(changed.Key() != base.Key(), c.splits) << c.input;
    }
}
