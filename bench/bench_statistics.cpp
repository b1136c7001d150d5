// The statistics of the results over the 1,000,000-parcel project (on a copy
// of its own, project-1m-stats.nuva, since the correction writes):
// - by district and segment, the caps applied, against bare SQLite running the
//   one GROUP BY KLADR, SegmentNo over the same chain columns;
// - the correction by district averages as the user's command runs it
//   (RunDistrictCorrection: its statistics pass by segment, then the caps;
//   three segments of the copy are made reference and capped ones), against
//   the bare GROUP BY above and the same per-district sums and UPDATEs run as
//   bare statements in one transaction; both must cap the same parcels;
// - by 100 leaves of a kind-3 grouping made here (10 ranges of a factor of
//   the user's values, each split into 10 ranges of the parcel's area) over
//   200,000 kind-3 parcels, against one full scan of those parcels' two
//   factor columns (Type3.FF901 and Parcels.Area).
// Best of three runs each. A result that differs from its baseline prints
// error= and the exit is non-zero. --subgroups-only runs the last part only
// (a part not run prints nothing).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

#include "BenchDomains.h"
#include "ProjectGenerator.h"
#include "market_model/groups/GroupClause.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "parcels/statistics/DistrictStatistics.h"
#include "parcels/statistics/SubgroupStatistics.h"
#include "shell/Database.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

namespace {

constexpr int kKind3Parcels = 200000;

double bestOf3(const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Steps every row of a bare statement; returns the sum of its column 2.
double stepAll(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
        std::printf("error=%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    double sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        sum += sqlite3_column_double(s, sqlite3_column_count(s) > 2 ? 2 : 0);
    sqlite3_finalize(s);
    return sum;
}

void exec(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::printf("error=%s\n", error);
        std::exit(1);
    }
}

// Segments 1 and 6 become reference ones, 3 and 7 capped ones; 200,000 kind-3
// rows keep a factor column; a grouping of 10 x 10 leaves over it and the area.
void prepare(sqlite3* db)
{
    exec(db, "UPDATE Segments SET CodeCalcVRI = '01:087' WHERE ID = 1");
    exec(db, "UPDATE Segments SET CodeCalcVRI = '03:012' WHERE ID = 3");
    exec(db, "UPDATE Segments SET CodeCalcVRI = '07:041' WHERE ID = 7");
    if (QueryValue(db, "SELECT count(*) FROM Factors WHERE ID = 901").toInt() > 0)
        return;
    exec(db, "BEGIN");
    exec(db,
         QStringLiteral("DELETE FROM Type3 WHERE ParcelID NOT IN (SELECT ParcelID FROM Type3 ORDER BY ParcelID "
                        "LIMIT %1)")
             .arg(kKind3Parcels));
    exec(db,
         "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES "
         "(901, 'Удаленность', 1, 'User', 2), (902, 'Площадь', 1, 'Area', 1)");
    exec(db, "ALTER TABLE Type3 ADD COLUMN FF901 DOUBLE");
    exec(db, "UPDATE Type3 SET FF901 = (ParcelID * 7919 % 1000) / 10.0");
    const int areaBounds[] = {0, 250, 500, 800, 1200, 1800, 2700, 4200, 7000, 14000, 3000000};
    exec(db, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (9000, 0, 'Группировка')");
    for (int a = 0; a < 10; ++a) {
        const int mid = 9001 + a;
        exec(db,
             QStringLiteral("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (%1, 9000, 'Удаленность %2')")
                 .arg(mid)
                 .arg(a + 1));
        exec(db,
             QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") "
                            "VALUES (%1, 901, %2, %3, 1, 1)")
                 .arg(mid)
                 .arg(a * 10)
                 .arg(a * 10 + 10));
        for (int b = 0; b < 10; ++b) {
            const int leaf = 10000 + a * 10 + b;
            exec(db,
                 QStringLiteral("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (%1, %2, 'Подгруппа %3.%4')")
                     .arg(leaf)
                     .arg(mid)
                     .arg(a + 1)
                     .arg(b + 1));
            exec(db,
                 QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, "
                                "\"Break\") VALUES (%1, 901, %2, %3, 1, 1), (%1, 902, %4, %5, 1, 1)")
                     .arg(leaf)
                     .arg(a * 10)
                     .arg(a * 10 + 10)
                     .arg(areaBounds[b])
                     .arg(areaBounds[b + 1]));
        }
    }
    exec(db, "COMMIT");
}

// The statistics by district and segment and the correction, each against
// its baseline.
void statisticsAndCorrection(const QSqlDatabase& conn, sqlite3* db, const std::vector<StatisticsNode>& nodes,
                             const CostChainSettings& settings, QStringList& errors)
{
    // ---- by segment ----------------------------------------------------------
    const QString bare
        = QStringLiteral("SELECT KLADR, SegmentNo, COUNT(ID), SUM(ParcelArea), MIN(TotalSCCost), "
                         "MAX(TotalSCCost), SUM(TotalCost) FROM (%1) GROUP BY KLADR, SegmentNo")
              .arg(CostChainSelect(CostChainShapeFor(CostChainUse::DistrictStatistics, settings), settings,
                                   {QStringLiteral("Parcels.ID"), QStringLiteral("Parcels.Area AS ParcelArea"),
                                    QStringLiteral("Parcels.KLADR"), QStringLiteral("Segments.SegmentNo AS SegmentNo")},
                                   QStringLiteral("Parcels LEFT JOIN Segments ON Parcels.SegmentID = Segments.ID")));
    stepAll(db, bare); // warm the file cache
    StatisticsTable table;
    const double statsMs
        = bestOf3([&] { table = ComputeDistrictStatistics(conn, nodes, StatisticsGrouping::Segment, true); });
    const double statsBaseMs = bestOf3([&] { stepAll(db, bare); });
    std::printf("stats_rows=%d\nstats_parcels=%.0f\n", int(table.rows.size()), table.rows.front().nodeCount);
    std::printf("stats_ms=%.1f\nstats_baseline_ms=%.1f\nstats_ratio=%.2f\n", statsMs, statsBaseMs,
                statsMs / statsBaseMs);

    // ---- the correction --------------------------------------------------------
    if (table.rows.empty() || table.rows.front().nodeCount
                                  != QueryValue(db, QStringLiteral("SELECT count(*) FROM Parcels")).toDouble())
        errors << QStringLiteral("the statistics count no parcel of the region");
    Session session;
    session.isAdmin = true;
    const StatisticsTable uncapped = ComputeDistrictStatistics(conn, nodes, StatisticsGrouping::Segment, false);
    int capped = 0;
    const double correctionMs = bestOf3([&] { capped = RunDistrictCorrection(conn, session, nodes).cappedNodes; });
    const QString cappedCount = QStringLiteral("SELECT count(*) FROM Parcels WHERE AvSCCost IS NOT NULL");
    const QString capsSum = QStringLiteral("SELECT total(AvSCCost) FROM Parcels");
    const int cappedParcels = QueryValue(db, cappedCount).toInt();
    const double caps = QueryValue(db, capsSum).toDouble();
    const QString sums = CorrectionSumsSql(settings);
    const QString update = CorrectionUpdateSql();
    const double correctionBaseMs = bestOf3([&] {
        stepAll(db, bare);
        exec(db, "BEGIN IMMEDIATE");
        exec(db, "UPDATE Parcels SET AvSCCost = NULL WHERE AvSCCost IS NOT NULL");
        for (const DistrictStats& row : uncapped.rows) {
            if (row.ownCount == 0 || row.ownArea <= 0.001)
                continue;
            const QString low = QLatin1Char('\'') + row.code + QLatin1Char('\'');
            const QString high = QStringLiteral("'%1' || char(1114111)").arg(row.code);
            sqlite3_stmt* s = nullptr;
            QString text = sums;
            text.replace(QStringLiteral("?1"), low).replace(QStringLiteral("?2"), high);
            sqlite3_prepare_v2(db, text.toUtf8().constData(), -1, &s, nullptr);
            sqlite3_step(s);
            const double cost = sqlite3_column_double(s, 0), area = sqlite3_column_double(s, 1);
            sqlite3_finalize(s);
            if (area <= 0.001)
                continue;
            QString u = update;
            u.replace(QStringLiteral("?1"), QString::asprintf("%lf", cost / area))
                .replace(QStringLiteral("?2"), low)
                .replace(QStringLiteral("?3"), high);
            exec(db, u);
        }
        exec(db, "COMMIT");
    });
    const int baseCappedParcels = QueryValue(db, cappedCount).toInt();
    const double baseCaps = QueryValue(db, capsSum).toDouble();
    if (capped <= 0 || cappedParcels != baseCappedParcels || std::abs(caps - baseCaps) > 1e-3 * std::max(1.0, caps))
        errors << QStringLiteral("the correction capped %1 nodes, %2 parcels (caps %3); the baseline %4 parcels (%5)")
                      .arg(capped)
                      .arg(cappedParcels)
                      .arg(caps)
                      .arg(baseCappedParcels)
                      .arg(baseCaps);
    std::printf("correction_nodes=%d\ncorrection_capped_parcels=%d\n", capped, cappedParcels);
    std::printf("correction_ms=%.1f\ncorrection_baseline_ms=%.1f\ncorrection_ratio=%.2f\n", correctionMs,
                correctionBaseMs, correctionMs / correctionBaseMs);
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const QString source = bench::GeneratedProject();
    const QString path = QFileInfo(source).absolutePath() + QStringLiteral("/project-1m-stats.nuva");
    if (!QFileInfo::exists(path) && !QFile::copy(source, path)) {
        std::printf("error=cannot copy %s\n", qPrintable(source));
        return 1;
    }
    const QString name = QStringLiteral("bench_statistics");
    QSqlDatabase conn = OpenConnection(path, name, OpenMode::Existing);
    sqlite3* db = SqliteHandle(conn);
    prepare(db);

    std::vector<StatisticsNode> nodes{{QStringLiteral("Регион"), QStringLiteral("0100000000000")}};
    {
        SqlStatement st(db, QStringLiteral("SELECT DISTINCT KLADR FROM Parcels ORDER BY KLADR"));
        while (st.step())
            nodes.push_back({st.value(0).toString(), st.value(0).toString()});
    }
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(conn, warning);
    const bool subgroupsOnly = argc > 1 && QByteArray(argv[1]) == "--subgroups-only";
    QStringList errors;
    if (!subgroupsOnly)
        statisticsAndCorrection(conn, db, nodes, settings, errors);

    // ---- by kind-3 subgroups -----------------------------------------------------
    const QString scan
        = QStringLiteral("SELECT Type3.FF901, Area FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID");
    stepAll(db, scan);
    StatisticsTable subgroups;
    int leaves = 0;
    const double subgroupsMs = bestOf3([&] {
        const std::vector<SubgroupLeaf> collected = CollectSubgroups(db, 9000);
        leaves = int(collected.size());
        subgroups = ComputeSubgroupStatistics(conn, nodes, collected, GroupRangeSource());
    });
    const double subgroupsBaseMs = bestOf3([&] { stepAll(db, scan); });
    std::printf("subgroups_leaves=%d\nsubgroups_parcels=%.0f\n", leaves, subgroups.rows.front().nodeCount);
    std::printf("subgroups_ms=%.1f\nsubgroups_baseline_ms=%.1f\nsubgroups_ratio=%.2f\n", subgroupsMs, subgroupsBaseMs,
                subgroupsMs / subgroupsBaseMs);
    if (leaves != 100 || subgroups.rows.empty() || subgroups.rows.front().nodeCount <= 0)
        errors << QStringLiteral("the subgroups: %1 leaves").arg(leaves);
    std::printf("peak_rss_mb=%.0f\n", bench::PeakRssMb());
    conn = QSqlDatabase();
    CloseConnection(name);
    return bench::ReportErrors(errors);
}
