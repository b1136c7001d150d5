#pragma once
// The minimum-cost rule of kind 6: the total cost of a parcel raised to a
// fixed cost, a fixed specific cost or the land-survey cost of its area band,
// as SQL text that other statements splice in.
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <vector>

class Tdm;

// One band of the land-survey cost scale (table MejCosts).
struct CostBand {
    double upperHa = 0; // Do, hectares
    double cost = 0; // Cost
    bool perHectare = false; // PerGa
};

// A number as the scale's expressions write it (six decimals, ".") and read
// it back: what SQLite compares.
double WrittenNumber(double v);

// The scale as one reading: a parcel falls in the first band (by ascending
// upper bound) whose bound exceeds its area, the bound exclusive and taken as
// written, Do × 10000 with six decimals (0.07 ha is 700 m², so a parcel of
// exactly 700 m² falls in the next band). Beyond the last band it has none.
// The bound of a band in square metres:
double BandUpperBound(const CostBand& band);
// The band's value over the area column: its cost, or the area's hectares
// times it.
QString BandCostExpression(const CostBand& band, const QString& area);
// The scale over the area column: the `term` of the parcel's band, `beyond`
// past the last band (or with no band). Every writer and reader of the scale
// (the kind-6 values, the minimum-cost rule) goes through it.
QString ScaleExpression(const std::vector<CostBand>& bands, const QString& area,
                        const std::function<QString(const CostBand&)>& term, const QString& beyond);

// The minimum-cost rule of the project: the setting "TypeCost6" with the
// values it uses.
struct MinimumCostRule {
    int choice = 0; // 0 fixed cost, 1 fixed specific cost, 2 and 3 the scale; -1 none
    double enterCost6 = 0; // rule 0
    double enterSCCost6 = 0; // rule 1
    std::vector<CostBand> bands; // rules 2 and 3, by upper bound
    QString error = {}; // TypeCost6 cannot be read: the message naming it (choice -1, no minimum)
};

// Reads the rule from the project on the given connection (any thread's own).
// An empty scale for choice 3 gives the message asking to fill it as the
// warning (empty otherwise; choice 2 takes the scale only when it has one,
// and a new project's empty scale says nothing); an unreadable TypeCost6 gives no minimum,
// its message in the rule's error and in the warning.
MinimumCostRule ReadMinimumCostRule(const QSqlDatabase& db, QString& warning);

// The expression of the rule over the named operand column; `area` names the
// column of the parcel's area. Numbers are written with six decimals and ".".
QString TotalCostExpression(const MinimumCostRule& rule, const QString& operand,
                            const QString& area = QStringLiteral("Area"));

// The expression for the choice of the setting "TypeCost6" (0 fixed cost per
// parcel, 1 fixed specific cost, 2 and 3 the scale by area), over the base
// column "ServitutCost" (useServitut) or "ServitutCost2". With an empty scale
// the base column is returned unchanged (no minimum).
QString TotalCostExpression(int choice, double enterCost6, double enterSCCost6, const std::vector<CostBand>& bands,
                            bool useServitut);
