#include "shell/data/Confirmations.h"

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

bool ConfirmResetKind1Results(Tdm& module)
{
    if (!module.session().kind1SoilResultsExist || module.pendingReset().kind1Soil)
        return true;
    if (!module.ask(QStringLiteral("При изменении данных будут удалены значения УПКС по 1 ВР. Сохранить изменения?")))
        return false;
    module.addPendingReset({.kind1Soil = true, .kind1Parcels = true});
    return true;
}

bool ConfirmResetKind1Parcels(Tdm& module)
{
    if (!module.session().kind1ParcelResultsExist || module.pendingReset().kind1Parcels)
        return true;
    if (!module.ask(
            QStringLiteral("При изменении данных будут удалены значения УПКС участков по 1 ВР. Сохранить изменения?")))
        return false;
    module.addPendingReset({.kind1Parcels = true});
    return true;
}

bool ConfirmResetKind3Results(Tdm& module)
{
    if (!module.session().kind3ResultsExist || module.pendingReset().kind3)
        return true;
    if (!module.ask(QStringLiteral("При изменении данных будут удалены значения УПКС по 3 ВР. Сохранить изменения?")))
        return false;
    module.addPendingReset({.kind3 = true});
    return true;
}

void StoreWithDependentReset(Tdm& module, const std::function<void()>& change)
{
    try {
        if (const QString refusal = module.changeRefusal(); !refusal.isEmpty())
            throw DatabaseError(refusal);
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
    if (reset.kind1Soil)
        ExecSql(db, QStringLiteral("UPDATE ZorPochvy SET SCCost = NULL"));
    if (reset.kind1Soil || reset.kind1Parcels)
        ExecSql(db, QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 1"));
    if (reset.kind3)
        ExecSql(db, QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 3"));
}

bool AllSoilsCalculated(sqlite3* db, qint64 zorId)
{
    QString sql = QStringLiteral("SELECT COUNT(ZorID) FROM ZorPochvy WHERE (SCCost IS NULL OR SCCost = 0)");
    QVariantList values;
    if (zorId != -1) {
        sql += QStringLiteral(" AND ZorID = ?");
        values << zorId;
    }
    return QueryValue(db, sql, values).toLongLong() == 0;
}
