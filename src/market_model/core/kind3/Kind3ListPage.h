#pragma once
// The statements of the kind-3 parcels page in its two views: the kind-3
// parcels with their parcel, segment and cost columns and the run-time
// factor columns of Type3, as a derived table, so that the page's condition
// (the KLADR area, or the group of the calculation view), the user's filter
// and the order may name every column.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

struct CostChainSettings;
struct sqlite3;

// The factor columns of Type3 (FF<id>, FI<id>, VID<id>) in the order the
// database lists them.
QStringList Kind3FactorColumns(sqlite3* db);

// The columns of the list as they come from Type3, Parcels and Segments
// (the computed cost columns and the factor columns follow them).
const QStringList& Kind3PagePlainColumns();

// The list over the project's settings with the given factor columns.
QString Kind3PageSelect(const CostChainSettings& settings, const QStringList& factorColumns);

// The condition of the KLADR area, without WHERE, and its parameters; an
// empty pattern: every kind-3 parcel.
struct Kind3Condition {
    QString text;
    std::vector<std::pair<QString, QVariant>> parameters;
};
Kind3Condition Kind3PageCondition(const QString& likePattern);

// The condition of the calculation view (without WHERE): the kind-3 parcels
// of a group, selected by the group's clause (BuildGroupWhere's text) where
// the clause names the tables; empty for an empty clause (every parcel).
QString Kind3GroupCondition(const QString& groupWhere);
