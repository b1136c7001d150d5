#pragma once
// Pieces of SQL text that other statements splice in: the total cost of a
// parcel under the minimum-cost rule of kind 6, and the WHERE clause that
// selects the kind-3 parcels of one group of the market model.
#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

class Tdm;
struct sqlite3;

// One band of the land-survey cost scale (table MejCosts).
struct CostBand {
    double upperHa = 0; // Do, hectares
    double cost = 0; // Cost
    bool perHectare = false; // PerGa
};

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

// The same from the open project's settings and scale; an empty scale for
// choice 3 gives the message asking to fill it as the warning for the caller
// to show (empty otherwise).
QString BuildTotalCostExpr(const Tdm& module, bool useServitut, QString& warning);

// Refuses choice 3 (and 2) while the cost scale is empty: for the settings
// dialog before it stores the choice. Throws DatabaseError with the message.
void CheckCostScaleForChoice(const Tdm& module, int choice);

// One factor range of a group (GroupFactors joined with the factor).
struct GroupRange {
    qint64 factorId = 0;
    bool splits = false; // Break
    double minValue = 0;
    double maxValue = 0;
};

// One splitting range as a group's clause tests it: the one membership rule
// of a group, for the clause's text and for code that tests values itself.
// The bounds are the numbers the text gives (15 significant digits: a bound
// stored as 0.1 + 0.2 is 0.3); the upper one is included when the range
// reaches the largest value present.
struct RangeTest {
    qint64 factorId = 0;
    QString column;
    double low = 0, high = 0;
    bool highIncluded = false;
    bool holds(double value) const { return value >= low && (highIncluded ? value <= high : value < high); }
};
std::vector<RangeTest> GroupRangeTests(const std::vector<GroupRange>& ranges,
                                       const std::function<QString(qint64)>& columnOf,
                                       const std::function<double(const QString&)>& largestValueOf);

// The clause for the ranges: ranges of one factor joined by OR, factors by
// AND; the upper bound is exclusive except for a range that reaches the
// largest value present. Empty when no range splits the group.
QString GroupWhereClause(const std::vector<RangeTest>& tests);
QString GroupWhereClause(const std::vector<GroupRange>& ranges, const std::function<QString(qint64)>& columnOf,
                         const std::function<double(const QString&)>& largestValueOf);

// The clause of a group of the project on any connection (a worker's own),
// read with its own statements: no dataset moves.
QString BuildGroupWhere(sqlite3* db, qint64 groupId);

// The pieces of that clause, for code that tests the ranges itself: the
// group's own ranges (Derive set) by factor and ID, and the column a factor's
// ranges test ("Type3.FF<id>" or "Type3.FI<id>" for the user's values, else
// the parcel column the factor names; a factor that is missing or names no
// plain column throws DatabaseError).
std::vector<GroupRange> ReadGroupRanges(sqlite3* db, qint64 groupId);
QString GroupFactorColumn(sqlite3* db, qint64 factorId);
