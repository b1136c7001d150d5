#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "parcels/MinimumCost.h"

namespace {

// Evaluates the expression for parcels of the given areas and base cost.
std::vector<QVariant> evaluate(sqlite3* h, const QString& expr, const std::vector<double>& areas, double base = 0)
{
    std::vector<QVariant> out;
    for (double a : areas)
        out.push_back(QueryValue(
            h, QStringLiteral("SELECT %1 FROM (SELECT ? AS Area, ? AS ServitutCost2, ? AS ServitutCost)").arg(expr),
            {a, base, base}));
    return out;
}

} // namespace

TEST(MinimumCost, SettingChoicesGiveTheirExpressions)
{
    EXPECT_EQ(TotalCostExpression(0, 2500, 0, {}, false),
              "IIF(ServitutCost2 < 2500.000000, 2500.000000, ServitutCost2)");
    EXPECT_EQ(TotalCostExpression(1, 0, 0.5, {}, true),
              "IIF(ServitutCost < Area*0.500000, Area*0.500000, ServitutCost)");
    const std::vector<CostBand> one{{1, 3000, false}};
    EXPECT_EQ(TotalCostExpression(3, 0, 0, one, false),
              "IIF(Area < 10000.000000, IIF(ServitutCost2 < 3000.000000, 3000.000000, ServitutCost2), ServitutCost2)");
    EXPECT_EQ(TotalCostExpression(2, 0, 0, one, false), TotalCostExpression(3, 0, 0, one, false));
    EXPECT_EQ(TotalCostExpression(3, 0, 0, {{1, 3000, true}}, true),
              "IIF(Area < 10000.000000, IIF(ServitutCost < Area/10000.*3000.000000, Area/10000.*3000.000000, "
              "ServitutCost), ServitutCost)");
    // No scale: the base column unchanged, never an empty expression.
    EXPECT_EQ(TotalCostExpression(3, 0, 0, {}, false), "ServitutCost2");
    // A bound whose square metres pass the largest number is SQLite's
    // infinity, not the text "inf" (a column nobody has).
    EXPECT_EQ(TotalCostExpression(3, 0, 0, {{1.5e308, 3000, false}}, false),
              "IIF(Area < 9e999, IIF(ServitutCost2 < 3000.000000, 3000.000000, ServitutCost2), ServitutCost2)");
}

TEST(MinimumCost, ExpressionsRaiseCostsToTheMinimumOnExampleAreas)
{
    ProjectFixture p;
    const std::vector<double> areas{9999, 10000, 99999, 100000};
    const auto scale
        = evaluate(p.h(), TotalCostExpression(3, 0, 0, {{1, 5000, false}, {10, 3000, true}}, false), areas);
    EXPECT_DOUBLE_EQ(scale[0].toDouble(), 5000);
    EXPECT_DOUBLE_EQ(scale[1].toDouble(), 3000);
    EXPECT_DOUBLE_EQ(scale[2].toDouble(), 29999.7);
    EXPECT_DOUBLE_EQ(scale[3].toDouble(), 0); // larger than every band: the base value
    const auto fixed = evaluate(p.h(), TotalCostExpression(0, 2500, 0, {}, false), areas);
    EXPECT_DOUBLE_EQ(fixed[3].toDouble(), 2500);
    const auto specific = evaluate(p.h(), TotalCostExpression(1, 0, 0.5, {}, true), areas);
    EXPECT_DOUBLE_EQ(specific[0].toDouble(), 4999.5);
    EXPECT_DOUBLE_EQ(evaluate(p.h(), TotalCostExpression(2, 0, 0, {}, false), areas)[1].toDouble(), 0);
    // A cost above the minimum is kept, whatever the choice.
    for (const QString& expr : {TotalCostExpression(0, 2500, 0, {}, false), TotalCostExpression(1, 0, 0.5, {}, true),
                                TotalCostExpression(3, 0, 0, {{1, 5000, false}, {10, 3000, true}}, false)})
        for (const QVariant& v : evaluate(p.h(), expr, areas, 60000))
            EXPECT_DOUBLE_EQ(v.toDouble(), 60000) << expr.toStdString();

    // From the project: an empty scale keeps the base column; choice 3 says
    // so, choice 2 (by parcel, a new project's) takes the scale only when it
    // has one.
    p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'");
    QString warning;
    const auto fromProject = [&](bool useServitut) {
        return TotalCostExpression(ReadMinimumCostRule(p.module->database(), warning),
                                   useServitut ? QStringLiteral("ServitutCost") : QStringLiteral("ServitutCost2"));
    };
    EXPECT_EQ(fromProject(false), "ServitutCost2");
    EXPECT_TRUE(warning.isEmpty());
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    EXPECT_EQ(fromProject(false), "ServitutCost2");
    EXPECT_EQ(warning, "Заполните таблицу \"Стоимость межевания\"!!!");
    p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 3000, 0)");
    EXPECT_EQ(fromProject(true),
              "IIF(Area < 10000.000000, IIF(ServitutCost < 3000.000000, 3000.000000, ServitutCost), ServitutCost)");
    p.exec("UPDATE ProjectData2 SET VarValue = '0' WHERE VarName = 'TypeCost6'");
    p.exec("INSERT INTO ProjectData2 (VarName, VarValue) VALUES ('EnterCost6', '1500,5')");
    EXPECT_EQ(warning, "");
    EXPECT_EQ(fromProject(false), "IIF(ServitutCost2 < 1500.500000, 1500.500000, ServitutCost2)");
}
