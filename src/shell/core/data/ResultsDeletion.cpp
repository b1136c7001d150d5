/*
 * Stores a change and the deletion of the results it makes stale in one transaction on a job's
 * connection. WriteChangeWithResults, on the window thread, has the host run the job and turns the
 * outcome into a return value or an exception. The job opens the write transaction, deletes the
 * results, passes the change to the window thread and commits last. A way out before that commit
 * leaves the savepoint unreleased, so its destructor rolls both back.
 */
#include "shell/data/ResultsDeletion.h"

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/TableWrites.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/JobHost.h"
#include "shell/data/SqlStatement.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <exception>
#include <optional>
#include <sqlite3.h>

namespace {

constexpr int kCheckOps = 100000; // steps of a statement between two polls of the cancel

bool onWindowThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the work on the window thread while the job waits for it: false when
// the job's «Отмена» came before the window thread took it up (it is then
// never run). Once taken up it is waited for to its end, since it works on
// the job's connection. Its exception is thrown here.
bool runOnWindowThread(Feedback& feedback, const std::function<void()>& work)
{
    // A queued call waited for on the window thread itself would never be taken up, and without an
    // application there is no event loop to deliver it: in both cases the work runs in place.
    if (onWindowThread() || !QCoreApplication::instance()) {
        work();
        return true;
    }
    enum class Stage { Waiting, Running, Done, Dropped };
    struct Shared {
        QMutex mutex;
        QWaitCondition changed;
        Stage stage = Stage::Waiting;
        std::exception_ptr error;
    };
    // Shared ownership, because a dropped call stays in the window thread's queue after this
    // function has returned and still reads the stage when it is delivered.
    const auto shared = std::make_shared<Shared>();
    const QMetaObject::Connection canceled = QObject::connect(&feedback, &Feedback::canceled, [shared] {
        // The lock keeps this wake from falling between the waiting loop's check of the cancel and
        // its wait, where it would be lost.
        const QMutexLocker lock(&shared->mutex);
        shared->changed.wakeAll();
    });
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, work] {
            {
                const QMutexLocker lock(&shared->mutex);
                if (shared->stage == Stage::Dropped)
                    return;
                // From here the waiting side no longer drops the call, so whatever the work refers
                // to on the job's stack stays alive until Done.
                shared->stage = Stage::Running;
            }
            std::exception_ptr error;
            try {
                // Run with the mutex free: a cancel signalled from this same thread during the
                // work enters the handler above, which locks that mutex.
                work();
            } catch (...) {
                error = std::current_exception();
            }
            const QMutexLocker lock(&shared->mutex);
            shared->error = error;
            shared->stage = Stage::Done;
            shared->changed.wakeAll();
        },
        Qt::QueuedConnection);
    bool ran = true;
    {
        QMutexLocker lock(&shared->mutex);
        // The stage decides, not the wake: a wake by a cancel while the work is Running only leads
        // to another wait.
        while (shared->stage != Stage::Done) {
            if (shared->stage == Stage::Waiting && feedback.IsCanceled()) {
                shared->stage = Stage::Dropped;
                ran = false;
                break;
            }
            shared->changed.wait(&shared->mutex);
        }
    }
    QObject::disconnect(canceled);
    // Read without the lock: after Done nobody writes it any more, and a Dropped call returns
    // before touching it.
    if (shared->error)
        std::rethrow_exception(shared->error);
    return ran;
}

class ResultsDeletionJob : public DatabaseJob {
public:
    ResultsDeletionJob(const QString& path, DependentReset reset, ChangeOnConnection change, const void* origin)
        : DatabaseJob(path), reset_(std::move(reset)), change_(std::move(change)), origin_(origin)
    { }

protected:
    JobResult RunOn(QSqlDatabase& connection, Feedback& feedback) override
    {
        sqlite3* db = SqliteHandle(connection);
        const WriteOrigin origin(origin_);
        feedback.SetStatus(QStringLiteral("Удаление результатов расчёта"));
        ChangeWithResults done;
        std::optional<Savepoint> transaction;
        if (!BeginWriting(transaction, db, feedback))
            return JobResult::Canceled();
        try {
            // The deletion's statements have no measured course: the bar stays without a figure.
            feedback.SetProgress(0, 0);
            // Lives only inside the try block, so it is gone before the commit below and before a
            // rollback by the savepoint, and cannot interrupt either.
            const SqliteProgressCheck cancel(db, kCheckOps, [&feedback] { return feedback.IsCanceled(); });
            ApplyDependentReset(db, reset_);
            if (feedback.IsCanceled())
                return JobResult::Canceled();
            if (change_) {
                feedback.SetStatus(QStringLiteral("Запись изменения"));
                // Capturing by reference holds because the call returns either after the work has
                // ended or with the work never to be run.
                if (!runOnWindowThread(feedback, [&] { done.value = change_(db); }))
                    return JobResult::Canceled();
            }
            // A cancel that came while the change was being written takes effect here: the change
            // has run to its end, but is rolled back.
            if (feedback.IsCanceled())
                return JobResult::Canceled();
        } catch (const ChangeDeclined&) {
            done.declined = true;
            // A No is an answer, not a failure: it travels as a finished job with the flag set,
            // and the unreleased transaction undoes what was already deleted.
            return JobResult::Done(done);
        } catch (const DatabaseError&) {
            // A statement stopped by the cancel check surfaces as a database error; with the
            // cancel set it is reported as a cancel, otherwise it is a real failure.
            if (feedback.IsCanceled())
                return JobResult::Canceled();
            throw;
        }
        transaction->release();
        feedback.SetProgress(1, 1);
        return JobResult::Done(done);
    }

private:
    DependentReset reset_;
    ChangeOnConnection change_;
    const void* origin_;
};

} // namespace

std::unique_ptr<Job> MakeResultsDeletionJob(const QString& projectPath, const DependentReset& reset,
                                            ChangeOnConnection change, const void* origin)
{
    return std::make_unique<ResultsDeletionJob>(projectPath, reset, std::move(change), origin);
}

std::optional<qint64> WriteChangeWithResults(const JobHost& jobs, const QString& projectPath, sqlite3* db,
                                             const DependentReset& reset, const ChangeOnConnection& change,
                                             const void* origin)
{
    // The caller must check for nullopt: it means that nothing was written here, not that the
    // change returned nothing.
    if (!reset.any() || !db || !sqlite3_get_autocommit(db) || projectPath.isEmpty() || !onWindowThread())
        return std::nullopt;
    const JobResult r = jobs.run(MakeResultsDeletionJob(projectPath, reset, change, origin),
                                 QStringLiteral("Удаление результатов расчёта"));
    // A job that failed without giving a text is reported like a cancel, as there is no reason to
    // show.
    if (r.WasCanceled() || (!r.Succeeded() && r.error.isEmpty()))
        throw DatabaseError(QStringLiteral("Изменение не сохранено: запись изменения с удалением результатов расчёта "
                                           "отменена — ни изменение, ни удаление не записаны."));
    if (!r.Succeeded())
        throw DatabaseError(QStringLiteral("Изменение не сохранено, результаты расчёта не удалены: %1").arg(r.error));
    const ChangeWithResults done = r.Value<ChangeWithResults>();
    if (done.declined)
        throw ChangeDeclined();
    return done.value;
}
