/*
 * Turns the minimum-cost rule into one SQL statement over the kind-6 rows of Parcels and runs it.
 * Kind6ValuesStatement only builds the expressions and their bound values; storeValues executes
 * them and collects lines about the parcels left without a value. RefreshKind6Values skips the
 * write when the rule dictates nothing, while StoreKind6ValuesOfSettings writes whatever the rule
 * yields, NULLs included. Both read the rule from the connection they are given, so a changed
 * setting must be stored there before the call.
 */
#include "parcels/kinds/Kind6Values.h"

#include "parcels/MinimumCost.h"
#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/Field.h"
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
        // No case of Kind6ValuesStatement matches -1, so a settings change writes NULLs, while
        // RefreshKind6Values returns false and leaves the values alone.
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
    // The values are already written here; without a list the second query is skipped.
    if (!unvalued)
        return;
    *unvalued << lines;
    if (st.beyondScale.isEmpty())
        return;
    SqlStatement beyond(SqliteHandle(db), QStringLiteral("SELECT 'Участок ' || CadastralNo, NUM(Area) FROM Parcels "
                                                         "WHERE %1 AND (%2) ORDER BY ID")
                                              .arg(st.where, st.beyondScale));
    // Only the condition's values are bound: the scale's expression brings no placeholders of its
    // own.
    beyond.bindAll(st.whereValues);
    while (beyond.step()) {
        const std::optional<double> area = beyond.number(1);
        *unvalued << (area ? QStringLiteral("%1: площадь %2 м² не входит ни в один диапазон шкалы \"Стоимость "
                                            "межевания\", значение не записано.")
                                 .arg(beyond.value(0).toString(), FormatNumberForDisplay(*area, QString()))
                           : QStringLiteral("%1: площадь не задана числом, значение по шкале \"Стоимость "
                                            "межевания\" не записано.")
                                 .arg(beyond.value(0).toString()));
    }
}

} // namespace

Kind6Statement Kind6ValuesStatement(const MinimumCostRule& rule, std::optional<qint64> parcelId)
{
    Kind6Statement st;
    switch (rule.choice) {
    case 0:
        // The amount is listed twice because each expression has its own placeholder. With 5000
        // and an area of 2, Cost is 5000 and SCCost 2500.
        st = {QStringLiteral("?"), QStringLiteral("? / NUM(Area)"), {rule.enterCost6, rule.enterCost6}, {}, {}};
        break;
    case 1:
        // The reverse of rule 0: with 300 and an area of 2, Cost is 600 and SCCost 300.
        st = {QStringLiteral("NUM(Area) * ?"), QStringLiteral("?"), {rule.enterSCCost6, rule.enterSCCost6}, {}, {}};
        break;
    case 3: {
        // The cost of the parcel's band, none beyond the last band (nor for
        // any parcel of an empty scale).
        const QString area = QStringLiteral("NUM(Area)");
        const QString value = ScaleExpression(
            rule.bands, area, [&](const CostBand& band) { return BandCostExpression(band, area); },
            QStringLiteral("NULL"));
        st = {QStringLiteral("(%1)").arg(value), QStringLiteral("(%1) / NUM(Area)").arg(value), {}, {}, {}};
        // The same bands give 0 inside the scale and 1 outside it, so the text serves directly as
        // a WHERE condition.
        st.beyondScale = ScaleExpression(
            rule.bands, area, [](const CostBand&) { return QStringLiteral("0"); }, QStringLiteral("1"));
        break;
    }
    default:
        st = {QStringLiteral("NULL"), QStringLiteral("NULL"), {}, {}, {}};
    }
    // Set after the switch, since each case assigns the whole struct and would clear the
    // condition.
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
    // Only the amount the stored rule uses counts: a changed EnterCost6 under rule 1 gives false.
    // Rule 3 has no amount here; its bands call RefreshKind6Values when they are written.
    return (choice == 0 && changedKeys.contains(QStringLiteral("EnterCost6")))
        || (choice == 1 && changedKeys.contains(QStringLiteral("EnterSCCost6")));
}

void StoreKind6ValuesOfSettings(const QSqlDatabase& db, QStringList* unvalued)
{
    storeValues(db, Kind6ValuesStatement(storedRule(db)), unvalued);
}
