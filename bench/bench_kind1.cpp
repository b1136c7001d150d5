// Yields, incomes, costs and humus balances of 100,000 soil varieties of a
// generated project, against reading the same soil rows with one SELECT.
// Prints calc_ms, read_ms and their ratio.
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

constexpr int kUnits = 1000;
constexpr int kSoilsPerUnit = 100;
constexpr int kRegisterSoils = 5000;
constexpr int kZones = 3;

class Writer {
public:
    explicit Writer(const QSqlDatabase& db) : db_(db) { }
    void exec(const QString& sql)
    {
        QSqlQuery q(db_);
        if (!q.exec(sql))
            fail(sql, q);
    }
    // INSERT INTO table (columns) VALUES (?, ...): one prepared statement per table.
    void insert(const QString& table, const QStringList& columns, const std::vector<QVariantList>& rows)
    {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << "?";
        QSqlQuery q(db_);
        const QString sql
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(", "), marks.join(", "));
        if (!q.prepare(sql))
            fail(sql, q);
        for (const QVariantList& row : rows) {
            for (int i = 0; i < row.size(); ++i)
                q.bindValue(i, row[i]);
            if (!q.exec())
                fail(sql, q);
        }
    }

private:
    QSqlDatabase db_;
    [[noreturn]] static void fail(const QString& sql, const QSqlQuery& q)
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        std::exit(1);
    }
};

QStringList Numbered(const char* prefix, int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QString::fromLatin1(prefix) + QString::number(i);
    return list;
}

// Rows of key values followed by one value per column.
void FillTable(Writer& w, const QString& table, const QStringList& keys, const std::vector<std::vector<int>>& keyRows,
               const QStringList& columns, std::mt19937& rng)
{
    std::uniform_real_distribution<double> factor(0.6, 1.1);
    std::vector<QVariantList> rows;
    for (const auto& k : keyRows) {
        QVariantList row;
        for (int v : k)
            row << v;
        for (int i = 0; i < columns.size(); ++i)
            row << factor(rng);
        rows.push_back(row);
    }
    w.insert(table, keys + columns, rows);
}

std::vector<std::vector<int>> Range(int from, int to)
{
    std::vector<std::vector<int>> keys;
    for (int i = from; i <= to; ++i)
        keys.push_back({i});
    return keys;
}

std::vector<std::vector<int>> Pairs(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<std::vector<int>> keys;
    for (int x : a)
        for (int y : b)
            keys.push_back({x, y});
    return keys;
}

void GenerateNormativeTables(Writer& w, std::mt19937& rng)
{
    const QStringList cropColumns = QStringList{"V1"} + Numbered("V", 5, 13);
    const QStringList lithColumns = Numbered("L", 1, 30);
    const std::vector<int> groups = {341, 342, 371, 372, 711};
    const std::vector<int> lithologies = {2, 3, 4, 5, 6, 12, 21, 24, 27, 28, 29, 30};
    FillTable(w, "KoefK1", {"PercentG"}, Range(10, 80), {"VAll"}, rng);
    FillTable(w, "KoefK11", {"PercentG"}, Range(5, 9), {"V1", "V5", "V6", "V9", "V12", "VAll"}, rng);
    FillTable(w, "KoefK2", {"HeightG"}, Range(1, 160), {"VAll"}, rng);
    FillTable(w, "KoefK3", {"PercentGl"}, Range(1, 80), {"VAll"}, rng);
    FillTable(w, "KoefK5", {"VegetableID"}, Range(1, 13), {"VAll"}, rng);
    FillTable(w, "KoefK6", {"PochvaID", "PriznakDopID"}, Pairs({67, 68, 69, 87}, {48, 49, 50}), {"VAll"}, rng);
    FillTable(w, "T5_1", {"VegetableID"}, Range(1, 13), Numbered("P", 8, 14), rng);
    FillTable(w, "T5_2", {"VegetableID"}, Range(1, 13), Numbered("P", 15, 20), rng);
    FillTable(w, "T5_3", {"PriznakDopID"}, Range(44, 47), cropColumns, rng);
    FillTable(w, "T5_4_5_6", {"LitologyID"}, Range(1, 30), cropColumns, rng);
    for (const char* t : {"T5_7", "T5_15"})
        FillTable(w, t, {"PochvaID", "LitologyID"}, Pairs(groups, lithologies), cropColumns, rng);
    FillTable(w, "T5_17", {"PochvaID", "LitologyID"}, Pairs(groups, lithologies), {"V6"}, rng);
    std::vector<std::vector<int>> byGroup;
    for (int g : groups)
        byGroup.push_back({g});
    for (const char* t : {"T5_8", "T5_14"})
        FillTable(w, t, {"PochvaID"}, byGroup, cropColumns, rng);
    FillTable(w, "T5_18", {"PochvaID"}, byGroup, {"V6"}, rng);
    const std::vector<int> features = {0, 25, 26, 27, 28, 29, 30};
    for (const char* t : {"T5_9", "T5_13"})
        FillTable(w, t, {"VegetableID", "PriznakDopID"}, Pairs({1, 5, 6, 7, 8, 10, 11}, features), lithColumns, rng);
    std::vector<std::vector<int>> byFeature;
    for (int f : features)
        byFeature.push_back({f});
    FillTable(w, "T5_16", {"PriznakDopID"}, byFeature, lithColumns, rng);
    FillTable(w, "T5_10", {"LitologyID", "HeightGMin"}, {{2, 0}, {2, 41}, {3, 0}, {9, 0}, {12, 0}, {13, 0}},
              Numbered("P", 1, 5), rng);
    std::vector<int> t511 = {21, 57, 83};
    for (int f = 32; f <= 43; ++f)
        t511.push_back(f);
    FillTable(w, "T5_11", {"PriznakDopID", "PriznakMelioratID"}, Pairs(t511, {0, 1, 3}), {"V5", "VAll"}, rng);
    FillTable(w, "T5_12", {"LitologyID"}, Range(15, 20), cropColumns, rng);

    std::vector<QVariantList> equations;
    for (int crop = 1; crop <= 14; ++crop) {
        equations.push_back({crop, 0, 40, 0.9, 2, 0.1, 1, 0.3, 4});
        equations.push_back({crop, 40, 100000, 0.8, 5, 0.12, 1, 0.25, 6});
    }
    w.insert("Uravnenia", {"VegetableID", "Ymin", "Ymax", "a1", "b1", "a2", "b2", "a3", "b3"}, equations);
    w.insert("MSostav", {"ID", "K"}, {{1, 1.3}, {2, 1.2}, {3, 1.1}, {4, 1.0}, {5, 0.9}});
    w.exec("UPDATE Vegetables SET G8 = 2.1, G9 = 0.6, G10 = 0.8, G11 = 1.2, G17 = 0.7, G20 = 0.4, G22 = 5, "
           "G25 = 0.9, G31 = 0.2");
}

void GenerateProject(const QSqlDatabase& db)
{
    std::mt19937 rng(20261212);
    Writer w(db);
    w.exec("BEGIN");
    GenerateNormativeTables(w, rng);

    std::vector<QVariantList> zones, prices;
    for (int z = 1; z <= kZones; ++z) {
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
        const bool peat = pochva / 10 == 67 || pochva / 10 == 68 || pochva == 852;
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
    auto run = [&](bool dataProtocol) {
        Run result;
        QElapsedTimer t;
        t.start();
        const CalcInputs inputs = LoadCalcInputs(db);
        YieldOptions options;
        options.dataProtocol = dataProtocol;
        const YieldResults yields = CalculateYields(soils, inputs, options);
        for (int r = 0; r < yields.rows; ++r) {
            const HumusBalance b = CalculateHumusBalance(soils[r], yields.YieldRow(r), inputs, true);
            result.manureCost += b.manureCost;
            result.humusErrors += !b.ok();
        }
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
    db = QSqlDatabase();
    CloseConnection("bench_kind1");
    return 0;
}
