#pragma once
// The stored values of the kind-6 parcels follow the minimum-cost rule in
// force (the setting "TypeCost6"): rule 0 gives every parcel the fixed cost,
// rule 1 the fixed specific cost, rule 3 the cost of its area band of the
// land-survey cost scale (none at or above the last band); under rule 2 each
// parcel's value is typed by hand. The values are brought up to date in the
// transaction of the change that makes them stale: a change of the rule or
// of its amount, of the scale under rule 3, of a parcel's area, and parcels
// that become kind 6 (a move, a workbook import, a parcel-list load).
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

struct MinimumCostRule;

// The values of the kind-6 parcels for the rule: the SQL expressions of
// Cost and SCCost over a parcel's row, with their bound values in order
// (Cost's, then SCCost's), and the parcels they are for, with theirs; under
// the rule by the scale, the condition of the parcels it gives no value
// (beyond the last band, or without an area).
struct Kind6Statement {
    QString cost, sccost;
    QVariantList values;
    QString where;
    QVariantList whereValues;
    QString beyondScale = {};
};
// The statement of the rule over every kind-6 parcel, or the one parcel when
// given. Rule 2 (and an unreadable rule) empties the values: the user types
// them anew.
Kind6Statement Kind6ValuesStatement(const MinimumCostRule& rule, std::optional<qint64> parcelId = std::nullopt);

// The rule's values stored on the connection, in the caller's transaction:
// every kind-6 parcel, or the one parcel when given. Nothing under rule 2,
// an unreadable rule or a fixed amount of 0 (the typed values stay). A
// parcel whose value comes out as no finite number (an area that is not one
// counts as none) is left without a value, and named in `unvalued` when given;
// so is a parcel the scale gives no value.
// Returns whether it wrote; throws DatabaseError.
bool RefreshKind6Values(const QSqlDatabase& db, std::optional<qint64> parcelId = std::nullopt,
                        QStringList* unvalued = nullptr);

// The settings whose change calls for the values anew under the rule now
// stored: the rule itself, or the amount the rule uses.
bool Kind6SettingsChanged(const QSqlDatabase& db, const QStringList& changedKeys);
// Every kind-6 parcel's values anew after the settings changed (rule 2
// empties them). Throws DatabaseError.
void StoreKind6ValuesOfSettings(const QSqlDatabase& db, QStringList* unvalued = nullptr);
