// What the file commands do to files they must not lose: a project another
// connection has open, a file replaced (by any of the program's writers)
// while the process dies or a step fails, a project that can only be read, a
// file that fails to open. And what every reader does with a name that holds
// no file, or a file made to hold it forever.
#include "ShellFixture.h"
#include "ChildDeadline.h"
#include "Sanitized.h"
#include "shell/SqliteBounds.h"
#include "platform/NumberFormat.h"

#include "BusyTimeout.h"
#include "CaughtText.h"
#include "LargeSchema.h"
#include "PeakMemory.h"
#include "HeldWriteLock.h"
#include "SqliteProbe.h"
#include "WorkbookFixtures.h"
#include "excel_import/FolderWorkbooks.h"
#include "excel_import/WorkbookReader.h"
#include "grid/ExcelExport.h"
#include "parcels/kind1/Kind1ProjectFiles.h"
#include "parcels/oks/ForeignTable.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "platform/TempFiles.h"
#include "platform/ReplaceFile.h"
#include "platform/TextFile.h"
#include "shell/app/ProjectFiles.h"
#include "shell/hold/FileHolders.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/forms/formNewDB.h"
#include "xml_bindings/interact_entry_realty_v01.h"
#include "xml_exchange/ParcelListRun.h"
#include "xml_exchange/XmlScanner.h"
#include "xml_exchange/export/FundExport.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Temporary files and folders (a data-fund package under its temporary name).
QStringList hiddenParts(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part*")}, QDir::Files | QDir::Dirs | QDir::Hidden);
}

// Another program's connection: in its write-ahead log, with automatic
// checkpoints off, so that its committed rows live only in the "-wal" file.
struct OtherProgram {
    sqlite3* db = nullptr;
    explicit OtherProgram(const QString& path)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
    }
    ~OtherProgram() { sqlite3_close(db); }
    void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    int count(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
};

// Marks a file: a table named after it with n rows.
void mark(const QString& path, const QString& table, int rows)
{
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("mark"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE %1 (N INTEGER)").arg(table));
        q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO %2 SELECT i FROM n")
                   .arg(rows)
                   .arg(table));
    }
    CloseConnection(QStringLiteral("mark"));
}

// The rows of the marking table, or -1 when the file is no sound database
// or has no such table.
int marked(const QString& path, const QString& table)
{
    int result = -1;
    try {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("marked"), OpenMode::ReadOnly);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() && q.value(0).toString() == "ok"
            && q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && q.next())
            result = q.value(0).toInt();
    } catch (const DatabaseError&) { }
    CloseConnection(QStringLiteral("marked"));
    return result;
}

// Every writer that replaces a file, each over a target that already exists.
// The project commands: the old file has table "Old" (3 rows), what they
// write table "New" (7 rows). The others write their bytes over "old" bytes.
enum class Command { Compact, SaveAs, New, Xml, FundDocument, FundPackage, Workbook, Text };

struct Replacement {
    Command command;
    const char* name;
    const char* target;
    bool callerCleans = false; // the caller removes what gone processes left, once per folder
};
const Replacement kReplacements[] = {
    {Command::Compact, "compaction", "target.nuva"},
    {Command::SaveAs, "Save As over an existing file", "target.nuva"},
    {Command::New, "New over an existing file", "target.nuva"},
    {Command::Xml, "an XML document", "target.xml", true},
    {Command::FundDocument, "a data-fund document", "FD_GKO_01_20240131_0001.xml", true},
    // The whole package: its document, then the folder put in place under its
    // name (never over an existing one: "old" is no package of that name).
    {Command::FundPackage, "a data-fund package", "Кадастр_FD_GKO", true},
    {Command::Workbook, "a spreadsheet", "target.xlsx"},
    {Command::Text, "a text file", "target.txt"},
};

bool isProject(Command command)
{
    return command == Command::Compact || command == Command::SaveAs || command == Command::New;
}

const QByteArray kOldBytes = "old";
const QString kFundDocument = QStringLiteral("НУВА (1 группа)/FD_GKO_01_20240131_0001.xml");

IXMLinteract_entry_realty xmlDocument()
{
    IXMLinteract_entry_realty root = Newinteract_entry_realty();
    root->Set_guid(QStringLiteral("Ж"));
    root->Get_objects()->Add()->Set_cad_number(QStringLiteral("01:02"));
    return root;
}

// What a writer of bytes puts in its file.
QByteArray newBytes(Command command)
{
    switch (command) {
    case Command::Xml:
        return QByteArray::fromStdString(xmlDocument()->XMLUtf8());
    case Command::Text:
        return QStringLiteral("новый\r\n").toUtf8();
    default:
        return "new " + QByteArray::number(int(command));
    }
}

} // namespace

class FileSafety : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        source = dir.filePath(QStringLiteral("source.nuva"));
        target = dir.filePath(QStringLiteral("target.nuva"));
        templ = dir.filePath(QStringLiteral("template.mdb"));
    }
    void TearDown() override
    {
        SetFileStepHook({});
        SetReadOnlyReasonCheck({});
        ShellFixture::TearDown();
    }

    // The files of a run: the target (old rows), the source of Save As and
    // the template of New (new rows). For compaction the target is itself
    // the source: it holds the old and the new table. The others' target
    // holds the old bytes.
    void prepare(Command command)
    {
        for (const Replacement& r : kReplacements)
            if (r.command == command)
                target = dir.filePath(QString::fromUtf8(r.target));
        for (const QString& path : {source, target, templ, CompactBackupPath(target)})
            QFile::remove(path);
        if (command == Command::FundPackage) {
            QDir(target).removeRecursively();
            copyTemplate(QStringLiteral("fund.nuva"));
            {
                QSqlDatabase db = OpenConnection(dir.filePath(QStringLiteral("fund.nuva")), QStringLiteral("fund"));
                QSqlQuery q(db);
                ASSERT_TRUE(q.exec(
                    QStringLiteral("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, SCCost, KLADR) "
                                   "VALUES ('01:01:0000001:0001', '01:01:0000001:0001', 10, 1, 5, '0100000000000')")))
                    << q.lastError().text().toStdString();
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Type1 (ParcelID) SELECT MAX(ID) FROM Parcels")));
            }
            CloseConnection(QStringLiteral("fund"));
            return;
        }
        if (!isProject(command)) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(kOldBytes);
            return;
        }
        copyTemplate(QStringLiteral("target.nuva"));
        mark(target, QStringLiteral("Old"), 3);
        const QString from = command == Command::Compact ? target : command == Command::SaveAs ? source : templ;
        if (from != target)
            QFile::copy(templatePath(), from);
        QFile(from).setPermissions(QFile(from).permissions() | QFileDevice::WriteOwner);
        mark(from, QStringLiteral("New"), 7);
    }

    // Runs the command on the files of prepare().
    bool run(Command command, QString* error)
    {
        switch (command) {
        case Command::Compact:
            return CompactDatabaseFile(target, error);
        case Command::SaveAs: {
            bool ok = false;
            {
                const QSqlDatabase db = OpenConnection(source, QStringLiteral("source"));
                ok = BackupDatabase(db, target, error);
            }
            CloseConnection(QStringLiteral("source"));
            return ok;
        }
        case Command::New:
            return CopyTemplateFile(templ, target, error);
        case Command::Xml:
            try {
                xmlDocument()->SaveXML(target);
                return true;
            } catch (const EXMLDocError& e) {
                *error = e.text;
                return false;
            }
        case Command::FundDocument:
            *error = WriteFdFile(target, newBytes(command).toStdString());
            return error->isEmpty();
        case Command::FundPackage: {
            FdExportResult result;
            {
                const QSqlDatabase db
                    = OpenConnection(dir.filePath(QStringLiteral("fund.nuva")), QStringLiteral("fund"));
                FdExportInput in;
                in.folder = dir.path();
                in.projectFileName = QFileInfo(target).fileName().chopped(qstrlen("_FD_GKO")) + QStringLiteral(".nuva");
                in.today = [] { return QDate(2024, 1, 31); };
                result = RunFdExport(db, in);
            }
            CloseConnection(QStringLiteral("fund"));
            *error = result.error;
            return !result.Failed() && !result.files.isEmpty();
        }
        case Command::Workbook:
            return WriteWorkbookFile(
                target,
                [&](const ReplacementTemporary& xlsx, QString&) {
                    QFile file(xlsx.temporaryPath());
                    return file.open(QIODevice::WriteOnly) && file.write(newBytes(command)) > 0;
                },
                *error, nullptr);
        case Command::Text:
            try {
                WriteTextFile(target, QStringLiteral("новый\n"));
                return true;
            } catch (const TextFileError& e) {
                *error = e.text;
                return false;
            }
        }
        return false;
    }

    // The target holds the new file.
    bool targetIsNew(Command command)
    {
        if (command == Command::FundPackage)
            return QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 7
                && fileBytes(QDir(target).filePath(kFundDocument)).endsWith("</FD_State_Cadastral_Valuation>");
        return isProject(command) ? marked(target, QStringLiteral("New")) == 7 : fileBytes(target) == newBytes(command);
    }
    // The target holds the old file (for compaction: the project as it was).
    bool targetIsOld(Command command)
    {
        if (command == Command::Compact)
            return marked(target, QStringLiteral("Old")) == 3;
        if (command == Command::FundPackage)
            return !QFileInfo::exists(target);
        return isProject(command) ? marked(target, QStringLiteral("New")) == -1 : fileBytes(target) == kOldBytes;
    }

    // The target holds the old file (or, for compaction, the project) or the
    // complete new one.
    void expectTargetWhole(Command command, const std::string& context)
    {
        if (!isProject(command)) {
            EXPECT_TRUE(targetIsOld(command) || targetIsNew(command)) << context;
            return;
        }
        const int oldRows = marked(target, QStringLiteral("Old"));
        const int newRows = marked(target, QStringLiteral("New"));
        if (command == Command::Compact) {
            EXPECT_EQ(oldRows, 3) << context;
            EXPECT_EQ(newRows, 7) << context;
            const QString backup = CompactBackupPath(target);
            if (QFileInfo::exists(backup)) {
                EXPECT_EQ(marked(backup, QStringLiteral("New")), 7) << context;
            }
        } else {
            EXPECT_TRUE((oldRows == 3 && newRows == -1) || (oldRows == -1 && newRows == 7))
                << context << " old " << oldRows << " new " << newRows;
        }
    }

    QString source, target, templ;
};

// Another program with the file open (its last rows only in its "-wal"):
// compaction and replacing the file are refused, and nothing of its is lost.
TEST_F(FileSafety, AFileOpenInAnotherProgramIsNeverReplaced)
{
    BusyTimeout shortWait(200);
    for (const Replacement& r : kReplacements) {
        if (!isProject(r.command))
            continue;
        prepare(r.command);
        {
            OtherProgram other(target);
            other.exec("INSERT INTO Old VALUES (100)");
            ASSERT_GT(QFileInfo(target + QStringLiteral("-wal")).size(), 0);
            QString error;
            EXPECT_FALSE(run(r.command, &error)) << r.name;
            EXPECT_TRUE(error.contains(QStringLiteral("открыт в другой программе"))) << error.toStdString();
            EXPECT_TRUE(error.contains(QDir::toNativeSeparators(target))) << error.toStdString();
            EXPECT_GT(QFileInfo(target + QStringLiteral("-wal")).size(), 0) << r.name;
            EXPECT_EQ(other.count("SELECT COUNT(*) FROM Old"), 4) << r.name;
            other.exec("INSERT INTO Old VALUES (101)");
        }
        EXPECT_EQ(marked(target, QStringLiteral("Old")), 5) << r.name;
        EXPECT_FALSE(QFileInfo::exists(CompactBackupPath(target))) << r.name;
        EXPECT_TRUE(hiddenParts(dir.path()).isEmpty()) << r.name;
    }

    // Through the command: the project is reopened, the user still logged in.
    prepare(Command::Compact);
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(target));
    // Refused while another program (of its own process, as a user's SQLite
    // shell is) reads the project, or another copy of this program has it
    // open: no error of this program's, the holder named as its file tells.
    for (const HeldWriteLock::Holder holder : {HeldWriteLock::AnotherProgram, HeldWriteLock::AnotherCopy}) {
        SCOPED_TRACE(holder == HeldWriteLock::AnotherCopy ? "another copy" : "another program");
        messages.clear();
        {
            const HeldWriteLock other(target, holder);
            main()->aCompressExecute();
        }
        // Opened again, beside another copy: the open asks about it.
        ASSERT_EQ(messages.size(), holder == HeldWriteLock::AnotherCopy ? 2 : 1) << messages.join(u'\n').toStdString();
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Сжатие базы данных %1 не выполнено: файл %1 открыт в другой")
                                               .arg(QDir::toNativeSeparators(target))))
            << messages[0].toStdString();
        if (holder == HeldWriteLock::AnotherCopy) {
            for (const QString& named : {QString::fromUtf8(kHolderLogin), QString::fromLatin1(kHolderSystemUser)})
                EXPECT_TRUE(messages[0].contains(named)) << messages[0].toStdString();
        }
        EXPECT_FALSE(messages[0].contains(QStringLiteral("шибк"))) << messages[0].toStdString();
        EXPECT_TRUE(backend()->IsConnected());
        EXPECT_TRUE(main()->LoggedIn);
    }
}

// Every writer at names of the most bytes that fit with every suffix it or
// SQLite adds beside them, one byte under and one over: written and opened
// again whole (a project by the program itself, which writes its owner file
// and journals beside it, and compacted), or refused before anything is
// written, naming the length. The most that fits: a name's 255 bytes, less
// a journal's suffix for a project (SQLite names its journals itself; the
// names the program makes beside a project, its owner file among them, are
// fitted to the limit).
TEST_F(FileSafety, EveryNameWrittenFitsWithEverySuffix)
{
    startProgram();
    const int limit = FileNameLimit(dir.path());
    const int journalSuffix = int(qstrlen("-journal"));
    for (const Replacement& r : kReplacements) {
        const int most = r.command == Command::Compact || isProject(r.command) ? limit - journalSuffix : limit;
        const QString kept = QFileInfo(QString::fromUtf8(r.target)).suffix();
        const QString tail = r.command == Command::FundPackage ? QStringLiteral("_FD_GKO") : u'.' + kept;
        for (const int bytes : {most - 1, most, most + 1}) {
            const int stem = bytes - int(tail.toUtf8().size());
            const QString name = QString(stem / 2, u'ж') + QString(stem % 2, u'x') + tail;
            ASSERT_EQ(QFile::encodeName(name).size(), bytes);
            const std::string context = std::string(r.name) + ", " + std::to_string(bytes) + " bytes";
            prepare(r.command);
            // The name a new project or the package takes is new; the files
            // replaced are there under it where a name of that length can be.
            const QString named = dir.filePath(name);
            if (r.command == Command::New || r.command == Command::SaveAs)
                QFile::remove(target);
            else if (r.command != Command::FundPackage)
                QFile::rename(target, named);
            target = named;
            const QByteArray before = fileBytes(target);
            QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            QString error;
            const bool written = run(r.command, &error);
            if (bytes <= most) {
                ASSERT_TRUE(written) << context << ' ' << error.toStdString();
                if (r.command == Command::Compact) {
                    expectTargetWhole(r.command, context);
                } else {
                    EXPECT_TRUE(targetIsNew(r.command)) << context;
                }
                if (r.command == Command::New || r.command == Command::SaveAs) {
                    messages.clear();
                    EXPECT_TRUE(backend()->OpenDatabase(target)) << context;
                    EXPECT_TRUE(QFileInfo::exists(OwnOwnerFilePath(target))) << context;
                    backend()->CloseDatabase();
                    EXPECT_TRUE(CompactDatabaseFile(target, &error)) << context << ' ' << error.toStdString();
                    EXPECT_EQ(marked(target, QStringLiteral("New")), 7) << context;
                    EXPECT_TRUE(messages.isEmpty()) << context << ' ' << messages.join('|').toStdString();
                }
            } else {
                EXPECT_FALSE(written) << context;
                EXPECT_TRUE(error.contains(QStringLiteral("имя \"%1\" слишком длинное: %2 (допускается не больше %3)")
                                               .arg(name)
                                               .arg(BytesText(bytes))
                                               .arg(most)))
                    << context << ' ' << error.toStdString();
                EXPECT_EQ(fileBytes(target), before) << context;
                QStringList after = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
                entries.sort();
                after.sort();
                EXPECT_EQ(after, entries) << context;
            }
            QDir(target).removeRecursively();
            for (const QString& path : QStringList{target, CompactBackupPath(target)} + CompactionNames(target))
                QFile::remove(path);
        }
    }
}

// Every place in src/ that writes a named file through the one way of
// replacing files or folders is a writer of the table above (whose cases run
// every test here, the name lengths included): a new caller fails until its
// command is added there; a listed file that no longer calls fails too.
TEST(FileSafetyScan, EveryCallerOfTheReplacementsIsAWriterOfTheTable)
{
    static const QRegularExpression call(QStringLiteral("\\b(ReplaceFile|ReplaceFileContents|PlaceFolder)\\s*\\("));
    // The file of each caller and the commands that run it.
    static const std::map<QString, std::vector<Command>> callers = {
        {"platform/TextFile.cpp", {Command::Text}},
        {"xml_bindings/core/XMLDoc.cpp", {Command::Xml}},
        {"xml_exchange/core/export/FundExport.cpp", {Command::FundDocument, Command::FundPackage}},
        {"shell/core/hold/ProjectFiles.cpp", {Command::Compact, Command::SaveAs, Command::New}},
        // The private copy a gone copy's log is taken into: its kills are the
        // conversion's (AConversionOnAPrivateCopyKilledLeavesTheOldProjectOrTheNewOne).
        {"shell/core/hold/HeldHandles.cpp", {}},
        {"grid/core/ExcelExport.cpp", {Command::Workbook}},
    };
    // Where the replacements are made.
    static const QStringList own = {"platform/ReplaceFile.cpp", "platform/ReplaceFile.h", "platform/ReplaceFolder.cpp",
                                    "platform/ReplaceFolder.h"};
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/src/");
    QStringList unknown, calling;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(root.size());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        bool calls = false;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
            calls = calls || (call.match(line).hasMatch() && !line.trimmed().startsWith(QLatin1String("//")));
        if (!calls || own.contains(name))
            continue;
        calling << name;
        if (!callers.count(name))
            unknown << name;
    }
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(' ').toStdString();
    for (const auto& [name, commands] : callers) {
        EXPECT_TRUE(calling.contains(name)) << name.toStdString();
        for (const Command command : commands)
            EXPECT_TRUE(std::any_of(std::begin(kReplacements), std::end(kReplacements),
                                    [&](const Replacement& r) { return r.command == command; }))
                << name.toStdString();
    }
}

// The process is killed before each step of a replacement in turn, by
// every writer: the target's name always holds the old file or the whole new
// one, and a later run removes what the killed ones left.
TEST_F(FileSafety, AKilledProcessLeavesTheOldOrTheNewFileUnderTheTargetName)
{
    for (const Replacement& r : kReplacements) {
        int step = 1;
        for (;; ++step) {
            ASSERT_LT(step, 20) << r.name;
            prepare(r.command);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int seen = 0;
                SetFileStepHook([&](const char*, const QString&) {
                    if (++seen == step)
                        ::kill(::getpid(), SIGKILL);
                    return true;
                });
                QString error;
                ::_exit(run(r.command, &error) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(WaitForChild(child, &status), child);
            const std::string context = std::string(r.name) + ", killed before step " + std::to_string(step);
            expectTargetWhole(r.command, context);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << context;
                EXPECT_TRUE(targetIsNew(r.command)) << context;
                break; // the run got through every step
            }
            EXPECT_TRUE(WIFSIGNALED(status)) << context;
        }
        // write, fsync and rename at least were interrupted; a package's own
        // fsync, rename and then the flush of the folder holding it after its
        // document's steps.
        EXPECT_GE(step, r.command == Command::FundPackage ? 8 : 4) << r.name;
        // A later run clears what the killed ones left, beside any target.
        prepare(r.command);
        for (const char* left : {".2147483000-0.part", ".2147483000-0.part-journal"}) {
            QFile orphan(dir.filePath(QStringLiteral(".другой.nuva.") + ComputerTag() + QString::fromUtf8(left)));
            ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
        }
        if (r.callerCleans)
            RemoveReplaceTemporaries(dir.path());
        QString error;
        EXPECT_TRUE(run(r.command, &error)) << error.toStdString();
        EXPECT_TRUE(hiddenParts(dir.path()).isEmpty()) << r.name;
    }
}

// Another program writes into the project at each step of its compaction
// (with hard links, and where the file system has none): each write is either
// refused while the compaction holds the file or lands in the compacted file.
TEST_F(FileSafety, AnotherProgramWritingDuringCompactionLosesNothing)
{
    for (const bool links : {true, false}) {
        prepare(Command::Compact);
        QStringList steps;
        QList<int> written;
        SetFileStepHook([&](const char* step, const QString&) {
            const int value = 1000 + int(steps.size());
            steps << QString::fromLatin1(step);
            const ProbeRun probe = RunSqliteProbe(
                target, {QStringLiteral("--busy=100"), QStringLiteral("INSERT INTO Old VALUES (%1)").arg(value)});
            if (probe.status == 0)
                written << value;
            else
                EXPECT_TRUE(probe.output.startsWith(QStringLiteral("error: 5 "))) << probe.output.toStdString();
            return links || qstrcmp(step, "link") != 0;
        });
        QString error;
        ASSERT_TRUE(CompactDatabaseFile(target, &error)) << error.toStdString();
        SetFileStepHook({});
        const std::string context = (links ? "links: " : "no links: ") + steps.join(u' ').toStdString();
        EXPECT_GE(steps.size(), 6) << context;
        EXPECT_EQ(marked(target, QStringLiteral("Old")), 3 + written.size()) << context;
        EXPECT_EQ(marked(target, QStringLiteral("New")), 7) << context;
        EXPECT_EQ(marked(CompactBackupPath(target), QStringLiteral("Old")), 3) << context;
    }
}

// Each step of a replacement fails in turn, for every writer (and for
// compaction each of its two renames and the link): the writer reports it and
// the target is as it was, or (a link that fails: a copy instead) the writer
// still succeeds. No temporary file is left.
TEST_F(FileSafety, AFailingStepLeavesTheTargetAsItWas)
{
    struct Case {
        Command command;
        const char* step;
        int nth;
        bool succeeds;
    };
    std::vector<Case> cases = {
        {Command::Compact, "rename", 2, false}, // the project (the first: the ".~mdb" file)
        {Command::Compact, "fsync", 2, false},
        {Command::Compact, "link", 1, true},
    };
    for (const Replacement& r : kReplacements)
        for (const char* step : {"write", "fsync", "rename"})
            cases.push_back({r.command, step, 1, false});
    for (const Case& c : cases) {
        prepare(c.command);
        int seen = 0;
        SetFileStepHook(
            [&](const char* step, const QString&) { return !(qstrcmp(step, c.step) == 0 && ++seen == c.nth); });
        QString error;
        const bool ok = run(c.command, &error);
        SetFileStepHook({});
        const std::string context = std::to_string(int(c.command)) + " " + c.step + " " + std::to_string(c.nth);
        EXPECT_EQ(ok, c.succeeds) << context;
        if (!ok) {
            EXPECT_FALSE(error.isEmpty()) << context;
            EXPECT_TRUE(targetIsOld(c.command)) << context;
        }
        expectTargetWhole(c.command, context);
        EXPECT_TRUE(hiddenParts(dir.path()).isEmpty()) << context;
    }
    // A link that fails gives a ".~mdb" file of its own.
    prepare(Command::Compact);
    SetFileStepHook([](const char* step, const QString&) { return qstrcmp(step, "link") != 0; });
    QString error;
    ASSERT_TRUE(CompactDatabaseFile(target, &error)) << error.toStdString();
    EXPECT_EQ(marked(CompactBackupPath(target), QStringLiteral("Old")), 3);
}

// A project the user may not write opens for reading, says so, and the
// commands that write it refuse; the file is never written.
TEST_F(FileSafety, AReadOnlyProjectOpensForReadingAndRefusesWrites)
{
    const QString path = copyTemplate(QStringLiteral("ro.nuva"));
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("rollback"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    CloseConnection(QStringLiteral("rollback"));
    const QByteArray before = fileBytes(path);
    ASSERT_EQ(before[18], 1); // rollback mode: an open that writes would switch it
    SetReadOnlyReasonCheck(
        [&](const QString& p) { return SameFile(p, path) ? QStringLiteral("нет прав на запись в файл") : QString(); });
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(path));
    ASSERT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
    EXPECT_EQ(messages[0],
              QStringLiteral("Проект %1 открыт только для чтения (нет прав на запись в файл): "
                             "изменить его нельзя.")
                  .arg(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_TRUE(backend()->IsReadOnly());
    EXPECT_TRUE(IsReadOnlyConnection(backend()->Database()));
    QSqlQuery q(backend()->Database());
    EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('X', '1')")));

    messages.clear();
    main()->aCompressExecute();
    main()->aDeleteAllParcelsExecute();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("только для чтения: сжатие базы данных невозможно")));
    EXPECT_TRUE(messages[1].contains(QStringLiteral("только для чтения"))) << messages[1].toStdString();
    QString error;
    EXPECT_FALSE(CompactDatabaseFile(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("нет прав на запись"))) << error.toStdString();
    EXPECT_TRUE(backend()->IsConnected());
    backend()->CloseDatabase();
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFileInfo::exists(CompactBackupPath(path)));
}

// A failed open names the cause and changes nothing; a recent project that
// is there but fails to open shows that error and is not offered for removal.
TEST_F(FileSafety, AFailedOpenNamesTheCauseAndKeepsTheFile)
{
    const QString missingTable = copyTemplate(QStringLiteral("notable.nuva"));
    {
        QSqlDatabase db = OpenConnection(missingTable, QStringLiteral("drop"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("DROP TABLE PriceCosts"));
        q.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    CloseConnection(QStringLiteral("drop"));
    const QString empty = dir.filePath(QStringLiteral("empty.nuva"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QByteArray before = fileBytes(missingTable);
    ASSERT_EQ(before[18], 1);

    WriteUserRegistryValue(QStringLiteral("DBPath1"), QDir::toNativeSeparators(empty));
    WriteUserRegistryValue(QStringLiteral("DBPath2"), QDir::toNativeSeparators(missingTable));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->RibbonRecentItemClick(0);
    main()->RibbonRecentItemClick(1);
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("Файл %1 пуст: это не файл проекта.").arg(QDir::toNativeSeparators(empty)));
    EXPECT_EQ(messages[1],
              QStringLiteral("В файле проекта %1 нет таблицы PriceCosts.").arg(QDir::toNativeSeparators(missingTable)));
    EXPECT_EQ(main()->Recent().Entries().size(), 2);
    EXPECT_FALSE(backend()->IsConnected());
    EXPECT_FALSE(main()->LoggedIn);
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_EQ(fileBytes(missingTable), before);
}

namespace {

template <class Error> QString said(const std::function<void()>& read)
{
    return CaughtText<Error>(read, QStringLiteral("read"));
}

QString firstSheet(const QString& path, Feedback& feedback)
{
    WorkbookReadOptions options;
    options.canceled = [&feedback] { return feedback.IsCanceled(); };
    try {
        ReadFirstSheet(path, options);
    } catch (const WorkbookError& e) {
        return e.text;
    } catch (const WorkbookCanceled&) {
        return QStringLiteral("canceled");
    }
    return QStringLiteral("read");
}

// What a listing said of the file at path: "read" when it lists it, else
// that it does not (naming the file).
QString listed(const QStringList& files, const QString& path)
{
    return files.contains(path) ? QStringLiteral("read") : QStringLiteral("%1 is not listed").arg(QFileInfo(path).fileName());
}

// Table OKS of an objects' file, read as the objects' load reads it.
QString readObjects(const std::function<std::unique_ptr<ForeignTableReader>()>& open, Feedback& feedback)
{
    return said<DatabaseError>([&] {
        open()->ReadTable(
            QStringLiteral("OKS"), {QStringLiteral("KN")}, [](const QVariantList&) { return true; },
            [&feedback] { return feedback.IsCanceled(); });
    });
}

// Every reader of a file the user names, each by its call site under src/:
// the file and the function in it whose one open it goes through (or whose
// check before a library opens the file by its name). A second such call in
// another function of a listed file is a site of its own, with its own case.
// What the reader said of the file, or "read".
struct FileReader {
    const char* site;
    const char* name;
    const char* suffix; // of the names it is given
    std::function<QString(const QString& path, Feedback& feedback)> read;
};
const FileReader kFileReaders[] = {
    {"platform/TextFile.cpp: ReadTextFile", "text file", ".txt",
     [](const QString& path, Feedback&) { return said<TextFileError>([&] { ReadTextFile(path); }); }},
    {"excel_import/core/ZipXml.cpp: ZipFile::open", ".xlsx workbook", ".xlsx", firstSheet},
    {"excel_import/core/ZipXml.cpp: ZipFile::open", ".ods workbook", ".ods", firstSheet},
    {"excel_import/core/FreexlWorkbook.cpp: ReadXlsFirstSheet", ".xls workbook", ".xls", firstSheet},
    {"excel_import/core/WorkbookReader.cpp: ReadFirstSheet", "workbook of no known kind", ".csv", firstSheet},
    {"excel_import/core/FolderWorkbooks.cpp: ListFolderWorkbooks", "folder import", ".xlsx",
     [](const QString& path, Feedback& feedback) {
         const QString said = listed(ListFolderWorkbooks(QFileInfo(path).absolutePath()).files, path);
         return said == QLatin1String("read") ? firstSheet(path, feedback) : said;
     }},
    {"excel_import/core/WorkbookReader.cpp: ReadFirstSheet", "import preview", ".xls",
     [](const QString& path, Feedback& feedback) {
         const JobResult result = MakeFirstRowsJob(path, 100)->Run(feedback);
         return result.WasCanceled() ? QStringLiteral("canceled") : result.Succeeded() ? QStringLiteral("read") : result.error;
     }},
    {"xml_exchange/core/XmlScanner.cpp: XmlScanner::OpenFile", "register list", ".xml",
     [](const QString& path, Feedback& feedback) {
         XmlScanner scanner;
         if (!scanner.OpenFile(path))
             return scanner.ErrorText();
         scanner.CountStartTags(u"Parcel", [&feedback] { return !feedback.IsCanceled(); });
         return scanner.HasError() ? scanner.ErrorText() : QStringLiteral("read");
     }},
    {"xml_exchange/core/ParcelListRun.cpp: ParcelListRunFiles", "register lists of a folder", ".xml",
     [](const QString& path, Feedback&) { return listed(ParcelListRunFiles(path, true), path); }},
    {"xml_exchange/core/ParcelListRun.cpp: RunParcelListLoad", "register lists of a run", ".xml",
     [](const QString& path, Feedback& feedback) {
         ParcelListRunInput in;
         in.files = {path};
         in.isAdmin = true;
         RunParcelListLoad(in, feedback);
         return feedback.Protocol().join(u'\n');
     }},
    {"parcels/core/oks/ForeignTable.cpp: OpenForeignDatabase", "objects' file", ".oks",
     [](const QString& path, Feedback& feedback) {
         return readObjects([&] { return OpenForeignDatabase(path); }, feedback);
     }},
    {"parcels/core/oks/ForeignTable.cpp: OpenObjectsFile", "objects' Access file", ".mdb",
     [](const QString& path, Feedback& feedback) {
         return readObjects([&] { return OpenJetDatabase(path); }, feedback);
     }},
    {"parcels/core/oks/ForeignTable.cpp: openFailure", "objects' SQLite file", ".oks",
     [](const QString& path, Feedback&) { return said<DatabaseError>([&] { OpenSqliteDatabase(path); }); }},
    {"parcels/core/kind1/Kind1ProjectFiles.cpp: search", "kind-1 folder walk", ".nuva",
     [](const QString& path, Feedback& feedback) {
         const ProjectFileList found
             = FindProjectFiles(QFileInfo(path).absolutePath(), [&feedback] { return feedback.IsCanceled(); });
         if (found.canceled)
             return QStringLiteral("canceled");
         QStringList files;
         for (const ProjectFile& f : found.files)
             files << f.path;
         return listed(files, path);
     }},
    {"shell/core/Database.cpp: checkHeader", "project", ".nuva",
     [](const QString& path, Feedback&) { return said<DatabaseError>([&] { CheckDatabaseFile(path, {}); }); }},
    {"shell/core/hold/FileHolders.cpp: ReadFilePart", "head of a database", ".mdb",
     [](const QString& path, Feedback&) {
         return ReadFileHead(path, 100) ? QStringLiteral("read")
                                         : QStringLiteral("%1 is not read").arg(QFileInfo(path).fileName());
     }},
    {"shell/core/Database.cpp: DatabaseFileProblem", "template checked at start-up", ".mdb",
     [](const QString& path, Feedback&) {
         const QString refusal = TemplateRefusal(path);
         return refusal.isEmpty() ? QStringLiteral("read") : refusal;
     }},
    {"shell/core/hold/ProjectFiles.cpp: copyTemplate", "template copied by New", ".mdb",
     [](const QString& path, Feedback& feedback) {
         QString error;
         const QString target = QFileInfo(path).absolutePath() + QStringLiteral("/new/project.nuva");
         QDir().mkpath(QFileInfo(target).absolutePath());
         if (CopyTemplateFile(path, target, &error, &feedback))
             return QStringLiteral("read");
         return error.isEmpty() ? QStringLiteral("canceled") : error;
     }},
};

// The function whose body holds lines[at]: the nearest line above it, less
// indented than every line between, that opens a definition (a name, maybe
// qualified, and its parameters; no statement).
QString enclosingFunction(const QStringList& lines, qsizetype at)
{
    static const QRegularExpression head(
        QStringLiteral("^\\s*(?:[\\w:<>,*&~]+\\s+)*?((?:\\w+::)*~?\\w+)\\s*\\((?!.*;\\s*$)"));
    static const QSet<QString> statements = {"if", "for", "while", "switch", "return", "catch", "else", "do"};
    const auto indentation = [](const QString& line) {
        qsizetype n = 0;
        while (n < line.size() && line[n] == u' ')
            ++n;
        return n;
    };
    qsizetype limit = indentation(lines[at]);
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QString line = lines[i];
        const QString bare = line.trimmed();
        if (bare.isEmpty() || bare.startsWith(u'{') || bare.startsWith(QLatin1String("//")) || bare.startsWith(u'#')
            || indentation(line) >= limit)
            continue;
        limit = indentation(line);
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch() && !statements.contains(m.captured(1)))
            return m.captured(1);
    }
    return QStringLiteral("?");
}

// The call sites under src/ that open a file the user names for reading, or
// check one before a library opens it: "file: function".
QSet<QString> readingSites()
{
    QSet<QString> found;
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/src/");
    QDirIterator it(root, {"*.cpp", "*.h", "*.cc"}, QDir::Files, QDirIterator::Subdirectories);
    static const QRegularExpression opens(
        QStringLiteral("\\b(OpenForReading|ReadRefusal|FileKindRefusal|FileKindText)\\s*\\("));
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(root.size());
        if (name.startsWith(QLatin1String("platform/ProjectFileGuard.")))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (opens.match(lines[i]).hasMatch())
                found << name + QStringLiteral(": ") + enclosingFunction(lines, i);
    }
    return found;
}

enum class Hostile { Fifo, Device, Folder, Socket, LoopingStream, Growing, ManyAttributes, LargeSchema, Count };
const std::pair<Hostile, const char*> kHostileFiles[] = {
    {Hostile::Fifo, "a named pipe without a writer"},
    {Hostile::Device, "a character device"},
    {Hostile::Folder, "a folder"},
    {Hostile::Socket, "a socket"},
    {Hostile::LoopingStream, "an .xls stream declaring 4 GB whose last sector's chain points to itself"},
    {Hostile::Growing, "a file that grows while it is read"},
    {Hostile::ManyAttributes, "XML whose start tag has 300,000 attributes (100,000 in a workbook's parts)"},
    {Hostile::LargeSchema, "a database whose schema is larger than any project's"},
};

// " a0="1" a1="1" ...": n attributes.
QByteArray manyAttributes(int n)
{
    QByteArray out;
    out.reserve(qsizetype(n) * 12);
    for (int i = 0; i < n; ++i)
        out += " a" + QByteArray::number(i) + "=\"1\"";
    return out;
}

// What the readers of each kind are given as a start tag of too many attributes.
void writeManyAttributes(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("xlsx")) {
        const QByteArray many = manyAttributes(100000);
        WriteZip(path, {ZipText("xl/workbook.xml", "<?xml version=\"1.0\"?><workbook" + many + "/>"),
                        ZipText("xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships" + many + "/>"),
                        ZipText("xl/worksheets/sheet1.xml", "<worksheet/>")});
    } else if (suffix == QLatin1String("ods")) {
        WriteRawOds(path, "<table:table-row" + manyAttributes(100000) + "/>");
    } else {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?>\n<ListForRating Version=\"05\"" + manyAttributes(300000)
                + "><Parcel/></ListForRating>\n");
    }
}

// A file that another program keeps writing: 64 KB at a time, up to 64 MB.
class GrowingFile {
public:
    GrowingFile(const QString& path, const QByteArray& head, const QByteArray& piece)
    {
        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file_.write(head) != head.size())
            ADD_FAILURE() << path.toStdString();
        writer_ = std::thread([this, piece] {
            const QByteArray chunk = piece.repeated(qMax<qsizetype>(1, 65536 / piece.size()));
            for (qint64 written = 0; !stop_ && written < 64 * 1024 * 1024; written += chunk.size())
                file_.write(chunk);
        });
    }
    ~GrowingFile()
    {
        stop_ = true;
        writer_.join();
    }

private:
    QFile file_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

// The net of a read of a hostile file: a reader held to its bounds ends in
// a second or two, one that is not hangs (a pipe without a writer, a device,
// a stream that loops, a start tag checked pair by pair) for minutes or for
// ever. What bound ended a read that would end anyway is told by what it said.
constexpr int kReaderNetMs = SanitizedMs(60000);

// A reader run as a job on the one runner while this (the window) thread
// serves its events, cancelled after cancelAfterMs when that is not negative.
struct ReaderRun {
    QString said;
    qint64 ms = 0; // from the start to the job's end
    qint64 longestStall = 0; // of this thread's event loop
    qint64 peakGrowthMb = 0;
};

ReaderRun runReader(const FileReader& reader, const QString& path, int cancelAfterMs)
{
    ReaderRun run;
    StartNewMemoryPeak();
    const qint64 peakBefore = PeakMemoryMb();
    JobRunner runner;
    Feedback feedback;
    QElapsedTimer clock;
    clock.start();
    runner.Start(std::make_unique<FunctionJob>([&](Feedback& f) {
                     run.said = reader.read(path, f);
                     return JobResult::Done();
                 }),
                 &feedback);
    qint64 lastTick = 0;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        run.longestStall = std::max(run.longestStall, now - lastTick);
        lastTick = now;
        if (cancelAfterMs >= 0 && now >= cancelAfterMs)
            runner.Cancel();
    });
    watchdog.start(5);
    if (!runner.WaitForFinished(2 * kReaderNetMs)) {
        // A reader that never ends cannot be left behind by the test either.
        std::fprintf(stderr, "%s: still reading %s after %d s\n", reader.name, qPrintable(path), 2 * kReaderNetMs / 1000);
        std::_Exit(1);
    }
    run.ms = clock.elapsed();
    run.peakGrowthMb = PeakMemoryMb() - peakBefore;
    return run;
}

} // namespace

// Every reader of a file the user names (collected from the sources: each one
// that opens such a file, or checks it before a library does) is given a named
// pipe without a writer, a device, a folder, a socket, a looping .xls stream
// declaring 4 GB, a file that grows while it is read, a start tag of too many
// attributes and a database of too large a schema. Run as a job, each refuses
// or reads it within 256 MB and ends (the net of a minute tells a hang from a
// read held to its bounds on any machine, the benchmarks time), naming the
// file when it refuses something that is no file, and the readers of a
// database refuse the large schema naming its bound; a cancel ends it long
// before that net would; the window thread's events are served every moment.
TEST(FileReaders, EveryReaderRefusesOrReadsAHostileFileWithinItsBounds)
{
    QSet<QString> listedSites;
    for (const FileReader& reader : kFileReaders)
        listedSites << QString::fromUtf8(reader.site);
    const QSet<QString> found = readingSites();
    for (const QString& site : found)
        EXPECT_TRUE(listedSites.contains(site)) << site.toStdString() << " reads a file no case here reads";
    for (const QString& site : listedSites)
        EXPECT_TRUE(found.contains(site)) << site.toStdString() << " no longer opens a file";

    QTemporaryDir dir;
    XlsFixture looping{1, 10, 30};
    looping.declaredSize = 0xFFFFFFFF;
    looping.lastSectorLoops = true;
    const QString loopingXls = dir.filePath(QStringLiteral("looping.xls"));
    WriteXlsFixture(loopingXls, looping);
    QFile loopingFile(loopingXls);
    ASSERT_TRUE(loopingFile.open(QIODevice::ReadOnly));
    const QByteArray loopingBytes = loopingFile.readAll();
    const QString largeSchema = dir.filePath(QStringLiteral("large-schema.db"));
    WriteLargeSchema(largeSchema);

    // Every kind is a row of the table.
    ASSERT_EQ(std::size(kHostileFiles), std::size_t(Hostile::Count));
    for (std::size_t i = 0; i < std::size(kHostileFiles); ++i)
        EXPECT_EQ(std::size_t(kHostileFiles[i].first), i) << kHostileFiles[i].second;

    int n = 0;
    QStringList schemaRefused; // the readers that read a database's schema
    for (const FileReader& reader : kFileReaders) {
        for (const auto& [hostile, what] : kHostileFiles) {
            const QString path = dir.filePath(QStringLiteral("hostile%1%2").arg(++n).arg(QLatin1String(reader.suffix)));
            const QByteArray name = QFile::encodeName(path);
            int sock = -1;
            std::unique_ptr<GrowingFile> growing;
            switch (hostile) {
            case Hostile::Fifo:
                ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
                break;
            case Hostile::Device:
                ASSERT_EQ(::symlink("/dev/zero", name.constData()), 0);
                break;
            case Hostile::Folder:
                ASSERT_TRUE(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
                break;
            case Hostile::Socket: {
                sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                ASSERT_LT(name.size(), qsizetype(sizeof address.sun_path));
                std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
                ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                break;
            }
            case Hostile::LoopingStream:
                ASSERT_TRUE(QFile::copy(loopingXls, path));
                break;
            case Hostile::ManyAttributes:
                writeManyAttributes(path);
                break;
            case Hostile::LargeSchema:
                ASSERT_TRUE(QFile::copy(largeSchema, path));
                break;
            case Hostile::Count:
                break;
            case Hostile::Growing: {
                const bool text = QFileInfo(path).suffix() == QLatin1String("xml")
                    || QFileInfo(path).suffix() == QLatin1String("txt");
                growing = text ? std::make_unique<GrowingFile>(path, "<?xml version=\"1.0\"?>\n<Parcels>\n",
                                                               "<Parcel/>\n")
                               : std::make_unique<GrowingFile>(path, loopingBytes, QByteArray(512, '\0'));
                break;
            }
            }
            const std::string label = std::string(reader.name) + ", " + what;
            const ReaderRun plain = runReader(reader, path, -1);
            EXPECT_LT(plain.ms, kReaderNetMs) << label;
            EXPECT_LT(plain.peakGrowthMb, 256) << label;
            EXPECT_LT(plain.longestStall, 1000) << label;
            EXPECT_NE(plain.said, QStringLiteral("canceled")) << label;
            if (hostile <= Hostile::Socket) {
                EXPECT_TRUE(plain.said.contains(QFileInfo(path).fileName()) && plain.said != QStringLiteral("read"))
                    << label << ": " << plain.said.toStdString();
            }
            if (hostile == Hostile::LargeSchema && plain.said.contains(QStringLiteral("схема базы данных"))) {
                schemaRefused << QString::fromUtf8(reader.name);
                EXPECT_TRUE(plain.said.contains(
                    QStringLiteral("больше %1 МБ").arg(kMaxSqliteSchemaBytes / (1024 * 1024))))
                    << label << ": " << plain.said.toStdString();
            }
            if (hostile == Hostile::LoopingStream && QLatin1String(reader.suffix) == QLatin1String(".xls")) {
                EXPECT_TRUE(plain.said.contains(QStringLiteral("4294967295 байт")))
                    << label << ": " << plain.said.toStdString();
            }
            const ReaderRun canceled = runReader(reader, path, 50);
            EXPECT_LT(canceled.ms, 3000) << label;
            EXPECT_LT(canceled.longestStall, 1000) << label;
            growing.reset();
            if (sock >= 0)
                ::close(sock);
        }
    }
    EXPECT_EQ(schemaRefused, QStringList({QStringLiteral("objects' file"), QStringLiteral("objects' SQLite file"),
                                           QStringLiteral("project")}));
}

// A folder import and a run over a folder of register lists list the
// regular files only: a named pipe, a device, a socket or a folder under a
// workbook's or a list's name is no file of theirs.
TEST(FileReaders, FolderListingsListRegularFilesOnly)
{
    QTemporaryDir dir;
    for (const char* suffix : {".xlsx", ".xml"}) {
        const auto at = [&](const char* name) { return dir.filePath(QLatin1String(name) + QLatin1String(suffix)); };
        QFile(at("book")).open(QIODevice::WriteOnly);
        ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
        ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(at("zero")).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(at("pipe")).constData(), QFile::encodeName(at("to-pipe")).constData()),
                  0);
        ASSERT_TRUE(QDir(dir.path()).mkdir(QFileInfo(at("folder")).fileName()));
    }
    EXPECT_EQ(ListFolderWorkbooks(dir.path()).files, QStringList({dir.filePath(QStringLiteral("book.xlsx"))}));
    EXPECT_EQ(ParcelListRunFiles(dir.filePath(QStringLiteral("book.xml")), true),
              QStringList({dir.filePath(QStringLiteral("book.xml"))}));
}
