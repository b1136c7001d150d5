// Opens the parcel list dataset of the data module on a project of
// 1,000,000 parcels and reads its first 100 rows, then its last 100 rows;
// the baseline is a bare prepared statement stepping through the keys of the
// same ordered query in the same run. project_open_ms is the open routine of
// the data module on that project (every dataset it opens, the result counts).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

#include "ProjectGenerator.h"
#include "shell/Database.h"
#include "shell/data/Tdm.h"

namespace {

double baselineMs(sqlite3* db)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID FROM Parcels WHERE ID > 0 ORDER BY CadastralNo", -1, &s, nullptr);
    long long sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        sum += sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    if (sum == 0)
        std::printf("baseline read no rows\n");
    return double(t.nsecsElapsed()) / 1e6;
}

size_t readRows(DataSet* ds, int from, int to)
{
    size_t chars = 0;
    for (int r = from; r < to; ++r)
        for (int f = 0; f < ds->fieldCount(); ++f)
            chars += size_t(ds->displayTextAt(r, ds->field(f)).size());
    return chars;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = bench::GeneratedProject();
    const QFileInfo info(path);
    Tdm module;
    module.session().projectFolder = info.absolutePath() + QLatin1Char('/');
    module.session().projectFileName = info.fileName();
    QElapsedTimer openTimer;
    openTimer.start();
    if (!module.OpenDatabase()) {
        std::printf("error=project not opened\n");
        return 1;
    }
    const double projectOpenMs = double(openTimer.nsecsElapsed()) / 1e6;
    sqlite3* db = module.handle();
    baselineMs(db); // warm the file cache the same for both

    // Best of three runs of each, interleaved, so that neither profits from
    // a warmer cache than the other.
    DataSet* ds = module.adsParcels;
    double openMs = 1e300, baseMs = 1e300;
    int count = 0;
    size_t chars = 0;
    for (int run = 0; run < 3; ++run) {
        ds->close();
        QElapsedTimer t;
        t.start();
        ds->open();
        count = ds->recordCount();
        chars = readRows(ds, 0, std::min(100, count));
        ds->last();
        chars += readRows(ds, std::max(0, count - 100), count);
        openMs = std::min(openMs, double(t.nsecsElapsed()) / 1e6);
        baseMs = std::min(baseMs, baselineMs(db));
    }

    std::printf("rows=%d\n", count);
    std::printf("chars_read=%zu\n", chars);
    std::printf("project_open_ms=%.1f\n", projectOpenMs);
    std::printf("open_ms=%.1f\n", openMs);
    std::printf("baseline_ms=%.1f\n", baseMs);
    std::printf("ratio=%.2f\n", openMs / baseMs);
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return 0;
}
