// The table tools on the parcel list of a project of 1,000,000 parcels.
//
// find: a search that matches nothing walks the display texts of the
// cadastral number over every row of the data module's parcel dataset; the
// baseline is one prepared SELECT of the same column over the same rows.
// modify: the group modification of one column over 100,000 shown rows (the
// dataset filtered to them), with the dataset's own checks; the baseline is
// one bare UPDATE of the same rows to a value in one transaction. Each is
// the best of three runs, interleaved with its baseline.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

#include "ProjectGenerator.h"
#include "grid/GroupModify.h"
#include "grid/TableFind.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double findBaselineMs(sqlite3* db)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT CadastralNo FROM Parcels WHERE ID > 0 ORDER BY CadastralNo", -1, &s, nullptr);
    size_t bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        sqlite3_column_text(s, 0);
        bytes += size_t(sqlite3_column_bytes(s, 0));
    }
    sqlite3_finalize(s);
    if (bytes == 0)
        std::printf("find baseline read no rows\n");
    return elapsedMs(t);
}

double modifyBaselineMs(sqlite3* db, qint64 lastId, const QString& value)
{
    QElapsedTimer t;
    t.start();
    ExecSql(db, "BEGIN");
    const int n = ExecSql(db, "UPDATE Parcels SET Other = ? WHERE ID > 0 AND ID <= ?", {value, lastId});
    ExecSql(db, "COMMIT");
    if (n == 0)
        std::printf("modify baseline changed no rows\n");
    return elapsedMs(t);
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
    module.session().isAdmin = true;
    if (!module.OpenDatabase()) {
        std::printf("error=project not opened\n");
        return 1;
    }
    sqlite3* db = module.handle();
    DataSet* ds = module.adsParcels;
    if (!ds->isActive())
        ds->open();
    findBaselineMs(db); // warm the file cache the same for both

    double findMs = 1e300, findBase = 1e300;
    int rows = 0;
    const bool modifyOnly = argc > 1 && QByteArray(argv[1]) == "--modify-only";
    for (int run = 0; run < (modifyOnly ? 0 : 3); ++run) {
        ds->first();
        TableFind find;
        find.setSource(TableFind::ColumnOf(*ds, ds->fieldByName("CadastralNo")));
        find.setRequest(
            FindRequest{QStringLiteral("нет такого номера"), FindMatchMode::AnyPart, FindDirection::All, false});
        Feedback feedback;
        QElapsedTimer t;
        t.start();
        const TableFindResult r = find.findNext(ds->currentRow(), &feedback);
        findMs = std::min(findMs, elapsedMs(t));
        if (r.status != TableFindResult::NotFound)
            std::printf("find found a row\n");
        rows = ds->recordCount();
        findBase = std::min(findBase, findBaselineMs(db));
    }
    // The find dialog's way: slices of 40 ms from the window's event loop.
    double slicedMs = 1e300;
    for (int run = 0; run < (modifyOnly ? 0 : 1); ++run) {
        TableFind find;
        find.setSource(TableFind::ColumnOf(*ds, ds->fieldByName("CadastralNo")));
        find.setRequest(
            FindRequest{QStringLiteral("нет такого номера"), FindMatchMode::AnyPart, FindDirection::All, false});
        Feedback feedback;
        QElapsedTimer t;
        t.start();
        TableFindResult r = find.begin(0);
        while (r.status == TableFindResult::Running)
            r = find.stepFor(40, &feedback);
        slicedMs = std::min(slicedMs, elapsedMs(t));
    }

    const bool findOnly = argc > 1 && QByteArray(argv[1]) == "--find-only";
    const qint64 lastId
        = QueryValue(db, "SELECT ID FROM Parcels WHERE ID > 0 ORDER BY ID LIMIT 1 OFFSET 99999").toLongLong();
    ds->setFilter(QStringLiteral("ID <= %1").arg(lastId));
    ds->setFiltered(true);
    double modifyMs = 1e300, modifyBase = 1e300;
    int shown = 0, changed = 0;
    for (int run = 0; run < (findOnly ? 0 : 3); ++run) {
        modifyBase = std::min(modifyBase, modifyBaselineMs(db, lastId, QStringLiteral("Прежнее %1").arg(run)));
        ds->reopen();
        GroupModify modify;
        Feedback feedback;
        QElapsedTimer t;
        t.start();
        const GroupModifyResult r = modify.run(
            *ds, TypedModifyValue(QStringLiteral("Other"), QStringLiteral("Новое %1").arg(run)), &feedback);
        modifyMs = std::min(modifyMs, elapsedMs(t));
        shown = r.total;
        changed = r.changed;
        if (!r.message.isEmpty())
            std::printf("modify message: %s\n", qPrintable(r.message));
    }

    std::printf("rows=%d\n", rows);
    std::printf("find_ms=%.1f\n", findMs);
    std::printf("find_baseline_ms=%.1f\n", findBase);
    std::printf("find_ratio=%.2f\n", findMs / findBase);
    std::printf("find_sliced_ms=%.1f\n", slicedMs);
    std::printf("modify_rows=%d\n", shown);
    std::printf("modify_changed=%d\n", changed);
    std::printf("modify_ms=%.1f\n", modifyMs);
    std::printf("modify_baseline_ms=%.1f\n", modifyBase);
    std::printf("modify_ratio=%.2f\n", modifyMs / modifyBase);
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return 0;
}
