// Exports the parcel list of the generated project of a million parcels into
// an .xlsx workbook: every field of the list as a column, two header rows
// with a group block, a footer row, number formats on the numeric columns.
// The baseline is libxlsxwriter in constant-memory mode writing the same
// cells from the same SELECT with no formatting at all, in the same run.
// export_ms includes taking the grid's snapshot.
#include "ProjectGenerator.h"
#include "grid/ExcelExport.h"
#include "grid/GridExport.h"
#include "grid/PexDBGrid.h"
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

// The same cells with no format: numbers as numbers, the rest as text.
bool Baseline(const GridExportSnapshot& s, const QString& path)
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
            int found = -1;
            for (int i = 0; i < st.columnCount(); ++i)
                if (st.columnName(i).compare(c->fieldName, Qt::CaseInsensitive) == 0)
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
    }
    CloseConnection("baseline");
    return workbook_close(wb) == LXW_NO_ERROR;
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
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    const QFileInfo info(bench::GeneratedProject(spec));
    Tdm module;
    module.session().projectFolder = info.absolutePath() + QLatin1Char('/');
    module.session().projectFileName = info.fileName();
    if (!module.OpenDatabase()) {
        std::printf("error=project not opened\n");
        return 1;
    }
    DataSet* ds = module.adsParcels;
    ds->close();
    ds->open();

    // The grid as the parcel page builds it: the fields shown by the list.
    TPexDBGrid grid;
    grid.setObjectName("DBParcels");
    grid.SetColCount(ds->fieldCount());
    grid.SetFixedRows(2);
    grid.SetFixedCols(1);
    grid.Header.CaptionRow = 1;
    for (int c = 0; c < ds->fieldCount(); ++c) {
        Field* f = ds->field(c);
        if ((f->dataType() == FieldType::Float || f->dataType() == FieldType::Currency) && f->displayFormat().isEmpty())
            f->setDisplayFormat("0.00;-0.00;#");
        TPexField& field = grid.GetColumn(c).Field;
        field.BindField(f);
        grid.SetColWidth(c, f->visible() ? grid.ZeroWidth() * std::clamp(field.GetWidth(), 6, 24) : -1);
    }
    grid.Header.MergeCells(1, 0, 3, 0);
    grid.GetHeaderCell(1, 0).Text = "Участок";
    grid.SetDataSource(ds);
    grid.Footer.SetRowCount(1);
    grid.Footer.Cell(0, 0).Text = "Итого";

    QTemporaryDir dir(info.absolutePath() + "/export-XXXXXX");
    double exportMs = 1e300, snapshotMs = 0, baselineMs = 1e300;
    int exportedRows = 0, columns = 0, textColumns = 0;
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
        if (!Baseline(snapshot, dir.filePath("baseline.xlsx"))) {
            std::printf("error=baseline not written\n");
            return 1;
        }
        baselineMs = std::min(baselineMs, double(timer.nsecsElapsed()) / 1e6);
        baselineFileMb = double(QFileInfo(dir.filePath("baseline.xlsx")).size()) / (1024.0 * 1024.0);
        if (qEnvironmentVariableIsSet("NUVA_BENCH_KEEP"))
            QFile::copy(dir.filePath("baseline.xlsx"), qEnvironmentVariable("NUVA_BENCH_KEEP") + "/baseline.xlsx");
        QFile::remove(dir.filePath("baseline.xlsx"));
    }

    std::printf("rows=%d\n", exportedRows);
    std::printf("columns=%d\n", columns);
    std::printf("copied_text_columns=%d\n", textColumns);
    std::printf("snapshot_ms=%.1f\n", snapshotMs);
    std::printf("export_ms=%.1f\n", exportMs);
    std::printf("export_baseline_ms=%.1f\n", baselineMs);
    std::printf("export_ratio=%.2f\n", exportMs / std::max(baselineMs, 0.001));
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    std::printf("file_mb=%.1f\n", fileMb);
    std::printf("baseline_file_mb=%.1f\n", baselineFileMb);
    return 0;
}
