/*
 * Checks how a Tdm opens, refuses and describes a project, and how its datasets are laid out
 * before a file is open. All tests but the last start from a ProjectFixture, which hands over a
 * module that has already opened a project file; an optional callback changes that file by SQL
 * before the open. A test then reads the module's state directly, or changes the file name or the
 * tables and calls OpenDatabase again. Settings read by the open land in p.session(), while
 * SoilData, ParcelData and MarketData give access to the datasets of the same module.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "market_model/MarketModelData.h"
#include "parcels/ParcelsData.h"
#include "ProjectFixture.h"
#include "shell/data/Confirmations.h"
#include "soil_valuation/SoilValuationData.h"

TEST(Tdm, MissingFileLeavesTheProjectClosed)
{
    ProjectFixture p;
    // Something must be pending before the failed open, or the last expectation would hold without
    // the open having dropped it.
    p.module->addPendingReset(p.module->resetOf(kSoilValueResults));
    p.session().projectFileName = QStringLiteral("none.nuva");
    // A missing file is reported by a false return, unlike an unreadable one, which throws
    // DatabaseError (see FailedOpenClosesEverything). The project the fixture had opened must be
    // closed all the same.
    EXPECT_FALSE(p.module->OpenDatabase());
    EXPECT_FALSE(p.module->isConnected());
    for (DataSet* ds : p.module->dataSets())
        EXPECT_FALSE(ds->isActive()) << ds->name().toStdString();
    EXPECT_FALSE(p.module->pendingReset().any());
}

TEST(Tdm, OpenOpensAllButTheOnDemandDatasetsAndReadsTheSettings)
{
    ProjectFixture p;
    QStringList onDemand;
    for (DataSet* ds : p.module->dataSets()) {
        // Equality checks both directions: a dataset left closed without being on demand fails,
        // and so does an on-demand one opened too early.
        EXPECT_EQ(ds->isActive(), !p.module->isOpenedOnDemand(ds)) << ds->name().toStdString();
        if (p.module->isOpenedOnDemand(ds))
            onDemand << ds->name();
    }
    // The large lists wait for their pages.
    EXPECT_EQ(onDemand, (QStringList{"adsParcels", "adsType3", "adtParcels3St", "adsAnalogs"}));
    EXPECT_EQ(p.session().minRotationFields, 6);
    EXPECT_EQ(p.session().maxRotationFields, 10);

    // The session still holds 6 and 10 from the fixture's open; these rows turn them into 7 and 9
    // when OpenDatabase runs again below.
    p.exec("INSERT INTO ProjectData2 (VarName, VarValue) VALUES ('nMinFields', '7'), ('nMaxFields', '9')");
    QString caption;
    // Connected after the fixture's own open, so the caption and the status list record the second
    // open alone, and the list must hold exactly one message.
    QObject::connect(p.module.get(), &Tdm::captionChanged, [&](const QString& c) { caption = c; });
    QStringList status;
    QObject::connect(p.module.get(), &Tdm::statusText, [&](const QString& t) { status << t; });
    ASSERT_TRUE(p.module->OpenDatabase());
    EXPECT_EQ(status, QStringList{"Открытие базы данных"});
    EXPECT_EQ(p.session().minRotationFields, 7);
    EXPECT_EQ(p.session().maxRotationFields, 9);
    EXPECT_EQ(caption, "НУВА-С [project.nuva]");
}

// The parcels' specific values and costs follow the project's decimals in
// every list of parcels; other columns named like them (a soil variety's
// specific value, a market price, an analog's price, a band of the
// land-survey cost scale) keep the format their part gives them.
TEST(Tdm, CostFormatsOfTheProjectReachTheParcelsColumnsWhenTheyOpen)
{
    // The lengths are stored before the module opens the file: 2 decimals give "0.00;-0.00;#" for
    // specific values, 3 give "0.000;-0.000;#" for costs.
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'LenSCCost'");
        ExecSql(h, "UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'LenCost'");
    });
    Tdm& m = *p.module;
    // These two are markers compared by address, not by text, in the check below. Table rows must
    // use the variables themselves; a separate "S" literal need not have the same address.
    const char* const specific = "S";
    const char* const cost = "C";
    const struct {
        DataSet* ds;
        const char* field;
        const char* format; // S, C, or the part's own
    } fields[] = {{ParcelData(m).adsParcels, "SCCost", specific},
                  {ParcelData(m).adsParcels, "CurSCCost", specific},
                  {ParcelData(m).adsParcels, "Cost", cost},
                  {MarketData(m).adsType3, "SCCost", specific},
                  {MarketData(m).adsType3, "Servitut", cost},
                  {MarketData(m).adsAnalogs, "SCCost", specific},
                  {ParcelData(m).adsType1, "Type1SCCost", specific},
                  {MarketData(m).adtParcels3St, "MarketCost", "0.0000;-0.0000;#"},
                  {MarketData(m).adsAnalogs, "Cost", "0.0000;-0.0000;#"},
                  {SoilData(m).adsZorPochvy, "SCCost", "0.0000;-0.0000;#"},
                  {ParcelData(m).adtMejCosts, "Cost", "0.0000;-0.0000;#"}};
    const auto check = [&](const QString& s, const QString& c) {
        for (const auto& f : fields) {
            f.ds->open(); // the pages open the first four on demand
            const Field* field = f.ds->findField(QString::fromLatin1(f.field));
            // A failed ASSERT leaves only this lambda, so the remaining fields are skipped but the
            // test goes on after the call.
            ASSERT_TRUE(field) << f.field;
            // For adsParcels.SCCost the marker matches and s is expected; for MarketCost neither
            // marker matches, so the row's own text is.
            const QString expected
                = f.format == specific ? s : f.format == cost ? c : QString::fromLatin1(f.format);
            EXPECT_EQ(field->displayFormat().toStdString(), expected.toStdString())
                << f.ds->name().toStdString() << "." << f.field;
        }
    };
    check("0.00;-0.00;#", "0.000;-0.000;#");
    // New formats from the settings: the open datasets and those opened again.
    MarketData(m).adsType3->close();
    // Here adsType3 is closed and the others are open, so the new formats must both reach live
    // fields and be kept for a later open. The new cost format equals the parts' own
    // "0.0000;-0.0000;#", so it is the first check, with three decimals, that tells the two apart.
    m.setCostFormats("0.0;-0.0;#", "0.0000;-0.0000;#");
    check("0.0;-0.0;#", "0.0000;-0.0000;#");
}

TEST(Tdm, StoredResultsAreReadFromTheFile)
{
    // One soil variety with a specific value and one parcel with CalcNo 3 are the results put into
    // the file; the ZorPochvy row refers by number to the rows inserted before it.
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
    // Asks the database through p.h() on each call, so the UPDATE below shows without reopening
    // the project.
    const auto stored = [&](const QString& id) { return ResultsStored(p.h(), *p.module->findResults(id)); };
    EXPECT_TRUE(stored(kSoilValueResults));
    EXPECT_FALSE(stored(kKind1ParcelResults));
    EXPECT_TRUE(stored(kKind3Results));
    // Values another writer stores are seen at once.
    p.exec("UPDATE Parcels SET CalcNo = 1");
    // The same parcel, moved from CalcNo 3 to 1 with its SCCost untouched, now counts for kind 1
    // and no longer for kind 3.
    EXPECT_TRUE(stored(kKind1ParcelResults));
    EXPECT_FALSE(stored(kKind3Results));
}

TEST(Tdm, ProjectWithoutHistoryTablesOpensAndRecordsNothing)
{
    // Logs is a table the open can do without: its dataset stays closed while adtObjects opens.
    // FailedOpenClosesEverything shows the opposite with Segments.
    ProjectFixture p([](sqlite3* h) { ExecSql(h, "DROP TABLE Logs"); });
    EXPECT_TRUE(p.module->isConnected());
    EXPECT_FALSE(p.module->adtLogs->isActive());
    EXPECT_TRUE(p.module->adtObjects->isActive());
    p.session().currentOperation.Start(NowTDateTime());
    p.session().currentOperation.Finish("aParcels", "tbEdit", 0, 0, 3);
    // Start and Finish must run without the table, leaving Count at 0 and showing the user no
    // message.
    EXPECT_EQ(p.session().currentOperation.Count, 0);
    EXPECT_TRUE(p.messages.isEmpty());
}

TEST(Tdm, FailedOpenClosesEverything)
{
    ProjectFixture p;
    p.module->addPendingReset(p.module->resetOf(kKind3Results));
    {
        // The inner scope destroys the QFile, which flushes and closes it before the module reads
        // the file.
        QFile f(p.dir.filePath("broken.nuva"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Filled with 'x', the file is not empty but lacks the header SQLite expects, so it exists
        // and yet is no database.
        f.write(QByteArray(4096, 'x'));
    }
    p.session().projectFileName = QStringLiteral("broken.nuva");
    EXPECT_THROW(p.module->OpenDatabase(), DatabaseError);
    EXPECT_FALSE(p.module->isConnected());
    for (DataSet* ds : p.module->dataSets())
        EXPECT_FALSE(ds->isActive()) << ds->name().toStdString();
    EXPECT_FALSE(p.module->pendingReset().any());

    // A project missing a table other than the history's is refused the same way.
    WriteFixtureProject(p.dir.filePath("nozors.nuva"), [](sqlite3* h) { ExecSql(h, "DROP TABLE Segments"); });
    p.session().projectFileName = QStringLiteral("nozors.nuva");
    EXPECT_THROW(p.module->OpenDatabase(), DatabaseError);
    EXPECT_FALSE(p.module->isConnected());
}

TEST(Tdm, DatabaseErrorsShowTheTableTitles)
{
    ProjectFixture p;
    // Names must be matched whole: Pochvy is also the tail of ZorPochvy and RegPochvy. The field
    // after the dot stays as it is, the second case reports the last table named, and a text
    // without a known table comes back unchanged with an empty table.
    const struct {
        const char* message;
        const char* text;
        const char* table;
    } cases[] = {
        {"UNIQUE constraint failed: ZorPochvy.ZorID",
         "UNIQUE constraint failed: Почвенные разности по землепользованию.ZorID", "ZorPochvy"},
        {"RegPochvy and Pochvy", "Почвенные разности по региону and Типы и подтипы почв", "Pochvy"},
        {"no table named here", "no table named here", ""},
    };
    for (const auto& c : cases) {
        const Tdm::TranslatedError t = p.module->TranslateDBError(QString::fromUtf8(c.message));
        EXPECT_EQ(t.text, QString::fromUtf8(c.text));
        EXPECT_EQ(t.table, QString::fromUtf8(c.table));
    }
    EXPECT_TRUE(p.messages.isEmpty()); // translated, not shown
}

TEST(Tdm, FieldsCarryTheirTitles)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO AgroZones (No) VALUES (1)");
        ExecSql(h, "INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (1, 2, 310.5)");
    });
    ASSERT_TRUE(p.module->OpenDatabase());
    DataSet* prices = SoilData(*p.module).adtVegetableCosts;
    // The inserted row holds only VegetableID 2, so the name has to be looked up from that number.
    EXPECT_EQ(prices->fieldByName("VegetableName")->asString(), "Ячмень");
    // The stored 310.5 is displayed with a decimal comma.
    EXPECT_EQ(prices->fieldByName("CenaV")->displayText(), "310,5");
    EXPECT_EQ(MarketData(*p.module).adtFactors->fieldByName("Name")->displayLabel(), "Название фактора стоимости");
    EXPECT_FALSE(MarketData(*p.module).adtFactors->fieldByName("Standart")->visible());
    // This dataset is opened on demand, so OpenDatabase has left it closed.
    ParcelData(*p.module).adsParcels->open();
    EXPECT_EQ(ParcelData(*p.module).adsParcels->fieldByName("No")->displayLabel(), "№ п/п");
}

TEST(Tdm, DatasetsComeFromTheTableInTheOpenOrder)
{
    // No project is opened here: the constructor alone must create the datasets and their
    // definitions.
    Tdm module;
    const std::vector<DataSet*>& all = module.dataSets();
    // Adding or removing a dataset changes this count.
    ASSERT_EQ(all.size(), 61u);
    QStringList names;
    for (DataSet* ds : all)
        names << ds->name();
    // removeDuplicates returns how many names it removed; 0 proves them unique, which the indexOf
    // lookups below rely on.
    EXPECT_EQ(names.removeDuplicates(), 0);
    // indexOf gives -1 for an absent name, so the right side is at least 0 and a missing left name
    // fails.
    EXPECT_EQ(names.indexOf("adtT5_4_5_6"), names.indexOf("adtT5_3") + 1);
    // The module's own datasets (settings, history) come first; the parts'
    // follow in the order of their subsystems, each in its own order.
    EXPECT_EQ(names.indexOf("adtPochvy"), names.indexOf("adtOperations") + 1);
    EXPECT_EQ(names.indexOf("adqZors"), names.indexOf("adtZatraty") + 1);
    EXPECT_EQ(names.indexOf("adsRegPochvy"), names.indexOf("adqZors") + 3);
    EXPECT_EQ(names.indexOf("adsParcels"), names.indexOf("adsRegPochvy") + 1);
    EXPECT_EQ(names.indexOf("adtFactors"), names.indexOf("adtMejCosts") + 1);
    EXPECT_FALSE(names.contains("ADOQuery"));
    // Asserted rather than expected, because the next line indexes the list.
    ASSERT_EQ(SoilData(module).adtT5.size(), 16u);
    EXPECT_EQ(SoilData(module).adtT5[3]->tableName(), "T5_4_5_6");
    // Each member is the dataset of its name, with its source.
    const std::tuple<DataSet*, const char*, const char*> members[]
        = {{SoilData(module).adtPochvy, "adtPochvy", "Pochvy"},
           {SoilData(module).adtVegetableCosts, "adtVegetableCosts", "VegetableCosts"},
           {ParcelData(module).adsParcels, "adsParcels", ""},
           {ParcelData(module).adsType1, "adsType1", ""},
           {ParcelData(module).adsType7, "adsType7", ""},
           {MarketData(module).adsGroupFactors, "adsGroupFactors", ""},
           {ParcelData(module).adtMejCosts, "adtMejCosts", "MejCosts"}};
    for (const auto& [ds, name, table] : members) {
        ASSERT_NE(ds, nullptr) << name;
        EXPECT_EQ(ds->name(), QString::fromUtf8(name));
        EXPECT_EQ(ds->tableName(), QString::fromUtf8(table)) << name;
    }
    EXPECT_EQ(SoilData(module).adtVegetableCosts->indexFieldNames(), "AgroZoneNo;VegetableID");
    EXPECT_EQ(ParcelData(module).adsType5->keyField(), "ParcelID");
    EXPECT_TRUE(ParcelData(module).adsType5->sql().contains("FROM Type5 LEFT JOIN Parcels"));
    EXPECT_EQ(MarketData(module).adsNewRanges->param("fID").toInt(), 0);
    EXPECT_TRUE(SoilData(module).adqZors->property("keepsSql").toBool());
    // The lookup by number spans the parts: kind 3 belongs to MarketData, while kinds 1, 5 and 7
    // belong to ParcelData.
    for (int kind = 1; kind <= 7; ++kind)
        EXPECT_EQ(module.adsType(kind)->name(), QStringLiteral("adsType%1").arg(kind));
}
