#include <QFile>
#include <gtest/gtest.h>

#include "ProjectFixture.h"

TEST(Tdm, MissingFileLeavesTheProjectClosed)
{
    ProjectFixture p;
    Kind1SoilResultsExist = true;
    ProjectFileName = QStringLiteral("none.nuva");
    EXPECT_FALSE(p.module->OpenDatabase());
    EXPECT_FALSE(p.module->isConnected());
    for (DataSet* ds : p.module->dataSets())
        EXPECT_FALSE(ds->isActive()) << ds->name().toStdString();
    EXPECT_FALSE(Kind1SoilResultsExist);
    EXPECT_EQ(p.module->RequeryFlags[0], 1);
    EXPECT_EQ(p.module->RequeryFlags[19], 1);
}

TEST(Tdm, OpenOpensAllButTheOnDemandDatasetsAndReadsTheSettings)
{
    ProjectFixture p;
    for (DataSet* ds : p.module->dataSets())
        EXPECT_EQ(ds->isActive(), !IsOpenedOnDemand(ds->name())) << ds->name().toStdString();
    EXPECT_EQ(MinRotationFields, 6);
    EXPECT_EQ(MaxRotationFields, 10);
    EXPECT_FALSE(Kind1SoilResultsExist);
    EXPECT_FALSE(Kind1ParcelResultsExist);
    EXPECT_FALSE(Kind3ResultsExist);

    p.exec("INSERT INTO ProjectData2 (VarName, VarValue) VALUES ('nMinFields', '7'), ('nMaxFields', '9')");
    QString caption;
    QObject::connect(p.module.get(), &Tdm::captionChanged, [&](const QString& c) { caption = c; });
    QStringList status;
    QObject::connect(p.module.get(), &Tdm::statusText, [&](const QString& text) { status << text; });
    ASSERT_TRUE(p.module->OpenDatabase());
    EXPECT_EQ(status, QStringList{"Открытие базы данных"});
    EXPECT_EQ(MinRotationFields, 7);
    EXPECT_EQ(MaxRotationFields, 9);
    EXPECT_EQ(caption, "НУВА-С [project.nuva]");
}

TEST(Tdm, CostFormatsOfTheProjectReachEveryDatasetWhenItOpens)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'LenSCCost'");
        ExecSql(h, "UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'LenCost'");
    });
    Tdm& m = *p.module;
    const struct {
        DataSet* ds;
        const char* field;
        bool specific;
    } fields[]
        = {{m.adsParcels, "SCCost", true},  {m.adsParcels, "CurSCCost", true}, {m.adsParcels, "Cost", false},
           {m.adsType3, "SCCost", true},    {m.adsType3, "Servitut", false},   {m.adtParcels3St, "MarketCost", false},
           {m.adsAnalogs, "SCCost", true},  {m.adsAnalogs, "Cost", false},     {m.adsType1, "Type1SCCost", true},
           {m.adsZorPochvy, "SCCost", true}};
    const auto check = [&](const QString& specific, const QString& cost) {
        for (const auto& f : fields) {
            f.ds->open(); // the pages open the first four on demand
            const Field* field = f.ds->findField(QString::fromLatin1(f.field));
            ASSERT_TRUE(field) << f.field;
            EXPECT_EQ(field->displayFormat().toStdString(), (f.specific ? specific : cost).toStdString())
                << f.ds->name().toStdString() << "." << f.field;
        }
    };
    check("0.00;-0.00;#", "0.000;-0.000;#");
    // New formats from the settings: the open datasets and those opened again.
    m.adsType3->close();
    m.setCostFormats("0.0;-0.0;#", "0.0000;-0.0000;#");
    check("0.0;-0.0;#", "0.0000;-0.0000;#");
}

TEST(Tdm, ResultsExistFlagsFollowTheStoredValues)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Zors (ID, Name, KLADR) VALUES (1, 'Колхоз', '0100000000000')");
        ExecSql(h,
                "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES (1, 'A1', 1, 1, 1)");
        ExecSql(h, "INSERT INTO AgroZones (No) VALUES (1)");
        ExecSql(h, "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, SCCost) VALUES (1, 1, 1, 5, 120.5)");
        ExecSql(h,
                "INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, KLADR, CalcNo, SCCost) "
                "VALUES ('01:01:0000001:0001', '1:1:1:1', 10, '0100000000000', 3, 4.5)");
    });
    EXPECT_TRUE(Kind1SoilResultsExist);
    EXPECT_FALSE(Kind1ParcelResultsExist);
    EXPECT_TRUE(Kind3ResultsExist);
}

TEST(Tdm, ProjectWithoutHistoryTablesOpensAndRecordsNothing)
{
    ProjectFixture p([](sqlite3* h) { ExecSql(h, "DROP TABLE Logs"); });
    EXPECT_TRUE(p.module->isConnected());
    EXPECT_FALSE(p.module->adtLogs->isActive());
    EXPECT_TRUE(p.module->adtObjects->isActive());
    CurrentOperation.Start(NowTDateTime());
    CurrentOperation.Finish("aParcels", "tbEdit", 0, 0, 3);
    EXPECT_EQ(CurrentOperation.Count, 0);
    EXPECT_TRUE(p.messages.isEmpty());
}

TEST(Tdm, FailedOpenClosesEverything)
{
    ProjectFixture p;
    Kind3ResultsExist = true;
    {
        QFile f(p.dir.filePath("broken.nuva"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    ProjectFileName = QStringLiteral("broken.nuva");
    EXPECT_THROW(p.module->OpenDatabase(), DatabaseError);
    EXPECT_FALSE(p.module->isConnected());
    for (DataSet* ds : p.module->dataSets())
        EXPECT_FALSE(ds->isActive()) << ds->name().toStdString();
    EXPECT_FALSE(Kind3ResultsExist);

    // A project missing a table other than the history's is refused the same way.
    WriteFixtureProject(p.dir.filePath("nozors.nuva"), [](sqlite3* h) { ExecSql(h, "DROP TABLE Segments"); });
    ProjectFileName = QStringLiteral("nozors.nuva");
    EXPECT_THROW(p.module->OpenDatabase(), DatabaseError);
    EXPECT_FALSE(p.module->isConnected());
}

TEST(Tdm, DatabaseErrorsShowTheTableTitles)
{
    ProjectFixture p;
    EXPECT_EQ(p.module->TranslateDBError(QStringLiteral("UNIQUE constraint failed: ZorPochvy.ZorID")), "ZorPochvy");
    EXPECT_EQ(p.messages.last(), "UNIQUE constraint failed: Почвенные разности по землепользованию.ZorID");
    EXPECT_EQ(p.module->TranslateDBError(QStringLiteral("RegPochvy and Pochvy")), "Pochvy");
    EXPECT_EQ(p.messages.last(), "Почвенные разности по региону and Типы и подтипы почв");
    EXPECT_EQ(p.module->TranslateDBError(QStringLiteral("no table named here")), "");
}

TEST(Tdm, FieldsCarryTheirImportRolesAndTitles)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO AgroZones (No) VALUES (1)");
        ExecSql(h, "INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (1, 2, 310.5)");
    });
    p.module->RequeryFlags.fill(0);
    ASSERT_TRUE(p.module->OpenDatabase());
    DataSet* reg = p.module->adsRegPochvy;
    EXPECT_EQ(reg->fieldByName("Code")->tag(), 10);
    EXPECT_EQ(reg->fieldByName("Description")->tag(), 1);
    EXPECT_EQ(reg->fieldByName("PochvaName")->tag(), 0);
    DataSet* prices = p.module->adtVegetableCosts;
    EXPECT_EQ(prices->fieldByName("VegetableName")->asString(), "Ячмень");
    EXPECT_EQ(prices->fieldByName("VegetableName")->tag(), 10);
    EXPECT_EQ(prices->fieldByName("CenaV")->displayText(), "310,5");
    EXPECT_EQ(p.module->adtFactors->fieldByName("Name")->displayLabel(), "Название фактора стоимости");
    EXPECT_FALSE(p.module->adtFactors->fieldByName("Standart")->visible());
    p.module->adsParcels->open();
    EXPECT_EQ(p.module->adsParcels->fieldByName("CadastralNo2")->tag(), 10);
    EXPECT_EQ(p.module->adsParcels->fieldByName("No")->displayLabel(), "№ п/п");
    EXPECT_EQ(p.module->RequeryFlags[7], 1);
}
