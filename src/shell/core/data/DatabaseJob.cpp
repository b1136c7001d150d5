/*
 * Wraps a job's work in a connection opened for it alone, and turns a database error met while the
 * job is cancelled into a cancel.
 */
#include "shell/data/DatabaseJob.h"

#include "platform/Feedback.h"
#include "shell/data/SqlStatement.h"

#include <QThread>
#include <atomic>

QString DatabaseJob::UniqueConnectionName()
{
    // The number tells apart jobs that the same pool thread runs in turn.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("job-%1-%2")
        .arg(QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())), QString::number(++counter));
}

JobResult DatabaseJob::Run(Feedback& feedback)
{
    // Declared before db, so db is destroyed first: Qt wants no QSqlDatabase left when its
    // connection is removed.
    struct Closer {
        QString name;
        ~Closer() { CloseConnection(name); }
    } closer{UniqueConnectionName()};
    QSqlDatabase db;
    try {
        db = OpenConnection(path_, closer.name, mode_);
    } catch (const DatabaseError&) {
        // The open stops at the job's cancel (its read of the schema): a
        // cancel, not a failure.
        if (feedback.IsCanceled())
            return JobResult::Canceled();
        throw;
    }
    return RunOn(db, feedback);
}

bool BeginWriting(std::optional<Savepoint>& transaction, sqlite3* db, const Feedback& feedback)
{
    try {
        transaction.emplace(db);
    } catch (const DatabaseError&) {
        if (feedback.IsCanceled())
            return false;
        throw;
    }
    return true;
}
