/*
 * Imports small sheets of parcels into a test database and compares both the returned protocol and
 * the stored rows. Each test builds its own ImportFixture, in some cases with a function that
 * first fills the database, then passes the sheet and its column relations to importParcels(). The
 * header is row 1 of the sheet, so the first parcel is "Строка 2" in the protocol. A skipped row
 * leaves the database as it was, while other rows go on, with a warning where a value had to be
 * changed. Parcels are looked up by the padded cadastral number, not by the text in the sheet.
 */
#include <gtest/gtest.h>

#include "ImportFixture.h"
#include "excel_import/ParcelsImport.h"

namespace {

// An invalid QVariant plays the empty cell; the protocol shows its value as "".
const QVariant none;
const QString kRegion = QStringLiteral("7700000000000");

// Also takes a pointer known only at run time, as the table of KLADR cases needs; QStringLiteral
// accepts nothing but a literal.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Columns of the test sheets: A number, B area, C KLADR, D segment code,
// E category, F name, G kind, H previous value, I date.
const QVariantList kHeader{S("КН"),  S("Площадь"), S("КЛАДР"), S("Код ВРИ"), S("Категория"),
                           S("Имя"), S("Вид"),     S("Пред"),  S("Дата")};

// Builds by hand the list that ColumnMapping::relations() gives: sheet columns counted from 1,
// each with a field name. Columns left out are not imported, even if the sheet has values in them.
std::vector<Relation> map(std::initializer_list<std::pair<int, const char*>> pairs)
{
    std::vector<Relation> out;
    for (const auto& [column, field] : pairs)
        out.push_back({column, QString::fromLatin1(field)});
    return out;
}

const std::vector<Relation> kBasic = map({{1, "CadastralNo2"}, {2, "Area"}, {3, "KLADR"}});

TEST(ParcelsImport, NumbersAreNormalisedAndARepeatedNumberUpdatesTheParcel)
{
    ImportFixture p;
    // The parts of a number are padded with zeros to 2, 2, 7 and 4 digits, so rows 2 and 3 name
    // the same parcel and the second updates the first. Row 4 has three parts and is refused. Rows
    // 2 and 5 therefore make the two parcels counted below.
    const QStringList protocol
        = p.importParcels({kHeader,
                           {S("1:2:3:4"), 100, kRegion, S("A1"), none, S("Участок")},
                           {S("01:02:0000003:0004"), 150, kRegion, S("ZZ"), none, none},
                           {S("1:2:3"), 10, kRegion},
                           {S("77:01:0001001:0015"), 20, kRegion, S("B2")}},
                          map({{1, "CadastralNo2"}, {2, "Area"}, {3, "KLADR"}, {4, "CodeCalcVRI"}, {6, "Name"}}));
    EXPECT_EQ(protocol, QStringList{S("Строка 4 пропущена, cтолбец \"КН\": значение \"1:2:3\" — неверный кадастровый номер")});
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Parcels"), 2);
    const QString first = QStringLiteral("01:02:0000003:0004");
    EXPECT_EQ(p.parcel("CadastralNo2", first).toString(), QStringLiteral("1:2:3:4")); // kept by the update
    // The area of row 3 has replaced the 100 of row 2.
    EXPECT_EQ(p.parcel("Area", first).toDouble(), 150.0);
    EXPECT_TRUE(p.parcel("SegmentID", first).isNull()); // an unknown code: no segment, no line
    EXPECT_TRUE(p.parcel("Name", first).isNull()); // an empty text clears
    // The sheet gives a segment code, but the parcel stores the ID of the segment found by it:
    // "B2" leads to 2.
    EXPECT_EQ(p.parcel("SegmentID", QStringLiteral("77:01:0001001:0015")).toInt(), 2);
}

TEST(ParcelsImport, SegmentCodeFindsTheFirstSegmentWithIt)
{
    ImportFixture p;
    // The protocol is not looked at here; only the segment ID stored for "A1" matters.
    p.importParcels({kHeader, {S("1:1:1:1"), 5, kRegion, S("A1")}},
                    map({{1, "CadastralNo2"}, {2, "Area"}, {3, "KLADR"}, {4, "CodeCalcVRI"}}));
    EXPECT_EQ(p.parcel("SegmentID", QStringLiteral("01:01:0000001:0001")).toInt(), 1);
}

TEST(ParcelsImport, BadValuesRejectRequiredColumnsAndWarnOnOthers)
{
    ImportFixture p;
    // Rows 2 to 4 try an area of zero, below zero and empty, row 5 a number with a space and a
    // decimal comma, rows 6 and 7 a category that is text wholly or in part. Row 8 is filled in
    // and has a name of 312 characters, row 9 has a bad date, row 10 an error cell and row 11 a
    // category too large for its column.
    const QStringList protocol
        = p.importParcels({kHeader,
                           {S("5:6:7:8"), 0, kRegion},
                           {S("5:6:7:9"), -5, kRegion},
                           {S("5:6:7:10"), none, kRegion},
                           {S("5:6:7:11"), S("1 234,5"), kRegion},
                           {S("5:6:7:12"), 10, kRegion, none, S("abc")},
                           {S("5:6:7:13"), 10, kRegion, none, S("12abc")},
                           {S("5:6:7:14"), 10, kRegion, none, 12.7, S("длинное имя ") + QString(300, u'ж'), none,
                            S("1 500,25"), S("01.02.2020")},
                           {S("5:6:7:15"), 10, kRegion, none, none, none, none, none, S("вчера")},
                           {S("5:6:7:16"), S("#ERR:#N/A"), kRegion},
                           {S("5:6:7:17"), 10, kRegion, none, S("0100200000000")}},
                          map({{1, "CadastralNo2"},
                               {2, "Area"},
                               {3, "KLADR"},
                               {5, "Category"},
                               {6, "Name"},
                               {8, "CurCost"},
                               {9, "DateRecord"}}));
    // Rows 5 and 8 leave no line: "1 234,5" reads as a number, and cutting 12.7 to 12 or the name
    // to 255 characters is done without notice. A bad category is a warning while some number can
    // be stored, but one out of range refuses the row, as does an unreadable date. The "#ERR:"
    // mark of an error cell is dropped from the message.
    const QStringList expected{
        // A value that cannot be used names its column, the value and why
        // (and what was stored, where the row goes on).
        S("Строка 2 пропущена, cтолбец \"Площадь\": значение \"0\" — площадь должна быть больше нуля"),
        S("Строка 3 пропущена, cтолбец \"Площадь\": значение \"-5\" — площадь должна быть больше нуля"),
        S("Строка 4 пропущена, cтолбец \"Площадь\": значение \"\" — площадь должна быть больше нуля"),
        S("Строка 6, cтолбец \"Категория\": значение \"abc\" — не число, записано 0"),
        S("Строка 7, cтолбец \"Категория\": значение \"12abc\" — не число, записано 12"),
        S("Строка 9 пропущена, cтолбец \"Дата\": значение \"вчера\" — не дата"),
        S("Строка 10 пропущена, cтолбец \"Площадь\": содержит ошибку (#N/A)"),
        S("Строка 11 пропущена, cтолбец \"Категория\": значение \"0100200000000\" — число вне диапазона"),
    };
    EXPECT_EQ(protocol, expected);
    // Ten rows less the six refused ones (2, 3, 4, 9, 10 and 11).
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Parcels"), 4);
    EXPECT_DOUBLE_EQ(p.parcel("Area", QStringLiteral("05:06:0000007:0011")).toDouble(), 1234.5);
    EXPECT_EQ(p.parcel("Category", QStringLiteral("05:06:0000007:0012")).toInt(), 0);
    EXPECT_EQ(p.parcel("Category", QStringLiteral("05:06:0000007:0013")).toInt(), 12);
    const QString full = QStringLiteral("05:06:0000007:0014");
    // 12.7 is cut, not rounded to 13.
    EXPECT_EQ(p.parcel("Category", full).toInt(), 12);
    EXPECT_EQ(p.parcel("length(Name)", full).toInt(), 255); // cut to the column
    EXPECT_DOUBLE_EQ(p.parcel("CurCost", full).toDouble(), 1500.25); // the mapped value is written
    // The day comes first in the sheet, so "01.02.2020" is 1 February; it is stored as text with a
    // midnight time.
    EXPECT_EQ(p.parcel("DateRecord", full).toString(), QStringLiteral("2020-02-01 00:00:00"));
}

TEST(ParcelsImport, KladrCodesAreRepairedAndKeptToTheDistrict)
{
    struct Case {
        const char* text;
        const char* repaired;
    };
    // The length decides the repair, and the result has 13 digits. With 12 a zero goes in front,
    // with 11 two zeros go behind, and with 10 both happen: "7701000100" becomes "0" +
    // "7701000100" + "00". A code of 13 digits stays as it is; other lengths, such as 9 and 14,
    // give an empty text.
    const Case cases[] = {{"770100010010", "0770100010010"},
                          {"77010001001", "7701000100100"},
                          {"7701000100", "0770100010000"},
                          {"7701000100100", "7701000100100"},
                          {"770100010", ""},
                          {"77010001001001", ""},
                          {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(RepairKladrCode(S(c.text)), S(c.repaired)) << c.text;

    ImportFixture p;
    const QStringList protocol = p.importParcels(
        {kHeader, {S("1:1:1:1"), 5, S("7701000100100")}, {S("1:1:1:2"), 5, S("77010")}, {S("1:1:1:3"), 5, none}},
        kBasic);
    // The import changes more than RepairKladrCode() does. The repair leaves 7701000100100 alone,
    // but in the stored code digits 9 to 11 have gone from 001 to 000.
    EXPECT_EQ(p.parcel("KLADR", QStringLiteral("01:01:0000001:0001")).toString(), QStringLiteral("7701000100000"));
    // Once KLADR is mapped its value is required: an empty cell refuses the row just like a code
    // of five digits.
    EXPECT_EQ(protocol,
              (QStringList{S("Строка 3 пропущена, cтолбец \"КЛАДР\": значение \"77010\" — неверный КЛАДР"),
                           S("Строка 4 пропущена, cтолбец \"КЛАДР\": значение \"\" — неверный КЛАДР")}));
}

// A kind-1 parcel whose KLADR code changes loses its land-use unit, whether
// or not the row gives its kind; a refused row keeps it.
TEST(ParcelsImport, ChangingTheKladrReleasesTheLandUseLinkOnlyWhenStored)
{
    // Four parcels of kind 1 with the same code and the same link, one for each outcome: code
    // changed, code unchanged, update refused, and release of the link refused.
    ImportFixture p([](sqlite3* h) {
        ExecSql(h, QStringLiteral("INSERT INTO Zors (ID, Name, KLADR) VALUES (5, 'Хозяйство', '7700000000000')"));
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo, Name) VALUES "
                               "(1, '01:01:0000001:0001', '1:1:1:1', 5, '7700000000000', 1, NULL), "
                               "(2, '01:01:0000001:0002', '1:1:1:2', 5, '7700000000000', 1, NULL), "
                               "(3, '01:01:0000001:0003', '1:1:1:3', 5, '7700000000000', 1, NULL)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type1 (ParcelID, ZorID) VALUES (1, 5), (2, 5), (3, 5)"));
        // Makes the database itself reject the update of one row, chosen by its name, after the
        // values of that row have passed the import's own checks.
        ExecSql(h,
                QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Parcels WHEN NEW.Name = 'запрет' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        // The link of parcel 4 cannot be released.
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                               "(4, '01:01:0000001:0004', '1:1:1:4', 5, '7700000000000', 1)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type1 (ParcelID, ZorID) VALUES (4, 5)"));
        ExecSql(h,
                QStringLiteral("CREATE TRIGGER keepLink BEFORE UPDATE OF ZorID ON Type1 WHEN OLD.ParcelID = 4 "
                               "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    });
    // The kind in column 7 is not mapped, so it has to come from the stored parcel. Only the third
    // of these rows sets the name that the trigger refuses.
    const QStringList protocol = p.importParcels({kHeader,
                                                  {S("1:1:1:1"), 5, S("7800000000000")},
                                                  {S("1:1:1:2"), 5, S("7700000000000")},
                                                  {S("1:1:1:3"), 5, S("7800000000000"), none, none, S("запрет")},
                                                  {S("1:1:1:4"), 5, S("7800000000000")}},
                                                 map({{1, "CadastralNo2"}, {2, "Area"}, {3, "KLADR"}, {6, "Name"}}));
    // A refused update is logged with the wording for a repeated number; the trigger's own text
    // does not appear. Messages about the link begin with the parcel's number as typed in the
    // sheet instead of the row. The second parcel, whose code stays the same, leaves no line.
    EXPECT_EQ(protocol,
              (QStringList{S("1:1:1:1: связь с землепользованием разорвана по причине смены КЛАДЕР..."),
                           S("Строка 4 пропущена: дублирование кадастрового номера участка"),
                           S("1:1:1:4: ошибка при разрыве связи с землепользованием...")}));
    EXPECT_TRUE(p.value("SELECT ZorID FROM Type1 WHERE ParcelID = 1").isNull());
    EXPECT_EQ(p.value("SELECT ZorID FROM Type1 WHERE ParcelID = 2").toInt(), 5); // same code: untouched
    EXPECT_EQ(p.value("SELECT ZorID FROM Type1 WHERE ParcelID = 3").toInt(), 5); // refused row: link kept
    // The new code of the refused row was not stored either, so parcel and link still agree.
    EXPECT_EQ(p.value("SELECT KLADR FROM Parcels WHERE ID = 3").toString(), QStringLiteral("7700000000000"));
}

TEST(ParcelsImport, TheKindMovesTheParcelToItsKindTable)
{
    // Each parcel starts with a row in the table that its CalcNo names: 3 in Type3, 2 in Type2 and
    // 4 in Type4. The import has to keep the two in step.
    ImportFixture p([](sqlite3* h) {
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                               "(1, '01:01:0000001:0001', '1:1:1:1', 5, '7700000000000', 3), "
                               "(2, '01:01:0000001:0002', '1:1:1:2', 5, '7700000000000', 2), "
                               "(3, '01:01:0000001:0003', '1:1:1:3', 5, '7700000000000', 4)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type3 (ParcelID) VALUES (1)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type2 (ParcelID) VALUES (2)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type4 (ParcelID) VALUES (3)"));
    });
    // Kinds 1 and 7 move stored parcels, 8 is out of range, the empty cell and "два" do not read
    // as a kind, and the last row adds a new parcel of kind 2.
    const QStringList protocol = p.importParcels({kHeader,
                                                  {S("1:1:1:1"), 5, kRegion, none, none, none, 1},
                                                  {S("1:1:1:2"), 5, kRegion, none, none, none, 7},
                                                  {S("1:1:1:3"), 5, kRegion, none, none, none, 8},
                                                  {S("1:1:1:4"), 5, kRegion, none, none, none, none},
                                                  {S("1:1:1:5"), 5, kRegion, none, none, none, S("два")},
                                                  {S("1:1:1:6"), 5, kRegion, none, none, none, 2}},
                                                 map({{1, "CadastralNo2"}, {2, "Area"}, {3, "KLADR"}, {7, "CalcNo"}}));
    // A kind that does not read refuses the row: no parcel is stored without its kind.
    const QString notKind = S("\" — не номер вида расчета (от 1 до 7)");
    EXPECT_EQ(protocol, (QStringList{S("Строка 4 пропущена, cтолбец \"Вид\": значение \"8") + notKind,
                                     S("Строка 5 пропущена, cтолбец \"Вид\": значение \"") + notKind,
                                     S("Строка 6 пропущена, cтолбец \"Вид\": значение \"два") + notKind}));
    EXPECT_EQ(p.value("SELECT CalcNo FROM Parcels WHERE ID = 1").toInt(), 1);
    // The move has two halves: a row is added to the new table and the one in the old table goes.
    // Leaving out either would give the parcel two kind rows or none.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Type1 WHERE ParcelID = 1"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Type3 WHERE ParcelID = 1"), 0);
    // Kind 7 is a kind like the others: the parcel leaves kind 2.
    EXPECT_EQ(p.value("SELECT CalcNo FROM Parcels WHERE ID = 2").toInt(), 7);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Type7 WHERE ParcelID = 2"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Type2 WHERE ParcelID = 2"), 0);
    // A refused row changes nothing.
    EXPECT_EQ(p.value("SELECT CalcNo FROM Parcels WHERE ID = 3").toInt(), 4);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Type4 WHERE ParcelID = 3"), 1);
    // The three stored before and the one added by the last row; the new parcels with an empty or
    // unreadable kind were not created.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Parcels"), 4);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Parcels WHERE CalcNo IS NULL"), 0);
    // The database assigns the ID of a new parcel, so it is read back before its kind row can be
    // looked up.
    const QVariant newId = p.value("SELECT ID FROM Parcels WHERE CadastralNo = '01:01:0000001:0006'");
    EXPECT_EQ(p.count(QStringLiteral("SELECT COUNT(*) FROM Type2 WHERE ParcelID = %1").arg(newId.toInt())), 1);
    // One kind row for each of the four parcels: parcel 1 in Type1, 2 in Type7, 3 in Type4 and the
    // new one in Type2.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Type1") + p.count("SELECT COUNT(*) FROM Type2")
                  + p.count("SELECT COUNT(*) FROM Type3") + p.count("SELECT COUNT(*) FROM Type4")
                  + p.count("SELECT COUNT(*) FROM Type7"),
              4);
}

// A stored kind that is no kind 1..7 says nothing of where the parcel's kind
// row is: the parcel leaves every kind table but that of its new kind, as an
// edit of the kind in the parcel list does it.
TEST(ParcelsImport, AnUnreadableStoredKindLeavesNoRowInAnotherKindTable)
{
    // Kind 9 has no table, and both parcels have rows in two of them. Parcel 2 already stands in
    // Type2, the table of its new kind, so that row must be neither lost nor doubled.
    ImportFixture p([](sqlite3* h) {
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                               "(1, '01:01:0000001:0001', '1:1:1:1', 5, '7700000000000', 9), "
                               "(2, '01:01:0000001:0002', '1:1:1:2', 5, '7700000000000', 9)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type3 (ParcelID) VALUES (1), (2)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type5 (ParcelID) VALUES (1)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type2 (ParcelID) VALUES (2)"));
    });
    const QStringList protocol = p.importParcels(
        {kHeader, {S("1:1:1:1"), 5, kRegion, none, none, none, 2}, {S("1:1:1:2"), 5, kRegion, none, none, none, 2}},
        map({{1, "CadastralNo2"}, {2, "Area"}, {3, "KLADR"}, {7, "CalcNo"}}));
    EXPECT_TRUE(protocol.isEmpty()) << protocol.join(QLatin1Char('\n')).toStdString();
    for (int id : {1, 2}) {
        EXPECT_EQ(p.value(QStringLiteral("SELECT CalcNo FROM Parcels WHERE ID = %1").arg(id)).toInt(), 2);
        EXPECT_EQ(p.count(QStringLiteral("SELECT COUNT(*) FROM Type2 WHERE ParcelID = %1").arg(id)), 1);
    }
    // Counts whole tables, since only these two parcels have kind rows here: Type3 and Type5 must
    // have been emptied.
    for (int kind : {1, 3, 4, 5, 6, 7})
        EXPECT_EQ(p.count(QStringLiteral("SELECT COUNT(*) FROM Type%1").arg(kind)), 0) << "kind " << kind;
}

TEST(ParcelsImport, ReplacingADistrictDeletesItsParcelsWithTheirKindRows)
{
    // Parcel 1 has exactly the chosen code, parcel 3 differs from it only in the 11th digit and
    // parcel 2 already in the 4th. Comparing whole codes would miss parcel 3.
    ImportFixture p([](sqlite3* h) {
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                               "(1, '01:01:0000001:0001', '1:1:1:1', 5, '7701000000000', 2), "
                               "(2, '01:01:0000001:0002', '1:1:1:2', 5, '7702000000000', 2), "
                               "(3, '01:01:0000001:0003', '1:1:1:3', 5, '7701000000100', 2)"));
        ExecSql(h, QStringLiteral("INSERT INTO Type2 (ParcelID) VALUES (1), (2), (3)"));
    });
    // The sheet has no KLADR column mapped; the code set in the request both picks the parcels to
    // delete and serves the new parcel as its own.
    const QStringList protocol
        = p.importParcels({kHeader, {S("1:1:1:9"), 7}}, map({{1, "CadastralNo2"}, {2, "Area"}}), [](ImportRequest& r) {
              // The sheet names none of the stored parcels, so it is this flag that makes parcels
              // 1 and 3 go.
              r.deleteFirst = true;
              r.kladrCode = QStringLiteral("7701000000000");
          });
    EXPECT_TRUE(protocol.isEmpty()) << protocol.join(u'\n').toStdString();
    // The district with its settlements (3), not the other district.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Parcels WHERE ID IN (1, 3)"), 0);
    // The kind rows have to go with their parcels, or they would point to IDs that no longer
    // exist.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Type2 WHERE ParcelID IN (1, 3)"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM Parcels WHERE ID = 2"), 1);
    // A new parcel of the chosen district without a code of its own gets the district's.
    EXPECT_EQ(p.parcel("KLADR", QStringLiteral("01:01:0000001:0009")).toString(), QStringLiteral("7701000000000"));
}

} // namespace
