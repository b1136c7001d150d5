// Another copy of the program holds a project, with a committed row still in
// the project's write-ahead log, when a second name of its file arises (or
// another file comes under its name), and this program opens that name by
// every way it opens a project. The file is recognised under any name before
// anything here opens it: never two logs for one file, nothing reported saved
// is lost, a file put under the name stays exactly that file, never
// «повреждён»; and no SQLite open of the file happens before the look at its
// holders, nor before the user has answered the question.
#include "ShellFixture.h"

#include "BusyTimeout.h"
#include "ChildProcess.h"
#include "HeldWriteLock.h"
#include "Sanitized.h"
#include "ProcessTrace.h"
#include "SourceCode.h"
#include "SqliteProbe.h"
#include "platform/EndOnSignals.h"
#include "platform/RunningJob.h"
#include "parcels/oks/ForeignTable.h"
#include "shell/hold/FileHolders.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/ProjectFiles.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/data/DataSet.h"
#include "shell/data/JobHost.h"
#include "shell/data/SqlStatement.h"
#include "shell/hold/HeldHandles.h"
#include "shell/hold/ProjectLog.h"
#include "shell/WriteLock.h"
#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <QSqlQuery>
#include <csignal>
#include <cctype>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Another copy of the program holding the project: its connection opened and
// closed as the program's are, a row committed and left in the log. Told to
// go on, it writes a second row and closes. Exit: 0 both written, 2 the
// second refused (what it was told then written to `told`, when given), 1 a
// fault.
std::unique_ptr<Child> startHolder(const QString& path, const QString& told = {})
{
    auto holder = std::make_unique<Child>([path, told](Child& self) {
        int result = 1;
        try {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
            QSqlQuery q(db);
            const bool first = q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
                && q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"));
            self.tellParent();
            self.waitForParent();
            const bool second = q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder2', 'second')"));
            result = !first ? 1 : second ? 0 : 2;
            if (QFile out(told); !second && !told.isEmpty() && out.open(QIODevice::WriteOnly))
                out.write(SqlErrorText(q.lastError()).toUtf8());
        } catch (const DatabaseError&) {
            self.tellParent();
        }
        CloseConnection(QStringLiteral("holder"));
        return result;
    });
    holder->waitForChild();
    return holder;
}

// How a second name of the held file arises, or another file comes under its
// name.
enum class Way {
    SameName,
    SymbolicLink,
    Renamed,
    Moved,
    HardLink,
    BindMount,
    FolderMounted,
    ReplacedByAnother,
    ReplacedByBackup
};
constexpr Way kWays[] = {Way::SameName,      Way::SymbolicLink,      Way::Renamed,
                         Way::Moved,         Way::HardLink,          Way::BindMount,
                         Way::FolderMounted, Way::ReplacedByAnother, Way::ReplacedByBackup};

const char* wayName(Way way)
{
    static const char* const names[]
        = {"same name", "symbolic link", "renamed", "moved", "hard link", "bind mount", "folder mounted",
           "replaced",  "backup restored"};
    return names[int(way)];
}

bool replaced(Way way)
{
    return way == Way::ReplacedByAnother || way == Way::ReplacedByBackup;
}

// The holder's file left the name it holds it under: its later writes are
// refused, saying so (the file under its name is not the file it has).
bool leftItsName(Way way)
{
    return replaced(way) || way == Way::Renamed || way == Way::Moved;
}

// The held file under its own name, as a link names it.
bool sameName(Way way)
{
    return way == Way::SameName || way == Way::SymbolicLink;
}

// What an entry point did with the name.
struct Outcome {
    bool opened = false;
    bool wrote = false; // a row reported saved
    QString said;
};

class FileHoldersTest : public ShellFixture {
public:
    using ShellFixture::answers;
    using ShellFixture::backend;
    using ShellFixture::copyTemplate;
    using ShellFixture::main;
    using ShellFixture::messages;
    using ShellFixture::templatePath;
    QString said() const { return messages.join(u'\n'); }

protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        startProgram();
        scriptLogin(QStringLiteral("admin"), QString());
    }

    // What the tables of a copy that died beside its project start from: the
    // project (`name` in the test's folder), a backup of it made before the
    // copy opened it, and another project whose table Other it lacks.
    struct DeadCopyScene {
        QString path, backup, other;
    };
    DeadCopyScene deadCopyScene(const QString& name)
    {
        DeadCopyScene scene;
        scene.path = copyTemplate(name);
        scene.backup = dir.filePath(QStringLiteral("backup.nuva"));
        EXPECT_TRUE(QFile::copy(scene.path, scene.backup));
        scene.other = copyTemplate(QStringLiteral("other.nuva"));
        {
            QSqlDatabase db = OpenConnection(scene.other, QStringLiteral("other"));
            EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Other (Pad BLOB)")));
            EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("INSERT INTO Other VALUES (randomblob(20000))")));
        }
        CloseConnection(QStringLiteral("other"));
        return scene;
    }

    // The gone copy's log, not the file's, set aside beside `read` with its
    // index, kept byte for byte as `log` (it may hold the user's last work),
    // and the user told where.
    void expectLogSetAside(const QString& read, const QByteArray& log)
    {
        const QDir folder = QFileInfo(read).absoluteDir();
        const QStringList aside
            = folder.entryList({QFileInfo(read).fileName() + QStringLiteral(".журнал-другого-файла-*")});
        ASSERT_EQ(aside.size(), 2) << aside.join(u' ').toStdString();
        EXPECT_TRUE(aside[0].endsWith(QLatin1String(".shm")) && aside[1].endsWith(QLatin1String(".wal")));
        EXPECT_TRUE(said().contains(QDir::toNativeSeparators(folder.filePath(aside[1])))) << said().toStdString();
        EXPECT_TRUE(bytesOf(folder.filePath(aside[1])) == log);
    }
    void TearDown() override
    {
        if (!mounted.isEmpty())
            ::umount2(native(mounted).constData(), MNT_DETACH);
        ShellFixture::TearDown();
    }

    QString mounted;
};

// In a traced child the module's jobs (the open's, its lists' reads) run on
// the child's own thread: the trace follows that one thread, and a fork has
// none of the pool's.
void openJobsInPlace(JobHost& jobs)
{
    jobs.setRunner([](std::unique_ptr<Job> job, const QString&) {
        Feedback feedback;
        const RunningJobScope running(&feedback);
        return job->Run(feedback);
    });
}

struct Entry {
    const char* name;
    bool routine; // the open routine, which asks the user
    bool reads; // opens the project for work (not a writer of a whole file)
    std::function<Outcome(FileHoldersTest&, const QString& name)> run;
};

QString errorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const DatabaseError& e) {
        return e.text;
    }
    return {};
}

// The writers of a whole file onto a name: true when written, else what
// they said.
struct WholeFileWriter {
    const char* name;
    bool makesNew; // makes a new project, which carries its token from its first session
    std::function<bool(FileHoldersTest&, const QString& name, QString* said)> write;
};

const std::vector<WholeFileWriter>& wholeFileWriters()
{
    static const std::vector<WholeFileWriter> writers{
        {"compaction", false,
         [](FileHoldersTest&, const QString& name, QString* said) { return CompactDatabaseFile(name, said); }},
        {"Save As onto the name", true,
         [](FileHoldersTest& t, const QString& name, QString* said) {
             bool written = false;
             {
                 const QSqlDatabase db = OpenConnection(t.copyTemplate(QStringLiteral("source.nuva")),
                                                        QStringLiteral("source"), OpenMode::ReadOnly);
                 written = BackupDatabase(db, name, said);
             }
             CloseConnection(QStringLiteral("source"));
             return written;
         }},
        {"a new project over the name", true,
         [](FileHoldersTest& t, const QString& name, QString* said) {
             return CopyTemplateFile(t.templatePath(), name, said);
         }},
    };
    return writers;
}

// A row written on a raw handle, or the reason it was not.
QString writeRaw(sqlite3* handle, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql, nullptr, nullptr, &error);
    const QString text = rc == SQLITE_OK ? QString() : QString::fromUtf8(error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    return text;
}

// Every way the program opens a project (the open dialog, the recent list,
// New and Save As end in the open routine; the jobs, the district and
// data-fund ones included, in a connection of their own; the conversion on
// raw handles, through a private copy where a gone copy's log lies beside
// the file). TheWaysReachEveryPlaceThatHoldsAFileToOpen checks that every
// place of the program that holds a file to open is reached by one of them.
std::vector<Entry> entries()
{
    const auto routine = [](int answer) {
        return [answer](FileHoldersTest& t, const QString& name) {
            Outcome out;
            t.answers = {answer};
            out.opened = t.main()->OpenProject(name) && t.backend()->IsConnected();
            if (out.opened) {
                const QString error = errorOf([&] {
                    ExecSql(SqliteHandle(t.backend()->Database()), "INSERT INTO ProjectData2 VALUES ('B', 'routine')");
                });
                out.wrote = error.isEmpty();
                t.backend()->CloseDatabase();
            }
            out.said = t.said();
            return out;
        };
    };
    std::vector<Entry> ways{
        {"the open routine, answered yes", true, true, routine(IDYES)},
        {"the open routine, answered no", true, false, routine(IDNO)},
        {"a job's connection", false, true,
         [](FileHoldersTest&, const QString& name) {
             Outcome out;
             out.said = errorOf([&] {
                 QSqlDatabase db = OpenConnection(name, QStringLiteral("job"));
                 out.opened = true;
                 out.wrote = QSqlQuery(db).exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('B', 'job')"));
             });
             CloseConnection(QStringLiteral("job"));
             return out;
         }},
        {"the read-only copy", false, true,
         [](FileHoldersTest&, const QString& name) {
             Outcome out;
             out.said = errorOf([&] {
                 QSqlDatabase db = OpenConnection(name, QStringLiteral("copy"), OpenMode::ReadOnly);
                 QSqlQuery q(db);
                 out.opened = q.exec(QStringLiteral("SELECT count(*) FROM ProjectData2")) && q.next();
             });
             CloseConnection(QStringLiteral("copy"));
             return out;
         }},
        {"the conversion's change, through a private copy where one is needed", false, true,
         [](FileHoldersTest&, const QString& name) {
             Outcome out;
             const char* const row = "INSERT INTO ProjectData2 VALUES ('B', 'conversion')";
             out.said = errorOf([&] {
                 QString reason;
                 const PrivateCopy copy = ChangeThroughPrivateCopy(
                     name,
                     [&](sqlite3* handle) {
                         if (const QString error = writeRaw(handle, row); !error.isEmpty())
                             throw DatabaseError(error);
                     },
                     &reason);
                 if (copy != PrivateCopy::NotNeeded) {
                     out.opened = out.wrote = copy == PrivateCopy::Made;
                     if (!reason.isEmpty())
                         throw DatabaseError(reason);
                     return;
                 }
                 // No gone copy's log: the conversion changes the file itself.
                 sqlite3* handle = nullptr;
                 const int rc = OpenSqliteHandle(name, SQLITE_OPEN_READWRITE, &handle, &reason);
                 out.opened = rc == SQLITE_OK;
                 const QString error = out.opened ? writeRaw(handle, row) : reason;
                 sqlite3_close(handle);
                 out.wrote = out.opened && error.isEmpty();
                 if (!error.isEmpty())
                     throw DatabaseError(error);
             });
             return out;
         }},
    };
    for (const WholeFileWriter& writer : wholeFileWriters())
        ways.push_back({writer.name, false, false, [&writer](FileHoldersTest& t, const QString& name) {
                            Outcome out;
                            out.opened = writer.write(t, name, &out.said);
                            return out;
                        }});
    return ways;
}

// What the user is told: why the name is refused, or the question.
QString toldText(const Entry& entry, Way way)
{
    if (replaced(way))
        return QStringLiteral("журнал изменений другой копии программы");
    if (way == Way::HardLink && entry.routine)
        return QStringLiteral("несколько имён");
    if (!sameName(way))
        return QStringLiteral("открыт под другим именем");
    if (entry.routine)
        return QStringLiteral("уже открыт в другой программе");
    return entry.reads ? QString() : QStringLiteral("открыт в другой программе");
}

class HeldFileUnderAnyName : public FileHoldersTest, public ::testing::WithParamInterface<std::tuple<int, Way>> { };

TEST_P(HeldFileUnderAnyName, IsRecognisedBeforeAnythingOpensIt)
{
    const Entry entry = entries()[size_t(std::get<0>(GetParam()))];
    const Way way = std::get<1>(GetParam());
    const QString path = copyTemplate(QStringLiteral("p.nuva"));
    // An older backup (before the holder's row) and another project.
    const QString backup = dir.filePath(QStringLiteral("backup.nuva"));
    ASSERT_TRUE(QFile::copy(path, backup));
    const QString other = copyTemplate(QStringLiteral("other.nuva"));
    {
        QSqlDatabase db = OpenConnection(other, QStringLiteral("other"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Other (Pad BLOB)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Other VALUES (randomblob(5000))")));
    }
    CloseConnection(QStringLiteral("other"));

    std::unique_ptr<Child> holder = startHolder(path);
    QString name = path, fileNow = path; // the name opened; where the held file is at the end
    QByteArray replacement;
    const auto move = [&](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(native(from).constData(), native(to).constData()), 0);
    };
    switch (way) {
    case Way::SameName:
        break;
    case Way::SymbolicLink:
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("links")));
        name = dir.filePath(QStringLiteral("links/l.nuva"));
        ASSERT_EQ(::symlink("../p.nuva", native(name).constData()), 0);
        break;
    case Way::Renamed:
        name = fileNow = dir.filePath(QStringLiteral("h.nuva"));
        move(path, name);
        break;
    case Way::Moved:
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("moved")));
        name = fileNow = dir.filePath(QStringLiteral("moved/p.nuva"));
        move(path, name);
        break;
    case Way::HardLink:
        name = dir.filePath(QStringLiteral("h.nuva"));
        ASSERT_EQ(::link(native(path).constData(), native(name).constData()), 0);
        break;
    case Way::BindMount: {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("mounted")));
        name = dir.filePath(QStringLiteral("mounted/h.nuva"));
        ASSERT_TRUE(QFile(name).open(QIODevice::WriteOnly));
        if (::mount(native(path).constData(), native(name).constData(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "a bind mount needs the right to mount (root): " << std::strerror(errno);
        mounted = name;
        break;
    }
    case Way::FolderMounted: {
        // The holder's folder seen a second time: its log lies beside the
        // second name too.
        const QString view = dir.filePath(QStringLiteral("view"));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("view")));
        if (::mount(native(dir.path()).constData(), native(view).constData(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "a bind mount needs the right to mount (root): " << std::strerror(errno);
        mounted = view;
        name = view + QStringLiteral("/p.nuva");
        break;
    }
    case Way::ReplacedByAnother:
    case Way::ReplacedByBackup: {
        const QString from = way == Way::ReplacedByAnother ? other : backup;
        replacement = bytesOf(from);
        move(from, path);
        break;
    }
    }
    SCOPED_TRACE(std::string(entry.name) + ", " + wayName(way));

    const Outcome out = entry.run(*this, name);

    // Opened only where the file is held under this very name, and never by
    // a writer of the whole file while another program holds it.
    const bool opens = entry.reads && sameName(way);
    EXPECT_EQ(out.opened, opens) << out.said.toStdString();
    EXPECT_TRUE(out.said.contains(toldText(entry, way))) << out.said.toStdString();
    EXPECT_FALSE(out.said.contains(QStringLiteral("повреждён"))) << out.said.toStdString();
    if (!sameName(way) && !replaced(way) && way != Way::FolderMounted) {
        for (const char* log : {"-wal", "-shm"})
            EXPECT_FALSE(QFileInfo::exists(name + QLatin1String(log))) << "a second log: " << log;
    }
    if (replaced(way)) {
        EXPECT_TRUE(bytesOf(path) == replacement) << "the file put under the name was changed";
    }

    holder->tellChild();
    EXPECT_EQ(holder->finish(), leftItsName(way) ? 2 : 0);
    if (!mounted.isEmpty()) {
        EXPECT_EQ(::umount2(native(std::exchange(mounted, QString())).constData(), MNT_DETACH), 0);
    }
    if (replaced(way)) {
        EXPECT_TRUE(bytesOf(path) == replacement) << "the file put under the name was changed";
        return;
    }
    QString rows = leftItsName(way) ? QStringLiteral("Holder") : QStringLiteral("Holder,Holder2");
    if (out.wrote)
        rows = QStringLiteral("B,") + rows;
    const ProbeRun read = RunSqliteProbe(
        fileNow, {"PRAGMA integrity_check", "SELECT group_concat(VarName) FROM (SELECT VarName FROM ProjectData2 "
                                            "WHERE VarName IN ('Holder', 'Holder2', 'B') ORDER BY VarName)"});
    EXPECT_EQ(read.output.trimmed().toStdString(), (QStringLiteral("ok\n") + rows).toStdString());
}

INSTANTIATE_TEST_SUITE_P(FileHolders, HeldFileUnderAnyName,
                         ::testing::Combine(::testing::Range(0, int(entries().size())), ::testing::ValuesIn(kWays)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Way>>& info) {
                             std::string name = std::string(entries()[size_t(std::get<0>(info.param))].name)
                                 + "_" + wayName(std::get<1>(info.param));
                             for (char& c : name)
                                 if (!std::isalnum(uchar(c)))
                                     c = '_';
                             return name;
                         });

// Every open of the project's name or of a file beside it (but the look's
// own: a descriptor that never waits) comes after the first look at the
// holders' locks; the open routine opens nothing before the user has answered
// its question, and nothing at all when the answer is no.
TEST_F(FileHoldersTest, NoOpenOfTheFileComesBeforeTheLookAtItsHolders)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva"));
    std::unique_ptr<Child> holder = startHolder(path);
    const QString asked = dir.filePath(QStringLiteral("asked"));
    const QStringList projectFiles = {path, path + "-wal", path + "-shm", path + "-journal"};
    for (const Entry& entry : entries()) {
        SCOPED_TRACE(entry.name);
        const TraceResult trace = TraceChild([&] {
            openJobsInPlace(backend()->Jobs());
            SetMessageBoxHandler([&](const QString&, int) {
                // A mark in the trace: the question is on the screen.
                ::open(native(asked).constData(), O_RDONLY | O_CLOEXEC);
                return answers.isEmpty() ? IDOK : answers.takeFirst();
            });
            entry.run(*this, path);
            return 0;
        });
        ASSERT_EQ(trace.exitCode, 0);
        int look = -1, question = -1, open = -1;
        for (int i = 0; i < int(trace.calls.size()); ++i) {
            const TracedCall& call = trace.calls[size_t(i)];
            const bool opens = call.number == SYS_openat || call.number == SYS_open;
            if (call.number == SYS_fcntl && call.arg == F_OFD_GETLK && look < 0)
                look = i;
            if (opens && call.path == asked && question < 0)
                question = i;
            if (opens && projectFiles.contains(call.path) && !(call.arg & O_NONBLOCK) && open < 0)
                open = i;
        }
        ASSERT_GE(look, 0) << "no look at the holders";
        if (open >= 0) {
            EXPECT_LT(look, open) << "opened at call " << open << ": " << trace.calls[size_t(open)].path.toStdString();
        }
        if (entry.routine) {
            EXPECT_GE(question, 0) << "no question";
            if (entry.reads)
                EXPECT_LT(question, open) << "opened before the answer";
            else
                EXPECT_EQ(open, -1) << "opened though the answer was no";
        }
    }
    holder->tellChild();
    EXPECT_EQ(holder->finish(), 0);
}

// The calls of HoldFileToOpen in the program's sources, each named by its
// file from the folder src/ on and the lines it spans.
struct HoldCall {
    QString file;
    int first = 0, last = 0;
    QStringList ways; // the entries that reached it
    bool holds(const QString& place) const
    {
        const qsizetype colon = place.lastIndexOf(u':');
        const int line = place.mid(colon + 1).toInt();
        return place.left(colon) == file && line >= first && line <= last;
    }
};

std::vector<HoldCall> holdCallsInTheSources()
{
    const QString root = QStringLiteral(NUVA_SOURCE_DIR "/src/");
    std::vector<HoldCall> calls;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString code = CodeOf(QString::fromUtf8(file.readAll()));
        // The main open's hold is made as a ProjectOpening.
        for (const QString& name : {QStringLiteral("HoldFileToOpen"), QStringLiteral("new ProjectOpening")})
        for (qsizetype at = code.indexOf(name); at >= 0; at = code.indexOf(name, at + name.size())) {
            qsizetype open = at + name.size();
            while (open < code.size() && code[open].isSpace())
                ++open;
            qsizetype before = at;
            while (before > 0 && code[before - 1].isSpace())
                --before;
            const bool declared = code.left(before).endsWith(QLatin1String("HeldOpen"));
            if (open >= code.size() || code[open] != u'(' || declared
                || (at > 0 && (code[at - 1].isLetterOrNumber() || code[at - 1] == u'_')))
                continue;
            calls.push_back({path.mid(root.size()), int(code.left(at).count(u'\n')) + 1,
                             int(code.left(ClosingOf(code, open)).count(u'\n')) + 1, {}});
        }
    }
    return calls;
}

// The ways of entries() are every way the program opens a project: each
// call of HoldFileToOpen in the program's sources is reached by one of
// them, and each way reaches only such calls.
TEST_F(FileHoldersTest, TheWaysReachEveryPlaceThatHoldsAFileToOpen)
{
    std::vector<HoldCall> calls = holdCallsInTheSources();
    ASSERT_GE(calls.size(), 3u) << "the connections, the raw handles and the private copy hold the file";
    TakePlacesThatHeldAFileToOpen();
    int made = 0;
    for (const Entry& entry : entries()) {
        SCOPED_TRACE(entry.name);
        messages.clear();
        const Outcome out = entry.run(*this, copyTemplate(QStringLiteral("way%1.nuva").arg(++made)));
        EXPECT_TRUE(out.opened) << out.said.toStdString();
        const QStringList places = TakePlacesThatHeldAFileToOpen();
        EXPECT_FALSE(places.isEmpty());
        for (const QString& place : places) {
            const auto call = std::find_if(calls.begin(), calls.end(), [&](const HoldCall& c) { return c.holds(place); });
            if (call == calls.end())
                ADD_FAILURE() << place.toStdString() << " is no call of HoldFileToOpen in the sources";
            else
                call->ways << QString::fromUtf8(entry.name);
        }
    }
    for (const HoldCall& call : calls) {
        EXPECT_FALSE(call.ways.isEmpty()) << call.file.toStdString() << ':' << call.first
                                          << " holds a file to open by a way the entries do not know";
    }
}

// An open that ends without opening leaves the open project as it was: its
// name in the caption and the session, its user logged in, its owner file,
// its rows; over every refusal the open routine can end in.
TEST_F(FileHoldersTest, ARefusedOpenLeavesTheOpenProjectAsItWas)
{
    const QString open = copyTemplate(QStringLiteral("open.nuva"));
    ASSERT_TRUE(main()->OpenProject(open));
    ASSERT_TRUE(main()->LoggedIn);
    const QString caption = main()->windowTitle();
    ASSERT_TRUE(caption.contains(QStringLiteral("[open.nuva]")));
    DataSet* rows = backend()->FindDataSet(QStringLiteral("adtProjectData"));
    ASSERT_TRUE(rows && rows->isActive());
    const int rowCount = rows->recordCount();

    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        return path;
    };
    std::vector<std::unique_ptr<Child>> holders;
    const std::pair<const char*, std::function<QString()>> refusals[] = {
        {"a link to nothing",
         [&] {
             const QString link = dir.filePath(QStringLiteral("nothing.nuva"));
             EXPECT_EQ(::symlink("gone.nuva", native(link).constData()), 0);
             return link;
         }},
        {"a hard link",
         [&] {
             const QString linked = copyTemplate(QStringLiteral("linked.nuva")), second = dir.filePath("second.nuva");
             EXPECT_EQ(::link(native(linked).constData(), native(second).constData()), 0);
             return second;
         }},
        {"held elsewhere under another name",
         [&] {
             const QString held = copyTemplate(QStringLiteral("held.nuva")), renamed = dir.filePath("renamed.nuva");
             holders.push_back(startHolder(held));
             EXPECT_EQ(::rename(native(held).constData(), native(renamed).constData()), 0);
             return renamed;
         }},
        {"the log of another file beside the name",
         [&] {
             const QString held = copyTemplate(QStringLiteral("log.nuva")), other = copyTemplate("restored.nuva");
             holders.push_back(startHolder(held));
             EXPECT_EQ(::rename(native(other).constData(), native(held).constData()), 0);
             return held;
         }},
        {"held elsewhere, answered no",
         [&] {
             const QString held = copyTemplate(QStringLiteral("same.nuva"));
             holders.push_back(startHolder(held));
             answers = {IDNO};
             return held;
         }},
        {"no file", [&] { return dir.filePath(QStringLiteral("missing.nuva")); }},
        {"an empty file", [&] { return file("empty.nuva", {}); }},
        {"not a database", [&] { return file("text.nuva", "not a project"); }},
        {"a damaged header",
         [&] { return file("damaged.nuva", QByteArray("SQLite format 3", 16) + QByteArray(84, '\xff')); }},
        {"a database of other tables",
         [&] {
             const QString path = dir.filePath(QStringLiteral("foreign.nuva"));
             {
                 QSqlDatabase db = OpenConnection(path, QStringLiteral("foreign"), OpenMode::Create);
                 QSqlQuery(db).exec(QStringLiteral("CREATE TABLE T (X INTEGER)"));
             }
             CloseConnection(QStringLiteral("foreign"));
             return path;
         }},
    };
    for (const auto& [what, make] : refusals) {
        SCOPED_TRACE(what);
        const QString name = make();
        messages.clear();
        EXPECT_FALSE(main()->OpenProject(name));
        // Each says why, but a name of nothing (the recent list asks about it).
        EXPECT_EQ(messages.isEmpty(), !QFileInfo(name).isSymLink() && !QFileInfo::exists(name));
        EXPECT_TRUE(backend()->IsConnected());
        EXPECT_EQ(backend()->State().projectPath().toStdString(), open.toStdString());
        EXPECT_EQ(main()->windowTitle().toStdString(), caption.toStdString());
        EXPECT_TRUE(main()->LoggedIn);
        EXPECT_TRUE(QFileInfo::exists(OwnOwnerFilePath(open)));
        EXPECT_TRUE(rows->isActive() && rows->recordCount() == rowCount);
        answers.clear();
    }
    for (const auto& holder : holders) {
        holder->tellChild();
        EXPECT_NE(holder->finish(), 1);
    }
}

// How a copy holding the project ends: killed, or asked by the system (a
// shutdown, the session gone).
enum class Death { Killed, Terminated, HungUp };
// What is put under the project's name meanwhile, by rename.
enum class Put { Nothing, Backup, AnotherProject };

// A copy of the program holding the project (its owner file written, as the
// open routine does) with a committed row in its log; it waits to be ended.
// Asked by the system, it ends as the program does: the project closed.
std::unique_ptr<Child> startCopyThatEnds(const QString& path)
{
    auto holder = std::make_unique<Child>([path](Child& self) {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
        ClaimProject(path);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
            || !q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')")))
            return 1;
        q = QSqlQuery();
        db = QSqlDatabase();
        QEventLoop loop;
        QObject context;
        EndOnSystemRequest(&context, [&] {
            CloseConnection(QStringLiteral("holder"));
            ReleaseProject(path);
            loop.quit();
        });
        self.tellParent();
        loop.exec();
        return 0;
    });
    holder->waitForChild();
    return holder;
}

class DeadHolder : public FileHoldersTest, public ::testing::WithParamInterface<std::tuple<Death, Put>> { };

// The file under the name after the copy has gone is opened as it lies: a
// log the gone copy left of another file is never replayed into it, but kept
// aside under a name that says what it is, and the user told where; a log of
// this very file is recovered.
TEST_P(DeadHolder, ItsLogGoesOnlyIntoTheFileItWasOf)
{
    const auto [death, put] = GetParam();
    const auto [path, backup, other] = deadCopyScene(QStringLiteral("s.nuva"));

    std::unique_ptr<Child> holder = startCopyThatEnds(path);
    const QByteArray log = bytesOf(path + "-wal");
    ASSERT_GT(log.size(), 0);
    if (put != Put::Nothing) {
        const QString from = put == Put::Backup ? backup : other;
        ASSERT_EQ(::rename(native(from).constData(), native(path).constData()), 0);
    }
    ASSERT_EQ(::kill(holder->pid, death == Death::Killed ? SIGKILL : death == Death::HungUp ? SIGHUP : SIGTERM), 0);
    const int status = holder->finish();
    if (death != Death::Killed) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(QFileInfo(path + "-wal").size(), 0) << "a log left beside the name at the end";
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".s.nuva.*.owner")}, QDir::Files | QDir::Hidden).isEmpty())
            << "the owner file left behind";
    }

    answers = {IDYES, IDYES};
    ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
    EXPECT_FALSE(said().contains(QStringLiteral("повреждён"))) << said().toStdString();
    sqlite3* h = SqliteHandle(backend()->Database());
    EXPECT_EQ(QueryValue(h, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    const int holderRows = QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt();
    const int otherTables = QueryValue(h, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Other'").toInt();
    backend()->CloseDatabase();
    // The holder's row is in the file it wrote it to, and only there.
    EXPECT_EQ(holderRows, put == Put::Nothing ? 1 : 0);
    EXPECT_EQ(otherTables, put == Put::AnotherProject ? 1 : 0);
    if (death == Death::Killed && put != Put::Nothing) {
        expectLogSetAside(path, log);
    } else {
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*")});
        EXPECT_TRUE(aside.isEmpty()) << aside.join(u' ').toStdString();
    }
}

std::string deadHolderCase(const ::testing::TestParamInfo<std::tuple<Death, Put>>& info)
{
    static const char* const deaths[] = {"killed", "terminated", "hung_up"};
    static const char* const puts[] = {"nothing_put", "backup_put", "another_put"};
    return std::string(deaths[int(std::get<0>(info.param))]) + "_" + puts[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(FileHolders, DeadHolder,
                         ::testing::Combine(::testing::Values(Death::Killed, Death::Terminated, Death::HungUp),
                                            ::testing::Values(Put::Nothing, Put::Backup, Put::AnotherProject)),
                         deadHolderCase);

// The program closing a project whose file another program has renamed over
// its name (a backup restored) while an SQLite shell still reads the old
// file: the close cannot take the log into the old file (the shell's read
// keeps it), and SQLite leaves that file's log beside the name. It is set
// aside as the program lets go of the old file, kept as it was, and the file
// under the name opens as it was put there.
TEST_F(FileHoldersTest, ALogOfAMovedFileLeftAtTheCloseIsSetAside)
{
    const QString path = copyTemplate(QStringLiteral("s.nuva")), backup = dir.filePath(QStringLiteral("backup.nuva"));
    ASSERT_TRUE(QFile::copy(path, backup));
    const QByteArray restored = bytesOf(backup);
    // The shell, started before this program opens anything; told to, it
    // reads the project and keeps its read open until told again.
    Child shell([&](Child& self) {
        self.waitForParent();
        sqlite3* db = nullptr;
        const bool reads = sqlite3_open_v2(native(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "BEGIN; SELECT count(*) FROM ProjectData2", nullptr, nullptr, nullptr) == SQLITE_OK;
        self.tellParent();
        self.waitForParent();
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return reads ? 0 : 1;
    });
    const BusyTimeout briefly(200);
    ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
    ExecSql(SqliteHandle(backend()->Database()), "INSERT INTO ProjectData2 VALUES ('Holder', 'first')");
    shell.tellChild();
    shell.waitForChild();
    ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
    const QByteArray log = bytesOf(path + "-wal");
    ASSERT_GT(log.size(), 0);

    messages.clear();
    backend()->CloseDatabase();
    shell.tellChild();
    EXPECT_EQ(shell.finish(), 0);
    EXPECT_TRUE(said().contains(QStringLiteral("сохранён как")) && said().contains(QStringLiteral("журнал-другого-файла")))
        << "the user was not told where the log was set aside: " << said().toStdString();
    EXPECT_TRUE(bytesOf(path) == restored) << "the file put under the name was changed";

    messages.clear();
    ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
    EXPECT_FALSE(said().contains(QStringLiteral("повреждён"))) << said().toStdString();
    sqlite3* h = SqliteHandle(backend()->Database());
    EXPECT_EQ(QueryValue(h, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt(), 0)
        << "the old file's log was replayed into the file under the name";
    backend()->CloseDatabase();
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*")});
    ASSERT_EQ(aside.size(), 2) << aside.join(u' ').toStdString();
    EXPECT_TRUE(aside[0].endsWith(QLatin1String(".shm")) && aside[1].endsWith(QLatin1String(".wal")));
    EXPECT_TRUE(bytesOf(dir.filePath(aside[1])) == log) << "the log set aside is not the log as it was";
}

// A companion of the log removed, replaced or cut short under a held project
// by a program that takes it for a temporary file, and maybe a backup renamed
// over the project meanwhile: a second copy opening the name, answering yes
// to the question, must not build a second log of the file nor read the
// holder's log into the backup. It is refused. The holder writes no more
// (it says why) and never copies a log cut short into its file: every write
// it reported saved is kept where the log was whole, the file is never
// destroyed, and the backup stays the backup.
TEST_F(FileHoldersTest, ACompanionRemovedReplacedOrCutUnderAHeldProjectIsRefused)
{
    enum class Act { Removed, Replaced, Cut };
    for (const char* companion : {"-shm", "-wal"}) {
        for (const Act act : {Act::Removed, Act::Replaced, Act::Cut}) {
            for (const bool backupPut : {false, true}) {
                static const char* const acts[] = {"removed", "replaced", "cut short"};
                SCOPED_TRACE(std::string(companion) + " " + acts[int(act)] + (backupPut ? ", a backup put" : ""));
                const QString path
                    = copyTemplate(QStringLiteral("p%1%2%3.nuva").arg(companion).arg(int(act)).arg(backupPut));
                const QString backup = path + QStringLiteral(".backup");
                ASSERT_TRUE(QFile::copy(path, backup));
                const QByteArray restored = bytesOf(backup);
                const QString told = path + QStringLiteral(".told");
                std::unique_ptr<Child> holder = startHolder(path, told);
                const QString file = path + QLatin1String(companion);
                switch (act) {
                case Act::Removed:
                    ASSERT_EQ(::unlink(native(file).constData()), 0);
                    break;
                case Act::Replaced:
                    ASSERT_TRUE(QFile::copy(file, file + ".copy"));
                    ASSERT_EQ(::rename(native(file + ".copy").constData(), native(file).constData()), 0);
                    break;
                case Act::Cut:
                    ASSERT_EQ(::truncate(native(file).constData(), 0), 0);
                    break;
                }
                const QByteArray beforeTheCut = bytesOf(path);
                if (backupPut) {
                    ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
                }
                messages.clear();
                answers = {IDYES};
                EXPECT_FALSE(main()->OpenProject(path));
                EXPECT_TRUE(said().contains(backupPut ? QStringLiteral("журнал изменений другой копии программы")
                                                      : QStringLiteral("удалён, заменён или укорочен другой программой")))
                    << said().toStdString();
                holder->tellChild();
                // SQLite maps the "-shm": one cut short must not end the
                // holder at its next read of it (SIGBUS).
                EXPECT_EQ(holder->finish(), 2) << "the holder went on writing, or died";
                const QString holderTold = QString::fromUtf8(bytesOf(told));
                EXPECT_TRUE(holderTold.contains(backupPut             ? QStringLiteral("заменён другой программой")
                                                : act == Act::Cut ? QStringLiteral("укорочен другой программой")
                                                                  : QStringLiteral("удалён или заменён другой программой")))
                    << holderTold.toStdString();
                // A cut index loses nothing saved, and says so; a cut log does.
                if (act == Act::Cut && !backupPut) {
                    const bool index = std::strcmp(companion, "-shm") == 0;
                    EXPECT_EQ(holderTold.contains(QStringLiteral("утрачены")), !index) << holderTold.toStdString();
                    EXPECT_EQ(holderTold.contains(QStringLiteral("не утрачено")), index) << holderTold.toStdString();
                }
                if (backupPut) {
                    EXPECT_TRUE(bytesOf(path) == restored) << "the holder's log went into the backup";
                    continue;
                }
                // A log cut short is never copied into the file.
                EXPECT_TRUE(act != Act::Cut || bytesOf(path) == beforeTheCut) << "the holder checkpointed a log cut short";
                // A "-wal" cut short lost its frames to the cut; the file is
                // as it was last checkpointed, never zeros copied into it.
                const bool lost = act == Act::Cut && std::strcmp(companion, "-wal") == 0;
                const ProbeRun read = RunSqliteProbe(
                    path, {"PRAGMA integrity_check", "SELECT group_concat(VarName) FROM (SELECT VarName FROM "
                                                     "ProjectData2 WHERE VarName IN ('Holder', 'Holder2', 'B') "
                                                     "ORDER BY VarName)"});
                EXPECT_EQ(read.output.trimmed().toStdString(), lost ? "ok" : "ok\nHolder");
            }
        }
    }
}

// A "-wal" cut short while its holder writes: the cut may come while a
// commit is under way, whose frames are then written at their place after a
// hole of zeros, the log as long again as its index counts. The first commit
// whose check comes after the cut is refused all the same, saying that what
// the log held is lost; nothing more is reported saved.
TEST_F(FileHoldersTest, TheFirstCommitAfterTheLogIsCutIsRefusedWhateverTheHolderDoes)
{
    for (const bool writtenPast : {false, true}) {
        SCOPED_TRACE(writtenPast ? "cut, then written past by a commit under way" : "cut");
        const QString path = copyTemplate(QStringLiteral("w%1.nuva").arg(writtenPast));
        const QString told = path + QStringLiteral(".told");
        std::unique_ptr<Child> holder = startHolder(path, told);
        const QString log = path + QStringLiteral("-wal");
        const qint64 length = QFileInfo(log).size();
        ASSERT_GT(length, 0);
        ASSERT_EQ(::truncate(native(log).constData(), 0), 0);
        if (writtenPast) {
            ASSERT_EQ(::truncate(native(log).constData(), length), 0);
        }
        holder->tellChild();
        EXPECT_EQ(holder->finish(), 2) << "a commit after the cut was reported saved";
        EXPECT_TRUE(QString::fromUtf8(bytesOf(told)).contains(QStringLiteral("«-wal» рядом с ним) укорочен")))
            << bytesOf(told).toStdString();
    }
}

// A holder whose log index ("-shm", which SQLite maps) another program cuts
// short, wholly or partway, and maybe an SQLite shell writing to the project
// then (its index built again in the file, the holder's own in its memory):
// the holder lives, reads what it committed (its index built again from its
// log), refuses the next write saying why (it would write over the shell's),
// and never copies the log into its file; what it and the shell reported
// saved is in the log for the next open.
TEST_F(FileHoldersTest, AHolderWhoseLogIndexIsCutShortReadsOnAndWritesNoMore)
{
    const struct {
        const char* what;
        off_t cutTo;
        bool writtenByAShell;
    } cases[] = {
        {"cut to nothing", 0, false},
        {"cut partway", 16384, false},
        {"cut, then written by an SQLite shell", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = copyTemplate(QStringLiteral("i%1%2.nuva").arg(c.cutTo).arg(c.writtenByAShell));
        const QString told = path + QStringLiteral(".told");
        // Exit: 0 as it should be; 3 its row not read after the cut (not
        // twice, or without saying why); 4 the
        // write after the cut taken; 1 a fault before.
        Child holder([&](Child& self) {
            int result = 1;
            try {
                QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
                QSqlQuery q(db);
                const bool first = q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
                    && q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"));
                self.tellParent();
                self.waitForParent();
                // Its cache let go: what it reads comes through the index.
                sqlite3_db_release_memory(SqliteHandle(db));
                const auto readsItsRow = [&] {
                    const bool read = q.exec(QStringLiteral("SELECT count(*) FROM ProjectData2 WHERE VarName = 'Holder'"))
                        && q.next();
                    const int rows = read ? q.value(0).toInt() : -1;
                    q.finish();
                    return rows == 1 || (!read && SqlErrorText(q.lastError()).contains(QStringLiteral("укорочен")));
                };
                // The read that finds the index cut short may fail, saying
                // why (it would have read pages older than the log holds);
                // the next one reads through the index built again.
                const bool read = readsItsRow() && readsItsRow() && q.lastError().type() == QSqlError::NoError;
                self.tellParent();
                self.waitForParent();
                const bool second = q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder2', 'second')"));
                if (QFile out(told); !second && out.open(QIODevice::WriteOnly))
                    out.write(SqlErrorText(q.lastError()).toUtf8());
                result = !first ? 1 : !read ? 3 : second ? 4 : 0;
            } catch (const DatabaseError&) {
                self.tellParent();
            }
            CloseConnection(QStringLiteral("holder"));
            return result;
        });
        holder.waitForChild();
        ASSERT_EQ(::truncate(native(path + "-shm").constData(), c.cutTo), 0);
        const QByteArray beforeTheCut = bytesOf(path);
        holder.tellChild();
        holder.waitForChild();
        if (c.writtenByAShell) {
            EXPECT_EQ(RunSqliteProbe(path, {"INSERT INTO ProjectData2 VALUES ('Shell', 'shell')"}).status, 0);
        }
        holder.tellChild();
        EXPECT_EQ(holder.finish(), 0) << "(-1: the holder died)";
        const QString holderTold = QString::fromUtf8(bytesOf(told));
        EXPECT_TRUE(holderTold.contains(QStringLiteral("укорочен другой программой"))) << holderTold.toStdString();
        EXPECT_TRUE(bytesOf(path) == beforeTheCut) << "the holder wrote into its file after the cut";
        const ProbeRun read = RunSqliteProbe(
            path, {"PRAGMA integrity_check", "SELECT group_concat(VarName) FROM (SELECT VarName FROM ProjectData2 WHERE "
                                             "VarName IN ('Holder', 'Holder2', 'Shell') ORDER BY VarName)"});
        EXPECT_EQ(read.output.trimmed().toStdString(), c.writtenByAShell ? "ok\nHolder,Shell" : "ok\nHolder");
    }
}

// A copy refused the second name of a file it holds keeps no lock of that
// name: a second copy given that name is refused as well (else the file would
// have two logs); the first name stays its own.
TEST_F(FileHoldersTest, ASecondNameRefusedToTheHolderIsHeldUnderNoName)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva")), link = dir.filePath(QStringLiteral("h.nuva"));
    ASSERT_EQ(::link(native(path).constData(), native(link).constData()), 0);
    Child holder([&](Child& self) {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
        const QString refused = errorOf([&] { OpenConnection(link, QStringLiteral("second")); });
        CloseConnection(QStringLiteral("second"));
        self.tellParent();
        self.waitForParent();
        db = QSqlDatabase();
        CloseConnection(QStringLiteral("holder"));
        return refused.contains(QStringLiteral("открыт под другим именем")) ? 0 : 1;
    });
    holder.waitForChild();
    EXPECT_TRUE(errorOf([&] { OpenConnection(link, QStringLiteral("other")); })
                    .contains(QStringLiteral("открыт под другим именем")));
    CloseConnection(QStringLiteral("other"));
    EXPECT_FALSE(QFileInfo::exists(link + "-wal"));
    EXPECT_EQ(errorOf([&] { OpenConnection(path, QStringLiteral("same")); }), QString());
    CloseConnection(QStringLiteral("same"));
    holder.tellChild();
    EXPECT_EQ(holder.finish(), 0);
}

// The looks a copy takes at a file its connections have open (under its
// name and under another) never open and close a descriptor of the file or
// its log: that would end the locks SQLite holds on them, and another program
// would take the log for one nobody reads.
TEST_F(FileHoldersTest, LooksAtAHeldFileKeepSqlitesLocks)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva")), link = dir.filePath(QStringLiteral("h.nuva"));
    ASSERT_EQ(::link(native(path).constData(), native(link).constData()), 0);
    Child holder([&](Child& self) {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
        for (const QString& name : {path, link})
            OtherHolders(name);
        errorOf([&] { OpenConnection(link, QStringLiteral("second")); });
        CloseConnection(QStringLiteral("second"));
        self.tellParent();
        self.waitForParent();
        db = QSqlDatabase();
        CloseConnection(QStringLiteral("holder"));
        return 0;
    });
    holder.waitForChild();
    // SQLite's read lock on the "-shm" of a connection that reads the log.
    const int fd = ::open(native(path + "-shm").constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_GETLK, &lock), 0);
    ::close(fd);
    EXPECT_NE(lock.l_type, F_UNLCK) << "the holder's lock on its log index is gone";
    holder.tellChild();
    EXPECT_EQ(holder.finish(), 0);
}

// The objects' file reader given a second name of a held project: the
// hold's refusal, and nothing made beside the file.
TEST_F(FileHoldersTest, TheObjectsReaderIsRefusedAHeldProjectUnderAnotherName)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva")), link = dir.filePath(QStringLiteral("h.nuva"));
    std::unique_ptr<Child> holder = startHolder(path);
    ASSERT_EQ(::link(native(path).constData(), native(link).constData()), 0);
    const QString text = errorOf([&] { OpenForeignDatabase(link); });
    EXPECT_TRUE(text.contains(QStringLiteral("открыт под другим именем"))) << text.toStdString();
    for (const char* log : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFileInfo::exists(link + QLatin1String(log))) << log;
    holder->tellChild();
    EXPECT_EQ(holder->finish(), 0);
}

// How a copy's open of a name ended: 0 opened, 2 refused as held under
// another name, 1 anything else (its text on the standard error).
// How an open of a copy ended: 0 opened, 2 refused as held under another
// name, 3 refused as being opened by another copy (its turn outlasted the
// wait), 1 any other failure (its text written).
int openOutcome(const QString& name, const QString& connection)
{
    const QString error = errorOf([&] { OpenConnection(name, connection); });
    if (error.isEmpty())
        return 0;
    if (error.contains(QStringLiteral("под другим именем")))
        return 2;
    if (error.contains(QStringLiteral("сейчас открывает другая копия")))
        return 3;
    std::fprintf(stderr, "open of %s: %s\n", qPrintable(name), error.toUtf8().constData());
    return 1;
}

// Two copies opening one file at the same moment: under one name both open
// it (neither takes the other, between its two locks, for a holder under
// another name); under two names of the file they never both do.
TEST_F(FileHoldersTest, TwoCopiesOpeningAtOnceSeeEachOther)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva")), link = dir.filePath(QStringLiteral("h.nuva"));
    ASSERT_EQ(::link(native(path).constData(), native(link).constData()), 0);
    for (int round = 0; round < 20; ++round) {
        for (const bool twoNames : {false, true}) {
            SCOPED_TRACE(std::to_string(round) + (twoNames ? " two names" : " one name"));
            int start[2];
            ASSERT_EQ(::pipe(start), 0);
            const auto copy = [&](const QString& name) {
                return std::make_unique<Child>([&, name](Child& self) {
                    char c;
                    if (::read(start[0], &c, 1) != 1)
                        return 1;
                    const int outcome = openOutcome(name, QStringLiteral("copy"));
                    self.tellParent();
                    self.waitForParent();
                    CloseConnection(QStringLiteral("copy"));
                    return outcome;
                });
            };
            std::unique_ptr<Child> first = copy(path), second = copy(twoNames ? link : path);
            ASSERT_EQ(::write(start[1], "xx", 2), 2);
            first->waitForChild();
            second->waitForChild();
            first->tellChild();
            second->tellChild();
            const int a = first->finish(), b = second->finish();
            ::close(start[0]);
            ::close(start[1]);
            if (twoNames) {
                EXPECT_TRUE(a != 1 && b != 1 && (a == 2 || b == 2)) << a << " " << b;
            } else {
                EXPECT_EQ(a, 0);
                EXPECT_EQ(b, 0);
            }
        }
    }
}

// Another copy opening the project at any step of this copy's open: this
// copy is held still at each of its calls on the hold's locks (taking one,
// or looking at the others'), for as long as the other copy takes to open
// the same name, or a second name of the file; then it goes on. Under one
// name both open: neither, caught at any moment between its locks and its
// looks, however long, takes the other for a holder under another name.
// Under two names exactly one does. While the copy held still has the
// file's turn (it looks and decides of the log), the other is refused as
// its wait runs out, never opening beside an open under way.
TEST_F(FileHoldersTest, ACopyOpeningAtAnyStepOfAnothersOpenSeesIt)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva")), link = dir.filePath(QStringLiteral("h.nuva"));
    ASSERT_EQ(::link(native(path).constData(), native(link).constData()), 0);
    const auto openHere = [&] {
        const int outcome = openOutcome(path, QStringLiteral("copy"));
        CloseConnection(QStringLiteral("copy"));
        return outcome;
    };
    const auto lockCall = [](const TracedCall& call) {
        return call.number == SYS_fcntl && (call.arg == F_OFD_SETLK || call.arg == F_OFD_GETLK);
    };
    const TraceResult alone = TraceChild(openHere);
    ASSERT_EQ(alone.exitCode, 0);
    const int steps = int(std::count_if(alone.calls.begin(), alone.calls.end(), lockCall));
    ASSERT_GE(steps, 4) << "the hold takes and looks at no locks of the file";
    for (const bool twoNames : {false, true}) {
        int keptOut = 0;
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE(std::string(twoNames ? "two names" : "one name") + ", held still at lock call "
                         + std::to_string(step) + " of " + std::to_string(steps));
            std::unique_ptr<Child> other;
            int seen = 0;
            const TraceResult traced = TraceChild(openHere, [&](const TracedCall& call, int) {
                if (lockCall(call) && ++seen == step) {
                    other = std::make_unique<Child>([&](Child& self) {
                        SetBusyTimeoutMs(300);
                        const int outcome = openOutcome(twoNames ? link : path, QStringLiteral("other"));
                        self.tellParent();
                        self.waitForParent();
                        CloseConnection(QStringLiteral("other"));
                        return outcome;
                    });
                    other->waitForChild();
                }
                return false;
            });
            ASSERT_TRUE(other);
            other->tellChild();
            const int here = traced.exitCode, there = other->finish();
            if (twoNames) {
                EXPECT_TRUE((here == 0 && (there == 2 || there == 3)) || (here == 2 && there == 0)) << here << " " << there;
            } else {
                EXPECT_EQ(here, 0);
                EXPECT_TRUE(there == 0 || there == 3) << there;
            }
            keptOut += there == 3;
        }
        EXPECT_GT(keptOut, 0) << "no step of the open kept the other copy out";
    }
}

// Another copy of the program holds the write lock of the project being
// opened: the open's wait for it is the job's, off the window thread, shown
// naming the holder, and ends at «Отмена» (the project open before stays
// open, its user logged in); let go meanwhile, the project opens, no write
// of the window's kept out by the lock on the way.
TEST_F(FileHoldersTest, AnOpenWaitsForAnotherCopysWriteLockInItsJobAndStopsAtItsCancel)
{
    const QString a = copyTemplate(QStringLiteral("a.nuva")), b = copyTemplate(QStringLiteral("b.nuva"));
    ASSERT_TRUE(main()->OpenProject(a));
    // Long enough for the job's wait to be seen whatever the machine's load;
    // a wait on the window thread is one the test sees end in a refusal.
    const BusyTimeout patient(30000);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "the holder let go");
        const HeldWriteLock other(b, HeldWriteLock::AnotherCopy);
        QString shown;
        bool offWindowThread = true;
        const JobHost::Runner programs = backend()->Jobs().runner();
        backend()->Jobs().setRunner([&](std::unique_ptr<Job> job, const QString&) {
            Feedback feedback;
            QObject context;
            QObject::connect(&feedback, &Feedback::statusChanged, &context, [&](const QString& status) {
                if (!shown.isEmpty() || !status.startsWith(QStringLiteral("Ожидание: ")))
                    return;
                shown = status;
                if (cancel)
                    feedback.Cancel();
                else
                    other.release();
            });
            auto watched = std::make_unique<FunctionJob>([&, inner = std::shared_ptr<Job>(std::move(job))](Feedback& f) {
                offWindowThread = QThread::currentThread() != QCoreApplication::instance()->thread();
                return inner->Run(f);
            });
            return RunJobAndWait(std::move(watched), &feedback);
        });
        messages.clear();
        const quint64 keptOut = WriteLockRefusals();
        const bool opened = main()->OpenProject(b);
        backend()->Jobs().setRunner(programs);
        EXPECT_TRUE(offWindowThread);
        EXPECT_TRUE(NamesTheHolder(shown, HeldWriteLock::AnotherCopy));
        EXPECT_EQ(WriteLockRefusals(), keptOut) << "the window thread met the lock";
        EXPECT_EQ(opened, !cancel) << said().toStdString();
        EXPECT_TRUE(main()->LoggedIn);
        EXPECT_EQ(backend()->State().projectPath(), cancel ? a : b);
        // The question about the other copy alone.
        ASSERT_EQ(messages.size(), 1) << said().toStdString();
        EXPECT_TRUE(messages[0].contains(QStringLiteral("уже открыт в другой программе"))) << said().toStdString();
    }
}

// A copy whose open changes what lies beside the name (a gone copy's log of
// another file set aside; a plain crash's log taken in through a private
// copy renamed over the name) is held still at that rename, or at the
// removal of the old log after the private copy took the name, while
// another copy opens the same name: the other waits for the first's turn
// (carried over to the file that took the name) and, held still longer than
// its wait, is refused; it never opens on the log or the file being put
// away (two logs of one file, a commit lost with the one set aside, the old
// log set aside as another file's). The first then opens; every row a copy
// that opened wrote is in the file, which passes SQLite's check.
TEST_F(FileHoldersTest, AnOpenPuttingAwayAGoneCopysLogKeepsOtherCopiesOutUntilDone)
{
    const struct {
        bool takenIn, atOldLogsRemoval;
    } moments[] = {{false, false}, {true, false}, {true, true}};
    for (const auto [takenIn, atOldLogsRemoval] : moments) {
        SCOPED_TRACE(!takenIn ? "set aside" : atOldLogsRemoval ? "at the old log's removal" : "at the private copy's rename");
        const QTemporaryDir scene;
        ASSERT_TRUE(scene.isValid());
        const QString path = scene.filePath(QStringLiteral("s.nuva")), backup = scene.filePath(QStringLiteral("b.nuva"));
        ASSERT_TRUE(QFile::copy(copyTemplate(QStringLiteral("t.nuva")), path));
        ASSERT_TRUE(QFile::copy(path, backup));
        std::unique_ptr<Child> holder = startCopyThatEnds(path);
        if (!takenIn) {
            ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
        }
        ASSERT_EQ(::kill(holder->pid, SIGKILL), 0);
        holder->finish();
        ASSERT_GT(QFileInfo(path + "-wal").size(), 0);

        const auto openAndWrite = [&](const QString& connection, const QString& row) {
            const int outcome = openOutcome(path, connection);
            if (outcome == 0
                && !QSqlQuery(QSqlDatabase::database(connection))
                        .exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('%1', 'row')").arg(row)))
                return 1;
            return outcome;
        };
        std::unique_ptr<Child> other;
        int there = -1;
        const TraceResult traced = TraceChild(
            [&] {
                const QString refused = takenIn ? errorOf([&] { TakeInGoneCopysLog(path); }) : QString();
                const int outcome = refused.isEmpty() ? openAndWrite(QStringLiteral("first"), QStringLiteral("First")) : 1;
                CloseConnection(QStringLiteral("first"));
                return outcome;
            },
            [&](const TracedCall& call, int) {
                const bool removal = call.number == SYS_unlink || call.number == SYS_unlinkat;
                const bool moment = atOldLogsRemoval ? removal && call.path == path + "-wal" : call.isRename();
                if (moment && !other) {
                    other = std::make_unique<Child>([&](Child& self) {
                        SetBusyTimeoutMs(300);
                        const int outcome = openAndWrite(QStringLiteral("other"), QStringLiteral("Other"));
                        self.tellParent();
                        self.waitForParent();
                        CloseConnection(QStringLiteral("other"));
                        return outcome;
                    });
                    other->waitForChild();
                    other->tellChild();
                    there = other->finish();
                }
                return false;
            });
        ASSERT_TRUE(other) << "the open never came to that moment";
        EXPECT_EQ(traced.exitCode, 0);
        EXPECT_EQ(there, 3) << "the other copy opened beside an open under way";
        if (takenIn) {
            EXPECT_TRUE(QDir(scene.path()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*")}).isEmpty());
        }

        QSqlDatabase db = OpenConnection(path, QStringLiteral("check"));
        sqlite3* h = SqliteHandle(db);
        EXPECT_EQ(QueryValue(h, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'First'").toInt(), 1);
        EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Other'").toInt(), there == 0 ? 1 : 0);
        EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt(), takenIn ? 1 : 0);
        db = QSqlDatabase();
        CloseConnection(QStringLiteral("check"));
    }
}

// The open of a project, itself killed at each step that changes a file on
// the way: of a project a copy left at a plain crash (killed with its log
// beside the name), up to the log taken in (each file made, flushed,
// renamed or removed, up to the removal of the gone copy's owner file), and
// of a project nothing is left beside, up to its own owner file written.
// The next open recovers the same crash without a question, the gone copy's
// row in a file that passes SQLite's check; a log of no change (the token's
// write alone, one already taken in) is neither asked about nor set aside.
TEST_F(FileHoldersTest, AnOpenKilledAtAnyStepOfATakeInLeavesTheSameCrashToRecover)
{
    const QTemporaryDir scene;
    ASSERT_TRUE(scene.isValid());
    const QString path = scene.filePath(QStringLiteral("s.nuva"));
    for (const bool crashed : {true, false}) {
        SCOPED_TRACE(crashed ? "a plain crash's log taken in" : "nothing left beside the project");
        const auto prepare = [&] {
            for (const QString& name : QDir(scene.path()).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(scene.filePath(name));
            ASSERT_TRUE(QFile::copy(templatePath(), path));
            QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::WriteOwner);
            if (!crashed)
                return;
            std::unique_ptr<Child> holder = startCopyThatEnds(path);
            ASSERT_EQ(::kill(holder->pid, SIGKILL), 0);
            holder->finish();
            ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
        };
        // A clean project's open is killed only at the changes of the
        // project's own files (its log, its owner file).
        const auto changes = [&](const TracedCall& call) {
            const bool opens = call.number == SYS_openat || call.number == SYS_open;
            return (call.isFlush() || call.isRename() || call.number == SYS_unlink || call.number == SYS_unlinkat
                    || (opens && (call.arg & O_CREAT)))
                && (crashed || call.path.startsWith(path) || call.path.endsWith(QLatin1String(".owner")));
        };
        const auto openHere = [&] {
            openJobsInPlace(backend()->Jobs());
            const bool opened = main()->OpenProject(path);
            backend()->CloseDatabase();
            return opened ? 0 : 1;
        };
        prepare();
        const TraceResult whole = TraceChild(openHere);
        ASSERT_EQ(whole.exitCode, 0);
        // Up to the later of the gone copy's owner file removed and the old
        // log's index removed after the rename of the private copy; for a
        // project nothing is left beside, up to its own owner file written.
        int steps = 0, seenChanges = 0;
        bool forgotten = false, takenIn = false, claimed = false;
        for (const TracedCall& call : whole.calls) {
            if (!changes(call))
                continue;
            ++seenChanges;
            const bool removal = call.number == SYS_unlink || call.number == SYS_unlinkat;
            if (removal && call.path.endsWith(QLatin1String(".owner")) && !forgotten) {
                forgotten = true;
                steps = std::max(steps, seenChanges);
            }
            if (removal && call.path == path + "-shm" && !takenIn) {
                takenIn = true;
                steps = std::max(steps, seenChanges);
            }
            if (!crashed && call.isRename() && call.path.endsWith(QLatin1String(".owner")) && !claimed) {
                claimed = true;
                steps = std::max(steps, seenChanges);
            }
        }
        if (crashed) {
            ASSERT_TRUE(forgotten) << "the gone copy's owner file was never removed";
            ASSERT_TRUE(takenIn) << "the log was not taken in through a private copy";
        } else {
            ASSERT_TRUE(claimed) << "the open wrote no owner file";
        }
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE("killed at change " + std::to_string(step) + " of " + std::to_string(steps));
            prepare();
            int seen = 0;
            const TraceResult killed
                = TraceChild(openHere, [&](const TracedCall& call, int) { return changes(call) && ++seen == step; });
            ASSERT_TRUE(killed.killed);
            messages.clear();
            ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
            EXPECT_FALSE(said().contains(QStringLiteral("мог быть с тех пор заменён"))) << said().toStdString();
            EXPECT_TRUE(QDir(scene.path()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*")}).isEmpty())
                << said().toStdString();
            sqlite3* h = SqliteHandle(backend()->Database());
            EXPECT_EQ(QueryValue(h, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
            EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt(), crashed ? 1 : 0);
            backend()->CloseDatabase();
        }
    }
}

// What happens to the project after the copy holding it has gone, before it
// is read again: its folder copied or moved, its visible files moved without
// the owner file, the owner file removed or not as the program writes it, or
// another file put under its name.
enum class After {
    Nothing,
    FolderCopied,
    FolderMovedAcross,
    VisibleFilesMoved,
    OwnerRemoved,
    OwnerOfAnotherComputer,
    OwnerWithoutFileLine,
    BackupRenamedOver,
    AnotherRenamedOver,
    AnotherCopiedOverInPlace,
};
const char* const kAfterNames[] = {"nothing",          "folder_copied",        "folder_moved_across",
                                   "visible_moved",    "owner_removed",        "owner_of_another_computer",
                                   "owner_without_file", "backup_renamed_over", "another_renamed_over",
                                   "another_copied_over"};

// The file under the name is still the one the copy held.
bool keepsTheFile(After after)
{
    return after < After::BackupRenamedOver;
}

// The ways the program reads a project: its open routine, a read-only
// connection (the export of a folder of projects), the objects' reader, a
// connection that may write with nobody to ask (a job's).
enum class Reader { OpenRoutine, ReadOnly, ObjectsReader, Writer };
const char* const kReaderNames[] = {"open_routine", "read_only", "objects_reader", "writer"};

// What a reader found.
struct Read {
    bool opened = false;
    int holderRows = -1;
    int otherTables = -1;
    QString error;
};

Read readBy(FileHoldersTest& t, Reader reader, const QString& path)
{
    Read r;
    if (reader == Reader::OpenRoutine) {
        t.answers = {IDYES, IDYES};
        r.opened = t.main()->OpenProject(path) && t.backend()->IsConnected();
        if (r.opened) {
            sqlite3* h = SqliteHandle(t.backend()->Database());
            if (QueryValue(h, "PRAGMA integrity_check").toString() != QLatin1String("ok"))
                r.error = QStringLiteral("integrity");
            r.holderRows = QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt();
            r.otherTables = QueryValue(h, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Other'").toInt();
            t.backend()->CloseDatabase();
        }
        return r;
    }
    if (reader == Reader::ReadOnly || reader == Reader::Writer) {
        r.error = errorOf([&] {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("export"),
                                             reader == Reader::ReadOnly ? OpenMode::ReadOnly : OpenMode::Existing);
            sqlite3* h = SqliteHandle(db);
            r.holderRows = QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt();
            r.otherTables = QueryValue(h, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Other'").toInt();
            r.opened = true;
        });
        CloseConnection(QStringLiteral("export"));
        // What such an open set aside is told by the window thread after it.
        t.messages << TakeLogsSetAsideAtOpen();
        return r;
    }
    r.error = errorOf([&] {
        std::unique_ptr<ForeignTableReader> objects = OpenForeignDatabase(path);
        r.holderRows = 0;
        objects->ReadTable(
            QStringLiteral("ProjectData2"), {QStringLiteral("VarName")},
            [&](const QVariantList& row) {
                r.holderRows += row[0].toString() == QLatin1String("Holder") ? 1 : 0;
                return true;
            },
            {});
        r.opened = true;
    });
    return r;
}

// The owner files beside the project at path.
QStringList ownerFilesBeside(const QString& path)
{
    const QFileInfo info(path);
    QStringList names;
    for (const QString& name : QDir(info.absolutePath())
                                   .entryList({u'.' + info.fileName() + QStringLiteral(".*.owner")},
                                              QDir::Files | QDir::Hidden))
        names << info.dir().filePath(name);
    return names;
}

// Rewrites each owner file beside path through edit(text, name); an empty
// name removes it.
void rewriteOwnerFiles(const QString& path, const std::function<void(QString*, QString*)>& edit)
{
    for (const QString& owner : ownerFilesBeside(path)) {
        QFile file(owner);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll()), name = QFileInfo(owner).fileName();
        file.close();
        ASSERT_TRUE(QFile::remove(owner));
        edit(&text, &name);
        if (name.isEmpty())
            continue;
        QFile out(QFileInfo(owner).dir().filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
}

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

class DeadCopysLog : public FileHoldersTest,
                     public ::testing::WithParamInterface<std::tuple<Death, After, Reader>> {
protected:
    void TearDown() override
    {
        if (!across.isEmpty())
            QDir(across).removeRecursively();
        FileHoldersTest::TearDown();
    }
    QString across; // a folder on another file system, removed at the end
};

// A copy holding the project ends with a committed row in its log; then its
// folder is copied or moved, its owner file is lost or says nothing of use,
// or another file comes under the name. Whichever way the project is read,
// the log that travelled with its file is recovered, a file never receives
// another file's log, and a read that leaves the log out leaves all three
// files as they were.
TEST_P(DeadCopysLog, GoesWithItsFileAndIntoNoOther)
{
    const auto [death, after, reader] = GetParam();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("p")));
    const auto [path, backup, other] = deadCopyScene(QStringLiteral("p/s.nuva"));

    std::unique_ptr<Child> holder = startCopyThatEnds(path);
    ASSERT_EQ(::kill(holder->pid, death == Death::Killed ? SIGKILL : SIGTERM), 0);
    holder->finish();
    const QByteArray log = bytesOf(path + "-wal");
    if (death == Death::Killed) {
        ASSERT_GT(log.size(), 0);
    }

    QString read = path;
    const QString moved = dir.filePath(QStringLiteral("q"));
    switch (after) {
    case After::Nothing:
        break;
    case After::FolderCopied:
        ASSERT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), dir.filePath(QStringLiteral("p")), moved}));
        read = moved + QStringLiteral("/s.nuva");
        break;
    case After::FolderMovedAcross:
        across = QStringLiteral("/dev/shm/nuva-test-%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate());
        if (!QFileInfo(QStringLiteral("/dev/shm")).isDir())
            GTEST_SKIP() << "no /dev/shm";
        ASSERT_TRUE(runTool(QStringLiteral("mv"), {dir.filePath(QStringLiteral("p")), across}));
        read = across + QStringLiteral("/s.nuva");
        break;
    case After::VisibleFilesMoved:
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("q")));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            if (QFileInfo::exists(path + QLatin1String(suffix))) {
                ASSERT_EQ(::rename(native(path + suffix).constData(), native(moved + "/s.nuva" + suffix).constData()), 0);
            }
        }
        read = moved + QStringLiteral("/s.nuva");
        break;
    case After::OwnerRemoved:
        rewriteOwnerFiles(path, [](QString*, QString* name) { name->clear(); });
        break;
    case After::OwnerOfAnotherComputer:
        rewriteOwnerFiles(path, [](QString* text, QString* name) {
            static const QRegularExpression computer(QStringLiteral("computer=[^\n]*"));
            text->replace(computer, QStringLiteral("computer=othervm"));
            *name = QStringLiteral(".s.nuva.othervm.4242.owner");
        });
        break;
    case After::OwnerWithoutFileLine:
        rewriteOwnerFiles(path, [](QString* text, QString*) {
            static const QRegularExpression file(QStringLiteral("file=[^\n]*\n"));
            text->remove(file);
        });
        break;
    case After::BackupRenamedOver:
        ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
        break;
    case After::AnotherRenamedOver:
        ASSERT_EQ(::rename(native(other).constData(), native(path).constData()), 0);
        break;
    case After::AnotherCopiedOverInPlace: {
        QFile target(path);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(target.write(bytesOf(other)), QFileInfo(other).size());
        break;
    }
    }
    const QByteArray before[] = {bytesOf(read), bytesOf(read + "-wal"), bytesOf(read + "-shm")};

    messages.clear();
    const Read found = readBy(*this, reader, read);
    ASSERT_TRUE(found.opened) << found.error.toStdString() << said().toStdString();
    EXPECT_EQ(found.error.toStdString(), "");
    EXPECT_FALSE(said().contains(QStringLiteral("повреждён"))) << said().toStdString();
    const QStringList aside = QDir(QFileInfo(read).absolutePath()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*")});
    const bool readsOnly = reader == Reader::ReadOnly || reader == Reader::ObjectsReader;
    const auto expectAsTheyWere = [&] {
        EXPECT_TRUE(bytesOf(read) == before[0]);
        EXPECT_TRUE(bytesOf(read + "-wal") == before[1]);
        EXPECT_TRUE(bytesOf(read + "-shm") == before[2]);
    };
    if (keepsTheFile(after)) {
        EXPECT_EQ(found.holderRows, 1) << "the copy's own log was not recovered";
        EXPECT_TRUE(aside.isEmpty()) << aside.join(u' ').toStdString();
        // A read only reads the log it recovers: nothing beside it touched.
        if (readsOnly && death == Death::Killed)
            expectAsTheyWere();
        return;
    }
    EXPECT_EQ(found.holderRows, 0) << "another file's log was replayed";
    if (reader != Reader::ObjectsReader) {
        EXPECT_EQ(found.otherTables, after == After::BackupRenamedOver ? 0 : 1);
    }
    if (!readsOnly && death == Death::Killed) {
        EXPECT_TRUE(said().contains(QStringLiteral("сохранён как"))) << said().toStdString();
        // Told what the files say: a file written over in place is the very
        // file the copy recorded, one renamed over the name is another.
        EXPECT_EQ(said().contains(QStringLiteral("Файл тот же, но журнал записан на другом его состоянии")),
                  after == After::AnotherCopiedOverInPlace)
            << said().toStdString();
        EXPECT_EQ(said().contains(QStringLiteral("другой файл (например, восстановленный из резервной копии)")),
                  after != After::AnotherCopiedOverInPlace)
            << said().toStdString();
        expectLogSetAside(read, log);
        return;
    }
    EXPECT_TRUE(aside.isEmpty()) << aside.join(u' ').toStdString();
    if (readsOnly && death == Death::Killed)
        expectAsTheyWere(); // read as the file lies
}

std::string deadCopysLogCase(const ::testing::TestParamInfo<std::tuple<Death, After, Reader>>& info)
{
    static const char* const deaths[] = {"killed", "terminated"};
    return std::string(deaths[int(std::get<0>(info.param))]) + "_" + kAfterNames[int(std::get<1>(info.param))] + "_"
        + kReaderNames[int(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    FileHolders, DeadCopysLog,
    ::testing::Combine(::testing::Values(Death::Killed, Death::Terminated),
                       ::testing::Values(After::Nothing, After::FolderCopied, After::FolderMovedAcross,
                                         After::VisibleFilesMoved, After::OwnerRemoved,
                                         After::OwnerOfAnotherComputer, After::OwnerWithoutFileLine,
                                         After::BackupRenamedOver, After::AnotherRenamedOver,
                                         After::AnotherCopiedOverInPlace),
                       ::testing::Values(Reader::OpenRoutine, Reader::ReadOnly, Reader::ObjectsReader,
                                         Reader::Writer)),
    deadCopysLogCase);

// «Отмена» pressed while the open asks about a gone copy's log (nothing
// tells a plain crash: its owner file lost): the open ends as cancelled
// whatever the answer, the file, its log and the log's index left byte for
// byte and nothing set aside; the project open before stays open.
TEST_F(FileHoldersTest, ACancelWhileTheOpenAsksLeavesEverythingAsItWas)
{
    const QString before = copyTemplate(QStringLiteral("a.nuva")), path = copyTemplate(QStringLiteral("s.nuva"));
    std::unique_ptr<Child> holder = startCopyThatEnds(path);
    ASSERT_EQ(::kill(holder->pid, SIGKILL), 0);
    holder->finish();
    rewriteOwnerFiles(path, [](QString*, QString* name) { name->clear(); });
    ASSERT_TRUE(main()->OpenProject(before));
    const QByteArray files[] = {bytesOf(path), bytesOf(path + "-wal"), bytesOf(path + "-shm")};
    ASSERT_GT(files[1].size(), 0);
    Feedback feedback;
    QStringList asked;
    SetMessageBoxHandler([&](const QString& text, int) {
        asked << text;
        feedback.Cancel();
        return IDYES;
    });
    const JobHost::Runner programs = backend()->Jobs().runner();
    backend()->Jobs().setRunner(
        [&](std::unique_ptr<Job> job, const QString&) { return RunJobAndWait(std::move(job), &feedback); });
    const bool opened = main()->OpenProject(path);
    backend()->Jobs().setRunner(programs);
    ASSERT_EQ(asked.size(), 1) << asked.join(u'\n').toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("мог быть с тех пор заменён"))) << asked[0].toStdString();
    EXPECT_FALSE(opened);
    EXPECT_EQ(backend()->State().projectPath(), before);
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_TRUE(bytesOf(path) == files[0]);
    EXPECT_TRUE(bytesOf(path + "-wal") == files[1]);
    EXPECT_TRUE(bytesOf(path + "-shm") == files[2]);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*")}).isEmpty());
}

// A killed copy's log beside a file that is not its own, under each way the
// open can end without accepting the file: the log cannot be set aside (the
// rename refused), or the file with its own log lacks a table the open needs.
// The open is refused and the file, its log and the log's index are left
// byte for byte.
TEST_F(FileHoldersTest, ARefusedOpenLeavesTheFileAndItsLogAsTheyWere)
{
    for (const bool ownLog : {false, true}) {
        SCOPED_TRACE(ownLog ? "the file's own log, a table dropped in it" : "another file's log, not set aside");
        const QString path = copyTemplate(QStringLiteral("s%1.nuva").arg(ownLog));
        const QString backup = path + QStringLiteral(".backup");
        ASSERT_TRUE(QFile::copy(path, backup));
        ASSERT_TRUE(RunAndKill([&] {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
            QSqlQuery q(db);
            return q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"))
                && (!ownLog || q.exec(QStringLiteral("ALTER TABLE ProjectData2 RENAME TO Gone")));
        }));
        if (!ownLog) {
            ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
        }
        if (!ownLog)
            SetFileStepHook([](const char* step, const QString&) { return std::strcmp(step, "rename") != 0; });
        const QByteArray before[] = {bytesOf(path), bytesOf(path + "-wal"), bytesOf(path + "-shm")};
        ASSERT_GT(before[1].size(), 0);
        messages.clear();
        EXPECT_FALSE(main()->OpenProject(path));
        SetFileStepHook({});
        EXPECT_TRUE(said().contains(ownLog ? QStringLiteral("нет таблицы") : QStringLiteral("Отложить журнал не удалось")))
            << said().toStdString();
        EXPECT_TRUE(bytesOf(path) == before[0]) << "the file was changed";
        EXPECT_TRUE(bytesOf(path + "-wal") == before[1]) << "the log was changed";
        EXPECT_TRUE(bytesOf(path + "-shm") == before[2]) << "the log's index was changed";
    }
}

// A log of another file beside the name a writer of a whole file writes
// (Save As, a new project, compaction: every such way the program opens a
// project): a copy killed with a row in its log, then a backup renamed over
// the name. The log is set aside, kept as it was, and told as the open
// routine tells it, once.
TEST_F(FileHoldersTest, ALogSetAsideByAWriterOfAWholeFileIsTold)
{
    int made = 0;
    for (const Entry& entry : entries()) {
        if (entry.routine || entry.reads)
            continue;
        SCOPED_TRACE(entry.name);
        const QString path = copyTemplate(QStringLiteral("w%1.nuva").arg(++made));
        const QString backup = path + QStringLiteral(".backup");
        ASSERT_TRUE(QFile::copy(path, backup));
        ASSERT_TRUE(RunAndKill([&] {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("killed"));
            return QSqlQuery(db).exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"));
        }));
        const QByteArray log = bytesOf(path + "-wal");
        ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
        messages.clear();
        const Outcome out = entry.run(*this, path);
        ASSERT_TRUE(out.opened) << out.said.toStdString();
        answers = {IDYES};
        ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
        backend()->CloseDatabase();
        const QStringList aside
            = QDir(dir.path()).entryList({QFileInfo(path).fileName() + QStringLiteral(".журнал-другого-файла-*.wal")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(bytesOf(dir.filePath(aside[0])) == log);
        EXPECT_EQ(said().count(QStringLiteral("сохранён как ") + QDir::toNativeSeparators(dir.filePath(aside[0]))), 1)
            << said().toStdString();
    }
    EXPECT_EQ(made, 3);
}

// A project made new (by a connection that creates its file, as a new
// project from the template, by Save As) carries its token from its first
// session: a copy killed in that session with a row in its log has the log
// judged by it. Its folder copied, the log is recovered; another file
// renamed over the name, the log is set aside and the row is not replayed.
TEST_F(FileHoldersTest, AProjectMadeNewCarriesItsTokenFromItsFirstSession)
{
    struct Made {
        const char* name;
        std::function<bool(FileHoldersTest&, const QString& path, QSqlDatabase* db)> make;
    };
    std::vector<Made> ways{{"a connection that creates its file",
                            [](FileHoldersTest&, const QString& path, QSqlDatabase* db) {
                                *db = OpenConnection(path, QStringLiteral("first"), OpenMode::Create);
                                return QSqlQuery(*db).exec(
                                    QStringLiteral("CREATE TABLE ProjectData2 (VarName TEXT, VarValue TEXT)"));
                            }}};
    for (const WholeFileWriter& writer : wholeFileWriters())
        if (writer.makesNew)
            ways.push_back({writer.name, [&writer](FileHoldersTest& t, const QString& path, QSqlDatabase* db) {
                                QString error;
                                const bool made = writer.write(t, path, &error);
                                *db = OpenConnection(path, QStringLiteral("first"));
                                return made;
                            }});
    ASSERT_EQ(ways.size(), 3u);
    const auto rows = [](const QString& path) {
        int n = -1;
        const QString error = errorOf([&] {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("read"));
            n = QueryValue(SqliteHandle(db), "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt();
        });
        CloseConnection(QStringLiteral("read"));
        EXPECT_EQ(error.toStdString(), "");
        return n;
    };
    int made = 0;
    for (const Made& way : ways) {
        SCOPED_TRACE(way.name);
        const QString folder = dir.filePath(QStringLiteral("p%1").arg(++made));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/s.nuva");
        ASSERT_TRUE(RunAndKill([&] {
            QSqlDatabase db;
            return way.make(*this, path, &db) && QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
                && QSqlQuery(db).exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"));
        }));
        ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
        const QString copied = folder + QStringLiteral("-copied");
        ASSERT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), folder, copied}));
        EXPECT_EQ(rows(copied + QStringLiteral("/s.nuva")), 1) << "the log that went with its file was not recovered";
        const QString other = copyTemplate(QStringLiteral("other%1.nuva").arg(made));
        ASSERT_EQ(::rename(native(other).constData(), native(path).constData()), 0);
        EXPECT_EQ(rows(path), 0) << "another file's log was replayed";
        const QStringList aside = QDir(folder).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*.wal")});
        ASSERT_EQ(aside.size(), 1);
        const QStringList told = TakeLogsSetAsideAtOpen();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(QDir(folder).filePath(aside[0])))) << told[0].toStdString();
    }
}

// A log holding no committed transaction (cut to its header by a kill, or
// another program) replays nothing: it is no reason to set anything aside or
// tell the user of a log, whatever file is under the name.
TEST_F(FileHoldersTest, ALogWithNothingCommittedIsNotSetAside)
{
    const QString path = copyTemplate(QStringLiteral("s.nuva")), backup = dir.filePath(QStringLiteral("backup.nuva"));
    ASSERT_TRUE(QFile::copy(path, backup));
    std::unique_ptr<Child> holder = startCopyThatEnds(path);
    ASSERT_EQ(::kill(holder->pid, SIGKILL), 0);
    holder->finish();
    ASSERT_TRUE(QFile::resize(path + "-wal", 32));
    ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
    messages.clear();
    ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
    backend()->CloseDatabase();
    EXPECT_FALSE(said().contains(QStringLiteral("журнал"))) << said().toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*")}).isEmpty());
}

// Logs set aside one after the other within a second keep their own names:
// none is written over another.
TEST_F(FileHoldersTest, LogsSetAsideInOneSecondAreEachKept)
{
    const QString path = dir.filePath(QStringLiteral("s.nuva"));
    QStringList aside;
    for (const QByteArray& text : {QByteArray("first log"), QByteArray("second log"), QByteArray("third log")}) {
        QFile log(path + "-wal");
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(text);
        log.close();
        int error = 0;
        aside << SetLogAside(path, &error);
        ASSERT_FALSE(aside.last().isEmpty()) << error;
    }
    EXPECT_EQ(QSet<QString>(aside.begin(), aside.end()).size(), 3);
    EXPECT_EQ(bytesOf(aside[0]), QByteArray("first log"));
    EXPECT_EQ(bytesOf(aside[1]), QByteArray("second log"));
    EXPECT_EQ(bytesOf(aside[2]), QByteArray("third log"));
}

// The log a copy keeps writing after its checkpoints took the whole log into
// the file (the log started again) still says whose it is: recovered with
// its file, never replayed into a backup.
TEST_F(FileHoldersTest, ALogStartedAgainAfterACheckpointStillSaysWhoseItIs)
{
    const QString path = copyTemplate(QStringLiteral("s.nuva")), backup = dir.filePath(QStringLiteral("backup.nuva"));
    ASSERT_TRUE(QFile::copy(path, backup));
    Child copy([&](Child& self) {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
        QSqlQuery q(db);
        // Over a thousand pages: the program's own checkpoint, then a row.
        const bool wrote = q.exec(QStringLiteral("CREATE TABLE Pad (Data BLOB)"))
            && q.exec(QStringLiteral("INSERT INTO Pad VALUES (randomblob(6000000))"))
            && q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"));
        self.tellParent();
        self.waitForParent();
        return wrote ? 0 : 1;
    });
    copy.waitForChild();
    ASSERT_EQ(::kill(copy.pid, SIGKILL), 0);
    copy.finish();
    // Started again twice: after the open's token, and after the checkpoint.
    const QByteArray header = bytesOf(path + "-wal").left(16);
    ASSERT_EQ(header.size(), 16);
    ASSERT_GE(quint8(header[15]), 2) << "the log was not started again";
    EXPECT_EQ(JudgeLog(path), LogVerdict::Belongs);
    ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
    EXPECT_EQ(JudgeLog(path), LogVerdict::NotThisFiles);
}

// A log that carries no token (written by another program) leaves the owner
// files of gone copies as the only evidence: a gone copy of this computer
// that held another file under the name counts; a file under this computer's
// name that another computer wrote does not.
TEST_F(FileHoldersTest, OnlyThisComputersGoneCopiesSpeakForALogWithoutToken)
{
    const QString path = copyTemplate(QStringLiteral("s.nuva"));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(native(path).constData(), &raw), SQLITE_OK);
        int set = 0;
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
        ExecSql(raw, "INSERT INTO ProjectData2 VALUES ('Shell', 'row')");
        sqlite3_close(raw);
    }
    ASSERT_EQ(JudgeLog(path), LogVerdict::Silent);
    Child gone([](Child&) { return 0; });
    const qint64 deadPid = gone.pid;
    gone.finish();
    QString here = QSysInfo::machineHostName();
    here.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|.\\s]")), QStringLiteral("_"));
    const QString owner = dir.filePath(QStringLiteral(".s.nuva.%1.%2.owner").arg(here).arg(deadPid));
    for (const bool thisComputer : {false, true}) {
        SCOPED_TRACE(thisComputer ? "written on this computer" : "written on another computer");
        QFile file(owner);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("user=u\ncomputer=%1\npid=%2\nstarted=1\nfile=1:2:3:4:5\n")
                       .arg(thisComputer ? QSysInfo::machineHostName() : QStringLiteral("othervm"))
                       .arg(deadPid)
                       .toUtf8());
        file.close();
        EXPECT_EQ(GoneCopysRecord(path), thisComputer ? GoneRecord::AnotherFile : GoneRecord::None);
    }
}

// A log written by a plain SQLite connection, left as a kill leaves it (no
// checkpoint at the close): its file's token and the tokens of the first
// page's images in it are as the steps set them.
void writeLogOf(const QString& path, const std::vector<const char*>& steps)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(native(path).constData(), &raw), SQLITE_OK);
    int set = 0;
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
    for (const char* step : steps)
        EXPECT_EQ(sqlite3_exec(raw, step, nullptr, nullptr, nullptr), SQLITE_OK) << step << ": " << sqlite3_errmsg(raw);
    sqlite3_close(raw);
}

// What the log says of whose it is, read as SQLite's recovery reads it:
// only committed transactions count (frames whose commit frame is cut off
// are nothing), and only a token the log gave itself (a write of the token
// alone that starts the log or changes the token) ties the file to it. A
// token carried over in an ordinary commit's image ties nothing; a log that
// gives none was written by another program and tells nothing of a file
// holding the token it carries; a file without a token (one of an earlier
// version) is matched by no log.
TEST_F(FileHoldersTest, OnlyATokenTheLogGaveItselfSpeaksForIt)
{
    const char* const wal = "PRAGMA journal_mode = WAL";
    const char* const in = "PRAGMA wal_checkpoint(TRUNCATE)";
    struct Case {
        const char* name;
        std::vector<std::vector<const char*>> sessions; // each left as a kill leaves it
        LogVerdict verdict;
    };
    const Case cases[] = {
        {"a file without a token, its log's images carrying none",
         {{wal, "CREATE TABLE T (x)", "PRAGMA application_id = 0", in, "CREATE TABLE U (x)"}}, LogVerdict::Silent},
        {"a file without a token, its log carrying none and then giving one",
         {{wal, "CREATE TABLE T (x)", "PRAGMA application_id = 0", in, "CREATE TABLE U (x)"},
          {"PRAGMA application_id = 4242", "PRAGMA application_id = 0"}},
         LogVerdict::NotThisFiles},
        {"a file without a token, a log whose images all carry one",
         {{wal, "PRAGMA application_id = 0", in,
           "BEGIN; PRAGMA application_id = 4242; CREATE TABLE T (x); COMMIT"}},
         LogVerdict::NotThisFiles},
        {"a log started by the write of the file's token",
         {{wal, "PRAGMA application_id = 4242", in, "PRAGMA application_id = 4242", "CREATE TABLE T (x)"}},
         LogVerdict::Belongs},
        {"a log started by the write of a token not yet in the file",
         {{wal, "PRAGMA application_id = 7", in, "PRAGMA application_id = 4242", "CREATE TABLE T (x)"}},
         LogVerdict::NotThisFiles},
        {"an ordinary commit carrying the file's token over, then a token given",
         {{wal, "PRAGMA application_id = 4242", in, "CREATE TABLE T (x)", "PRAGMA application_id = 5151"}},
         LogVerdict::NotThisFiles},
        {"another program's log carrying the file's token",
         {{wal, "PRAGMA application_id = 4242", in, "CREATE TABLE T (x)"}}, LogVerdict::Silent},
        {"another program's log carrying another token",
         {{wal, "PRAGMA application_id = 7", in,
           "BEGIN; PRAGMA application_id = 4242; CREATE TABLE T (x); COMMIT"}},
         LogVerdict::NotThisFiles},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("judged%1.nuva").arg(++n));
        for (const std::vector<const char*>& session : c.sessions)
            writeLogOf(path, session);
        EXPECT_EQ(JudgeLog(path), c.verdict);
    }
    {
        SCOPED_TRACE("a transaction whose commit frame is cut off");
        const QString path = dir.filePath(QStringLiteral("cut.nuva"));
        writeLogOf(path, {wal, "PRAGMA application_id = 4242", in,
                          "BEGIN; PRAGMA application_id = 4242; CREATE TABLE T (x); "
                          "INSERT INTO T VALUES (randomblob(20000)); COMMIT"});
        ASSERT_EQ(JudgeLog(path), LogVerdict::Silent);
        const qint64 frame = 24 + 4096;
        const qint64 frames = (QFileInfo(path + "-wal").size() - 32) / frame;
        ASSERT_GT(frames, 2);
        ASSERT_TRUE(QFile::resize(path + "-wal", 32 + (frames - 1) * frame));
        EXPECT_EQ(JudgeLog(path), LogVerdict::NoLog);
    }
}

// Another program's checkpoint takes the whole log in while a copy of the
// program holds the project, and the copy's next commit starts the log
// afresh: the copy gives that log a token of its own at once, so that the log
// still says whose it is when the copy is killed (recovered with its file,
// never taken into the file as it was before).
TEST_F(FileHoldersTest, ALogStartedAfreshByAnotherProgramsCheckpointGetsAToken)
{
    const QString path = copyTemplate(QStringLiteral("s.nuva")), before = dir.filePath(QStringLiteral("before.nuva"));
    Child holder([&](Child& self) {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
        QSqlQuery q(db);
        const bool first = q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"));
        self.tellParent();
        self.waitForParent(); // the other program's checkpoint
        const bool more = q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder2', 'more')"));
        if (!first || !more)
            return 1; // the parent's wait fails
        self.tellParent();
        self.waitForParent();
        return 0;
    });
    holder.waitForChild();
    ASSERT_EQ(RunSqliteProbe(path, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}).status, 0);
    ASSERT_EQ(QFileInfo(path + "-wal").size(), 0) << "the checkpoint did not take the log in";
    ASSERT_TRUE(QFile::copy(path, before));
    holder.tellChild();
    holder.waitForChild();
    ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
    holder.finish();
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0) << "the copy's writes failed";
    EXPECT_EQ(JudgeLog(path), LogVerdict::Belongs) << "the log started afresh carries no token";
    ASSERT_EQ(::rename(native(before).constData(), native(path).constData()), 0);
    EXPECT_EQ(JudgeLog(path), LogVerdict::NotThisFiles) << "the log matches the file as it was before it started";
}

// A raw handle that only reads (the conversion's read, the objects' reader's
// look at a file it could not open) beside a killed copy's log reads the log
// where it is this very file's, and the file as it lies where another file
// (a backup) came under the name; either way it leaves the file, the log and
// its index byte for byte.
TEST_F(FileHoldersTest, ARawReadOnlyHandleReadsAGoneCopysLogLeavingItsIndex)
{
    for (const bool backupPut : {false, true}) {
        SCOPED_TRACE(backupPut ? "a backup renamed over the name" : "the copy's own file");
        const QString path = copyTemplate(backupPut ? QStringLiteral("b.nuva") : QStringLiteral("s.nuva"));
        const QString backup = dir.filePath(QStringLiteral("backup.nuva"));
        if (backupPut) {
            ASSERT_TRUE(QFile::copy(path, backup));
        }
        std::unique_ptr<Child> holder = startCopyThatEnds(path);
        ASSERT_EQ(::kill(holder->pid, SIGKILL), 0);
        holder->finish();
        if (backupPut) {
            ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
        }
        const QByteArray before[] = {bytesOf(path), bytesOf(path + "-wal"), bytesOf(path + "-shm")};
        ASSERT_GT(before[2].size(), 0);
        sqlite3* handle = nullptr;
        QString refusal;
        ASSERT_EQ(OpenSqliteHandle(path, SQLITE_OPEN_READONLY, &handle, &refusal), SQLITE_OK) << refusal.toStdString();
        EXPECT_EQ(QueryValue(handle, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt(),
                  backupPut ? 0 : 1);
        sqlite3_close(handle);
        EXPECT_TRUE(bytesOf(path) == before[0]) << "the file was changed";
        EXPECT_TRUE(bytesOf(path + "-wal") == before[1]) << "the log was changed";
        EXPECT_TRUE(bytesOf(path + "-shm") == before[2]) << "the log's index was changed";
    }
}

// How a copy of the project came to lie under its name after the copy of the
// program holding it was killed: a backup made while it held the project (by
// cp, with the log started afresh after; by SQLite's VACUUM INTO or backup
// interface; by the program's own Save As), a cp of the closed project before
// it was opened, nothing (a plain crash), or the folder copied whole.
enum class Backup { CopiedWhileOpen, CopiedClosed, VacuumInto, SqliteBackup, SaveAs, Nothing, FolderCopied };
const char* const kBackupNames[]
    = {"cp_while_open", "cp_closed", "vacuum_into", "sqlite_backup", "save_as", "nothing", "folder_copied"};
// How the backup is put under the name.
enum class Restore { RenamedOver, CopiedOverInPlace };

struct RestoreCase {
    Backup backup;
    Restore restore;
    bool reader; // another program reads the project as the killed copy opens it
    bool yes; // the answer to a question, if one is asked
};

// Every way × every restore (one for the two that put nothing) × a reader
// or none × either answer.
std::vector<RestoreCase> restoreCases()
{
    std::vector<RestoreCase> cases;
    for (int b = 0; b <= int(Backup::FolderCopied); ++b)
        for (const Restore restore : {Restore::RenamedOver, Restore::CopiedOverInPlace})
            for (const bool reader : {false, true})
                for (const bool yes : {true, false})
                    if (b < int(Backup::Nothing) || restore == Restore::RenamedOver)
                        cases.push_back({Backup(b), restore, reader, yes});
    EXPECT_EQ(cases.size(), std::size(kBackupNames) * 8 - 2 * 4);
    return cases;
}

// What the test's writes leave in a project: the markers, then the pad's
// rows (their count, bytes and keys), then SQLite's check of the whole file.
constexpr char kStateSql[]
    = "SELECT coalesce((SELECT group_concat(VarName) FROM (SELECT VarName FROM ProjectData2 WHERE VarName LIKE "
      "'S-%' ORDER BY 1)), '') || '|' || (SELECT count(*) || ':' || total(length(Data)) || ':' || total(rowid) FROM Pad)";

// The state of the file at path with no log, read by another program from a
// copy of it.
QString stateOfFileAlone(const QString& path, const QString& scratch)
{
    QFile::remove(scratch);
    EXPECT_TRUE(QFile::copy(path, scratch));
    const ProbeRun run = RunSqliteProbe(scratch, {QString::fromLatin1(kStateSql), QStringLiteral("PRAGMA integrity_check")});
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(scratch + QLatin1String(suffix));
    return run.output.trimmed();
}

void PrintTo(const RestoreCase& c, std::ostream* out)
{
    *out << kBackupNames[int(c.backup)];
}

class RestoredBackup : public FileHoldersTest, public ::testing::WithParamInterface<RestoreCase> { };

// A copy of the program holding a project is killed and a backup is put
// under the name (or the folder copied): the project opens as the file was
// put, or as the killed copy had saved it, never a mix of the two, never
// damaged. Where the files tell (the token of a log started after the
// backup was made), nobody is asked; a plain crash recovers without a
// question; where they cannot (a copy SQLite made, a file whose owner record
// names another), the user is asked, "no" keeps the file exactly as put, and
// "yes" takes the log in only where the result passes SQLite's check.
TEST_P(RestoredBackup, OpensAsPutOrAsTheKilledCopySavedNeverAMix)
{
    const RestoreCase c = GetParam();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("p")));
    const QString path = copyTemplate(QStringLiteral("p/s.nuva"));
    const QString backup = dir.filePath(QStringLiteral("backup.nuva"));
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("setup"));
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Pad (Data BLOB)")));
        ASSERT_TRUE(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                          "INSERT INTO Pad SELECT randomblob(2000) FROM n")));
        // Pages left free: a copy SQLite makes anew (VACUUM INTO) lays the
        // pages out otherwise than the file the log is written on.
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM Pad WHERE rowid % 5 = 0")));
    }
    CloseConnection(QStringLiteral("setup"));
    if (c.backup == Backup::CopiedClosed) {
        ASSERT_TRUE(QFile::copy(path, backup));
    }
    std::unique_ptr<QProcess> reader;
    if (c.reader) {
        reader = StartSqliteProbe(path, {QStringLiteral("SELECT count(*) FROM Pad"), QStringLiteral("say:reading"),
                                         QStringLiteral("sleep:600000")});
        ASSERT_TRUE(WaitForProbeLine(*reader, QStringLiteral("reading")));
    }
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    Child holder([&](Child& self) {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
        ClaimProject(path);
        QSqlQuery q(db);
        bool ok = q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('S-first', '')"));
        self.tellParent();
        self.waitForParent(); // the backup made meanwhile
        if (c.backup == Backup::SaveAs) {
            QString error;
            ok = ok && BackupDatabase(db, backup, &error);
        }
        // Over a thousand pages: the program's checkpoint lets the log start afresh.
        if (c.backup == Backup::CopiedWhileOpen)
            ok = ok && q.exec(QStringLiteral("INSERT INTO Pad VALUES (randomblob(5000000))"));
        ok = ok && q.exec(QStringLiteral("DELETE FROM Pad WHERE rowid % 3 = 0"))
            && q.exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('S-more', '')"))
            && q.exec(QString::fromLatin1(kStateSql)) && q.next();
        QFile out(saved);
        if (ok && out.open(QIODevice::WriteOnly))
            out.write(q.value(0).toString().toUtf8() + "\nok");
        out.close();
        self.tellParent();
        self.waitForParent();
        return 0;
    });
    holder.waitForChild();
    if (reader) {
        reader->kill();
        reader->waitForFinished();
    }
    if (c.backup == Backup::CopiedWhileOpen) {
        ASSERT_TRUE(QFile::copy(path, backup));
    } else if (c.backup == Backup::VacuumInto) {
        ASSERT_EQ(RunSqliteProbe(path, {QStringLiteral("VACUUM INTO '%1'").arg(backup)}).status, 0);
    } else if (c.backup == Backup::SqliteBackup) {
        ASSERT_EQ(RunSqliteProbe(path, {QStringLiteral("backup:") + backup}).status, 0);
    }
    holder.tellChild();
    holder.waitForChild();
    ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
    holder.finish();
    const std::string lastSaved = bytesOf(saved).toStdString();
    ASSERT_TRUE(QByteArray::fromStdString(lastSaved).endsWith("\nok")) << "the killed copy's writes failed";

    QString target = path;
    if (c.backup == Backup::FolderCopied) {
        ASSERT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), dir.filePath(QStringLiteral("p")),
                                                   dir.filePath(QStringLiteral("q"))}));
        target = dir.filePath(QStringLiteral("q/s.nuva"));
    } else if (c.backup != Backup::Nothing && c.restore == Restore::RenamedOver) {
        ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
    } else if (c.backup != Backup::Nothing) {
        QFile over(path);
        ASSERT_TRUE(over.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(over.write(bytesOf(backup)), QFileInfo(backup).size());
    }
    const std::string asPut = stateOfFileAlone(target, dir.filePath(QStringLiteral("scratch.nuva"))).toStdString();
    ASSERT_NE(asPut, lastSaved) << "the case tells nothing: the file as put is the state saved";

    answers = {c.yes ? IDYES : IDNO};
    messages.clear();
    ASSERT_TRUE(main()->OpenProject(target)) << said().toStdString();
    sqlite3* h = SqliteHandle(backend()->Database());
    const std::string opened
        = (QueryValue(h, kStateSql).toString() + u'\n' + QueryValue(h, "PRAGMA integrity_check").toString()).toStdString();
    backend()->CloseDatabase();
    const bool asked = said().contains(QStringLiteral("Применить журнал?"));
    const QStringList aside
        = QFileInfo(target).dir().entryList({QStringLiteral("s.nuva.журнал-другого-файла-*.wal")});

    EXPECT_FALSE(said().contains(QStringLiteral("повреждён"))) << said().toStdString();
    EXPECT_TRUE(opened == asPut || opened == lastSaved)
        << "a mix: " << opened << "; as put: " << asPut << "; as saved: " << lastSaved;
    if (asked && !c.yes) {
        EXPECT_EQ(opened, asPut) << "\"no\" did not keep the file as put";
    }
    switch (c.backup) {
    case Backup::Nothing:
        EXPECT_FALSE(asked) << "a plain crash asked";
        EXPECT_EQ(opened, lastSaved) << "a plain crash was not recovered";
        break;
    case Backup::FolderCopied:
        EXPECT_EQ(opened, asked && !c.yes ? asPut : lastSaved) << "the copied folder was not recovered";
        break;
    case Backup::CopiedWhileOpen:
    case Backup::CopiedClosed:
    case Backup::SaveAs:
        // The token tells: the log started after the backup was made.
        EXPECT_FALSE(asked) << said().toStdString();
        EXPECT_EQ(opened, asPut) << "a log was taken into a backup made before it started";
        break;
    case Backup::VacuumInto:
    case Backup::SqliteBackup:
        // A copy made by SQLite carries the token: a file renamed over is
        // asked about; one written over in place looks like a plain crash.
        EXPECT_EQ(asked, c.restore == Restore::RenamedOver) << said().toStdString();
        break;
    }
    if (opened == asPut) {
        // The log is kept, and the user told where.
        ASSERT_EQ(aside.size(), 1) << said().toStdString();
        EXPECT_TRUE(said().contains(QStringLiteral("сохранён как ")
                                    + QDir::toNativeSeparators(QFileInfo(target).dir().filePath(aside[0]))))
            << said().toStdString();
    } else {
        EXPECT_TRUE(aside.isEmpty());
    }
}

std::string restoredBackupCase(const ::testing::TestParamInfo<RestoreCase>& info)
{
    const RestoreCase& c = info.param;
    return std::string(kBackupNames[int(c.backup)])
        + (c.backup >= Backup::Nothing ? "" : c.restore == Restore::RenamedOver ? "_renamed_over" : "_copied_over")
        + (c.reader ? "_reader" : "_alone") + (c.yes ? "_yes" : "_no");
}

INSTANTIATE_TEST_SUITE_P(FileHolders, RestoredBackup, ::testing::ValuesIn(restoreCases()), restoredBackupCase);

} // namespace

namespace {

// The markers a session committed, as one text.
constexpr char kMarkersSql[]
    = "SELECT coalesce((SELECT group_concat(VarName) FROM (SELECT VarName FROM ProjectData2 WHERE VarName LIKE "
      "'S-%' ORDER BY 1)), '')";

// What another program (an SQLite shell) or the test does on the project
// between the killed copy's commits, or the copy's own commit.
struct LogStep {
    const char* commit = nullptr; // the copy commits this
    std::function<void(FileHoldersTest& t, const QString& path, const QString& backup)> other;
};

// How the backup comes back under the name.
enum class PutBack { InPlace, RenamedOver };

struct TakeInCase {
    const char* name;
    bool raw; // the copy writes through a raw handle, not the program's connection
    PutBack put;
    bool yes; // the answer to a question, if one is asked
    // Asked nothing: the log says it was written on another state of the file.
    bool knownNotTheFiles;
    std::vector<LogStep> steps;
};

LogStep commitStep(const char* sql)
{
    LogStep step;
    step.commit = sql;
    return step;
}

LogStep otherStep(std::function<void(FileHoldersTest&, const QString&, const QString&)> other)
{
    LogStep step;
    step.other = std::move(other);
    return step;
}

// The reader another program keeps open from now on: a read transaction
// that no checkpoint may go past (killed with the copy).
std::unique_ptr<QProcess> heldReader;

LogStep backupStep()
{
    return otherStep([](FileHoldersTest&, const QString& path, const QString& backup) {
        ASSERT_TRUE(QFile::copy(path, backup));
    });
}

LogStep foreignCheckpointStep()
{
    return otherStep([](FileHoldersTest&, const QString& path, const QString&) {
        ASSERT_EQ(RunSqliteProbe(path, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}).status, 0);
        ASSERT_EQ(QFileInfo(path + "-wal").size(), 0) << "the checkpoint did not take the log in";
    });
}

LogStep foreignReaderStep()
{
    return otherStep([](FileHoldersTest&, const QString& path, const QString&) {
        heldReader = StartSqliteProbe(path, {QStringLiteral("BEGIN"), QStringLiteral("SELECT count(*) FROM ProjectData2"),
                                             QStringLiteral("say:reading"), QStringLiteral("sleep:600000")});
        ASSERT_TRUE(WaitForProbeLine(*heldReader, QStringLiteral("reading")));
    });
}

std::vector<TakeInCase> takeInCases()
{
    const LogStep open = commitStep("");
    std::vector<TakeInCase> cases;
    for (const PutBack put : {PutBack::InPlace, PutBack::RenamedOver}) {
        // Another program's checkpoint takes the whole log in, its reader
        // then keeps the copy's renewal from taking the next one in: the
        // log's images carry the token the backup holds too.
        cases.push_back({"checkpoint_then_reader", false, put, true, true,
                         {open, commitStep("INSERT INTO ProjectData2 VALUES ('S-first', '')"), backupStep(),
                          commitStep("INSERT INTO ProjectData2 VALUES ('S-more', '')"), foreignCheckpointStep(),
                          foreignReaderStep(), commitStep("INSERT INTO ProjectData2 VALUES ('S-more2', '')")}});
        // The backup made in an earlier session; the copy opens while
        // another program reads, so its renewal is never taken in.
        cases.push_back({"open_while_read", false, put, true, true,
                         {otherStep([](FileHoldersTest&, const QString& path, const QString& backup) {
                              {
                                  QSqlDatabase db = OpenConnection(path, QStringLiteral("earlier"));
                                  ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
                                  ASSERT_TRUE(QSqlQuery(db).exec(
                                      QStringLiteral("INSERT INTO ProjectData2 VALUES ('S-earlier', '')")));
                                  ASSERT_TRUE(QFile::copy(path, backup));
                              }
                              CloseConnection(QStringLiteral("earlier"));
                          }),
                          foreignReaderStep(), open, commitStep("INSERT INTO ProjectData2 VALUES ('S-first', '')")}});
    }
    // A writer of the program's own (a raw handle) past a thousand frames:
    // its checkpoint takes the whole log in, and the log after it starts
    // with a token of its own.
    cases.push_back({"raw_writer_past_checkpoint", true, PutBack::RenamedOver, true, true,
                     {open, commitStep("INSERT INTO ProjectData2 VALUES ('S-first', '')"), backupStep(),
                      commitStep("INSERT INTO Pad VALUES (randomblob(6000000))"),
                      commitStep("INSERT INTO ProjectData2 VALUES ('S-more', '')")}});
    // Another program checkpoints and writes; the copy writes no more: the
    // log is that program's, and never offered as the copy's.
    cases.push_back({"another_program_wrote_last", false, PutBack::RenamedOver, false, false,
                     {open, commitStep("INSERT INTO ProjectData2 VALUES ('S-first', '')"), backupStep(),
                      commitStep("INSERT INTO ProjectData2 VALUES ('S-more', '')"), foreignCheckpointStep(),
                      otherStep([](FileHoldersTest&, const QString& path, const QString&) {
                          sqlite3* raw = nullptr;
                          ASSERT_EQ(sqlite3_open(native(path).constData(), &raw), SQLITE_OK);
                          int set = 0;
                          sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
                          ExecSql(raw, "INSERT INTO ProjectData2 VALUES ('S-shell', '')");
                          sqlite3_close(raw);
                      })}});
    return cases;
}

} // namespace

// A copy of the program is killed and a backup put back under the name: the
// log is taken in only where the file holds a token the log gave itself, so
// that every frame of it was written on the file's present state. Another
// program's checkpoint and reader, an open while another program reads, a
// writer's own checkpoint: none lets a token the backup also holds tie the
// log to it. A log another program wrote is never called the copy's.
TEST_F(FileHoldersTest, ALogIsTakenInOnlyOntoTheStateItWasWrittenOn)
{
    // The reader ends with the copy, and with the test however it ends.
    const auto endReader = [] {
        if (heldReader) {
            heldReader->kill();
            heldReader->waitForFinished();
            heldReader.reset();
        }
    };
    const struct AtEnd {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } atEnd{endReader};
    int n = 0;
    for (const TakeInCase& c : takeInCases()) {
        SCOPED_TRACE(std::string(c.name) + (c.put == PutBack::InPlace ? " in place" : " renamed over"));
        const QString folder = dir.filePath(QStringLiteral("t%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = copyTemplate(QStringLiteral("t%1/s.nuva").arg(n));
        const QString backup = folder + QStringLiteral("/backup.nuva"), saved = folder + QStringLiteral("/saved.txt");
        {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("setup"));
            ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Pad (Data BLOB)")));
        }
        CloseConnection(QStringLiteral("setup"));
        Child copy([&](Child& self) {
            sqlite3* handle = nullptr;
            QSqlDatabase db;
            for (const LogStep& step : c.steps) {
                if (!step.commit)
                    continue;
                self.waitForParent();
                bool ok = true;
                if (!*step.commit && c.raw) {
                    QString refusal;
                    ok = OpenSqliteHandle(path, SQLITE_OPEN_READWRITE, &handle, &refusal) == SQLITE_OK;
                } else if (!*step.commit) {
                    db = OpenConnection(path, QStringLiteral("holder"));
                    ClaimProject(path);
                } else if (handle) {
                    ok = sqlite3_exec(handle, step.commit, nullptr, nullptr, nullptr) == SQLITE_OK;
                } else {
                    ok = QSqlQuery(db).exec(QString::fromLatin1(step.commit));
                }
                const QString markers = handle ? QueryValue(handle, kMarkersSql).toString()
                                               : QueryValue(SqliteHandle(db), kMarkersSql).toString();
                QFile out(saved);
                if (ok && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    out.write(markers.toUtf8() + "\nok");
                out.close();
                self.tellParent();
            }
            self.waitForParent();
            return 0;
        });
        for (const LogStep& step : c.steps) {
            if (step.commit) {
                copy.tellChild();
                copy.waitForChild();
                ASSERT_TRUE(bytesOf(saved).endsWith("\nok")) << "the copy's step failed: " << step.commit;
            } else {
                step.other(*this, path, backup);
            }
        }
        ASSERT_EQ(::kill(copy.pid, SIGKILL), 0);
        copy.finish();
        endReader();
        const std::string lastSaved = bytesOf(saved).split('\n').first().toStdString();
        if (c.put == PutBack::RenamedOver) {
            ASSERT_EQ(::rename(native(backup).constData(), native(path).constData()), 0);
        } else {
            QFile over(path);
            ASSERT_TRUE(over.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(over.write(bytesOf(backup)), QFileInfo(backup).size());
        }
        const QString scratch = folder + QStringLiteral("/scratch.nuva");
        ASSERT_TRUE(QFile::copy(path, scratch));
        const std::string put = RunSqliteProbe(scratch, {QString::fromLatin1(kMarkersSql)}).output.trimmed().toStdString();
        ASSERT_NE(put, lastSaved) << "the case tells nothing";

        answers = {c.yes ? IDYES : IDNO};
        messages.clear();
        ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
        sqlite3* h = SqliteHandle(backend()->Database());
        const std::string opened = QueryValue(h, kMarkersSql).toString().toStdString();
        const std::string check = QueryValue(h, "PRAGMA integrity_check").toString().toStdString();
        backend()->CloseDatabase();
        const bool asked = said().contains(QStringLiteral("Применить журнал?"));

        EXPECT_EQ(check, "ok");
        EXPECT_TRUE(opened == put || opened == lastSaved) << "a mix: " << opened << "; as put: " << put
                                                           << "; as saved: " << lastSaved;
        if (c.knownNotTheFiles) {
            EXPECT_FALSE(asked) << said().toStdString();
            EXPECT_EQ(opened, put) << "a log was taken into a state it was not written on";
        }
        if (asked) {
            EXPECT_FALSE(said().contains(QStringLiteral("журнал изменений копии программы")))
                << "another program's log offered as the copy's: " << said().toStdString();
        }
        if (!c.yes) {
            EXPECT_EQ(opened, put);
        }
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*.wal")}).size(),
                  opened == put ? 1 : 0);
    }
}

// A killed copy's log that, taken in, leaves a file whose index holds other
// rows than its table (a damage only SQLite's whole check sees, not its
// quick one): the log is set aside, the user told why, and the file opens as
// it lies, whole.
TEST_F(FileHoldersTest, ALogThatWouldBreakAnIndexIsSetAsideAtAPlainCrash)
{
    const QString path = copyTemplate(QStringLiteral("s.nuva"));
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("setup"));
        QSqlQuery q(db);
        for (const char* sql : {"CREATE TABLE A (x)", "CREATE INDEX AI ON A (x)", "CREATE TABLE B (x)",
                                "CREATE INDEX BI ON B (x)",
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                                "INSERT INTO A SELECT i FROM n",
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                                "INSERT INTO B SELECT i + 1000 FROM n"})
            ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
    }
    CloseConnection(QStringLiteral("setup"));
    Child copy([&](Child& self) {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("holder"));
        ClaimProject(path);
        bool ok = QSqlQuery(db).exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('Holder', 'first')"));
        // Another program beside it swaps the two indexes' pages.
        sqlite3* raw = nullptr;
        ok = ok && sqlite3_open(native(path).constData(), &raw) == SQLITE_OK;
        int set = 0;
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
        ok = ok
            && sqlite3_exec(raw,
                            "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT "
                            "sum(rootpage) FROM sqlite_master WHERE name IN ('AI', 'BI')) - rootpage "
                            "WHERE name IN ('AI', 'BI')",
                            nullptr, nullptr, nullptr)
                == SQLITE_OK;
        sqlite3_close(raw);
        self.tellParent();
        self.waitForParent();
        return ok ? 0 : 1;
    });
    copy.waitForChild();
    ASSERT_EQ(::kill(copy.pid, SIGKILL), 0);
    copy.finish();
    {
        // What the log gives, as SQLite itself would take it in: whole to
        // its quick check, broken to its whole one.
        const QString scratch = dir.filePath(QStringLiteral("scratch.nuva"));
        for (const char* suffix : {"", "-wal"})
            ASSERT_TRUE(QFile::copy(path + QLatin1String(suffix), scratch + QLatin1String(suffix)));
        const ProbeRun run = RunSqliteProbe(scratch, {QStringLiteral("PRAGMA quick_check"), QStringLiteral("say:whole"),
                                                      QStringLiteral("PRAGMA integrity_check(1)")});
        ASSERT_TRUE(run.output.startsWith(QStringLiteral("ok\nwhole\n"))) << run.output.toStdString();
        ASSERT_FALSE(run.output.endsWith(QStringLiteral("whole\nok\n"))) << run.output.toStdString();
    }
    messages.clear();
    ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
    sqlite3* h = SqliteHandle(backend()->Database());
    EXPECT_EQ(QueryValue(h, "PRAGMA integrity_check").toString().toStdString(), "ok");
    EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName = 'Holder'").toInt(), 0);
    backend()->CloseDatabase();
    EXPECT_TRUE(said().contains(QStringLiteral("не проходящий проверку SQLite"))) << said().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("s.nuva.журнал-другого-файла-*.wal")}).size(), 1);
}

// Another program's log left beside a killed copy's project in a copied
// folder (the copy's owner file names the folder it left): the question
// calls it another program's; "yes" takes it in for every open on the way to
// the open's end and leaves nothing for the next open to ask about; an open
// that cannot ask sets it aside; at a plain crash it is read as SQLite reads
// it.
TEST_F(FileHoldersTest, AnotherProgramsLogBesideAGoneCopysProjectIsItsOwn)
{
    enum class Open { AskedYes, AskedNo, NoOneToAsk, PlainCrash };
    int n = 0;
    for (const Open way : {Open::AskedYes, Open::AskedNo, Open::NoOneToAsk, Open::PlainCrash}) {
        SCOPED_TRACE(int(way));
        const QString folder = dir.filePath(QStringLiteral("p%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = copyTemplate(QStringLiteral("p%1/s.nuva").arg(n));
        std::unique_ptr<Child> holder = startCopyThatEnds(path);
        ASSERT_EQ(RunSqliteProbe(path, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}).status, 0);
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(native(path).constData(), &raw), SQLITE_OK);
            int set = 0;
            sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
            ExecSql(raw, "INSERT INTO ProjectData2 VALUES ('Shell', 'row')");
            sqlite3_close(raw);
        }
        ASSERT_EQ(::kill(holder->pid, SIGKILL), 0);
        holder->finish();
        QString target = path;
        if (way != Open::PlainCrash) {
            ASSERT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), folder, folder + QStringLiteral("-copied")}));
            target = folder + QStringLiteral("-copied/s.nuva");
        }
        ASSERT_EQ(JudgeLog(target), LogVerdict::Silent);
        const auto rows = [](sqlite3* h) {
            return QueryValue(h, "SELECT COUNT(*) FROM ProjectData2 WHERE VarName IN ('Holder', 'Shell')").toInt();
        };
        const int expected = way == Open::AskedNo || way == Open::NoOneToAsk ? 1 : 2;
        messages.clear();
        if (way == Open::NoOneToAsk) {
            {
                QSqlDatabase db = OpenConnection(target, QStringLiteral("job"));
                EXPECT_EQ(rows(SqliteHandle(db)), expected);
            }
            CloseConnection(QStringLiteral("job"));
            EXPECT_EQ(TakeLogsSetAsideAtOpen().size(), 1);
        } else {
            answers = {way == Open::AskedYes ? IDYES : IDNO};
            ASSERT_TRUE(main()->OpenProject(target)) << said().toStdString();
            EXPECT_EQ(rows(SqliteHandle(backend()->Database())), expected);
            backend()->CloseDatabase();
            const bool asked = said().contains(QStringLiteral("Применить журнал?"));
            EXPECT_EQ(asked, way != Open::PlainCrash) << said().toStdString();
            if (asked) {
                EXPECT_TRUE(said().contains(QStringLiteral("записанный не этой программой"))) << said().toStdString();
            }
        }
        EXPECT_EQ(QFileInfo(target).dir().entryList({QStringLiteral("s.nuva.журнал-другого-файла-*.wal")}).size(),
                  expected == 1 ? 1 : 0);
        // The next open finds nothing to ask about and the same rows.
        messages.clear();
        answers.clear();
        ASSERT_TRUE(main()->OpenProject(target)) << said().toStdString();
        EXPECT_EQ(rows(SqliteHandle(backend()->Database())), expected);
        backend()->CloseDatabase();
        EXPECT_FALSE(said().contains(QStringLiteral("журнал"))) << said().toStdString();
    }
}

// A compaction or Save As killed before its end leaves its temporary beside
// the project: the next open removes it, and with it what SQLite kept beside
// it; a temporary of a process still running stays.
TEST_F(FileHoldersTest, AnOpenRemovesTheTemporaryAGoneCopyLeftBesideTheProject)
{
    const QString path = copyTemplate(QStringLiteral("s.nuva"));
    Child gone([](Child&) { return 0; });
    const qint64 deadPid = gone.pid;
    gone.finish();
    const auto temporary = [&](qint64 pid) {
        return dir.filePath(QStringLiteral(".s.nuva.%1.%2-0.part").arg(ComputerTag()).arg(pid));
    };
    const QStringList left{temporary(deadPid), temporary(deadPid) + QStringLiteral("-journal")};
    const QString live = temporary(::getpid());
    for (const QString& name : left + QStringList{live}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    ASSERT_TRUE(main()->OpenProject(path)) << said().toStdString();
    backend()->CloseDatabase();
    for (const QString& name : left)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    EXPECT_TRUE(QFile::exists(live));
}
