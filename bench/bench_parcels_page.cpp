// The parcel register over a project of 1,000,000 parcels (offscreen).
//
// page: the parcels page (TfrmParcels) opened by the ribbon's "aParcels"
// command with its grid sorted by the total cost, descending, until its
// first screen is painted (the page built, its rows read by its own
// statement, the cost chain with its 40 columns, its grid shown and
// painted). The baseline is bare SQLite running the same statement with the
// same ORDER BY and LIMIT 100, reading every column of those 100 rows, on
// the same connection. Best of three, interleaved. For reference, the keys
// alone in that order (what the page reads at open).
// delete: every parcel the page shows deleted by the page's command on a
// copy of the project; the baseline is one bare DELETE FROM Parcels with the
// same cascades (the schema's foreign keys) on another copy. Best of two.
// Checked: the page shows every parcel and its first two total costs are
// the baseline's; the delete leaves no parcel nor kind row, as the baseline,
// and its history row counts the parcels deleted. Else error= and a non-zero
// exit. --page-only / --delete-only run one part.
#include "BenchDomains.h"
#include "ParcelsPageBench.h"
#include "ProjectGenerator.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelList.h"
#include "parcels/ParcelsPage.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/data/UserPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sqlite3.h>

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 900;
const QString kOrder = QStringLiteral("TotalCost DESC");

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

class AlwaysYes : public UserPrompt {
public:
    bool confirm(const QString&) override { return true; }
};

struct PageRun {
    double openMs = 0;
    long long paintedCells = 0;
    int rows = 0;
    double firstCost = 0, secondCost = 0;
};

// The page as the ribbon's command opens it: built, its rows read in the
// order chosen, shown and painted.
PageRun openPage(Tdm& module)
{
    PageRun run;
    QElapsedTimer t;
    t.start();
    bench::PageOptions options;
    options.sortField = QStringLiteral("TotalCost");
    options.ascending = false;
    options.width = kWidth;
    options.height = kHeight;
    auto page = bench::OpenParcelsPage(module, options);
    if (!page)
        return run;
    run.openMs = elapsedMs(t);
    QObject::connect(page->Grid, &TPexDBGrid::dataCellPainted, [&run] { ++run.paintedCells; });
    page->Grid->viewport()->repaint(); // the cells of the first screen, counted
    run.rows = page->RecordCount();
    DataSet& ds = bench::PageRows(*page);
    ds.first();
    run.firstCost = ds.fieldByName(QStringLiteral("TotalCost"))->value().toDouble();
    ds.next();
    run.secondCost = ds.fieldByName(QStringLiteral("TotalCost"))->value().toDouble();
    bench::ClosePage(page);
    return run;
}

// The page's statement in the page's order (the key breaks ties), with
// the columns given; null (the error printed) when SQLite refuses it.
sqlite3_stmt* prepareOrdered(sqlite3* db, const QString& columns, const QString& select,
                             const QString& limit = QString())
{
    const QByteArray sql = (QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM (\n") + select
                            + QStringLiteral("\n) AS _q ORDER BY \"TotalCost\" DESC, \"ID\"") + limit)
                               .toUtf8();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
        std::printf("error=%s\n", sqlite3_errmsg(db));
        sqlite3_finalize(s);
        return nullptr;
    }
    return s;
}

// The same statement and order, the first 100 rows (LIMIT 100) with every
// column; the first two total costs into costs.
double pageBaselineMs(sqlite3* db, const QString& select, double costs[2])
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = prepareOrdered(db, QStringLiteral("*"), select, QStringLiteral(" LIMIT 100"));
    if (!s)
        return 0;
    const int columns = sqlite3_column_count(s);
    int costColumn = -1;
    for (int c = 0; c < columns; ++c)
        if (QString::fromUtf8(sqlite3_column_name(s, c)) == QLatin1String("TotalCost"))
            costColumn = c;
    size_t bytes = 0;
    for (int row = 0; sqlite3_step(s) == SQLITE_ROW; ++row) {
        if (row < 2 && costColumn >= 0)
            costs[row] = sqlite3_column_double(s, costColumn);
        for (int c = 0; c < columns; ++c) {
            sqlite3_column_text(s, c);
            bytes += size_t(sqlite3_column_bytes(s, c));
        }
    }
    sqlite3_finalize(s);
    if (bytes == 0)
        std::printf("# page baseline read nothing\n");
    return elapsedMs(t);
}

// For reference: only what the page must read at open, every key in the
// order (the sort carries the key and the cost, not every column).
double keysReferenceMs(sqlite3* db, const QString& select)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = prepareOrdered(db, QStringLiteral("\"ID\""), select);
    if (!s)
        return 0;
    qint64 sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        sum += sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    if (sum == 0)
        std::printf("# keys reference read nothing\n");
    return elapsedMs(t);
}

QString copyOf(const QString& project, const QString& name)
{
    const QString path = QFileInfo(project).absolutePath() + QLatin1Char('/') + name;
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (!QFile::copy(project, path))
        return {};
    return path;
}

void removeCopy(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// The page's delete-all over the whole region of a copy.
double deleteAllMs(const QString& path, int* deleted, int* left, int* logged)
{
    Tdm module;
    AlwaysYes yes;
    module.setPrompt(&yes);
    if (!bench::OpenProject(module, path))
        return 0;
    sqlite3* db = module.handle();
    const int before = QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Parcels")).toInt();
    double ms = 0;
    {
        bench::PageOptions options;
        options.width = kWidth;
        options.height = kHeight;
        auto page = bench::OpenParcelsPage(module, options);
        if (!page)
            return 0;
        QElapsedTimer t;
        t.start();
        page->tbDeleteAllClick();
        QApplication::processEvents();
        ms = elapsedMs(t);
        bench::ClosePage(page);
    }
    *left = QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Parcels")).toInt();
    for (int k = 1; k <= 7; ++k)
        *left += QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Type%1").arg(k)).toInt();
    *deleted = before - QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Parcels")).toInt();
    *logged = QueryValue(db,
                         QStringLiteral("SELECT MAX(Logs.Count) FROM Logs JOIN Operations ON Operations.ID = "
                                        "Logs.OperationID WHERE Operations.ProgName = 'tbDeleteAll'"))
                  .toInt();
    return ms;
}

int parcelsIn(const QString& path)
{
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        n = QueryValue(db, QStringLiteral("SELECT count(*) FROM Parcels")).toInt();
    sqlite3_close(db);
    return n;
}

double deleteBaselineMs(const QString& path, int* left)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::printf("error=baseline copy not opened\n");
        return 0;
    }
    ConfigureSqliteHandle(db, false); // foreign keys on, the same journal
    QElapsedTimer t;
    t.start();
    ExecSql(db, QStringLiteral("BEGIN"));
    ExecSql(db, QStringLiteral("DELETE FROM Parcels"));
    ExecSql(db, QStringLiteral("COMMIT"));
    const double ms = elapsedMs(t);
    *left = 0;
    for (int k = 1; k <= 7; ++k)
        *left += QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Type%1").arg(k)).toInt();
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString project = bench::GeneratedProject();
    const bool pageOnly = argc > 1 && QByteArray(argv[1]) == "--page-only";
    const bool deleteOnly = argc > 1 && QByteArray(argv[1]) == "--delete-only";

    { // a running program has painted windows before: fonts and style are loaded
        TPexDBGrid warm;
        warm.resize(200, 100);
        warm.show();
        QApplication::processEvents();
    }

    QStringList errors;
    PageRun best;
    best.openMs = 1e300;
    double pageBase = 1e300, keysRef = 1e300;
    if (!deleteOnly) {
        Tdm module;
        if (!bench::OpenProject(module, project))
            return 1;
        QString warning;
        const QString select = ParcelListSelect(module, &warning);
        if (!warning.isEmpty())
            errors << warning;
        const int parcels = QueryValue(module.handle(), QStringLiteral("SELECT count(*) FROM Parcels")).toInt();
        double costs[2] = {0, 0};
        pageBaselineMs(module.handle(), select, costs); // the file cache the same for both
        for (int run = 0; run < 3; ++run) {
            pageBase = std::min(pageBase, pageBaselineMs(module.handle(), select, costs));
            keysRef = std::min(keysRef, keysReferenceMs(module.handle(), select));
            const PageRun r = openPage(module);
            if (r.rows != parcels)
                errors << QStringLiteral("the page shows %1 parcels of %2").arg(r.rows).arg(parcels);
            else if (r.firstCost != costs[0] || r.secondCost != costs[1])
                errors << QStringLiteral("the page's first total costs %1;%2, the baseline's %3;%4")
                              .arg(r.firstCost)
                              .arg(r.secondCost)
                              .arg(costs[0])
                              .arg(costs[1]);
            if (r.openMs < best.openMs)
                best = r;
        }
    }

    double deleteMs = 1e300, deleteBase = 1e300;
    int deleted = 0, left = 0, baseLeft = 0, logged = 0;
    if (!pageOnly) {
        for (int run = 0; run < 2; ++run) {
            const QString a = copyOf(project, QStringLiteral("delete-page.nuva"));
            const QString b = copyOf(project, QStringLiteral("delete-baseline.nuva"));
            if (a.isEmpty() || b.isEmpty()) {
                std::printf("error=copies not written\n");
                return 1;
            }
            deleteBase = std::min(deleteBase, deleteBaselineMs(b, &baseLeft));
            removeCopy(b);
            const int before = parcelsIn(a);
            deleteMs = std::min(deleteMs, deleteAllMs(a, &deleted, &left, &logged));
            removeCopy(a);
            if (deleted != before || left != 0 || baseLeft != 0 || logged != deleted)
                errors << QStringLiteral("delete: %1 of %2 parcels deleted, %3 rows left (baseline %4), history %5")
                              .arg(deleted)
                              .arg(before)
                              .arg(left)
                              .arg(baseLeft)
                              .arg(logged);
        }
    }

    if (!deleteOnly) {
        std::printf("rows=%d\n", best.rows);
        std::printf("painted_cells=%lld\n", best.paintedCells);
        std::printf("first_total_costs=%.2f;%.2f\n", best.firstCost, best.secondCost);
        std::printf("page_open_ms=%.1f\n", best.openMs);
        std::printf("page_baseline_ms=%.1f\n", pageBase);
        std::printf("page_ratio=%.2f\n", best.openMs / std::max(pageBase, 0.001));
        std::printf("page_keys_reference_ms=%.1f\n", keysRef);
    }
    if (!pageOnly) {
        std::printf("deleted=%d\n", deleted);
        std::printf("history_count=%d\n", logged);
        std::printf("rows_left=%d\n", left);
        std::printf("baseline_rows_left=%d\n", baseLeft);
        std::printf("delete_all_ms=%.1f\n", deleteMs);
        std::printf("delete_baseline_ms=%.1f\n", deleteBase);
        std::printf("delete_ratio=%.2f\n", deleteMs / std::max(deleteBase, 0.001));
    }
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return bench::ReportErrors(errors);
}
