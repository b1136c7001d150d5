// Another copy of the program holds a project, with a committed row still in
// the project's write-ahead log, when a second name of its file arises (or
// another file comes under its name), and this program opens that name by
// every way it opens a project. The file is recognised under any name before
// anything here opens it: never two logs for one file, nothing reported saved
// is lost, a file put under the name stays exactly that file, never
// «повреждён»; and no SQLite open of the file happens before the look at its
// holders, nor before the user has answered the question.
#include "ShellFixture.h"

#include "ChildProcess.h"
#include "ProcessTrace.h"
#include "SqliteProbe.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/ProjectFiles.h"
#include "shell/app/ProjectOwners.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

#include <QSqlQuery>
#include <cctype>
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
// second refused, 1 a fault.
std::unique_ptr<Child> startHolder(const QString& path)
{
    auto holder = std::make_unique<Child>([path](Child& self) {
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
enum class Way { SameName, SymbolicLink, Renamed, Moved, HardLink, BindMount, ReplacedByAnother, ReplacedByBackup };
constexpr Way kWays[] = {Way::SameName, Way::SymbolicLink, Way::Renamed,           Way::Moved,
                         Way::HardLink, Way::BindMount,    Way::ReplacedByAnother, Way::ReplacedByBackup};

const char* wayName(Way way)
{
    static const char* const names[]
        = {"same name", "symbolic link", "renamed", "moved", "hard link", "bind mount", "replaced", "backup restored"};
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
    using ShellFixture::templatePath;
    QString said() const { return messages.join(u'\n'); }

protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        startProgram();
        scriptLogin(QStringLiteral("admin"), QString());
    }
    void TearDown() override
    {
        if (!mounted.isEmpty())
            ::umount2(native(mounted).constData(), MNT_DETACH);
        ShellFixture::TearDown();
    }

    QString mounted;
};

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

// Every way the program opens a project (the open dialog, the recent list,
// New and Save As end in the open routine; the jobs, the district and
// data-fund ones included, in a connection of their own).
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
    return {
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
        {"compaction", false, false,
         [](FileHoldersTest&, const QString& name) {
             Outcome out;
             out.opened = CompactDatabaseFile(name, &out.said);
             return out;
         }},
        {"Save As onto the name", false, false,
         [](FileHoldersTest& t, const QString& name) {
             Outcome out;
             const QString source = t.copyTemplate(QStringLiteral("source.nuva"));
             {
                 const QSqlDatabase db = OpenConnection(source, QStringLiteral("source"), OpenMode::ReadOnly);
                 out.opened = BackupDatabase(db, name, &out.said);
             }
             CloseConnection(QStringLiteral("source"));
             return out;
         }},
        {"a new project over the name", false, false,
         [](FileHoldersTest& t, const QString& name) {
             Outcome out;
             out.opened = CopyTemplateFile(t.templatePath(), name, &out.said);
             return out;
         }},
    };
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
    if (!sameName(way) && !replaced(way)) {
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

} // namespace
