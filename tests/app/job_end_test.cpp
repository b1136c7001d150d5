// The system's request to end (SIGTERM, SIGHUP) at the first progress report
// of every kind of job the program runs: under the program's own handler of
// the request and its end (every run under way cancelled, the end once the
// last has ended), the job started through the one job runner as its command
// starts it. The loop ends, the job is cancelled and what it changed is what
// its cancelled result says. The kinds are those the program links:
// each is a run of this table or a moment of the whole program's end
// (system_end_test.cpp).
#include "EveryKindProject.h"
#include "JobRuns.h"
#include "LinkedKinds.h"
#include "SourceCode.h"

#include "RegisterExportFixture.h"
#include "model/ModelReportFixture.h"

#include "excel_import/FolderWorkbooks.h"
#include "excel_import/WorkbookReader.h"
#include "grid/ExcelExport.h"
#include "grid/FindJob.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/ModellingReport.h"
#include "market_model/factors/FactorChange.h"
#include "parcels/kind1/Kind1ProjectFiles.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "parcels/ParcelsData.h"
#include "parcels/kinds/SurveyCostScale.h"
#include "parcels/oks/OksImport.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "parcels/statistics/StatisticsJob.h"
#include "platform/EndOnSignals.h"
#include "platform/Job.h"
#include "platform/JobResultOf.h"
#include "platform/JobsUnderWay.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/ProjectFileJobs.h"
#include "shell/app/ProjectFiles.h"
#include "shell/app/ProjectProperties.h"
#include "shell/ProjectSettings.h"
#include "shell/data/NumberChecks.h"
#include "parcels/ParcelsDeletion.h"
#include "shell/data/ResultsDeletion.h"
#include "shell/data/TransactionJob.h"
#include "shell/data/ProjectConversion.h"
#include "soil_valuation/driver/SoilValues.h"
#include "soil_valuation/kind1/Kind1Loader.h"
#include "soil_valuation/kind1/Yields.h"
#include "xml_exchange/ParcelListRun.h"
#include "xml_exchange/export/FundExport.h"
#include "shell/kladr/KladrCodes.h"
#include "xml_exchange/export/RegisterExport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QEventLoop>
#include <QHash>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <cctype>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>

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
    request.relations
        = {{1, QStringLiteral("CadastralNo2")}, {2, QStringLiteral("Area")}, {3, QStringLiteral("KLADR")}};
    return MakeImportJob(p.path, p.session(), request);
}

// A folder of the project's own with empty files of the given names.
QString FolderWith(ProjectFixture& p, const char* folder, const QStringList& names)
{
    EXPECT_TRUE(QDir(p.dir.path()).mkpath(QLatin1String(folder)));
    const QString path = p.dir.filePath(QLatin1String(folder));
    for (const QString& name : names) {
        QFile file(QDir(path).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    return path;
}

// An objects' file naming the object every parcel lists.
std::unique_ptr<Job> MakeObjectsLoad(ProjectFixture& p)
{
    const QString objects = p.dir.filePath(QStringLiteral("objects.oks"));
    sqlite3* o = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(objects).constData(), &o), SQLITE_OK);
    ExecSql(o, "CREATE TABLE Buildings (ID INTEGER, CadastralNo TEXT, BuildingName TEXT, Assignation TEXT, Area REAL)");
    ExecSql(o, "INSERT INTO Buildings VALUES (1, '11:22:0333333:0044', 'Дом', 'Жилое', 80)");
    sqlite3_close(o);
    p.exec(QStringLiteral("UPDATE Parcels SET InnerCadastralNos = '11:22:0333333:0044'"));
    return std::make_unique<OksImportJob>(p.session(), objects);
}

// The gathered export of the project's kind-1 parcels over a workbook that
// is there before it.
constexpr char kOldWorkbook[] = "старая книга";

std::unique_ptr<Job> MakeGatheredExport(ProjectFixture& p)
{
    Kind1GatherRequest request;
    ExportColumn number;
    number.fieldName = QStringLiteral("CadastralNo2");
    number.widthPx = 100;
    request.layout.columns = {number};
    request.files = {{p.path, false}};
    request.target = p.dir.filePath(QStringLiteral("собрано.xlsx"));
    QFile old(request.target);
    EXPECT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(kOldWorkbook);
    return MakeKind1GatherJob(request);
}

// The export of more rows than go between two looks at the cancel.
std::unique_ptr<Job> MakeGridExport(ProjectFixture& p)
{
    GridExportSnapshot snapshot;
    snapshot.databasePath = p.path;
    snapshot.statement = QStringLiteral("SELECT a.CadastralNo, b.Area FROM Parcels a CROSS JOIN Parcels b");
    snapshot.dataRows = p.value(QStringLiteral("SELECT COUNT(*) * COUNT(*) FROM Parcels")).toInt();
    EXPECT_GT(snapshot.dataRows, 1000);
    for (const char* field : {"CadastralNo", "Area"}) {
        ExportColumn column;
        column.fieldName = QString::fromLatin1(field);
        column.widthPx = 100;
        snapshot.columns.push_back(column);
    }
    const QString folder = FolderWith(p, "export", {});
    return MakeGridExportJob(snapshot, folder + u'/', QStringLiteral("Участки"), QStringLiteral(".xlsx"));
}

// Every file under a folder (its hidden ones too), sorted.
QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The files an export told are those under its folder, each a whole
// document; the count of `element` in them.
int ExpectWholeDocumentsAsTold(const QString& folder, QStringList told, const char* element)
{
    told.sort();
    EXPECT_EQ(FilesUnder(folder).join(u'\n').toStdString(), told.join(u'\n').toStdString());
    int count = 0;
    for (const QString& path : told) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        count += int(bytes.count(element));
        QXmlStreamReader reader(bytes);
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << path.toStdString() << ": " << reader.errorString().toStdString();
    }
    return count;
}

// An empty folder of the project's for an export to write into.
QString ExportFolder(ProjectFixture& p, const char* name)
{
    const QString folder = p.dir.filePath(QLatin1String(name));
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}

// The soil values stored before a run: every value 777.
constexpr double kEarlierSoilValue = 777;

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
        {"FunctionJob of MakeTemplateCopyJob",
         [](ProjectFixture& p) {
             return MakeTemplateCopyJob(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"),
                                        p.dir.filePath(QStringLiteral("new.nuva")));
         },
         [](ProjectFixture& p, const JobResult&) { NothingWrittenAs(p, QStringLiteral("new.nuva")); }},
        {"FunctionJob of MakeCompactionJob",
         [](ProjectFixture& p) { return MakeCompactionJob(ClosedCopy(p, QStringLiteral("closed.nuva"))); },
         [](ProjectFixture& p, const JobResult&) {
             // The project as it was, no state before compaction beside it.
             const QString path = p.dir.filePath(QStringLiteral("closed.nuva"));
             EXPECT_EQ(FileFingerprint(path), FileAtStart().take(path)) << "a cancelled compaction changed the project";
             EXPECT_EQ(FilesNamed(p, QStringLiteral("closed")), QStringList(QStringLiteral("closed.nuva")));
         }},
        {"ParcelsDeletionJob",
         [](ProjectFixture& p) {
             p.exec("INSERT INTO Parcels (CadastralNo2, CalcNo, Area, KLADR) VALUES ('77:77:7777777:1', 2, 5, '0100000000000'), ('77:77:7777777:2', 2, 5, '0100000000000')");
             return MakeParcelsDeletionJob(p.path, kEveryParcel);
         },
         [](ProjectFixture& p, const JobResult&) {
             EXPECT_EQ(QueryValue(p.h(), "SELECT count(*) FROM Parcels WHERE CadastralNo2 LIKE '77:77:7777777:%'")
                           .toInt(),
                       2)
                 << "a cancelled deletion deleted parcels";
         }},
        {"ResultsDeletionJob",
         [](ProjectFixture& p) {
             p.exec("UPDATE Parcels SET SCCost = 1, Cost = 1");
             DependentReset reset = p.module->resetOf(kKind3Results);
             reset.agreed << kKind3Results;
             return MakeResultsDeletionJob(p.path, reset);
         },
         [](ProjectFixture& p, const JobResult&) {
             EXPECT_EQ(QueryValue(p.h(), "SELECT count(*) FROM Parcels WHERE SCCost IS NULL").toInt(), 0)
                 << "a cancelled deletion deleted results";
             EXPECT_TRUE(p.resultsStored(kKind3Results));
         }},
        {"PropertiesStoreJob",
         [](ProjectFixture& p) {
             ProjectProperties edited = LoadProjectProperties(p.module->database(), p.session());
             edited.typeCost6 = 0;
             edited.enterCost6 = QStringLiteral("777");
             return MakeProjectPropertiesJob(p.path, edited, {}, {});
         },
         [](ProjectFixture& p, const JobResult&) {
             EXPECT_NE(ReadProjectSetting(p.module->database(), QStringLiteral("EnterCost6")), QStringLiteral("777"))
                 << "a cancelled store of the properties stored them";
         }},
        {"SurveyBandJob",
         [](ProjectFixture& p) {
             DataSet* bands = ParcelData(*p.module).adtMejCosts;
             bands->open();
             bands->first();
             bands->edit();
             bands->fieldByName(QStringLiteral("Cost"))->setValue(777);
             return MakeSurveyBandJob(p.path, *bands, UpdateKind::Modify);
         },
         [](ProjectFixture& p, const JobResult&) {
             ParcelData(*p.module).adtMejCosts->cancel();
             EXPECT_EQ(QueryValue(p.h(), "SELECT count(*) FROM MejCosts WHERE Cost = 777").toInt(), 0)
                 << "a cancelled store of a band stored it";
         }},
        {"TransactionJob",
         [](ProjectFixture& p) {
             return MakeTransactionJob(p.path, QStringLiteral("Запись районов КЛАДР в участки"),
                                       [](const QSqlDatabase& db, QStringList&) {
                                           return ExecSql(SqliteHandle(db),
                                                          QStringLiteral("UPDATE Parcels SET KLADR = '0100900000000'"));
                                       });
         },
         [](ProjectFixture& p, const JobResult&) {
             EXPECT_EQ(QueryValue(p.h(), "SELECT count(*) FROM Parcels WHERE KLADR = '0100900000000'").toInt(), 0)
                 << "a cancelled command's job wrote parcels";
         }},
        {"FunctionJob of MakeProjectOpenJob",
         [](ProjectFixture& p) { return MakeProjectOpenJob(p.path, *p.module); },
         {}},
        {"ConversionJob", [](ProjectFixture& p) { return MakeProjectConversionJob(OlderProject(p)); },
         [](ProjectFixture& p, const JobResult&) {
             // Not converted: the checks still missing, the value kept.
             sqlite3* h = nullptr;
             ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(p.dir.filePath(QStringLiteral("older.nuva"))).constData(), &h,
                                       SQLITE_OPEN_READONLY, nullptr),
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
        {"FunctionJob of MakeImportJob", MakeWorkbookImport,
         [](ProjectFixture& p, const JobResult& r) {
             ASSERT_TRUE(r.Holds<ImportResult>());
             const ImportResult imported = r.Value<ImportResult>();
             EXPECT_TRUE(imported.canceled);
             const int stored
                 = p.value("SELECT COUNT(*) FROM Parcels WHERE CadastralNo2 LIKE '01:08:0000008:%'").toInt();
             EXPECT_EQ(imported.storedRows, stored) << "the rows stored are not those told";
             EXPECT_LT(stored, kWorkbookRows);
         }},
        // parcels, grid, workbooks
        {"Kind1ValuationJob",
         [](ProjectFixture& p) {
             p.exec(QStringLiteral("UPDATE ZorPochvy SET SCCost = 10 + rowid % 7"));
             return std::make_unique<Kind1ValuationJob>(
                 p.session(), Kind1Request{Kind1Scope::District,
                                           {{1, "Колхоз"}, {2, "Совхоз"}},
                                           KLADRToLikePattern(QStringLiteral("0100000100000")),
                                           {}});
         },
         [](ProjectFixture& p, const JobResult& r) {
             // The units valued before the stop are written and told; the
             // parcels of the others keep their values.
             const int written
                 = p.value(QStringLiteral("SELECT COUNT(DISTINCT ZorID) FROM Type1 JOIN Parcels ON Parcels.ID = "
                                          "Type1.ParcelID WHERE Parcels.SCCost IS NOT 30.0 + (Parcels.ID - 100)"))
                       .toInt();
             EXPECT_LT(written, 2);
             EXPECT_EQ(written, int(r.history.size()));
             EXPECT_EQ(r.value.toString(), Kind1CanceledMessage(written, {}));
         }},
        {"StatisticsJob",
         [](ProjectFixture& p) {
             const Session session = p.session();
             return std::make_unique<StatisticsJob>(p.path, [session](const QSqlDatabase& db, Feedback& feedback) {
                 const std::vector<StatisticsNode> nodes
                     = {{"Регион", "0100000000000"}, {"Район 1", "0100000100000"}, {"Район 2", "0100200000000"}};
                 return RunDistrictCorrection(db, session, nodes, &feedback).statistics;
             });
         },
         [](ProjectFixture& p, const JobResult&) {
             // The correction rolled back: the caps are those of before.
             EXPECT_GT(p.value(QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE AvSCCost = 35")).toInt(), 0);
             EXPECT_EQ(p.value(QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE AvSCCost <> 35")).toInt(), 0);
         }},
        {"OksImportJob", MakeObjectsLoad,
         [](ProjectFixture& p, const JobResult&) {
             EXPECT_EQ(p.value(QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE InnerNames = 'Дом'")).toInt(), 0);
         }},
        {"FunctionJob of MakeProjectFilesJob",
         [](ProjectFixture& p) {
             return MakeProjectFilesJob(FolderWith(p, "projects", {"a.nuva", "b.nuva", "c.nuva"}));
         },
         [](ProjectFixture&, const JobResult& r) {
             // The walk stopped is not told complete.
             ASSERT_TRUE(r.Holds<ProjectFileList>());
             EXPECT_TRUE(r.Value<ProjectFileList>().canceled);
             EXPECT_LT(r.Value<ProjectFileList>().files.size(), 3u);
         }},
        {"FunctionJob of MakeKind1GatherJob", MakeGatheredExport,
         [](ProjectFixture& p, const JobResult& r) {
             // Stopped before its first row: no file is told and the
             // workbook there before is as it was.
             ASSERT_TRUE(r.Holds<ExportWritten>());
             EXPECT_TRUE(r.Value<ExportWritten>().files.isEmpty());
             QFile old(p.dir.filePath(QStringLiteral("собрано.xlsx")));
             ASSERT_TRUE(old.open(QIODevice::ReadOnly));
             EXPECT_EQ(old.readAll(), QByteArray(kOldWorkbook));
         }},
        {"FunctionJob of MakeGridExportJob", MakeGridExport,
         [](ProjectFixture& p, const JobResult& r) {
             // The file told is the folder's one file, and holds the rows told.
             ASSERT_TRUE(r.Holds<ExportWritten>());
             const ExportWritten written = r.Value<ExportWritten>();
             const QDir folder(p.dir.filePath(QStringLiteral("export")));
             QStringList told;
             for (const QString& file : written.files)
                 told << folder.relativeFilePath(file);
             EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), told);
             ASSERT_EQ(written.files.size(), 1);
             EXPECT_GT(written.dataRows, 0);
             EXPECT_EQ(ReadFirstSheet(written.files[0]).rowCount(), written.dataRows);
         }},
        {"ColumnFindJob",
         [](ProjectFixture& p) {
             DataSet& parcels = *ParcelData(*p.module).adsParcels;
             parcels.open();
             std::optional<ColumnFindQuery> query
                 = ColumnFindQueryOf(parcels, parcels.fieldByName(QStringLiteral("Name")), {QStringLiteral("нет")});
             EXPECT_TRUE(query.has_value());
             return MakeColumnFindJob(*query);
         },
         {}},
        {"FunctionJob of MakeFolderWorkbooksJob",
         [](ProjectFixture& p) {
             return MakeFolderWorkbooksJob(FolderWith(p, "books", {"a.xlsx", "b.xlsx"}));
         },
         [](ProjectFixture&, const JobResult& r) {
             // A listing stopped loads nothing.
             ASSERT_TRUE(r.Holds<FolderWorkbooks>());
             EXPECT_TRUE(r.Value<FolderWorkbooks>().canceled);
         }},
        {"FunctionJob of MakeFirstRowsJob",
         [](ProjectFixture& p) {
             const QString workbook = p.dir.filePath(QStringLiteral("preview.xlsx"));
             QList<QVariantList> rows;
             for (int i = 1; i <= kWorkbookRows; ++i)
                 rows.append({QStringLiteral("01:08:0000008:%1").arg(i), 5});
             WriteSheetXlsx(workbook, rows);
             return MakeFirstRowsJob(workbook, 100);
         },
         {}},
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
        // Exports, factors, models, soils.
        {"RegisterExportJob",
         [](ProjectFixture& p) {
             return std::make_unique<RegisterExportJob>(
                 p.path,
                 TestRegisterExportInput(RegisterExportMode::LandValuationByBlocks, ExportFolder(p, "register")));
         },
         [](ProjectFixture& p, const JobResult& r) {
             ASSERT_TRUE(r.Holds<RegisterExportResult>());
             const RegisterExportResult e = r.Value<RegisterExportResult>();
             EXPECT_TRUE(e.canceled);
             EXPECT_EQ(ExpectWholeDocumentsAsTold(p.dir.filePath("register"), e.files, "<Parcel "), e.written);
         }},
        {"FdExportJob",
         [](ProjectFixture& p) {
             FdExportInput in;
             in.folder = ExportFolder(p, "fund");
             in.projectFileName = QFileInfo(p.path).fileName();
             in.requisites = FdDefaultRequisites(QDate(2024, 1, 31));
             return std::make_unique<FdExportJob>(p.path, in);
         },
         [](ProjectFixture& p, const JobResult& r) {
             ASSERT_TRUE(r.Holds<FdExportResult>());
             const FdExportResult e = r.Value<FdExportResult>();
             EXPECT_TRUE(e.canceled);
             EXPECT_LT(e.parcels, e.totalParcels);
             // The package under its name alone, nothing under a temporary one.
             const QString folder = p.dir.filePath("fund");
             EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                       e.files.isEmpty() ? QStringList() : QStringList{QFileInfo(e.packageFolder).fileName()});
             EXPECT_EQ(ExpectWholeDocumentsAsTold(folder, e.files, "<Real_Estate "), e.objects);
         }},
        {"FactorChangeJob",
         [](ProjectFixture& p) {
             FactorRecord f;
             f.id = 13;
             return std::make_unique<FactorChangeJob>(p.session(),
                                                      FactorChangeRequest{FactorChangeRequest::Kind::Delete, f, {}});
         },
         [](ProjectFixture& p, const JobResult&) {
             // Rolled back whole: the factor and its columns are there.
             EXPECT_EQ(p.value("SELECT COUNT(*) FROM Factors WHERE ID = 13").toInt(), 1);
             for (const char* table : {"Type3", "Analogs"})
                 EXPECT_EQ(p.value(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE name = 'FF13'")
                                       .arg(QLatin1String(table)))
                               .toInt(),
                           1)
                     << table;
         }},
        {"ModellingReportJob",
         [](ProjectFixture& p) {
             // Over the report of an earlier run.
             const QString folder = ExportFolder(p, "report");
             QFile earlier(QDir(folder).filePath("report.xlsx"));
             EXPECT_TRUE(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
             return std::make_unique<ModellingReportJob>(earlier.fileName(), ReportWithFactors(3));
         },
         [](ProjectFixture& p, const JobResult&) {
             // The earlier report as it was, no temporary beside it.
             const QString report = p.dir.filePath("report/report.xlsx");
             EXPECT_EQ(FilesUnder(p.dir.filePath("report")), QStringList{report});
             QFile earlier(report);
             EXPECT_TRUE(earlier.open(QIODevice::ReadOnly));
             EXPECT_EQ(earlier.readAll(), "earlier");
         }},
        {"SoilValueJob",
         [](ProjectFixture& p) {
             p.exec(QStringLiteral("UPDATE ZorPochvy SET SCCost = %1").arg(kEarlierSoilValue));
             const QSqlDatabase db = p.module->database();
             soilvalue::SoilValuePlan plan;
             const QString refusal = soilvalue::PrepareSoilValueRun(db, p.session(), soilvalue::RunScope::Region,
                                                                    soilvalue::UnitsOfRegion(db), 3, 5, &plan);
             EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
             return std::make_unique<soilvalue::SoilValueJob>(plan);
         },
         [](ProjectFixture& p, const JobResult& r) {
             // The soils written are those the report counts; the rest keep their values.
             const auto report = JobResultOf<soilvalue::SoilValueReport>(r);
             EXPECT_TRUE(report.cancelled);
             int written = 0;
             for (const soilvalue::UnitOutcome& unit : report.units)
                 written += unit.written;
             EXPECT_EQ(p.value("SELECT COUNT(*) FROM ZorPochvy WHERE SCCost <> ?", {kEarlierSoilValue}).toInt(),
                       written);
         }},
        {"YieldsJob",
         [](ProjectFixture& p) {
             const QSqlDatabase db = p.module->database();
             return std::make_unique<kind1::YieldsJob>(
                 kind1::LoadSoilRows(db, kind1::SoilSelection::ForKladr(QStringLiteral("0100000000000"))),
                 std::make_shared<const kind1::CalcInputs>(kind1::LoadCalcInputs(db)));
         },
         [](ProjectFixture&, const JobResult& r) {
             // The rows computed before the cancel, the others not reached.
             ASSERT_TRUE(r.Holds<kind1::YieldsRun>());
             const kind1::YieldsRun run = r.Value<kind1::YieldsRun>();
             EXPECT_TRUE(run.results.cancelled);
             EXPECT_LT(std::count(run.results.computed.begin(), run.results.computed.end(), 1), std::ssize(run.soils));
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

struct Ended {
    JobResult result;
    bool reported = false; // the request came at the job's first report
    bool cancelSeen = false; // the job's feedback was cancelled before it went on
    bool endedByRequest = false; // the end's handler ended the loop (not the safety net)
};

// The job started through a runner under a loop that the program's handler
// of the request ends, the request raised at the job's first report.
Ended EndAtFirstReport(std::unique_ptr<Job> job, int signal)
{
    Ended out;
    QEventLoop loop;
    QObject context;
    EndOnSystemRequest(
        &context,
        [&] {
            JobsUnderWay::instance().CancelAllThen(&context, [&] {
                out.endedByRequest = true;
                loop.quit();
            });
        },
        0);
    Feedback feedback; // outlives the runner's run
    JobRunner runner;
    QObject::connect(&runner, &JobRunner::finished, &loop, [&](const JobResult& r) { out.result = r; });
    QObject::connect(
        &feedback, &Feedback::progressChanged, &feedback,
        [&] {
            if (out.reported)
                return;
            out.reported = true;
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
    return out;
}

} // namespace

TEST(JobEnd, TheRunsAreEveryJobKind)
{
    QStringList covered = EndedThroughTheProgram().keys();
    for (const EndedRun& run : Runs())
        covered << QString::fromLatin1(run.kind);
    const QStringList kinds = JobKindsOfTheProgram();
    ASSERT_GE(kinds.size(), 20);
    const std::string told = TableAgainstTheProgram(
        covered, kinds, "Runs() of job_end_test.cpp (or EndedThroughTheProgram(), a kind ended by the program's end)");
    EXPECT_TRUE(told.empty()) << told;
}

// A case per kind of job, named by the kind.
class TheRequestAtTheFirstReportEndsTheLoopAndCancelsTheJob : public ::testing::TestWithParam<size_t> {
};

TEST_P(TheRequestAtTheFirstReportEndsTheLoopAndCancelsTheJob, Kind)
{
    const EndedRun& run = Runs()[GetParam()];
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string(run.kind) + (signal == SIGTERM ? " SIGTERM" : " SIGHUP"));
        ProjectFixture p(AddEveryKindProject);
        const Ended ended = EndAtFirstReport(run.make(p), signal);
        ASSERT_TRUE(ended.reported) << "the job made no report";
        EXPECT_TRUE(ended.cancelSeen) << "the end did not cancel the job";
        EXPECT_FALSE(JobsUnderWay::instance().any());
        EXPECT_TRUE(ended.endedByRequest) << "the end did not end the loop";
        EXPECT_TRUE(ended.result.WasCanceled())
            << "ended as " << int(ended.result.outcome) << ": " << ended.result.error.toStdString();
        if (run.told)
            run.told(p, ended.result);
    }
}

INSTANTIATE_TEST_SUITE_P(JobEnd, TheRequestAtTheFirstReportEndsTheLoopAndCancelsTheJob,
                         ::testing::Range(size_t(0), Runs().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Runs()[info.param].kind;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Every place of the program that starts a job under the progress window
// gives the run a caption: the window's title, and the command this copy
// runs as another copy waiting for the project's write lock is told
// («выполняет «…» с ЧЧ:ММ»); without one the window is titled as the
// program and the holder names no command.
TEST(JobEnd, EveryJobIsStartedUnderACaption)
{
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/src/");
    QStringList uncaptioned;
    int starts = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString code = CodeOf(QString::fromUtf8(file.readAll()));
        // A page's RunJob and the data module's host: run(job, caption),
        // under(caption).
        const struct {
            QString name;
            int caption; // the argument that is the caption
        } starts_[] = {{QStringLiteral("RunJob"), 1},       {QStringLiteral("jobs().run"), 1},
                       {QStringLiteral("Jobs().run"), 1},   {QStringLiteral("jobs.run"), 1},
                       {QStringLiteral("jobs().under"), 0}, {QStringLiteral("Jobs().under"), 0},
                       {QStringLiteral("jobs_->under"), 0}, {QStringLiteral("jobs.under"), 0}};
        for (const auto& [name, caption] : starts_) {
            for (qsizetype at = code.indexOf(name); at >= 0; at = code.indexOf(name, at + name.size())) {
                qsizetype open = at + name.size();
                while (open < code.size() && code[open].isSpace())
                    ++open;
                if (open >= code.size() || code[open] != u'('
                    || (at > 0 && (code[at - 1].isLetterOrNumber() || code[at - 1] == u'_')))
                    continue;
                const qsizetype close = ClosingOf(code, open);
                int depth = 0, commas = 0;
                bool any = false;
                for (qsizetype i = open + 1; i + 1 < close; ++i) {
                    const QChar c = code[i];
                    depth += (c == u'(' || c == u'[' || c == u'{') ? 1 : (c == u')' || c == u']' || c == u'}') ? -1 : 0;
                    commas += depth == 0 && c == u',';
                    any = any || !c.isSpace();
                }
                ++starts;
                if (!any || commas < caption)
                    uncaptioned << QStringLiteral("%1:%2").arg(path.mid(root.size())).arg(code.left(at).count(u'\n') + 1);
            }
        }
    }
    EXPECT_GT(starts, 10) << "the ways a job is started are named otherwise now";
    EXPECT_EQ(uncaptioned, QStringList()) << uncaptioned.join(u'\n').toStdString();
}

// A job of the program is run by the data module's host (Tdm::jobs()), which
// gives it the progress window, or by a dialog that shows its own bar
// (a JobRunner): nothing else waits for a job. Waiting for it in place is
// left to the host itself when no runner is given (a test's module), to the
// program's runner for a list read beside a run the window serves, and to
// the two cores that are run before a module exists or inside a job's own
// feedback.
TEST(JobEnd, NothingButTheHostWaitsForAJob)
{
    const QStringList waiters{
        QStringLiteral("src/platform/Job.cpp"), // the wait itself
        QStringLiteral("src/shell/core/data/JobHost.cpp"), // a host without a runner
        QStringLiteral("src/shell/gui/forms/StartUp.cpp"), // the program's runner, beside a run it serves
        QStringLiteral("src/shell/core/data/ProjectConversion.cpp"), // a conversion before any module
        QStringLiteral("src/shell/core/app/ProjectProperties.cpp"), // a store given no runner
        QStringLiteral("src/grid/core/GroupModify.cpp"), // the engine under its caller's feedback
    };
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/");
    QStringList found;
    int waits = 0;
    for (const QString& folder : {QStringLiteral("src"), QStringLiteral("app")}) {
        QDirIterator it(root + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString code = CodeOf(QString::fromUtf8(file.readAll()));
            const QString name = path.mid(root.size());
            static const QRegularExpression wait(QStringLiteral("\\bRunJobAndWait\\s*\\("));
            for (auto m = wait.globalMatch(code); m.hasNext();) {
                const qsizetype at = m.next().capturedStart();
                ++waits;
                if (!waiters.contains(name) && !name.endsWith(QLatin1String("platform/Job.h")))
                    found << QStringLiteral("%1:%2").arg(name).arg(code.left(at).count(u'\n') + 1);
            }
        }
    }
    EXPECT_GE(waits, waiters.size()) << "the wait for a job is named otherwise now";
    EXPECT_TRUE(found.isEmpty()) << "run the job by the data module's host (module.jobs().run(job, caption) or "
                                       "jobs().under(caption)), which shows the progress window:\n"
                                    << found.join(u'\n').toStdString();
}
