// Yields, incomes, costs and humus balances of 100,000 soil varieties of a
// generated project, against reading the same soil rows with one SELECT.
// Prints calc_ms, read_ms and their ratio.
#include "BenchDomains.h"
#include "Kind1Tables.h"
#include "shell/Database.h"
#include "soil_valuation/kind1/HumusBalance.h"
#include "soil_valuation/kind1/Kind1Loader.h"
#include "soil_valuation/kind1/Yields.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

namespace {

using namespace bench;

// Units times soils per unit gives the 100,000 rows of ZorPochvy; they share 5,000 register rows,
// about twenty uses each.
constexpr int kUnits = 1000;
constexpr int kSoilsPerUnit = 100;
constexpr int kRegisterSoils = 5000;
constexpr int kZones = 3;

void GenerateProject(const QSqlDatabase& db)
{
    // The fixed seed repeats the same draws on each run, so the printed counts and sums stay
    // comparable. GenerateNormativeTables gets the same generator first: a changed number of draws
    // there shifts the register rows below.
    std::mt19937 rng(20261212);
    Writer w(db);
    w.exec("BEGIN");
    GenerateNormativeTables(w, rng);

    std::vector<QVariantList> zones, prices;
    for (int z = 1; z <= kZones; ++z) {
        // Values follow the column order of the insert below: five named columns, VK5 to VK13,
        // then VP1 to VP14, 28 in all. The VP values add up to 100.
        zones.push_back({z,   2.5 + z * 0.3,
                         0.5, 2.0,
                         250, 6.5,
                         2.0, 3.0,
                         5.0, 1.1,
                         0.6, 9.0,
                         0.8, 0.7,
                         20,  10,
                         10,  5,
                         5,   15,
                         5,   5,
                         5,   0,
                         0,   5,
                         5,   10});
        for (int crop = 1; crop <= 13; ++crop)
            prices.push_back({z, crop, 500 + 10 * crop});
    }
    w.insert("AgroZones",
             QStringList{"\"No\"", "AP", "G1T", "MGP", "Cena1T"} + Numbered("VK", 5, 13) + Numbered("VP", 1, 14),
             zones);
    w.insert("VegetableCosts", {"AgroZoneNo", "VegetableID", "CenaV"}, prices);

    std::vector<QVariantList> costs;
    for (int id = 1; id <= 20; ++id) {
        QVariantList row{id, QStringLiteral("Набор %1").arg(id)};
        for (int i = 0; i < 32; ++i)
            row << 1000.0 + id + i;
        costs.push_back(row);
    }
    w.insert("Zatraty", QStringList{"ID", "\"Name\""} + Numbered("ZV", 1, 16) + Numbered("ZU", 1, 16), costs);

    std::vector<QVariantList> units;
    // Qt reads two digits after the percent sign, so the marker in the code is %10 with eight
    // zeros after it. Unit 1 gets 0100200000000, 13 characters; all codes start with 01, the
    // region that main selects.
    for (int u = 1; u <= kUnits; ++u)
        units.push_back({u, QStringLiteral("Хозяйство %1").arg(u),
                         QStringLiteral("01%1000000000").arg(u % 20 + 1, 3, 10, QChar('0'))});
    w.insert("Zors", {"ID", "\"Name\"", "KLADR"}, units);

    const int soilTypes[] = {341, 342, 361, 371, 372, 601, 611, 711, 751, 775, 741,
                             752, 781, 821, 625, 201, 671, 681, 852, 500, 431, 512};
    const int featurePool[] = {0, 0, 0, 0, 3, 9, 12, 16, 21, 26, 32, 38, 45, 48, 51, 52, 54, 57, 98, 99};
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    std::vector<QVariantList> register_;
    for (int id = 1; id <= kRegisterSoils; ++id) {
        const int pochva = soilTypes[pick(rng) % std::size(soilTypes)];
        // Of the types above this holds for 671, 681 and 852. Their rows get LitologyID 15 to 20
        // and a fourth feature of 48, the others 1 to 30 and 0.
        const bool peat = pochva / 10 == 67 || pochva / 10 == 68 || pochva == 852;
        // The remainder is taken before the division, so the last value is 1 for remainders 0 to 7
        // and 2 for 8 and 9.
        QVariantList row{id, QStringLiteral("%1-%2").arg(pochva).arg(id, 5, 10, QChar('0')), pochva,
                         peat ? 15 + pick(rng) % 6 : 1 + pick(rng) % 30, 1 + pick(rng) % 10 / 8};
        for (int f = 0; f < 6; ++f)
            row << (f < 3 ? featurePool[pick(rng) % std::size(featurePool)] : (f == 3 && peat ? 48 + f % 3 : 0));
        row << 1.0 + pick(rng) % 70 / 10.0 << 10 + pick(rng) % 150 << 5 + pick(rng) % 70;
        register_.push_back(row);
    }
    w.insert("RegPochvy",
             QStringList{"ID", "Code", "PochvaID", "LitologyID", "PriznakPrigodnID"} + Numbered("PriznID", 1, 6)
                 + QStringList{"PercentG", "HeightG", "PercentGl"},
             register_);

    // Unit 1 starts with register soil 38, zone 2 and cost set 2, then soil 91, zone 3 and set 3.
    // As 53 shares no factor with 5,000, the 100 soils of one unit all differ.
    std::vector<QVariantList> varieties;
    for (int u = 1; u <= kUnits; ++u)
        for (int k = 0; k < kSoilsPerUnit; ++k)
            varieties.push_back(
                {u, 1 + (u * 37 + k * 53) % kRegisterSoils, 1 + (u + k) % kZones, 1.5, 1 + (u + k) % 20});
    w.insert("ZorPochvy", {"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"}, varieties);
    w.exec("COMMIT");
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.nuva");
    if (!QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), path)) {
        std::fprintf(stderr, "Kadastr.mdb not found beside the program\n");
        return 1;
    }
    QSqlDatabase db = OpenConnection(path, "bench_kind1");
    GenerateProject(db);

    using namespace kind1;
    QElapsedTimer timer;
    timer.start();
    // Both runs below reuse these rows, so calc_ms does not include reading them.
    const std::vector<SoilRow> soils = LoadSoilRows(db, SoilSelection::ForKladr("0100000000000"));
    const qint64 readMs = timer.elapsed();

    // The chain as the value calculation runs it: yields, incomes, costs (with
    // the error protocol) and the humus balance of every soil.
    struct Run {
        qint64 ms = 0;
        int computed = 0;
        int errorLines = 0;
        int protocolLines = 0;
        int humusErrors = 0;
        double manureCost = 0;
    };
    // Loading the inputs is inside the timed part. The flag changes only the yield options; the
    // humus balance is called alike in both runs.
    auto run = [&](bool dataProtocol) {
        Run result;
        QElapsedTimer t;
        t.start();
        const CalcInputs inputs = LoadCalcInputs(db);
        YieldOptions options;
        options.dataProtocol = dataProtocol;
        const YieldResults yields = CalculateYields(soils, inputs, options);
        for (int r = 0; r < yields.rows; ++r) {
            // One index serves both the soil and its yields, so the result rows must keep the
            // order of soils.
            const HumusBalance b = CalculateHumusBalance(soils[r], yields.YieldRow(r), inputs, true);
            result.manureCost += b.manureCost;
            result.humusErrors += !b.ok();
        }
        // The time is taken before the counts below are gathered, which keeps them out of calc_ms.
        result.ms = t.elapsed();
        for (unsigned char c : yields.computed)
            result.computed += c;
        result.errorLines = yields.errors.lineCount();
        result.protocolLines = yields.data.lineCount();
        return result;
    };
    const Run chain = run(false);
    const Run withProtocol = run(true);

    std::printf("soils=%zu\n", soils.size());
    std::printf("computed=%d\n", chain.computed);
    std::printf("error_lines=%d\n", chain.errorLines);
    std::printf("humus_errors=%d\n", chain.humusErrors);
    std::printf("manure_cost_sum=%.2f\n", chain.manureCost);
    std::printf("calc_ms=%lld\n", static_cast<long long>(chain.ms));
    std::printf("read_ms=%lld\n", static_cast<long long>(readMs));
    std::printf("ratio=%.2f\n", readMs > 0 ? double(chain.ms) / double(readMs) : 0.0);
    // The same with the calculation protocol of every soil written as well.
    std::printf("protocol_lines=%d\n", withProtocol.protocolLines);
    std::printf("calc_protocol_ms=%lld\n", static_cast<long long>(withProtocol.ms));
    std::printf("ratio_protocol=%.2f\n", readMs > 0 ? double(withProtocol.ms) / double(readMs) : 0.0);
    // Qt wants no live copy of a connection when it is removed, so the handle is emptied before
    // the close.
    db = QSqlDatabase();
    CloseConnection("bench_kind1");
    return 0;
}
