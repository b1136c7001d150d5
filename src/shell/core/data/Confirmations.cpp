#include "shell/data/Confirmations.h"

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

bool ConfirmReset(Tdm& module, const QString& resultsId)
{
    if (!module.session().resultsExist(resultsId) || module.pendingReset().contains(resultsId))
        return true;
    const StoredResults* results = module.findResults(resultsId);
    if (!results)
        return true;
    if (!module.ask(results->question))
        return false;
    module.addPendingReset(module.resetOf(resultsId));
    return true;
}

void StoreWithDependentReset(Tdm& module, const std::function<void()>& change)
{
    try {
        if (const QString refusal = module.changeRefusal(); !refusal.isEmpty())
            throw DatabaseError(refusal);
        module.deletePendingResultsFirst();
        Savepoint sp(module.handle());
        module.applyPendingReset();
        change();
        sp.release();
    } catch (...) {
        module.discardPendingReset();
        throw;
    }
    module.commitPendingReset();
}

void ApplyDependentReset(sqlite3* db, const DependentReset& reset)
{
    for (const QString& sql : reset.statements)
        ExecSql(db, sql);
}
