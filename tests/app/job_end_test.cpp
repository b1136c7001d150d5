// The system's request to end (SIGTERM, SIGHUP) at the first progress report
// of every kind of job the program runs: under the program's own handler of
// the request and its end (every run under way cancelled, the end once the
// last has ended), the job started through the one job runner as its command
// starts it. The loop ends, the job is cancelled and what it changed is what
// its cancelled result says. The kinds are found in the program's sources:
// each is a run of this table, a moment of the whole program's end
// (system_end_test.cpp), or named with why it is passed over here.
#include "EveryKindProject.h"
#include "FileLayerScan.h"
#include "JobRuns.h"

#include "market_model/Kind3Valuation.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/ProjectFileJobs.h"
#include "shell/app/ProjectFiles.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/ProjectConversion.h"
#include "platform/EndOnSignals.h"
#include "platform/Job.h"
#include "platform/JobsUnderWay.h"
#include "xml_exchange/ParcelListRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QEventLoop>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct EndedRun {
    const char* kind; // the job kind, as JobKindsOfTheProgram names it
    std::function<std::unique_ptr<Job>(ProjectFixture&)> make;
    // What the cancelled result tells of the change, checked on the project.
    std::function<void(ProjectFixture&, const JobResult&)> told;
};

// A workbook of parcels, enough rows for the import to be under way at its
// first report.
constexpr int kWorkbookRows = 400;

std::unique_ptr<Job> MakeWorkbookImport(ProjectFixture& p)
{
    const QString workbook = p.dir.filePath(QStringLiteral("many.xlsx"));
    QList<QVariantList> rows = {{QStringLiteral("КН"), QStringLiteral("Площадь"), QStringLiteral("КЛАДР")}};
    for (int i = 1; i <= kWorkbookRows; ++i)
        rows.append({QStringLiteral("01:08:0000008:%1").arg(i), 5, QStringLiteral("0100000000000")});
    WriteSheetXlsx(workbook, rows);
    ImportRequest request;
    request.kind = 1;
    request.workbookPath = workbook;
    request.relations = {{1, QStringLiteral("CadastralNo2")}, {2, QStringLiteral("Area")}, {3, QStringLiteral("KLADR")}};
    return MakeImportJob(p.path, p.session(), request);
}

// The files of the project's folder whose names hold `part` (a target, or
// the temporary it is written under).
QStringList FilesNamed(ProjectFixture& p, const QString& part)
{
    return QDir(p.dir.path()).entryList({QLatin1Char('*') + part + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
}

// A project file as it reads (its schema and rows).
QByteArray FileFingerprint(const QString& path)
{
    sqlite3* h = nullptr;
    QByteArray read;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        read = ProjectFingerprint(h);
    sqlite3_close_v2(h);
    return read;
}

// The file as a run's start left it, for its told check.
QHash<QString, QByteArray>& FileAtStart()
{
    static QHash<QString, QByteArray> read;
    return read;
}

// A closed copy of the fixture project (the copy Save As makes), as it
// reads remembered.
QString ClosedCopy(ProjectFixture& p, const QString& name)
{
    const QString path = p.dir.filePath(name);
    QString error;
    EXPECT_TRUE(BackupDatabase(QSqlDatabase::database(Tdm::connectionName(), false), path, &error))
        << error.toStdString();
    FileAtStart()[path] = FileFingerprint(path);
    return path;
}

// A project of the format before the number checks, with a stored area that
// is no number: the open converts it.
constexpr int kOlderParcel = 100;
QString OlderProject(ProjectFixture& p)
{
    const QString path = p.dir.filePath(QStringLiteral("older.nuva"));
    WriteFixtureProject(
        path,
        [](sqlite3* h) {
            AddEveryKindProject(h);
            ExecSql(h, "UPDATE Parcels SET Area = 'много' WHERE ID = ?", {kOlderParcel});
        },
        FixtureFormat::Previous);
    return path;
}

// A cancelled copy leaves no file under the target's name nor its temporary.
void NothingWrittenAs(ProjectFixture& p, const QString& name)
{
    EXPECT_EQ(FilesNamed(p, name), QStringList()) << "a cancelled copy left a file";
}

const std::vector<EndedRun>& Runs()
{
    static const std::vector<EndedRun> runs = {
        // The shell's: the window's file commands and the open.
        {"ProjectCopyJob",
         [](ProjectFixture& p) {
             // A project of a few steps of the copy.
             p.exec("CREATE TABLE Filler (x)");
             p.exec("INSERT INTO Filler VALUES (zeroblob(3 * 1024 * 1024))");
             return MakeProjectCopyJob(p.path, p.dir.filePath(QStringLiteral("copy.nuva")));
         },
         [](ProjectFixture& p, const JobResult&) { NothingWrittenAs(p, QStringLiteral("copy.nuva")); }},
        {"src/shell/core/app/ProjectFileJobs.cpp FunctionJob 1",
         [](ProjectFixture& p) {
             return MakeTemplateCopyJob(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"),
                                        p.dir.filePath(QStringLiteral("new.nuva")));
         },
         [](ProjectFixture& p, const JobResult&) { NothingWrittenAs(p, QStringLiteral("new.nuva")); }},
        {"src/shell/core/app/ProjectFileJobs.cpp FunctionJob 2",
         [](ProjectFixture& p) { return MakeCompactionJob(ClosedCopy(p, QStringLiteral("closed.nuva"))); },
         [](ProjectFixture& p, const JobResult&) {
             // The project as it was, no state before compaction beside it.
             const QString path = p.dir.filePath(QStringLiteral("closed.nuva"));
             EXPECT_EQ(FileFingerprint(path), FileAtStart().take(path)) << "a cancelled compaction changed the project";
             EXPECT_EQ(FilesNamed(p, QStringLiteral("closed")), QStringList(QStringLiteral("closed.nuva")));
         }},
        {"src/shell/core/app/DataModuleBackend.cpp FunctionJob 1",
         [](ProjectFixture& p) { return MakeOpenCheckJob(p.path, *p.module); }, {}},
        {"ConversionJob", [](ProjectFixture& p) { return MakeProjectConversionJob(OlderProject(p)); },
         [](ProjectFixture& p, const JobResult&) {
             // Not converted: the checks still missing, the value kept.
             sqlite3* h = nullptr;
             ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(p.dir.filePath(QStringLiteral("older.nuva"))).constData(),
                                       &h, SQLITE_OPEN_READONLY, nullptr),
                       SQLITE_OK);
             EXPECT_FALSE(MissingNumberChecks(h).tables.isEmpty());
             EXPECT_EQ(QueryValue(h, "SELECT Area FROM Parcels WHERE ID = ?", {kOlderParcel}).toString(),
                       QStringLiteral("много"));
             sqlite3_close_v2(h);
         }},
        {"Kind3ValuationJob", [](ProjectFixture& p) { return std::make_unique<Kind3ValuationJob>(*p.module, 1); },
         [](ProjectFixture&, const JobResult& r) {
             // The groups and parcels valued before the stop are told.
             EXPECT_FALSE(Kind3RunReport(r).isEmpty());
         }},
        {"Kind5ValuationJob",
         [](ProjectFixture& p) {
             return std::make_unique<Kind5ValuationJob>(
                 p.session(),
                 "SELECT Parcels.ID AS ParcelID, CadastralNo2, BorderPerimetrs, BorderSCCosts "
                 "FROM Type5 JOIN Parcels ON Parcels.ID = Type5.ParcelID",
                 std::map<QString, QVariant>{});
         },
         {}},
        {"src/excel_import/core/ImportWorker.cpp FunctionJob 1", MakeWorkbookImport,
         [](ProjectFixture& p, const JobResult& r) {
             ASSERT_TRUE(r.Holds<ImportResult>());
             const ImportResult imported = r.Value<ImportResult>();
             EXPECT_TRUE(imported.canceled);
             const int stored
                 = p.value("SELECT COUNT(*) FROM Parcels WHERE CadastralNo2 LIKE '01:08:0000008:%'").toInt();
             EXPECT_EQ(imported.storedRows, stored) << "the rows stored are not those told";
             EXPECT_LT(stored, kWorkbookRows);
         }},
        {"ParcelListLoadJob",
         [](ProjectFixture& p) {
             // Two files: the cancel stops the run before the second.
             ParcelListRunInput in;
             const QString list = QStringLiteral(NUVA_SOURCE_DIR "/tests/xml_exchange/data/list_v04.xml");
             for (const char* name : {"a.xml", "b.xml"}) {
                 const QString copy = p.dir.filePath(QLatin1String(name));
                 EXPECT_TRUE(QFile::copy(list, copy));
                 in.files << copy;
             }
             in.projectPath = p.path;
             in.kladrCodes = {QStringLiteral("6600200000000"), QStringLiteral("6600000400000")};
             in.isAdmin = true;
             return std::make_unique<ParcelListLoadJob>(in);
         },
         [](ProjectFixture&, const JobResult& r) {
             EXPECT_EQ(r.protocol.filter(QStringLiteral("*** Загрузка файла:")).size(), 1)
                 << r.protocol.join(u'\n').toStdString();
         }},
    };
    return runs;
}

// The kinds whose end is shown by the whole program's end, at the moment of
// system_end_test.cpp that runs them.
const QMap<QString, QString>& EndedThroughTheProgram()
{
    static const QMap<QString, QString> kinds = {
        {"GroupModifyJob", "SystemEnd.*_group_modification"},
        {"KeyReadJob", "SystemEnd.*_list_read"},
    };
    return kinds;
}

// The kinds not ended here, each with why.
const QMap<QString, QString>& PassedOver()
{
    static const QMap<QString, QString> kinds = {
        {"Kind1ValuationJob", "made in the kind-1 page (formType1.cpp): no fixture drives it yet"},
        {"StatisticsJob", "made in the statistics pages: no fixture drives it yet"},
        {"RegisterExportJob", "needs the register export's settings: no fixture drives it yet"},
        {"FdExportJob", "needs the data-fund export's settings: no fixture drives it yet"},
        {"FactorChangeJob", "needs a factor's change: no fixture drives it yet"},
        {"ModellingReportJob", "needs a model's report: no fixture drives it yet"},
        {"SoilValueJob", "needs the soil values' driver project: no fixture drives it yet"},
        {"YieldsJob", "needs the soil values' driver project: no fixture drives it yet"},
        {"OksImportJob", "needs an objects' file: no fixture drives it yet"},
        {"src/excel_import/gui/formImportExcel.cpp FunctionJob 1", "the import dialog's folder listing"},
        {"src/excel_import/core/WorkbookReader.cpp FunctionJob 1", "the import dialog's first rows"},
        {"src/grid/gui/ExportToExcel.cpp FunctionJob 1", "a grid's export: no fixture drives it yet"},
        {"src/parcels/gui/kind1/formType1.cpp FunctionJob 1", "the kind-1 page's folder listing"},
        {"src/parcels/gui/kind1/formType1.cpp FunctionJob 2", "the kind-1 page's export of projects"},
    };
    return kinds;
}

struct Ended {
    JobResult result;
    bool reported = false; // the request came at the job's first report
    bool cancelSeen = false; // the job's feedback was cancelled before it went on
    qint64 endMs = -1; // from the request to the loop's end
};

// The job started through a runner under a loop that the program's handler
// of the request ends, the request raised at the job's first report.
Ended EndAtFirstReport(std::unique_ptr<Job> job, int signal)
{
    Ended out;
    QEventLoop loop;
    QObject context;
    EndOnSystemRequest(
        &context, [&] { JobsUnderWay::instance().CancelAllThen(&context, [&] { loop.quit(); }); }, 0);
    Feedback feedback; // outlives the runner's run
    JobRunner runner;
    QObject::connect(&runner, &JobRunner::finished, &loop, [&](const JobResult& r) { out.result = r; });
    QElapsedTimer sinceRequest;
    QObject::connect(
        &feedback, &Feedback::progressChanged, &feedback,
        [&] {
            if (out.reported)
                return;
            out.reported = true;
            sinceRequest.start();
            ::raise(signal);
            // The job goes on once the end has cancelled it (as it would
            // when it is longer than the moment the window thread takes).
            const QDeadlineTimer net(10000);
            while (!feedback.IsCanceled() && !net.hasExpired())
                QThread::yieldCurrentThread();
            out.cancelSeen = feedback.IsCanceled();
        },
        Qt::DirectConnection);
    if (!runner.Start(std::move(job), &feedback))
        return out;
    // A safety net only: the loop ends by the request.
    QTimer::singleShot(60000, &loop, [&] { loop.quit(); });
    loop.exec();
    if (sinceRequest.isValid())
        out.endMs = sinceRequest.elapsed();
    return out;
}

} // namespace

TEST(JobEnd, TheRunsAreEveryJobKind)
{
    QStringList covered = EndedThroughTheProgram().keys() + PassedOver().keys();
    for (const EndedRun& run : Runs())
        covered << QString::fromLatin1(run.kind);
    covered.sort();
    const QStringList kinds = JobKindsOfTheProgram();
    ASSERT_GE(kinds.size(), 20);
    EXPECT_EQ(covered.join(u'\n').toStdString(), kinds.join(u'\n').toStdString());
}

TEST(JobEnd, TheRequestAtTheFirstReportEndsTheLoopAndCancelsTheJob)
{
    for (const EndedRun& run : Runs()) {
        for (const int signal : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(run.kind) + (signal == SIGTERM ? " SIGTERM" : " SIGHUP"));
            ProjectFixture p(AddEveryKindProject);
            const Ended ended = EndAtFirstReport(run.make(p), signal);
            ASSERT_TRUE(ended.reported) << "the job made no report";
            EXPECT_TRUE(ended.cancelSeen) << "the end did not cancel the job";
            EXPECT_FALSE(JobsUnderWay::instance().any());
            EXPECT_GE(ended.endMs, 0);
            EXPECT_LT(ended.endMs, 3000) << "the end took longer than the system waits";
            EXPECT_TRUE(ended.result.WasCanceled())
                << "ended as " << int(ended.result.outcome) << ": " << ended.result.error.toStdString();
            if (run.told)
                run.told(p, ended.result);
        }
    }
}
