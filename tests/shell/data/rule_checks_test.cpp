// The record checks of the dataset rules on a bare connection: a few tables
// and a plain dataset, no data module, no window.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"
#include "soil_valuation/SoilRules.h"

namespace {

// Each test gets its own new database file, opened as a connection and filled with the few rows
// the checks compare against. The tests rely on these exact rows, so a changed seed value can turn
// an expected finding into a pass.
class RuleChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion leaves SetUp at once and the test body is not run, but TearDown still
        // is, with no dataset created yet.
        ASSERT_TRUE(dir.isValid());
        h = SqliteHandle(OpenConnection(dir.filePath(QStringLiteral("rules.db")), name, OpenMode::Create));
        // Litology and PriznakiPrigodn get no rows, which the regional soil test depends on. The
        // two ZorPochvy rows share unit 1 and subzone 1 and differ in their soil, 1 and 2.
        for (const char* sql :
             {"CREATE TABLE RegPochvy (ID INTEGER PRIMARY KEY, Code TEXT, PochvaID INT, LitologyID INT, "
              "PriznakPrigodnID INT)",
              "CREATE TABLE AgroZones (\"No\" INTEGER PRIMARY KEY, VP1 REAL, VP2 REAL, VP3 REAL, VP4 REAL, VP5 REAL, "
              "VP6 REAL, VP7 REAL, VP8 REAL, VP9 REAL, VP10 REAL, VP11 REAL, VP12 REAL, VP13 REAL, VP14 REAL)",
              "CREATE TABLE Zatraty (ID INTEGER PRIMARY KEY, Name TEXT)",
              "CREATE TABLE Pochvy (ID INTEGER PRIMARY KEY, Name TEXT)",
              "CREATE TABLE Litology (ID INTEGER PRIMARY KEY, Stroenie TEXT)",
              "CREATE TABLE PriznakiPrigodn (ID INTEGER PRIMARY KEY, Priznak TEXT)",
              "CREATE TABLE ZorPochvy (ZorID INT, RegPochvaID INT, AgroZoneNo INT, Area REAL, ZatratyID INT)",
              "INSERT INTO RegPochvy VALUES (1, 'A1', 1, 1, NULL), (2, 'B2', 1, 1, NULL)",
              "INSERT INTO AgroZones (\"No\", VP1, VP2) VALUES (1, 60, 40), (2, 60, 39.9)",
              "INSERT INTO Zatraty VALUES (1, 'Базовые')", "INSERT INTO Pochvy VALUES (1, 'Чернозем')",
              "INSERT INTO ZorPochvy VALUES (1, 1, 1, 5, NULL), (1, 2, 1, 3, 1)"})
            ExecSql(h, QString::fromUtf8(sql));
    }
    void TearDown() override
    {
        // The dataset works through the named connection, so it has to go before that connection
        // is closed.
        data.reset();
        CloseConnection(name);
    }
    // The fixture owns the dataset: the reference holds until the next call, which replaces it, or
    // until TearDown.
    DataSet& table(const QString& tableName)
    {
        data = std::make_unique<DataSet>(tableName);
        data->setConnection(name);
        data->setTableName(tableName);
        data->open();
        return *data;
    }

    // Removed with its files when the fixture is destroyed, which comes after TearDown has closed
    // the connection.
    QTemporaryDir dir;
    const QString name = QStringLiteral("rule_checks");
    sqlite3* h = nullptr;
    std::unique_ptr<DataSet> data;
};

} // namespace

TEST_F(RuleChecks, SoilVarietyOfALandUseUnit)
{
    DataSet& ds = table(QStringLiteral("ZorPochvy"));
    ASSERT_EQ(ds.recordCount(), 2);
    EXPECT_TRUE(CheckZorPochva(h, ds).passed());
    // Each finding with its message and the column made current; a cost set
    // is checked only when one is given.
    const struct {
        // The column edited, which may differ from the one reported: a wrong RegPochvaID is
        // reported at Code, a wrong ZatratyID at ZatratyName.
        const char* field;
        QVariant value;
        const char* message; // a part of it; empty: passes
        const char* column;
    } cases[] = {
        {"Area", 0.0, "Укажите площадь почвенной разновидности!!!", "Area"},
        {"Area", QVariant(), "Укажите площадь почвенной разновидности!!!", "Area"},
        {"RegPochvaID", 7, "Почвенные разности по региону (ID = 7)", "Code"},
        {"RegPochvaID", QVariant(), "Почвенные разности по региону (ID = пусто)", "Code"},
        {"AgroZoneNo", 9, "Агроклиматические подзоны", "AgroZoneNo"},
        {"ZatratyID", 4, "Затраты на возделывание культур", "ZatratyName"},
        {"ZatratyID", 1, "", ""},
        {"AgroZoneNo", 2, "", ""}, // another subzone: a new key that is free
        {"RegPochvaID", 2, "Такая почвенная разновидность уже есть в таблице Почвенные разности по землепользованию.",
         "Code"},
    };
    // The edited row is unit 1, soil 1, subzone 1. Subzone 2 makes the key (1, 1, 2), which no row
    // has; soil 2 makes (1, 2, 1), which the second row already holds.
    for (const auto& c : cases) {
        ds.edit();
        ds.fieldByName(QString::fromUtf8(c.field))->setValue(c.value);
        const RuleResult r = CheckZorPochva(h, ds);
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.message))) << c.field << ": " << r.message.toStdString();
        // For a case that passes, the message test above holds for any text, so this line is what
        // proves the pass.
        EXPECT_EQ(r.passed(), !*c.message) << c.field;
        EXPECT_EQ(r.field, QString::fromUtf8(c.column)) << c.field;
        // Drops the edit, so that the next case starts from the stored row and not from, say, an
        // area of 0.
        ds.cancel();
    }
    // Enforce turns a finding into the error that carries message and field.
    try {
        Enforce({QStringLiteral("Укажите КЛАДР."), QStringLiteral("KLADRAddress")});
        // Reached only if Enforce returns without throwing.
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text, "Укажите КЛАДР.");
        EXPECT_EQ(e.field, "KLADRAddress");
    }
    EXPECT_NO_THROW(Enforce({}));
}

TEST_F(RuleChecks, RegionalSoilAgainstItsClassifiers)
{
    DataSet& ds = table(QStringLiteral("RegPochvy"));
    // No suitability given: refused before any classifier is read.
    RuleResult r = CheckRegPochva(h, ds);
    EXPECT_EQ(r.message, "Укажите пригодность почвы!!!");
    EXPECT_EQ(r.field, "PriznakPrigodnName");
    ds.edit();
    // The edit stays open until the cancel below, so the checks see values that were never posted.
    ds.fieldByName(QStringLiteral("PriznakPrigodnID"))->setValue(3);
    // The suitability classifier is empty and the lithology one too: any code passes.
    EXPECT_TRUE(CheckRegPochva(h, ds).passed());
    // Pochvy holds only ID 1, so 2 is not found.
    ds.fieldByName(QStringLiteral("PochvaID"))->setValue(2);
    r = CheckRegPochva(h, ds);
    EXPECT_TRUE(r.message.contains("Типы и подтипы почв")) << r.message.toStdString();
    EXPECT_EQ(r.field, "PochvaName");
    // With one row in the classifier, suitability 3 no longer passes as it did while the table was
    // empty. PochvaID goes back to 1 so that the soil finding does not hide this one.
    ExecSql(h, QStringLiteral("INSERT INTO PriznakiPrigodn VALUES (1, 'Пригодна')"));
    ds.fieldByName(QStringLiteral("PochvaID"))->setValue(1);
    r = CheckRegPochva(h, ds);
    EXPECT_TRUE(r.message.contains("Признаки пригодности почв")) << r.message.toStdString();
    EXPECT_EQ(r.field, "PriznakPrigodnName");
    ds.cancel();
}

TEST_F(RuleChecks, RotationOfTheCurrentSubzone)
{
    DataSet& zones = table(QStringLiteral("AgroZones"));
    // Subzone 1 has 60 + 40 = 100; its other shares are null and do not spoil the sum.
    EXPECT_TRUE(CheckRotationShares(zones).passed());
    // The check reads the current row, now subzone 2 with 60 + 39.9 = 99.9, so a gap of 0.1 is
    // already refused.
    zones.next();
    const RuleResult r = CheckRotationShares(zones);
    EXPECT_EQ(r.message, "Севооборот не полный. Сумма процентов не равна 100.");
    // The finding concerns the sum of the shares, so it names no single column.
    EXPECT_TRUE(r.field.isEmpty());
}
