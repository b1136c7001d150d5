// The parcels page of the generated project of a million parcels
// (offscreen): the page (TfrmParcels) opened by the ribbon's "aParcels"
// command, its grid made by the page (its columns of the page's 40 field
// statement that the command shows, two header rows, numbering), until the
// first paint; then a scroll to the last record and back. The baseline is
// the page's dataset alone (the page's own statement, the cost chain)
// opening and reading the rows of the same windows (first, last, first
// again), every field, in the same run. Best of three runs of each,
// interleaved, so that neither profits from a warmer cache than the other.
// Checked: the grid shows every parcel and follows the dataset; else error=
// and a non-zero exit.
#include "BenchDomains.h"
#include "ParcelsPageBench.h"
#include "ProjectGenerator.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelsPage.h"
#include "shell/data/SqlStatement.h"
#include "shell/Database.h"
#include "shell/data/Tdm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 900;

struct GridRun {
    double firstPaintMs = 0;
    double scrollMs = 0;
    long long paintedCells = 0;
    bool followed = false;
    int rows = 0, columns = 0;
};

// The page's dataset alone (its statement as the page set it): open, then
// the rows of the first window, of the last window and of the first again,
// every field.
double DataSetAlone(DataSet* ds, int rowsShown)
{
    QElapsedTimer timer;
    timer.start();
    ds->close();
    ds->open();
    const int count = ds->recordCount();
    qint64 chars = 0;
    auto readWindow = [&](int from) {
        for (int r = from; r < std::min(from + rowsShown, count); ++r)
            for (int f = 0; f < ds->fieldCount(); ++f)
                chars += ds->displayTextAt(r, ds->field(f)).size();
    };
    readWindow(0);
    ds->last();
    readWindow(std::max(0, count - rowsShown));
    ds->first();
    readWindow(0);
    if (chars == 0)
        std::printf("# the dataset read nothing\n");
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The parcels page opened by the ribbon's command, its grid made by the page
// and painted, then a scroll to the last record and back.
GridRun Grid(Tdm& module)
{
    GridRun run;
    QElapsedTimer timer;
    timer.start();
    bench::PageOptions options;
    options.width = kWidth;
    options.height = kHeight;
    auto page = bench::OpenParcelsPage(module, options);
    if (!page)
        return run;
    run.firstPaintMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    TPexDBGrid& grid = *page->Grid;
    DataSet& ds = bench::PageRows(*page);
    QObject::connect(&grid, &TPexDBGrid::dataCellPainted, [&] { ++run.paintedCells; });

    timer.restart();
    const int last = grid.model()->rowCount() - 1;
    grid.setCurrentIndex(grid.model()->index(last, 2));
    QApplication::processEvents();
    run.followed = ds.recNo() == last + 1;
    grid.setCurrentIndex(grid.model()->index(0, 2));
    QApplication::processEvents();
    run.scrollMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    run.followed = run.followed && ds.recNo() == 1;
    run.rows = ds.recordCount();
    run.columns = grid.GetColCount();
    bench::ClosePage(page);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::ProjectSpec spec;
    if (argc > 1)
        spec.parcels = std::max(1000, atoi(argv[1]));
    Tdm module;
    if (!bench::OpenProject(module, bench::GeneratedProject(spec)))
        return 1;
    { // a running program has painted windows before: fonts and style are loaded
        TPexDBGrid warm;
        warm.resize(200, 100);
        warm.show();
        QApplication::processEvents();
    }
    // The page's statement set on its dataset, for the baseline.
    {
        auto page = bench::OpenParcelsPage(module);
        if (!page)
            return 1;
        bench::ClosePage(page);
    }
    DataSet* parcels = ParcelData(module).adsParcels;
    const int parcelCount = QueryValue(module.handle(), QStringLiteral("SELECT count(*) FROM Parcels")).toInt();
    const int rowsShown = kHeight / 18;
    DataSetAlone(parcels, rowsShown); // the file cache the same for both

    double baseline = 1e300;
    GridRun best;
    best.firstPaintMs = best.scrollMs = 1e300;
    bool followed = true;
    QStringList errors;
    for (int run = 0; run < 3; ++run) {
        baseline = std::min(baseline, DataSetAlone(parcels, rowsShown));
        parcels->close();
        const GridRun grid = Grid(module);
        followed = followed && grid.followed;
        if (grid.rows != parcelCount)
            errors << QStringLiteral("the grid shows %1 rows of %2 parcels").arg(grid.rows).arg(parcelCount);
        if (grid.firstPaintMs + grid.scrollMs < best.firstPaintMs + best.scrollMs)
            best = grid;
    }
    if (!followed)
        errors << QStringLiteral("the dataset did not follow the grid's current row");

    std::printf("rows=%d\n", best.rows);
    std::printf("columns=%d\n", best.columns);
    std::printf("painted_cells=%lld\n", best.paintedCells);
    std::printf("first_paint_ms=%.1f\n", best.firstPaintMs);
    std::printf("scroll_end_ms=%.1f\n", best.scrollMs);
    std::printf("baseline_ms=%.1f\n", baseline);
    std::printf("ratio=%.2f\n", (best.firstPaintMs + best.scrollMs) / std::max(baseline, 0.001));
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return bench::ReportErrors(errors);
}
