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

// Writes the rule's values; the parcels it would give no finite value are
// left without one.
void storeValues(const QSqlDatabase& db, const Kind6Statement& st, QStringList* unvalued)
{
    const QStringList lines = WriteFiniteResults(SqliteHandle(db), QStringLiteral("Parcels"),
                                                 {{QStringLiteral("Cost"), st.cost}, {QStringLiteral("SCCost"), st.sccost}},
                                                 st.values, QStringLiteral("'Участок ' || CadastralNo"), st.where,
                                                 st.whereValues);
    if (unvalued)
        *unvalued << lines;
}

} // namespace

Kind6Statement Kind6ValuesStatement(const MinimumCostRule& rule, std::optional<qint64> parcelId)
{
    Kind6Statement st;
    switch (rule.choice) {
    case 0:
        st = {QStringLiteral("?"), QStringLiteral("? / NUM(Area)"), {rule.enterCost6, rule.enterCost6}, {}, {}};
        break;
    case 1:
        st = {QStringLiteral("NUM(Area) * ?"), QStringLiteral("?"), {rule.enterSCCost6, rule.enterSCCost6}, {}, {}};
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
        st = {QStringLiteral("(%1)").arg(expr), QStringLiteral("(%1) / NUM(Area)").arg(expr), values + values, {}, {}};
        break;
    }
    default:
        st = {QStringLiteral("NULL"), QStringLiteral("NULL"), {}, {}, {}};
    }
    st.where = QStringLiteral("CalcNo = 6");
    if (parcelId) {
        st.where += QStringLiteral(" AND ID = ?");
        st.whereValues << *parcelId;
    }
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
    storeValues(db, Kind6ValuesStatement(rule, parcelId), unvalued);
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
    storeValues(db, Kind6ValuesStatement(storedRule(db)), unvalued);
}
