#include "shell/data/ResultsDeletion.h"

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/JobHost.h"
#include "shell/data/SqlStatement.h"

#include <QCoreApplication>
#include <QThread>
#include <optional>
#include <sqlite3.h>

namespace {

constexpr int kCheckOps = 100000; // steps of a statement between two polls of the cancel

class ResultsDeletionJob : public DatabaseJob {
public:
    ResultsDeletionJob(const QString& path, QStringList statements)
        : DatabaseJob(path), statements_(std::move(statements))
    { }

protected:
    JobResult RunOn(QSqlDatabase& connection, Feedback& feedback) override
    {
        sqlite3* db = SqliteHandle(connection);
        feedback.SetStatus(QStringLiteral("Удаление результатов расчёта"));
        std::optional<Savepoint> transaction;
        try {
            transaction.emplace(db);
            const SqliteProgressCheck cancel(db, kCheckOps, [&feedback] { return feedback.IsCanceled(); });
            for (int i = 0; i < statements_.size(); ++i) {
                // One statement's course is not measured: the bar stays without a figure.
                feedback.SetProgress(i, statements_.size() > 1 ? statements_.size() : 0);
                if (feedback.IsCanceled())
                    return JobResult::Canceled(0);
                ExecSql(db, statements_[i]);
            }
        } catch (const DatabaseError&) {
            if (feedback.IsCanceled())
                return JobResult::Canceled(0);
            throw;
        }
        transaction->release();
        feedback.SetProgress(statements_.size(), statements_.size());
        return JobResult::Done(int(statements_.size()));
    }

private:
    QStringList statements_;
};

} // namespace

std::unique_ptr<Job> MakeResultsDeletionJob(const QString& projectPath, const QStringList& statements)
{
    return std::make_unique<ResultsDeletionJob>(projectPath, statements);
}

void DeleteResultsBeforeChange(const JobHost& jobs, const QString& projectPath, sqlite3* db, DependentReset& reset)
{
    if (reset.statements.isEmpty() || !db || !sqlite3_get_autocommit(db) || projectPath.isEmpty()
        || !QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    const JobResult r
        = jobs.run(MakeResultsDeletionJob(projectPath, reset.statements), QStringLiteral("Удаление результатов расчёта"));
    if (r.WasCanceled() || (!r.Succeeded() && r.error.isEmpty()))
        throw DatabaseError(QStringLiteral("Изменение не сохранено: удаление результатов расчёта отменено."));
    if (!r.Succeeded())
        throw DatabaseError(QStringLiteral("Изменение не сохранено: результаты расчёта не удалены (%1).").arg(r.error));
    reset.statements.clear();
}
