// The cost columns over the 1,000,000-parcel project: the parcel-list
// statement sorted by TotalCost (first 100 rows read) and the statistics
// statement summed by district, under the two-band minimum-cost scale. The
// baselines sort the stored Cost and sum it by district with no computed
// column. Best of three runs each.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

#include "BenchDomains.h"
#include "ProjectGenerator.h"
#include "parcels/CostChain.h"
#include "shell/Database.h"

namespace {

// The time covers prepare, the steps and finalize, so a sort that SQLite does inside the first
// step is counted. Column 1 is read on every row, so the statement must yield at least two
// columns.
double runMs(sqlite3* db, const QString& sql, int maxRows)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = nullptr;
    // The UTF-8 bytes are a temporary that lives until the end of this call, which is long enough
    // because SQLite keeps its own copy of the text.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
        std::printf("error=%s\n", sqlite3_errmsg(db));
        return -1;
    }
    int rows = 0;
    double sum = 0;
    // The row limit is tested before the step, so with maxRows 100 a 101st step is never made.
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
    // The start value is above any real timing, so the first run replaces it. The minimum is kept
    // because other load on the machine can only add time.
    double best = 1e300;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, run());
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const QString path = bench::GeneratedProject();
    // Opened read-only, so the runs leave the generated project as it was.
    QSqlDatabase conn = OpenConnection(path, QStringLiteral("bench_cost_chain"), OpenMode::ReadOnly);
    sqlite3* db = SqliteHandle(conn);

    const CostChainSettings settings{4, 2, {3, 0, 0, {{1, 1500, false}, {5, 300, true}}}};
    const QString list = CostChainSelect(CostChainShapeFor(CostChainUse::ParcelList, settings), settings,
                                         {QStringLiteral("Parcels.ID"), QStringLiteral("Parcels.CadastralNo"),
                                          QStringLiteral("Parcels.KLADR"), QStringLiteral("Parcels.Address")},
                                         QStringLiteral("Parcels"))
        + QStringLiteral(" ORDER BY TotalCost DESC");
    // TotalCost is not among the columns passed in, so CostChainSelect itself has to yield it
    // under that name for this SUM and for the ORDER BY above.
    const QString stats = QStringLiteral("SELECT KLADR, SUM(TotalCost) FROM (")
        + CostChainSelect(CostChainShapeFor(CostChainUse::KindStatistics, settings), settings,
                          {QStringLiteral("Parcels.KLADR")}, QStringLiteral("Parcels"))
        + QStringLiteral(") GROUP BY KLADR");
    const QString listBase = QStringLiteral("SELECT ID, Cost FROM Parcels ORDER BY Cost DESC");
    const QString statsBase = QStringLiteral("SELECT KLADR, SUM(Cost) FROM Parcels GROUP BY KLADR");

    runMs(db, listBase, 100); // warm the file cache
    const double listMs = bestOf3([&] { return runMs(db, list, 100); });
    const double listBaseMs = bestOf3([&] { return runMs(db, listBase, 100); });
    // 1 << 30 is 1,073,741,824, far more than the districts, so the grouped statements are read to
    // their end.
    const double statsMs = bestOf3([&] { return runMs(db, stats, 1 << 30); });
    const double statsBaseMs = bestOf3([&] { return runMs(db, statsBase, 1 << 30); });

    std::printf("list_sorted_ms=%.1f\nlist_sorted_baseline_ms=%.1f\n", listMs, listBaseMs);
    std::printf("stats_ms=%.1f\nstats_baseline_ms=%.1f\n", statsMs, statsBaseMs);
    std::printf("peak_rss_mb=%.0f\n", bench::PeakRssMb());
    // Qt expects no QSqlDatabase copy to be left when a connection is removed, so conn is emptied
    // first. The raw db handle must not be used from here on.
    conn = QSqlDatabase();
    CloseConnection(QStringLiteral("bench_cost_chain"));
    return 0;
}
