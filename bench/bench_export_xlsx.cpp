// Exports the parcels page of the generated project of a million parcels
// into an .xlsx workbook: the page (TfrmParcels) opened by the ribbon's
// "aParcels" command, offscreen, no sort chosen; its grid made by the page
// (the columns the command shows of the page's statement, the cost chain
// with its 40 columns; two header rows with the page's group blocks, its
// number formats), read again by the export from the page's statement in
// the order the page shows. The baseline is libxlsxwriter in constant-memory
// mode writing the same cells of the same columns (the address column's
// texts by its code included) from the same statement with no formatting
// at all, in the same run. Both get the same warm-up (one bare read of the
// statement before the first run); export_ms includes taking the grid's
// snapshot. Checked: both wrote every row the page shows, the same columns,
// and the statement read by the export gives the page's first rows in the
// page's order; else error= and a non-zero exit.
#include "BenchDomains.h"
#include "ParcelsPageBench.h"
#include "ProjectGenerator.h"
#include "grid/ExcelExport.h"
#include "grid/GridExport.h"
#include "grid/PexDBGrid.h"
#include "parcels/ParcelsPage.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <xlsxwriter.h>

namespace {

// The same cells with no format: numbers as numbers, the rest as text; the
// data rows written into rows.
bool Baseline(const GridExportSnapshot& s, const QString& path, int* rows)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    std::vector<const ExportColumn*> columns;
    for (const ExportColumn& c : s.columns)
        if (c.exported())
            columns.push_back(&c);
    for (int h = 0; h < s.headerRows(); ++h)
        for (size_t c = 0; c < columns.size(); ++c)
            worksheet_write_string(ws, h, lxw_col_t(c), "header", nullptr);
    {
        QSqlDatabase db = OpenConnection(s.databasePath, "baseline", OpenMode::ReadOnly);
        SqlStatement st(SqliteHandle(db), s.statement);
        for (const auto& [name, value] : s.parameters)
            st.bind(name, value);
        std::vector<int> index;
        for (const ExportColumn* c : columns) {
            const QString& name = c->source == ExportColumn::Source::KeyTexts ? c->keyFieldName : c->fieldName;
            int found = -1;
            for (int i = 0; i < st.columnCount(); ++i)
                if (st.columnName(i).compare(name, Qt::CaseInsensitive) == 0)
                    found = i;
            index.push_back(found);
        }
        sqlite3_stmt* h = st.handle();
        int row = s.headerRows();
        for (int r = 0; st.step(); ++r, ++row) {
            for (size_t c = 0; c < columns.size(); ++c) {
                const int i = index[c];
                if (columns[c]->source == ExportColumn::Source::RowNumber) {
                    worksheet_write_number(ws, row, lxw_col_t(c), r + 1, nullptr);
                } else if (columns[c]->source == ExportColumn::Source::Texts) {
                    if (r < columns[c]->texts.size())
                        worksheet_write_string(ws, row, lxw_col_t(c), columns[c]->texts[r].toUtf8().constData(),
                                               nullptr);
                } else if (columns[c]->source == ExportColumn::Source::KeyTexts) {
                    if (i >= 0 && sqlite3_column_type(h, i) != SQLITE_NULL)
                        worksheet_write_string(
                            ws, row, lxw_col_t(c),
                            columns[c]
                                ->keyTexts.value(QString::fromUtf8(
                                    reinterpret_cast<const char*>(sqlite3_column_text(h, i)), sqlite3_column_bytes(h, i)))
                                .toUtf8()
                                .constData(),
                            nullptr);
                } else if (i >= 0) {
                    switch (sqlite3_column_type(h, i)) {
                    case SQLITE_NULL:
                        break;
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT:
                        worksheet_write_number(ws, row, lxw_col_t(c), sqlite3_column_double(h, i), nullptr);
                        break;
                    default:
                        worksheet_write_string(ws, row, lxw_col_t(c),
                                               reinterpret_cast<const char*>(sqlite3_column_text(h, i)), nullptr);
                    }
                }
            }
        }
        *rows = row - s.headerRows();
    }
    CloseConnection("baseline");
    return workbook_close(wb) == LXW_NO_ERROR;
}

// One bare read of the statement, every column: the file cache the same
// for both sides.
void warmUp(const GridExportSnapshot& s)
{
    {
        QSqlDatabase db = OpenConnection(s.databasePath, "warm-up", OpenMode::ReadOnly);
        SqlStatement st(SqliteHandle(db), s.statement);
        for (const auto& [name, value] : s.parameters)
            st.bind(name, value);
        while (st.step())
            for (int i = 0; i < st.columnCount(); ++i)
                sqlite3_column_text(st.handle(), i);
    }
    CloseConnection("warm-up");
}

// The first keys of the statement the export reads, in its order.
std::vector<qint64> firstKeys(const GridExportSnapshot& s, const QString& key, int count)
{
    std::vector<qint64> keys;
    {
        QSqlDatabase db = OpenConnection(s.databasePath, "order", OpenMode::ReadOnly);
        SqlStatement st(SqliteHandle(db), QStringLiteral("SELECT ") + QuoteIdent(key) + QStringLiteral(" FROM (\n")
                                              + s.statement + QStringLiteral("\n) LIMIT ") + QString::number(count));
        for (const auto& [name, value] : s.parameters)
            st.bind(name, value);
        while (st.step())
            keys.push_back(st.int64(0));
    }
    CloseConnection("order");
    return keys;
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
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    const QFileInfo info(bench::GeneratedProject(spec));
    Tdm module;
    if (!bench::OpenProject(module, info.filePath()))
        return 1;
    auto page = bench::OpenParcelsPage(module);
    if (!page)
        return 1;
    TPexDBGrid& grid = *page->Grid;
    DataSet& ds = bench::PageRows(*page);
    QStringList errors;
    {
        const GridExportSnapshot snapshot = GridExportSnapshotOf(grid);
        warmUp(snapshot);
        std::vector<qint64> shown;
        for (int r = 0; r < std::min(ds.recordCount(), 1000); ++r)
            shown.push_back(ds.valueAt(r, ds.fieldByName(ds.keyField())).toLongLong());
        if (firstKeys(snapshot, ds.keyField(), 1000) != shown)
            errors << QStringLiteral("the export reads the rows in another order than the page shows");
    }

    QTemporaryDir dir(info.absolutePath() + "/export-XXXXXX");
    double exportMs = 1e300, snapshotMs = 0, baselineMs = 1e300;
    int exportedRows = 0, baselineRows = 0, columns = 0, textColumns = 0;
    double fileMb = 0, baselineFileMb = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const GridExportSnapshot snapshot = GridExportSnapshotOf(grid);
        const double snapMs = double(timer.nsecsElapsed()) / 1e6;
        const ExportOutcome out = ExportGrid(snapshot, dir.path(), "parcels", ".xlsx", PageSetupOf("TfrmParcels"));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!out.ok) {
            std::printf("error=%s\n", out.error.toUtf8().constData());
            return 1;
        }
        if (ms < exportMs) {
            exportMs = ms;
            snapshotMs = snapMs;
        }
        exportedRows = out.dataRows;
        fileMb = double(QFileInfo(out.files.value(0)).size()) / (1024.0 * 1024.0);
        columns = int(std::count_if(snapshot.columns.begin(), snapshot.columns.end(),
                                    [](const ExportColumn& c) { return c.exported(); }));
        textColumns = int(std::count_if(snapshot.columns.begin(), snapshot.columns.end(), [](const ExportColumn& c) {
            return c.exported() && c.source == ExportColumn::Source::Texts;
        }));
        if (qEnvironmentVariableIsSet("NUVA_BENCH_KEEP"))
            QFile::copy(out.files.value(0), qEnvironmentVariable("NUVA_BENCH_KEEP") + "/export.xlsx");
        QFile::remove(out.files.value(0));

        timer.restart();
        if (!Baseline(snapshot, dir.filePath("baseline.xlsx"), &baselineRows)) {
            std::printf("error=baseline not written\n");
            return 1;
        }
        baselineMs = std::min(baselineMs, double(timer.nsecsElapsed()) / 1e6);
        baselineFileMb = double(QFileInfo(dir.filePath("baseline.xlsx")).size()) / (1024.0 * 1024.0);
        if (qEnvironmentVariableIsSet("NUVA_BENCH_KEEP"))
            QFile::copy(dir.filePath("baseline.xlsx"), qEnvironmentVariable("NUVA_BENCH_KEEP") + "/baseline.xlsx");
        QFile::remove(dir.filePath("baseline.xlsx"));
        if (exportedRows != ds.recordCount() || baselineRows != exportedRows)
            errors << QStringLiteral("the page shows %1 rows; exported %2, the baseline %3")
                          .arg(ds.recordCount())
                          .arg(exportedRows)
                          .arg(baselineRows);
    }
    const int shownColumns = grid.GetColCount();
    bench::ClosePage(page);

    std::printf("rows=%d\n", exportedRows);
    std::printf("columns=%d\n", columns);
    std::printf("grid_columns=%d\n", shownColumns);
    std::printf("copied_text_columns=%d\n", textColumns);
    std::printf("snapshot_ms=%.1f\n", snapshotMs);
    std::printf("export_ms=%.1f\n", exportMs);
    std::printf("export_baseline_ms=%.1f\n", baselineMs);
    std::printf("export_ratio=%.2f\n", exportMs / std::max(baselineMs, 0.001));
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    std::printf("file_mb=%.1f\n", fileMb);
    std::printf("baseline_file_mb=%.1f\n", baselineFileMb);
    return bench::ReportErrors(errors);
}
