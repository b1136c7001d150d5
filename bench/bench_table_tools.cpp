// The table tools of the parcels page over a project of 1,000,000 parcels:
// the page (TfrmParcels) as the ribbon's "aParcels" command opens it,
// offscreen, its rows read by its own statement (the cost chain, 40
// columns), in the order it shows them (no sort chosen).
//
// find: "Найти" of a text no cadastral number holds, in the grid column of
// the cadastral number (CadastralNo2, the field the find dialog takes from it), from the
// first row over all rows; the baseline is one bare pass over the page's
// statement in the page's order reading that column. find_job_ms is the
// find dialog's way: a job reads the column in one pass without the page's
// order and gives the matching rows (grid/FindJob.h); find_sliced_ms the
// walk in slices of 40 ms from the window's event loop it takes for a
// column no job reads. The same on the page sorted by TotalCost descending
// (find_sorted_*, one run).
// modify: the page filtered by its filter to its first 100,000 rows, and
// the group modification of the column "Other" over them by the modify
// dialog's engine (the dataset's own checks, the history row; every parcel
// passes them, so the rows are written by statements, not walked one by
// one: modify_walked must be 0); the baseline is one bare UPDATE of the same
// rows in one transaction.
// Each is the best of three runs, interleaved with its baseline. The find
// must find nothing, the modification change every row shown, and the table
// hold the value after it; else error= and a non-zero exit.
// --find-only / --modify-only run one part; a part not run prints nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

#include "BenchDomains.h"
#include "ParcelsPageBench.h"
#include "ProjectGenerator.h"
#include "grid/GroupModify.h"
#include "grid/PexDBGrid.h"
#include "grid/FindJob.h"
#include "grid/TableFind.h"
#include "platform/Job.h"
#include "parcels/ParcelsPage.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

const QString kMissing = QStringLiteral("нет такого номера");

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// One pass over the page's statement in the page's order (order: the
// ORDER BY terms) reading the column's text of every row; the rows read.
int findBaseline(sqlite3* db, const QString& statement, const QString& column, const QString& order, double* ms)
{
    QElapsedTimer t;
    t.start();
    const QByteArray sql = (QStringLiteral("SELECT ") + QuoteIdent(column) + QStringLiteral(" FROM (\n") + statement
                            + QStringLiteral("\n) AS _q ORDER BY ") + order)
                               .toUtf8();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
        std::printf("error=find baseline: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(s);
        return -1;
    }
    int rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        sqlite3_column_text(s, 0);
        bytes += size_t(sqlite3_column_bytes(s, 0));
        ++rows;
    }
    sqlite3_finalize(s);
    *ms = elapsedMs(t);
    return bytes == 0 ? 0 : rows;
}

double modifyBaselineMs(sqlite3* db, qint64 lastId, const QString& value, int* changed)
{
    QElapsedTimer t;
    t.start();
    ExecSql(db, "BEGIN");
    *changed = ExecSql(db, "UPDATE Parcels SET Other = ? WHERE ID > 0 AND ID <= ?", {value, lastId});
    ExecSql(db, "COMMIT");
    return elapsedMs(t);
}

// "Найти" of a text no row holds, from the first row over every row: at
// once, or in the find dialog's slices of 40 ms from the event loop; the
// time, and whether it ended with nothing found.
bool findsNothing(DataSet& ds, const Field* field, bool sliced, double* ms)
{
    TableFind find;
    find.setSource(TableFind::ColumnOf(ds, field));
    find.setRequest(FindRequest{kMissing, FindMatchMode::AnyPart, FindDirection::All, false});
    Feedback feedback;
    QElapsedTimer t;
    t.start();
    TableFindResult r;
    if (sliced) {
        r = find.begin(0);
        while (r.status == TableFindResult::Running) {
            r = find.stepFor(40, &feedback);
            QApplication::processEvents();
        }
    } else {
        r = find.findNext(0, &feedback);
    }
    *ms = elapsedMs(t);
    return r.status == TableFindResult::NotFound && r.message == TableFind::kNotFound;
}

// The same as the find dialog searches a column of a paged list: by a job,
// the window thread picking the first of the rows it found.
bool jobFindsNothing(DataSet& ds, const Field* field, double* ms)
{
    const FindRequest request{kMissing, FindMatchMode::AnyPart, FindDirection::All, false};
    QElapsedTimer t;
    t.start();
    std::optional<ColumnFindQuery> query = ColumnFindQueryOf(ds, field, request);
    if (!query)
        return false;
    JobRunner runner;
    runner.Start(MakeColumnFindJob(std::move(*query)));
    runner.WaitForFinished();
    const JobResult r = runner.LastResult();
    TableFind find;
    find.setSource(TableFind::ColumnOf(ds, field));
    find.setRequest(request);
    const TableFindResult found = find.findAmong(MatchingRows(*field, request, r.Value<ColumnFindPass>()), 0);
    *ms = elapsedMs(t);
    return r.Succeeded() && found.status == TableFindResult::NotFound;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool findOnly = argc > 1 && QByteArray(argv[1]) == "--find-only";
    const bool modifyOnly = argc > 1 && QByteArray(argv[1]) == "--modify-only";
    Tdm module;
    if (!bench::OpenProject(module, bench::GeneratedProject()))
        return 1;
    sqlite3* db = module.handle();
    auto page = bench::OpenParcelsPage(module);
    if (!page)
        return 1;
    DataSet& ds = bench::PageRows(*page);
    const QString statement = ds.sql(); // the page's statement; the page shows it in the order of its key
    const int shownRows = ds.recordCount();
    const int columns = ds.fieldCount();
    QStringList errors;

    const int gridColumn = bench::GridColumnOf(*page->Grid, QStringLiteral("CadastralNo2"));
    const Field* searched = gridColumn >= 0 ? page->Grid->GetColumn(gridColumn).Field.GetField() : nullptr;
    if (!modifyOnly && !searched) {
        std::printf("error=the page shows no cadastral number column\n");
        return 1;
    }
    double findMs = 1e300, findBase = 1e300, slicedMs = 1e300;
    for (int run = 0; run < (modifyOnly ? 0 : 3); ++run) {
        double baseMs = 0, ms = 0;
        const int baseRows = findBaseline(db, statement, searched->fieldName(), QStringLiteral("\"ID\""), &baseMs);
        if (baseRows != shownRows)
            errors << QStringLiteral("find baseline read %1 rows of %2").arg(baseRows).arg(shownRows);
        findBase = std::min(findBase, baseMs);
        if (!findsNothing(ds, searched, false, &ms))
            errors << QStringLiteral("the find did not report \"%1\"").arg(TableFind::kNotFound);
        findMs = std::min(findMs, ms);
    }
    if (!modifyOnly && !findsNothing(ds, searched, true, &slicedMs))
        errors << QStringLiteral("the sliced find did not end with nothing found");
    double jobMs = 0, sortedJobMs = 0;
    if (!modifyOnly && !jobFindsNothing(ds, searched, &jobMs))
        errors << QStringLiteral("the find's job did not end with nothing found");

    // The same find on the page sorted by the total cost, descending, as a
    // click on the column's header sorts it: at once and in slices.
    double sortedMs = 0, sortedBase = 0, sortedSlicedMs = 0;
    if (!modifyOnly) {
        ds.setIndexFieldNames(QStringLiteral("TotalCost DESC"));
        ds.reopen();
        if (findBaseline(db, statement, searched->fieldName(), QStringLiteral("\"TotalCost\" DESC, \"ID\""),
                         &sortedBase)
            != shownRows)
            errors << QStringLiteral("the sorted find's baseline did not read every row");
        if (!findsNothing(ds, searched, false, &sortedMs) || !findsNothing(ds, searched, true, &sortedSlicedMs)
            || !jobFindsNothing(ds, searched, &sortedJobMs))
            errors << QStringLiteral("the find on the sorted page did not end with nothing found");
        ds.setIndexFieldNames(QString());
        ds.reopen();
    }

    const qint64 lastId
        = QueryValue(db, "SELECT ID FROM Parcels WHERE ID > 0 ORDER BY ID LIMIT 1 OFFSET 99999").toLongLong();
    double modifyMs = 1e300, modifyBase = 1e300;
    int shown = 0, changed = 0, walked = 0;
    for (int run = 0; run < (findOnly ? 0 : 3); ++run) {
        int baseChanged = 0;
        modifyBase = std::min(modifyBase,
                              modifyBaselineMs(db, lastId, QStringLiteral("Прежнее %1").arg(run), &baseChanged));
        page->ApplyFilter(QStringLiteral("ID <= %1").arg(lastId));
        GroupModify modify;
        modify.writeHistory = [&module](TDateTime start, int count) {
            module.session().currentOperation.Finish(QString(), QStringLiteral("tbModify"), NowTDateTime(), start,
                                                     count);
        };
        Feedback feedback;
        const QString value = QStringLiteral("Новое %1").arg(run);
        QElapsedTimer t;
        t.start();
        const GroupModifyResult r = modify.run(ds, TypedModifyValue(QStringLiteral("Other"), value), &feedback);
        modifyMs = std::min(modifyMs, elapsedMs(t));
        shown = r.total;
        changed = r.changed;
        walked = r.walked;
        const int stored = QueryValue(db, "SELECT count(*) FROM Parcels WHERE Other = ?", {value}).toInt();
        if (!r.message.isEmpty() && r.status != GroupModifyResult::Done)
            errors << QStringLiteral("modify: %1").arg(r.message);
        // Every parcel passes its checks: the run writes them by statements.
        if (walked != 0)
            errors << QStringLiteral("modify: %1 rows walked one by one").arg(walked);
        if (baseChanged != 100000 || shown != 100000 || changed != shown || stored != changed)
            errors << QStringLiteral("modify: %1 rows shown, %2 changed, %3 hold the value, baseline %4")
                          .arg(shown)
                          .arg(changed)
                          .arg(stored)
                          .arg(baseChanged);
        page->ApplyFilter(QString());
    }
    bench::ClosePage(page);

    std::printf("rows=%d\n", shownRows);
    std::printf("columns=%d\n", columns);
    if (!modifyOnly) {
        std::printf("find_ms=%.1f\n", findMs);
        std::printf("find_baseline_ms=%.1f\n", findBase);
        std::printf("find_ratio=%.2f\n", findMs / std::max(findBase, 0.001));
        std::printf("find_sliced_ms=%.1f\n", slicedMs);
        std::printf("find_job_ms=%.1f\n", jobMs);
        std::printf("find_sorted_ms=%.1f\n", sortedMs);
        std::printf("find_sorted_baseline_ms=%.1f\n", sortedBase);
        std::printf("find_sorted_ratio=%.2f\n", sortedMs / std::max(sortedBase, 0.001));
        std::printf("find_sorted_sliced_ms=%.1f\n", sortedSlicedMs);
        std::printf("find_sorted_job_ms=%.1f\n", sortedJobMs);
    }
    if (!findOnly) {
        std::printf("modify_rows=%d\n", shown);
        std::printf("modify_changed=%d\n", changed);
        std::printf("modify_walked=%d\n", walked);
        std::printf("modify_ms=%.1f\n", modifyMs);
        std::printf("modify_baseline_ms=%.1f\n", modifyBase);
        std::printf("modify_ratio=%.2f\n", modifyMs / std::max(modifyBase, 0.001));
    }
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return bench::ReportErrors(errors);
}
