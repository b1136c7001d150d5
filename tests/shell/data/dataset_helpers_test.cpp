/*
 * Checks two helpers over datasets: filling a combo box from a dataset's rows, and opening a
 * calculation query for a chosen unit or region code. A lambda given to the project fixture seeds
 * the rows, and the datasets are then taken from the module through SoilData. One dataset object
 * is opened again under other conditions, so its record count shows which rows the last call
 * chose.
 */
#include <QComboBox>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "shell/data/DataSetHelpers.h"
#include "shell/forms/WidgetFill.h"
#include "soil_valuation/SoilValuationData.h"

TEST(DataSetHelpers, ComboFollowsTheDatasetAndKeepsTheSelection)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Zatraty (ID, Name) VALUES (3, 'Базовые'), (5, 'Орошаемые'), (9, 'Горные')");
    });
    DataSet* z = SoilData(*p.module).adtZatraty;
    z->setRecNo(2);
    QComboBox combo;
    FillCombo(&combo, DataSetItems(z, "Name", "ID"));
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), "Орошаемые");
    EXPECT_EQ(combo.itemData(2).toInt(), 9);
    EXPECT_EQ(z->recNo(), 2);
    combo.setCurrentIndex(2);
    p.exec("DELETE FROM Zatraty WHERE ID = 3");
    z->requery();
    // With ID 3 gone, "Горные" moves from index 2 to index 1, so a selection kept by index would
    // be lost here.
    FillCombo(&combo, DataSetItems(z, "Name", "ID"));
    EXPECT_EQ(combo.currentText(), "Горные");
    z->close();
    FillCombo(&combo, DataSetItems(z, "Name"));
    EXPECT_EQ(combo.count(), 0);
}

TEST(DataSetHelpers, CalcPochvyOpensTheChosenUnitsWithEveryColumnOnce)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Zors (ID, Name, KLADR) VALUES (1, 'A', '0100200000000'), (2, 'B', '0100300000000')");
        ExecSql(h,
                "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES (1, 'B1', 1, 1, 1), "
                "(2, 'A1', 1, 1, 1)");
        ExecSql(h, "INSERT INTO AgroZones (No) VALUES (1)");
        ExecSql(h, "INSERT INTO Zatraty (ID, Name, ZV1) VALUES (1, 'Базовые', 125.5)");
        ExecSql(h,
                "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) VALUES (1, 1, 1, 5, 1), "
                "(1, 2, 1, 3, 1), (2, 1, 1, 4, 1)");
    });
    // The prefix 01002 matches only unit 1. Its two rows come by Code: A1 is first although B1 was
    // inserted first.
    OpenCalcPochvyWhere(*p.module, "ZorPochvy.ZorID IN (SELECT ID FROM Zors WHERE KLADR LIKE :district)",
                        {{":district", "01002%"}});
    DataSet* ds = SoilData(*p.module).adsCalcPochvy;
    ASSERT_EQ(ds->recordCount(), 2);
    EXPECT_EQ(ds->fieldByName("Code")->asString(), "A1");
    EXPECT_DOUBLE_EQ(ds->fieldByName("ZV1")->asFloat(), 125.5);
    EXPECT_EQ(ds->findField("ID"), nullptr); // no ambiguous key columns
    EXPECT_TRUE(OpenCalcPochvy(*p.module, 0, "0100000000000")); // the region
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_TRUE(OpenCalcPochvy(*p.module, 2, ""));
    EXPECT_EQ(ds->recordCount(), 1);
    EXPECT_TRUE(OpenCalcPochvy(*p.module, 0, "0100300000100")); // a town: its whole district
    EXPECT_EQ(ds->recordCount(), 1);
    // With neither a unit nor a code the call reports false, and no rows of the call before
    // remain.
    EXPECT_FALSE(OpenCalcPochvy(*p.module, 0, ""));
    EXPECT_EQ(ds->recordCount(), 0);
}
