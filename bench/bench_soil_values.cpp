// The specific cadastral value of the soil varieties of a whole region: a
// generated project of 10,000 soil varieties in 50 land-use units (synthetic
// normative tables), computed by the region run from reading the rows to the
// committed write-back (region_ms), against the kind-1 library and the
// rotation batch alone on the same inputs held in memory (region_baseline_ms),
// each with a rotation cache of its own.
//
// Usage: bench_soil_values [units] [soils per unit]
#include "BenchDomains.h"
#include "Kind1Tables.h"
#include "ProjectGenerator.h"
#include "shell/Database.h"
#include "soil_valuation/driver/SoilValues.h"
#include "soil_valuation/kind1/Kind1Loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

namespace {

using namespace bench;

constexpr int kRegisterSoils = 400;
// Must match the number of rows in the reference shares table below, which is indexed by zone
// number minus one.
constexpr int kZones = 3;
constexpr int kCostSets = 20;

// Soils of the register are each found in one subzone with one cost set, so
// that the units of the region share programmes as real units do.
void GenerateProject(const QSqlDatabase& db, int units, int soilsPerUnit)
{
    // The fixed seed repeats the same project on every run. The normative tables draw from this
    // generator first, so a change in their draws also changes the soils below.
    std::mt19937 rng(20261213);
    Writer w(db);
    // Everything up to the COMMIT at the end is one transaction, so the rows aren't committed
    // table by table.
    w.exec("BEGIN");
    GenerateNormativeTables(w, rng);

    std::vector<QVariantList> zones, prices;
    for (int z = 1; z <= kZones; ++z) {
        // Values are appended in the order of the column list given to the insert below: five
        // fixed columns, nine VK, then fourteen VP. A change to one list needs the same change to
        // the other.
        QVariantList row{z, 2.5 + z * 0.3, 0.5, 2.0, 250};
        for (double vk : {6.5, 2.0, 3.0, 5.0, 1.1, 0.6, 9.0, 0.8, 0.7})
            row << vk;
        // Reference rotations of 6 to 8 crops.
        const double shares[3][14] = {{30, 15, 10, 0, 10, 20, 5, 0, 0, 0, 0, 0, 0, 10},
                                      {25, 20, 0, 10, 5, 20, 0, 5, 5, 0, 0, 0, 0, 10},
                                      {30, 10, 15, 0, 0, 25, 5, 0, 0, 0, 5, 0, 0, 10}};
        // Each row of shares adds up to 100.
        for (double v : shares[z - 1])
            row << v;
        zones.push_back(row);
        // Crop 6 has one flat price; the others rise with crop and zone, from 625 for crop 1 in
        // zone 1 to 875 for crop 13 in zone 3.
        for (int crop = 1; crop <= 13; ++crop)
            prices.push_back({z, crop, crop == 6 ? 300 : 600 + 20 * crop + 5 * z});
    }
    w.insert("AgroZones",
             QStringList{"\"No\"", "AP", "G1T", "MGP", "Cena1T"} + Numbered("VK", 5, 13) + Numbered("VP", 1, 14),
             zones);
    w.insert("VegetableCosts", {"AgroZoneNo", "VegetableID", "CenaV"}, prices);

    std::vector<QVariantList> costs;
    // The sets differ only in their ZV values, by 10 per set: the first value is 850 in set 1 and
    // 1040 in set 20. The ZU values are the same in all sets.
    for (int id = 1; id <= kCostSets; ++id) {
        QVariantList row{id, QStringLiteral("Набор %1").arg(id)};
        for (int i = 1; i <= 16; ++i)
            row << 800.0 + 40 * i + 10 * id;
        for (int i = 1; i <= 16; ++i)
            row << 4.0 + i * 0.5;
        costs.push_back(row);
    }
    w.insert("Zatraty", QStringList{"ID", "\"Name\""} + Numbered("ZV", 1, 16) + Numbered("ZU", 1, 16), costs);

    std::vector<QVariantList> zors;
    // Qt reads place markers of up to two digits, so the marker in the KLADR template is %10 and
    // only the zeros after it remain as text. Unit 1 gets a code starting with 01002. The area
    // number is u % 10 + 1, so units share ten areas.
    for (int u = 1; u <= units; ++u)
        zors.push_back({u, QStringLiteral("Хозяйство %1").arg(u, 3, 10, QChar('0')),
                        QStringLiteral("01%1000000000").arg(u % 10 + 1, 3, 10, QChar('0'))});
    w.insert("Zors", {"ID", "\"Name\"", "KLADR"}, zors);

    const int soilTypes[] = {341, 342, 371, 372, 711, 611, 751, 775, 801, 935};
    // Half of the pool is 0, so about half of the draws give no feature.
    const int featurePool[] = {0, 0, 0, 0, 0, 0, 3, 12, 16, 26, 32, 45};
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    std::vector<QVariantList> register_;
    for (int id = 1; id <= kRegisterSoils; ++id) {
        const int pochva = soilTypes[pick(rng) % std::size(soilTypes)];
        QVariantList row{id, QStringLiteral("%1-%2").arg(pochva).arg(id, 4, 10, QChar('0')), pochva, 1 + pick(rng) % 12,
                         1};
        // Only the first two feature columns are drawn; the other four are 0.
        for (int f = 0; f < 6; ++f)
            row << (f < 2 ? featurePool[pick(rng) % std::size(featurePool)] : 0);
        // Addition binds tighter than <<, so this appends three separate values: 1.5 to 6.4, 20 to
        // 119 and 5 to 44.
        row << 1.5 + pick(rng) % 50 / 10.0 << 20 + pick(rng) % 100 << 5 + pick(rng) % 40;
        register_.push_back(row);
    }
    w.insert("RegPochvy",
             QStringList{"ID", "Code", "PochvaID", "LitologyID", "PriznakPrigodnID"} + Numbered("PriznID", 1, 6)
                 + QStringList{"PercentG", "HeightG", "PercentGl"},
             register_);

    std::vector<QVariantList> varieties;
    for (int u = 1; u <= units; ++u)
        for (int k = 0; k < soilsPerUnit; ++k) {
            // Each unit takes a run of consecutive register soils starting 37 further on than the
            // unit before, wrapping after 400. With 200 soils, unit 1 has 38 to 237 and unit 2 has
            // 75 to 274, so neighbouring units overlap.
            const int soil = 1 + (u * 37 + k) % kRegisterSoils;
            // Zone and cost set follow from the soil number alone, so a soil has the same pair in
            // every unit: soil 38 gets zone 3 and cost set 19. Drawing them per unit would lose
            // the shared programmes.
            varieties.push_back({u, soil, 1 + soil % kZones, 2.5, 1 + soil % kCostSets});
        }
    w.insert("ZorPochvy", {"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"}, varieties);
    w.insert("ProjectData2", {"VarName", "VarValue"}, {{"PP", "10"}, {"KK", "0.07"}});
    w.exec("COMMIT");
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const int units = argc > 1 ? std::atoi(argv[1]) : 50;
    const int soilsPerUnit = argc > 2 ? std::atoi(argv[2]) : 200;
    // Declared before the connection and so destroyed after it; the directory and the generated
    // project are removed when main returns.
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.nuva");
    if (!QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), path)) {
        std::fprintf(stderr, "Kadastr.mdb not found beside the program\n");
        return 1;
    }
    QSqlDatabase db = OpenConnection(path, "bench_soil_values");
    GenerateProject(db, units, soilsPerUnit);

    using namespace soilvalue;
    Session admin; // the one who may change the project
    admin.isAdmin = true;
    // The inputs in memory, for the baseline.
    const kind1::CalcInputs inputs = kind1::LoadCalcInputs(db);
    // Runs parallel to region: soilsByUnit[k] holds the rows of region[k]. Loaded before the clock
    // starts, so the baseline includes no reading.
    std::vector<std::vector<kind1::SoilRow>> soilsByUnit;
    const std::vector<RunUnit> region = UnitsOfRegion(db);
    for (const RunUnit& u : region)
        soilsByUnit.push_back(kind1::LoadSoilRows(db, kind1::SoilSelection::Unit(u.zorId)));

    // Baseline: the library and the batch alone.
    QElapsedTimer timer;
    SoilValuePlan plan;
    // An empty string means the plan was accepted; otherwise it is the reason for the refusal. 6
    // and 10 are the same limits as in the region run below.
    const QString refused = PrepareSoilValueRun(db, admin, RunScope::Region, region, 6, 10, &plan);
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(refused));
        return 1;
    }
    timer.start();
    long baselineSoils = 0;
    rotation::RotationStats baselineStats;
    {
        // The block ends the cache's life before the region run starts. The counters live outside
        // it because they are printed at the end.
        rotation::RotationCache cache;
        rotation::BatchControl control;
        control.cache = &cache;
        control.stats = &baselineStats;
        for (size_t k = 0; k < region.size(); ++k) {
            // A fresh copy for each unit, so one unit's return corrections don't carry over to the
            // next.
            rotation::RotationSettings settings = plan.settings;
            const ReturnCorrections& c = region[k].corrections;
            rotation::SetReturnCorrections(settings, c.potato, c.flax, c.sugarBeet, c.sunflower);
            UnitComputation computed;
            ComputeUnit(soilsByUnit[k], inputs, plan.zones, settings, control, &computed);
            baselineSoils += computed.batch.SoilCount;
        }
    }
    const qint64 baselineMs = timer.elapsed();

    // The region run: plan, rows read, computed and written back unit by unit.
    timer.restart();
    // Listing the units and planning are repeated inside the timed part, since the region run is
    // measured from its start. The plan is moved into the job and mustn't be used afterwards.
    SoilValuePlan regionPlan;
    PrepareSoilValueRun(db, admin, RunScope::Region, UnitsOfRegion(db), 6, 10, &regionPlan);
    SoilValueJob job(std::move(regionPlan));
    Feedback feedback;
    // Called directly, so it has finished when the clock is read below.
    const JobResult result = job.Run(feedback);
    const SoilValueReport report = result.Value<SoilValueReport>();
    const qint64 regionMs = timer.elapsed();
    if (!result.Succeeded()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
        return 1;
    }
    long written = 0, soils = 0;
    for (const UnitOutcome& u : report.units) {
        written += u.written;
        soils += u.soils;
    }

    std::printf("units=%zu\n", region.size());
    std::printf("soils=%ld\n", soils);
    std::printf("soils_computed=%ld\n", written);
    std::printf("soils_in_batches_baseline=%ld\n", baselineSoils);
    std::printf("rejected_lines=%lld\n", static_cast<long long>(report.protocol.size()));
    std::printf("baseline_solves=%ld\n", baselineStats.solves.load());
    std::printf("baseline_cache_hits=%ld\n", baselineStats.cacheHits.load());
    std::printf("region_ms=%lld\n", static_cast<long long>(regionMs));
    std::printf("region_baseline_ms=%lld\n", static_cast<long long>(baselineMs));
    // The timers count whole milliseconds, so a very small run may measure a baseline of 0; the
    // ratio is then printed as 0.00.
    std::printf("region_ratio=%.2f\n", baselineMs > 0 ? double(regionMs) / double(baselineMs) : 0.0);
    std::printf("peak_rss_mb=%.1f\n", PeakRssMb());
    // Releases this handle first, because Qt regards a connection as still in use while a
    // QSqlDatabase object refers to it.
    db = QSqlDatabase();
    CloseConnection("bench_soil_values");
    return 0;
}
