// Importing the factor values of kind-3 parcels (import kind 5): a workbook
// of 100,000 rows with a cadastral number and 10 factors (6 numeric, 4
// qualitative given by their values' texts), written by libxlsxwriter and
// cached under the build folder, loaded into a project of as many kind-3
// parcels. Against the plain work under it, in the same run: the same
// workbook read by the reader alone plus one prepared statement per row in
// one transaction. Both check the rows stored. Prints factor_import_ms,
// factor_import_baseline_ms and factor_import_ratio.
//   bench_import_factors [rows]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include "excel_import/CellText.h"
#include "excel_import/ImportWorker.h"
#include "excel_import/WorkbookReader.h"
#include "platform/CNumericLocale.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

namespace {

// Factor f has ID f and sits in sheet column f + 1, after the cadastral number: factors 1 to 6 are
// numeric, in columns 2 to 7, and 7 to 10 qualitative, in columns 8 to 11. The workbook, the
// tables and the import request all count on this.
constexpr int kNumeric = 6;
constexpr int kQualitative = 4;
// A text's place here fixes its FCode, index plus 1. The 5 in the loops below is the length of
// this list.
const char* const kValues[] = {"низкий", "средний", "высокий", "очень высокий", "нет данных"};

QString number(int i)
{
    // The workbook and the parcels both take their numbers from here, so they match as text. i /
    // 1000 and i % 1000 together tell the rows apart: i = 12345 gives 77:46:0001012:0345.
    return QStringLiteral("77:%1:%2:%3")
        .arg(1 + i % 50, 2, 10, QLatin1Char('0'))
        .arg(1000 + i / 1000, 7, 10, QLatin1Char('0'))
        .arg(i % 1000, 4, 10, QLatin1Char('0'));
}

void writeWorkbook(const QString& path, int rows)
{
    const CNumericLocale numbers;
    lxw_workbook_options options = {};
    // In this mode libxlsxwriter writes a row out once a later one begins, so cells must be
    // written row by row, as the loop does.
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
        // Row i = 10 holds 2.5 + 3 = 5.5 in column c = 3. The values are whole quarters, which are
        // exact in binary.
        for (int c = 1; c <= kNumeric; ++c)
            worksheet_write_number(sheet, r, lxw_col_t(c), (i % 977) * 0.25 + c, nullptr);
        // The texts shift by one per column, so a row has four different ones: i = 3 takes indexes
        // 3, 4, 0 and 1.
        for (int c = 0; c < kQualitative; ++c)
            worksheet_write_string(sheet, r, lxw_col_t(1 + kNumeric + c), kValues[(i + c) % 5], nullptr);
    }
    // The library puts the file together on closing, so a failed write shows here. Without a
    // workbook there is nothing to measure, and the program stops.
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::fprintf(stderr, "workbook not written\n");
        std::exit(1);
    }
}

// A project with the kind-3 parcels and the factors in use with their columns.
void makeProject(const QString& path, int rows)
{
    QFile::copy(QStringLiteral(NUVA_BUILD_DIR "/bin/Kadastr.mdb"), path);
    // QFile::copy carries the source's permissions over, so a read-only template would otherwise
    // give a project that can't be written.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("bench_prepare"));
        sqlite3* h = SqliteHandle(db);
        ExecSql(h, QStringLiteral("BEGIN"));
        // Numeric factors get one column, FF1 to FF6. Qualitative ones get a pair, FI7 and VID7 up
        // to FI10 and VID10, and five value rows with the codes 1 to 5.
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
        // Parcel i gets the ID i + 1 in both tables, which links them. The factor columns stay
        // NULL, so values found there later were put in by the baseline or the import.
        for (int i = 0; i < rows; ++i) {
            parcel.bindAll({i + 1, number(i), number(i)});
            parcel.exec();
            type3.bind(1, i + 1);
            type3.exec();
        }
        ExecSql(h, QStringLiteral("COMMIT"));
    }
    // main copies this file next, so the data must be committed and the connection closed first.
    CloseConnection(QStringLiteral("bench_prepare"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QDir().mkpath(QStringLiteral(NUVA_BUILD_DIR "/bench-data"));
    const QString workbook = QStringLiteral(NUVA_BUILD_DIR "/bench-data/factors-%1.xlsx").arg(rows);
    if (!QFileInfo::exists(workbook))
        writeWorkbook(workbook, rows);
    QTemporaryDir dir;
    const QString pattern = dir.filePath(QStringLiteral("pattern.nuva"));
    // Built once and copied, so both sides start from the same contents, and none of this is
    // timed.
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
        // The parameters run FF1 to FF6, then VID7 to VID10; the cadastral number is the eleventh.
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
                // Column c binds parameter c - 1. Qualitative cells go into VID as their text,
                // with no lookup in FQValues and with FI left alone; SQLite keeps such text even
                // in an INTEGER column.
                for (int c = 2; c <= 1 + kNumeric + kQualitative; ++c)
                    update.bind(i++,
                                block.kind(r, c) == CellKind::Number ? QVariant(block.number(r, c))
                                                                     : QVariant(CellToText(block, r, c)));
                update.bind(i, CellToText(block, r, 1));
                // The results of exec are added up, and the sum must equal rows at the end.
                baselineStored += update.exec();
            }
        }
        ExecSql(h, QStringLiteral("COMMIT"));
    }
    CloseConnection(QStringLiteral("bench_baseline"));
    // Read after the connection is closed, so opening, commit and closing are part of the figure.
    const double baseline = double(t.elapsed());

    // The import.
    ImportRequest request;
    request.kind = 5;
    request.workbookPath = workbook;
    request.relations.push_back({1, QStringLiteral("CadastralNo")});
    // Sheet columns count from 1: f = 6 maps column 7 to FF6 and f = 7 maps column 8 to VID7. FI
    // isn't mapped.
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
        // A row counts when the first numeric and the last qualitative factor are filled. FI10 is
        // in no relation of the request, so finding it filled shows that the import set it by
        // itself.
        const int filled = QueryValue(h,
                                      QStringLiteral("SELECT COUNT(*) FROM Type3 WHERE FF1 IS NOT NULL AND "
                                                     "VID%1 IS NOT NULL AND FI%1 IS NOT NULL")
                                          .arg(kNumeric + kQualitative))
                               .toInt();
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
    // Both sides must have stored all the rows, or the ratio would compare unequal work. The times
    // are printed before this test, so a failed run shows them too.
    if (baselineStored != rows || result.storedRows != rows || !check.isEmpty()) {
        std::fprintf(stderr, "rows not stored: %s\n", qPrintable(check));
        return 1;
    }
    return 0;
}
