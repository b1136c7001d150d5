/*
 * Checks the builders of two pieces of SQL, the cost expression with its minimum and the WHERE
 * clause of a parcel group, by comparing their exact text and by running them in SQLite.
 * TotalCostExpression is tested from plain arguments, while BuildTotalCostExpr and BuildGroupWhere
 * read their input from a fixture project. Within a test the steps build on rows, settings and
 * dataset positions left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupClause.h"
#include "shell/data/CostExpression.h"

namespace {

// Evaluates the expression for parcels of the given areas and base cost.
std::vector<QVariant> evaluate(sqlite3* h, const QString& expr, const std::vector<double>& areas, double base = 0)
{
    // The one-row subquery supplies the column names the expression uses, so no parcels need to be
    // stored. Both cost columns get the same base, and the default 0 lies below the minimums
    // tested, so the result shows the minimum itself.
    std::vector<QVariant> out;
    for (double a : areas)
        out.push_back(QueryValue(
            h, QStringLiteral("SELECT %1 FROM (SELECT ? AS Area, ? AS ServitutCost2, ? AS ServitutCost)").arg(expr),
            {a, base, base}));
    return out;
}

} // namespace

TEST(CostExpression, SettingChoicesGiveTheirExpressions)
{
    // Choice 0 compares with the fixed amount in the second argument; the last argument picks the
    // base column, ServitutCost2 for false and ServitutCost for true.
    EXPECT_EQ(TotalCostExpression(0, 2500, 0, {}, false),
              "IIF(ServitutCost2 < 2500.000000, 2500.000000, ServitutCost2)");
    // Choice 1 takes the third argument as an amount per unit of Area, so the minimum grows with
    // the parcel.
    EXPECT_EQ(TotalCostExpression(1, 0, 0.5, {}, true),
              "IIF(ServitutCost < Area*0.500000, Area*0.500000, ServitutCost)");
    // The band's limit is multiplied by 10000 before it meets Area: 1 becomes Area < 10000. Its
    // last member decides whether 3000 is a flat amount or one for each 10000 of Area.
    const std::vector<CostBand> one{{1, 3000, false}};
    EXPECT_EQ(TotalCostExpression(3, 0, 0, one, false),
              "IIF(Area < 10000.000000, IIF(ServitutCost2 < 3000.000000, 3000.000000, ServitutCost2), ServitutCost2)");
    EXPECT_EQ(TotalCostExpression(2, 0, 0, one, false), TotalCostExpression(3, 0, 0, one, false));
    EXPECT_EQ(TotalCostExpression(3, 0, 0, {{1, 3000, true}}, true),
              "IIF(Area < 10000.000000, IIF(ServitutCost < Area/10000.*3000.000000, Area/10000.*3000.000000, "
              "ServitutCost), ServitutCost)");
    // No scale: the base column unchanged, never an empty expression.
    EXPECT_EQ(TotalCostExpression(3, 0, 0, {}, false), "ServitutCost2");
}

TEST(CostExpression, ExpressionsRaiseCostsToTheMinimumOnExampleAreas)
{
    ProjectFixture p;
    // The areas lie just below and exactly on the limits of bands 1 and 10. The limits are
    // exclusive, so 9999 falls in the first band, 10000 in the second and 100000 in none.
    const std::vector<double> areas{9999, 10000, 99999, 100000};
    const auto scale
        = evaluate(p.h(), TotalCostExpression(3, 0, 0, {{1, 5000, false}, {10, 3000, true}}, false), areas);
    EXPECT_DOUBLE_EQ(scale[0].toDouble(), 5000);
    // The second band is charged by area: 10000 / 10000 * 3000 = 3000, and for 99999 it is 9.9999
    // * 3000 = 29999.7.
    EXPECT_DOUBLE_EQ(scale[1].toDouble(), 3000);
    EXPECT_DOUBLE_EQ(scale[2].toDouble(), 29999.7);
    EXPECT_DOUBLE_EQ(scale[3].toDouble(), 0); // larger than every band: the base value
    const auto fixed = evaluate(p.h(), TotalCostExpression(0, 2500, 0, {}, false), areas);
    // The fixed minimum applies whatever the area, so even the parcel beyond both bands gets 2500.
    EXPECT_DOUBLE_EQ(fixed[3].toDouble(), 2500);
    const auto specific = evaluate(p.h(), TotalCostExpression(1, 0, 0.5, {}, true), areas);
    // 9999 * 0.5 = 4999.5.
    EXPECT_DOUBLE_EQ(specific[0].toDouble(), 4999.5);
    // Choice 2 with no bands leaves the base column alone, so the base of 0 comes back.
    EXPECT_DOUBLE_EQ(evaluate(p.h(), TotalCostExpression(2, 0, 0, {}, false), areas)[1].toDouble(), 0);
    // A cost above the minimum is kept, whatever the choice.
    for (const QString& expr : {TotalCostExpression(0, 2500, 0, {}, false), TotalCostExpression(1, 0, 0.5, {}, true),
                                TotalCostExpression(3, 0, 0, {{1, 5000, false}, {10, 3000, true}}, false)})
        for (const QVariant& v : evaluate(p.h(), expr, areas, 60000))
            EXPECT_DOUBLE_EQ(v.toDouble(), 60000) << expr.toStdString();

    // From the project: an empty scale keeps the base column; choice 3 says
    // so, choice 2 (by parcel, a new project's) takes the scale only when it
    // has one; the settings dialog is refused the choice.
    p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'");
    QString warning;
    EXPECT_EQ(BuildTotalCostExpr(*p.module, false, warning), "ServitutCost2");
    EXPECT_TRUE(warning.isEmpty());
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    EXPECT_EQ(BuildTotalCostExpr(*p.module, false, warning), "ServitutCost2");
    EXPECT_EQ(warning, "Заполните таблицу \"Стоимость межевания\"!!!");
    // MejCosts is still empty here, which rules out choice 3 but does not matter to choice 1.
    EXPECT_THROW(CheckCostScaleForChoice(*p.module, 3), DatabaseError);
    EXPECT_NO_THROW(CheckCostScaleForChoice(*p.module, 1));
    // A row from 0 to 1 gives the limit Area < 10000, and PerGa 0 makes its cost a flat amount.
    p.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 3000, 0)");
    EXPECT_EQ(BuildTotalCostExpr(*p.module, true, warning),
              "IIF(Area < 10000.000000, IIF(ServitutCost < 3000.000000, 3000.000000, ServitutCost), ServitutCost)");
    p.exec("UPDATE ProjectData2 SET VarValue = '0' WHERE VarName = 'TypeCost6'");
    // The amount is stored with a decimal comma and must reach the SQL with a point, as
    // 1500.500000.
    p.exec("INSERT INTO ProjectData2 (VarName, VarValue) VALUES ('EnterCost6', '1500,5')");
    // The warning checked here is the one left by the call made after the scale was filled: that
    // call has to clear the text set while the scale was empty.
    EXPECT_EQ(warning, "");
    EXPECT_EQ(BuildTotalCostExpr(*p.module, false, warning),
              "IIF(ServitutCost2 < 1500.500000, 1500.500000, ServitutCost2)");
}

TEST(GroupWhere, RangesOfAGroupBecomeTheClause)
{
    // Only factor 5 has a column in Type3 at first. Factor 7 has none yet, and its ranges in
    // groups 1 and 2 have Break 0, so they must stay out of the clause.
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES "
                "(5, 'Аудаленность', 1, 'User', 2), (6, 'Площадь', 1, 'Area', 1), (7, 'Зона', 0, 'User', 2)");
        ExecSql(h, "ALTER TABLE Type3 ADD COLUMN FF5 DOUBLE");
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                "(1, '01:01:0000001:0001', '1:1:1:1', 4000, '0100000000000', 3), "
                "(2, '01:01:0000002:0001', '1:1:2:1', 1500, '0100000000000', 3)");
        // The value 25 is the upper end of factor 5's last range, and 3 lies inside the first.
        ExecSql(h, "INSERT INTO Type3 (ParcelID, FF5) VALUES (1, 25), (2, 3)");
        ExecSql(h, "INSERT INTO Groups3 (ID, Name) VALUES (1, 'Группа 1'), (2, 'Группа 2')");
        ExecSql(h,
                "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
                "(1, 5, 0, 10, 1, 1), (1, 5, 10, 25, 1, 1), (1, 6, 1000, 5000, 1, 1), (1, 7, 1, 2, 1, 0), "
                "(2, 7, 1, 2, 1, 0)");
    });
    DataSet* g = MarketData(*p.module).adsGroupFactors;
    // Group 2 is opened so that building the clause for group 1 can be seen to leave the parameter
    // and rows of this dataset alone.
    g->setParam("gID", 2);
    g->requery();
    ASSERT_EQ(g->recordCount(), 1);
    DataSet* factors = MarketData(*p.module).adtFactors;
    factors->setRecNo(2); // the factor list of a page stays where it is
    // Ranges of one factor are joined by OR, factors by AND. The first range of factor 5 ends with
    // < 10 and the last with <= 25, so 10 belongs to one range only and 25 is still included.
    EXPECT_EQ(BuildGroupWhere(*p.module, 1),
              " WHERE ((Type3.FF5 >= 0 AND Type3.FF5 < 10)  OR (Type3.FF5 >= 10 AND Type3.FF5 <= 25) ) "
              "AND ((Area >= 1000 AND Area <= 5000) ) ");
    EXPECT_EQ(g->param("gID").toInt(), 2);
    EXPECT_EQ(g->recordCount(), 1);
    EXPECT_EQ(factors->recNo(), 2);
    EXPECT_EQ(BuildGroupWhere(*p.module, 0), ""); // the open group: no splitting range
    // The open group's filter and current row are kept.
    g->setParam("gID", 1);
    g->requery();
    // The filter leaves three of group 1's four ranges, those with Break 1.
    g->setFilter("\"Break\" = 1");
    g->setFiltered(true);
    ASSERT_EQ(g->recordCount(), 3);
    g->setRecNo(2);
    // The key is kept beside the row number, because the same number could stand for another row
    // after a reload.
    const qint64 current = g->fieldByName("ID")->asLargeInt();
    EXPECT_EQ(BuildGroupWhere(*p.module, 2), "");
    EXPECT_TRUE(BuildGroupWhere(*p.module, 0).startsWith(" WHERE ((Type3.FF5 >= 0"));
    EXPECT_EQ(g->param("gID").toInt(), 1);
    EXPECT_TRUE(g->filtered());
    EXPECT_EQ(g->recordCount(), 3);
    EXPECT_EQ(g->recNo(), 2);
    EXPECT_EQ(g->fieldByName("ID")->asLargeInt(), current);
    // Ranges follow their factors, also for factors of the same name.
    p.exec("INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (8, 'Зона', 0, 'User', 2)");
    p.exec("INSERT INTO Groups3 (ID, Name) VALUES (3, 'Группа 3')");
    p.exec("ALTER TABLE Type3 ADD COLUMN FI7 INT");
    p.exec("ALTER TABLE Type3 ADD COLUMN FI8 INT");
    // The factor dataset was read before factor 8 was inserted, so it is read again to include it.
    MarketData(*p.module).adtFactors->requery();
    // The ranges of factor 7 are stored on either side of the one of factor 8, yet must end up
    // together in one bracket; both factors are named the same, so a name could not tell them
    // apart.
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
           "(3, 7, 1, 2, 1, 1), (3, 8, 1, 2, 1, 1), (3, 7, 3, 4, 1, 1)");
    EXPECT_EQ(BuildGroupWhere(*p.module, 3),
              " WHERE ((Type3.FI7 >= 1 AND Type3.FI7 <= 2)  OR (Type3.FI7 >= 3 AND Type3.FI7 <= 4) ) "
              "AND ((Type3.FI8 >= 1 AND Type3.FI8 <= 2) ) ");
    // The clause selects the parcels of the group.
    const QString clause = BuildGroupWhere(*p.module, 1);
    // The join supplies Area, which the clause names without a table. Parcel 1 (25, area 4000) and
    // parcel 2 (3, area 1500) both lie within the ranges, hence 2.
    EXPECT_EQ(p.value("SELECT count(*) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID" + clause).toInt(),
              2);
}
