// The cost columns over the 1,000,000-parcel project: the parcel-list
// statement sorted by TotalCost (first 100 rows read) and the statistics
// statement summed by district, each as built (levels kept apart) and with
// SQLite free to merge the levels; the baseline sorts the stored Cost and
// sums it by district with no computed column.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

#include "ProjectGenerator.h"
#include "parcels/CostChain.h"
#include "shell/Database.h"

namespace {

double runMs(sqlite3* db, const QString& sql, int maxRows)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
        std::printf("error=%s\n", sqlite3_errmsg(db));
        return -1;
    }
    int rows = 0;
    double sum = 0;
    while (rows < maxRows && sqlite3_step(s) == SQLITE_ROW) {
        sum += sqlite3_column_double(s, 1);
        ++rows;
    }
    sqlite3_finalize(s);
    if (rows == 0)
        std::printf("error=no rows (%g)\n", sum);
    return double(t.nsecsElapsed()) / 1e6;
}

double bestOf3(const std::function<double()>& run)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, run());
    return best;
}

int functionCalls(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, ("EXPLAIN " + sql).toUtf8().constData(), -1, &s, nullptr);
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        n += QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))).startsWith("Function");
    sqlite3_finalize(s);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = bench::GeneratedProject();
    QSqlDatabase conn = OpenConnection(path, QStringLiteral("bench_cost_chain"), OpenMode::ReadOnly);
    sqlite3* db = SqliteHandle(conn);

    const CostChainSettings settings{4, 2, {3, 0, 0, {{1, 1500, false}, {5, 300, true}}}};
    const QString list
        = CostChainSelect(CostChainShapeFor(CostChainUse::ParcelList, settings), settings,
                          {QStringLiteral("Parcels.ID"), QStringLiteral("Parcels.CadastralNo"),
                           QStringLiteral("Parcels.KLADR"), QStringLiteral("Parcels.Address")},
                          QStringLiteral("Parcels"))
        + QStringLiteral(" ORDER BY TotalCost DESC");
    const QString stats = QStringLiteral("SELECT KLADR, SUM(TotalCost) FROM (")
        + CostChainSelect(CostChainShapeFor(CostChainUse::KindStatistics, settings), settings,
                          {QStringLiteral("Parcels.KLADR")}, QStringLiteral("Parcels"))
        + QStringLiteral(") GROUP BY KLADR");
    const auto merged = [](QString sql) { return sql.replace(QStringLiteral(" LIMIT -1"), QString()); };

    runMs(db, QStringLiteral("SELECT ID, Cost FROM Parcels ORDER BY Cost DESC"), 100); // warm the cache
    const double listMs = bestOf3([&] { return runMs(db, list, 100); });
    const double listMergedMs = bestOf3([&] { return runMs(db, merged(list), 100); });
    const double listBaseMs
        = bestOf3([&] { return runMs(db, QStringLiteral("SELECT ID, Cost FROM Parcels ORDER BY Cost DESC"), 100); });
    const double statsMs = bestOf3([&] { return runMs(db, stats, 1 << 30); });
    const double statsMergedMs = bestOf3([&] { return runMs(db, merged(stats), 1 << 30); });
    const double statsBaseMs = bestOf3(
        [&] { return runMs(db, QStringLiteral("SELECT KLADR, SUM(Cost) FROM Parcels GROUP BY KLADR"), 1 << 30); });

    std::printf("list_sorted_ms=%.1f\nlist_sorted_merged_ms=%.1f\nlist_sorted_baseline_ms=%.1f\n", listMs,
                listMergedMs, listBaseMs);
    std::printf("stats_ms=%.1f\nstats_merged_ms=%.1f\nstats_baseline_ms=%.1f\n", statsMs, statsMergedMs,
                statsBaseMs);
    std::printf("list_calls=%d\nlist_merged_calls=%d\n", functionCalls(db, list), functionCalls(db, merged(list)));
    if (qEnvironmentVariableIsSet("BENCH_MASK")) {
        const QByteArray mask = qgetenv("BENCH_MASK");
        const auto masked = [&](QString sql) {
            int at = 0, i = 0;
            QString out;
            for (;;) {
                const int next = sql.indexOf(QStringLiteral(" LIMIT -1"), at);
                if (next < 0)
                    break;
                out += sql.mid(at, next - at);
                if (i < mask.size() && mask[i] == '1')
                    out += QStringLiteral(" LIMIT -1");
                at = next + 9;
                ++i;
            }
            return out + sql.mid(at);
        };
        if (qEnvironmentVariableIsSet("BENCH_CACHE"))
            sqlite3_exec(db, ("PRAGMA cache_size=" + qgetenv("BENCH_CACHE")).constData(), nullptr, nullptr, nullptr);
        std::printf("mask=%s list=%.1f stats=%.1f\n", mask.constData(), bestOf3([&] { return runMs(db, masked(list), 100); }),
                    bestOf3([&] { return runMs(db, masked(stats), 1 << 30); }));
        return 0;
    }
    if (qEnvironmentVariableIsSet("BENCH_SQL")) {
        std::printf("%s\n", qPrintable(list));
        return 0;
    }
    if (qEnvironmentVariableIsSet("BENCH_EXTRA")) {
        const double roundMs = bestOf3([&] {
            return runMs(db,
                         QStringLiteral("SELECT KLADR, SUM(round(Cost, 2) + round(Cost*1.1, 2) + round(Cost*1.2, 2) + "
                                        "round(Cost*1.3, 2) + round(Cost*1.4, 2) + round(Cost*1.5, 2) + round(Cost*1.6, "
                                        "2) + round(Cost*1.7, 2) + round(Cost*1.8, 2) + round(Cost*1.9, 2)) FROM "
                                        "Parcels GROUP BY KLADR"),
                         1 << 30);
        });
        std::printf("ten_rounds_ms=%.1f\n", roundMs);
    }
    std::printf("peak_rss_mb=%.0f\n", bench::PeakRssMb());
    conn = QSqlDatabase();
    CloseConnection(QStringLiteral("bench_cost_chain"));
    return 0;
}
