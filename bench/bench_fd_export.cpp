// The data-fund package of the 1,000,000-parcel project, with 200 kind-3
// subgroups added to a copy of it (ranges of one factor, some overlapping;
// half valued by a reference parcel, half by a model with analogs) and the
// appraisal reports of kinds 2 and 4 filled in (20 reports each): from the
// first query to the last file closed, against the same parcel statements
// read to their end in the same run.
//
// Prints: fd_export_ms, fd_export_baseline_ms, fd_export_ratio, parcels,
// files, max_file_bytes, subgroups, peak_rss_mb.
// Usage: bench_fd_export [folder [project]]: with a folder the package is left
// there; with a project path the prepared copy is kept under that name.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

#include "BenchDomains.h"
#include "ProjectGenerator.h"
#include "market_model/GroupValuation.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "xml_exchange/export/FundExport.h"

namespace {

// Each subgroup advances the distance range by 0.5, so 200 of them span 0 to 100, which covers the
// values 0.00 to 99.99 written to Type3. Change the count or the step alone and parcels fall
// outside the ranges or ranges stay empty.
constexpr int kSubgroups = 200;

// Does all its work in one transaction: factors and their columns first, then the values in them,
// then the subgroups that refer to the factors by ID. The caller catches DatabaseError and closes
// the connection, so a transaction that did not reach COMMIT is rolled back.
void addSubgroups(sqlite3* db)
{
    auto exec = [db](const QString& sql, const QVariantList& values = {}) { ExecSql(db, sql, values); };
    exec("BEGIN");
    exec("INSERT INTO Factors (Name, Numeric, DataSource, EdIzm) VALUES ('Удаленность от центра', 1, 'User', 'км')");
    // The row just inserted is taken to be the one with the highest ID. The query must therefore
    // run before the next INSERT into Factors; the same pattern serves the second factor and the
    // groups below.
    const qint64 distance = QueryValue(db, "SELECT MAX(ID) FROM Factors").toLongLong();
    exec("INSERT INTO Factors (Name, Numeric, DataSource) VALUES ('Тип застройки', 0, 'User')");
    const qint64 kind = QueryValue(db, "SELECT MAX(ID) FROM Factors").toLongLong();
    for (int code = 1; code <= 5; ++code)
        exec("INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (?, ?, ?)",
             {kind, QStringLiteral("Застройка %1").arg(code), code});
    // Column names are built from the factor IDs, FF for the numeric factor and FI for the coded
    // one: IDs 41 and 42 give FF41 and FI42. Both columns must exist in Type3 and Analogs before
    // the statements below name them.
    const QString ff = QStringLiteral("FF%1").arg(distance), fi = QStringLiteral("FI%1").arg(kind);
    for (const char* table : {"Type3", "Analogs"}) {
        exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 REAL").arg(table, ff));
        exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 REAL").arg(table, fi));
    }
    // The values depend on the ID alone, so every run gets the same data. Parcel 3 gets 23757 %
    // 10000 / 100.0 = 37.57 and code 1 + 3 % 5 = 4. As 7919 shares no factor with 10000, any
    // 10,000 consecutive IDs take each distance from 0.00 to 99.99 once.
    exec(QStringLiteral("UPDATE Type3 SET %1 = (ParcelID * 7919) % 10000 / 100.0, %2 = 1 + ParcelID % 5").arg(ff, fi));
    for (int i = 1; i <= 2000; ++i) {
        // Spreads the analogs over 0.0 to 99.9 in steps of 0.1. Analog 30 gets 1110 % 1000 / 10.0
        // = 11.0, hence a unit cost of 100 + 33 = 133, an area of 530 and a cost of 70490, so Cost
        // stays equal to SCCost times Area.
        const double d = (i * 37 % 1000) / 10.0;
        exec(QStringLiteral("INSERT INTO Analogs (Name, \"Exclude\", Area, \"Source\", SCCost, Cost, %1, %2) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                 .arg(ff, fi),
             {QStringLiteral("Аналог %1").arg(i), i % 17 == 0, 500 + i, QStringLiteral("Объявление №%1").arg(i),
              100 + d * 3, (100 + d * 3) * (500 + i), d, 1 + i % 5});
    }
    exec("INSERT INTO Groups3 (ParentID, Name) VALUES (0, 'Группировка по удаленности')");
    const qint64 top = QueryValue(db, "SELECT MAX(ID) FROM Groups3").toLongLong();
    for (int k = 0; k < kSubgroups; ++k) {
        exec("INSERT INTO Groups3 (ParentID, Name) VALUES (?, ?)", {top, QStringLiteral("Подгруппа %1").arg(k + 1)});
        const qint64 id = QueryValue(db, "SELECT MAX(ID) FROM Groups3").toLongLong();
        // Subgroup 9 runs from 4.5 to 6.5 and so covers the ranges of subgroups 10, 11 and 12 as
        // well, which start at 5.0, 5.5 and 6.0. The others only touch their neighbour at a bound.
        const double low = k * 0.5, high = k % 10 == 9 ? low + 2 : low + 0.5; // every tenth overlaps
        exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
             "VALUES (?, ?, ?, ?, 1, 1, 1)",
             {id, distance, low, high});
        // The coded factor carries no range and has Derive and Break at 0: it takes part in the
        // model but does not divide the parcels.
        exec("INSERT INTO GroupFactors (GroupID, FactorID, Derive, \"Break\", Modeling) VALUES (?, ?, 0, 0, 1)",
             {id, kind});
        // Even subgroups get a reference parcel with AspCode 0, odd ones a stored model, which
        // makes 100 of each.
        if (k % 2 == 0) {
            exec("INSERT INTO Parcels3St (GroupID, AspCode, CadastralNo, MarketCost, DocDate, DocNo, AppraisersFIO, "
                 "AppraisersAddr, \"File\", FileName) VALUES (?, 0, '01:01:0000101:0001', 100000, '2023-06-01', ?, "
                 "'Сидоров Сидор Сидорович', 'г. Майкоп', 'D:\\Отчеты', 'отчет.pdf')",
                 {id, QStringLiteral("Э-%1").arg(k)});
        } else {
            // One label list per model factor, in the order of EncodeModelFactors below. The list
            // of the numeric factor stays empty; the coded one gets codes 1 to 5 with values 0.9
            // to 1.3.
            std::vector<std::vector<QLABEL>> labels(2);
            for (int code = 1; code <= 5; ++code) {
                QLABEL l;
                l.Code = code;
                l.Value = 0.8 + code * 0.1;
                labels[1].push_back(l);
            }
            // AspCode cycles through 1, 2 and 3 over the odd subgroups: k = 1, 3, 5, 7 give 1, 2,
            // 3, 1. The three coefficients vary with k, so no two subgroups store the same model.
            exec("INSERT INTO Parcels3St (GroupID, AspCode, ModelFactors, FactorsData, LabelsData) "
                 "VALUES (?, ?, ?, ?, ?)",
                 {id, 1 + (k / 2) % 3, EncodeModelFactors({ff, fi}),
                  EncodeFactorsData({120.5 + k, 0.75 + k / 1000.0, -3.25}), EncodeLabelsData(labels)});
        }
    }
    // Number and file name use the same remainder, so each report number goes with one file:
    // parcel 47 gets report 7 and the file numbered 7. Twenty remainders make up to twenty reports
    // per table.
    for (const char* table : {"Type2", "Type4"})
        exec(QStringLiteral("UPDATE %1 SET DocNo = 'О-' || (ParcelID % 20), DocDate = '2023-05-17 00:00:00', "
                            "AppraisersFIO = 'Иванов Иван Иванович', AppraisersAddr = 'г. Майкоп', "
                            "\"File\" = 'D:\\Отчеты', FileName = 'отчет ' || (ParcelID % 20) || '.pdf'")
                 .arg(table));
    exec("COMMIT");
}

// Returns the milliseconds taken to step each statement to its last row, or -1 when one cannot be
// prepared; the printed ratio is then negative too.
double baselineMs(sqlite3* db, const QStringList& queries)
{
    QElapsedTimer t;
    t.start();
    long long rows = 0;
    double sum = 0;
    for (const QString& sql : queries) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
            std::printf("error=%s\n", sqlite3_errmsg(db));
            return -1;
        }
        const int columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Reading each column makes SQLite decode the whole row. Asking for the byte count of
            // a number also has it formatted as text.
            for (int c = 0; c < columns; ++c)
                sum += sqlite3_column_bytes(s, c) + sqlite3_column_double(s, c);
            ++rows;
        }
        sqlite3_finalize(s);
    }
    // Without rows the time would be close to zero and the ratio meaningless, so this is reported,
    // though the time is still returned.
    if (rows == 0)
        std::printf("error=no rows (%g)\n", sum);
    return double(t.nsecsElapsed()) / 1e6;
}

// Both export runs take this same input and differ only in the folder, so the warm-up does the
// same work as the timed run. The project file name is fixed, whatever path the copy has.
FdExportInput input(const QString& folder)
{
    FdExportInput in;
    in.folder = folder;
    in.projectFileName = QStringLiteral("project-1m-fd.nuva");
    in.requisites.dateDoc = QDate(2026, 3, 1);
    in.requisites.nDoc = QStringLiteral("15");
    in.requisites.started = QDate(2026, 1, 1);
    in.requisites.stopped = QDate(2026, 12, 31);
    in.requisites.customerName = QStringLiteral("Министерство имущественных отношений");
    in.requisites.juridicName = QStringLiteral("ГБУ \"Центр кадастровой оценки\"");
    in.requisites.reportDate = QDate(2026, 11, 1);
    in.requisites.reportNumber = QStringLiteral("1");
    in.requisites.dateValuation = QDate(2027, 1, 1);
    return in;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const QString source = bench::GeneratedProject();
    QTemporaryDir work;
    const QString path = argc > 2 ? QDir().absoluteFilePath(QString::fromLocal8Bit(argv[2]))
                                  : QDir(work.path()).filePath(QStringLiteral("project-1m-fd.nuva"));
    // QFile::copy does not overwrite, so a file already at this path is deleted first, also when
    // the path came from the command line.
    QFile::remove(path);
    if (!QFile::copy(source, path)) {
        std::printf("error=cannot copy %s\n", qPrintable(source));
        return 1;
    }
    // Errors of the setup, the warm-up and the timed run are gathered here instead of ending the
    // program. The figures are printed in any case and must be read together with the report at
    // the end.
    QStringList errors;
    {
        QSqlDatabase setup = OpenConnection(path, QStringLiteral("bench_fd_setup"));
        try {
            addSubgroups(SqliteHandle(setup));
        } catch (const DatabaseError& e) {
            errors << e.text;
        }
        // QSqlDatabase copies share one connection, so this handle is let go before the connection
        // is closed by name. The same is done with conn at the end.
        setup = QSqlDatabase();
        CloseConnection(QStringLiteral("bench_fd_setup"));
    }
    const QString folder = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : work.path();
    QDir().mkpath(folder);
    QSqlDatabase conn = OpenConnection(path, QStringLiteral("bench_fd_export"), OpenMode::ReadOnly);

    // A first run warms the file cache and names the statements a run reads.
    FdExportResult warm = RunFdExport(conn, input(work.path()));
    if (warm.Failed())
        errors << warm.error;
    QDir(warm.packageFolder).removeRecursively();
    // Has to follow the warm-up, which supplies the list of statements, and uses the same
    // connection as the export.
    const double baseMs = baselineMs(SqliteHandle(conn), warm.queries);

    QElapsedTimer t;
    t.start();
    Feedback feedback; // as under the progress window
    const FdExportResult r = RunFdExport(conn, input(folder), &feedback);
    const double exportMs = double(t.nsecsElapsed()) / 1e6;
    if (r.Failed())
        errors << r.error;

    qint64 maxBytes = 0;
    for (const QString& f : r.files)
        maxBytes = std::max(maxBytes, QFileInfo(f).size());
    std::printf("fd_export_ms=%.1f\n", exportMs);
    std::printf("fd_export_baseline_ms=%.1f\n", baseMs);
    std::printf("fd_export_ratio=%.2f\n", exportMs / baseMs);
    std::printf("parcels=%d\n", r.objects);
    std::printf("files=%lld\n", static_cast<long long>(r.files.size()));
    std::printf("max_file_bytes=%lld\n", static_cast<long long>(maxBytes));
    std::printf("subgroups=%d\n", r.groups - 6);
    std::printf("formulas=%d\n", r.formulas);
    std::printf("peak_rss_mb=%.0f\n", bench::PeakRssMb());
    conn = QSqlDatabase();
    CloseConnection(QStringLiteral("bench_fd_export"));
    if (argc <= 1)
        QDir(r.packageFolder).removeRecursively();
    return bench::ReportErrors(errors);
}
