#include "shell/data/Confirmations.h"

#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

bool ask(const QString& text)
{
    return ShowMessageBox(text, MSG_QUESTION) != IDNO;
}

} // namespace

bool ConfirmResetKind1Results()
{
    if (!Kind1SoilResultsExist || dm->pendingReset.kind1Soil)
        return true;
    if (!ask(QStringLiteral("При изменении данных будут удалены значения УПКС по 1 ВР. Сохранить изменения?")))
        return false;
    dm->pendingReset.kind1Soil = true;
    dm->pendingReset.kind1Parcels = true;
    return true;
}

bool ConfirmResetKind1Parcels()
{
    if (!Kind1ParcelResultsExist || dm->pendingReset.kind1Parcels)
        return true;
    if (!ask(QStringLiteral("При изменении данных будут удалены значения УПКС участков по 1 ВР. Сохранить изменения?")))
        return false;
    dm->pendingReset.kind1Parcels = true;
    return true;
}

bool ConfirmResetKind3Results()
{
    if (!Kind3ResultsExist || dm->pendingReset.kind3)
        return true;
    if (!ask(QStringLiteral("При изменении данных будут удалены значения УПКС по 3 ВР. Сохранить изменения?")))
        return false;
    dm->pendingReset.kind3 = true;
    return true;
}

void StoreWithDependentReset(const std::function<void()>& change)
{
    try {
        Savepoint sp(dm->handle());
        dm->applyPendingReset();
        change();
        sp.release();
    } catch (...) {
        dm->discardPendingReset();
        throw;
    }
    dm->commitPendingReset();
}

bool AllSoilsCalculated(qint64 zorId)
{
    DataSet* q = dm->ADOQuery;
    q->close();
    QString sql = QStringLiteral("SELECT COUNT(ZorID) AS CalcData FROM ZorPochvy WHERE (SCCost IS NULL OR SCCost = 0)");
    if (zorId != -1) {
        sql += QStringLiteral(" AND ZorID = :zorID");
        q->setParam(QStringLiteral("zorID"), zorId);
    }
    q->setSql(sql);
    q->open();
    return q->fieldByName(QStringLiteral("CalcData"))->asInteger() == 0;
}
