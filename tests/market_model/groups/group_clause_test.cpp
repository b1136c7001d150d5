/*
 * Checks the WHERE text that BuildGroupWhere makes from the GroupFactors rows of a group, first as
 * a string and at the end by running it. The steps share one project and its open data sets, so
 * each one relies on the parameter, filter and rows left by those before it. Between the calls the
 * test reads those data sets back, since building a clause must not move them.
 */
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupClause.h"

TEST(GroupWhere, RangesOfAGroupBecomeTheClause)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES "
                "(5, 'Аудаленность', 1, 'User', 2), (6, 'Площадь', 1, 'Area', 1), (7, 'Зона', 0, 'User', 2)");
        AddFactorColumn(h, "Type3", "FF5 DOUBLE");
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                "(1, '01:01:0000001:0001', '1:1:1:1', 4000, '0100000000000', 3), "
                "(2, '01:01:0000002:0001', '1:1:2:1', 1500, '0100000000000', 3)");
        ExecSql(h, "INSERT INTO Type3 (ParcelID, FF5) VALUES (1, 25), (2, 3)");
        ExecSql(h, "INSERT INTO Groups3 (ID, Name) VALUES (1, 'Группа 1'), (2, 'Группа 2')");
        // Ranges of factor 5 meet at 10, so the clause must give that value to the second range
        // only. The rows of factor 7 have Break 0 and must add no condition, which leaves group 2
        // without a clause.
        ExecSql(h,
                "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
                "(1, 5, 0, 10, 1, 1), (1, 5, 10, 25, 1, 1), (1, 6, 1000, 5000, 1, 1), (1, 7, 1, 2, 1, 0), "
                "(2, 7, 1, 2, 1, 0)");
    });
    DataSet* g = MarketData(*p.module).adsGroupFactors;
    g->setParam("gID", 2);
    g->requery();
    ASSERT_EQ(g->recordCount(), 1);
    DataSet* factors = MarketData(*p.module).adtFactors;
    factors->setRecNo(2); // the factor list of a page stays where it is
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
    g->setFilter("\"Break\" = 1");
    g->setFiltered(true);
    // Group 1 has four rows; the filter hides the one with Break 0.
    ASSERT_EQ(g->recordCount(), 3);
    g->setRecNo(2);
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
    AddFactorColumn(p.h(), "Type3", "FI7 INT");
    AddFactorColumn(p.h(), "Type3", "FI8 INT");
    MarketData(*p.module).adtFactors->requery();
    // The second range of factor 7 comes after the row of factor 8, yet it must join the first in
    // one OR bracket.
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES "
           "(3, 7, 1, 2, 1, 1), (3, 8, 1, 2, 1, 1), (3, 7, 3, 4, 1, 1)");
    EXPECT_EQ(BuildGroupWhere(*p.module, 3),
              " WHERE ((Type3.FI7 >= 1 AND Type3.FI7 <= 2)  OR (Type3.FI7 >= 3 AND Type3.FI7 <= 4) ) "
              "AND ((Type3.FI8 >= 1 AND Type3.FI8 <= 2) ) ");
    // The clause selects the parcels of the group.
    const QString clause = BuildGroupWhere(*p.module, 1);
    // Parcel 1 has FF5 = 25, the closed upper bound, and parcel 2 has 3, inside 0 to 10; both
    // areas fit 1000 to 5000. The join supplies Area, which the clause names without a table.
    EXPECT_EQ(p.value("SELECT count(*) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID" + clause).toInt(),
              2);
}
