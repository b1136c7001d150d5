/*
 * Runs a caller's function over the database as a job and hands its number and lines back.
 * RunTransactionJob builds the job from the module's database name, lets a runner execute it, and
 * turns the outcome into a return value or an exception. Inside the job, RunOn takes the
 * transaction, calls the work under a cancel check, and releases only when neither a cancel nor an
 * error came.
 */
#include "shell/data/TransactionJob.h"

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/data/AbortOperation.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <optional>

namespace {

constexpr int kCheckOps = 100000; // steps of a statement between two polls of the cancel

class TransactionJob : public DatabaseJob {
public:
    TransactionJob(const QString& path, QString status, TransactionWork work, TransactionUse use)
        : DatabaseJob(path), status_(std::move(status)), work_(std::move(work)), use_(use)
    { }

protected:
    JobResult RunOn(QSqlDatabase& connection, Feedback& feedback) override
    {
        sqlite3* db = SqliteHandle(connection);
        feedback.SetStatus(status_);
        QStringList lines;
        int done = 0;
        // Declared outside the try block, so it outlives the cancel check; stays empty for
        // ReadsOnly.
        std::optional<Savepoint> transaction;
        if (use_ == TransactionUse::Writes && !BeginWriting(transaction, db, feedback))
            return JobResult::Canceled(0);
        try {
            // The work's course is not measured: the bar stays without a figure.
            feedback.SetProgress(0, 0);
            const SqliteProgressCheck cancel(db, kCheckOps, [&feedback] { return feedback.IsCanceled(); });
            done = work_(connection, lines);
            // The work may return normally although a cancel came between two polls, so the flag
            // is read once more before the release.
            if (feedback.IsCanceled())
                return JobResult::Canceled(0);
        } catch (const DatabaseError&) {
            // An interrupted statement surfaces as a database error; with the cancel flag set, any
            // such error counts as the cancel.
            if (feedback.IsCanceled())
                return JobResult::Canceled(0);
            throw;
        }
        if (transaction)
            transaction->release();
        feedback.SetProgress(1, 1);
        // Added after the release, so a canceled or failed work reports none of its lines.
        for (const QString& line : lines)
            feedback.AddProtocolLine(line);
        return JobResult::Done(done);
    }

private:
    QString status_;
    TransactionWork work_;
    TransactionUse use_;
};

} // namespace

std::unique_ptr<Job> MakeTransactionJob(const QString& projectPath, const QString& status, TransactionWork work,
                                        TransactionUse use)
{
    return std::make_unique<TransactionJob>(projectPath, status, std::move(work), use);
}

int RunTransactionJob(Tdm& module, const QString& status, TransactionWork work,
                      const JobRun& run, QStringList* lines,
                      TransactionUse use)
{
    std::unique_ptr<Job> job = MakeTransactionJob(module.database().databaseName(), status, std::move(work), use);
    const JobResult r = run ? run(std::move(job)) : module.jobs().run(std::move(job), status);
    // Appended before the outcome is judged, so the caller has the protocol even when this throws.
    if (lines)
        *lines << r.protocol;
    // A failure without text counts as a cancel, so DatabaseError below has a message to show.
    if (r.WasCanceled() || (!r.Succeeded() && r.error.isEmpty()))
        throw AbortOperation();
    if (!r.Succeeded())
        throw DatabaseError(r.error);
    return r.value.toInt();
}
