// While the program has a project open, every reader and writer of files
// that opens a file itself refuses the project's files, under any name: the
// project's locks stay (another program that opens and closes it leaves its
// write-ahead log alone), every row written is there; and no file is opened,
// nor a name removed, renamed or linked, outside the file layer
// (FileLayerScan.h), whose entry points are the readers and writers here.
#include "ShellFixture.h"

#include "CaughtText.h"
#include "FileLayerScan.h"
#include "SqliteProbe.h"
#include "excel_import/WorkbookReader.h"
#include "grid/ExcelExport.h"
#include "parcels/oks/ForeignTable.h"
#include "platform/Feedback.h"
#include "platform/ReplaceFile.h"
#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/app/ProjectFiles.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "xml_bindings/interact_entry_realty_v01.h"
#include "xml_exchange/ParcelListLoad.h"
#include "xml_exchange/ParcelListRun.h"
#include "xml_exchange/XmlScanner.h"
#include "xml_exchange/export/FundExport.h"

#include <QSet>
#include <algorithm>
#include <functional>
#include <unistd.h>

namespace {

// What an entry point said; a refusal of the guard says "Выберите другой файл".
template <class Error> QString caught(const std::function<void()>& run)
{
    // The second argument lacks the phrase the test looks for, so an entry point that answers with
    // it fails the check instead of passing for a refusal.
    return CaughtText<Error>(run, QStringLiteral("(read or written)"));
}

// Each entry point given a path (and the open project's) answers what it said.
using EntryPoint = std::function<QString(const QString& path, const QString& project)>;
// Entry points report failure in different ways: by exception, error string, cause field or
// protocol. Each lambda reduces that to one text, and the test looks for the refusal phrase in it.
// An empty text means nothing was refused and fails the test. A new function that opens files for
// itself needs a row here, or the test does not exercise it.
const std::pair<const char*, EntryPoint> kEntryPoints[] = {
    // Readers.
    {"list kind",
     [](const QString& path, const QString&) {
         QString why;
         // Only a negative kind counts as failure. A kind of 0 or more gives an empty answer even
         // if a reason was filled in, so a project file recognised as some list fails the test.
         return DetectParcelListKind(path, &why) < 0 ? why : QString();
     }},
    {"XML scanner",
     [](const QString& path, const QString&) {
         XmlScanner scanner;
         return scanner.OpenFile(path) ? QString() : scanner.ErrorText();
     }},
    {"list load",
     [](const QString& path, const QString& project) {
         ParcelListLoadInput in;
         // The open project is the target of the load, while the path under test is its source.
         // For the name p.nuva both are the same file, so the refusal has to concern the source
         // and not the target.
         in.projectPath = project;
         in.filePath = path;
         in.isAdmin = true;
         Feedback feedback;
         return LoadParcelList(in, feedback).error;
     }},
    {"list run",
     [](const QString& path, const QString& project) {
         ParcelListRunInput in;
         in.projectPath = project;
         in.files = {path};
         in.isAdmin = true;
         Feedback feedback;
         RunParcelListLoad(in, feedback);
         // The run's outcome is taken from the protocol, not from a return value, so all its lines
         // are joined and the phrase may stand in any of them.
         return feedback.Protocol().join(u'\n');
     }},
    {"workbook",
     [](const QString& path, const QString&) { return caught<WorkbookError>([&] { ReadFirstSheet(path); }); }},
    {".xlsx",
     [](const QString& path, const QString&) {
         // This row and the next two call one format's reader directly, not through
         // ReadFirstSheet. A guard placed only in ReadFirstSheet would pass the row above and fail
         // these.
         return caught<WorkbookError>([&] { MakeXlsxReader()->readFirstSheet(path, {}); });
     }},
    {".ods",
     [](const QString& path, const QString&) {
         return caught<WorkbookError>([&] { MakeOdsReader()->readFirstSheet(path, {}); });
     }},
    {".xls",
     [](const QString& path, const QString&) {
         return caught<WorkbookError>([&] { MakeXlsReader()->readFirstSheet(path, {}); });
     }},
    {"objects' file",
     [](const QString& path, const QString&) { return caught<DatabaseError>([&] { OpenForeignDatabase(path); }); }},
    {"objects' Access file",
     [](const QString& path, const QString&) { return caught<DatabaseError>([&] { OpenJetDatabase(path); }); }},
    {"text read",
     [](const QString& path, const QString&) { return caught<TextFileError>([&] { ReadTextFile(path); }); }},
    // Writers.
    {"replacement",
     [](const QString& path, const QString&) {
         ReplaceError error;
         // The cause alone is returned, so the refusal phrase must be in that field and not only
         // in some message built around it.
         return ReplaceFileContents(path, "text", &error) ? QString() : error.cause;
     }},
    {"text write",
     [](const QString& path, const QString&) {
         return caught<TextFileError>([&] { WriteTextFile(path, QStringLiteral("протокол")); });
     }},
    {"XML document",
     [](const QString& path, const QString&) {
         return caught<EXMLDocError>([&] { Newinteract_entry_realty()->SaveXML(path); });
     }},
    {"data-fund file", [](const QString& path, const QString&) { return WriteFdFile(path, "<a/>"); }},
    {"spreadsheet",
     [](const QString& path, const QString&) {
         QString error;
         WriteWorkbookFile(
             path,
             [](const ReplacementTemporary& xlsx, QString&) {
                 return QFile(xlsx.temporaryPath()).open(QIODevice::WriteOnly);
             },
             error, nullptr);
         return error;
     }},
    {"Save As",
     [](const QString& path, const QString&) {
         QString error;
         // The false keeps Qt from opening the connection as a side effect of the lookup. The
         // source is the project's own live connection, so with p.nuva as the target the backup
         // would be written over its own source.
         BackupDatabase(QSqlDatabase::database(Tdm::connectionName(), false), path, &error);
         return error;
     }},
    {"New",
     [](const QString& path, const QString&) {
         QString error;
         // The source is the template beside the test program, a file that is not part of the
         // project, so a refusal can only be about the target path.
         CopyTemplateFile(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), path, &error);
         return error;
     }},
};

} // namespace

class ProjectGuard : public ShellFixture { };

// On Unix SQLite guards a database with POSIX advisory locks, and a process loses its locks on a
// file as soon as it closes any descriptor of that file. A mere read of the open project by other
// code in the program could therefore drop them without an error. The test tries each entry point
// under four names, adds a row after each try, and then lets another program open and close the
// project to see whether the locks and the log survived.
TEST_F(ProjectGuard, EveryReaderAndWriterRefusesTheOpenProjectsFiles)
{
    const QString project = copyTemplate(QStringLiteral("p.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(project));
    // The rows are written through the program's own connection, the one whose locks are at stake.
    // A second connection opened here would hold locks of its own and blur the result.
    sqlite3* h = SqliteHandle(QSqlDatabase::database(Tdm::connectionName(), false));
    ASSERT_NE(h, nullptr);
    // Every committed row stays in the write-ahead log until the end.
    ExecSql(h, "PRAGMA wal_autocheckpoint = 0");
    ExecSql(h, "CREATE TABLE T (N INTEGER)");
    // With automatic checkpoints off, the new table and its rows go to the log, so the main file
    // should keep this size until the project is closed.
    const QByteArray size = QByteArray::number(QFileInfo(project).size());

    // Counts the rows inserted so far and is also the next value of N. Each entry point adds four,
    // one for each name, so the probe expects 4 after the first, 8 after the second, and so on.
    int rows = 0;
    for (const auto& [entry, run] : kEntryPoints) {
        // The two links test different things. A symbolic link can be resolved to the project's
        // path, but a hard link is an equal name with nothing to resolve, so only the identity of
        // the file behind it gives it away.
        const QString link = dir.filePath("link.xml"), hard = dir.filePath("hard.xml");
        for (const char* name : {"p.nuva", "link.xml", "hard.xml", "p.nuva-wal"}) {
            // Both links are made afresh for every try, because a writer that got through might
            // have replaced one with a file of its own. They are removed first since symlink and
            // link fail on an existing name; removing the symbolic link leaves its target alone.
            QFile::remove(link);
            QFile::remove(hard);
            ASSERT_EQ(::symlink(QFile::encodeName(project), QFile::encodeName(link)), 0);
            ASSERT_EQ(::link(QFile::encodeName(project), QFile::encodeName(hard)), 0);
            const QString said = run(dir.filePath(name), project);
            EXPECT_TRUE(said.contains(QStringLiteral("Выберите другой файл")))
                << entry << ", " << name << ": " << said.toStdString();
            // The refusal must be the whole explanation. A complaint about an unknown format
            // beside it would suggest the contents had been judged as well.
            EXPECT_FALSE(said.contains(QStringLiteral("Формат файла неизвестен"))) << entry;
            // The insert comes after the try, so damage done by this very call can show in this
            // write or in the counts below.
            ExecSql(h, "INSERT INTO T VALUES (?)", {++rows});
        }
        // Another program reads the project and closes it: the log is ours still.
        const ProbeRun read = RunSqliteProbe(project, {"SELECT COUNT(*) FROM T"});
        // The rows are in the log and not yet in the main file, so the other program gets the full
        // count only if the log is whole.
        EXPECT_EQ(read.output.trimmed(), QString::number(rows)) << entry << " " << read.output.toStdString();
        // The last connection to close a database normally merges the log and deletes it. Had the
        // program's locks been lost, the probe would have taken itself for the last one, and the
        // log would be gone.
        EXPECT_TRUE(QFileInfo::exists(project + "-wal")) << entry;
        EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM T").toInt(), rows) << entry;
    }
    // A different size would mean that something was merged into the main file or written over it
    // while the project was open.
    EXPECT_EQ(QByteArray::number(QFileInfo(project).size()), size);
    QFile::remove(dir.filePath("link.xml"));
    QFile::remove(dir.filePath("hard.xml"));
    backend()->CloseDatabase();
    const ProbeRun check = RunSqliteProbe(project, {"PRAGMA integrity_check", "SELECT COUNT(*) FROM T"});
    // The probe's output is read as one line for each statement: "ok" from the integrity check,
    // then the count. With 18 entry points and four names that is 72.
    EXPECT_EQ(check.output.split('\n', Qt::SkipEmptyParts), QStringList({"ok", QString::number(rows)}));
    // Closed, the project is a file like any other.
    QString why;
    // The returned kind does not matter here, and the call may still fail for another reason. Only
    // the refusal has to be gone, which shows that the guard ends when the project is closed.
    DetectParcelListKind(project, &why);
    EXPECT_FALSE(why.contains(QStringLiteral("Выберите другой файл"))) << why.toStdString();
}

// Every file is opened, and every name removed, renamed or linked, in the
// file layer alone: the one opener, the replacements, the hold.
TEST(ProjectGuardScan, FilesAreOpenedAndNamesChangedOnlyInTheFileLayer)
{
    const SourceFiles sources = ProgramSources();
    // Opens and name changes are asked for separately, so a failure lists the offending calls of
    // its own kind.
    EXPECT_TRUE(RefusedRawCalls(sources, RawKind::Open).isEmpty())
        << RefusedRawCalls(sources, RawKind::Open).join(u'\n').toStdString();
    EXPECT_TRUE(RefusedRawCalls(sources, RawKind::NameChange).isEmpty())
        << RefusedRawCalls(sources, RawKind::NameChange).join(u'\n').toStdString();
    // The scan sees the layer's own calls, in each of its folders.
    const std::vector<RawCall> calls = RawCalls(sources);
    // The empty lists above would also come from a scan that finds nothing, so each layer folder
    // must show at least one call of each kind. If a folder rightly stops making one kind of call,
    // this check has to change with it.
    for (const QString& folder : FileLayerFolders())
        for (const RawKind kind : {RawKind::Open, RawKind::NameChange}) {
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&](const RawCall& c) { return c.kind == kind && c.file.startsWith(folder); }))
                << folder.toStdString();
        }
}

// The scan judges each call where it is made, whatever its shape: every raw
// open and change of a name planted outside the layer is caught, and the
// same code in the layer is not; a call that is about no file of the
// user's, or no file at all, is caught nowhere.
TEST(ProjectGuardScan, PlantedCallsOfEveryShapeAreJudgedWhereTheyAreMade)
{
    struct Plant {
        const char* what;
        // The text is placed inside the body of a function. A plant that needs a function or class
        // of its own starts with "}" to close that body and leaves its last body open, for the
        // wrapper's final "}" to close.
        const char* code;
        bool raw; // refused outside the layer
    };
    // Many harmless plants are near twins of refused ones, such as a member named remove beside
    // the C library's remove. A rule made looser or stricter should therefore trip one side or the
    // other.
    static const Plant plants[] = {
        {"a QFile made by make_unique, then opened",
         "auto file = std::make_unique<QFile>(path);\nfile->open(QFile::ReadOnly);\n", true},
        {"a QFile made by make_shared, then opened",
         "std::shared_ptr<QFile> f = std::make_shared<QFile>(path);\nif (f->exists())\n    f->open(QIODevice::ReadOnly);\n",
         true},
        {"a QFile made by new, then copied", "QFile* f = new QFile(path);\nf->copy(other);\n", true},
        {"a QFile declared, then opened", "QFile f(path);\nf.open(QIODevice::ReadOnly);\n", true},
        {"a QFile made and opened at once", "if (QFile(path).open(QIODevice::ReadOnly))\n    return;\n", true},
        {"a QFile given its name later",
         "QFile f;\nf.setFileName(folder + QStringLiteral(\"/a.txt\"));\nf.open(QIODevice::ReadOnly);\n", true},
        {"a temporary's QFile given a user's name later",
         "QFile f(temporary.temporaryPath());\nf.setFileName(path);\nf.open(QIODevice::WriteOnly);\n", true},
        {"a file of a class's other file, opened here", "file_.open(QIODevice::ReadOnly);\n", true},
        {"a QFile handed in, opened here", "}\nvoid read(QFile& file)\n{\n    file.open(QIODevice::ReadOnly);\n", true},
        {"a QDir declared, then asked to remove", "QDir d(folder);\nif (d.exists())\n    d.remove(name);\n", true},
        {"a QDir made by new, asked to rename", "auto* d = new QDir(folder);\nd->rename(from, to);\n", true},
        {"a QDir removed whole", "QDir(folder).removeRecursively();\n", true},
        {"a folder reached through an accessor removed whole", "QFileInfo(p).dir().removeRecursively();\n", true},
        {"a QFile declared, then removed", "QFile target(path);\ntarget.remove();\n", true},
        {"a QFile moved to the trash", "auto f = std::make_unique<QFile>(path);\nf->moveToTrash();\n", true},
        {"Qt's static copy", "QFile::copy(from, to);\n", true},
        {"Qt's static remove", "if (!QFile::remove(path))\n    return;\n", true},
        {"a QSaveFile", "QSaveFile out(path);\n", true},
        {"SQLite's UTF-16 open", "sqlite3* db = nullptr;\nsqlite3_open16(path.utf16(), &db);\n", true},
        {"a database connection of Qt's given a file's name",
         "QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral(\"QSQLITE\"), name);\ndb.setDatabaseName(path);\n"
         "db.open();\n",
         true},
        {"SQLite's open of a file", "sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr);\n", true},
        {"a C++ input stream", "std::ifstream in(path.toStdString());\n", true},
        {"a C++ output stream opened later", "std::ofstream out;\nout.open(name);\n", true},
        {"fopen", "FILE* f = fopen(name.constData(), \"rb\");\n", true},
        {"open(2)", "const int fd = ::open(name.constData(), O_RDONLY);\n", true},
        {"open(2) unqualified", "const int fd = open(name.constData(), O_RDONLY | O_CLOEXEC);\n", true},
        {"freexl", "freexl_open(name.constData(), &handle);\n", true},
        {"libmdb", "MdbHandle* mdb = mdb_open(name.constData(), MDB_NOFLAGS);\n", true},
        {"a workbook of a plain name", "lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());\n", true},
        {"unlink", "::unlink(name.constData());\n", true},
        {"the C library's remove", "remove(name.constData());\n", true},
        {"the C++ library's remove", "std::remove(name.c_str());\n", true},
        {"the file system library's remove", "std::filesystem::remove_all(folder);\n", true},
        {"link", "link(from.constData(), to.constData());\n", true},
        {"renameat2", "renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);\n", true},
        {"an accessor named like a temporary's on another object",
         "QFile file(settings.temporaryPath());\nfile.open(QIODevice::WriteOnly);\n", true},
        {"a temporary's accessor reached through another object",
         "}\nvoid write(const ReplacementTemporary& t)\n{\nQFile file(t.owner->temporaryPath());\n"
         "file.open(QIODevice::WriteOnly);\n",
         true},
        {"a name under the process's folder", "QFile f(\"/proc/self/cwd/\" + name);\nf.open(QIODevice::ReadOnly);\n",
         true},
        {"a name joined to the process's own file", "QFile f(QStringLiteral(\"/proc/self/fd/0\") + name);\n"
         "f.open(QIODevice::ReadOnly);\n", true},
        {"a name under the process's root", "QFile f(QStringLiteral(\"/proc/self/root/etc/passwd\"));\n"
         "f.open(QIODevice::ReadOnly);\n", true},
        {"the C library's remove beside a member of that name",
         "}\nbool Pairs::remove(int index)\n{\n    return ::remove(name.constData()) == 0;\n", true},
        // No file of the user's, or no file at all.
        {"a QFile handed to the opener",
         "QFile file;\nQString refusal, cause;\nif (!OpenForReading(file, path, &refusal, &cause))\n    return;\n",
         false},
        {"a resource", "QFile file(QStringLiteral(\":/schema/schema.sql\"));\nfile.open(QIODevice::ReadOnly);\n", false},
        {"the process's own", "QFile f(QStringLiteral(\"/proc/self/statm\"));\nf.open(QIODevice::ReadOnly);\n", false},
        {"the standard input", "QFile file;\nfile.open(STDIN_FILENO, QIODevice::ReadOnly);\n", false},
        {"a library on the standard input", "freexl_open(\"/proc/self/fd/0\", &handle);\n", false},
        {"a replacement's temporary",
         "}\nvoid write(const ReplacementTemporary& temporary)\n{\nQFile file(temporary.temporaryPath());\n"
         "file.open(QIODevice::WriteOnly);\n",
         false},
        {"a workbook of a replacement's temporary",
         "}\nbool write(const ReplacementTemporary& xlsx)\n{\n"
         "lxw_workbook* book = workbook_new(xlsx.temporaryNativeName().constData());\n",
         false},
        {"a copy between a replacement's files",
         "}\nbool write(const ReplacementTemporary& temporary)\n{\n"
         "const std::optional<ReplacementTemporary> converted = Convert(temporary);\n"
         "QFile::copy(converted->temporaryPath(), temporary.temporaryPath());\n",
         false},
        {"a database in memory", "sqlite3_open_v2(\":memory:\", &db, SQLITE_OPEN_READWRITE, nullptr);\n", false},
        {"a database connection of Qt's in memory", "db.setDatabaseName(QStringLiteral(\":memory:\"));\ndb.open();\n",
         false},
        {"a member named remove the file defines",
         "}\nclass Pairs {\n    bool remove(int index);\n    void clear() { remove(0); }\n};\nvoid f()\n{\n", false},
        {"a member named link the file defines",
         "link(soil, zone);\n}\nvoid Import::link(qint64 soil, qint64 zone)\n{\n", false},
        {"a member named open the file defines",
         "}\nbool Model::open(const QString& path)\n{\n    return open(path, false);\n", false},
        {"the names of the headers", "}\n#include <fstream>\n#include <QSaveFile>\nnamespace {\nvoid g()\n{\n", false},
        {"objects that are no files",
         "QBuffer buffer;\nbuffer.open(QIODevice::ReadOnly);\nQProcess* process = new QProcess;\n"
         "process->open(QIODevice::ReadWrite);\nlist.remove(0);\ntext.remove(u'x');\n"
         "std::remove(v.begin(), v.end(), 0);\nzip.open(notWhat);\n",
         false},
    };
    // Every folder of the program's sources, and names beside the layer's:
    // a plant is the layer's in the layer's two folders (and under them)
    // alone.
    const QStringList layer = {QStringLiteral("src/platform/"), QStringLiteral("src/shell/core/hold/")};
    // The folders are written out here and compared, so widening the layer fails this test until
    // the list is changed on purpose.
    EXPECT_EQ(FileLayerFolders(), layer);
    // The trailing slash matters: "src/platformx/" and "src/shell/core/holder/" begin like layer
    // folders but lie outside them, while "src/platform/sub/" lies inside.
    QSet<QString> places = {QStringLiteral("src/platformx/"), QStringLiteral("src/shell/core/holder/"),
                            QStringLiteral("src/shell/core/"), QStringLiteral("src/shell/"), QStringLiteral("src/"),
                            QStringLiteral("app/"), QStringLiteral("src/platform/sub/")};
    for (const auto& [path, text] : ProgramSources())
        places.insert(path.left(path.lastIndexOf(u'/') + 1));
    QSet<QString> rawRules;
    for (const Plant& plant : plants) {
        for (const QString& place : places) {
            SCOPED_TRACE(std::string(plant.what) + " in " + place.toStdString());
            const SourceFiles planted = {
                {place + QStringLiteral("Planted.cpp"),
                 QStringLiteral("void planted()\n{\n%1}\n").arg(QLatin1String(plant.code))}};
            // Worked out from the list above and not by the scan, so the expected answer does not
            // depend on the code under test.
            const bool inLayer = std::any_of(layer.begin(), layer.end(),
                                             [&](const QString& folder) { return place.startsWith(folder); });
            const QStringList refused
                = RefusedRawCalls(planted, RawKind::Open) + RefusedRawCalls(planted, RawKind::NameChange);
            // Both directions are checked at once. The unlink plant must be refused in "src/" but
            // not in "src/platform/sub/", and the resource plant must be refused in neither.
            EXPECT_EQ(!refused.isEmpty(), plant.raw && !inLayer) << refused.join(u'\n').toStdString();
            if (plant.raw) {
                EXPECT_FALSE(RawCalls(planted).empty()); // seen in the layer too, and let be
            }
            // Gathers the rules that the plants set off, leaving out calls marked ownName. A rule
            // added to the scan needs a plant that triggers it without that mark, or the last loop
            // fails.
            for (const RawCall& call : RawCalls(planted))
                if (!call.ownName)
                    rawRules.insert(call.rule);
        }
    }
    // The plants show every rule of the scan refusing a call.
    for (const QString& rule : RawCallRules())
        EXPECT_TRUE(rawRules.contains(rule)) << "no plant is refused by: " << rule.toStdString();
}
