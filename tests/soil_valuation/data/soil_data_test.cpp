// The soil valuation's part of the data module: its datasets and every rule
// of them are there on a module that no page was made for (a job, a tool, a
// test).
#include <gtest/gtest.h>

#include <algorithm>

#include "ProjectFixture.h"
#include "soil_valuation/SoilValuationData.h"

namespace {

void soils(sqlite3* h)
{
    ExecSql(h, "INSERT INTO Zors (ID, Name, KLADR) VALUES (1, 'Колхоз', '0100000000000')");
    ExecSql(h, "INSERT INTO Pochvy (ID, Name) VALUES (1, 'Чернозем')");
    ExecSql(h, "INSERT INTO Litology (ID, Stroenie) VALUES (1, 'Суглинок')");
    ExecSql(h, "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES (1, 'A1', 1, 1, 1)");
    ExecSql(h, "INSERT INTO AgroZones (No, VP1, VP2, VP3) VALUES (1, 30, 30, 40)");
    ExecSql(h, "INSERT INTO Zatraty (ID, Name) VALUES (1, 'Базовые')");
    ExecSql(h,
            "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID, VY1) "
            "VALUES (1, 1, 1, 5, 1, 14)");
}

} // namespace

TEST(SoilValuationData, RulesRunOnAModuleWithoutAnyPage)
{
    ProjectFixture p(soils);
    // The module has the part from the program's registration alone.
    SoilValuationData* part = p.module->findPart<SoilValuationData>();
    ASSERT_NE(part, nullptr);
    SoilValuationData& s = *part;
    // The part's datasets are the module's, opened with it.
    for (DataSet* ds : {s.adtPochvy, s.adtAgroZones, s.adtZatraty, s.adsRegPochvy, s.adsZorPochvy}) {
        EXPECT_NE(std::find(p.module->dataSets().begin(), p.module->dataSets().end(), ds), p.module->dataSets().end());
        EXPECT_TRUE(ds->isActive()) << ds->name().toStdString();
    }

    // Each rule refuses with its message and field; nothing is stored.
    struct Case {
        DataSet* ds;
        const char* field; // the value set
        QVariant value;
        const char* message;
        const char* shown; // the field the refusal makes current
    } cases[] = {
        {s.adsRegPochvy, "PochvaID", QVariant(), "Укажите тип почвы!!!", "PochvaName"},
        {s.adtAgroZones, "VP3", 39.9, "Севооборот не полный. Сумма процентов не равна 100.", ""},
    };
    for (const Case& c : cases) {
        c.ds->first();
        c.ds->edit();
        c.ds->fieldByName(c.field)->setValue(c.value);
        const std::optional<DatabaseError> refused = ProjectFixture::refusal(c.ds);
        ASSERT_TRUE(refused) << c.message;
        EXPECT_EQ(refused->text, QString::fromUtf8(c.message));
        EXPECT_EQ(refused->field, QString::fromUtf8(c.shown));
        c.ds->cancel();
    }
    EXPECT_EQ(p.value("SELECT VP3 FROM AgroZones").toDouble(), 40.0);
    EXPECT_EQ(p.value("SELECT PochvaID FROM RegPochvy").toInt(), 1);

    // A subzone or a cost set that a soil variety uses is not deleted.
    for (DataSet* used : {s.adtAgroZones, s.adtZatraty}) {
        used->first();
        EXPECT_THROW(used->deleteRecord(), DatabaseError) << used->name().toStdString();
    }
    EXPECT_EQ(p.value("SELECT count(*) FROM AgroZones").toInt(), 1);
    EXPECT_EQ(p.value("SELECT count(*) FROM Zatraty").toInt(), 1);

    // The coded columns' texts and the titles.
    OpenCalcPochvy(*p.module, 1, QString());
    EXPECT_EQ(s.adsCalcPochvy->recordCount(), 1);
    DataSet* varieties = s.adsZorPochvy;
    varieties->close();
    varieties->setSql(varieties->sql().replace("WHERE ZorID = 0", "WHERE ZorID = 1"));
    varieties->open();
    EXPECT_EQ(varieties->fieldByName("VY1")->displayText(), "Чистый пар");
    EXPECT_EQ(s.adtVegetableCosts->fieldByName("AgroZoneNo")->displayLabel(), "Агрозона");

    // A soil variety added and cancelled before it was edited: the part asks
    // the page to delete its row.
    int deletes = 0;
    QObject::connect(&s, &SoilValuationData::deleteZorPochvyRow, [&] { ++deletes; });
    varieties->edit();
    s.rowJustAdded = true;
    varieties->cancel();
    EXPECT_EQ(deletes, 1);
    EXPECT_FALSE(s.rowJustAdded);
}
