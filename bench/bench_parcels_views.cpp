// The parcels page over a project of 1,000,000 parcels (offscreen): a new
// view of its rows chosen by the user.
//
// sort: a click on the header of the cadastral-number column (ascending:
// by CadastralNo, the number as it sorts);
// filter: the filter dialog's condition keeping the parcels of one area
// (KLADR LIKE, that of the first parcel); district: the area picker changed
// from the whole region to that area. Each is timed twice: read in the
// window thread (`*_inplace_*`, how the page read a new view before) and
// read as a job under the progress window with "Отмена" (`*_job_*`, how it
// reads it now). `*_ms` is the wall time of the command, `*_stall_ms` the
// longest time the window thread did not answer (a 5 ms timer's largest
// gap): the window froze that long. The baseline is bare SQLite reading the
// keys of the same statement in the same order with the same condition.
// Checked: both ways show the baseline's row count and first key. Else
// error= and a non-zero exit.
#include "BenchDomains.h"
#include "ParcelsPageBench.h"
#include "ProjectGenerator.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelList.h"
#include "parcels/ParcelsPage.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/forms/formProgress.h"
#include "shell/kladr/KladrCodes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct Timing {
    double ms = 0, stallMs = 0;
    int rows = 0;
    qint64 firstKey = 0;
};

// Runs the command, timing it and the window thread's longest silence.
Timing timed(DataSet& ds, const std::function<void()>& command)
{
    QElapsedTimer wall, gap;
    double stall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        stall = std::max(stall, elapsedMs(gap));
        gap.restart();
    });
    ticker.start();
    wall.start();
    gap.start();
    command();
    Timing t;
    t.ms = elapsedMs(wall);
    t.stallMs = std::max(stall, elapsedMs(gap));
    t.rows = ds.recordCount();
    ds.first();
    t.firstKey = ds.fieldByName(QStringLiteral("ID"))->value().toLongLong();
    return t;
}

// The keys of the page's statement with the condition, in the order; their
// count and the first.
Timing bareKeys(sqlite3* db, const QString& select, const QString& condition, const QString& order)
{
    QElapsedTimer t;
    t.start();
    SqlStatement st(db, QStringLiteral("SELECT \"ID\" FROM (\n") + select + QStringLiteral("\n) AS _q")
                            + (condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition)
                            + QStringLiteral(" ORDER BY ") + order);
    Timing r;
    while (st.step()) {
        if (r.rows++ == 0)
            r.firstKey = st.int64(0);
    }
    r.ms = elapsedMs(t);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString project = bench::GeneratedProject();
    Tdm module;
    if (!bench::OpenProject(module, project))
        return 1;
    QStringList errors;
    QString warning;
    const QString select = ParcelListSelect(module, &warning);
    if (!warning.isEmpty())
        errors << warning;
    const QString district
        = QueryValue(module.handle(), QStringLiteral("SELECT KLADR FROM Parcels WHERE ID = 1")).toString();
    // The area of the first parcel, as the picker chooses it.
    const QString condition = QStringLiteral("KLADR LIKE '%1'").arg(KLADRToLikePattern(district));

    const Timing bareSort = bareKeys(module.handle(), select, QString(), QStringLiteral("\"CadastralNo\", \"ID\""));
    const Timing bareFilter = bareKeys(module.handle(), select, condition, QStringLiteral("\"ID\""));
    std::printf("parcels=%d\n", bareSort.rows);
    std::printf("district=%s\n", district.toUtf8().constData());
    std::printf("sort_bare_ms=%.0f\n", bareSort.ms);
    std::printf("filter_bare_ms=%.0f\n", bareFilter.ms);
    std::printf("filter_rows=%d\n", bareFilter.rows);

    TfrmProgress progress;
    module.jobs().setRunner([&progress](std::unique_ptr<Job> job, const QString& caption) {
        JobRunner runner;
        return progress.Run(runner, std::move(job), caption);
    });
    for (const bool asJob : {false, true}) {
        for (DataSet* d : module.dataSets()) // in place: the lists read on the window thread
            d->setJobs(asJob ? &module.jobs() : nullptr);
        const char* way = asJob ? "job" : "inplace";
        auto page = bench::OpenParcelsPage(module);
        if (!page)
            return 1;
        DataSet& ds = bench::PageRows(*page);
        TPexDBGrid& grid = *page->Grid;
        const int column = bench::GridColumnOf(grid, QStringLiteral("CadastralNo2"));
        if (column < 0) {
            errors << QStringLiteral("no cadastral-number column");
            break;
        }
        const auto check = [&](const char* what, const Timing& got, const Timing& bare) {
            std::printf("%s_%s_ms=%.0f\n%s_%s_stall_ms=%.0f\n", what, way, got.ms, what, way, got.stallMs);
            if (got.rows != bare.rows || got.firstKey != bare.firstKey)
                errors << QStringLiteral("%1 %2: %3 rows, first %4; the baseline %5 rows, first %6")
                              .arg(QLatin1String(what), QLatin1String(way))
                              .arg(got.rows)
                              .arg(got.firstKey)
                              .arg(bare.rows)
                              .arg(bare.firstKey);
        };
        check("sort", timed(ds, [&] { grid.FixedCellClick(column, 1); }), bareSort);
        grid.FixedCellClick(column, 1);
        grid.FixedCellClick(column, 1); // back to the page's own order
        check("filter", timed(ds, [&] { page->ApplyFilter(condition); }), bareFilter);
        page->ApplyFilter(QString());
        check("district", timed(ds, [&] {
                  page->SetKLADR(district);
                  page->AreaChosen();
              }),
              bareFilter);
        bench::ClosePage(page);
    }
    module.jobs().setRunner({});
    return bench::ReportErrors(errors);
}
