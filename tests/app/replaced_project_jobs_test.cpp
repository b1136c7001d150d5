// Another program renames a file over the open project while a write of the
// program still sits in the project's write-ahead log: another project (its
// pages laid out otherwise), or an older backup of the same project (the user
// restoring a copy). Then each kind of job starts. No job reads the new file
// through the old file's log: it is refused and says the file was replaced
// (never "повреждён"), the program opens the project again, and the file under
// the name is then exactly the replacement; run again, the job works on it and
// what it wrote is there.
#include "MarketFixture.h"

#include "JobRuns.h"
#include "SqliteProbe.h"
#include "grid/ExcelExport.h"
#include "platform/Feedback.h"

#include <gtest/gtest.h>

namespace {

void AddJobsProject(sqlite3* h)
{
    AddMarketProject(h);
    ExecSql(h, "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area) VALUES "
               "(20, '01:01:0000002:20', '01:01:0000002:20', '0100000000000', 5, 100), "
               "(21, '01:01:0000002:21', '01:01:0000002:21', '0100000000000', 5, 100)");
    ExecSql(h, "INSERT INTO Type5 (ParcelID, BorderPerimetrs, BorderSCCosts) VALUES (20, '40;60', '10;20'), "
               "(21, '100', '7')");
}

// Another project: the same rows on other pages (a table of its own first).
void AddOtherProject(sqlite3* h)
{
    ExecSql(h, "CREATE TABLE Other (Pad BLOB)");
    ExecSql(h, "INSERT INTO Other SELECT randomblob(600) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
               "SELECT i + 1 FROM n WHERE i < 400) SELECT i FROM n)");
    AddJobsProject(h);
    ExecSql(h, "UPDATE Parcels SET Area = Area + 1");
}

QByteArray fileFingerprint(const QString& path)
{
    QByteArray result;
    {
        const QSqlDatabase db = OpenConnection(path, QStringLiteral("fingerprint"), OpenMode::ReadOnly);
        result = ProjectFingerprint(SqliteHandle(db));
    }
    CloseConnection(QStringLiteral("fingerprint"));
    return result;
}

struct Kind {
    const char* name;
    // What the job said: empty when it finished its work.
    std::function<QString(ProjectFixture&)> run;
    // A value of the file the job's work changes (empty: a job that reads).
    const char* effect;
};

QString said(const std::function<QString()>& run)
{
    try {
        return run();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"the group modification", [](ProjectFixture&) { return RunGroupModification(); },
         "SELECT COUNT(*) FROM Parcels WHERE Area = 7"},
        {"the parcel-list load",
         [](ProjectFixture& p) {
             Feedback feedback;
             return RunParcelListLoad(p, feedback);
         },
         "SELECT COUNT(*) FROM Parcels"},
        {"the workbook import",
         [](ProjectFixture& p) {
             Feedback feedback;
             return RunWorkbookImport(p, feedback);
         },
         "SELECT COUNT(*) FROM Parcels"},
        {"the kind-5 valuation",
         [](ProjectFixture& p) {
             Feedback feedback;
             return RunKind5Valuation(p, feedback);
         },
         "SELECT group_concat(ifnull(SCCost, '-')) FROM Parcels WHERE CalcNo = 5"},
        {"the spreadsheet export",
         [](ProjectFixture& p) {
             GridExportSnapshot snapshot;
             snapshot.databasePath = p.path;
             snapshot.statement = QStringLiteral("SELECT CadastralNo, Area FROM Parcels ORDER BY ID");
             snapshot.dataRows = p.value("SELECT COUNT(*) FROM Parcels").toInt();
             for (const char* field : {"CadastralNo", "Area"}) {
                 ExportColumn column;
                 column.fieldName = QString::fromLatin1(field);
                 column.widthPx = 100;
                 snapshot.columns.push_back(column);
             }
             const ExportOutcome out = ExportGrid(snapshot, p.dir.path(), QStringLiteral("Участки"), ".xlsx");
             if (!out.ok)
                 return out.error;
             // The rows of the file under the name, not of the old file's log.
             return out.dataRows == snapshot.dataRows ? QString() : QStringLiteral("rows of another file");
         },
         nullptr},
    };
    return kinds;
}

struct Replacement {
    const char* name;
    // Writes the file that replaces the open project at p.path.
    std::function<void(ProjectFixture& p, const QString& file)> make;
};

const Replacement kReplacements[] = {
    {"another project", [](ProjectFixture&, const QString& file) { WriteFixtureProject(file, AddOtherProject); }},
    {"an older backup",
     [](ProjectFixture& p, const QString& file) {
         // A copy of the file as it stands, taken by another program; the
         // project goes on being written after it.
         p.exec("PRAGMA wal_checkpoint(TRUNCATE)");
         ASSERT_TRUE(QFile::copy(p.path, file));
         p.exec("UPDATE Parcels SET Area = Area * 3 WHERE CalcNo = 3");
         p.exec("PRAGMA wal_checkpoint(TRUNCATE)");
         p.exec("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area) "
                "SELECT 100 + ID, CadastralNo || '0', CadastralNo2 || '0', KLADR, 2, Area FROM Parcels");
     }},
};

} // namespace

TEST(ReplacedProjectJobs, NoJobReadsTheNewFileThroughTheOldFilesLog)
{
    int reopens = 0;
    SetFileReplacedHandler([&] { ++reopens; });
    struct Restore {
        ~Restore() { SetFileReplacedHandler({}); }
    } restore;
    // One row: its failed assertions end the row, not the table.
    const auto row = [&](const Kind& kind, const Replacement& replacement) {
        ProjectFixture p(AddJobsProject);
        const QString file = p.dir.filePath(QStringLiteral("replacement.nuva"));
        replacement.make(p, file);
        const QByteArray replaced = fileFingerprint(file);
        // A write of the program in the old file's log when the file goes.
        p.exec("PRAGMA wal_autocheckpoint = 0");
        p.exec("INSERT INTO ProjectData2 VALUES ('Mark', 'old file')");
        ASSERT_TRUE(QFileInfo(p.path + "-wal").size() > 0);
        ASSERT_EQ(::rename(QFile::encodeName(file).constData(), QFile::encodeName(p.path).constData()), 0);

        reopens = 0;
        const QString first = said([&] { return kind.run(p); });
        EXPECT_TRUE(first.contains(QStringLiteral("заменён другой программой"))) << first.toStdString();
        EXPECT_FALSE(first.contains(QStringLiteral("повреждён"))) << first.toStdString();
        EXPECT_GE(reopens, 1);

        // Opened again, as the main window does: the file is the replacement.
        p.module->CloseDatabase();
        const QString reopened = said([&] { return p.module->OpenDatabase() ? QString() : QStringLiteral("-"); });
        ASSERT_EQ(reopened, QString()) << reopened.toStdString();
        EXPECT_EQ(p.value("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        EXPECT_EQ(ProjectFingerprint(p.h()), replaced);
        const QVariant before = kind.effect ? p.value(kind.effect) : QVariant();

        const QString second = said([&] { return kind.run(p); });
        EXPECT_TRUE(second.isEmpty()) << second.toStdString();
        if (kind.effect) {
            EXPECT_NE(p.value(kind.effect), before);
        }
        p.module->CloseDatabase();
        const ProbeRun check = RunSqliteProbe(
            p.path, {"PRAGMA integrity_check", "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Mark'"});
        EXPECT_EQ(check.output.split('\n', Qt::SkipEmptyParts), QStringList({"ok", "0"}));
    };
    for (const Kind& kind : Kinds())
        for (const Replacement& replacement : kReplacements) {
            SCOPED_TRACE(std::string(kind.name) + ", " + replacement.name);
            row(kind, replacement);
        }
}
