#include "shell/WriteLock.h"

#include "platform/Feedback.h"
#include "platform/RunningJob.h"
#include "shell/Database.h"
#include "shell/hold/FileHolders.h"
#include "shell/hold/ProjectOwners.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>

namespace {

thread_local QString lastRefusal;
thread_local quint64 refusals = 0;

void refuse(const QString& text)
{
    lastRefusal = text;
    ++refusals;
}

// How often a job's wait looks at the lock, and how often it reads the
// holder's file beside the project again (what it runs may change).
constexpr int kLookMs = 20;
constexpr int kHolderReadMs = 1000;
// A lock that no other program holds (SQLite's own blink: a checkpoint, the
// log's index rebuilt) is tried again this many times, kBlinkMs apart, even on
// the window thread, before the write is refused.
constexpr int kBlinkTries = 10;
constexpr int kBlinkMs = 2;

bool onWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString projectPath(sqlite3* handle)
{
    const char* file = sqlite3_db_filename(handle, "main");
    return file ? QString::fromUtf8(file) : QString();
}

qint64 writerOf(sqlite3* handle)
{
    return LogWriterProcess(ConnectionFileHold(handle));
}

// Who holds the lock, given the process that holds it (see LogWriterProcess).
QString holderText(sqlite3* handle, qint64 writer)
{
    if (writer > 0 && writer == QCoreApplication::applicationPid())
        return QStringLiteral("другое действие этой программы");
    const QString path = projectPath(handle);
    const QList<ProjectOwner> owners = path.isEmpty() ? QList<ProjectOwner>() : OtherProjectOwners(path);
    QList<ProjectOwner> named;
    for (const ProjectOwner& owner : owners)
        if (writer > 0 ? owner.pid == writer : !owner.command.isEmpty())
            named << owner;
    // The lock's holder unknown (a program on another computer): the copies
    // that say they run a command, or every copy there is.
    if (writer < 0 && named.isEmpty())
        named = owners;
    if (named.isEmpty())
        return QStringLiteral("другая программа");
    QStringList who;
    for (const ProjectOwner& owner : named)
        who << ProjectOwnerActivityText(owner);
    return (named.size() == 1 ? QStringLiteral("другая копия программы: ")
                              : QStringLiteral("одна из других копий программы: "))
        + who.join(QStringLiteral("; "));
}

QString refusalText(const QString& holder)
{
    return QStringLiteral("Проект сейчас изменяет %1. Изменение не записано: повторите его, когда там закончат.")
        .arg(holder);
}

// A job's wait, from SQLite's first call to its last: the status line the
// job had before it, and who holds the project as last read.
struct JobWait {
    bool shown = false;
    bool holderSeen = false; // another process was seen holding the lock
    QString before;
    QString holder;
    QElapsedTimer sinceRead;
    QElapsedTimer sinceStart;
};
thread_local JobWait jobWait;
// How long a job's wait lasts at most (LockWaitBound); negative: until the
// lock is let go or the job is cancelled.
thread_local int jobWaitBoundMs = -1;

// A job's wait: until nobody else holds the lock, or the job is cancelled,
// its status line saying who holds the project meanwhile.
int waitInJob(sqlite3* handle, Feedback& job, int count)
{
    JobWait& wait = jobWait;
    if (count == 0) {
        wait = JobWait();
        wait.sinceStart.start();
    }
    const auto restore = [&] {
        if (wait.shown)
            job.SetStatus(wait.before);
        wait.shown = false;
    };
    for (;;) {
        const qint64 writer = writerOf(handle);
        if (job.IsCanceled()) {
            if (wait.holder.isEmpty())
                wait.holder = holderText(handle, writer);
            restore();
            refuse(QStringLiteral("Ожидание прервано: проект изменяет %1.").arg(wait.holder));
            return 0;
        }
        if (jobWaitBoundMs >= 0 && wait.sinceStart.isValid() && wait.sinceStart.elapsed() >= jobWaitBoundMs) {
            restore();
            refuse(refusalText(holderText(handle, writer)));
            return 0;
        }
        // Nobody holds the lock now: SQLite tries again.
        if (writer == 0 && (count < kBlinkTries || wait.holderSeen)) {
            restore();
            wait.holderSeen = false;
            ::usleep(kBlinkMs * 1000);
            return 1;
        }
        if (writer > 0 && !wait.holderSeen) {
            wait.holderSeen = true;
            wait.sinceRead.invalidate(); // a new holder is read at once
        }
        if (!wait.sinceRead.isValid() || wait.sinceRead.elapsed() >= kHolderReadMs) {
            wait.holder = holderText(handle, writer);
            wait.sinceRead.start();
            if (!wait.shown)
                wait.before = job.Status();
            wait.shown = true;
            const QString text = QStringLiteral("Ожидание: проект изменяет %1").arg(wait.holder);
            if (job.Status() != text)
                job.SetStatus(text);
        }
        ::usleep(kLookMs * 1000);
        // A holder this process cannot see (or SQLite's own blink that
        // outlasts the tries) lets go only when SQLite's next try gets the
        // lock; the line stays until the job says what it does next.
        if (writer <= 0)
            return 1;
    }
}

int waitForLock(void* context, int count)
{
    auto* handle = static_cast<sqlite3*>(context);
    if (count == 0)
        lastRefusal.clear();
    if (Feedback* job = RunningJobReport())
        return waitInJob(handle, *job, count);
    const qint64 writer = writerOf(handle);
    // A holder this process cannot see yet (an open before it has read the
    // log, a file without one) is waited for as before: the open's own wait.
    if (onWindowThread() && writer >= 0) {
        if (writer == 0 && count < kBlinkTries) {
            ::usleep(kBlinkMs * 1000);
            return 1;
        }
        refuse(refusalText(holderText(handle, writer)));
        return 0;
    }
    if (qint64(count) * 10 >= BusyTimeoutMs()) {
        refuse(refusalText(holderText(handle, writer)));
        return 0;
    }
    ::usleep(10000);
    return 1;
}

} // namespace

void WaitForLocksTheProgramsWay(sqlite3* handle)
{
    sqlite3_busy_handler(handle, waitForLock, handle);
}

void NeverWaitForLocks(sqlite3* handle)
{
    sqlite3_busy_handler(handle, nullptr, nullptr);
}

LockWaitBound::LockWaitBound(int ms) : outer_(jobWaitBoundMs)
{
    jobWaitBoundMs = ms;
}

LockWaitBound::~LockWaitBound()
{
    jobWaitBoundMs = outer_;
}

QString WriteLockHolderText(sqlite3* handle)
{
    return holderText(handle, writerOf(handle));
}

QString TakeWriteLockRefusal()
{
    return std::exchange(lastRefusal, QString());
}

quint64 WriteLockRefusals()
{
    return refusals;
}
