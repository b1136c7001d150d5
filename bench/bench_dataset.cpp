// The rows of the parcels page over a project of 1,000,000 parcels: the
// page (TfrmParcels) opened by the ribbon's "aParcels" command, offscreen;
// timed is the page reading its rows again (its own statement, the cost
// chain with its 40 columns, in the order it shows them, no sort chosen)
// and the display texts of every column of its first 100 rows, then of its
// last 100 rows. The baseline is a bare prepared statement stepping through
// the keys of the same statement in the same order, in the same run.
// project_open_ms is the open routine of the data module on that project
// (every dataset it opens). Checked: the page shows every parcel and the
// texts were read; else error= and a non-zero exit.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

#include "BenchDomains.h"
#include "ParcelsPageBench.h"
#include "ProjectGenerator.h"
#include "parcels/ParcelsPage.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

// The keys of the statement in its order; the rows read.
int baseline(sqlite3* db, const QString& statement, const QString& key, double* ms)
{
    QElapsedTimer t;
    t.start();
    const QByteArray sql
        = (QStringLiteral("SELECT ") + QuoteIdent(key) + QStringLiteral(" FROM (\n") + statement + u')').toUtf8();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
        std::printf("error=baseline: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(s);
        return -1;
    }
    int rows = 0;
    long long sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        sum += sqlite3_column_int64(s, 0);
        ++rows;
    }
    sqlite3_finalize(s);
    *ms = double(t.nsecsElapsed()) / 1e6;
    return sum == 0 ? 0 : rows;
}

size_t readRows(DataSet& ds, int from, int to)
{
    size_t chars = 0;
    for (int r = from; r < to; ++r)
        for (int f = 0; f < ds.fieldCount(); ++f)
            chars += size_t(ds.displayTextAt(r, ds.field(f)).size());
    return chars;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = bench::GeneratedProject();
    Tdm module;
    QElapsedTimer openTimer;
    openTimer.start();
    if (!bench::OpenProject(module, path))
        return 1;
    const double projectOpenMs = double(openTimer.nsecsElapsed()) / 1e6;
    sqlite3* db = module.handle();
    auto page = bench::OpenParcelsPage(module);
    if (!page)
        return 1;
    DataSet& ds = bench::PageRows(*page);
    const QString statement = ds.rowsStatement();
    const int parcels = QueryValue(db, QStringLiteral("SELECT count(*) FROM Parcels")).toInt();
    QStringList errors;
    double baseMs = 0;
    baseline(db, statement, ds.keyField(), &baseMs); // warm the file cache the same for both

    // Best of three runs of each, interleaved, so that neither profits from
    // a warmer cache than the other.
    double openMs = 1e300, bestBase = 1e300;
    int count = 0, columns = 0;
    size_t chars = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        page->Reload();
        count = ds.recordCount();
        chars = readRows(ds, 0, std::min(100, count));
        ds.last();
        chars += readRows(ds, std::max(0, count - 100), count);
        openMs = std::min(openMs, double(t.nsecsElapsed()) / 1e6);
        columns = ds.fieldCount();
        const int baseRows = baseline(db, statement, ds.keyField(), &baseMs);
        bestBase = std::min(bestBase, baseMs);
        if (count != parcels || baseRows != parcels || chars == 0)
            errors << QStringLiteral("the page shows %1 rows, the baseline read %2, of %3 parcels (%4 characters)")
                          .arg(count)
                          .arg(baseRows)
                          .arg(parcels)
                          .arg(chars);
    }
    bench::ClosePage(page);

    std::printf("rows=%d\n", count);
    std::printf("columns=%d\n", columns);
    std::printf("chars_read=%zu\n", chars);
    std::printf("project_open_ms=%.1f\n", projectOpenMs);
    std::printf("open_ms=%.1f\n", openMs);
    std::printf("baseline_ms=%.1f\n", bestBase);
    std::printf("ratio=%.2f\n", openMs / std::max(bestBase, 0.001));
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return bench::ReportErrors(errors);
}
