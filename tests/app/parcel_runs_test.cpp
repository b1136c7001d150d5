// Every run that writes parcels, or the values parcels are valued by,
// decides and writes from one snapshot, read in its write transaction. Another copy that holds the file's write lock
// with a change when the run starts, and commits it when the run waits for
// that lock, comes wholly before the run: the run's result is that of the
// run after the change. Another copy that writes at a progress report the run
// makes while it holds its write lock waits for the run's end: the result is
// that of the run before the change. The runs are every kind of job of the
// program that writes parcels, found in its sources, and every source that
// writes the parcels' table is reached by one of them or is a command of the
// window thread, named.
#include "EveryKindProject.h"
#include "JobRuns.h"
#include "LinkedKinds.h"
#include "SourceCode.h"
#include "HeldWriteLock.h"

#include "market_model/Kind3Valuation.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "parcels/CadastrToKLADR.h"
#include "parcels/ParcelsData.h"
#include "parcels/Segments.h"
#include "parcels/kinds/SurveyCostScale.h"
#include "parcels/oks/OksImport.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "platform/Feedback.h"
#include "parcels/ParcelsDeletion.h"
#include "shell/data/ResultsDeletion.h"
#include "shell/app/ProjectProperties.h"
#include "shell/data/DataModulePart.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"
#include "soil_valuation/driver/SoilValues.h"
#include "platform/RunningJob.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <climits>
#include <iostream>
#include <thread>
#include <gtest/gtest.h>

namespace {

struct ParcelRun {
    const char* name;
    QStringList jobKinds; // the job kinds (classes, or the functions making a function job) this run is
    QStringList writers; // the sources of its statements that write the parcels
    const char* prepare; // SQL run on the project first ("" none)
    // The run; what it said when it failed, empty when it did its work.
    std::function<QString(ProjectFixture&, Feedback&)> run;
    const char* change; // what another copy commits: the run's result differs by its order
    bool setOfTheProject = true; // the run values a set of the project's parcels (not a file's rows)
    const char* table = "Parcels"; // the table it writes
};

const std::vector<StatisticsNode> kNodes = {
    {"Регион", "0100000000000"}, {"Район 1", "0100000100000"}, {"Район 2", "0100200000000"}};

QString jobResultText(const JobResult& r)
{
    return r.outcome == JobResult::Outcome::Done ? QString() : r.error + QStringLiteral(" (не завершён)");
}

// The kind-1 valuation of the district of units 1 and 2, as the window lists them.
QString runKind1District(ProjectFixture& p, Feedback& f)
{
    Kind1ValuationJob job(p.session(), {Kind1Scope::District,
                                        {{1, "Колхоз"}, {2, "Совхоз"}},
                                        KLADRToLikePattern(QStringLiteral("0100000100000")),
                                        {}});
    return jobResultText(job.Run(f));
}

QString runKind3(ProjectFixture& p, Feedback& f)
{
    Kind3ValuationJob job(*p.module, 1);
    return jobResultText(job.Run(f));
}

QString runDistrictCorrection(ProjectFixture& p, Feedback& f)
{
    return RunDistrictCorrection(p.module->database(), p.session(), kNodes, &f).cappedNodes < 0
        ? QStringLiteral("прервано")
        : QString();
}

// The soil values of the region's land-use units, as the window plans the
// run: the units, the settings and the subzones read on its connection.
QString runSoilValues(ProjectFixture& p, Feedback& f)
{
    const QSqlDatabase db = p.module->database();
    soilvalue::SoilValuePlan plan;
    const QString refusal = soilvalue::PrepareSoilValueRun(db, p.session(), soilvalue::RunScope::Region,
                                                           soilvalue::UnitsOfRegion(db), 3, 5, &plan);
    return refusal.isEmpty() ? jobResultText(soilvalue::SoilValueJob(plan).Run(f)) : refusal;
}

const std::vector<ParcelRun>& Runs()
{
    static const std::vector<ParcelRun> runs = {
        {"the kind-1 valuation",
         {"Kind1ValuationJob"},
         {"src/parcels/core/kind1/Kind1Valuation.cpp"},
         "UPDATE ZorPochvy SET SCCost = 10 + rowid % 7",
         runKind1District,
         "UPDATE ZorPochvy SET SCCost = SCCost * 2"},
        // (its units: the second moved out of the district the window listed)
        {"the kind-1 valuation, a unit moved",
         {},
         {},
         "UPDATE ZorPochvy SET SCCost = 10 + rowid % 7",
         runKind1District,
         "UPDATE Zors SET KLADR = '0100200000000' WHERE ID = 2"},
        {"the kind-3 valuation",
         {"Kind3ValuationJob"},
         {"src/market_model/core/Kind3Valuation.cpp"},
         "",
         runKind3,
         "UPDATE Type3 SET FF12 = 500 WHERE ParcelID = 1"},
        // (its groups: the split of the grouping removed)
        {"the kind-3 valuation, a split removed",
         {},
         {},
         "",
         runKind3,
         "DELETE FROM Groups3 WHERE ParentID = 1"},
        {"the kind-5 valuation",
         {"Kind5ValuationJob"},
         {"src/parcels/core/kinds/Kind5Valuation.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) { return RunKind5Valuation(p, f); },
         "UPDATE Type5 SET BorderSCCosts = '100;200' WHERE ParcelID = (SELECT MIN(ParcelID) FROM Type5)"},
        {"the district correction",
         {"StatisticsJob"},
         {"src/parcels/core/statistics/DistrictCorrection.cpp"},
         "",
         runDistrictCorrection,
         "UPDATE Parcels SET SCCost = SCCost * 3"},
        // (its nodes: parcels moved from a district to the region's own)
        {"the district correction, parcels moved",
         {},
         {},
         "",
         runDistrictCorrection,
         "UPDATE Parcels SET KLADR = '0100000000000' WHERE KLADR = '0100000100000' AND ID % 2 = 0",
         // (a move made by a trigger at its first write is not named yet:
         // the caps follow the nodes as the run read them)
         false},
        {"the group modification",
         {"GroupModifyJob"},
         {},
         "",
         [](ProjectFixture&, Feedback& f) { return RunGroupModification(&f); },
         "UPDATE Parcels SET Area = 9 WHERE ID = 1"},
        {"the workbook import",
         {"FunctionJob of MakeImportJob"},
         {"src/excel_import/core/ParcelsImport.cpp", "src/excel_import/core/KindTableImports.cpp",
          "src/parcels/core/kinds/Kind6Values.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) { return RunWorkbookImport(p, f); },
         "UPDATE Parcels SET Area = Area + 1 WHERE CadastralNo2 = '01:01:0000003:1'"},
        {"the parcel-list load",
         {"ParcelListLoadJob"},
         {"src/xml_exchange/core/ParcelListLoad.cpp", "src/parcels/core/kinds/Kind6Values.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) { return RunParcelListLoad(p, f); },
         // (the kind-6 values the load brings up to date follow the areas as
         // they stand when it writes them)
         "UPDATE Parcels SET Area = Area + 1 WHERE CalcNo IS NOT 6",
         // Its set is the file: a trigger's change to the parcels stored
         // before it stands as made, the rows loaded after it are the file's.
         false},
        {"the deletion of parcels",
         {"ParcelsDeletionJob"},
         {"src/parcels/core/ParcelsDeletion.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) {
             return jobResultText(MakeParcelsDeletionJob(p.path, "SELECT ID FROM Parcels WHERE CalcNo = 2")->Run(f));
         },
         "INSERT INTO Parcels (CadastralNo, CadastralNo2, CalcNo, Area, KLADR) "
         "VALUES ('09:09:0000009:9', '09:09:0000009:9', 2, 5, '0100000000000')"},
        {"the deletion of stale results",
         {"ResultsDeletionJob"},
         {},
         "UPDATE Parcels SET SCCost = 1 + ID % 5, Cost = 10 + ID % 5",
         [](ProjectFixture& p, Feedback& f) {
             DependentReset reset = p.module->resetOf(kKind1ParcelResults);
             reset.agreed << kKind1ParcelResults;
             return jobResultText(MakeResultsDeletionJob(p.path, reset)->Run(f));
         },
         "UPDATE Parcels SET CalcNo = 1 WHERE CalcNo = 2"},
        {"the store of the project's settings",
         {"PropertiesStoreJob"},
         {"src/parcels/core/kinds/Kind6Values.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) {
             ProjectProperties edited = LoadProjectProperties(p.module->database(), p.session());
             edited.typeCost6 = 0;
             edited.enterCost6 = QStringLiteral("777");
             Tdm* module = p.module.get();
             return jobResultText(MakeProjectPropertiesJob(
                 p.path, edited, {},
                 [module](const QSqlDatabase& db, const QStringList& keys, QStringList& lines) {
                     bool changed = false;
                     for (const auto& part : module->parts())
                         changed = part->settingsStored(db, keys, lines) || changed;
                     return changed;
                 })->Run(f));
         },
         "UPDATE Parcels SET Area = Area * 2 WHERE CalcNo = 6"},
        {"the post of a band of the land-survey cost scale",
         {"SurveyBandJob"},
         {"src/parcels/core/kinds/Kind6Values.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) {
             DataSet* bands = ParcelData(*p.module).adtMejCosts;
             bands->open();
             bands->last();
             bands->edit();
             bands->fieldByName(QStringLiteral("Cost"))->setValue(1200);
             const QString said = jobResultText(MakeSurveyBandJob(p.path, *bands, UpdateKind::Modify)->Run(f));
             bands->cancel();
             return said;
         },
         "UPDATE Parcels SET Area = Area * 2 WHERE CalcNo = 6"},
        {"the cadastral districts written into the parcels",
         {"TransactionJob"},
         {"src/parcels/core/CadastrToKLADR.cpp"},
         "INSERT INTO CadastrToKLADR (CADASTR, KLADR) VALUES ('02', '0100300000000')",
         [](ProjectFixture& p, Feedback& f) {
             ProcessCadastrDistricts(*p.module, nullptr, [&f](std::unique_ptr<Job> job) { return job->Run(f); });
             return QString();
         },
         "UPDATE CadastrToKLADR SET KLADR = '0100400000000' WHERE CADASTR = '02'"},
        {"the deletion of a segment",
         {},
         {"src/parcels/core/Segments.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) {
             DeleteSegment(*p.module, 1, [&f](std::unique_ptr<Job> job) { return job->Run(f); });
             return QString();
         },
         "UPDATE Parcels SET SegmentID = 2 WHERE SegmentID = 1"},
        {"the soil values",
         {"SoilValueJob"},
         {},
         "",
         runSoilValues,
         "UPDATE ProjectData2 SET VarValue = '20' WHERE VarName = 'PP'",
         true,
         "ZorPochvy"},
        {"the objects' load",
         {"OksImportJob"},
         {"src/parcels/core/oks/OksImport.cpp"},
         "UPDATE Parcels SET InnerCadastralNos = '11:22:333333:44' WHERE ID = 100",
         [](ProjectFixture& p, Feedback& f) {
             OksBuildings buildings;
             for (const char* no : {"11:22:333333:44", "11:22:333333:45"})
                 buildings.insert(OksLookupKey(QString::fromLatin1(no)),
                                  {QStringLiteral("Дом"), QStringLiteral("Жилое"), 50});
             return ImportOksObjects(p.h(), buildings, &f).error;
         },
         "UPDATE Parcels SET InnerCadastralNos = '11:22:333333:45' WHERE ID = 101"},
    };
    return runs;
}

// The kinds of job that write no parcels, each with what it does.
const QMap<QString, QString>& NotWritingParcels()
{
    static const QMap<QString, QString> kinds = {
        {"RegisterExportJob", "reads the project into a document"},
        {"FdExportJob", "reads the project into the data-fund package"},
        {"ProjectCopyJob", "copies the project file (Save As)"},
        {"KeyReadJob", "reads a page's keys"},
        {"ColumnFindJob", "reads a column of a page's rows (the find)"},
        {"FactorChangeJob", "writes a factor, its values, its columns of Type3 and Analogs and the groups' ranges"},
        {"ConversionJob", "rebuilds an older project's tables before any copy opens it"},
        {"ModellingReportJob", "writes a report file"},
        {"YieldsJob", "computes the yields shown"},
        {"FunctionJob of MakeFolderWorkbooksJob", "lists the workbooks of a folder"},
        {"FunctionJob of MakeFirstRowsJob", "reads a workbook's first rows"},
        {"FunctionJob of MakeTemplateCopyJob", "copies the template («Создать»)"},
        {"FunctionJob of MakeCompactionJob", "compacts the closed project"},
        {"FunctionJob of MakeProjectOpenJob", "opens a project: checks it, converts an older one, takes a gone copy's log in"},
        {"FunctionJob of MakeGridExportJob", "writes a grid into a workbook"},
        {"FunctionJob of MakeProjectFilesJob", "lists the projects of a folder"},
        {"FunctionJob of MakeKind1GatherJob", "exports the kind-1 parcels of projects"},
    };
    return kinds;
}

// The sources that write the parcels' table outside a run, each with the
// command it is: one statement or one transaction of the window thread.
const QMap<QString, QString>& ParcelWritingCommands()
{
    static const QMap<QString, QString> commands = {
        {"src/market_model/core/MarketModelData.cpp", "the kind-3 results deleted: one statement"},
        {"src/parcels/core/ParcelsData.cpp", "the kind-1 results deleted: one statement"},
        {"src/parcels/core/ParcelList.cpp", "a segment set: one statement"},
        {"src/parcels/core/kinds/KindPages.cpp", "a record's post on a kind's page: its row"},
    };
    return commands;
}

// The rows of a table as they are stored, row by row.
QStringList Rows(sqlite3* h, const char* table)
{
    QStringList rows;
    SqlStatement st(h, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QString::fromLatin1(table)));
    const int columns = sqlite3_column_count(st.handle());
    while (st.step()) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << st.value(c).toString();
        rows << row.join(u'|');
    }
    return rows;
}

// The first row where two listings differ, for the message of a failure.
std::string firstDifference(const QStringList& got, const QStringList& expected)
{
    for (qsizetype i = 0; i < std::max(got.size(), expected.size()); ++i)
        if (got.value(i) != expected.value(i))
            return ("row " + QString::number(i) + ": " + got.value(i) + "\n expected: " + expected.value(i)).toStdString();
    return {};
}

// The project after the run, with the change before it, after it, made by
// another copy that holds the write lock as the run starts (committed when
// the run waits for it), or by another copy at a report the run makes while
// it holds its write lock (that copy waits for the run), or by a trigger at
// the run's first write.
enum class ChangeAt { Before, After, WhileTheRunWaits, ReportInTheLock, FirstWrite };
struct Outcome {
    QStringList parcels; // the rows of the table the run writes
    QString said;
    QStringList protocol; // the lines of the run's protocol
    bool waited = false; // the run waited for the other copy's lock, or the other copy for the run's
};

// The other copy's change, in a transaction that takes the write lock at
// once, on a connection of its own; false when the lock is held (busy).
bool beginChange(sqlite3* h, const QString& change)
{
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    ExecSql(h, change);
    return true;
}

Outcome RunWithChange(const ParcelRun& run, ChangeAt at)
{
    ProjectFixture p(AddEveryKindProject);
    if (*run.prepare)
        p.exec(QString::fromUtf8(run.prepare));
    const QString change = QString::fromUtf8(run.change);
    Outcome out;
    if (at == ChangeAt::Before)
        p.exec(change);
    // A trigger of the project makes the change once, at the run's first
    // write of a parcel.
    if (at == ChangeAt::FirstWrite) {
        p.exec("CREATE TABLE RunChanged (Done INTEGER)");
        for (const char* event : {"UPDATE", "INSERT", "DELETE"})
            p.exec(QStringLiteral("CREATE TRIGGER RunChange%1 AFTER %1 ON %3 WHEN NOT EXISTS (SELECT 1 FROM "
                                  "RunChanged) BEGIN INSERT INTO RunChanged VALUES (1); %2; END")
                       .arg(QString::fromLatin1(event), change, QString::fromLatin1(run.table)));
    }
    const QString otherName = QStringLiteral("another_copy");
    sqlite3* other = nullptr;
    if (at == ChangeAt::WhileTheRunWaits || at == ChangeAt::ReportInTheLock) {
        other = SqliteHandle(OpenConnection(p.path, otherName));
        sqlite3_busy_timeout(other, 0); // a write lock held is told at once
    }
    // Held from before the run, committed when the run first waits for it.
    // The run's wait is told by its status line, as every job's wait for
    // the write lock is.
    Feedback feedback;
    if (at == ChangeAt::WhileTheRunWaits) {
        EXPECT_TRUE(beginChange(other, change));
        QObject::connect(
            &feedback, &Feedback::statusChanged, &feedback,
            [&](const QString& status) {
                if (!out.waited && status.startsWith(QStringLiteral("Ожидание"))) {
                    ExecSql(other, QStringLiteral("COMMIT"));
                    out.waited = true;
                }
            },
            Qt::DirectConnection);
    }
    // At the first report the run makes while another copy cannot take the
    // write lock (the run holds it), that copy starts its change on a thread
    // of its own, waiting for the lock as long as the run holds it.
    std::thread waiting;
    if (at == ChangeAt::ReportInTheLock)
        QObject::connect(
            &feedback, &Feedback::progressChanged, &feedback,
            [&] {
                if (out.waited)
                    return;
                if (beginChange(other, change)) { // not in the run's lock: no change here
                    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                    return;
                }
                out.waited = true;
                waiting = std::thread([&, path = p.path] {
                    const QString name = QStringLiteral("another_copy_waiting");
                    {
                        sqlite3* h = SqliteHandle(OpenConnection(path, name));
                        sqlite3_busy_timeout(h, INT_MAX); // waits for the run, however long it takes
                        EXPECT_TRUE(beginChange(h, change));
                        ExecSql(h, QStringLiteral("COMMIT"));
                    }
                    CloseConnection(name);
                });
            },
            Qt::DirectConnection);
    {
        const RunningJobScope job(&feedback);
        out.said = run.run(p, feedback);
    }
    out.protocol = feedback.Protocol();
    if (at == ChangeAt::WhileTheRunWaits && !out.waited)
        ExecSql(other, QStringLiteral("COMMIT"));
    if (at == ChangeAt::ReportInTheLock) {
        // The run has ended: a copy that was waiting for it commits now.
        if (waiting.joinable())
            waiting.join();
        else
            p.exec(change);
    }
    if (other)
        CloseConnection(otherName);
    if (at == ChangeAt::FirstWrite) {
        EXPECT_EQ(p.value("SELECT COUNT(*) FROM RunChanged").toInt(), 1) << "the run wrote no row of " << run.table;
        p.exec("DROP TABLE RunChanged");
        for (const char* event : {"UPDATE", "INSERT", "DELETE"})
            p.exec(QStringLiteral("DROP TRIGGER RunChange%1").arg(QString::fromLatin1(event)));
    }
    if (at == ChangeAt::After)
        p.exec(change);
    out.parcels = Rows(p.h(), run.table);
    return out;
}

} // namespace

// The table covers every kind of job the program has: each writes parcels
// (a row of the runs) or is named with what it does; and every source that
// writes the parcels' table is one of the runs' or a named command.
TEST(ParcelRuns, TheRunsAreEveryJobKindThatWritesParcels)
{
    QStringList covered = NotWritingParcels().keys();
    QStringList writers = ParcelWritingCommands().keys();
    for (const ParcelRun& run : Runs()) {
        covered << run.jobKinds;
        writers << run.writers;
    }
    const QStringList kinds = JobKindsOfTheProgram();
    ASSERT_GE(kinds.size(), 20);
    std::string told = TableAgainstTheProgram(
        covered, kinds, "Runs() of parcel_runs_test.cpp (a kind that writes parcels) or NotWritingParcels()");
    EXPECT_TRUE(told.empty()) << told;
    writers.removeDuplicates(); // a writer two runs share
    const QStringList written = TableWritersOfTheProgram(QStringLiteral("Parcels"));
    ASSERT_GE(written.size(), 12);
    told = TableAgainstTheProgram(writers, written,
                                  "the writers of a run in Runs() of parcel_runs_test.cpp or ParcelWritingCommands()");
    EXPECT_TRUE(told.empty()) << told;
}

// Another copy's change committed while the run waits for the write lock
// comes before everything the run decides; one begun at a report the run
// makes in its write transaction waits for the run's end. Every run waits in
// both.
TEST(ParcelRuns, AnotherCopysChangeComesWhollyBeforeTheRunOrWaitsForItsEnd)
{
    for (const ParcelRun& run : Runs()) {
        SCOPED_TRACE(run.name);
        const Outcome before = RunWithChange(run, ChangeAt::Before);
        const Outcome after = RunWithChange(run, ChangeAt::After);
        ASSERT_TRUE(before.said.isEmpty()) << before.said.toStdString();
        ASSERT_TRUE(after.said.isEmpty()) << after.said.toStdString();
        // The change is one the run's result depends on.
        ASSERT_FALSE(before.parcels == after.parcels);
        const Outcome first = RunWithChange(run, ChangeAt::WhileTheRunWaits);
        EXPECT_TRUE(first.waited) << "the run never waited for the other copy's write lock";
        EXPECT_TRUE(first.said.isEmpty()) << first.said.toStdString();
        EXPECT_TRUE(first.parcels == before.parcels)
            << "committed while the run waited: " << firstDifference(first.parcels, before.parcels);
        const Outcome last = RunWithChange(run, ChangeAt::ReportInTheLock);
        EXPECT_TRUE(last.waited) << "no report while the run held its write lock";
        EXPECT_TRUE(last.said.isEmpty()) << last.said.toStdString();
        EXPECT_TRUE(last.parcels == after.parcels)
            << "begun at a report in the run's lock: " << firstDifference(last.parcels, after.parcels);
    }
}

// A trigger of the project that makes the change at the run's first write:
// the result of a run over a set of the project's parcels is that of the
// run after the change or before it, or the run names in its protocol the
// parcels the change moved.
TEST(ParcelRuns, AChangeMadeByATriggerAtTheRunsFirstWriteIsValuedAsItStandsOrNamed)
{
    int runs = 0;
    for (const ParcelRun& run : Runs()) {
        if (!run.setOfTheProject)
            continue;
        ++runs;
        SCOPED_TRACE(run.name);
        const Outcome before = RunWithChange(run, ChangeAt::Before);
        const Outcome after = RunWithChange(run, ChangeAt::After);
        const Outcome during = RunWithChange(run, ChangeAt::FirstWrite);
        EXPECT_TRUE(during.said.isEmpty()) << during.said.toStdString();
        const bool asBefore = during.parcels == before.parcels, asAfter = during.parcels == after.parcels;
        const bool named = during.protocol.size() > after.protocol.size();
        std::cout << run.name << ": a change at the first write "
                  << (asBefore ? "is valued" : asAfter ? "comes after the values" : named ? "is named" : "is lost")
                  << '\n';
        EXPECT_TRUE(asBefore || asAfter || named) << firstDifference(during.parcels, after.parcels) << "\n"
                                                  << during.protocol.join(u'\n').toStdString();
    }
    EXPECT_GE(runs, 7);
}

// While another copy holds the project's write lock, every run waits for it
// (never fails for it) and its status line says who holds the project and
// what it runs; once the holder lets go the run does its work.
TEST(ParcelRuns, EachRunWaitsForAnotherCopysWriteLockNamingWhoHoldsIt)
{
    for (const ParcelRun& run : Runs()) {
        SCOPED_TRACE(run.name);
        ProjectFixture p(AddEveryKindProject);
        if (*run.prepare)
            p.exec(QString::fromUtf8(run.prepare));
        const HeldWriteLock held(p.path, HeldWriteLock::AnotherCopy);
        Feedback feedback;
        QString waited;
        QObject::connect(
            &feedback, &Feedback::statusChanged, &feedback,
            [&](const QString& status) {
                if (waited.isEmpty() && status.startsWith(QStringLiteral("Ожидание"))) {
                    waited = status;
                    held.release();
                }
            },
            Qt::DirectConnection);
        QString said;
        {
            const RunningJobScope job(&feedback);
            said = run.run(p, feedback);
        }
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        EXPECT_TRUE(NamesTheHolder(waited, HeldWriteLock::AnotherCopy));
        EXPECT_FALSE(feedback.Status().startsWith(QStringLiteral("Ожидание"))) << "the wait's line outlived it";
    }
}
