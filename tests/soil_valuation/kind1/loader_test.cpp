#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "shell/Database.h"
#include "soil_valuation/kind1/Kind1Loader.h"
#include "soil_valuation/kind1/Yields.h"

using namespace kind1;

namespace {

// A copy of the template project with a few rows of every table the chain reads.
struct Project {
    QTemporaryDir dir;
    QSqlDatabase db;
    Project()
    {
        const QString copy = dir.filePath("project.nuva");
        // The template lies beside the test program, wherever the test is run from.
        const QString source = QDir(QCoreApplication::applicationDirPath()).filePath("Kadastr.mdb");
        EXPECT_TRUE(QFile::copy(source, copy)) << source.toStdString();
        db = OpenConnection(copy, "kind1loader");
    }
    ~Project()
    {
        db = QSqlDatabase();
        CloseConnection("kind1loader");
    }
    void exec(const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
};

void FillProject(Project& p)
{
    p.exec("INSERT INTO KoefK1 (PercentG, VAll) VALUES (20, 1.1), (20, 9.9)"); // the first row of a key counts
    p.exec("INSERT INTO KoefK2 (HeightG, VAll) VALUES (30, 0.9)");
    p.exec("INSERT INTO KoefK3 (PercentGl, VAll) VALUES (15, 1.0)");
    p.exec("INSERT INTO KoefK6 (PochvaID, PriznakDopID, VAll) VALUES (67, 48, 0.9)");
    p.exec("INSERT INTO T5_1 (VegetableID, P14) VALUES (1, 0.94), (5, 0.95)");
    p.exec("INSERT INTO T5_10 (LitologyID, HeightGMin, P1) VALUES (9, 0, 0.6), (2, 41, 0.5), (2, 0, 0.4)");
    p.exec("INSERT INTO Uravnenia (VegetableID, Ymin, Ymax, a1) VALUES (5, 50, 100, 2), (5, 0, 50, 1), "
           "(6, NULL, 10, 3)");
    p.exec("INSERT INTO MSostav (\"Name\", K) VALUES ('легкие', 1.1), ('средние', 1.2)");
    p.exec("UPDATE Vegetables SET G8 = 2, G31 = 0.2 WHERE ID = 5");
    p.exec("INSERT INTO AgroZones (\"No\", AP, G1T, MGP, Cena1T, VK5, VK6, VP1, VP14) "
           "VALUES (1, 3, 0.5, NULL, 250, 7, 2, 20, 10), (2, 4, 0, 0, 0, 0, 0, 0, 0)");
    p.exec("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (1, 6, 60), (1, 5, 50), (2, 1, 11)");
    for (int crop : {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13})
        p.exec(QStringLiteral("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (1, %1, %2)")
                   .arg(crop)
                   .arg(10 * crop));
    p.exec("INSERT INTO Zors (ID, \"Name\", KLADR) VALUES (1, 'Колхоз', '0100000100000'), "
           "(2, 'Совхоз', '0100000200000'), (3, 'Артель', '0100200000000')");
    p.exec("INSERT INTO Zatraty (ID, \"Name\", ZV5, ZU5, ZV14) VALUES (1, 'Набор', 5000, 20, 700)");
    p.exec("INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID, PriznID1, PercentG, HeightG, "
           "PercentGl) VALUES (1, 'б-775', 775, 1, 1, NULL, 2.0, 30, 15), (2, 'А-341', 341, 1, 1, 12, 2.0, 30, 15), "
           "(3, 'в-671', 671, 1, 1, 48, NULL, NULL, NULL)");
    p.exec("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID, VP5) VALUES "
           "(1, 1, 1, 10, 1, NULL), (1, 2, 1, 5, 1, 40), (2, 3, 1, 1, NULL, NULL), (3, 2, 2, 1, 1, NULL)");
}

} // namespace

TEST(Kind1Loader, NormativeTablesKeyedAsStored)
{
    Project p;
    FillProject(p);
    const CalcInputs in = LoadCalcInputs(p.db, QLocale::c());
    const NormativeTables& t = in.tables;
    EXPECT_EQ(t.koefK1.value(20, 0, "VAll"), 1.1);
    EXPECT_EQ(t.koefK1.rowCount(), 1);
    EXPECT_EQ(t.koefK6.value(67, 48, "VAll"), 0.9);
    EXPECT_EQ(t.t5_1.value(5, 0, "P14"), 0.95);
    EXPECT_EQ(t.t5_1.value(5, 0, "P8"), 0.0); // NULL reads as 0
    EXPECT_EQ(t.t5_1.valueColumns().size(), 7);
    EXPECT_EQ(t.t5_9.valueColumns().size(), 30);
    EXPECT_THROW(t.koefK2.value(31, 0, "VAll"), NormativeError);
    // T5_10 rows follow (LitologyID, HeightGMin), whatever the stored order.
    EXPECT_EQ(t.t5_10.nth(1)[t.t5_10.column('P', 1)], 0.4);
    EXPECT_EQ(t.t5_10.nth(3)[t.t5_10.column('P', 1)], 0.6);
    ASSERT_EQ(t.equations.at(5).size(), 2u);
    EXPECT_EQ(t.equations.at(5)[0].a1, 1); // ordered by Ymin
    EXPECT_TRUE(std::isnan(t.equations.at(6)[0].ymin));
    EXPECT_EQ(t.msostav.at(2), 1.2);
    EXPECT_EQ(t.vegetables.at(5).g8, 2);
    EXPECT_EQ(t.vegetables.at(16).name, "Пастбище");

    ASSERT_EQ(in.zones.size(), 2u);
    EXPECT_EQ(in.zones.at(1).vk[6], 2);
    EXPECT_EQ(in.zones.at(1).vp[14], 10);
    EXPECT_EQ(in.zones.at(1).mgp, 0);
    EXPECT_EQ(in.price(1, 5), 50); // placed by crop, not by row order
    EXPECT_EQ(in.price(1, 15), 60);
    EXPECT_EQ(in.price(2, 1), 11);
    try {
        in.price(2, 5); // subzone 2 has the price of crop 1 only
        ADD_FAILURE();
    } catch (const NormativeError& e) {
        EXPECT_EQ(e.text, "в таблице VegetableCosts нет строки с AgroZoneNo = 2, VegetableID = 5");
    }
    EXPECT_THROW(in.price(3, 1), NormativeError);
    EXPECT_EQ(in.zorNames.value(2), "Совхоз");
}

TEST(Kind1Loader, SoilRowsBySelectionOrderedByCode)
{
    Project p;
    FillProject(p);
    auto codes = [](const std::vector<SoilRow>& rows) {
        QStringList list;
        for (const auto& r : rows)
            list << r.code;
        return list;
    };
    const std::vector<SoilRow> unit = LoadSoilRows(p.db, SoilSelection::Unit(1));
    EXPECT_EQ(codes(unit), QStringList({"А-341", "б-775"}));
    const SoilRow& s = unit[0];
    EXPECT_EQ(s.pochvaId, 341);
    EXPECT_EQ(s.prizn[0], 12);
    EXPECT_EQ(s.vp[5], 40);
    EXPECT_EQ(s.zv[5], 5000);
    EXPECT_EQ(s.zu[5], 20);
    EXPECT_EQ(s.zv[14], 700);
    EXPECT_EQ(s.area, 5);
    EXPECT_EQ(codes(LoadSoilRows(p.db, SoilSelection::ForKladr("0100000000000"))),
              QStringList({"А-341", "А-341", "б-775", "в-671"}));
    EXPECT_EQ(codes(LoadSoilRows(p.db, SoilSelection::ForKladr("0100200000000"))), QStringList({"А-341"}));
    const std::vector<SoilRow> other = LoadSoilRows(p.db, SoilSelection::Unit(2));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].percentG, 0); // NULLs read as 0
    EXPECT_EQ(other[0].zv[5], 0); // no cost set
    EXPECT_TRUE(LoadSoilRows(p.db, SoilSelection::Unit(0)).empty());
    EXPECT_TRUE(LoadSoilRows(p.db, SoilSelection::ForKladr("")).empty());
}

TEST(Kind1Loader, ChainRunsOnLoadedProject)
{
    Project p;
    FillProject(p);
    const CalcInputs in = LoadCalcInputs(p.db, QLocale::c());
    const std::vector<SoilRow> soils = LoadSoilRows(p.db, SoilSelection::Unit(1));
    const YieldResults r = CalculateYields(soils, in);
    // T5_1 holds crops 1 and 5 only: both soils stop at crop 6 with a line naming the table and key.
    EXPECT_EQ(r.computed, (std::vector<unsigned char>{0, 0}));
    const QStringList errors = r.errors.lines();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith("Почва с кодом А-341: в нормативной таблице T5_1 нет строки с VegetableID = 6"))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith("Почва с кодом б-775: в нормативной таблице T5_1 нет строки с VegetableID = 6"))
        << errors[1].toStdString();
}

TEST(Kind1Loader, MissingTableIsAClearError)
{
    Project p;
    p.exec("DROP TABLE T5_3");
    try {
        LoadNormativeTables(p.db);
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.startsWith("Ошибка чтения таблицы T5_3: ")) << e.text.toStdString();
    }
}

// A stored value that is no number (a text, even of a number, a blob, an
// infinity) reads as the empty value it stands for, exactly as NULL does, and
// is named with its table, column and key.
TEST(Kind1Loader, NonNumbersReadAsEmptyAndAreNamed)
{
    struct Case {
        const char* update; // "%1": the planted value
        const char* line; // the start of its line
    };
    const Case cases[] = {
        {"UPDATE KoefK1 SET VAll = %1 WHERE rowid = 1", "В таблице KoefK1 в поле VAll строки с PercentG = 20"},
        {"UPDATE KoefK2 SET VAll = %1 WHERE HeightG = 30", "В таблице KoefK2 в поле VAll строки с HeightG = 30"},
        {"UPDATE T5_10 SET P1 = %1 WHERE LitologyID = 9", "В таблице T5_10 в поле P1 строки с LitologyID = 9, HeightGMin = 0"},
        {"UPDATE AgroZones SET AP = %1 WHERE \"No\" = 2", "В таблице AgroZones в поле AP строки с No = 2"},
        {"UPDATE VegetableCosts SET CenaV = %1 WHERE AgroZoneNo = 1 AND VegetableID = 5", "В таблице VegetableCosts в поле CenaV строки с AgroZoneNo = 1, VegetableID = 5"},
        {"UPDATE Uravnenia SET Ymax = %1 WHERE VegetableID = 6", "В таблице Uravnenia в поле Ymax строки с ID = 3"},
        {"UPDATE RegPochvy SET PercentG = %1 WHERE ID = 2", "В таблице RegPochvy в поле PercentG строки с ID = 2"},
        {"UPDATE Zatraty SET ZU5 = %1 WHERE ID = 1", "В таблице Zatraty в поле ZU5 строки с ID = 1"},
        {"UPDATE ZorPochvy SET VP5 = %1 WHERE RegPochvaID = 2 AND ZorID = 1", "В таблице ZorPochvy в поле VP5 строки с ZorID = 1, RegPochvaID = 2"},
        {"UPDATE ZorPochvy SET Area = %1 WHERE RegPochvaID = 2 AND ZorID = 1", "В таблице ZorPochvy в поле Area строки с ZorID = 1, RegPochvaID = 2"},
    };
    // What a load gives, compared through its text: the tables, zones,
    // prices and soil rows as numbers. Every case planted at once.
    const auto load = [&cases](const QString& value, QStringList* lines) {
        Project p;
        FillProject(p);
        WithoutNumberChecks(SqliteHandle(p.db));
        for (const Case& c : cases)
            p.exec(QString::fromUtf8(c.update).arg(value));
        QStringList out;
        for (const SoilRow& s : LoadSoilRows(p.db, SoilSelection::Unit(1), lines)) {
            out << QString::number(s.area) << QString::number(s.percentG);
            for (int crop = 1; crop <= 16; ++crop)
                out << QString::number(s.zu[crop]) << QString::number(crop <= 14 ? s.vp[crop] : 0);
        }
        const CalcInputs in = LoadCalcInputs(p.db, QLocale::c());
        *lines << in.notNumbers;
        out << QString::number(in.tables.koefK1.value(20, 0, "VAll"))
            << QString::number(in.tables.koefK2.value(30, 0, "VAll")) << QString::number(in.zones.at(2).ap)
            << QString::number(in.prices.at(1)[5].value_or(-1));
        for (const Equation& e : in.tables.equations.at(6))
            out << QString::number(e.ymax);
        out << QString::number(in.tables.t5_10.value(9, 0, "P1"));
        return out;
    };
    QStringList none;
    const QStringList twin = load("NULL", &none);
    EXPECT_TRUE(none.isEmpty()) << none.join('\n').toStdString();
    for (const char* planted : {"'12,5'", "'3 т'", "'abc'", "9e999", "-9e999", "X'31'"}) {
        SCOPED_TRACE(planted);
        QStringList lines;
        EXPECT_EQ(load(QString::fromUtf8(planted), &lines), twin);
        EXPECT_EQ(lines.size(), std::size(cases)) << lines.join('\n').toStdString();
        for (const Case& c : cases)
            EXPECT_EQ(lines.filter(QString::fromUtf8(c.line) + " записано не число: ").size(), 1) << c.line;
        for (const QString& line : lines)
            EXPECT_TRUE(line.endsWith("; оно считается пустым.")) << line.toStdString();
    }
}
