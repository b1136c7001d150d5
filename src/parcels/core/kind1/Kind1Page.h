#pragma once
// The statements of the kind-1 page: its list (the kind-1 parcels with their
// land-use unit, segment and cost columns), the condition of the page's
// choice (a land-use unit, else a KLADR area, else every kind-1 parcel), the
// pick list of the land-use column and the bars of the kind-1 chart.
//
// Every value the user chose is bound as a parameter, and conditions name the
// derived table's own columns (ZorID, KLADR), never a qualified column.
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

struct CostChainSettings;
struct sqlite3;

// The columns of the list as they come from Type1, Parcels, Zors and
// Segments (the computed cost columns follow them).
const QStringList& Kind1PagePlainColumns();

// The list as a derived table over the project's settings: the page's
// condition, filter and order may name every column.
QString Kind1PageSelect(const CostChainSettings& settings);

// The condition of the page's choice, without WHERE, and its parameters.
struct Kind1Condition {
    QString text; // empty: every kind-1 parcel
    std::vector<std::pair<QString, QVariant>> parameters;
};
// unitId <= 0: no unit; likePattern empty: no area.
Kind1Condition Kind1PageCondition(qint64 unitId, const QString& likePattern);

// The land-use units a parcel of the code may be given (the units of exactly
// that code; an empty code: the units without one), by name.
QList<QPair<QString, qint64>> Kind1UnitsOfCode(sqlite3* db, const QString& kladrCode);

// One bar of the kind-1 chart: the parcels of one stored specific value.
struct Kind1ChartBar {
    std::optional<double> scCost; // none: the parcels without a value
    // Their total area, m2; none when it is past the largest number (a sum
    // of finite areas that overflows), which the chart says instead of a
    // height.
    std::optional<double> area = 0.0;
    qint64 count = 0; // the parcels with a value (those without count 0)
    QString Label() const; // the value rounded to one decimal ("0" without one)
};
// The bars in ascending order of value for the unit (unitId > 0), else the
// area's pattern, else every kind-1 parcel.
std::vector<Kind1ChartBar> Kind1ChartBars(sqlite3* db, qint64 unitId, const QString& likePattern);
