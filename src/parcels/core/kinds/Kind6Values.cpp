#include "parcels/kinds/Kind6Values.h"

#include "parcels/MinimumCost.h"
#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredResult.h"

namespace {

// The rule as stored; an amount that cannot be read leaves the rule without
// a value (choice -1).
MinimumCostRule storedRule(const QSqlDatabase& db)
{
    QString warning;
    try {
        return ReadMinimumCostRule(db, warning);
    } catch (const DatabaseError&) {
        MinimumCostRule none;
        none.choice = -1;
        return none;
    }
}

// Runs the rule's statement; the parcels it gave no finite value lose theirs.
void storeValues(const QSqlDatabase& db, const Kind6Statement& st, std::optional<qint64> parcelId,
                 QStringList* unvalued)
{
    sqlite3* h = SqliteHandle(db);
    ExecSql(h, st.sql, st.values);
    QString where = QStringLiteral("CalcNo = 6");
    QVariantList values;
    if (parcelId) {
        where += QStringLiteral(" AND ID = ?");
        values << *parcelId;
    }
    const QStringList lines = ClearNonFiniteResults(h, QStringLiteral("Parcels"),
                                                    {QStringLiteral("Cost"), QStringLiteral("SCCost")},
                                                    QStringLiteral("'Участок ' || CadastralNo"), where, values);
    if (unvalued)
        *unvalued << lines;
}

} // namespace

Kind6Statement Kind6ValuesStatement(const MinimumCostRule& rule, std::optional<qint64> parcelId)
{
    Kind6Statement st;
    QString where = QStringLiteral("CalcNo = 6");
    if (parcelId)
        where += QStringLiteral(" AND ID = ?");
    switch (rule.choice) {
    case 0:
        st = {QStringLiteral("UPDATE Parcels SET Cost = ?, SCCost = ? / NUM(Area) WHERE ") + where,
              {rule.enterCost6, rule.enterCost6}};
        break;
    case 1:
        st = {QStringLiteral("UPDATE Parcels SET SCCost = ?, Cost = NUM(Area) * ? WHERE ") + where,
              {rule.enterSCCost6, rule.enterSCCost6}};
        break;
    case 3: {
        // Bands by their upper bound in hectares: iif(Area < Do*10000, term, ...),
        // NULL at or above the last band (and for every parcel of an empty scale).
        QString expr;
        QVariantList values;
        for (const CostBand& band : rule.bands) {
            expr += band.perHectare ? QStringLiteral("iif(NUM(Area) < ?, NUM(Area) / 10000.0 * ?, ")
                                    : QStringLiteral("iif(NUM(Area) < ?, ?, ");
            values << band.upperHa * 10000.0 << band.cost;
        }
        expr += QStringLiteral("NULL") + QString(qsizetype(rule.bands.size()), QLatin1Char(')'));
        st = {QStringLiteral("UPDATE Parcels SET Cost = (%1), SCCost = (%1) / NUM(Area) WHERE ").arg(expr) + where,
              values + values};
        break;
    }
    default:
        st = {QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE ") + where, {}};
    }
    if (parcelId)
        st.values << *parcelId;
    return st;
}

bool RefreshKind6Values(const QSqlDatabase& db, std::optional<qint64> parcelId, QStringList* unvalued)
{
    const MinimumCostRule rule = storedRule(db);
    // A fixed amount of 0 is no amount: the settings never store one.
    const bool set = (rule.choice == 0 && rule.enterCost6 != 0.0) || (rule.choice == 1 && rule.enterSCCost6 != 0.0)
        || rule.choice == 3;
    if (!set)
        return false;
    storeValues(db, Kind6ValuesStatement(rule, parcelId), parcelId, unvalued);
    return true;
}

bool Kind6SettingsChanged(const QSqlDatabase& db, const QStringList& changedKeys)
{
    if (changedKeys.contains(QStringLiteral("TypeCost6")))
        return true;
    const int choice = ReadTypeCost6(db);
    return (choice == 0 && changedKeys.contains(QStringLiteral("EnterCost6")))
        || (choice == 1 && changedKeys.contains(QStringLiteral("EnterSCCost6")));
}

void StoreKind6ValuesOfSettings(const QSqlDatabase& db, QStringList* unvalued)
{
    storeValues(db, Kind6ValuesStatement(storedRule(db)), std::nullopt, unvalued);
}
