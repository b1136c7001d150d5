#pragma once
// The cost columns of a parcel. A parcel stores only its primary result (Cost
// or SCCost, by its kind of calculation), the corrections, the district cap and
// its current value; everything shown as cost is computed by the statement
// that reads it: the chain of columns below, each rounded to LenSCCost
// (specific values, roubles per square metre) or LenCost (costs, roubles).
//
//   AvSCCost, CurCost, CurSCCost      the stored cap and current value (leading)
//   SCCost2, Cost2                    the kind's result (the base)
//   ServitutCost, ServitutSCCost      after the correction (the family)
//   ServitutSCCost2, ServitutCost2    capped by AvSCCost
//   TotalCost, TotalSCCost            after the minimum-cost rule
//
// The SQL builder and the C++ evaluator compute the same values: both round
// half away from zero at the same steps and treat NULL the same way (a NULL
// or failed test picks the other branch). A parcel whose Area is NULL, zero
// or negative gets NULL in every computed column but the leading AvSCCost and
// CurCost.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "parcels/MinimumCost.h"

// How a percentage correction is applied: to the cost, or to the specific
// value rounded to LenSCCost and multiplied back by the area. An amount
// correction (Servitut, when non-zero) is added to the cost in both.
enum class CorrectionFamily { OnCost, OnSpecificValue };

// Which stored value gives SCCost2 and Cost2.
enum class CostBase {
    ByKindFloored, // Cost for kinds 2, 4, 7 (and 6 unless TypeCost6 is 1), else SCCost; below 0.000001 as 0
    ByKind, // the same without the floors
    FromCost, // Cost
    FromSpecific, // SCCost
    FromSpecificFloored, // SCCost, below 0.000001 as 0
};

struct CostChainShape {
    CostBase base = CostBase::ByKind;
    CorrectionFamily family = CorrectionFamily::OnCost;
    // AvSCCost, CurCost and CurSCCost come first; the cap then uses the rounded
    // AvSCCost (without them the stored one).
    bool leadingColumns = true;
    // CurSCCost from the stored CurCost instead of the rounded one.
    bool curSCCostFromStored = false;
    // The minimum-cost rule over ServitutCost (the cap ignored) instead of
    // ServitutCost2.
    bool totalOverServitutCost = false;
    // A computed column that comes out as no finite number (an overflow of
    // finite figures) is NULL, as the pages show it; the statistics and the
    // exports keep it, to name the parcel they leave out.
    bool finiteOnly = false;
};

// The statements that embed the chain.
enum class CostChainUse {
    ParcelList,
    Kind1Page,
    Kind2Page,
    Kind3Page,
    Kind4Page,
    Kind5Page,
    Kind6Page,
    Kind7Page,
    DistrictStatistics, // by segment, the cap applied
    DistrictStatisticsUncapped, // by segment for new caps: the cap ignored
    CorrectionSums, // the sums of the correction by district averages
    KindStatistics,
    SubgroupStatistics, // kind 3 by subgroups
    ResultExport, // XML documents and the data-fund export
};

// The settings the chain is built from.
struct CostChainSettings {
    int lenSCCost = 4;
    int lenCost = 4;
    MinimumCostRule rule; // rule.choice is TypeCost6
    // The messages naming the settings that could not be read (empty when
    // all could): their decimals are then 0 and an unreadable TypeCost6
    // gives no minimum.
    QString settingsError = {};
    bool kind6BySpecificValue() const { return rule.choice == 1; }
};

CostChainShape CostChainShapeFor(CostChainUse use, const CostChainSettings& settings);

// Reads the settings from the project on the given connection. `warning`
// gets what a page computing totals must say: the messages of settingsError
// and the one asking to fill the cost scale when the rule needs it and it is
// empty (the chain then has no minimum).
CostChainSettings ReadCostChainSettings(const QSqlDatabase& db, QString& warning);

// Whether the result of a parcel of that kind is its stored Cost (kinds 2, 4,
// 7, and 6 unless TypeCost6 is 1) rather than its stored SCCost, as the bases
// that go by kind take it.
bool CostChainBaseIsCost(int calcNo, const CostChainSettings& settings);

// The names of the computed columns the statement gives, in order.
QStringList CostChainColumns(const CostChainShape& shape);

// The statement: the caller's columns (each "expression AS Name" or a plain
// "Table.Column"), then the computed columns, over the caller's FROM part
// (which must name the table Parcels, may join others and may hold a WHERE on
// stored columns). The result is a derived table: the caller appends its WHERE,
// ORDER BY or LIMIT on any column by name (" WHERE TotalCost > 0 ORDER BY
// TotalCost DESC"). Throws std::invalid_argument for a caller column that
// names no column ("*").
QString CostChainSelect(const CostChainShape& shape, const CostChainSettings& settings,
                        const QStringList& callerColumns, const QString& fromPart);

// The stored values of one parcel the chain reads.
struct ParcelCostInput {
    std::optional<int> calcNo{};
    std::optional<double> area{}, cost{}, scCost{}, servitut{}, servitutPercent{}, avSCCost{}, curCost{};
};

// The computed columns (the leading ones stay empty without leadingColumns).
struct ParcelCosts {
    std::optional<double> avSCCost, curCost, curSCCost;
    std::optional<double> scCost2, cost2, servitutCost, servitutSCCost, servitutSCCost2, servitutCost2, totalCost,
        totalSCCost;
};

// The same chain evaluated in C++.
ParcelCosts EvaluateCostChain(const CostChainShape& shape, const CostChainSettings& settings,
                              const ParcelCostInput& parcel);

// The minimum-cost rule applied to a value, as TotalCostExpression computes it
// (its numbers taken with the six decimals the expression writes).
std::optional<double> ApplyMinimumCost(const MinimumCostRule& rule, std::optional<double> operand,
                                       std::optional<double> area);

// The stored values the chain's totals are computed from, with the names a
// protocol gives them. Cost and SCCost are the kind's result (`base`): a
// parcel reads only the one of its kind.
struct CostChainStoredInput {
    const char* column; // of Parcels
    const char* name;
    bool base;
};
const std::vector<CostChainStoredInput>& CostChainStoredInputs();

// A caller column "(...) AS <name>": bit i set when the parcel stores input i
// of CostChainStoredInputs() as something that is no finite number (a text,
// a blob, an infinity), which the chain reads as missing.
QString CostChainNotNumbersColumn(const QString& name);

// The names of the inputs whose bits are set, but for the base the parcel's
// kind does not read.
QStringList CostChainNotNumberNames(unsigned bits, std::optional<int> calcNo, const CostChainSettings& settings);
