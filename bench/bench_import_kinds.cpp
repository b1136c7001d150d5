// The workbook import of the other kinds against the plain work under it:
// the same workbook read by the program's reader alone plus one prepared
// statement per row in one transaction, in the same run.
//   soil_*: 100,000 soil varieties of land-use units (kind 3) into a project
//   with 1,000 units, 100 soils, 10 subzones and 5 cost sets; the workbook
//   is written by libxlsxwriter and kept under the build folder.
//   factor_*: the factor values of 100,000 kind-3 parcels (kind 5), a
//   cadastral number and 10 factors (6 numeric, 4 qualitative given by their
//   values' texts), into a project of as many kind-3 parcels.
// Prints soil_import_ms, soil_import_baseline_ms, soil_import_ratio,
// factor_import_ms, factor_import_baseline_ms and factor_import_ratio, and
// checks the rows stored on both sides.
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

#include "BenchDomains.h"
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
    // A hundred consecutive rows share a unit: i = 250 gives unit 3. The result stays within the
    // kUnits rows made by prepareSoil as long as i is below kUnits * kSoils = 100,000, which is
    // the default row count.
    return i / kSoils + 1;
}
int soilOf(int i)
{
    // Runs through the soils once per unit, so the pair of unit and soil differs from row to row:
    // i = 250 gives soil 51 in unit 3, and i = 350 gives soil 51 again but in unit 4.
    return i % kSoils + 1;
}
int zoneOf(int i)
{
    // kSoils is a multiple of kZones, so a soil falls into the same subzone in every unit: i = 250
    // and i = 350 both give 1.
    return i % kZones + 1;
}
double areaOf(int i)
{
    // Goes from 1.5 to 97.5 and repeats after 97 rows. Halves are exact in binary, so soilBench
    // can add them up without drift.
    return 1.5 + i % 97;
}

// Fills the tables that the varieties refer to, for the baseline project and the import project
// alike. IDs are given outright, so that they equal what unitOf, soilOf and 1 + i % kCostSets
// produce; the baseline inserts those results directly as foreign IDs.
void prepareSoil(sqlite3* h)
{
    ExecSql(h, QStringLiteral("INSERT INTO Pochvy (ID, \"Name\") VALUES (1, 'Чернозем')"));
    ExecSql(h, QStringLiteral("INSERT INTO Litology (ID, Stroenie) VALUES (1, 'Суглинок')"));
    for (int z = 1; z <= kZones; ++z)
        ExecSql(h, QStringLiteral("INSERT INTO AgroZones (\"No\") VALUES (?)"), {z});
    for (int c = 1; c <= kCostSets; ++c)
        ExecSql(h, QStringLiteral("INSERT INTO Zatraty (ID, \"Name\") VALUES (?, ?)"),
                {c, QStringLiteral("Затраты %1").arg(c)});
    // Name and KLADR are the same texts that writeSoilWorkbook puts into its first two columns; a
    // change on one side has to be made on the other.
    for (int u = 1; u <= kUnits; ++u)
        ExecSql(h, QStringLiteral("INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (?, ?, '7701000000000')"),
                {u, QStringLiteral("Хозяйство %1").arg(u)});
    // These rows refer to the Pochvy and Litology entries with ID 1 made above. Codes are padded
    // to three digits, s = 7 giving S007, and the workbook has to spell them the same way.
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
    // Units, soils and cost sets are given by name or code, not by ID, so the import has to find
    // their rows. Sheet rows count from 0 here and from 1 in the reader: item i is written to row
    // i + 1 and read back as row i + 2.
    for (int i = 0; i < rows; ++i) {
        const lxw_row_t r = lxw_row_t(i + 1);
        worksheet_write_string(sheet, r, 0, QStringLiteral("Хозяйство %1").arg(unitOf(i)).toUtf8().constData(),
                               nullptr);
        worksheet_write_string(sheet, r, 1, "7701000000000", nullptr);
        worksheet_write_string(
            sheet, r, 2, QStringLiteral("S%1").arg(soilOf(i), 3, 10, QLatin1Char('0')).toUtf8().constData(), nullptr);
        worksheet_write_number(sheet, r, 3, zoneOf(i), nullptr);
        worksheet_write_number(sheet, r, 4, areaOf(i), nullptr);
        // Cycles through the cost sets, i = 7 giving number 3. The baseline repeats this formula
        // for ZatratyID, so the two must stay alike.
        worksheet_write_string(sheet, r, 5, QStringLiteral("Затраты %1").arg(1 + i % kCostSets).toUtf8().constData(),
                               nullptr);
    }
    bench::CloseWorkbook(book);
}

int soilBench(int rows)
{
    // Kept by row count and reused as it is; a change to writeSoilWorkbook takes effect once the
    // old file is deleted.
    const QString workbook = QStringLiteral(NUVA_BUILD_DIR "/bench-data/soil-varieties-%1.xlsx").arg(rows);
    if (!QFileInfo::exists(workbook))
        writeSoilWorkbook(workbook, rows);
    std::printf("soil_rows=%d\n", rows);
    QTemporaryDir dir;

    // The baseline: the reader, then one prepared INSERT per row in one
    // transaction (the identifiers known without looking them up).
    const QString baselineProject = bench::FreshProject(dir, QStringLiteral("soil-baseline.nuva"), prepareSoil);
    QElapsedTimer t;
    // The project is ready by now, so the time covers reading, opening, inserting, committing and
    // closing.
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
            // The reader's row 1 holds the titles, so row 2 is i = 0.
            const int i = r - 2;
            // Unit, soil and cost set are worked out from i, while subzone and area are read from
            // the block. The block's numbers can have fractions, hence the cast to an integer for
            // the subzone.
            insert.bind(1, unitOf(i));
            insert.bind(2, soilOf(i));
            insert.bind(3, qint64(block.number(r, 4)));
            insert.bind(4, 1 + i % kCostSets);
            insert.bind(5, block.number(r, 5));
            insert.exec();
        }
        ExecSql(h, QStringLiteral("COMMIT"));
    }
    // The statement and the QSqlDatabase copy have gone with the scope above, so nothing holds the
    // connection when it is closed.
    CloseConnection(QStringLiteral("bench_baseline"));
    const double baseline = double(t.elapsed());
    std::printf("soil_import_baseline_ms=%.0f\n", baseline);

    // The import.
    const QString project = bench::FreshProject(dir, QStringLiteral("soil-import.nuva"), prepareSoil);
    ImportRequest request;
    request.kind = 3;
    request.workbookPath = workbook;
    // In the order of the workbook's titles: entry c is mapped to sheet column c + 1, so the two
    // lists must be changed together.
    const char* fields[] = {"ZorsName", "KLADR", "Code", "AgroZoneNo", "Area", "ZatratyName"};
    for (int c = 0; c < 6; ++c)
        request.relations.push_back({c + 1, QString::fromLatin1(fields[c])});
    Session session;
    session.isAdmin = true;
    Feedback feedback;
    // start() on a running timer sets it back to zero, so the import is timed by itself.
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
        // Rows without a cost set are left out of the count, so a cost set name that didn't lead
        // to an ID makes the check below fail.
        stored
            = QueryValue(h, QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE ZatratyID IS NOT NULL")).toLongLong();
        areaSum = QueryValue(h, QStringLiteral("SELECT SUM(Area) FROM ZorPochvy")).toDouble();
    }
    CloseConnection(QStringLiteral("bench_check"));
    for (int i = 0; i < rows; ++i)
        expectedSum += areaOf(i);
    // The area sum may be off by one millionth: for 100,000 rows it is 4,949,685, so by less than
    // 5. A missing row with an area of 1.5 would fit into that, but the exact counts catch it. A
    // single protocol line also fails the run.
    const bool ok = result.error.isEmpty() && result.storedRows == rows && stored == rows
        && std::abs(areaSum - expectedSum) < 1e-6 * expectedSum && feedback.Protocol().isEmpty();
    std::printf("soil_rows_checked=%s\n", ok ? "yes" : "no");
    if (!ok && !feedback.Protocol().isEmpty())
        std::printf("soil_first_protocol_line=%s\n", qPrintable(feedback.Protocol().first()));
    return ok ? 0 : 1;
}


namespace factors {

// The sheet has the cadastral number in column 1, the numeric factors in columns 2 to 7 and the
// qualitative ones in 8 to 11. Factor IDs run through both groups, 1 to 10, so a factor's column
// is its ID plus 1 throughout this namespace.
constexpr int kNumeric = 6;
constexpr int kQualitative = 4;
// makeProject stores these as FQValues with the codes 1 to 5 in this order, and the workbook uses
// the same texts. Adding one means changing the 5 in both functions.
const char* const kValues[] = {"низкий", "средний", "высокий", "очень высокий", "нет данных"};

QString number(int i)
{
    // Gives the same text to the workbook and to Parcels, where the baseline's UPDATE looks it up.
    // The padding sets least widths: i = 99999 gives 77:50:0001099:0999. Rows differ because the
    // last two parts together determine i.
    return QStringLiteral("77:%1:%2:%3")
        .arg(1 + i % 50, 2, 10, QLatin1Char('0'))
        .arg(1000 + i / 1000, 7, 10, QLatin1Char('0'))
        .arg(i % 1000, 4, 10, QLatin1Char('0'));
}

void writeWorkbook(const QString& path, int rows)
{
    // The C library's decimal sign depends on the locale, while the workbook's XML needs a point.
    // The object has to live until the workbook is closed, as rows may still be written out then.
    const CNumericLocale numbers;
    lxw_workbook_options options = {};
    // Keeps just the current row in memory, so the loops must finish one row before starting the
    // next.
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 0, 0, "КН", nullptr);
    for (int c = 1; c <= kNumeric + kQualitative; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), QStringLiteral("Ф%1").arg(c).toUtf8().constData(), nullptr);
    for (int i = 0; i < rows; ++i) {
        const lxw_row_t r = lxw_row_t(i + 1);
        worksheet_write_string(sheet, r, 0, number(i).toUtf8().constData(), nullptr);
        // The offset c keeps a row's numeric columns apart: for i = 4 they hold 2, 3, 4, 5, 6 and
        // 7.
        for (int c = 1; c <= kNumeric; ++c)
            worksheet_write_number(sheet, r, lxw_col_t(c), (i % 977) * 0.25 + c, nullptr);
        // Column index 1 + kNumeric + c counts from 0, so c = 0 is index 7, the reader's column 8.
        // For i = 4 the texts are numbers 4, 0, 1 and 2 of kValues.
        for (int c = 0; c < kQualitative; ++c)
            worksheet_write_string(sheet, r, lxw_col_t(1 + kNumeric + c), kValues[(i + c) % 5], nullptr);
    }
    // Errors in putting the file together are reported on closing; the run ends here, as the
    // reader would have no usable input.
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::fprintf(stderr, "workbook not written\n");
        std::exit(1);
    }
}

// A project with the kind-3 parcels and the factors in use with their columns.
void makeProject(const QString& path, int rows)
{
    QFile::copy(QStringLiteral(NUVA_BUILD_DIR "/bin/Kadastr.mdb"), path);
    // The copy takes over the template's permissions, so write access is set before the database
    // is opened.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("bench_prepare"));
        sqlite3* h = SqliteHandle(db);
        ExecSql(h, QStringLiteral("BEGIN"));
        // A numeric factor needs only its FF column and skips the rest of the loop body. A
        // qualitative one gets FI and VID columns and its value list, which ties each text to a
        // code.
        for (int f = 1; f <= kNumeric + kQualitative; ++f) {
            const bool numeric = f <= kNumeric;
            ExecSql(h, QStringLiteral("INSERT INTO Factors (ID, Name, Numeric, Standart) VALUES (?, ?, ?, 2)"),
                    {f, QStringLiteral("Фактор %1").arg(f), numeric ? 1 : 0});
            if (numeric) {
                ExecSql(h, QStringLiteral("ALTER TABLE Type3 ADD COLUMN FF%1 REAL").arg(f));
                continue;
            }
            ExecSql(h, QStringLiteral("ALTER TABLE Type3 ADD COLUMN FI%1 INTEGER").arg(f));
            ExecSql(h, QStringLiteral("ALTER TABLE Type3 ADD COLUMN VID%1 INTEGER").arg(f));
            for (int v = 0; v < 5; ++v)
                ExecSql(h, QStringLiteral("INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (?, ?, ?)"),
                        {f, QString::fromUtf8(kValues[v]), v + 1});
        }
        SqlStatement parcel(h,
                            QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, "
                                           "CalcNo) VALUES (?, ?, ?, '7700000000000', 100, 3)"));
        SqlStatement type3(h, QStringLiteral("INSERT INTO Type3 (ParcelID) VALUES (?)"));
        // The ID i + 1 joins a parcel to its Type3 row. No factor value is set here, so the
        // columns start as NULL and factorBench can tell filled rows by IS NOT NULL.
        for (int i = 0; i < rows; ++i) {
            parcel.bindAll({i + 1, number(i), number(i)});
            parcel.exec();
            type3.bind(1, i + 1);
            type3.exec();
        }
        ExecSql(h, QStringLiteral("COMMIT"));
    }
    // factorBench copies the file right after this, so the connection must be closed and the work
    // committed by then.
    CloseConnection(QStringLiteral("bench_prepare"));
}


int factorBench(int rows)
{
    const QString workbook = QStringLiteral(NUVA_BUILD_DIR "/bench-data/factors-%1.xlsx").arg(rows);
    if (!QFileInfo::exists(workbook))
        writeWorkbook(workbook, rows);
    QTemporaryDir dir;
    const QString pattern = dir.filePath(QStringLiteral("pattern.nuva"));
    // The slow filling is done once, outside the timing; the baseline and the import then change
    // separate copies with equal contents.
    makeProject(pattern, rows);
    const QString baselineProject = dir.filePath(QStringLiteral("baseline.nuva"));
    const QString importProject = dir.filePath(QStringLiteral("import.nuva"));
    QFile::copy(pattern, baselineProject);
    QFile::copy(pattern, importProject);
    std::printf("factor_rows=%d\nfactor_workbook_mb=%.1f\n", rows, QFileInfo(workbook).size() / 1048576.0);

    // The baseline: the reader, then one prepared UPDATE per row in one transaction.
    QElapsedTimer t;
    t.start();
    int baselineStored = 0;
    {
        const CellBlock block = ReadFirstSheet(workbook);
        QSqlDatabase db = OpenConnection(baselineProject, QStringLiteral("bench_baseline"));
        sqlite3* h = SqliteHandle(db);
        ExecSql(h, QStringLiteral("PRAGMA cache_size = -65536")); // as the import has it
        QStringList sets;
        // The order of this list is the order of the parameters: 1 to 6 for FF, 7 to 10 for VID.
        // The cadastral number in the WHERE clause comes last, as the eleventh.
        for (int f = 1; f <= kNumeric + kQualitative; ++f)
            sets << (f <= kNumeric ? QStringLiteral("FF%1 = ?").arg(f) : QStringLiteral("VID%1 = ?").arg(f));
        ExecSql(h, QStringLiteral("BEGIN"));
        {
            SqlStatement update(h,
                                QStringLiteral("UPDATE Type3 SET %1 WHERE ParcelID = "
                                               "(SELECT ID FROM Parcels WHERE CadastralNo = ?)")
                                    .arg(sets.join(u',')));
            for (int r = 2; r <= block.rowCount(); ++r) {
                int i = 1;
                // Walks the sheet columns in the order of sets, c = 2 binding parameter 1 and c =
                // 11 binding 10. The baseline writes a qualitative text straight into VID, without
                // looking up its code and without touching FI.
                for (int c = 2; c <= 1 + kNumeric + kQualitative; ++c)
                    update.bind(i++,
                                block.kind(r, c) == CellKind::Number ? QVariant(block.number(r, c))
                                                                     : QVariant(CellToText(block, r, c)));
                update.bind(i, CellToText(block, r, 1));
                // The sum of what exec returns is compared with rows at the end, so a cadastral
                // number that finds no parcel doesn't go unnoticed.
                baselineStored += update.exec();
            }
        }
        ExecSql(h, QStringLiteral("COMMIT"));
    }
    CloseConnection(QStringLiteral("bench_baseline"));
    const double baseline = double(t.elapsed());

    // The import.
    ImportRequest request;
    request.kind = 5;
    request.workbookPath = workbook;
    request.relations.push_back({1, QStringLiteral("CadastralNo")});
    // Follows the sheet layout: FF1 is column 2, VID10 is column 11. No relation names an FI
    // column.
    for (int f = 1; f <= kNumeric + kQualitative; ++f)
        request.relations.push_back(
            {1 + f, f <= kNumeric ? QStringLiteral("FF%1").arg(f) : QStringLiteral("VID%1").arg(f)});
    Session session;
    session.isAdmin = true;
    Feedback feedback;
    QElapsedTimer ti;
    ti.start();
    const ImportResult result = RunImport(importProject, session, request, feedback);
    const double importMs = double(ti.elapsed());

    // The rows stored, checked on a row of each end.
    QString check;
    {
        QSqlDatabase db = OpenConnection(importProject, QStringLiteral("bench_check"));
        sqlite3* h = SqliteHandle(db);
        // Looks at the first and the last factor of each row. As the request leaves FI out, a
        // filled FI10 must have been set by the import itself.
        const int filled = QueryValue(h,
                                      QStringLiteral("SELECT COUNT(*) FROM Type3 WHERE FF1 IS NOT NULL AND "
                                                     "VID%1 IS NOT NULL AND FI%1 IS NOT NULL")
                                          .arg(kNumeric + kQualitative))
                               .toInt();
        // check stays empty when the count is right; the exit status below depends on that.
        if (filled != rows)
            check = QStringLiteral("rows with values: %1").arg(filled);
    }
    CloseConnection(QStringLiteral("bench_check"));

    std::printf("factor_import_baseline_ms=%.0f\nfactor_import_ms=%.0f\nfactor_import_ratio=%.2f\n"
                "factor_baseline_rows=%d\nfactor_imported_rows=%d\nfactor_protocol_lines=%lld\n",
                baseline, importMs, importMs / baseline, baselineStored, result.storedRows,
                qint64(feedback.Protocol().size()));
    if (!result.error.isEmpty())
        std::printf("factor_import_error=%s\n", qPrintable(result.error));
    if (!feedback.Protocol().isEmpty())
        std::printf("factor_first_protocol_line=%s\n", qPrintable(feedback.Protocol().first()));
    // The run fails unless the baseline, the import's own count and the count in the table all
    // agree with rows. By then the figures are printed, which helps in finding the side that fell
    // short.
    if (baselineStored != rows || result.storedRows != rows || !check.isEmpty()) {
        std::fprintf(stderr, "rows not stored: %s\n", qPrintable(check));
        return 1;
    }
    return 0;
}


} // namespace factors

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Made before either benchmark, since both put their workbooks here and libxlsxwriter doesn't
    // create folders.
    QDir().mkpath(QStringLiteral(NUVA_BUILD_DIR "/bench-data"));
    int status = soilBench(rows);
    // factorBench runs whatever soilBench returned, and a 1 from either makes the program's status
    // 1.
    status |= factors::factorBench(rows);
    // Taken at the end, so the peak covers both benchmarks and, when the workbooks had to be made,
    // their writing too.
    std::printf("peak_rss_mb=%.0f\n", bench::PeakRssMb());
    return status;
}
