// A database job works on a connection of its own, opened in its pool thread
// and removed when it returns.
#include "shell/data/DatabaseJob.h"
#include "shell/data/KeyReadJob.h"
#include "shell/hold/FileHolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// What a job saw of its connection (the job object itself is freed in its
// pool thread when it returns).
struct Seen {
    QString connectionName;
    QThread* thread = nullptr;
    bool openDuringRun = false;
};

class SqlJob : public DatabaseJob {
public:
    SqlJob(const QString& path, Seen* seen, std::function<JobResult(QSqlDatabase&)> work)
        : DatabaseJob(path), seen_(seen), work_(std::move(work))
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback&) override
    {
        seen_->connectionName = db.connectionName();
        seen_->thread = QThread::currentThread();
        seen_->openDuringRun = db.isOpen() && QSqlDatabase::contains(db.connectionName());
        return work_(db);
    }

private:
    Seen* seen_;
    std::function<JobResult(QSqlDatabase&)> work_;
};

int Count(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM t")) || !q.next())
        throw DatabaseError(q.lastError().text());
    return q.value(0).toInt();
}

JobResult RunJob(JobRunner& runner, const QString& path, Seen* seen, std::function<JobResult(QSqlDatabase&)> work)
{
    EXPECT_NE(runner.Start(std::make_unique<SqlJob>(path, seen, std::move(work))), nullptr);
    EXPECT_TRUE(runner.WaitForFinished(20000));
    return runner.LastResult();
}

} // namespace

TEST(DatabaseJob, OwnConnectionSeesCommittedRowsAndIsRemovedAfterwards)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("project.nuva"));
    const QString windowConnection = QStringLiteral("job-test-window");
    {
        QSqlDatabase db = OpenConnection(path, windowConnection, OpenMode::Create);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)")));
        ASSERT_TRUE(db.transaction());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO t DEFAULT VALUES")));
        ASSERT_TRUE(db.commit());
        // Still open in the window thread: not seen by the job.
        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO t DEFAULT VALUES")));

        JobRunner runner;
        Seen reader;
        JobResult r = RunJob(runner, path, &reader, [](QSqlDatabase& own) { return JobResult::Done(Count(own)); });
        EXPECT_TRUE(r.Succeeded()) << r.error.toStdString();
        EXPECT_EQ(r.value.toInt(), 3);
        EXPECT_TRUE(reader.openDuringRun);
        EXPECT_NE(reader.thread, QCoreApplication::instance()->thread());
        EXPECT_NE(reader.connectionName, windowConnection);
        EXPECT_FALSE(QSqlDatabase::contains(reader.connectionName));
        ASSERT_TRUE(db.rollback());

        // A job that writes commits itself; the window thread then sees the row.
        Seen writer;
        r = RunJob(runner, path, &writer, [](QSqlDatabase& own) {
            QSqlQuery w(own);
            if (!own.transaction() || !w.exec(QStringLiteral("INSERT INTO t DEFAULT VALUES")) || !own.commit())
                return JobResult::Failed(w.lastError().text());
            return JobResult::Done();
        });
        EXPECT_TRUE(r.Succeeded()) << r.error.toStdString();
        EXPECT_EQ(Count(db), 4);
        EXPECT_NE(writer.connectionName, reader.connectionName);
        EXPECT_FALSE(QSqlDatabase::contains(writer.connectionName));

        // A failing query: the error comes back as the result's text and the
        // connection is removed all the same.
        Seen failing;
        r = RunJob(runner, path, &failing, [](QSqlDatabase& own) -> JobResult {
            QSqlQuery w(own);
            if (!w.exec(QStringLiteral("SELECT * FROM missing_table")))
                throw DatabaseError(QStringLiteral("Ошибка запроса: ") + w.lastError().text());
            return JobResult::Done();
        });
        EXPECT_EQ(r.outcome, JobResult::Outcome::Failed);
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("Ошибка запроса: "))) << r.error.toStdString();
        EXPECT_FALSE(QSqlDatabase::contains(failing.connectionName));
    }
    CloseConnection(windowConnection);
}

TEST(DatabaseJob, MissingFileIsAnErrorOfTheResult)
{
    QTemporaryDir dir;
    const QStringList before = QSqlDatabase::connectionNames();
    JobRunner runner;
    bool ran = false;
    Seen seen;
    const JobResult r = RunJob(runner, dir.filePath(QStringLiteral("нет.nuva")), &seen, [&](QSqlDatabase&) {
        ran = true;
        return JobResult::Done();
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(r.outcome, JobResult::Outcome::Failed);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("Отсутствует файл"))) << r.error.toStdString();
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
}

namespace {

// The record locks this process holds on the file (Linux /proc/locks: "n:
// POSIX ADVISORY READ pid maj:min:inode start end").
int OwnLocksOn(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    const QString inode = QString::number(st.st_ino);
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        if (f.size() >= 6 && f[4] == QString::number(QCoreApplication::applicationPid())
            && f[5].section(u':', 2) == inode)
            ++n;
    }
    return n;
}

} // namespace

// Locks belong to the process and a plain close of any descriptor of the
// file ends them all: a job's connection must leave the window thread's
// connection its locks, or another program takes the project's write-ahead
// log for a stale one and deletes it with the rows written since.
TEST(DatabaseJob, OwnConnectionLeavesTheWindowConnectionItsLocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("project.nuva"));
    const QString windowConnection = QStringLiteral("job-test-locks");
    {
        QSqlDatabase db = OpenConnection(path, windowConnection, OpenMode::Create);
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)")));
        EXPECT_EQ(Count(db), 0);
        const int held = OwnLocksOn(path);
        if (held < 0)
            GTEST_SKIP() << "no /proc/locks";
        ASSERT_GT(held, 0);
        JobRunner runner;
        Seen seen;
        const JobResult r = RunJob(runner, path, &seen, [](QSqlDatabase& own) { return JobResult::Done(Count(own)); });
        EXPECT_TRUE(r.Succeeded()) << r.error.toStdString();
        // How many ranges SQLite holds at a moment varies; a plain close
        // would have left none.
        EXPECT_GT(OwnLocksOn(path), 0);
        EXPECT_EQ(ReadFileHead(path, 16), QByteArray("SQLite format 3", 16));
        EXPECT_GT(OwnLocksOn(path), 0);
        EXPECT_EQ(ReadFileHead(dir.filePath(QStringLiteral("нет.nuva")), 16), std::nullopt);
    }
    CloseConnection(windowConnection);
}

// The key-reading job's result is the keys in the statement's order; a
// cancelled read keeps none.
TEST(DatabaseJob, KeyReadJobReturnsTheKeysInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.nuva"));
    {
        QSqlDatabase db = OpenConnection(path, QStringLiteral("key-job-test"), OpenMode::Create);
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO t (id, v) VALUES (1, 30), (2, 10), (3, 20)")));
    }
    CloseConnection(QStringLiteral("key-job-test"));
    const DataSet::KeyQuery query{
        path, QStringLiteral("SELECT id FROM t WHERE v > :least ORDER BY v"), {{QStringLiteral("least"), 15}}, 3};
    for (const bool cancel : {false, true}) {
        Feedback feedback;
        if (cancel)
            feedback.Cancel();
        const JobResult r = KeyReadJob(query).Run(feedback);
        EXPECT_EQ(r.outcome, cancel ? JobResult::Outcome::Canceled : JobResult::Outcome::Done) << r.error.toStdString();
        EXPECT_EQ(r.Value<std::vector<qint64>>(), cancel ? std::vector<qint64>{} : (std::vector<qint64>{3, 1}));
    }
}
