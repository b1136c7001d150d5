// Crop-rotation batches over realistic inputs: a region-like run (many
// land-use units whose soils repeat a limited set of programmes) and a run of
// distinct soils, each against the same units solved one programme at a time
// on one thread without memoising.
//
// Usage: bench_rotation [baseline stride of the region-like run] [of the distinct run]
// The baseline is measured on every stride-th unit and scaled to all units
// (stride 1 measures it in full; the defaults 25 and 5 keep a run to minutes;
// stride 0 leaves that run out).
#include "BenchDomains.h"
#include "soil_valuation/rotation/Totalcalc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace rotation;

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so a change of the system time during a run can't distort the result. The value is
// fractional milliseconds.
double Ms(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Zones are numbered from 0 in this file; MakeBatch adds 1 when it stores a soil's zone in the
// batch.
constexpr int ZoneCount = 12;
constexpr int SoilsPerUnit = 20;

// The tables are indexed by crop number minus one. BaseHumus has 14 entries where the others have
// 16, so a loop over 16 crops must test the index before reading it.
const double BasePrice[16] = {900, 750, 850, 700, 1000, 350, 300, 120, 800, 2500, 250, 2200, 2500, 0, 0, 0};
const double BaseYield[16] = {30, 28, 25, 24, 180, 35, 30, 250, 45, 8, 350, 20, 18, 0, 20, 15};
const double BaseHumus[14] = {-0.6, -0.5, -0.55, -0.5, -1.2, 0.6, 0.2, -1.0, -0.9, -0.4, -1.3, -0.9, -0.2, -1.5};
const double BaseZV[16]
    = {9000, 8000, 8500, 8000, 25000, 6000, 6000, 15000, 14000, 12000, 25000, 12000, 11000, 4000, 3000, 2000};

// Shares are percentages that add up to 100 over the zone's crops. A crop the zone doesn't grow
// has share 0.
struct Zone {
    double shares[16] = {};
    double prices[16] = {};
    double manurePrice = 0;
};

// One soil variety of the region: everything its programme depends on.
struct SoilProfile {
    int zone = 0;
    double yields[16] = {}, humus[16] = {}, costs[16] = {};
    double ZI = 0, ZO = 0;
    bool classFlag = false, restrictionFlag = false;
};

// A profile names its zone by its index in zones, so the two vectors must stay together and zones
// must keep their order.
struct Region {
    std::vector<Zone> zones;
    std::vector<SoilProfile> profiles;
};

// The same seed gives the same region with a given standard library. All values come from one
// generator in sequence, so adding, dropping or moving a draw changes everything generated after
// it.
Region MakeRegion(int profiles, unsigned seed)
{
    std::mt19937 rng(seed);
    auto u = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    Region region;
    for (int z = 0; z < ZoneCount; ++z) {
        Zone zone;
        // Winter wheat, barley and perennial grasses everywhere, 1 to 11 other
        // crops: 8 to 19 model crops.
        std::vector<int> others = {3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14};
        // The shuffled list is cut to 1 + z % 11 crops, so zone 0 keeps one, zone 10 keeps eleven
        // and zone 11 starts again at one.
        std::shuffle(others.begin(), others.end(), rng);
        others.resize(1 + z % 11);
        std::vector<int> crops = {1, 2, 6};
        crops.insert(crops.end(), others.begin(), others.end());
        double total = 0;
        // The draws are only weights; the next loop scales them to percentages. Weights 10, 20, 15
        // and 5 total 50, so each is doubled to 20, 40, 30 and 10.
        for (int c : crops)
            total += zone.shares[c - 1] = u(3, 25);
        for (int c : crops)
            zone.shares[c - 1] *= 100 / total;
        for (int c = 0; c < 13; ++c)
            zone.prices[c] = BasePrice[c] * u(0.85, 1.15);
        zone.manurePrice = u(5000, 16000);
        region.zones.push_back(zone);
    }
    for (int p = 0; p < profiles; ++p) {
        SoilProfile s;
        s.zone = static_cast<int>(rng() % ZoneCount);
        const Zone& zone = region.zones[s.zone];
        // One factor for all crops of the soil, so their yields rise and fall together; the
        // further 10 % either way is drawn per crop.
        const double fertility = u(0.5, 1.3);
        for (int c = 0; c < 16; ++c) {
            s.yields[c] = BaseYield[c] * fertility * u(0.9, 1.1);
            // Costs are 30 % of the yield's value at the base price, not the zone's own price,
            // plus a part that doesn't depend on yield. A wheat yield of 30 gives 30 * 900 * 0.3 =
            // 8100 plus about 9000.
            s.costs[c] = s.yields[c] * BasePrice[c] * 0.3 + BaseZV[c] * u(0.9, 1.1);
            // The index test also keeps the read inside BaseHumus. Crops the zone doesn't grow
            // keep 0 and take no draw.
            if (c < 14 && zone.shares[c] > 0)
                s.humus[c] = BaseHumus[c] * u(0.7, 1.3);
        }
        s.ZI = u(0, 1) < 0.5 ? 0 : u(200, 900);
        s.ZO = u(0, 1) < 0.6 ? 0 : u(100, 500);
        s.classFlag = u(0, 1) < 0.05;
        s.restrictionFlag = u(0, 1) < 0.1;
        region.profiles.push_back(s);
    }
    return region;
}

// Copies everything out of the region into flat arrays of 16 values per zone or soil, so row 2
// starts at element 32. The same soil index may occur more than once.
CropRotationBatch MakeBatch(const Region& region, const std::vector<int>& soils)
{
    CropRotationBatch b;
    b.Resize(ZoneCount, static_cast<int>(soils.size()));
    for (int z = 0; z < ZoneCount; ++z) {
        std::copy_n(region.zones[z].shares, 16, b.ZoneShares.begin() + z * 16);
        std::copy_n(region.zones[z].prices, 16, b.ZonePrices.begin() + z * 16);
        b.ManurePrices[z] = region.zones[z].manurePrice;
    }
    for (size_t i = 0; i < soils.size(); ++i) {
        const SoilProfile& s = region.profiles[soils[i]];
        std::copy_n(s.yields, 16, b.Yields.begin() + i * 16);
        std::copy_n(s.humus, 16, b.HumusItems.begin() + i * 16);
        std::copy_n(s.costs, 16, b.Costs.begin() + i * 16);
        b.ZI[i] = s.ZI;
        b.ZO[i] = s.ZO;
        b.ClassFlags[i] = s.classFlag;
        b.RestrictionFlags[i] = s.restrictionFlag;
        b.SoilZones[i] = s.zone + 1;
        b.UseCodes[i] = 1;
    }
    return b;
}

RotationSettings Settings()
{
    RotationSettings s;
    s.minFields = 6;
    s.maxFields = 10;
    s.PP = 20;
    s.KK = 0.07;
    return s;
}

// Exact comparison with no tolerance: a result that differs in the last digit because of threads
// or the cache counts as a difference.
bool Same(const CropRotationBatch& a, const CropRotationBatch& b)
{
    return a.UseCodes == b.UseCodes && a.SoilValues == b.SoilValues && a.CropShares == b.CropShares
        && a.RotationCrops == b.RotationCrops;
}

struct RunResult {
    double batchMs = 0;
    double baselineMs = 0; // scaled to every unit
    int sampledUnits = 0;
    bool identical = true;
    long solves = 0, hits = 0;
};

// Runs the units as a region run (one cache for all), then the baseline on
// every stride-th unit.
RunResult Run(const Region& region, const std::vector<std::vector<int>>& units, int stride)
{
    // The stride must be positive, since it is used as a divisor; main leaves a run out when its
    // stride is 0. Unit 0 is always sampled, so the scaling at the end has soils to divide by.
    RunResult result;
    const RotationSettings settings = Settings();
    // The batches are built before the clock starts, so batchMs covers the calculation alone. They
    // are kept afterwards, because the baseline is compared with their results.
    std::vector<CropRotationBatch> batches;
    for (const auto& unit : units)
        batches.push_back(MakeBatch(region, unit));

    // The cache belongs to this call, so the distinct run can't profit from programmes solved in
    // the region-like one.
    RotationCache cache;
    RotationStats stats;
    BatchControl control;
    control.cache = &cache;
    control.stats = &stats;
    QString error;
    auto start = Clock::now();
    for (auto& batch : batches) {
        if (!CalculateCropRotations(batch, settings, control, &error)) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            std::exit(1);
        }
    }
    result.batchMs = Ms(start);
    // Read before the baseline starts; the baseline's control isn't given these counters, so
    // solves and hits describe the batch run only.
    result.solves = stats.solves;
    result.hits = stats.cacheHits;

    BatchControl plain;
    plain.threads = 1;
    plain.memoise = false;
    double sampledMs = 0;
    int sampledSoils = 0, allSoils = 0;
    for (size_t k = 0; k < units.size(); ++k) {
        // Counted before the skip, since the scaling needs the soils of all units, not just the
        // sampled ones.
        allSoils += static_cast<int>(units[k].size());
        if (k % stride != 0)
            continue;
        // A fresh batch from the same soils, because the one in batches already holds results.
        // Building it is left out of the time.
        CropRotationBatch batch = MakeBatch(region, units[k]);
        start = Clock::now();
        CalculateCropRotations(batch, settings, plain, &error);
        sampledMs += Ms(start);
        sampledSoils += static_cast<int>(units[k].size());
        ++result.sampledUnits;
        result.identical = result.identical && Same(batch, batches[k]);
    }
    // Scales by soils, not units. With 500 units of 20 soils and stride 25, 20 units or 400 soils
    // are measured, and their time is multiplied by 10000 / 400 = 25.
    result.baselineMs = sampledMs * allSoils / sampledSoils;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    // A negative or non-numeric argument becomes 0, which leaves the run out.
    const int regionStride = argc > 1 ? std::max(0, std::atoi(argv[1])) : 25;
    const int distinctStride = argc > 2 ? std::max(0, std::atoi(argv[2])) : 5;
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("threads=%u\n", SolverSupportsThreads() ? cores : 1u);

    bool identical = true;
    // Region-like: 500 land-use units of 20 soils drawn from 500 programmes.
    if (regionStride > 0) {
        const Region region = MakeRegion(500, 11);
        // Soils are drawn with replacement by a generator separate from the region's. 10,000 draws
        // from 500 programmes use each about 20 times, which is what gives the shared cache its
        // hits.
        std::mt19937 rng(12);
        std::vector<std::vector<int>> units(500);
        for (auto& unit : units)
            for (int i = 0; i < SoilsPerUnit; ++i)
                unit.push_back(static_cast<int>(rng() % 500));
        const RunResult r = Run(region, units, regionStride);
        std::printf("soils=10000\ndistinct_programmes=500\n");
        std::printf("batch_ms=%.0f\nbaseline_ms=%.0f\nbaseline_measured_units=%d/500\nratio=%.4f\n", r.batchMs,
                    r.baselineMs, r.sampledUnits, r.batchMs / r.baselineMs);
        std::printf("solves=%ld\ncache_hits=%ld\n", r.solves, r.hits);
        // Pushes the first results out before the second run, which may take long, even when the
        // output goes to a file or pipe.
        std::fflush(stdout);
        identical = r.identical;
    }
    // Stride 0 for the distinct run also leaves out the single solves below.
    if (distinctStride == 0) {
        std::printf("identical=%d\n", identical ? 1 : 0);
        return identical ? 0 : 2;
    }
    // All distinct: 100 units of 20 soils, 2,000 programmes.
    Region region = MakeRegion(2000, 21);
    std::vector<std::vector<int>> units(100);
    // Profiles 0 to 19 go to unit 0 and 1980 to 1999 to unit 99, so no programme occurs twice.
    for (int i = 0; i < 2000; ++i)
        units[i / SoilsPerUnit].push_back(i);
    const RunResult r = Run(region, units, distinctStride);
    std::printf("distinct_soils=2000\n");
    std::printf("distinct_ms=%.0f\ndistinct_baseline_ms=%.0f\ndistinct_baseline_measured_units=%d/100\n"
                "distinct_ratio=%.4f\n",
                r.batchMs, r.baselineMs, r.sampledUnits, r.batchMs / r.baselineMs);
    identical = identical && r.identical;
    std::printf("identical=%d\n", identical ? 1 : 0);

    // Single solves: one programme of one field count, on the first 40 soils.
    std::vector<double> times;
    const RotationSettings settings = Settings();
    for (int p = 0; p < 40; ++p) {
        const SoilProfile& s = region.profiles[p];
        const Zone& z = region.zones[s.zone];
        const SoilInput soil{CropSpan(s.yields, 16),
                             CropSpan(s.humus, 16),
                             CropSpan(s.costs, 16),
                             s.ZI,
                             s.ZO,
                             s.classFlag,
                             s.restrictionFlag,
                             1};
        // Prepared once per soil and outside the clock; the times below are those of
        // SolveRotationModel alone.
        const ArableInput in
            = PrepareArableInput({CropSpan(z.shares, 16), CropSpan(z.prices, 16), z.manurePrice}, soil);
        // Field counts 6 to 10 give five solves per soil, 200 in all.
        for (int n = settings.minFields; n <= settings.maxFields; ++n) {
            const auto start = Clock::now();
            SolveRotationModel(n, in, settings);
            times.push_back(Ms(start));
        }
    }
    // Sorting puts the worst time last and the median in the middle; of 200 times, element 100 is
    // the upper of the two middle ones.
    std::sort(times.begin(), times.end());
    std::printf("single_solves=%zu\nsolve_median_ms=%.1f\nsolve_worst_ms=%.1f\n", times.size(), times[times.size() / 2],
                times.back());
    // Exit code 2 means the results differed from the baseline; a failed batch calculation exits
    // with 1 inside Run.
    return identical ? 0 : 2;
}
