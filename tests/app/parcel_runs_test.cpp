// Every run that writes parcels decides and writes from one snapshot: another
// copy that commits a change at the run's first progress report either waits
// for the run's end (the run's result is then that of the run before the
// change), or comes before the run has read anything of the project (the
// result is that of the run after the change). The runs are every kind of
// job of the program that writes parcels, found in its sources, and every
// source that writes the parcels' table is reached by one of them or is a
// command of the window thread, named.
#include "EveryKindProject.h"
#include "FileLayerScan.h"
#include "JobRuns.h"
#include "SourceCode.h"
#include "HeldWriteLock.h"

#include "market_model/Kind3Valuation.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "parcels/oks/OksImport.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "platform/Feedback.h"
#include "platform/RunningJob.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <iostream>
#include <gtest/gtest.h>

namespace {

struct ParcelRun {
    const char* name;
    QStringList jobKinds; // the job kinds (classes, or files making a function job) this run is
    QStringList writers; // the sources of its statements that write the parcels
    const char* prepare; // SQL run on the project first ("" none)
    // The run; what it said when it failed, empty when it did its work.
    std::function<QString(ProjectFixture&, Feedback&)> run;
    const char* change; // what another copy commits: the run's result differs by its order
    bool setOfTheProject = true; // the run values a set of the project's parcels (not a file's rows)
};

const std::vector<StatisticsNode> kNodes = {
    {"Регион", "0100000000000"}, {"Район 1", "0100000100000"}, {"Район 2", "0100200000000"}};

QString jobResultText(const JobResult& r)
{
    return r.outcome == JobResult::Outcome::Done ? QString() : r.error + QStringLiteral(" (не завершён)");
}

const std::vector<ParcelRun>& Runs()
{
    static const std::vector<ParcelRun> runs = {
        {"the kind-1 valuation",
         {"Kind1ValuationJob"},
         {"src/parcels/core/kind1/Kind1Valuation.cpp"},
         "UPDATE ZorPochvy SET SCCost = 10 + rowid % 7",
         [](ProjectFixture& p, Feedback& f) {
             return ValueKind1Units(p.session(), p.h(), {{1, "Колхоз"}, {2, "Совхоз"}}, &f).error;
         },
         "UPDATE ZorPochvy SET SCCost = SCCost * 2"},
        {"the kind-3 valuation",
         {"Kind3ValuationJob"},
         {"src/market_model/core/Kind3Valuation.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) {
             Kind3ValuationJob job(*p.module, 1);
             return jobResultText(job.Run(f));
         },
         "UPDATE Type3 SET FF12 = 500 WHERE ParcelID = 1"},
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
         [](ProjectFixture& p, Feedback& f) {
             return RunDistrictCorrection(p.module->database(), p.session(), kNodes, &f).cappedNodes < 0
                 ? QStringLiteral("прервано")
                 : QString();
         },
         "UPDATE Parcels SET SCCost = SCCost * 3"},
        {"the group modification",
         {"GroupModifyJob"},
         {},
         "",
         [](ProjectFixture&, Feedback& f) { return RunGroupModification(&f); },
         "UPDATE Parcels SET Area = 9 WHERE ID = 1"},
        {"the workbook import",
         {"src/excel_import/core/ImportWorker.cpp FunctionJob 1"},
         {"src/excel_import/core/ParcelsImport.cpp", "src/excel_import/core/KindTableImports.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) { return RunWorkbookImport(p, f); },
         "UPDATE Parcels SET Area = Area + 1 WHERE CadastralNo2 = '01:01:0000003:1'"},
        {"the parcel-list load",
         {"ParcelListLoadJob"},
         {"src/xml_exchange/core/ParcelListLoad.cpp"},
         "",
         [](ProjectFixture& p, Feedback& f) { return RunParcelListLoad(p, f); },
         // (the kind-6 values the load brings up to date follow the areas as
         // they stand when it writes them)
         "UPDATE Parcels SET Area = Area + 1 WHERE CalcNo IS NOT 6",
         // Its set is the file: a trigger's change to the parcels stored
         // before it stands as made, the rows loaded after it are the file's.
         false},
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
        {"FactorChangeJob", "writes a factor, its values, its columns of Type3 and Analogs and the groups' ranges"},
        {"ConversionJob", "rebuilds an older project's tables before any copy opens it"},
        {"ModellingReportJob", "writes a report file"},
        {"SoilValueJob", "writes the soil varieties' values"},
        {"YieldsJob", "computes the yields shown"},
        {"src/excel_import/core/FolderWorkbooks.cpp FunctionJob 1", "lists the workbooks of a folder"},
        {"src/excel_import/core/WorkbookReader.cpp FunctionJob 1", "reads a workbook's first rows"},
        {"src/shell/core/app/ProjectFileJobs.cpp FunctionJob 1", "copies the template («Создать»)"},
        {"src/shell/core/app/ProjectFileJobs.cpp FunctionJob 2", "compacts the closed project"},
        {"src/shell/core/app/DataModuleBackend.cpp FunctionJob 1", "checks a project file before it opens"},
        {"src/grid/core/ExcelExport.cpp FunctionJob 1", "writes a grid into a workbook"},
        {"src/parcels/core/kind1/Kind1ProjectFiles.cpp FunctionJob 1", "lists the projects of a folder"},
        {"src/parcels/core/kind1/Kind1ProjectFiles.cpp FunctionJob 2", "exports the kind-1 parcels of projects"},
    };
    return kinds;
}

// The sources that write the parcels' table outside a run, each with the
// command it is: one statement or one transaction of the window thread.
const QMap<QString, QString>& ParcelWritingCommands()
{
    static const QMap<QString, QString> commands = {
        {"src/shell/core/app/DataModuleBackend.cpp", "«Удалить все участки»: one statement"},
        {"src/market_model/core/MarketModelData.cpp", "the kind-3 results deleted: one statement"},
        {"src/parcels/core/ParcelsData.cpp", "the kind-1 results deleted: one statement"},
        {"src/parcels/core/CadastrToKLADR.cpp", "districts by cadastral number: reads and writes in one transaction"},
        {"src/parcels/core/Segments.cpp", "a segment deleted: one transaction"},
        {"src/parcels/core/ParcelList.cpp", "parcels deleted, a segment set: one transaction each"},
    };
    return commands;
}

// Every source with a statement that writes the parcels' table.
QStringList ParcelWritersOfTheProgram()
{
    static const QRegularExpression write(QStringLiteral(
        "\\b(?:UPDATE|INSERT\\s+(?:OR\\s+\\w+\\s+)?INTO|DELETE\\s+FROM|REPLACE\\s+INTO)\\s+\\\\?\"?Parcels\\b"));
    QStringList writers;
    for (const auto& [path, text] : ProgramSources())
        if (write.match(text).hasMatch())
            writers << path;
    writers.sort();
    return writers;
}

// The parcels as they are stored, row by row.
QStringList Parcels(sqlite3* h)
{
    QStringList rows;
    SqlStatement st(h, QStringLiteral("SELECT * FROM Parcels ORDER BY ID"));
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

// The project after the run, with the change before it, after it, or
// committed by another connection at the run's first progress report.
enum class ChangeAt { Before, After, FirstReport, FirstWrite };
struct Outcome {
    QStringList parcels;
    QString said;
    QStringList protocol; // the lines of the run's protocol
    bool reported = false; // the run reported progress
    bool committed = false; // the other connection's commit went through at the report
};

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
        for (const char* event : {"UPDATE", "INSERT"})
            p.exec(QStringLiteral("CREATE TRIGGER RunChange%1 AFTER %1 ON Parcels WHEN NOT EXISTS (SELECT 1 FROM "
                                  "RunChanged) BEGIN INSERT INTO RunChanged VALUES (1); %2; END")
                       .arg(QString::fromLatin1(event), change));
    }
    Feedback feedback;
    if (at == ChangeAt::FirstReport)
        QObject::connect(
            &feedback, &Feedback::progressChanged, &feedback,
            [&] {
                if (out.reported)
                    return;
                out.reported = true;
                const QString name = QStringLiteral("another_copy");
                {
                    QSqlDatabase other = OpenConnection(p.path, name);
                    sqlite3* h = SqliteHandle(other);
                    sqlite3_busy_timeout(h, 0); // a write lock held is told at once
                    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                        ExecSql(h, change);
                        ExecSql(h, QStringLiteral("COMMIT"));
                        out.committed = true;
                    }
                }
                CloseConnection(name);
            },
            Qt::DirectConnection);
    out.said = run.run(p, feedback);
    out.protocol = feedback.Protocol();
    if (at == ChangeAt::FirstWrite) {
        EXPECT_EQ(p.value("SELECT COUNT(*) FROM RunChanged").toInt(), 1) << "the run wrote no parcel";
        p.exec("DROP TABLE RunChanged");
        for (const char* event : {"UPDATE", "INSERT"})
            p.exec(QStringLiteral("DROP TRIGGER RunChange%1").arg(QString::fromLatin1(event)));
    }
    if (at == ChangeAt::After || (at == ChangeAt::FirstReport && !out.committed))
        p.exec(change);
    out.parcels = Parcels(p.h());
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
    covered.sort();
    writers.sort();
    const QStringList kinds = JobKindsOfTheProgram();
    ASSERT_GE(kinds.size(), 20);
    EXPECT_EQ(covered.join(u'\n').toStdString(), kinds.join(u'\n').toStdString());
    const QStringList written = ParcelWritersOfTheProgram();
    ASSERT_GE(written.size(), 12);
    EXPECT_EQ(writers.join(u'\n').toStdString(), written.join(u'\n').toStdString());
}

TEST(ParcelRuns, AnotherCopysCommitAtTheFirstReportWaitsForTheRunOrComesBeforeItsRead)
{
    for (const ParcelRun& run : Runs()) {
        SCOPED_TRACE(run.name);
        const Outcome before = RunWithChange(run, ChangeAt::Before);
        const Outcome after = RunWithChange(run, ChangeAt::After);
        ASSERT_TRUE(before.said.isEmpty()) << before.said.toStdString();
        ASSERT_TRUE(after.said.isEmpty()) << after.said.toStdString();
        // The change is one the run's result depends on.
        ASSERT_FALSE(before.parcels == after.parcels);
        const Outcome both = RunWithChange(run, ChangeAt::FirstReport);
        ASSERT_TRUE(both.reported);
        std::cout << run.name << ": the other copy's commit "
                  << (both.committed ? "came before the run read the project" : "waited for the run") << '\n';
        EXPECT_TRUE(both.said.isEmpty()) << both.said.toStdString();
        const QStringList& expected = both.committed ? before.parcels : after.parcels;
        EXPECT_TRUE(both.parcels == expected)
            << (both.committed ? "committed at the report: " : "waited for the run: ")
            << firstDifference(both.parcels, expected);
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
