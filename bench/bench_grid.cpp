// Opens the parcel list of the generated project of a million parcels in a
// grid (offscreen): the first paint, then a scroll to the last record and
// back. The baseline is the parcel dataset alone opening and reading the rows
// of the same windows (first, last, first again) in the same run. Best of
// three runs of each, interleaved, so that neither profits from a warmer
// cache than the other.
#include "ProjectGenerator.h"
#include "grid/PexDBGrid.h"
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
};

// The dataset alone: open, then the rows of the first window, of the last
// window and of the first again, every field.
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

// The grid as the parcel page builds it: a number column, every field of
// the dataset, two header rows with a group block, one footer row.
GridRun Grid(DataSet* ds)
{
    GridRun run;
    QElapsedTimer timer;
    timer.start();
    ds->close();
    ds->open();
    TPexDBGrid grid;
    grid.setObjectName("DBParcels");
    grid.SetColCount(ds->fieldCount() + 1);
    grid.SetDefaultRowHeight(18);
    grid.SetFixedRows(2);
    grid.SetFixedCols(2);
    grid.Header.CaptionRow = 1;
    grid.SetOptions((grid.RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    grid.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    grid.SetColWidth(0, 40);
    for (int c = 1; c <= ds->fieldCount(); ++c) {
        TPexField& field = grid.GetColumn(c).Field;
        field.BindField(ds->field(c - 1));
        grid.SetColWidth(c, grid.ZeroWidth() * std::clamp(field.GetWidth(), 6, 24));
    }
    grid.Header.MergeCells(2, 0, 3, 0);
    grid.GetHeaderCell(2, 0).Text = "Участок";
    grid.SetDataSource(ds);
    grid.Footer.SetRowCount(1);
    grid.Footer.Cell(1, 0).Text = "Итого";
    QObject::connect(&grid, &TPexDBGrid::dataCellPainted, [&] { ++run.paintedCells; });
    grid.resize(kWidth, kHeight);
    grid.show();
    QApplication::processEvents(); // lays out and paints
    run.firstPaintMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    const int last = grid.model()->rowCount() - 1;
    grid.setCurrentIndex(grid.model()->index(last, 2));
    QApplication::processEvents();
    run.followed = ds->recNo() == last + 1;
    grid.setCurrentIndex(grid.model()->index(0, 2));
    QApplication::processEvents();
    run.scrollMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    run.followed = run.followed && ds->recNo() == 1;
    grid.SetDataSource(nullptr);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::ProjectSpec spec;
    if (argc > 1)
        spec.parcels = std::max(1000, atoi(argv[1]));
    const QFileInfo info(bench::GeneratedProject(spec));
    Tdm module;
    module.session().projectFolder = info.absolutePath() + QLatin1Char('/');
    module.session().projectFileName = info.fileName();
    if (!module.OpenDatabase()) {
        std::printf("error=project not opened\n");
        return 1;
    }
    DataSet* parcels = module.adsParcels;
    { // a running program has painted windows before: fonts and style are loaded
        TPexDBGrid warm;
        warm.resize(200, 100);
        warm.show();
        QApplication::processEvents();
    }
    const int rowsShown = kHeight / 18;
    DataSetAlone(parcels, rowsShown); // the file cache the same for both

    double baseline = 1e300;
    GridRun best;
    best.firstPaintMs = best.scrollMs = 1e300;
    bool followed = true;
    for (int run = 0; run < 3; ++run) {
        baseline = std::min(baseline, DataSetAlone(parcels, rowsShown));
        const GridRun grid = Grid(parcels);
        followed = followed && grid.followed;
        if (grid.firstPaintMs + grid.scrollMs < best.firstPaintMs + best.scrollMs)
            best = grid;
    }

    std::printf("rows=%d\n", parcels->recordCount());
    std::printf("columns=%d\n", parcels->fieldCount() + 1);
    std::printf("painted_cells=%lld\n", best.paintedCells);
    std::printf("first_paint_ms=%.1f\n", best.firstPaintMs);
    std::printf("scroll_end_ms=%.1f\n", best.scrollMs);
    std::printf("baseline_ms=%.1f\n", baseline);
    std::printf("ratio=%.2f\n", (best.firstPaintMs + best.scrollMs) / std::max(baseline, 0.001));
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    if (!followed)
        std::printf("# the dataset did not follow the grid's current row\n");
    return 0;
}
