// Importing a generated parcels workbook (.xlsx, 1,000,000 rows of 20
// columns, written by libxlsxwriter and cached under the build folder) into a
// fresh project, against the plain work under it: the same workbook read by
// the reader alone plus one prepared INSERT per row in one transaction (with
// the page cache the import uses). Prints read_ms and read_peak_rss_mb (the
// reader alone), import_ms, import_baseline_ms, import_ratio, and xlsx2csv_ms
// when xlsx2csv is there.
//   bench_import [rows]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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

// Workbook column -> parcel field.
const char* const kFields[20]
    = {"CadastralNo2", "Area",      "KLADR",    "CodeCalcVRI",     "CalcNo",  "Name",        "Address",
       "Category",     "InnerArea", "Servitut", "ServitutPercent", "CurCost", "DateRecord",  "CadastralBlock",
       "Utilization",  "RazrIsp",   "Right",    "Other",           "NameSOD", "Encumbrances"};

// Builds the cached input: sheet row 0 takes the titles from kFields and data row i goes to sheet
// row i + 1. Cell values depend on i alone, so two files of the same length hold the same data.
// The column order has to follow kFields, by which main pairs columns with fields.
void writeWorkbook(const QString& path, int rows)
{
    const CNumericLocale numbers; // the writer formats numbers with the C library
    lxw_workbook* book = bench::NewStreamedWorkbook(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    for (int c = 0; c < 20; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kFields[c], nullptr);
    const char* codes[] = {"A1", "B2", "C3", "D4"};
    for (int i = 0; i < rows; ++i) {
        const lxw_row_t r = lxw_row_t(i + 1);
        // The last two parts together give back i, so no two rows share a number: i = 1234 gives
        // 77:35:1001:234. The parts aren't padded with zeros.
        const QByteArray number
            = QStringLiteral("77:%1:%2:%3").arg(1 + i % 50).arg(1000 + i / 1000).arg(i % 1000).toUtf8();
        worksheet_write_string(sheet, r, 0, number.constData(), nullptr);
        worksheet_write_number(sheet, r, 1, 100.0 + (i % 997) * 1.25, nullptr);
        worksheet_write_string(sheet, r, 2, i % 2 ? "7701000100100" : "7702000000000", nullptr);
        // These four codes are the ones freshProject puts into Segments; a new code here needs a
        // row there too.
        worksheet_write_string(sheet, r, 3, codes[i % 4], nullptr);
        worksheet_write_number(sheet, r, 4, 1 + i % 7, nullptr);
        worksheet_write_string(sheet, r, 5, "Земельный участок", nullptr);
        worksheet_write_string(sheet, r, 6, "г. Москва, ул. Тверская, д. 1", nullptr);
        worksheet_write_number(sheet, r, 7, 1 + i % 5, nullptr);
        worksheet_write_number(sheet, r, 8, i % 13, nullptr);
        worksheet_write_number(sheet, r, 9, i % 3, nullptr);
        worksheet_write_number(sheet, r, 10, (i % 100) / 10.0, nullptr);
        worksheet_write_number(sheet, r, 11, 12345.67 + i, nullptr);
        // Days stop at 28, so day and month make a real date whatever i is. Row i = 0 gives
        // 01.01.2000, which main relies on when it checks the text of row 2.
        lxw_datetime d = {2000 + i % 20, 1 + i % 12, 1 + i % 28, 0, 0, 0};
        worksheet_write_datetime(sheet, r, 12, &d, date);
        worksheet_write_string(sheet, r, 13, "77:01:0001001", nullptr);
        worksheet_write_string(sheet, r, 14, "111", nullptr);
        worksheet_write_string(sheet, r, 15, "для жилищного строительства", nullptr);
        worksheet_write_string(sheet, r, 16, "собственность", nullptr);
        worksheet_write_string(sheet, r, 17, "нет", nullptr);
        worksheet_write_string(sheet, r, 18, "СОД", nullptr);
        worksheet_write_string(sheet, r, 19, "нет", nullptr);
    }
    bench::CloseWorkbook(book);
}

QString freshProject(const QTemporaryDir& dir, const QString& name)
{
    return bench::FreshProject(dir, name, [](sqlite3* h) {
        ExecSql(h,
                QStringLiteral("INSERT INTO Segments (CodeCalcVRI, NameVRI) VALUES "
                               "('A1', 'a'), ('B2', 'b'), ('C3', 'c'), ('D4', 'd')"));
    });
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QDir().mkpath(QStringLiteral(NUVA_BUILD_DIR "/bench-data"));
    // The row count is part of the name, so runs of different sizes keep their own files. An
    // existing file is reused as it is: after a change to writeWorkbook, delete the cached file to
    // get the new contents.
    const QString workbook = QStringLiteral(NUVA_BUILD_DIR "/bench-data/parcels-%1.xlsx").arg(rows);
    if (!QFileInfo::exists(workbook)) {
        QElapsedTimer t;
        t.start();
        writeWorkbook(workbook, rows);
        std::printf("generate_ms=%lld\n", t.elapsed());
    }
    std::printf("rows=%d\nworkbook_mb=%.1f\n", rows, QFileInfo(workbook).size() / 1048576.0);

    // The reader alone.
    {
        // This pass runs before a project is opened, so the peak memory printed is taken before
        // the database work. The block is freed at the end of the scope.
        QElapsedTimer t;
        t.start();
        const CellBlock block = ReadFirstSheet(workbook);
        std::printf("read_ms=%lld\nread_peak_rss_mb=%.0f\nblock_mb=%.0f\n", t.elapsed(), bench::PeakRssMb(),
                    block.bytesUsed() / 1048576.0);
        // Rows and columns count from 1 here, and the title row is included, hence rows + 1. Cell
        // (2, 13) is DateRecord of the first data row: as a date it reads 01.01.2000, ten
        // characters, while a bare serial number would have five.
        if (block.rowCount() != rows + 1 || CellToText(block, 2, 13).size() != 10) {
            std::fprintf(stderr, "unexpected block: %d rows\n", block.rowCount());
            return 1;
        }
    }

    QTemporaryDir dir;
    // The baseline: read the same workbook, one prepared INSERT per row in one transaction.
    {
        const QString project = freshProject(dir, QStringLiteral("baseline.nuva"));
        // Started after the project is made, so making it isn't timed. Reading, opening,
        // inserting, committing and closing are, as RunImport too is given just the paths.
        QElapsedTimer t;
        t.start();
        const CellBlock block = ReadFirstSheet(workbook);
        {
            QSqlDatabase db = OpenConnection(project, QStringLiteral("bench_baseline"));
            sqlite3* h = SqliteHandle(db);
            // A negative cache_size is in KiB, so this is 64 MiB.
            ExecSql(h, QStringLiteral("PRAGMA cache_size = -65536")); // as the import has it
            QStringList names, marks;
            for (const char* f : kFields) {
                const QString n = QString::fromLatin1(f);
                // CodeCalcVRI is left out of the column list, so the bind loop has to skip sheet
                // column 4 as well. That leaves 19 fields, and CadastralNo is added as the 20th
                // parameter.
                if (n == QLatin1String("CodeCalcVRI"))
                    continue;
                names << QuoteIdent(n);
                marks << QStringLiteral("?");
            }
            names << QStringLiteral("CadastralNo");
            marks << QStringLiteral("?");
            ExecSql(h, QStringLiteral("BEGIN"));
            SqlStatement insert(
                h, QStringLiteral("INSERT INTO Parcels (%1) VALUES (%2)").arg(names.join(u','), marks.join(u',')));
            for (int r = 2; r <= block.rowCount(); ++r) {
                // i counts parameters and c sheet columns; they part at the skipped column: c = 3
                // binds parameter 3, c = 5 binds 4 and c = 20 binds 19. The last i, 20, is for
                // CadastralNo.
                int i = 1;
                for (int c = 1; c <= 20; ++c) {
                    if (c == 4)
                        continue;
                    const CellKind k = block.kind(r, c);
                    insert.bind(
                        i++, k == CellKind::Number ? QVariant(block.number(r, c)) : QVariant(CellToText(block, r, c)));
                }
                insert.bind(i, QString::number(r));
                insert.exec();
            }
            ExecSql(h, QStringLiteral("COMMIT"));
        }
        // The scope above has ended, so neither the statement nor the QSqlDatabase copy is alive;
        // Qt warns when a connection is removed with a copy still in use.
        CloseConnection(QStringLiteral("bench_baseline"));
        std::printf("import_baseline_ms=%lld\n", t.elapsed());
        const double baseline = double(t.elapsed());

        // The import.
        const QString target = freshProject(dir, QStringLiteral("import.nuva"));
        ImportRequest request;
        request.kind = 1;
        request.workbookPath = workbook;
        // BENCH_IMPORT_COLUMNS maps just the first fields of kFields: 5 stops at CalcNo. A value
        // that isn't a number counts as 0. The baseline still binds its full row, so import_ratio
        // then compares unequal work.
        const int mapped = qEnvironmentVariableIsSet("BENCH_IMPORT_COLUMNS")
            ? qEnvironmentVariableIntValue("BENCH_IMPORT_COLUMNS")
            : 20;
        for (int c = 0; c < mapped; ++c)
            request.relations.push_back({c + 1, QString::fromLatin1(kFields[c])});
        Session session;
        session.isAdmin = true;
        Feedback feedback;
        QElapsedTimer ti;
        ti.start();
        const ImportResult result = RunImport(target, session, request, feedback);
        const double importMs = double(ti.elapsed());
        // The ratio means something only when imported_rows equals rows; an import error is
        // printed below and doesn't change the exit status.
        std::printf("import_ms=%.0f\nimport_ratio=%.2f\nimported_rows=%d\nprotocol_lines=%lld\n", importMs,
                    importMs / baseline, result.storedRows, qint64(feedback.Protocol().size()));
        if (!result.error.isEmpty())
            std::printf("import_error=%s\n", qPrintable(result.error));
        if (!feedback.Protocol().isEmpty())
            std::printf("first_protocol_line=%s\n", qPrintable(feedback.Protocol().first()));
    }

    const QString xlsx2csv = QStandardPaths::findExecutable(QStringLiteral("xlsx2csv"));
    if (!xlsx2csv.isEmpty()) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setStandardOutputFile(dir.filePath(QStringLiteral("out.csv")));
        p.start(xlsx2csv, {workbook});
        // -1 waits without a limit, where the default would give up after 30 seconds. The time
        // includes starting the process.
        p.waitForFinished(-1);
        std::printf("xlsx2csv_ms=%lld\n", t.elapsed());
    }
    return 0;
}
