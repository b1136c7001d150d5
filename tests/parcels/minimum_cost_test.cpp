#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "parcels/CostChain.h"
#include "parcels/MinimumCost.h"
#include "parcels/kinds/Kind6Values.h"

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

// The scale has one reading: the kind-6 values' store and the minimum-cost
// rule (in SQL and in C++) put a parcel in the same band, a bound being
// exclusive as written (Do × 10000 with six decimals), also for bounds whose
// square metres are not exact in binary (0.07 × 10000 = 700.0000000000001).
TEST(MinimumCost, EveryReaderOfTheScalePutsAParcelInTheSameBand)
{
    struct Band {
        double ha;
        int squareMetres; // the bound as written
        double cost;
        bool perHectare;
    };
    const Band bands[] = {{0.07, 700, 5000, false},     {0.14, 1400, 8000, false}, {0.28, 2800, 9000, false},
                          {0.56, 5600, 10000, false},   {0.57, 5700, 11000, false}, {1, 10000, 3000, true},
                          {1.11, 11100, 12000, false}};
    ProjectFixture p;
    MinimumCostRule rule;
    rule.choice = 3;
    for (const Band& b : bands) {
        rule.bands.push_back({b.ha, b.cost, b.perHectare});
        p.exec(QStringLiteral("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, %1, %2, %3)")
                   .arg(b.ha)
                   .arg(b.cost)
                   .arg(b.perHectare ? 1 : 0));
    }
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    // Parcels on, just below and just above each bound.
    std::vector<double> areas;
    for (const Band& b : bands)
        for (double a : {b.squareMetres - 0.001, double(b.squareMetres), b.squareMetres + 0.001})
            areas.push_back(a);
    const auto expected = [&](double area) -> std::optional<double> {
        for (const Band& b : bands)
            if (area < b.squareMetres)
                return b.perHectare ? area / 10000. * b.cost : b.cost;
        return std::nullopt;
    };
    for (size_t i = 0; i < areas.size(); ++i)
        p.exec(QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area) VALUES (%1, '01:%1', '01:%1', "
                              "'0100000000000', 6, %2)")
                   .arg(i + 1)
                   .arg(areas[i], 0, 'f', 3));
    StoreKind6ValuesOfSettings(p.module->database());
    const auto rules = evaluate(p.h(), TotalCostExpression(rule, QStringLiteral("ServitutCost2")), areas);
    for (size_t i = 0; i < areas.size(); ++i) {
        const std::optional<double> want = expected(areas[i]);
        const QVariant stored = p.value("SELECT Cost FROM Parcels WHERE ID = ?", {qint64(i + 1)});
        const std::optional<double> inCpp = ApplyMinimumCost(rule, 0.0, areas[i]);
        if (!want) {
            EXPECT_TRUE(stored.isNull()) << areas[i];
            EXPECT_DOUBLE_EQ(rules[i].toDouble(), 0) << areas[i];
            EXPECT_EQ(inCpp, 0.0) << areas[i];
            continue;
        }
        EXPECT_NEAR(stored.toDouble(), *want, 1e-6) << areas[i];
        EXPECT_NEAR(rules[i].toDouble(), *want, 1e-6) << areas[i];
        ASSERT_TRUE(inCpp.has_value()) << areas[i];
        EXPECT_NEAR(*inCpp, *want, 1e-6) << areas[i];
    }
    // The case as a user meets it: 700 m² in the second band, 1,400 m² in the third.
    EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM Parcels WHERE Area = 700").toDouble(), 8000);
    EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM Parcels WHERE Area = 1400").toDouble(), 9000);
}
