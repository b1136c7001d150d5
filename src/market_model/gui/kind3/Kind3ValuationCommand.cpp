/*
 * Runs the valuation as one straight sequence: refuse, store the pending edit, run the job, apply
 * its result, then show the messages and hand the result back to the caller.
 */
#include "market_model/kind3/Kind3ValuationCommand.h"

#include "grid/PageJobs.h"
#include "market_model/Kind3Valuation.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

JobResult RunKind3Valuation(Tdm& module, qint64 groupId)
{
    if (groupId == 0)
        return JobResult::Canceled();
    const QString refusal = module.changeRefusal();
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        return JobResult::Failed(refusal);
    }
    // The job reads what the window thread has stored.
    if (module.adtParcels3St->isActive() && module.adtParcels3St->state() != DataSetState::Browse)
        PostDataSet(*module.adtParcels3St);
    const JobResult result = RunPageJob(std::make_unique<Kind3ValuationJob>(module, groupId),
                                        QStringLiteral("Расчет удельного показателя стоимости"));
    // Applied whatever the outcome and before the message boxes, so the program's state is up to
    // date while they wait.
    ApplyKind3ValuationResult(module.session(), result);
    const QVariantMap outcome = result.value.toMap();
    // Cleared values count too: a run that stores 0 and clears 5 still sets the flag. Entries
    // missing from the result read as 0 and set nothing.
    if (outcome.value(QStringLiteral("parcelsStored")).toInt() > 0
        || outcome.value(QStringLiteral("parcelsCleared")).toInt() > 0)
        module.RequeryFlags[0] = 1; // the parcel register shows the new values when shown again
    const QStringList reports = outcome.value(QStringLiteral("messages")).toStringList();
    if (!reports.isEmpty())
        ShowMessageBox(reports.join(u'\n'), MSG_INFO);
    if (result.outcome == JobResult::Outcome::Failed)
        ShowMessageBox(result.error, MSG_ERROR);
    return result;
}
