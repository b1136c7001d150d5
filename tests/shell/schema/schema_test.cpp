// The template project Kadastr.mdb: tables and columns, column kinds and
// affinities, relations, unique keys, reference rows and the Fisher table.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "shell/data/NumberChecks.h"

#include <map>
#include <set>

#include "shell/Database.h"
#include "shell/app/RibbonActions.h"
#include "shell/data/HistoryNames.h"

namespace {

// A copy of the template opened as a project.
struct Template : ::testing::Test {
    // Google Test builds a new fixture for each test, so each one works on its own copy and may
    // change rows and columns freely. The folder is deleted with the fixture, after TearDown has
    // closed the database in it.
    QTemporaryDir dir;
    QSqlDatabase db;
    void SetUp() override
    {
        // The copy keeps the template beside the test binary unchanged for the tests that follow.
        const QString copy = dir.filePath("project.nuva");
        // A failed ASSERT in SetUp makes Google Test skip the test's body, so no test runs on a
        // project that was never copied.
        ASSERT_TRUE(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb"), copy))
            << "Kadastr.mdb missing in " << QCoreApplication::applicationDirPath().toStdString();
        db = OpenConnection(copy, "schematest");
    }
    void TearDown() override
    {
        // The handle is emptied before the connection is closed by name, because a live
        // QSqlDatabase still refers to the connection. Each test opens the same name again, so it
        // must be free by then.
        db = QSqlDatabase();
        CloseConnection("schematest");
    }
    // Runs a statement with bound values; returns the error text (empty on success).
    static bool exec(QSqlQuery& q, const QString& sql, const QVariantList& values)
    {
        q.prepare(sql);
        // Values are bound by position: the first of the list goes to the first "?" of the
        // statement, and so on.
        for (const auto& v : values)
            q.addBindValue(v);
        return q.exec();
    }
    QString run(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(db);
        // An empty result means success, so the tests compare with "" for a statement that must
        // work and expect anything but "" for one the schema must refuse.
        return exec(q, sql, values) ? QString() : q.lastError().text();
    }
    // The first column of the first row (invalid when there is no row).
    QVariant value(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(db);
        // A statement that fails is recorded as a failure here. Without it, the invalid value
        // returned below would read as 0 through toInt() and could pass for a COUNT of no rows.
        EXPECT_TRUE(exec(q, sql, values)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    // Column name -> declared type.
    std::map<QString, QString> columns(const QString& table)
    {
        std::map<QString, QString> out;
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec("PRAGMA table_info(\"" + table + "\")"));
        while (q.next())
            out[q.value(1).toString()] = q.value(2).toString();
        return out;
    }
};

// "VP1-14" stands for VP1 .. VP14.
QStringList expand(const char* spec)
{
    QStringList out;
    // The letters, the first number and the last number are captured apart: "ZV1-16" gives "ZV", 1
    // and 16. A name such as "G8" or "CadastralNo2" has no dash and does not match.
    static const QRegularExpression range("^([A-Za-z_]+)(\\d+)-(\\d+)$");
    for (const QString& token : QString::fromLatin1(spec).split(' ', Qt::SkipEmptyParts)) {
        const auto m = range.match(token);
        if (!m.hasMatch()) {
            out << token;
            continue;
        }
        // Both ends are included: "P8-14" gives the seven names P8, P9 and so on to P14.
        for (int i = m.captured(2).toInt(); i <= m.captured(3).toInt(); ++i)
            out << m.captured(1) + QString::number(i);
    }
    return out;
}

} // namespace

// Compares names only, for the tables listed here: a missing, extra or renamed column fails, and
// so does a change of letter case. Column order is not checked, and a table absent from the list
// is not noticed. A column added to a listed table in the schema has to be added here too.
TEST_F(Template, EveryTableHasItsColumns)
{
    struct Table {
        const char* name;
        const char* columns;
    };
    const Table tables[] = {
        {"Parcels",
         "ID CadastralNo CadastralNo2 CadastralBlock SegmentID Category Name Utilization RazrIsp "
         "RazrIspDoc Right DateRecord Elaboration Area InnerArea KLADR CurCost SCCost Cost CalcNo "
         "Address Other InnerCadastralNos InnerNames InnerDests Servitut ServitutPercent "
         "ServitutNote NameSOD Encumbrances AvSCCost"},
        {"Type1", "ParcelID ZorID SCCost"},
        {"Type2", "ParcelID DocNo DocDate AppraisersFIO AppraisersAddr File FileName"},
        {"Type3", "ParcelID"},
        {"Type4", "ParcelID DocNo DocDate AppraisersFIO AppraisersAddr File FileName Note"},
        {"Type5", "ParcelID CalcNote BorderCadastralsNo BorderPerimetrs BorderSCCosts"},
        {"Type6", "ParcelID"},
        {"Type7", "ParcelID Index IndexPercent"},
        {"Segments", "ID NameVRI CodeCalcVRI CodeVRI SegmentNo"},
        {"MejCosts", "ID Ot Do Cost PerGa"},
        {"CadastrToKLADR", "CADASTR KLADR"},
        {"ProjectData2", "VarName VarValue"},
        {"ConversionProtocol", "ID Line"},
        {"FdFields", "Field Value"},
        {"Logs", "ID Comp CompUser BaseUser StartTime EndTime Count ObjectID OperationID"},
        {"Objects", "ID ProgName ObjName"},
        {"Operations", "ID ProgName OpName"},
        {"Zors", "ID Name KLADR CalcCor"},
        {"ZorPochvy", "ZorID RegPochvaID AgroZoneNo Area ZatratyID ZOR CalcPrigodn SCCost VP1-14 VY1-20"},
        {"RegPochvy",
         "ID Code Description PochvaID LitologyID PriznakPrigodnID PriznID1-6 PercentG HeightG "
         "PercentGl ZI ZO"},
        {"Pochvy", "ID Name"},
        {"Litology", "ID Stroenie"},
        {"PriznakiPrigodn", "ID Priznak"},
        {"PriznakiDop", "ID Priznak"},
        {"PriznakiMeliorat", "ID Priznak"},
        {"Zatraty", "ID Name ZV1-16 ZU1-16"},
        {"RegZatraty", "ID ZV1-16 ZU1-16 ZI"},
        {"RegZP", "RegPochvaID AgroZoneNo RegZatratyID"},
        {"Vegetables", "ID Name G8 G9 G10 G11 G17 G20 G22 G25 G31"},
        {"AgroZones", "No AP G1T MGP Cena1T VK5-13 VP1-14"},
        {"VegetableCosts", "AgroZoneNo VegetableID CenaV SourceV CenaS SourceS"},
        {"PriceCosts", "ID Name Measurement Cena Source"},
        {"Uravnenia", "ID VegetableID Ymin Ymax a1 b1 a2 b2 a3 b3"},
        {"MSostav", "ID Name GlMin GlMax K"},
        {"KoefK1", "PercentG VAll"},
        {"KoefK11", "PercentG V1 V5 V6 V9 V12 VAll"},
        {"KoefK2", "HeightG VAll"},
        {"KoefK3", "PercentGl VAll"},
        {"KoefK5", "VegetableID VAll"},
        {"KoefK6", "PochvaID PriznakDopID VAll"},
        {"T5_1", "VegetableID P8-14"},
        {"T5_2", "VegetableID P15-20"},
        {"T5_3", "PriznakDopID V1 V5-13"},
        {"T5_4_5_6", "LitologyID V1 V5-13"},
        {"T5_7", "PochvaID LitologyID V1 V5-13"},
        {"T5_15", "PochvaID LitologyID V1 V5-13"},
        {"T5_17", "PochvaID LitologyID V6"},
        {"T5_8", "PochvaID V1 V5-13"},
        {"T5_14", "PochvaID V1 V5-13"},
        {"T5_18", "PochvaID V6"},
        {"T5_9", "VegetableID PriznakDopID L1-30"},
        {"T5_13", "VegetableID PriznakDopID L1-30"},
        {"T5_10", "LitologyID HeightGMin P1-5"},
        {"T5_11", "PriznakDopID PriznakMelioratID V5 VAll"},
        {"T5_12", "LitologyID V1 V5-13"},
        {"T5_16", "PriznakDopID L1-30"},
        {"Factors", "ID Name Numeric DataSource EdIzm Standart Modeling"},
        {"FQValues", "ID FactorID FValue FCode"},
        {"Groups3", "ID ParentID Name"},
        {"GroupFactors", "ID GroupID FactorID MinValue MaxValue GroupNo Derive Break Modeling"},
        {"Parcels3St",
         "GroupID CadastralNo Area MarketCost DocDate DocNo AppraisersFIO AppraisersAddr File "
         "FileName AspCode ModelFactors FactorsData LabelsData"},
        {"Analogs", "ID Exclude Name CadastralNo Area Source PromoText SCCost Cost Category Elaboration"},
        {"Fisher", "NM1 K1-8 K12 K24 KM"},
    };
    for (const auto& t : tables) {
        QStringList actual;
        for (const auto& [name, type] : columns(t.name))
            actual << name;
        QStringList expected = expand(t.columns);
        // The columns come out of a map in name order and the expected ones in the order of the
        // list, with ranges opened, so both are sorted before they are compared.
        actual.sort();
        expected.sort();
        EXPECT_EQ(actual, expected) << t.name;
    }
}

// Every declared type names its column kind and gets the right affinity:
// a program reads the kind from the first word and the size from "(n)".
TEST_F(Template, DeclaredTypesKeepKindsAndAffinities)
{
    // SQLite picks the affinity from words inside the declared type. "CURRENCY", "DATETIME" or
    // "MEMO" alone would give NUMERIC; the second word makes them REAL or TEXT. The pattern is
    // anchored at both ends, so a type with anything more after it, or a TEXT without its size, is
    // refused.
    static const QRegularExpression allowed(
        "^(INTEGER|SMALLINT|TINYINT|REAL|CURRENCY REAL|MEMO TEXT|BOOLEAN INTEGER|DATETIME TEXT|"
        "OLEOBJECT BLOB|TEXT\\(\\d+\\))$");
    QSqlQuery tables(db);
    // SQLite's internal tables, such as sqlite_sequence, are left out, as their columns do not
    // follow the project's rule for types.
    ASSERT_TRUE(tables.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"));
    int count = 0;
    while (tables.next()) {
        const QString table = tables.value(0).toString();
        for (const auto& [name, type] : columns(table)) {
            EXPECT_TRUE(allowed.match(type).hasMatch())
                << table.toStdString() << "." << name.toStdString() << ": " << type.toStdString();
            ++count;
        }
    }
    // Guards the loop above: with no tables found it would check nothing and still pass.
    EXPECT_GT(count, 500);

    struct Kind {
        const char* table;
        const char* column;
        const char* type;
    };
    // Samples of the kinds, compared exactly, so that a type which is allowed in general but wrong
    // for its column, such as a TEXT of another size, is caught as well.
    const Kind kinds[] = {
        {"Parcels", "Area", "REAL"},
        {"Parcels", "CadastralNo", "TEXT(40)"},
        {"Parcels", "Utilization", "TEXT(14)"},
        {"Parcels", "Category", "SMALLINT"},
        {"Parcels", "CalcNo", "INTEGER"},
        {"Parcels", "DateRecord", "DATETIME TEXT"},
        {"Parcels", "InnerNames", "MEMO TEXT"},
        {"ZorPochvy", "SCCost", "CURRENCY REAL"},
        {"ZorPochvy", "VY20", "TINYINT"},
        {"MejCosts", "PerGa", "BOOLEAN INTEGER"},
        {"Parcels3St", "FactorsData", "OLEOBJECT BLOB"},
        {"Logs", "Comp", "TEXT(30)"},
        {"Objects", "ProgName", "TEXT(60)"},
        {"Zatraty", "ZU16", "CURRENCY REAL"},
    };
    // A column the table does not have is looked up as an empty type, so it fails here too.
    for (const auto& k : kinds)
        EXPECT_EQ(columns(k.table)[k.column], k.type) << k.table << "." << k.column;
}

// Values written by a program come back with the declared kinds, even when a
// number arrives as text (a text column keeps leading zeros and digits).
TEST_F(Template, ParcelRowsRoundTrip)
{
    ASSERT_EQ(run("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, KLADR, CalcNo, CurCost, DateRecord, "
                  "InnerCadastralNos, Name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {"01:05:0000001:0012", "1:5:1:12", 1234.5, "0100000100000", 2, QString("1500.25"),
                   "2024-05-01 00:00:00", "0012", QString::fromUtf8("Участок «Юг»")}),
              "");
    // Read straight after the insert: last_insert_rowid() gives the latest insert of the
    // connection, and the Type2 insert that follows may change it.
    const qint64 id = value("SELECT last_insert_rowid()").toLongLong();
    ASSERT_EQ(run("INSERT INTO Type2 (ParcelID, DocNo, DocDate, FileName) VALUES (?, ?, ?, ?)",
                  {id, "007", "2023-12-31 23:59:59", QString::fromUtf8("отчет.pdf")}),
              "");
    // CurCost was bound as the text "1500.25" and must come back as a real, which is the work of
    // the column's REAL affinity. The three type names are run together, hence "realrealinteger".
    EXPECT_EQ(
        value("SELECT typeof(Area) || typeof(CurCost) || typeof(CalcNo) FROM Parcels WHERE ID = ?", {id}).toString(),
        "realrealinteger");
    EXPECT_DOUBLE_EQ(value("SELECT CurCost FROM Parcels WHERE ID = ?", {id}).toDouble(), 1500.25);
    // A numeric affinity would drop the leading zero and give 100000100000.
    EXPECT_EQ(value("SELECT KLADR FROM Parcels WHERE ID = ?", {id}).toString(), "0100000100000");
    // The same for a short list of digits: as a number, "0012" would come back as 12.
    EXPECT_EQ(value("SELECT InnerCadastralNos FROM Parcels WHERE ID = ?", {id}).toString(), "0012");
    EXPECT_EQ(value("SELECT DateRecord FROM Parcels WHERE ID = ?", {id}).toString(), "2024-05-01 00:00:00");
    EXPECT_EQ(value("SELECT \"Name\" FROM Parcels WHERE ID = ?", {id}).toString(), QString::fromUtf8("Участок «Юг»"));
    EXPECT_EQ(value("SELECT DocNo || '|' || DocDate || '|' || FileName FROM Type2 WHERE ParcelID = ?", {id}).toString(),
              QString::fromUtf8("007|2023-12-31 23:59:59|отчет.pdf"));

    // Money of the soil tables is REAL, not NUMERIC: a whole amount stays a real.
    ASSERT_EQ(run("INSERT INTO Zatraty (Name, ZV1) VALUES ('Затраты1', ?)", {QString("100")}), "");
    // With NUMERIC affinity the text "100" would be stored as an integer, and typeof() would tell.
    EXPECT_EQ(value("SELECT typeof(ZV1) FROM Zatraty").toString(), "real");

    // A parcel needs its typed number, area and KLADR code.
    EXPECT_NE(run("INSERT INTO Parcels (CadastralNo2, KLADR) VALUES ('1:1:1:1', '01')"), "");
    // This row has an area but no CadastralNo2, and the one before has CadastralNo2 but no area.
    // Each leaves out one needed column and gives KLADR, so the refusals are told apart.
    EXPECT_NE(run("INSERT INTO Parcels (Area, KLADR) VALUES (1, '01')"), "");
}

// Fills a small project once and then deletes from it step by step. The steps depend on their
// order: each count is true only after the deletions before it, and the deletions refused first
// succeed later, once the rows holding them back are gone.
TEST_F(Template, DependentRowsFollowTheirOwners)
{
    ASSERT_EQ(run("INSERT INTO Segments (ID, NameVRI) VALUES (5, 'С')"), "");
    // Parcels 1 and 2 get CalcNo 1 and parcel 3 gets CalcNo 7, matching the Type1 and Type7 rows
    // added below. All three lie in segment 5.
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(run("INSERT INTO Parcels (ID, CadastralNo2, Area, KLADR, CalcNo, SegmentID) "
                      "VALUES (?, '1:1:1:1', 10, '01', ?, 5)",
                      {id, id == 3 ? 7 : 1}),
                  "");
    ASSERT_EQ(run("INSERT INTO Zors (ID, Name) VALUES (9, 'З')"), "");
    ASSERT_EQ(run("INSERT INTO Type1 (ParcelID, ZorID) VALUES (1, 9), (2, 9)"), "");
    // Index is an SQL keyword and has to be quoted as a column name.
    ASSERT_EQ(run("INSERT INTO Type7 (ParcelID, \"Index\") VALUES (3, 1.5)"), "");
    ASSERT_EQ(run("INSERT INTO AgroZones (\"No\") VALUES (1)"), "");
    ASSERT_EQ(run("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (1, 1, 100)"), "");
    ASSERT_EQ(run("INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) "
                  "VALUES (4, 'A1', 171, 2, 1)"),
              "");
    // This one row ties unit 9, soil variety 4 and subzone 1 together. It is what keeps the soil
    // variety and the subzone from being deleted further down.
    ASSERT_EQ(run("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area) VALUES (9, 4, 1, 2)"), "");

    // Deleting a parcel takes its kind row.
    ASSERT_EQ(run("DELETE FROM Parcels WHERE ID = 3"), "");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Type7").toInt(), 0);

    // A soil or a subzone still used by soil varieties is not deleted.
    EXPECT_NE(run("DELETE FROM RegPochvy WHERE ID = 4"), "");
    // The same statement succeeds below, after the unit and with it the ZorPochvy row have gone.
    EXPECT_NE(run("DELETE FROM AgroZones WHERE \"No\" = 1"), "");

    // Deleting a land-use unit takes its soil varieties and kind-1 rows.
    ASSERT_EQ(run("DELETE FROM Zors WHERE ID = 9"), "");
    EXPECT_EQ(value("SELECT COUNT(*) FROM ZorPochvy").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM Type1").toInt(), 0);
    // The cascade from the unit ends at its Type1 rows: parcels 1 and 2, which those rows pointed
    // to, stay. Parcel 3 was deleted above.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Parcels").toInt(), 2);

    // Then the subzone goes, with its prices; a segment leaves its parcels.
    ASSERT_EQ(run("DELETE FROM AgroZones WHERE \"No\" = 1"), "");
    EXPECT_EQ(value("SELECT COUNT(*) FROM VegetableCosts").toInt(), 0);
    ASSERT_EQ(run("DELETE FROM Segments"), "");
    // Here the link is emptied instead of the row being deleted: both remaining parcels are still
    // there, with SegmentID NULL.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Parcels WHERE SegmentID IS NULL").toInt(), 2);

    // Market model: a group takes its ranges and model row, a factor its values.
    ASSERT_EQ(run("INSERT INTO Factors (ID, Name, Standart) VALUES (12, 'Ф', 2)"), "");
    ASSERT_EQ(run("INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (12, 'да', 1)"), "");
    ASSERT_EQ(run("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Г')"), "");
    ASSERT_EQ(run("INSERT INTO GroupFactors (GroupID, FactorID, MinValue) VALUES (1, 12, 0)"), "");
    // The length 3 is given to QByteArray because the data starts with a zero byte: built from the
    // bare string, it would end there and be empty.
    ASSERT_EQ(run("INSERT INTO Parcels3St (GroupID, MarketCost, FactorsData) VALUES (1, 10.5, ?)",
                  {QByteArray("\x00\x01\x02", 3)}),
              "");
    // length() counts the bytes of a blob, but the characters of a text only up to its first zero.
    // The answer 3 therefore shows that the data was kept whole and as a blob.
    EXPECT_EQ(value("SELECT length(FactorsData) FROM Parcels3St").toInt(), 3);
    // Factor 12 still exists at this point, so the GroupFactors row goes because of its group and
    // not because of its factor.
    ASSERT_EQ(run("DELETE FROM Groups3"), "");
    EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM GroupFactors) + (SELECT COUNT(*) FROM Parcels3St)").toInt(), 0);
    ASSERT_EQ(run("DELETE FROM Factors"), "");
    EXPECT_EQ(value("SELECT COUNT(*) FROM FQValues").toInt(), 0);

    // Deleting every parcel leaves no kind row behind.
    ASSERT_EQ(run("DELETE FROM Parcels"), "");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Type1").toInt(), 0);
    // foreign_key_check gives a row for each broken link. No row means an invalid value, so the
    // deletions above left no link pointing at nothing.
    EXPECT_EQ(value("PRAGMA foreign_key_check").isValid(), false);
}

// First stores a few rows that are allowed, then runs statements that must each be refused, and
// last counts rows to see that none of them left anything behind.
TEST_F(Template, KeysAreEnforced)
{
    ASSERT_EQ(run("INSERT INTO Zors (ID) VALUES (1)"), "");
    ASSERT_EQ(run("INSERT INTO AgroZones (\"No\") VALUES (1), (2)"), "");
    ASSERT_EQ(run("INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) "
                  "VALUES (1, '01', 1, 1, 1)"),
              "");
    // The same unit and soil variety are accepted twice because the subzones differ. The key is
    // therefore the three columns together, and the cases below repeat a whole triple to break it.
    ASSERT_EQ(run("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo) VALUES (1, 1, 1), (1, 1, 2)"), "");

    struct Case {
        const char* sql;
    };
    // The cases cover a repeated ZorPochvy triple, by insert and by update; a missing subzone; a
    // repeated soil Code; a missing PochvaID; names the template already holds (LenCost,
    // aParcels); pairs of rows that clash within one statement; and unit 2, which does not exist.
    // In the last case CadastralNo2 differs between the two rows, so it is the repeated
    // CadastralNo that is refused.
    const Case refused[] = {
        {"INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo) VALUES (1, 1, 1)"},
        {"UPDATE ZorPochvy SET AgroZoneNo = 1 WHERE AgroZoneNo = 2"},
        {"INSERT INTO ZorPochvy (ZorID, RegPochvaID) VALUES (1, 1)"},
        {"INSERT INTO RegPochvy (Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES ('01', 2, 2, 2)"},
        {"INSERT INTO RegPochvy (Code, LitologyID, PriznakPrigodnID) VALUES ('02', 2, 2)"},
        {"INSERT INTO ProjectData2 (VarName, VarValue) VALUES ('LenCost', '2')"},
        {"INSERT INTO Objects (ProgName) VALUES ('aParcels')"},
        {"INSERT INTO VegetableCosts (AgroZoneNo, VegetableID) VALUES (1, 1), (1, 1)"},
        {"INSERT INTO Analogs (Name) VALUES ('Аналог 0001'), ('Аналог 0001')"},
        {"INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo) VALUES (2, 1, 1)"},
        {"INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, KLADR) VALUES "
         "('01:02:0000003:0004', '1:2:3:4', 1, '01'), ('01:02:0000003:0004', '01:02:3:4', 1, '01')"},
    };
    for (const auto& c : refused)
        EXPECT_NE(run(QString::fromUtf8(c.sql)), "") << c.sql;
    // SQLite undoes the whole statement when one of its rows breaks a key. So the inserts of two
    // rows leave not even their first one, and ZorPochvy still has the two rows stored at the
    // start.
    EXPECT_EQ(value("SELECT COUNT(*) FROM ZorPochvy").toInt(), 2);
    EXPECT_EQ(value("SELECT COUNT(*) FROM Analogs").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM Parcels").toInt(), 0);
}

// The factor pages add and drop the value columns of Type3 and Analogs.
TEST_F(Template, FactorColumnsCanBeAddedAndDropped)
{
    for (const char* table : {"Type3", "Analogs"}) {
        // Each entry is a name and a type, split at the space: "FF12 DOUBLE" passes "FF12" and
        // "DOUBLE" to NumberColumnDefinition, whose result goes into the ALTER TABLE as text,
        // since a column definition cannot be bound.
        for (const char* column : {"FF12 DOUBLE", "FI13 INT", "VID13 INT"})
            EXPECT_EQ(run(QString("ALTER TABLE %1 ADD COLUMN %2")
                              .arg(table, NumberColumnDefinition(table, QString(column).section(' ', 0, 0),
                                                                 QString(column).section(' ', 1)))),
                      "")
                << table << column;
        // Whatever else the definition holds, the type SQLite reports for the column must be
        // exactly DOUBLE.
        EXPECT_EQ(columns(table)["FF12"], "DOUBLE");
        for (const char* column : {"FF12", "FI13", "VID13"})
            EXPECT_EQ(run(QString("ALTER TABLE %1 DROP COLUMN %2").arg(table, column)), "") << table << column;
    }
    // Type3 is back to its only column, ParcelID, so adding and dropping left nothing over.
    EXPECT_EQ(columns("Type3").size(), 1u);
}

TEST_F(Template, ReferenceRows)
{
    QStringList crops;
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT ID, Name FROM Vegetables ORDER BY ID"));
    while (q.next()) {
        // The crops are numbered from 1 without gaps, so the crop with ID n is at crops[n - 1]
        // below: crops[9] is ID 10.
        EXPECT_EQ(q.value(0).toInt(), crops.size() + 1);
        crops << q.value(1).toString();
    }
    // An ASSERT, because the indexes used next would be out of range in a shorter list.
    ASSERT_EQ(crops.size(), 16);
    EXPECT_EQ(crops[0], QString::fromUtf8("Пшеница озимая"));
    EXPECT_EQ(crops[9], QString::fromUtf8("Лен-долгунец"));
    EXPECT_EQ(crops[13], QString::fromUtf8("Чистый пар"));

    // Names the commands pass to the change history must all be known: the
    // ribbon commands and the other objects, and every operation.
    QStringList objects = HistoryObjectNames();
    // The Objects table has to cover both sources, so a new ribbon command needs a row in the
    // reference data as well.
    for (const ActionSpec& spec : RibbonActionSpecs())
        objects << spec.name;
    const QStringList& operations = HistoryOperationNames();
    // An unknown ProgName gives an invalid value, which turns into an empty string just as an
    // empty ObjName does, so either one fails.
    for (const QString& name : objects)
        EXPECT_FALSE(value("SELECT ObjName FROM Objects WHERE ProgName = ?", {name}).toString().isEmpty())
            << name.toStdString();
    for (const QString& name : operations)
        EXPECT_FALSE(value("SELECT OpName FROM Operations WHERE ProgName = ?", {name}).toString().isEmpty())
            << name.toStdString();
    // The loops above show that no name is missing; equal counts show that no row is left over in
    // the table. A name held by both object lists would also upset the count, as ProgName is
    // unique in Objects.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Objects").toInt(), objects.size());
    EXPECT_EQ(value("SELECT COUNT(*) FROM Operations").toInt(), operations.size());

    // Settings every project must hold are present and numeric.
    for (const char* key : {"TypeCost6", "LenSCCost", "LenCost"})
        EXPECT_EQ(value("SELECT VarValue GLOB '[0-9]' FROM ProjectData2 WHERE VarName = ?", {key}).toInt(), 1) << key;
}

// Critical values of F at 5 % against published tables (two decimals).
TEST_F(Template, FisherCriticalValues)
{
    struct Case {
        int nm1;
        const char* column;
        double expected;
    };
    // K<n> is the column for n degrees of freedom of the numerator, KM the one for infinitely
    // many, and NM1 holds those of the denominator. F(1, 10) = 4.96 is thus row 10, column K1.
    const Case cases[] = {
        {1, "K1", 161.45}, {10, "K1", 4.96}, {10, "K2", 4.10},  {20, "K5", 2.71},   {30, "K8", 2.27}, {20, "K12", 2.28},
        {60, "K24", 1.70}, {10, "KM", 2.54}, {120, "KM", 1.25}, {120, "K24", 1.61}, {4, "K3", 6.59},  {15, "K4", 3.06},
    };
    // The tolerance is half a unit of the second decimal, the precision of the expected values.
    // The column name is put in by arg() because only values can be bound.
    for (const auto& c : cases)
        EXPECT_NEAR(value(QString("SELECT %1 FROM Fisher WHERE NM1 = ?").arg(c.column), {c.nm1}).toDouble(), c.expected,
                    0.005)
            << c.nm1 << " " << c.column;

    // The model statistics take the first row at or above their degrees of
    // freedom; the last row holds the limit for infinitely many.
    EXPECT_EQ(value("SELECT MIN(NM1) FROM Fisher WHERE NM1 >= 35").toInt(), 35);
    // Between the rows of the table the lookup goes up: 1001 has no row of its own and the next
    // one is 1500, while 35 above is found exactly.
    EXPECT_EQ(value("SELECT MIN(NM1) FROM Fisher WHERE NM1 >= 1001").toInt(), 1500);
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT NM1, K1, KM FROM Fisher ORDER BY NM1 DESC LIMIT 1") && q.next());
    // The largest 32-bit signed integer stands in for infinity, so a lookup with any int still
    // finds a row at or above it.
    EXPECT_EQ(q.value(0).toLongLong(), 2147483647LL);
    // With an infinite denominator F(1) becomes the square of the normal distribution's two-sided
    // 5 % value: 1.96 squared is 3.84. With both degrees infinite, F is exactly 1, as checked
    // next.
    EXPECT_NEAR(q.value(1).toDouble(), 3.84, 0.005);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 1.0);
    // Values fall as the degrees of freedom grow.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Fisher a JOIN Fisher b ON b.NM1 > a.NM1 AND b.NM1 <= a.NM1 + 1 "
                    "WHERE b.K1 >= a.K1 OR b.KM >= a.KM")
                  .toInt(),
              0);
}

// The template builder loads normative tables from CSV files in their stored
// order, lets a file replace the rows its table already holds, and leaves no
// file behind when a file is bad.
TEST(TemplateBuilder, LoadsNormativeTablesFromCsv)
{
    QTemporaryDir dir;
    // The builder is run as a separate program, found relative to the test binary's folder, so it
    // has to be built before this test runs.
    const QString tool = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tools/make_template");
    const QString schema = QStringLiteral(NUVA_SOURCE_DIR "/src/shell/schema/");
    // The file is closed when the lambda returns, so its text is on disk before the builder
    // starts. A failed ASSERT in here leaves only the lambda, not the test.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath("normative/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    ASSERT_TRUE(QDir(dir.path()).mkpath("normative"));
    // 12 stands before 11 on purpose, so that rows sorted by value would be told from rows in file
    // order. The lines end in both \n and \r\n, and one number is quoted.
    write("KoefK1.csv", "PercentG,VAll\n10,0.5\n12,0.75\r\n11,\"0.6\"\n");
    // The quotes keep the comma inside the name. Read as a separator, it would make three fields
    // for two columns.
    write("PriznakiPrigodn.csv", "ID,Priznak\n1,\"Пашня, пахотные\"\n");
    const auto build = [&](const QString& out) {
        QProcess p;
        p.start(tool, {schema + "schema.sql", schema + "reference.sql", dir.filePath("normative"), out});
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    const QString out = dir.filePath("Kadastr.mdb");
    ASSERT_EQ(build(out), 0);
    {
        QSqlDatabase db = OpenConnection(out, "csvtemplate");
        QSqlQuery q(db);
        // Sorting by rowid shows the order in which the rows were stored, and group_concat puts
        // them on one line for a single comparison.
        ASSERT_TRUE(q.exec("SELECT group_concat(PercentG || '=' || VAll, ' ') FROM (SELECT * FROM KoefK1 "
                           "ORDER BY rowid)")
                    && q.next());
        EXPECT_EQ(q.value(0).toString(), "10=0.5 12=0.75 11=0.6");
        ASSERT_TRUE(q.exec("SELECT COUNT(*), MAX(Priznak) FROM PriznakiPrigodn") && q.next());
        // One row, the one of the file: the rows were replaced and not added to.
        EXPECT_EQ(q.value(0).toInt(), 1);
        EXPECT_EQ(q.value(1).toString(), QString::fromUtf8("Пашня, пахотные"));
        // The query and the handle both refer to the connection, so both are emptied before it is
        // closed by name.
        q = QSqlQuery();
        db = QSqlDatabase();
        CloseConnection("csvtemplate");
    }
    // The last line has three fields under a header of two. The two files written earlier are
    // still in the folder and loaded well before, so only this one can make the build fail.
    write("KoefK2.csv", "HeightG,VAll\n1,0.5,7\n");
    const QString bad = dir.filePath("Bad.mdb");
    EXPECT_NE(build(bad), 0);
    EXPECT_FALSE(QFileInfo::exists(bad));
    // The name with ".tmp" is checked as well, so that a half-built template does not stay beside
    // the output under that name.
    EXPECT_FALSE(QFileInfo::exists(bad + ".tmp"));
}

// Normative CSV files are read strictly: numbers by the column's declared
// type in the C locale, names quoted, anything doubtful refused with the file,
// line and column, and no template left behind.
TEST(TemplateBuilder, CsvValuesAndNamesAreReadStrictly)
{
    const QString tool = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tools/make_template");
    const QString schema = QStringLiteral(NUVA_SOURCE_DIR "/src/shell/schema/");
    struct Result {
        int exitCode;
        QString errors;
    };
    // Builds a template from the files given; returns the exit code and the error output.
    const auto build = [&](QTemporaryDir& dir, const std::map<QString, QByteArray>& files) {
        EXPECT_TRUE(QDir(dir.path()).mkpath("normative"));
        for (const auto& [name, text] : files) {
            QFile f(dir.filePath("normative/" + name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
            f.write(text);
        }
        QProcess p;
        p.start(
            tool,
            {schema + "schema.sql", schema + "reference.sql", dir.filePath("normative"), dir.filePath("Kadastr.mdb")});
        EXPECT_TRUE(p.waitForFinished(60000));
        return Result{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    };

    {
        // A byte order mark, a file name in capitals, a quoted number.
        QTemporaryDir dir;
        // The byte order mark must not become part of the name PercentG. The rows try a space
        // before a number, a plus sign, an exponent in quotes ("1e-1" is 0.1) and an empty field,
        // which is to be stored as NULL.
        const Result r = build(dir,
                               {{"KoefK1.CSV", "\xEF\xBB\xBFPercentG,VAll\n10, 0.5\n+12,\"1e-1\"\n13,\n"},
                                {"PriznakiPrigodn.csv", "ID,Priznak\n1,0.5\n"}});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        QSqlDatabase db = OpenConnection(dir.filePath("Kadastr.mdb"), "strictcsv");
        {
            // The block around the query ends its life before the connection is closed below.
            QSqlQuery q(db);
            // ifnull is needed for the row of 13: joining text with NULL gives NULL, which
            // group_concat leaves out, and the row would vanish from the result instead of showing
            // as "null:-".
            ASSERT_TRUE(q.exec("SELECT group_concat(typeof(PercentG) || ':' || PercentG || '=' || typeof(VAll) || ':' "
                               "|| ifnull(VAll, '-'), ' ') FROM (SELECT * FROM KoefK1 ORDER BY rowid)")
                        && q.next());
            EXPECT_EQ(q.value(0).toString(), "integer:10=real:0.5 integer:12=real:0.1 integer:13=null:-");
            ASSERT_TRUE(q.exec("SELECT typeof(Priznak) FROM PriznakiPrigodn") && q.next());
            EXPECT_EQ(q.value(0).toString(), "text"); // a text column keeps what looks like a number
        }
        db = QSqlDatabase();
        CloseConnection("strictcsv");
    }

    const struct {
        const char* file;
        // Bytes rather than a QString, since the last case holds text that is not valid UTF-8.
        QByteArray text;
        const char* message; // expected in the error output after the file name
    } refused[] = {
        {"KoefK1.csv", "PercentG,VAll\n10,0.5\n12,0,75\n", ":3: полей 3, а столбцов 2"},
        {"KoefK1.csv", "PercentG,VAll\n10,0.5\n12,\"0,75\"\n",
         ":3: столбец VAll: десятичная запятая в числе \"0,75\" (дробную часть отделяют точкой)"},
        {"KoefK1.csv", "PercentG,VAll\n10,abc\n", ":2: столбец VAll: не число: \"abc\""},
        {"KoefK1.csv", "PercentG,VAll\n10,nan\n", ":2: столбец VAll: не число: \"nan\""},
        {"KoefK1.csv", "PercentG,VAll\n1.5,1\n", ":2: столбец PercentG: не целое число: \"1.5\""},
        {"KoefK1.csv", "PercentG,VAll\n10,1\n11,\"1\n", ":3: кавычка не закрыта"},
        {"KoefK1.csv", "PercentG,VAll,VAll\n10,1,2\n", ":1: столбец \"VAll\" назван дважды"},
        {"KoefK1.csv", "PercentG,vall,VAll\n10,1,2\n", ":1: столбец \"VAll\" назван дважды"},
        {"KoefK1.csv", "PercentG,\"VAll\"\") VALUES (1, 2); DROP TABLE Fisher; --\"\n10,1\n",
         ":1: в таблице KoefK1 нет столбца \"VAll\") VALUES (1, 2); DROP TABLE Fisher; --\""},
        {"KoefK1\"; DROP TABLE Fisher; --.csv", "PercentG,VAll\n10,1\n",
         ": в шаблоне нет таблицы KoefK1\"; DROP TABLE Fisher; --"},
        {"PriznakiPrigodn.csv", "ID,Priznak\n1,ok\n2,\xcf\xe0\xf8\xed\xff\n", ":3: текст не в кодировке UTF-8"},
    };
    for (const auto& c : refused) {
        QTemporaryDir dir;
        const Result r = build(dir, {{QString::fromUtf8(c.file), c.text}});
        EXPECT_NE(r.exitCode, 0) << c.file;
        // The message must begin with the full path of the file, built the same way as the folder
        // passed to the builder. For the first case that is the path of KoefK1.csv followed by
        // ":3: " and the reason.
        const QString expected
            = QDir(dir.filePath("normative")).filePath(QString::fromUtf8(c.file)) + QString::fromUtf8(c.message);
        EXPECT_TRUE(r.errors.contains(expected)) << r.errors.toStdString() << "\nexpected: " << expected.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("Kadastr.mdb"))) << c.file;
    }
}
