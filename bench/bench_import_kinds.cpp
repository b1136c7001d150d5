// The workbook import of the other kinds against the plain work under it:
// the same workbook read by the program's reader alone plus one prepared
// statement per row in one transaction, in the same run.
//   soil_*: 100,000 soil varieties of land-use units (kind 3) into a project
//   with 1,000 units, 100 soils, 10 subzones and 5 cost sets; the workbook
//   is written by libxlsxwriter and kept under the build folder.
// Prints soil_import_ms, soil_import_baseline_ms and soil_import_ratio, and
// checks the rows stored.
//   bench_import_kinds [rows]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include "BenchFiles.h"
#include "ProjectGenerator.h"
#include "excel_import/CellText.h"
#include "excel_import/ImportWorker.h"
#include "excel_import/WorkbookReader.h"
#include "platform/CNumericLocale.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

namespace {

// ---- Soil varieties ---------------------------------------------------------------

constexpr int kUnits = 1000, kSoils = 100, kZones = 10, kCostSets = 5;

// Row i: unit i / 100, soil i % 100, subzone i % 10 (each row its own variety).
int unitOf(int i)
{
    return i / kSoils + 1;
}
int soilOf(int i)
{
    return i % kSoils + 1;
}
int zoneOf(int i)
{
    return i % kZones + 1;
}
double areaOf(int i)
{
    return 1.5 + i % 97;
}

void prepareSoil(sqlite3* h)
{
    ExecSql(h, QStringLiteral("INSERT INTO Pochvy (ID, \"Name\") VALUES (1, 'Чернозем')"));
    ExecSql(h, QStringLiteral("INSERT INTO Litology (ID, Stroenie) VALUES (1, 'Суглинок')"));
    for (int z = 1; z <= kZones; ++z)
        ExecSql(h, QStringLiteral("INSERT INTO AgroZones (\"No\") VALUES (?)"), {z});
    for (int c = 1; c <= kCostSets; ++c)
        ExecSql(h, QStringLiteral("INSERT INTO Zatraty (ID, \"Name\") VALUES (?, ?)"),
                {c, QStringLiteral("Затраты %1").arg(c)});
    for (int u = 1; u <= kUnits; ++u)
        ExecSql(h, QStringLiteral("INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (?, ?, '7701000000000')"),
                {u, QStringLiteral("Хозяйство %1").arg(u)});
    for (int s = 1; s <= kSoils; ++s)
        ExecSql(h,
                QStringLiteral("INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) "
                               "VALUES (?, ?, 1, 1, 1)"),
                {s, QStringLiteral("S%1").arg(s, 3, 10, QLatin1Char('0'))});
}

void writeSoilWorkbook(const QString& path, int rows)
{
    const CNumericLocale numbers; // the writer formats numbers with the C library
    lxw_workbook* book = bench::NewStreamedWorkbook(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const char* titles[] = {"Землепользование", "КЛАДР", "Код почвы", "Подзона", "Площадь", "Затраты"};
    for (int c = 0; c < 6; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr);
    for (int i = 0; i < rows; ++i) {
        const lxw_row_t r = lxw_row_t(i + 1);
        worksheet_write_string(sheet, r, 0, QStringLiteral("Хозяйство %1").arg(unitOf(i)).toUtf8().constData(),
                               nullptr);
        worksheet_write_string(sheet, r, 1, "7701000000000", nullptr);
        worksheet_write_string(
            sheet, r, 2, QStringLiteral("S%1").arg(soilOf(i), 3, 10, QLatin1Char('0')).toUtf8().constData(), nullptr);
        worksheet_write_number(sheet, r, 3, zoneOf(i), nullptr);
        worksheet_write_number(sheet, r, 4, areaOf(i), nullptr);
        worksheet_write_string(sheet, r, 5, QStringLiteral("Затраты %1").arg(1 + i % kCostSets).toUtf8().constData(),
                               nullptr);
    }
    bench::CloseWorkbook(book);
}

int soilBench(int rows)
{
    const QString workbook = QStringLiteral(NUVA_BUILD_DIR "/bench-data/soil-varieties-%1.xlsx").arg(rows);
    if (!QFileInfo::exists(workbook))
        writeSoilWorkbook(workbook, rows);
    std::printf("soil_rows=%d\n", rows);
    QTemporaryDir dir;

    // The baseline: the reader, then one prepared INSERT per row in one
    // transaction (the identifiers known without looking them up).
    const QString baselineProject = bench::FreshProject(dir, QStringLiteral("soil-baseline.nuva"), prepareSoil);
    QElapsedTimer t;
    t.start();
    {
        const CellBlock block = ReadFirstSheet(workbook);
        QSqlDatabase db = OpenConnection(baselineProject, QStringLiteral("bench_baseline"));
        sqlite3* h = SqliteHandle(db);
        ExecSql(h, QStringLiteral("PRAGMA cache_size = -65536")); // as the import has it
        ExecSql(h, QStringLiteral("BEGIN"));
        SqlStatement insert(h,
                            QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, ZatratyID, Area) "
                                           "VALUES (?, ?, ?, ?, ?)"));
        for (int r = 2; r <= block.rowCount(); ++r) {
            const int i = r - 2;
            insert.bind(1, unitOf(i));
            insert.bind(2, soilOf(i));
            insert.bind(3, qint64(block.number(r, 4)));
            insert.bind(4, 1 + i % kCostSets);
            insert.bind(5, block.number(r, 5));
            insert.exec();
        }
        ExecSql(h, QStringLiteral("COMMIT"));
    }
    CloseConnection(QStringLiteral("bench_baseline"));
    const double baseline = double(t.elapsed());
    std::printf("soil_import_baseline_ms=%.0f\n", baseline);

    // The import.
    const QString project = bench::FreshProject(dir, QStringLiteral("soil-import.nuva"), prepareSoil);
    ImportRequest request;
    request.kind = 3;
    request.workbookPath = workbook;
    const char* fields[] = {"ZorsName", "KLADR", "Code", "AgroZoneNo", "Area", "ZatratyName"};
    for (int c = 0; c < 6; ++c)
        request.relations.push_back({c + 1, QString::fromLatin1(fields[c])});
    Session session;
    session.isAdmin = true;
    Feedback feedback;
    t.start();
    const ImportResult result = RunImport(project, session, request, feedback);
    const double importMs = double(t.elapsed());
    std::printf("soil_import_ms=%.0f\nsoil_import_ratio=%.2f\nsoil_imported_rows=%d\n", importMs, importMs / baseline,
                result.storedRows);
    // The rows stored: every variety, with its area and cost set.
    qint64 stored = 0;
    double areaSum = 0, expectedSum = 0;
    {
        QSqlDatabase db = OpenConnection(project, QStringLiteral("bench_check"));
        sqlite3* h = SqliteHandle(db);
        stored
            = QueryValue(h, QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE ZatratyID IS NOT NULL")).toLongLong();
        areaSum = QueryValue(h, QStringLiteral("SELECT SUM(Area) FROM ZorPochvy")).toDouble();
    }
    CloseConnection(QStringLiteral("bench_check"));
    for (int i = 0; i < rows; ++i)
        expectedSum += areaOf(i);
    const bool ok = result.error.isEmpty() && result.storedRows == rows && stored == rows
        && std::abs(areaSum - expectedSum) < 1e-6 * expectedSum && feedback.Protocol().isEmpty();
    std::printf("soil_rows_checked=%s\n", ok ? "yes" : "no");
    if (!ok && !feedback.Protocol().isEmpty())
        std::printf("soil_first_protocol_line=%s\n", qPrintable(feedback.Protocol().first()));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QDir().mkpath(QStringLiteral(NUVA_BUILD_DIR "/bench-data"));
    int status = soilBench(rows);
    std::printf("peak_rss_mb=%.0f\n", bench::PeakRssMb());
    return status;
}
