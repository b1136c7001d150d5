// While the program has a project open, every reader and writer of files
// that opens a file itself refuses the project's files, under any name: the
// project's locks stay (another program that opens and closes it leaves its
// write-ahead log alone), every row written is there, and no file is opened or
// written outside the guarded helpers.
#include "ShellFixture.h"

#include "CaughtText.h"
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

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <unistd.h>

namespace {

// What an entry point said; a refusal of the guard says "Выберите другой файл".
template <class Error> QString caught(const std::function<void()>& run)
{
    return CaughtText<Error>(run, QStringLiteral("(read or written)"));
}

// Each entry point given a path (and the open project's) answers what it said.
using EntryPoint = std::function<QString(const QString& path, const QString& project)>;
const std::pair<const char*, EntryPoint> kEntryPoints[] = {
    // Readers.
    {"list kind",
     [](const QString& path, const QString&) {
         QString why;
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
         return feedback.Protocol().join(u'\n');
     }},
    {"workbook",
     [](const QString& path, const QString&) { return caught<WorkbookError>([&] { ReadFirstSheet(path); }); }},
    {".xlsx",
     [](const QString& path, const QString&) {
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
             path, [](const QString& xlsx, QString&) { return QFile(xlsx).open(QIODevice::WriteOnly); }, error);
         return error;
     }},
    {"New",
     [](const QString& path, const QString&) {
         QString error;
         CopyTemplateFile(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), path, &error);
         return error;
     }},
};

} // namespace

class ProjectGuard : public ShellFixture { };

TEST_F(ProjectGuard, EveryReaderAndWriterRefusesTheOpenProjectsFiles)
{
    const QString project = copyTemplate(QStringLiteral("p.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(project));
    sqlite3* h = SqliteHandle(QSqlDatabase::database(Tdm::connectionName(), false));
    ASSERT_NE(h, nullptr);
    // Every committed row stays in the write-ahead log until the end.
    ExecSql(h, "PRAGMA wal_autocheckpoint = 0");
    ExecSql(h, "CREATE TABLE T (N INTEGER)");
    const QByteArray size = QByteArray::number(QFileInfo(project).size());

    int rows = 0;
    for (const auto& [entry, run] : kEntryPoints) {
        const QString link = dir.filePath("link.xml"), hard = dir.filePath("hard.xml");
        for (const char* name : {"p.nuva", "link.xml", "hard.xml", "p.nuva-wal"}) {
            QFile::remove(link);
            QFile::remove(hard);
            ASSERT_EQ(::symlink(QFile::encodeName(project), QFile::encodeName(link)), 0);
            ASSERT_EQ(::link(QFile::encodeName(project), QFile::encodeName(hard)), 0);
            const QString said = run(dir.filePath(name), project);
            EXPECT_TRUE(said.contains(QStringLiteral("Выберите другой файл")))
                << entry << ", " << name << ": " << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("Формат файла неизвестен"))) << entry;
            ExecSql(h, "INSERT INTO T VALUES (?)", {++rows});
        }
        // Another program reads the project and closes it: the log is ours still.
        const ProbeRun read = RunSqliteProbe(project, {"SELECT COUNT(*) FROM T"});
        EXPECT_EQ(read.output.trimmed(), QString::number(rows)) << entry << " " << read.output.toStdString();
        EXPECT_TRUE(QFileInfo::exists(project + "-wal")) << entry;
        EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM T").toInt(), rows) << entry;
    }
    EXPECT_EQ(QByteArray::number(QFileInfo(project).size()), size);
    QFile::remove(dir.filePath("link.xml"));
    QFile::remove(dir.filePath("hard.xml"));
    backend()->CloseDatabase();
    const ProbeRun check = RunSqliteProbe(project, {"PRAGMA integrity_check", "SELECT COUNT(*) FROM T"});
    EXPECT_EQ(check.output.split('\n', Qt::SkipEmptyParts), QStringList({"ok", QString::number(rows)}));
    // Closed, the project is a file like any other.
    QString why;
    DetectParcelListKind(project, &why);
    EXPECT_FALSE(why.contains(QStringLiteral("Выберите другой файл"))) << why.toStdString();
}

namespace {

// The sources of the program: each file's path under src/ and its text.
std::vector<std::pair<QString, QString>> sourceFiles()
{
    std::vector<std::pair<QString, QString>> files;
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/src/");
    QDirIterator it(root, {"*.cpp", "*.h", "*.cc"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        files.emplace_back(path.mid(root.size()), QString::fromUtf8(f.readAll()));
    }
    return files;
}

bool asksTheGuard(const QString& text)
{
    return text.contains("OpenProjectRefusal(") || text.contains("OpenForReading(") || text.contains("ReadRefusal(");
}

} // namespace

using SourceFiles = std::vector<std::pair<QString, QString>>;

// The files of `files` that open or write a file themselves and are none of
// the helpers that ask the guard first (*unasked: a helper's file that does
// not ask it).
QStringList unguardedOpens(const SourceFiles& files, QStringList* unasked)
{
    static const QRegularExpression opens(QStringLiteral(
        "QFile\\s+\\w+\\s*\\(|QFile\\s+\\w+\\s*;|QFile\\s+\\w+\\s*\\{|\\bQFile\\s*\\(\\w+\\)\\.open|QSaveFile\\b|"
        "make_(unique|shared)\\s*<\\s*(QFile|QSaveFile|QTemporaryFile)\\s*>|"
        "std::[io]?fstream|\\bfopen\\s*\\(|(^|[^\\w>])::open\\s*\\(|\\bfreexl_open|\\bmdb_open\\s*\\(|workbook_new|orcus|"
        "QFile::copy|\\.copy\\(|new QFile\\b|QIODevice::(ReadOnly|WriteOnly|ReadWrite|Append)|"
        "\\bopen\\s*\\([^;]*O_(RDONLY|WRONLY|RDWR)"));
    // The file and why it may open files itself.
    static const QStringList guarded = {
        "platform/ReplaceFile.cpp", // asks the guard for the target; writes its own temporary only
        "platform/ProjectFileGuard.cpp", // the guard
        "platform/TextFile.cpp",
        "excel_import/core/ZipXml.cpp",
        "excel_import/core/ZipXml.h", // the file of ZipFile, opened in ZipXml.cpp
        "excel_import/core/FreexlWorkbook.cpp",
        "parcels/core/oks/ForeignTable.cpp",
        "xml_exchange/core/XmlScanner.cpp",
        "xml_exchange/core/XmlScanner.h", // the file of the scanner, opened in XmlScanner.cpp
        "shell/core/Functions.cpp",
        "shell/core/app/ProjectFiles.cpp",
    };
    // Files that open only a temporary name of a replacement (inside a
    // ReplaceFile writer), or files of their own.
    static const QStringList ownFiles = {
        "xml_bindings/core/XMLDoc.cpp", // the temporary of SaveXML
        "grid/core/ExcelExport.cpp", // the temporary of WriteWorkbookFile
        "market_model/core/ModellingReport.cpp", // the temporary of WriteWorkbookFile
        "shell/core/app/ProjectOwners.cpp", // the owner files beside the project, with checks of their own
        "shell/core/data/NumberChecks.cpp", // the schema built into the program (a resource)
        // The project and its "-shm", for the locks of the hold: a descriptor closed again only while no
        // connection of the program is on that file.
        "shell/core/FileHolders.cpp",
        "excel_import/xls_read/XlsReadProgram.cpp", // its standard input: the file FreexlWorkbook.cpp opened through the guard
        "parcels/mdb_read/MdbReadProgram.cpp", // its standard input: the file ForeignTable.cpp opened through the guard
        "parcels/core/oks/JetTableReader.cpp", // holds the file ForeignTable.cpp opened through the guard
        "platform/ReadingProgram.cpp", // /proc/self/statm of the reading program itself
        "xml_bindings/core/generator/xmlbind_gen.cc", // a build tool
    };
    QStringList unguarded;
    for (const auto& [name, text] : files) {
        if (!opens.match(text).hasMatch() || ownFiles.contains(name))
            continue;
        if (!guarded.contains(name))
            unguarded << name;
        else if (name.endsWith(".cpp") && !asksTheGuard(text))
            *unasked << name;
    }
    return unguarded;
}

// No file is opened or written in src/ but by the helpers that ask the guard
// first: each place that opens a file itself is listed above, and calls it.
TEST(ProjectGuardScan, EveryFileIsOpenedByAGuardedHelper)
{
    QStringList unasked;
    const QStringList unguarded = unguardedOpens(sourceFiles(), &unasked);
    EXPECT_TRUE(unguarded.isEmpty()) << unguarded.join(' ').toStdString();
    EXPECT_TRUE(unasked.isEmpty()) << unasked.join(' ').toStdString();
}

// The calls of `files` that remove, rename or link a name, or open a file
// through SQLite itself, and are not listed below with why they may: the file
// asks the guard first (checked: it calls it, else *unasked), or the call
// names only a name the program makes itself (checked: the call is the one
// listed, argument and all), or it is no file at all (checked the same way).
// A call is found where it is made: through a QDir or QFile variable declared
// earlier in the file too. *stale: the entries no call matched.
QStringList unlistedChanges(const SourceFiles& files, QStringList* unasked, QStringList* stale)
{
    static const QRegularExpression changes(QStringLiteral(
        "\\bsqlite3_open(_v2|16)?\\s*\\((?!\\s*\":memory:\")|\\bQFile::(remove|rename|link|moveToTrash)\\s*\\(|\\.removeRecursively\\s*\\(|"
        "\\.(remove|rename|link)\\s*\\(\\s*\\)|\\.rename\\s*\\(|QDir\\b[^;]*\\.(remove|rmdir|rmpath)\\s*\\(|"
        "std::(filesystem::)?(remove|remove_all|rename)\\s*\\(|"
        "(^|[^\\w.>:])(::)?(unlink|unlinkat|rename|renameat2?|link|linkat|symlink|symlinkat|rmdir|remove)\\s*\\("));
    enum Why { AsksTheGuard, OwnName, NoFile };
    struct Listed {
        const char* file;
        const char* call;
        Why why;
        const char* reason;
    };
    static const Listed listed[] = {
        {"platform/ReplaceFile.cpp", "::rename(nativePath(temporary).constData(), nativePath(target).constData())",
         AsksTheGuard, "the target is refused first"},
        {"platform/ReplaceFile.cpp", "::unlink(file.constData())", OwnName, "a temporary of its own"},
        {"platform/ReplaceFile.cpp", "::unlink((file + suffix).constData())", OwnName, "a temporary's journals"},
        {"platform/ReplaceFile.cpp", "::unlink(nativePath(temporary).constData())", OwnName, "its own temporary"},
        {"platform/TempFiles.cpp", "QFile::remove(dir.filePath(name))", OwnName,
         "temporaries of gone processes, by the names the program gives them"},
        {"platform/TempFiles.cpp", "QDir(dir.filePath(name)).removeRecursively()", OwnName,
         "temporary folders of gone processes, never through a link"},
        {"platform/ReplaceFolder.cpp",
         "::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)", OwnName,
         "the run's own folder, to a name not taken"},
        {"platform/ReplaceFolder.cpp", "::rename(from.constData(), to.constData())", OwnName,
         "the run's own folder, to a name not taken"},
        {"xml_exchange/core/export/FundExport.cpp", "QDir(temporary_).removeRecursively()", OwnName,
         "the run's own temporary folder"},
        {"shell/core/app/ProjectFiles.cpp", "QFile::remove(path + QLatin1String(suffix))", AsksTheGuard,
         "the journals of a target that holds no database"},
        {"shell/core/Database.cpp", "sqlite3_open_v2(QFile::encodeName(path).constData(), handle, flags", OwnName,
         "the raw handle of OpenSqliteHandle: the exclusive hold of ProjectFiles.cpp, which asks the guard first"},
        {"shell/core/app/ProjectFiles.cpp", "sqlite3_open_v2(nativePath(to).constData(), &dest", OwnName,
         "the temporary of a copy"},
        {"shell/core/app/ProjectFiles.cpp", "sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI",
         OwnName, "the temporary of the template's copy, checked before it takes the project's name"},
        {"shell/core/app/ProjectFiles.cpp", "::link(nativePath(from).constData(), nativePath(to).constData())", OwnName,
         "the state before compaction, a name of the project's own"},
        {"shell/core/app/ProjectOwners.cpp", "::unlinkat(dirFd, fileName.constData(), 0)", OwnName,
         "an owner file of a gone process, by its name"},
        {"shell/core/app/ProjectOwners.cpp", "::rename(temporary.constData(), own.constData())", OwnName,
         "the own owner file"},
        {"shell/core/app/ProjectOwners.cpp", "::unlink(temporary.constData())", OwnName,
         "the own owner file's temporary"},
        {"shell/core/app/ProjectOwners.cpp", "::rmdir(own.constData())", OwnName, "an empty folder under the own name"},
        {"shell/core/FileHolders.cpp", "::renameat2(AT_FDCWD, log.constData(), AT_FDCWD", OwnName,
         "a log of another file than the one under the name, set aside to a name not taken"},
        {"shell/core/FileHolders.cpp", "::renameat2(AT_FDCWD, index.constData(), AT_FDCWD", OwnName,
         "the index of that log, beside it"},
        {"shell/core/app/ProjectOwners.cpp", "::unlink(QFile::encodeName(ownerFile(path)).constData())", OwnName,
         "the own owner file"},
        {"excel_import/core/ColumnMapping.h", "bool remove(int index)", NoFile, "a pair of the column map"},
        {"excel_import/core/SoilRegisterImport.cpp", "link(soil, zone, vector)", NoFile, "a member of the import"},
        {"excel_import/core/SoilRegisterImport.cpp", "void link(qint64 soil, qint64 zone, qint64 vector)", NoFile,
         "a member of the import"},
    };
    static const QRegularExpression fileObject(QStringLiteral(
        "\\b(?:QDir|QFile|QSaveFile|QTemporaryFile)\\s*[*&]?\\s*(\\w+)\\s*[({;=,)]|"
        "\\b(\\w+)\\s*=\\s*(?:new\\s+|std::make_(?:unique|shared)\\s*<\\s*)(?:QDir|QFile)\\b"));
    QStringList unlisted;
    QSet<const Listed*> used;
    for (const auto& [name, text] : files) {
        const bool asks = asksTheGuard(text);
        // The file's QDir and QFile objects, whose remove and rename change names.
        QStringList objects;
        for (auto it = fileObject.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            objects << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
        }
        objects.removeDuplicates();
        const QRegularExpression objectChanges(
            objects.isEmpty() ? QStringLiteral("(?!)")
                              : QStringLiteral("\\b(%1)\\s*(\\.|->)\\s*(remove|rename|link|rmdir|rmpath|removeRecursively|"
                                               "moveToTrash)\\s*\\(")
                                    .arg(objects.join(u'|')));
        const QStringList lines = text.split(u'\n');
        for (qsizetype n = 0; n < lines.size(); ++n) {
            if ((!changes.match(lines[n]).hasMatch() && !objectChanges.match(lines[n]).hasMatch())
                || lines[n].trimmed().startsWith(QLatin1String("//")))
                continue;
            const Listed* entry = nullptr;
            for (const Listed& l : listed)
                if (name == QLatin1String(l.file) && lines[n].contains(QLatin1String(l.call)))
                    entry = &l;
            const QString where = QStringLiteral("%1:%2: %3").arg(name, QString::number(n + 1), lines[n].trimmed());
            if (!entry)
                unlisted << where;
            else if (entry->why == AsksTheGuard && !asks)
                *unasked << where;
            if (entry)
                used.insert(entry);
        }
    }
    for (const Listed& l : listed)
        if (!used.contains(&l))
            *stale << QStringLiteral("%1: %2").arg(QLatin1String(l.file), QLatin1String(l.call));
    return unlisted;
}

TEST(ProjectGuardScan, EveryNameIsRemovedRenamedOrLinkedByAGuardedOrListedCall)
{
    QStringList unasked, stale;
    const QStringList unlisted = unlistedChanges(sourceFiles(), &unasked, &stale);
    EXPECT_TRUE(unlisted.isEmpty()) << unlisted.join(u'\n').toStdString();
    EXPECT_TRUE(unasked.isEmpty()) << unasked.join(u'\n').toStdString();
    EXPECT_TRUE(stale.isEmpty()) << stale.join(u'\n').toStdString();
}

// The scans find a call where it is made, whatever shape it takes: a file
// planted in the sources with each way of opening, removing or opening
// through SQLite that a plain pattern of one statement misses is caught.
TEST(ProjectGuardScan, PlantedCallsOfEveryShapeAreCaught)
{
    struct Plant {
        const char* what;
        const char* code;
        bool opens; // caught by the scan of opens (else by the scan of names changed)
    };
    static const Plant plants[] = {
        {"a QFile made by make_unique, then opened",
         "auto file = std::make_unique<QFile>(path);\nfile->open(QFile::ReadOnly);\n", true},
        {"a QFile made by make_shared", "std::shared_ptr<QFile> f = std::make_shared<QFile>(path);\n", true},
        {"a QDir declared, then asked to remove", "QDir d(folder);\nif (d.exists())\n    d.remove(name);\n", false},
        {"a QDir pointer asked to rename", "auto* d = new QDir(folder);\nd->rename(from, to);\n", false},
        {"a QFile declared, then removed", "QFile target(path);\ntarget.remove();\n", false},
        {"SQLite's UTF-16 open", "sqlite3* db = nullptr;\nsqlite3_open16(path.utf16(), &db);\n", false},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        const SourceFiles planted = {{QStringLiteral("parcels/core/Planted.cpp"),
                                      QStringLiteral("void planted()\n{\n%1}\n").arg(QLatin1String(plant.code))}};
        QStringList unasked, stale;
        const bool opensCaught = !unguardedOpens(planted, &unasked).isEmpty();
        const bool changesCaught = !unlistedChanges(planted, &unasked, &stale).isEmpty();
        EXPECT_TRUE(plant.opens ? opensCaught : changesCaught);
    }
}
