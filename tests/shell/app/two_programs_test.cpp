// Two programs on one project: one that opens the project while another
// compacts it, and a second copy of the program opening a project the first
// one holds.
#include "ShellFixture.h"

#include "ChildProcess.h"
#include "SqliteProbe.h"
#include "platform/ReplaceFile.h"
#include "shell/app/ProjectFiles.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/data/SqlStatement.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


class TwoPrograms : public ShellFixture { };

// A connection opened while another program compacts the project waits for
// the compaction and then works on the compacted file: its writes are kept.
TEST_F(TwoPrograms, AProjectOpenedDuringAnotherProgramsCompactionWritesTheNewFile)
{
    const QString path = copyTemplate(QStringLiteral("project.nuva"));
    Child compaction([&](Child& self) {
        SetFileStepHook([&](const char* step, const QString& file) {
            if (qstrcmp(step, "rename") == 0 && file == path) {
                self.tellParent();
                ::usleep(500 * 1000); // the file held, about to be replaced
            }
            return true;
        });
        QString error;
        return CompactDatabaseFile(path, &error) ? 0 : 1;
    });
    compaction.waitForChild();
    QString error;
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("late"));
        sqlite3* h = SqliteHandle(db);
        try {
            Savepoint write(h);
            ExecSql(h, "INSERT INTO ProjectData2 VALUES ('Mark', 'written')");
            write.release();
        } catch (const DatabaseError& e) {
            error = e.text;
        }
    }
    CloseConnection(QStringLiteral("late"));
    EXPECT_EQ(compaction.finish(), 0);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const ProbeRun read = RunSqliteProbe(path, {"SELECT VarValue FROM ProjectData2 WHERE VarName = 'Mark'"});
    EXPECT_EQ(read.output.trimmed(), QStringLiteral("written")) << read.output.toStdString();
}

// Another program replaces the project's file under a running program: a
// copy renamed over it, or a compaction that does not ask whether the file is
// held. No write
// is reported saved and lost: the write through the program's connection (a
// plain QSqlQuery, as the settings are written) fails and says that the file
// was replaced; the program opens the project again, the user staying logged
// in, and what it writes then is in the file under the project's name.
class ReplacedProject : public TwoPrograms, public ::testing::WithParamInterface<const char*> { };

TEST_P(ReplacedProject, IsOpenedAgainAndNoWriteIsLost)
{
    const QString path = copyTemplate(QStringLiteral("project.nuva"));
    const QString how = QString::fromLatin1(GetParam());
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(path));
    const auto write = [&](const QString& value) {
        QSqlQuery q(backend()->Database());
        if (q.exec(QStringLiteral("INSERT OR REPLACE INTO ProjectData2 VALUES ('Mark', '%1')").arg(value)))
            return QString();
        return SqlErrorText(q.lastError());
    };
    ASSERT_EQ(write(QStringLiteral("before")), QString());
    // A mark of this connection: a new one has none. A table of the old file,
    // in its log when the file goes.
    ExecSql(SqliteHandle(backend()->Database()), "CREATE TEMP TABLE ThisConnection (N INTEGER)");
    ExecSql(SqliteHandle(backend()->Database()), "CREATE TABLE OldFileOnly (N INTEGER)");
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
    if (how == QLatin1String("rename")) {
        // Another project, its pages laid out otherwise (a table of its own).
        const QString copy = copyTemplate(QStringLiteral("copy.nuva"));
        const ProbeRun fill = RunSqliteProbe(
            copy, {"CREATE TABLE NewFileOnly (Pad BLOB)",
                   "INSERT INTO NewFileOnly SELECT randomblob(1000) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                   "ALL SELECT i + 1 FROM n WHERE i < 200) SELECT i FROM n)",
                   "PRAGMA wal_checkpoint(TRUNCATE)"});
        ASSERT_EQ(fill.status, 0) << fill.output.toStdString();
        ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        // A compaction by a program that does not ask whether the file is
        // held: the project copied by VACUUM INTO and renamed over it.
        const QString compacted = dir.filePath(QStringLiteral("compacted.nuva"));
        const ProbeRun vacuum
            = RunSqliteProbe(path, {QStringLiteral("VACUUM INTO '%1'").arg(compacted)});
        ASSERT_EQ(vacuum.status, 0) << vacuum.output.toStdString();
        ASSERT_EQ(::rename(QFile::encodeName(compacted).constData(), QFile::encodeName(path).constData()), 0);
    }
    const QString text = write(QStringLiteral("lost"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("файл проекта заменён другой программой"))) << text.toStdString();
    QCoreApplication::processEvents();
    ASSERT_TRUE(backend()->IsConnected());
    EXPECT_EQ(QueryValue(SqliteHandle(backend()->Database()),
                         "SELECT COUNT(*) FROM temp.sqlite_master WHERE name = 'ThisConnection'")
                  .toInt(),
              0);
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_EQ(backend()->State().projectPath(), path);
    // The new file read as it is, not through the old file's log.
    sqlite3* h = SqliteHandle(backend()->Database());
    EXPECT_EQ(QueryValue(h, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    const auto tables = [&](const char* name) {
        return QueryValue(h, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {QString::fromLatin1(name)}).toInt();
    };
    EXPECT_EQ(tables("OldFileOnly"), how == QLatin1String("vacuum") ? 1 : 0); // a compaction carries it over
    if (how == QLatin1String("rename")) {
        EXPECT_EQ(QueryValue(h, "SELECT COUNT(*) FROM NewFileOnly").toInt(), 200);
    }
    EXPECT_NE(scalar(path, QStringLiteral("SELECT VarValue FROM ProjectData2 WHERE VarName = 'Mark'")).toString(),
              QStringLiteral("lost"));
    ASSERT_EQ(write(QStringLiteral("after")), QString());
    const ProbeRun read = RunSqliteProbe(path, {"SELECT VarValue FROM ProjectData2 WHERE VarName = 'Mark'"});
    EXPECT_EQ(read.output.trimmed(), QStringLiteral("after")) << read.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(TwoPrograms, ReplacedProject, ::testing::Values("rename", "vacuum"));

// A job was running on the project when another program replaced it: the
// program waits until the job's connection to the old file has closed (no
// connection is opened on the new file meanwhile), then opens the project
// again, the user staying logged in.
TEST_F(TwoPrograms, AReplacedProjectIsOpenedAgainOnceTheJobOnTheOldFileHasEnded)
{
    const QString path = copyTemplate(QStringLiteral("project.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(path));
    ExecSql(SqliteHandle(backend()->Database()), "CREATE TEMP TABLE ThisConnection (N INTEGER)");
    const auto sameConnection = [&] {
        return QueryValue(SqliteHandle(backend()->Database()),
                          "SELECT COUNT(*) FROM temp.sqlite_master WHERE name = 'ThisConnection'")
                   .toInt()
            == 1;
    };
    {
        QSqlDatabase job = OpenConnection(path, QStringLiteral("job"));
        const QString copy = copyTemplate(QStringLiteral("copy.nuva"));
        ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
        QSqlQuery write(job);
        EXPECT_FALSE(write.exec("INSERT INTO ProjectData2 VALUES ('Mark', 'lost')"));
        EXPECT_TRUE(SqlErrorText(write.lastError()).startsWith(QStringLiteral("файл проекта заменён")));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(backend()->IsConnected());
        EXPECT_TRUE(sameConnection());
    }
    CloseConnection(QStringLiteral("job"));
    QElapsedTimer waited;
    waited.start();
    while (sameConnection() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(sameConnection());
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(QueryValue(SqliteHandle(backend()->Database()), "PRAGMA integrity_check").toString(),
              QStringLiteral("ok"));
}

// A second copy of the program is told who has the project open (user and
// computer) before it changes anything; the user may leave it unopened. The
// note of a program that is gone is ignored, and removed by the next open.
TEST_F(TwoPrograms, ASecondCopyIsToldWhoHasTheProjectOpen)
{
    const QString path = copyTemplate(QStringLiteral("project.nuva"));
    Child first([&](Child& self) {
        ClaimProject(path);
        self.tellParent();
        self.waitForParent();
        return 0; // ends without closing the project: a program killed
    });
    first.waitForChild();
    const QString who
        = QStringLiteral("пользователь %1 на компьютере %2").arg(ProcessOwnerName(), QSysInfo::machineHostName());
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    answers = {IDNO};
    EXPECT_FALSE(main()->OpenProject(path));
    EXPECT_FALSE(backend()->IsConnected());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("уже открыт в другой программе"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(who)) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(path)));

    messages.clear();
    answers = {IDYES};
    ASSERT_TRUE(main()->OpenProject(path));
    EXPECT_TRUE(backend()->IsConnected());
    EXPECT_EQ(messages.size(), 1);
    // This program is named beside the project now, the other one still.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".project.nuva.*.owner")}, QDir::Files | QDir::Hidden).size(),
              2);

    first.tellChild();
    EXPECT_EQ(first.finish(), 0);
    EXPECT_TRUE(OtherProjectOwners(path).isEmpty());
    backend()->CloseDatabase();
    // Removed by the next open, once what it may have left beside the
    // project is dealt with.
    ASSERT_TRUE(main()->OpenProject(path));
    backend()->CloseDatabase();
    EXPECT_TRUE(
        QDir(dir.path()).entryList({QStringLiteral(".project.nuva.*.owner")}, QDir::Files | QDir::Hidden).isEmpty());
}

namespace {

// The process as another user ("nobody") until destroyed; root may come
// back meanwhile (the saved user id stays root).
struct AsNobody {
    AsNobody() { ok = ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0; }
    ~AsNobody()
    {
        (void)!::setresuid(0, 0, 0);
        (void)!::setresgid(0, 0, 0);
    }
    template <class F> static void asRoot(F&& work)
    {
        (void)!::setresuid(0, 0, 0);
        work();
        (void)!::setresuid(65534, 65534, 0);
    }
    bool ok = false;
};

} // namespace

// A project opened for reading where its owner (another user) writes it, read
// as unchanging while nobody wrote it. When its owner writes, the main
// window's own idle pass notices and opens the project again: the user stays
// logged in and reads the owner's rows. The test only lets the window's
// timers run.
TEST_F(TwoPrograms, AReadOnlyCopyIsOpenedAgainByTheIdlePassWhenItsOwnerWrites)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: run as root";
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shared")));
    const QString path = copyTemplate(QStringLiteral("shared/project.nuva"));
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
        | QFileDevice::ExeOther;
    QFile::setPermissions(dir.path(), open);
    QFile::setPermissions(dir.filePath(QStringLiteral("shared")), open);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    for (const char* settings : {"machine", "user"})
        QFile::setPermissions(dir.filePath(QString::fromLatin1(settings)),
                              open | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    AsNobody nobody;
    ASSERT_TRUE(nobody.ok);
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    ASSERT_TRUE(main()->OpenProject(path)) << messages.join(u'|').toStdString();
    ASSERT_TRUE(IsReadOnlyConnection(backend()->Database()));
    ASSERT_FALSE(QFileInfo::exists(path + "-wal"));
    // A mark of this connection: a new one has none.
    ExecSql(SqliteHandle(backend()->Database()), "CREATE TEMP TABLE ThisConnection (N INTEGER)");
    AsNobody::asRoot([&] {
        const ProbeRun write
            = RunSqliteProbe(path, {"INSERT OR REPLACE INTO ProjectData2 VALUES ('Mark', 'written')"});
        EXPECT_EQ(write.status, 0) << write.output.toStdString();
    });
    const auto sameConnection = [&] {
        return QueryValue(SqliteHandle(backend()->Database()),
                          "SELECT COUNT(*) FROM temp.sqlite_master WHERE name = 'ThisConnection'")
                   .toInt()
            == 1;
    };
    QElapsedTimer waited;
    waited.start();
    while (sameConnection() && waited.elapsed() < 8000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    EXPECT_FALSE(sameConnection()) << "not opened again after " << waited.elapsed() << " ms";
    EXPECT_TRUE(main()->LoggedIn);
    EXPECT_EQ(QueryValue(SqliteHandle(backend()->Database()),
                         "SELECT VarValue FROM ProjectData2 WHERE VarName = 'Mark'")
                  .toString(),
              QStringLiteral("written"));
}

// A project held by another copy of the program and opened by this one
// through a symbolic link from another folder is the file the link names: the
// question names the holder, the logs and the owner file are the file's own,
// and every row of both programs is kept. Through a hard link it is refused
// (a second name would mean a second log): nothing is made beside that name
// and the holder's rows stay.
TEST_F(TwoPrograms, AProjectHeldElsewhereIsOpenedThroughALinkAsTheFileItNames)
{
    const QString path = copyTemplate(QStringLiteral("p.nuva"));
    Child holder([&](Child& self) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return 1;
        sqlite3_busy_timeout(db, 5000);
        const auto exec
            = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
        bool ok = exec("PRAGMA journal_mode = WAL") && exec("INSERT INTO ProjectData2 VALUES ('Holder', 'first')");
        ClaimProject(path);
        self.tellParent();
        self.waitForParent();
        ok = exec("INSERT INTO ProjectData2 VALUES ('Holder2', 'second')") && ok;
        sqlite3_close(db);
        ReleaseProject(path);
        return ok ? 0 : 1;
    });
    holder.waitForChild();
    const QString links = dir.filePath(QStringLiteral("ссылки"));
    ASSERT_TRUE(QDir().mkpath(links));
    const QString symbolic = links + QStringLiteral("/l.nuva"), hard = dir.filePath(QStringLiteral("h.nuva"));
    ASSERT_EQ(::symlink("../p.nuva", QFile::encodeName(symbolic).constData()), 0);
    const auto ownerFiles = [&](const QString& folder, const QString& project) {
        return QDir(folder).entryList({u'.' + project + QStringLiteral(".*.owner")}, QDir::Files | QDir::Hidden).size();
    };

    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    answers = {IDYES};
    ASSERT_TRUE(main()->OpenProject(symbolic)) << messages.join(u'\n').toStdString();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("уже открыт в другой программе"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(path))) << messages[0].toStdString();
    EXPECT_EQ(backend()->State().projectPath(), path);
    EXPECT_TRUE(main()->windowTitle().contains(QStringLiteral("[p.nuva]"))) << main()->windowTitle().toStdString();
    ExecSql(SqliteHandle(backend()->Database()), "INSERT INTO ProjectData2 VALUES ('Link', 'third')");
    EXPECT_EQ(ownerFiles(dir.path(), QStringLiteral("p.nuva")), 2);
    EXPECT_EQ(QDir(links).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("l.nuva")});
    backend()->CloseDatabase();

    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(hard).constData()), 0);
    messages.clear();
    EXPECT_FALSE(main()->OpenProject(hard));
    EXPECT_FALSE(backend()->IsConnected());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("несколько имён (жёстких ссылок: 2)")))
        << messages[0].toStdString();
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFileInfo::exists(hard + QLatin1String(suffix))) << suffix;
    EXPECT_EQ(ownerFiles(dir.path(), QStringLiteral("h.nuva")), 0);

    holder.tellChild();
    EXPECT_EQ(holder.finish(), 0);
    const ProbeRun read = RunSqliteProbe(path,
                                         {"PRAGMA integrity_check",
                                          "SELECT group_concat(VarValue) FROM (SELECT VarValue FROM ProjectData2 "
                                          "WHERE VarName IN ('Holder', 'Link', 'Holder2') ORDER BY VarValue)"});
    EXPECT_EQ(read.output.trimmed(), QStringLiteral("ok\nfirst,second,third")) << read.output.toStdString();
}

namespace {

// Changes what the system counts of this process as it runs: processor time
// (its own and its children's), memory, priority, threads, a limit.
void changeAllButTheStart()
{
    const auto burn = [](double seconds) {
        timespec start{}, now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        do
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        while (double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9 < seconds);
    };
    burn(0.2);
    if (const pid_t child = ::fork(); child == 0) {
        burn(0.1);
        ::_exit(0);
    } else if (child > 0) {
        int status = 0;
        WaitForChild(child, &status);
    }
    constexpr size_t size = size_t(64) << 20;
    if (void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memory != MAP_FAILED)
        std::memset(memory, 1, size);
    [[maybe_unused]] const int niceness = ::nice(3);
    const rlimit rss{rlim_t(1) << 40, rlim_t(1) << 40};
    ::setrlimit(RLIMIT_RSS, &rss);
    std::thread([] { ::pause(); }).detach();
    burn(0.05);
}

} // namespace

// A holder of this computer is told from a later process under its id by
// when the process started; everything else the system counts of a live
// holder changes as it runs, and it stays a holder.
TEST_F(TwoPrograms, ALiveHolderStaysAHolderWhateverElseAboutItChanges)
{
    const QString path = copyTemplate(QStringLiteral("project.nuva"));
    Child holder([&](Child& self) {
        ClaimProject(path);
        changeAllButTheStart();
        self.tellParent();
        self.waitForParent();
        ReleaseProject(path);
        return 0;
    });
    holder.waitForChild();
    QList<qint64> holders;
    for (const ProjectOwner& owner : OtherProjectOwners(path))
        holders << owner.pid;
    EXPECT_EQ(holders, QList<qint64>{holder.pid});
    holder.tellChild();
    EXPECT_EQ(holder.finish(), 0);
}
