// The conversion at open of a 1,000,000-parcel project written before the
// number checks (project-1m-previous.nuva, made once from the generated
// project: the schema without checks, the same rows, 5,000 values that are
// no number planted in five columns of Parcels: a text, an empty text, an
// infinity, a fraction in the whole-number CalcNo, a blob): the conversion's
// job as the open runs it (every table with numeric columns made anew with
// the checks, the values listed and set to NULL, the protocol saved),
// against the bare rebuild of the same tables (create, copy, drop, rename,
// indexes again) in one transaction on another copy. Best of two, each on a
// fresh copy. The converted project must hold the rows, list and clear
// exactly the planted values and refuse a plain write of a text.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

#include "BenchDomains.h"
#include "ProjectGenerator.h"
#include "shell/Database.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/ProjectConversion.h"
#include "shell/data/SqlStatement.h"

namespace {

constexpr int kPlantedEvery = 1000;
const char* const kPlanted[] = {"SCCost = 'abc'", "CurCost = ''", "Cost = 9e999", "CalcNo = 2.5",
                                "InnerArea = x'3132'"};

QStringList errors;

void fail(const QString& text)
{
    errors << text;
}

void exec(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::printf("error=%s: %s\n", error, qPrintable(sql.left(200)));
        std::exit(1);
    }
}

QString readText(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

void removeProject(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// A new database at path with the schema of the format before the checks
// (no checks, no table of the conversion's list), written without a journal.
sqlite3* previousFormatDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    exec(db, "PRAGMA journal_mode = OFF");
    exec(db, "PRAGMA synchronous = OFF");
    exec(db, readText(QStringLiteral(NUVA_SOURCE_DIR "/src/shell/schema/schema.sql")));
    exec(db, QStringLiteral("DROP TABLE %1").arg(kConversionProtocolTable));
    return db;
}

// The project of the format before the checks, made once beside the
// generated one.
QString previousProject()
{
    const QString source = bench::GeneratedProject();
    const QString path = QFileInfo(source).absolutePath() + QStringLiteral("/project-1m-previous.nuva");
    if (QFileInfo::exists(path))
        return path;
    const QString making = path + QStringLiteral(".making");
    removeProject(making);
    sqlite3* db = previousFormatDatabase(making);
    exec(db, QStringLiteral("ATTACH '%1' AS generated").arg(source));
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db, "BEGIN");
    QStringList tables;
    {
        SqlStatement st(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (st.step())
            tables << st.value(0).toString();
    }
    for (const QString& table : tables) {
        QStringList columns;
        SqlStatement st(db, "SELECT name FROM pragma_table_info(?, 'main')");
        st.bind(1, table);
        while (st.step())
            columns << QuoteIdent(st.value(0).toString());
        exec(db, QStringLiteral("DELETE FROM main.%1").arg(QuoteIdent(table)));
        exec(db, QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM generated.%1")
                     .arg(QuoteIdent(table), columns.join(QStringLiteral(", "))));
    }
    exec(db, "DELETE FROM main.sqlite_sequence");
    exec(db, "INSERT INTO main.sqlite_sequence SELECT * FROM generated.sqlite_sequence");
    for (int i = 0; i < int(std::size(kPlanted)); ++i)
        exec(db, QStringLiteral("UPDATE Parcels SET %1 WHERE ID % %2 = %3").arg(kPlanted[i]).arg(kPlantedEvery).arg(i + 1));
    exec(db, "COMMIT");
    exec(db, "DETACH generated");
    exec(db, "PRAGMA journal_mode = DELETE");
    sqlite3_close(db);
    QFile::rename(making, path);
    return path;
}

QString freshCopy(const QString& from, const QString& name)
{
    const QString path = QFileInfo(from).absolutePath() + u'/' + name;
    removeProject(path);
    QFile::remove(ConversionProtocolPath(path));
    if (!QFile::copy(from, path))
        fail(QStringLiteral("cannot copy %1").arg(from));
    return path;
}

// The same tables made anew without checks or scans.
double bareRebuildMs(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    ConfigureSqliteHandle(db);
    QElapsedTimer t;
    t.start();
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db, "BEGIN IMMEDIATE");
    std::vector<std::pair<QString, QString>> tables;
    {
        SqlStatement st(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                            "ORDER BY rowid");
        while (st.step())
            tables.push_back({st.value(0).toString(), st.value(1).toString()});
    }
    for (const auto& [table, sql] : tables) {
        if (WithNumberChecks(db, table, sql) == sql)
            continue; // every numeric column checked already: not rebuilt by the conversion either
        QStringList indexes;
        {
            SqlStatement st(db, "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type = 'index' AND sql NOT NULL");
            st.bind(1, table);
            while (st.step())
                indexes << st.value(0).toString();
        }
        const QString fresh = QStringLiteral("bare_") + table;
        exec(db, QStringLiteral("CREATE TABLE %1 %2").arg(QuoteIdent(fresh), sql.mid(sql.indexOf(u'('))));
        exec(db, QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(QuoteIdent(fresh), QuoteIdent(table)));
        exec(db, QStringLiteral("DROP TABLE %1").arg(QuoteIdent(table)));
        exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteIdent(fresh), QuoteIdent(table)));
        for (const QString& index : std::as_const(indexes))
            exec(db, index);
    }
    exec(db, "COMMIT");
    exec(db, "PRAGMA foreign_keys = ON");
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ms;
}

struct Converted {
    double ms = 0;
    NumberCheckConversion result;
};

// The conversion's job as the open runs it.
Converted convert(const QString& path)
{
    Converted c;
    QElapsedTimer t;
    t.start();
    const JobResult r = RunJobAndWait(MakeProjectConversionJob(path));
    c.ms = double(t.nsecsElapsed()) / 1e6;
    if (!r.Succeeded())
        fail(QStringLiteral("conversion failed: %1").arg(r.error));
    c.result = r.Value<NumberCheckConversion>();
    return c;
}

double schemaCheckMs = 1e300; // the look at the schema every open takes, best of runs

void check(const QString& path, const Converted& c, qint64 parcels)
{
    const qint64 planted = qint64(std::size(kPlanted)) * (parcels / kPlantedEvery);
    if (c.result.replaced() != planted)
        fail(QStringLiteral("values set to NULL %1, planted %2").arg(c.result.replaced()).arg(planted));
    const QString protocol = readText(ConversionProtocolPath(path));
    if (protocol.count(u'\n') != planted)
        fail(QStringLiteral("protocol lines differ from the values planted"));
    if (protocol.count(QStringLiteral("Таблица Parcels, ")) != planted)
        fail(QStringLiteral("a value of another table than Parcels listed"));
    QSqlDatabase db = OpenConnection(path, QStringLiteral("bench_conversion_check"));
    sqlite3* h = SqliteHandle(db);
    for (int run = 0; run < 10; ++run) {
        QElapsedTimer t;
        t.start();
        const NumberCheckGaps gaps = MissingNumberChecks(h);
        schemaCheckMs = std::min(schemaCheckMs, double(t.nsecsElapsed()) / 1e6);
        if (!gaps.tables.isEmpty())
            fail(QStringLiteral("tables without their checks after the conversion: %1").arg(gaps.tables.join(u' ')));
    }
    if (ProjectFormat(h) != kCurrentProjectFormat)
        fail(QStringLiteral("format %1 after the conversion").arg(ProjectFormat(h)));
    if (QueryValue(h, QStringLiteral("SELECT COUNT(*) FROM Parcels")).toLongLong() != parcels)
        fail(QStringLiteral("parcels lost"));
    if (QueryValue(h, QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE NUM(SCCost) IS NULL AND SCCost IS NOT NULL"))
            .toLongLong()
        != 0)
        fail(QStringLiteral("a stored SCCost is no number"));
    if (sqlite3_exec(h, "UPDATE Parcels SET Cost = 'abc' WHERE ID = 1", nullptr, nullptr, nullptr) == SQLITE_OK
        || sqlite3_extended_errcode(h) != SQLITE_CONSTRAINT_CHECK)
        fail(QStringLiteral("a text written into Parcels.Cost"));
    db = QSqlDatabase();
    CloseConnection(QStringLiteral("bench_conversion_check"));
}

// The conversion of a project whose non-numbers are many: 500,000 parcels
// with three each (a text read as a number, one read as none, a number with
// a thousands' space), 1,500,000 values replaced and listed. Run in a
// process of its own, so that its peak memory is its own.
constexpr int kReplacedParcels = 500000;
constexpr double kReplacedPeakLimitMb = 300;

int replacedValuesRun()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replaced.nuva"));
    {
        sqlite3* db = previousFormatDatabase(path);
        exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, SCCost, CurCost, Cost) "
                                "SELECT i, '50:01:' || i, '50:01:' || i, 100, '5000000000000', '12,5', 'abc', '1 000' FROM n")
                     .arg(kReplacedParcels));
        exec(db, "PRAGMA journal_mode = DELETE");
        sqlite3_close(db);
    }
    QElapsedTimer t;
    t.start();
    const JobResult r = RunJobAndWait(MakeProjectConversionJob(path));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const double peak = bench::PeakRssMb();
    if (!r.Succeeded())
        fail(QStringLiteral("conversion failed: %1").arg(r.error));
    const NumberCheckConversion c = r.Value<NumberCheckConversion>();
    std::printf("conversion_replaced_values=%lld\n", c.replaced());
    std::printf("conversion_replaced_ms=%.1f\n", ms);
    std::printf("conversion_peak_mb=%.1f\n", peak);
    if (c.replaced() != 3LL * kReplacedParcels)
        fail(QStringLiteral("values replaced %1, planted %2").arg(c.replaced()).arg(3LL * kReplacedParcels));
    if (peak > kReplacedPeakLimitMb)
        fail(QStringLiteral("the conversion of %1 values took %2 MB").arg(c.replaced()).arg(peak));
    // The list, counted without reading it whole.
    QFile list(ConversionProtocolPath(path));
    qint64 lines = 0;
    if (list.open(QIODevice::ReadOnly))
        while (!list.readLine().isEmpty())
            ++lines;
    if (lines != 3LL * kReplacedParcels)
        fail(QStringLiteral("protocol lines %1, values %2").arg(lines).arg(3LL * kReplacedParcels));
    return bench::ReportErrors(errors);
}

// The run above in a process of its own, its lines passed on.
void runReplacedValues()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--replaced-values")});
    const bool finished = child.waitForFinished(-1);
    const QByteArray out = child.readAllStandardOutput();
    std::printf("%s", out.constData());
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        fail(QStringLiteral("the conversion of many replaced values failed: %1")
                 .arg(QString::fromUtf8(out + child.readAllStandardError())));
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--replaced-values") == 0)
        return replacedValuesRun();
    runReplacedValues();
    const QString previous = previousProject();
    qint64 parcels = 0;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(previous.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        parcels = QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM Parcels")).toLongLong();
        sqlite3_close(db);
    }
    double best = 1e300, bare = 1e300;
    Converted last;
    for (int run = 0; run < 2; ++run) {
        const QString b = freshCopy(previous, QStringLiteral("project-1m-bare.nuva"));
        bare = std::min(bare, bareRebuildMs(b));
        removeProject(b);
        const QString c = freshCopy(previous, QStringLiteral("project-1m-converted.nuva"));
        const Converted converted = convert(c);
        check(c, converted, parcels);
        best = std::min(best, converted.ms);
        last = converted;
        removeProject(c);
        QFile::remove(ConversionProtocolPath(c));
    }
    std::printf("conversion_parcels=%lld\n", parcels);
    std::printf("conversion_rows=%lld\n", last.result.rows);
    std::printf("conversion_tables=%d\n", last.result.tables);
    std::printf("conversion_values_nulled=%lld\n", last.result.replaced());
    std::printf("conversion_ms=%.1f\n", best);
    std::printf("conversion_baseline_ms=%.1f\n", bare);
    std::printf("conversion_ratio=%.2f\n", best / std::max(bare, 0.001));
    std::printf("schema_check_ms=%.2f\n", schemaCheckMs);
    std::printf("peak_rss_mb=%.1f\n", bench::PeakRssMb());
    return bench::ReportErrors(errors);
}
