// The grid over the parcel list of a generated project of a million parcels,
// offscreen: the first paint, a scroll to the end and back, against the
// dataset alone reading the same rows in the same run.
#include "grid/PexDBGrid.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

#if __has_include("ProjectGenerator.h")
#include "ProjectGenerator.h"
#define NUVA_HAVE_PROJECT_GENERATOR 1
#endif

namespace {

const char* kConnection = "bench_grid";
const char* kParcelSql =
    "SELECT Parcels.*, CurCost / Area AS CurSCCost FROM Parcels WHERE Parcels.ID > 0 ORDER BY CadastralNo";
const QStringList kColumns = {"CadastralNo", "Name",   "Category", "Utilization", "Area",  "KLADR",
                              "Address",     "CurCost", "SCCost",  "Cost",        "CalcNo", "CurSCCost"};

// A project of n parcels made from the template beside the program.
QString MakeProject(const QString& folder, int n) {
    const QString path = folder + "/bench.nuva";
#ifdef NUVA_HAVE_PROJECT_GENERATOR
    if (GenerateBenchProject(path, n)) return path;
#endif
    QFile::copy(QCoreApplication::applicationDirPath() + "/Kadastr.mdb", path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QSqlDatabase db = OpenConnection(path, "bench_make");
    sqlite3* h = SqliteHandle(db);
    ExecSql(h, "BEGIN");
    SqlStatement insert(h,
                        "INSERT INTO Parcels (CadastralNo, CadastralNo2, Name, Category, Utilization, Area, KLADR, "
                        "Address, CurCost, CalcNo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n; ++i) {
        const int k = static_cast<int>((static_cast<qint64>(i) * 7919) % n);
        const QString number = QStringLiteral("01:%1:%2:%3")
                                   .arg(k % 40 + 1, 2, 10, QChar('0'))
                                   .arg(k / 40, 7, 10, QChar('0'))
                                   .arg(k % 97 + 1);
        insert.bindAll({number, number, QStringLiteral("Земельный участок %1").arg(k), 3, "Пашня",
                        500.0 + k % 10000, "0100000100000", QStringLiteral("Республика Адыгея, участок %1").arg(k),
                        1000.0 * (k % 5000 + 1), k % 7 + 1});
        insert.exec();
        insert.reset();
    }
    ExecSql(h, "COMMIT");
    db = QSqlDatabase();
    CloseConnection("bench_make");
    return path;
}

std::unique_ptr<DataSet> ParcelList() {
    auto ds = std::make_unique<DataSet>("adsParcels");
    ds->setConnection(kConnection);
    ds->setSql(kParcelSql);
    ds->setKeyField("ID");
    ds->setUpdateTable("Parcels", {"ID"});
    return ds;
}

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int n = 1000000;
    if (argc > 1) n = std::max(1000, atoi(argv[1]));

    QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    const QString path = MakeProject(dir.path(), n);
    std::printf("rows=%d\ngenerate_ms=%lld\n", n, static_cast<long long>(timer.elapsed()));
    OpenConnection(path, kConnection);

    const int width = 1400;
    const int height = 900;
    const int visibleRows = height / 18 + 2;
    {  // warm the file cache for both measurements
        auto warm = ParcelList();
        warm->open();
    }
    {  // a running program has painted windows before: fonts and style are loaded
        TPexDBGrid warm;
        warm.resize(200, 100);
        warm.show();
        QApplication::processEvents();
    }

    // The dataset alone: open, read the rows of the first window, of the
    // last window, and of the first again.
    timer.restart();
    {
        auto ds = ParcelList();
        ds->open();
        std::vector<const Field*> fields;
        for (const QString& name : kColumns) fields.push_back(ds->fieldByName(name));
        qint64 chars = 0;
        auto readWindow = [&](int from) {
            for (int r = from; r < std::min(from + visibleRows, ds->recordCount()); ++r)
                for (const Field* f : fields) chars += ds->displayTextAt(r, f).size();
        };
        readWindow(0);
        readWindow(std::max(0, ds->recordCount() - visibleRows));
        readWindow(0);
        if (chars == 0) std::printf("# nothing read\n");
    }
    const double baseline = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // The grid: build, bind, first paint; to the end and back.
    timer.restart();
    auto ds = ParcelList();
    ds->open();
    TPexDBGrid grid;
    grid.setObjectName("DBParcels");
    grid.SetColCount(static_cast<int>(kColumns.size()) + 1);
    grid.SetDefaultRowHeight(18);
    grid.SetFixedRows(2);
    grid.SetFixedCols(2);
    grid.Header.CaptionRow = 1;
    grid.SetOptions((grid.RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    grid.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    for (int c = 1; c <= static_cast<int>(kColumns.size()); ++c) {
        grid.GetColumn(c).Field.BindField(ds->fieldByName(kColumns[c - 1]));
        grid.SetColWidth(c, grid.ZeroWidth() * std::clamp(grid.GetColumn(c).Field.GetWidth(), 6, 20));
    }
    grid.SetColWidth(0, 40);
    grid.Header.MergeCells(4, 0, 3, 0);
    grid.GetHeaderCell(4, 0).Text = "Характеристики";
    grid.SetDataSource(ds.get());
    grid.Footer.SetRowCount(1);
    grid.Footer.Cell(0, 0).Text = "Итого";
    long long paintedCells = 0;
    grid.OnDrawDataCell = [&](TPexDBGrid*, QPainter*, QString&, int, int, const QRect&, bool) { ++paintedCells; };
    grid.resize(width, height);
    grid.show();
    QApplication::processEvents();  // lays out and paints
    const double firstPaint = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    grid.setCurrentIndex(grid.model()->index(grid.model()->rowCount() - 1, 1));
    grid.scrollToBottom();
    QApplication::processEvents();
    grid.setCurrentIndex(grid.model()->index(0, 1));
    grid.scrollToTop();
    QApplication::processEvents();
    const double scrollEnd = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const bool atEnd = ds->recNo() == 1;

    std::printf("first_paint_ms=%.1f\n", firstPaint);
    std::printf("scroll_end_ms=%.1f\n", scrollEnd);
    std::printf("baseline_ms=%.1f\n", baseline);
    std::printf("ratio=%.2f\n", (firstPaint + scrollEnd) / std::max(baseline, 0.001));
    std::printf("peak_rss_mb=%.1f\n", PeakRssMb());
    std::printf("painted_cells=%lld\n", paintedCells);
    if (!atEnd) std::printf("# the dataset did not follow the grid\n");
    grid.SetDataSource(nullptr);
    ds.reset();
    CloseConnection(kConnection);
    return 0;
}
