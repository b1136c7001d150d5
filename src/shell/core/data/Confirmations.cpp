/*
 * Gets the user's consent to delete results that a change makes stale, and deletes them together
 * with the change. ConfirmReset gathers the consent in the module's pending reset;
 * StoreWithDependentReset takes that reset and runs it with the change as one unit.
 * ApplyDependentReset looks at the file again inside the transaction, asks about results not yet
 * agreed to, and throws to stop the change.
 */
#include "shell/data/Confirmations.h"

#include "platform/Feedback.h"
#include "platform/Job.h"
#include "platform/RunningJob.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/ResultsDeletion.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QCoreApplication>
#include <QThread>

bool ResultsStored(sqlite3* db, const StoredResults& results)
{
    return !QueryValue(db, results.existsSql).isNull();
}

bool ConfirmReset(Tdm& module, const QString& resultsId)
{
    // An id the module does not know has nothing to delete and counts as a Yes, as does one
    // already agreed to.
    const StoredResults* results = module.findResults(resultsId);
    if (!results || module.pendingReset().agreed.contains(resultsId))
        return true;
    DependentReset reset = module.resetOf(resultsId);
    if (ResultsStored(module.handle(), *results)) {
        if (!module.ask(results->question))
            return false;
        reset.agreed << resultsId;
    }
    module.addPendingReset(reset);
    return true;
}

void StoreWithDependentReset(Tdm& module, const std::function<void(sqlite3* db)>& change)
{
    // Copied and discarded before anything can throw, so a refused or failed change leaves no
    // deletion behind for the next command.
    const DependentReset reset = module.pendingReset();
    module.discardPendingReset();
    if (const QString refusal = module.changeRefusal(); !refusal.isEmpty())
        throw DatabaseError(refusal);
    sqlite3* window = module.handle();
    // An empty result means the change was not written there, and the window's connection does it
    // below. The zero only satisfies the callback's return type.
    const auto written = WriteChangeWithResults(module.jobs(), module.database().databaseName(), window, reset, [&](sqlite3* db) {
        change(db);
        return qint64(0);
    });
    if (written)
        return;
    // The same steps in the same order: deletions first, so a No is thrown before the change runs.
    // The savepoint is released only after both.
    Savepoint sp(window);
    ApplyDependentReset(window, reset);
    change(window);
    sp.release();
}

ChangeDeclined::ChangeDeclined()
    : DatabaseError(QStringLiteral("Изменения не сохранены: результаты расчёта, вычисленные по прежним данным, "
                                   "оставлены."))
{ }

namespace {

// The question put in the change's transaction: at once on the window
// thread, else on it while the running job waits (nullopt: its «Отмена»).
std::optional<bool> askInTransaction(const DependentReset& reset, const QString& question)
{
    // With nobody to ask the answer is No, which keeps the stored results and stops the change.
    if (!reset.ask)
        return false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return reset.ask(question);
    Feedback* feedback = RunningJobReport();
    if (!feedback)
        return false;
    feedback->SetStatus(QStringLiteral("Ожидание ответа на вопрос об удалении результатов расчёта: пока он не дан, "
                                       "другие копии программы не могут записывать в проект"));
    // The lambda carries its own copies of prompt and question, as it is run on another thread.
    const std::optional<bool> yes = AskOnWindowThread(*feedback, [ask = reset.ask, question] { return ask(question); });
    feedback->SetStatus(QStringLiteral("Удаление результатов расчёта"));
    return yes;
}

} // namespace

void ApplyDependentReset(sqlite3* db, const DependentReset& reset)
{
    for (const StoredResults& results : reset.results) {
        if (!ResultsStored(db, results))
            continue;
        if (!reset.agreed.contains(results.id)) {
            const std::optional<bool> yes = askInTransaction(reset, results.question);
            // Cancel and No are told apart, so this test must come before the value is read.
            // Results deleted in earlier rounds come back with the caller's rollback.
            if (!yes)
                throw DatabaseError(QStringLiteral("Изменение не сохранено: отменено на вопросе об удалении "
                                                   "результатов расчёта."));
            if (!*yes)
                throw ChangeDeclined();
        }
        for (const QString& sql : results.deleteSql)
            ExecSql(db, sql);
    }
}
