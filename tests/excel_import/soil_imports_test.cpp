// The imports of the soil valuation's data over small sheets: what each row
// stores, the protocol line of each refusal, and rows stored whole or not at all.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ImportFixture.h"
#include "WorkbookFixtures.h"
#include "excel_import/ImportWorker.h"
#include "excel_import/SoilImports.h"

namespace {

// An invalid QVariant, used in the rows below for a cell left empty.
const QVariant none;

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the column map. Columns count from 1, and the pairs keep the order they are written in,
// which two tests rely on when they list the fields out of sheet order. The field names are plain
// ASCII, so Latin-1 is enough for them.
std::vector<Relation> map(std::initializer_list<std::pair<int, const char*>> pairs)
{
    std::vector<Relation> out;
    for (const auto& [column, field] : pairs)
        out.push_back({column, QString::fromLatin1(field)});
    return out;
}

// Soil classifiers, two subzones, two cost sets, three land-use units and
// two soils of the register.
struct SoilFixture : ImportFixture {
    // The seeds are chosen for the cases below: soil type 12 exists so that "12,7" has something
    // to find, type 5 does not, two units share the name Колхоз and differ by code, and the code
    // of unit 3 starts with a zero that a numeric cell loses.
    SoilFixture()
        : ImportFixture([](sqlite3* h) {
              // Rows that are referred to go in before those that refer to them, so the register's
              // two soils come last.
              for (const char* sql :
                   {"INSERT INTO Pochvy (ID, \"Name\") VALUES (1, 'Чернозем'), (2, 'Серая'), (12, 'Подзол')",
                    "INSERT INTO Litology (ID, Stroenie) VALUES (1, 'Суглинок'), (2, 'Глина')",
                    "INSERT INTO PriznakiDop (ID, Priznak) VALUES (1, 'Смытая'), (2, 'Засоленная')",
                    "INSERT INTO AgroZones (\"No\") VALUES (1), (2)",
                    "INSERT INTO Zatraty (ID, \"Name\") VALUES (1, 'Обычные'), (2, 'Высокие')",
                    "INSERT INTO Zors (ID, \"Name\", KLADR, CalcCor) VALUES (1, 'Колхоз', '7701000000000', 'К1'), "
                    "(2, 'Колхоз', '7702000000000', NULL), (3, 'Совхоз', '0100200000000', NULL)",
                    "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) "
                    "VALUES (1, 'A1', 1, 1, 1), (2, 'B2', 2, 2, 1)"})
                  ExecSql(h, QString::fromUtf8(sql));
          })
    { }
};

} // namespace

// Shows three outcomes for a bad cell: the row is dropped, the row is stored with a replaced value
// and a line in the protocol, or the value is adjusted in silence. Which one applies depends on
// the column.
TEST(SoilRegisterImport, RowsAreAppendedWithTheirCodesCheckedAndEachRefusalSaid)
{
    SoilFixture p;
    const QVariantList header{S("Код"),      S("Тип"),       S("Литология"), S("Пригодность"),  S("Гумус"),
                              S("Горизонт"), S("Признак 3"), S("Описание"),  S("Известкование")};
    // Protocol numbers are sheet rows and the header is row 1, so C3 is row 2 and C9 is row 10.
    // Some rows are short on purpose: cells past the end of the row count as empty.
    const QStringList protocol
        = p.runImport(ImportRegPochvy,
                      {header,
                       {S("C3"), S("12,7"), 1, none, S("0,0"), S("25,5"), 99, S("Описание"), 1500.5},
                       {S("C4"), none, 1, none, 3.5},
                       {S("C5"), 1, 1, none, S("abc"), S("24,5")},
                       {S("C6"), S("abc"), 1},
                       {S("C7"), 5, 7},
                       {S("C8"), 1, 1, 9},
                       {S("A1"), 1, 1},
                       {QString(40, u'K'), 1, 1, none, S("-0")},
                       {S("C9"), 1, 1, none, none, 70000}},
                      // The soil type comes after columns already read.
                      map({{1, "Code"},
                           {5, "PercentG"},
                           {2, "PochvaID"},
                           {3, "LitologyID"},
                           {4, "PriznakPrigodnID"},
                           {6, "HeightG"},
                           {7, "PriznID3"},
                           {8, "Description"},
                           {9, "ZI"}}));
    // A row can give more than one line: row 6 has both a wrong soil type (5) and a wrong
    // structure (7), and both are said. Row 9 is kept in spite of its two lines, as neither says
    // it was skipped. "-0" is reported as no number, while "0,0" in row 2 passes without a word.
    EXPECT_EQ(protocol,
              (QStringList{S("Строка 2 содержит код не используемого дополнительного признака с номером 99"),
                           S("Строка 3 пропущена, cтолбец \"Тип\": нет данных"),
                           S("Строка 4, cтолбец \"Гумус\": значение \"abc\" — не число, записано 0"),
                           S("Строка 5 пропущена, cтолбец \"Тип\": значение \"abc\" — не число"),
                           S("Строка 6 пропущена: ошибка в коде типа почвенной разновидности"),
                           S("Строка 6 пропущена: ошибка в коде типа литологического строения почвы"),
                           S("Строка 7 пропущена: ошибка в коде признака пригодности почвы"),
                           S("Строка 8 пропущена: ошибка при добавлении (возможно дублирование кода почвы)"),
                           S("Строка 9, cтолбец \"Код\": содержит текст размером более 32 знаков"),
                           S("Строка 9, cтолбец \"Гумус\": значение \"-0\" — не число, записано 0"),
                           S("Строка 10 пропущена, cтолбец \"Горизонт\": значение \"70000\" — число вне диапазона")}))
        << protocol.join(u'\n').toStdString();
    // Rows 2, 4 and 9 are stored. With the two seeded soils that makes five in the register.
    EXPECT_EQ(p.storedRows, 3);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegPochvy"), 5);
    // The column name is put into the text because SQL cannot bind an identifier; the code is
    // bound as a value.
    auto soil = [&p](const char* column, const QString& code) {
        return p.value(QStringLiteral("SELECT %1 FROM RegPochvy WHERE Code = ?").arg(QLatin1String(column)), {code});
    };
    // "12,7" is 12 without a warning; an empty suitability is 1; the
    // humus horizon is rounded to the even neighbour; the unknown feature is 0.
    EXPECT_EQ(soil("PochvaID", S("C3")).toInt(), 12);
    EXPECT_EQ(soil("PriznakPrigodnID", S("C3")).toInt(), 1);
    // 25.5 lies halfway and goes up to the even 26, while 24.5 in the next check goes down to 24.
    EXPECT_EQ(soil("HeightG", S("C3")).toInt(), 26);
    EXPECT_EQ(soil("HeightG", S("C5")).toInt(), 24);
    EXPECT_EQ(soil("PriznID3", S("C3")).toInt(), 0);
    EXPECT_DOUBLE_EQ(soil("ZI", S("C3")).toDouble(), 1500.5); // the liming cost is not lost
    EXPECT_EQ(soil("PercentG", S("C5")).toDouble(), 0.0);
    // The code of 40 letters was cut to its first 32, and the soil is found under the cut code.
    EXPECT_EQ(soil("PochvaID", QString(32, u'K')).toInt(), 1);
}

// The refusal covers the whole import: the sheet's row is valid, yet it is not appended either,
// and the register stays as it was.
TEST(SoilRegisterImport, ReplacingIsRefusedWhileVarietiesOrCostLinksReferToTheRegister)
{
    SoilFixture p;
    // One variety and two cost links refer to the register, which gives the numbers (1) and (2) in
    // the message. The RegZatraty row is there because the links need a vector to point to.
    p.exec(QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area) VALUES (1, 1, 1, 5)"));
    p.exec(QStringLiteral("INSERT INTO RegZatraty (ID) VALUES (1)"));
    p.exec(QStringLiteral("INSERT INTO RegZP (RegPochvaID, AgroZoneNo, RegZatratyID) VALUES (2, 1, 1), (1, 2, 1)"));
    const QList<QVariantList> sheet{{S("Код"), S("Тип"), S("Литология")}, {S("N1"), 1, 1}};
    const auto relations = map({{1, "Code"}, {2, "PochvaID"}, {3, "LitologyID"}});
    // Changes the request before the import runs; the sheet and the column map are the same in
    // both attempts.
    const auto replace = [](ImportRequest& r) { r.deleteFirst = true; };
    EXPECT_EQ(p.runImport(ImportRegPochvy, sheet, relations, replace),
              QStringList{S("Почвенные разности не заменены: на них ссылаются почвенные разности землепользований "
                            "(1) и затраты по агроподзонам (2). Ничего не удалено и не загружено.")});
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegPochvy"), 2);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegZP"), 2);
    EXPECT_EQ(p.storedRows, 0);

    // With nothing referring to it the register is replaced.
    p.exec(QStringLiteral("DELETE FROM ZorPochvy"));
    // The links go but the cost vector stays: a vector alone does not refer to a soil, so it does
    // not hold up the replacement.
    p.exec(QStringLiteral("DELETE FROM RegZP"));
    EXPECT_TRUE(p.runImport(ImportRegPochvy, sheet, relations, replace).isEmpty());
    // group_concat over the whole table gives exactly N1, so A1 and B2 are gone and the new soil
    // is there once.
    EXPECT_EQ(p.value("SELECT group_concat(Code) FROM RegPochvy").toString(), S("N1"));
}

// A variety is identified by unit, soil and subzone together. A row that meets an existing one
// changes it; otherwise a new one is added.
TEST(SoilVarietiesImport, RowsUpdateOrAddTheVarietyOfTheUnitAndEachRefusalIsSaid)
{
    SoilFixture p;
    // The variety has a cost set and a result besides its area, so that the end of the test can
    // tell an update from a delete followed by an insert.
    p.exec(QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID, SCCost) "
                          "VALUES (1, 1, 1, 10, 1, 555)"));
    const QVariantList header{S("Землепользование"), S("КЛАДР"), S("Почва"), S("Подзона"), S("Площадь")};
    // Row 2 names its unit by a code ending in 123 instead of 000 and still reaches unit 1, so the
    // last digits do not have to agree. Rows 3 and 4 are the same variety: the first adds it with
    // area 1.5, the second changes that to 3. Row 14 has the name Колхоз with the other code and
    // goes to unit 2.
    const QStringList protocol
        = p.runImport(ImportZorPochvy,
                      {header,
                       {S("Колхоз"), S("7701000000123"), S("A1"), 1, 20},
                       {S("Совхоз"), 100200000000.0, S("B2"), 2, S("1,5")}, // a code that lost its leading zero
                       {S("Совхоз"), S("0100200000000"), S("B2"), 2, 3},
                       {none, S("7701000000000"), S("A1"), 1, 1},
                       {S("Колхоз"), none, S("A1"), 1, 1},
                       {S("Колхоз"), S("7701000000000"), none, 1, 1},
                       {S("Колхоз"), S("7701000000000"), S("A1"), none, 1},
                       {S("Колхоз"), S("7701000000000"), S("A1"), 1, none},
                       {S("Колхоз"), S("7701000000000"), S("A1"), S("2,5"), 1},
                       {S("Нет"), S("7701000000000"), S("A1"), 1, 1},
                       {S("Колхоз"), S("7701000000000"), S("ZZ"), 1, 1},
                       {S("Колхоз"), S("7701000000000"), S("B2"), 9, 1},
                       {S("Колхоз"), S("7702000000000"), S("B2"), 1, 7}},
                      map({{1, "ZorsName"}, {2, "KLADR"}, {3, "Code"}, {4, "AgroZoneNo"}, {5, "Area"}}));
    // Rows 5 to 9 leave out one required cell each, from the first column to the last, and each
    // gets a message of its own. Subzone 9 in row 13 is a whole number but is not among the seeded
    // ones; it is refused when the variety is added, hence the general wording.
    EXPECT_EQ(protocol,
              (QStringList{S("Строка 5 пропущена, cтолбец \"Землепользование\": не содержит наименование "
                             "землепользования"),
                           S("Строка 6 пропущена, cтолбец \"КЛАДР\": не содержит КЛАДР землепользования"),
                           S("Строка 7 пропущена, cтолбец \"Почва\": не содержит код почвы"),
                           S("Строка 8 пропущена, cтолбец \"Подзона\": не содержит номер агроподзоны"),
                           S("Строка 9 пропущена, cтолбец \"Площадь\": не содержит значение площади"),
                           S("Строка 10 пропущена, cтолбец \"Подзона\": значение \"2,5\" — не целое число"),
                           S("Строка 11 пропущена: проверьте наименование землепользования или его КЛАДР"),
                           S("Строка 12 пропущена: ошибка в коде почвы"),
                           S("Строка 13 пропущена: неопознанная ошибка при добавлении почвы. Возможно дублирование "
                             "кода почвы или номера агроподзоны.")}))
        << protocol.join(u'\n').toStdString();
    // The four are rows 2, 3, 4 and 14.
    EXPECT_EQ(p.storedRows, 4); // the refused row is not counted
    // The last row of the sheet is 14, so the stop row is one past the end.
    EXPECT_EQ(p.stopRow, 15);
    // Four stored rows make three varieties, because rows 3 and 4 share one and row 2 changed the
    // one already there.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM ZorPochvy"), 3);
    // The update changes the area only: the results and (not mapped) the cost set stay.
    EXPECT_EQ(p.value("SELECT Area || '/' || ZatratyID || '/' || SCCost FROM ZorPochvy WHERE ZorID = 1").toString(),
              S("20.0/1/555.0"));
    // The later of two rows of one variety gives its area.
    EXPECT_DOUBLE_EQ(p.value("SELECT Area FROM ZorPochvy WHERE ZorID = 3").toDouble(), 3.0);
}

// Tells apart three states of the cost cell: a known name sets the cost set, an empty cell clears
// it, and an unknown name leaves it as it was with a line in the protocol.
TEST(SoilVarietiesImport, TheCostSetChangesOnlyThroughAMappedColumnAndAnUnknownNameKeepsIt)
{
    SoilFixture p;
    // All four varieties start with cost set 1, so any other value at the end comes from the
    // import.
    p.exec(QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) "
                          "VALUES (1, 1, 1, 10, 1), (1, 2, 1, 10, 1), (2, 1, 1, 10, 1), (3, 2, 2, 10, 1)"));
    // Refuses updates of unit 3 but not inserts, so row 5, which adds a variety to that unit, goes
    // through and row 6, which changes one, fails.
    p.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON ZorPochvy WHEN OLD.ZorID = 3 "
                          "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    // Row 5 has an unknown name and no earlier variety to keep a cost set from, so the new variety
    // is stored without one.
    const QStringList protocol = p.runImport(
        ImportZorPochvy,
        {{S("Землепользование"), S("КЛАДР"), S("Почва"), S("Подзона"), S("Площадь"), S("Затраты")},
         {S("Колхоз"), S("7701000000000"), S("A1"), 1, 5, S("Высокие")},
         {S("Колхоз"), S("7701000000000"), S("B2"), 1, 5, S("Неизвестные")},
         {S("Колхоз"), S("7702000000000"), S("A1"), 1, 5, none},
         {S("Совхоз"), S("0100200000000"), S("A1"), 2, 5, S("Неизвестные")},
         {S("Совхоз"), S("0100200000000"), S("B2"), 2, 5, S("Высокие")}},
        map({{1, "ZorsName"}, {2, "KLADR"}, {3, "Code"}, {4, "AgroZoneNo"}, {5, "Area"}, {6, "ZatratyName"}}));
    EXPECT_EQ(protocol,
              (QStringList{S("Строка 3, cтолбец \"Затраты\": нет затрат с названием \"Неизвестные\", затраты почвы не "
                             "изменены"),
                           S("Строка 5, cтолбец \"Затраты\": нет затрат с названием \"Неизвестные\", затраты почвы не "
                             "изменены"),
                           S("Строка 6 пропущена: неопознанная ошибка при изменении почвы. Возможно дублирование "
                             "кода почвы или номера агроподзоны.")}));
    // In order of unit and soil: 2 was set by row 2, 1 was kept by row 3, the first dash was
    // cleared by row 4, the second is the new variety of row 5, and the last 1 belongs to the
    // refused row 6.
    EXPECT_EQ(p.value("SELECT group_concat(ifnull(ZatratyID, '-'), ',') FROM "
                      "(SELECT ZatratyID FROM ZorPochvy ORDER BY ZorID, RegPochvaID)")
                  .toString(),
              S("2,1,-,-,1"));
    // An unknown cost name does not refuse the row: rows 3 and 5 are counted along with 2 and 4.
    EXPECT_EQ(p.storedRows, 4);
    EXPECT_EQ(p.stopRow, 7); // the refused change moved the progress all the same
}

TEST(SoilVarietiesImport, DeletingFirstRemovesTheVarietiesOfTheChosenAreaOnly)
{
    SoilFixture p;
    // One variety for each unit, so the unit numbers that remain tell which areas were emptied.
    p.exec(QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area) "
                          "VALUES (1, 1, 1, 10), (2, 1, 1, 10), (3, 1, 1, 10)"));
    // The sheet has a header and no rows, so whatever changes in the table is the work of the
    // deletion.
    const QList<QVariantList> header{{S("Землепользование")}};
    const auto relations = map({{1, "ZorsName"}});
    // With no area chosen only units without a code would match: none here.
    p.runImport(ImportZorPochvy, header, relations, [](ImportRequest& r) { r.deleteFirst = true; });
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM ZorPochvy"), 3);
    // The full code of the first unit takes that unit's variety and leaves the one under
    // 7702000000000.
    p.runImport(ImportZorPochvy, header, relations, [](ImportRequest& r) {
        r.deleteFirst = true;
        r.kladrCode = QStringLiteral("7701000000000");
    });
    EXPECT_EQ(p.value("SELECT group_concat(ZorID) FROM ZorPochvy").toString(), S("2,3"));
    // The region's code takes in the units below it: 7702000000000 goes now, while unit 3 under
    // 0100200000000 belongs to another region and stays.
    p.runImport(ImportZorPochvy, header, relations, [](ImportRequest& r) {
        r.deleteFirst = true;
        r.kladrCode = QStringLiteral("7700000000000"); // the region
    });
    EXPECT_EQ(p.value("SELECT group_concat(ZorID) FROM ZorPochvy").toString(), S("3"));
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Zors"), 3); // the units stay
}

// A vector of costs is stored apart from the pairs of soil and subzone that use it, so two pairs
// with equal costs share one row of RegZatraty through their links in RegZP.
TEST(RegionalCostsImport, EqualVectorsAreStoredOnceAndEachPairLinksToItsVector)
{
    SoilFixture p;
    const QVariantList header{S("Код"), S("Подзона"), S("ZV1"), S("ZV2"), S("ZI")};
    const auto relations = map({{1, "Code"}, {2, "AgroZoneNo"}, {3, "ZV1"}, {4, "ZV2"}, {5, "ZI"}});
    // Rows 2 and 3 differ in the third decimal alone and become one vector. Row 4 has 12.35 and
    // gets its own. Row 10 repeats the pair B2 and 2 with other costs and moves its link to a new
    // vector. Row 11 names subzone 9, which is not seeded.
    const QStringList protocol = p.runImport(ImportRegZatraty,
                                             {header,
                                              {S("A1"), 1, 12.344, 5, 1},
                                              {S("B2"), 1, 12.34, 5, 1},
                                              {S("B2"), 2, 12.35, 5, 1},
                                              {S("ZZ"), 1, 1},
                                              {S("A1"), 2, S("0,00")},
                                              {S("A1"), S("3,5"), 1},
                                              {S("A1"), none, 1},
                                              {S("A1"), 2, 0, none, S("12abc")},
                                              {S("B2"), 2, 99},
                                              {S("A1"), 9, 1}},
                                             relations);
    // The readers differ from those of the register: here "0,00" is refused as no number, whereas
    // "12abc" in row 9 gives no line and is read as 12. An empty subzone is reported like a broken
    // one, with an empty value in quotes.
    EXPECT_EQ(protocol,
              (QStringList{S("Строка 5 пропущена, cтолбец \"Код\": значение \"ZZ\" — неверный код почвы"),
                           S("Строка 6 пропущена, cтолбец \"ZV1\": значение \"0,00\" — не число"),
                           S("Строка 7 пропущена, cтолбец \"Подзона\": значение \"3,5\" — не целое число"), S("Строка 8 пропущена, cтолбец \"Подзона\": значение \"\" — не целое число"),
                           S("Строка 11 пропущена: неопознаная ошибка")}))
        << protocol.join(u'\n').toStdString();
    // The five are rows 2, 3, 4, 9 and 10.
    EXPECT_EQ(p.storedRows, 5);
    // 12.344 and 12.34 are one vector; the refused last row left no vector behind.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegZatraty"), 4);
    // Four pairs are linked: A1 and B2 in both subzones. The four vectors are not one for each
    // pair, since one is shared, and the 12.35 of row 4 stays stored although row 10 took its pair
    // away.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegZP"), 4);
    // Gives the vector's ID for a pair. A pair without a link would give 0, so the comparison of
    // two pairs below relies on the count of links checked before it.
    auto vector = [&p](int soil, int zone) {
        return p.value("SELECT RegZatratyID FROM RegZP WHERE RegPochvaID = ? AND AgroZoneNo = ?", {soil, zone})
            .toLongLong();
    };
    EXPECT_EQ(vector(1, 1), vector(2, 1));
    EXPECT_EQ(p.value("SELECT ZV1 FROM RegZatraty WHERE ID = ?", {vector(2, 2)}).toDouble(), 99.0); // the later row
    EXPECT_EQ(p.value("SELECT ZI FROM RegZatraty WHERE ID = ?", {vector(1, 2)}).toDouble(), 12.0);
    // A cost whose column is not mapped is stored as 0 rather than left empty.
    EXPECT_EQ(p.value("SELECT ZU1 FROM RegZatraty WHERE ID = ?", {vector(1, 1)}).toDouble(), 0.0);

    // A later import reuses a stored vector.
    p.runImport(ImportRegZatraty, {header, {S("B2"), 1, 12.34, 5, 1}}, relations);
    // The row repeats the rounded costs 12.34, 5 and 1 of a vector already there, so the count
    // stays at four.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegZatraty"), 4);
    // Replacing removes the vectors and their links first.
    p.runImport(ImportRegZatraty, {header, {S("A1"), 1, 7}}, relations, [](ImportRequest& r) { r.deleteFirst = true; });
    // All four earlier vectors are gone, the one without a link included, and what remains is the
    // vector of the new row.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegZatraty"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM RegZP"), 1);
}

// A parcel is found by its cadastral number among the parcels of kind 1, and the unit by name
// within the parcel's own area. A name that the area lacks adds a unit to it.
TEST(LandUseLinksImport, ParcelsAreLinkedToTheUnitsOfTheirAreaInAnyColumnOrder)
{
    SoilFixture p;
    // CadastralNo2 holds mere letters here, so the short numbers of the sheet have to match
    // through CadastralNo. Parcel 3 is of another kind and parcel 4 has an empty area code; both
    // are in the table for the sake of being refused.
    p.exec(QStringLiteral(
        "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo) VALUES "
        "(1, '01:02:0000003:0004', 'a', '7701000000000', 1, 1), (2, '01:02:0000003:0005', 'b', '7701000000000', 1, 1), "
        "(3, '01:02:0000003:0006', 'c', '7701000000000', 1, 2), (4, '01:02:0000003:0007', 'd', '', 1, 1), "
        "(5, '01:02:0000003:0008', 'e', '7702000000000', 1, 1)"));
    p.exec(QStringLiteral("INSERT INTO Type1 (ParcelID) VALUES (1), (2), (4), (5)"));
    p.exec(QStringLiteral("INSERT INTO Type2 (ParcelID) VALUES (3)"));
    const QVariantList header{S("КН"), S("Землепользование"), S("Коррекция")};
    // The map lists the cadastral number last, so the name and the correction come up before the
    // parcel they belong to is known.
    const QStringList protocol = p.runImport(ImportType1Links,
                                             {header,
                                              {S("1:2:3:4"), S("Колхоз"), S("К2")},
                                              {S("1:2:3:5"), S("Новый")},
                                              {S("1:2:3"), S("Колхоз")},
                                              {S("1:2:3:6"), S("Колхоз")},
                                              {S("1:2:3:7"), S("Колхоз")},
                                              {S("1:2:3:8"), none},
                                              {S("1:2:3:8"), S("Колхоз"), QString(41, u'x')},
                                              {S("1:2:3:8"), S("Колхоз")}},
                                             map({{2, "ZorName"}, {3, "CalcCor"}, {1, "CadastralNo"}}));
    // A malformed number gives two lines, one for its form and one for the failed search. Parcels
    // 3 and 4 get the same words as a number that does not exist. A correction of 41 characters
    // drops its row, unlike a soil code that is too long, which is cut and stored.
    EXPECT_EQ(protocol,
              (QStringList{S("Строка 4 пропущена, cтолбец \"КН\": значение \"1:2:3\" — неверный кадастровый номер"),
                           S("Строка 4 пропущена, cтолбец \"КН\": значение \"1:2:3\" — нет участка с таким кадастровым номером"),
                           S("Строка 5 пропущена, cтолбец \"КН\": значение \"1:2:3:6\" — нет участка с таким кадастровым номером"),
                           S("Строка 6 пропущена, cтолбец \"КН\": значение \"1:2:3:7\" — нет участка с таким кадастровым номером"),
                           S("Строка 7 пропущена, cтолбец \"Землепользование\": нет данных"),
                           S("Строка 8 пропущена, cтолбец \"Коррекция\": содержит текст размером более 40 знаков")}))
        << protocol.join(u'\n').toStdString();
    // Rows 2, 3 and 9 are stored. Row 9 links the parcel that rows 7 and 8 had failed to link.
    EXPECT_EQ(p.storedRows, 3);
    EXPECT_EQ(
        p.value("SELECT group_concat(ifnull(ZorID, '-')) FROM (SELECT ZorID FROM Type1 ORDER BY ParcelID)").toString(),
        S("1,4,-,2")); // the new unit of the first area is 4; the second area's own unit is 2
    // The added unit takes its area code from the parcel, as the sheet has no column for it.
    EXPECT_EQ(p.value("SELECT KLADR FROM Zors WHERE ID = 4").toString(), S("7701000000000"));
    EXPECT_EQ(p.value("SELECT CalcCor FROM Zors WHERE ID = 1").toString(), S("К2"));

    // Without the correction's column the corrections stay; an empty cell of it clears one.
    const QList<QVariantList> again{header, {S("1:2:3:4"), S("Колхоз")}};
    p.runImport(ImportType1Links, again, map({{1, "CadastralNo"}, {2, "ZorName"}}));
    EXPECT_EQ(p.value("SELECT CalcCor FROM Zors WHERE ID = 1").toString(), S("К2"));
    // The same sheet with one more pair in the map empties the value that the import before it
    // kept.
    p.runImport(ImportType1Links, again, map({{1, "CadastralNo"}, {2, "ZorName"}, {3, "CalcCor"}}));
    EXPECT_TRUE(p.value("SELECT CalcCor FROM Zors WHERE ID = 1").isNull());
}

// The unit has to exist before the parcel can point to it, so a failed link comes after the
// insert, and the new unit must be taken back along with it.
TEST(LandUseLinksImport, AUnitAddedForAParcelThatCannotBeLinkedIsNotKept)
{
    SoilFixture p;
    p.exec(QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo) VALUES "
                          "(1, '01:02:0000003:0004', 'a', '7701000000000', 1, 1)"));
    p.exec(QStringLiteral("INSERT INTO Type1 (ParcelID) VALUES (1)"));
    // Lets the unit be added and fails the step after it, the update of ZorID.
    p.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF ZorID ON Type1 BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_EQ(p.runImport(ImportType1Links, {{S("КН"), S("Землепользование")}, {S("1:2:3:4"), S("Другой")}},
                          map({{1, "CadastralNo"}, {2, "ZorName"}})),
              QStringList{S("Строка 2 пропущена: дублирование землепользования")});
    // Without the undo the unit would remain with no parcel linked to it.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Zors WHERE \"Name\" = 'Другой'"), 0);
    EXPECT_EQ(p.storedRows, 0);
}

// A price is identified by subzone and crop. An existing price is changed in its mapped columns, a
// missing one is added.
TEST(CropPricesImport, PricesOfKnownSubzonesAndCropsAreStoredAndUnmappedColumnsKept)
{
    SoilFixture p;
    // Has values in the seed columns CenaS and SourceS, which the map below leaves out, to show
    // that an update does not touch them.
    p.exec(QStringLiteral("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV, SourceV, CenaS, SourceS) "
                          "VALUES (1, 2, 100, 'old', 50, 'seeds')"));
    // Crop 1 is Пшеница озимая in the fixture's database. No price of it exists yet, so row 7 has
    // to insert and is refused here.
    p.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON VegetableCosts WHEN NEW.VegetableID = 1 "
                          "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    // "12,5" and "12.5" are read as the same number, so both decimal signs are accepted. Crop
    // names are compared with case: ячмень is unknown while Ячмень is found.
    const QStringList protocol
        = p.runImport(ImportVegetableCosts,
                      {{S("Агрозона"), S("Культура"), S("Цена"), S("Источник")},
                       {1, S("Ячмень"), S("12,5"), none},
                       {2, S("Ячмень"), S("12.5"), S("рынок")},
                       {9, S("Ячмень"), 1},
                       {1, S("ячмень"), 1},
                       {2, S("Рожь"), none, S("рынок")},
                       {2, S("Пшеница озимая"), 5}},
                      map({{1, "AgroZoneNo"}, {2, "VegetableName"}, {3, "CenaV"}, {4, "SourceV"}}));
    // An unknown subzone or crop gives two lines for its row: the first says which value is wrong,
    // the second that a key is missing.
    EXPECT_EQ(protocol,
              (QStringList{S("Строка 4 пропущена, cтолбец \"Агрозона\": значение \"9\" — неверный номер агрозоны"),
                           S("Строка 4 пропущена, cтолбец \"Агрозона\": отсутствует номер агрозоны или название "
                             "культуры"),
                           S("Строка 5 пропущена, cтолбец \"Культура\": значение \"ячмень\" — неверное название культуры"),
                           S("Строка 5 пропущена, cтолбец \"Культура\": отсутствует номер агрозоны или название "
                             "культуры"),
                           S("Строка 7 пропущена: неопознанная ошибка при изменении записи в базе данных")}))
        << protocol.join(u'\n').toStdString();
    // The three are row 2, which changes a price, and rows 3 and 6, which add one.
    EXPECT_EQ(p.storedRows, 3);
    // The empty source cell cleared SourceV because its column is mapped; 50 and 'seeds' stayed
    // because theirs are not.
    EXPECT_EQ(p.value("SELECT CenaV || '/' || ifnull(SourceV, '-') || '/' || CenaS || '/' || SourceS "
                      "FROM VegetableCosts WHERE AgroZoneNo = 1 AND VegetableID = 2")
                  .toString(),
              S("12.5/-/50.0/seeds"));
    EXPECT_DOUBLE_EQ(p.value("SELECT CenaV FROM VegetableCosts WHERE AgroZoneNo = 2 AND VegetableID = 2").toDouble(),
                     12.5);
    // An empty price does not refuse the row: Рожь, crop 4, is stored with 0.
    EXPECT_EQ(p.value("SELECT CenaV FROM VegetableCosts WHERE AgroZoneNo = 2 AND VegetableID = 4").toDouble(), 0.0);
}

// What each kind offers in the column map: its fields, those that must be
// mapped, and the captions with the kind of value.
TEST(SoilImportTargets, EachKindOffersItsFieldsAndTheKeysMustBeMapped)
{
    SoilFixture p;
    struct Case {
        int kind;
        int fields;
        QStringList keys;
    };
    // The counts and keys change along with an importer's field list, so a field added to a kind
    // has to be counted here too.
    const Case cases[] = {
        {2, 16, {"Code", "PochvaID", "LitologyID"}},
        {3, 6, {"ZorsName", "KLADR", "Code", "AgroZoneNo", "Area"}},
        {4, 35, {"Code", "AgroZoneNo"}},
        {11, 3, {"CadastralNo", "ZorName"}},
        {18, 6, {"AgroZoneNo", "VegetableName"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(KindHasImport(c.kind)) << c.kind;
        const ImportTarget t = TargetForKind(c.kind, p.h());
        EXPECT_EQ(int(t.fields.size()), c.fields) << c.kind;
        QStringList keys;
        // The names are gathered in the order the target lists its fields, so the comparison below
        // checks that order as well as the names.
        for (const TargetField& f : t.fields)
            if (f.mustMap)
                keys << f.name;
        EXPECT_EQ(keys, c.keys) << c.kind;
    }
    const ImportTarget prices = TargetForKind(18, p.h());
    EXPECT_EQ(FieldListCaption(*prices.field(QStringLiteral("VegetableName"))),
              S("Сельскохозяйственная культура (текст)"));
    // The ending " (деньги)" is nine characters long with its space and brackets, so the rest of
    // the caption is left unchecked.
    EXPECT_EQ(FieldListCaption(*prices.field(QStringLiteral("CenaV"))).right(9), S(" (деньги)"));
    EXPECT_EQ(FieldListCaption(*TargetForKind(2, p.h()).field(QStringLiteral("PochvaID"))),
              S("Код типа почвы (целое число)"));
}

// The cost vectors have no button: the engine loads them from a workbook all the same.
TEST(RegionalCostsImport, AWorkbookLoadsThroughTheWorker)
{
    SoilFixture p;
    QTemporaryDir files;
    ImportRequest request;
    // The kind decides which importer runs, in place of the function that the tests above pass in
    // by name.
    request.kind = 4;
    request.workbookPath = files.filePath(QStringLiteral("costs.xlsx"));
    // Of the cost columns only ZU16 is mapped; the two keys before it are required for this kind.
    request.relations = map({{1, "Code"}, {2, "AgroZoneNo"}, {3, "ZU16"}});
    WriteSheetXlsx(request.workbookPath, {{S("Код"), S("Подзона"), S("ZU16")}, {S("B2"), 2, S("1,25")}});
    QStringList statuses;
    // The statuses are gathered during the run, so the connection has to be made before it starts.
    QObject::connect(&p.feedback, &Feedback::statusChanged, [&](const QString& s) { statuses << s; });
    // The worker gets the path of the database rather than an open handle, and the workbook's path
    // inside the request.
    const ImportResult r = RunImport(p.path, p.session(), request, p.feedback);
    EXPECT_TRUE(r.succeeded()) << r.error.toStdString();
    // One row is stored although the status below speaks of 2: the sheet has a header and one row
    // of data.
    EXPECT_EQ(r.storedRows, 1);
    EXPECT_TRUE(statuses.contains(S("Всего загружено: 2 строки"))) << statuses.join(u'\n').toStdString(); // the kind's own unit
    // Goes from the pair through its link to the vector, so it proves that both were stored and
    // that "1,25" was read as 1.25.
    EXPECT_DOUBLE_EQ(p.value("SELECT ZU16 FROM RegZatraty JOIN RegZP ON RegZP.RegZatratyID = RegZatraty.ID "
                             "WHERE RegPochvaID = 2 AND AgroZoneNo = 2")
                         .toDouble(),
                     1.25);
}
