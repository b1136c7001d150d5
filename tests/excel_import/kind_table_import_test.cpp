// The imports into the tables of the kinds of calculation (kinds 12 to 17
// and 6), each through a small workbook: the rows found by their cadastral
// numbers, the columns by their types, the parcel's values sent to Parcels,
// the indexation of kind 17, and the lines of the rows refused.
#include <gtest/gtest.h>

#include "WorkbookLoad.h"
#include "excel_import/KindTableImports.h"

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Parcels of kinds 2, 7, 1 and 5; the kind-7 parcels with their previous values.
void prepareKinds(sqlite3* h)
{
    ExecSql(h,
            QStringLiteral(
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo, CurCost, Servitut, Cost) "
                "VALUES (1, '66:41:0000070:0012', '66:41:70:12', '6600000000000', 20, 2, 100, 7, 1), "
                "(2, '66:41:0000070:0013', '66:41:70:13', '6600000000000', 20, 7, 100, NULL, NULL), "
                "(3, '66:41:0000070:0014', '66:41:70:14', '6600000000000', 20, 1, 100, NULL, 9), "
                "(4, '66:41:0000070:0015', '66:41:70:15', '6600000000000', 20, 5, 100, NULL, NULL), "
                "(5, '66:41:0000070:0016', '66:41:70:16', '6600000000000', 0.001, 7, 100, NULL, NULL)"));
    ExecSql(h, QStringLiteral("INSERT INTO Type2 (ParcelID, DocNo) VALUES (1, 'old')"));
    ExecSql(h, QStringLiteral("INSERT INTO Type7 (ParcelID) VALUES (2), (5)"));
    ExecSql(h, QStringLiteral("INSERT INTO Type1 (ParcelID) VALUES (3)"));
    ExecSql(h, QStringLiteral("INSERT INTO Type5 (ParcelID, CalcNote, BorderCadastralsNo) VALUES (4, 'n', 'kept')"));
}

struct KindLoad : WorkbookLoad {
    KindLoad() : WorkbookLoad(prepareKinds) { }
    QVariant of(const char* sql) const { return value(QString::fromUtf8(sql)); }
};

} // namespace

TEST(KindTableImport, AppraisalRowsByTypeWithTheParcelsValues)
{
    KindLoad f;
    const QVariantList header{S("КН"), S("Номер"), S("Дата"), S("КС"), S("Поправка")};
    const QStringList lines
        = f.load(12,
                 {header,
                  {S("66:41:70:12"), S(" abc "), S("01.02.2020"), 150.25, 0},
                  {S("66:41:70:14"), S("x"), QVariant(), 5, 5},
                  {S("66:41:70"), S("x"), QVariant(), 5, 5},
                  {S("66:41:70:12"), S("y"), S("32.13.2020"), 5, 5},
                  {S("66:41:70:12"), u' ' + QString(59, u'я'), QVariant(), 0, 0}},
                 {{1, S("CadastralNo")}, {2, S("DocNo")}, {3, S("DocDate")}, {4, S("Cost2")}, {5, S("Servitut")}});
    EXPECT_EQ(lines,
              (QStringList{
                  S("Строка 3 пропущена, cтолбец \"КН\": значение \"66:41:70:14\" — нет участка с таким кадастровым номером"),
                  S("Строка 4 пропущена, cтолбец \"КН\": значение \"66:41:70\" — неверный кадастровый номер"),
                  S("Строка 5 пропущена, cтолбец \"Дата\": значение \"32.13.2020\" — не дата"),
                  S("Строка 6, cтолбец \"Номер\": содержит текст размером более 50 знаков"),
              }));
    EXPECT_EQ(f.result.storedRows, 2);
    EXPECT_EQ(f.result.stopRow, 7);
    // A text longer than its column is stored cut, with its blanks; a zero
    // correction leaves the stored one.
    EXPECT_EQ(f.of("SELECT DocNo FROM Type2 WHERE ParcelID = 1").toString(), u' ' + QString(49, u'я'));
    EXPECT_EQ(f.of("SELECT DocDate FROM Type2 WHERE ParcelID = 1").toString(), S("2020-02-01 00:00:00"));
    EXPECT_DOUBLE_EQ(f.of("SELECT Cost FROM Parcels WHERE ID = 1").toDouble(), 150.25);
    EXPECT_DOUBLE_EQ(f.of("SELECT Servitut FROM Parcels WHERE ID = 1").toDouble(), 7);
    // The parcel of another kind is left alone.
    EXPECT_DOUBLE_EQ(f.of("SELECT Cost FROM Parcels WHERE ID = 3").toDouble(), 9);
}

// The kind row and the parcel's values are stored together: a refused
// parcel update (the last row of its parcel) leaves the kind row with its
// old values; so does a map naming a field the kind table lacks.
TEST(KindTableImport, ARefusedRowLeavesTheKindRowAsItWas)
{
    KindLoad f;
    f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Cost ON Parcels WHEN NEW.Cost > 1000000 "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QStringList lines = f.load(12, {{S("КН"), S("Номер"), S("КС")}, {S("66:41:70:12"), S("new"), 2000000}},
                               {{1, S("CadastralNo")}, {2, S("DocNo")}, {3, S("Cost2")}});
    EXPECT_EQ(lines, QStringList{S("Строка 2 пропущена: неизвестная ошибка")});
    EXPECT_EQ(f.result.storedRows, 0);
    EXPECT_EQ(f.of("SELECT DocNo FROM Type2 WHERE ParcelID = 1").toString(), S("old"));
    EXPECT_DOUBLE_EQ(f.of("SELECT Cost FROM Parcels WHERE ID = 1").toDouble(), 1);

    lines = f.load(12, {{S("КН"), S("Номер"), S("Нет")}, {S("66:41:70:12"), S("new"), S("x")}},
                   {{1, S("CadastralNo")}, {2, S("DocNo")}, {3, S("NoSuchField")}});
    EXPECT_EQ(lines, QStringList{S("Строка 2 пропущена: неизвестная ошибка")});
    EXPECT_EQ(f.result.storedRows, 0);
    EXPECT_EQ(f.of("SELECT DocNo FROM Type2 WHERE ParcelID = 1").toString(), S("old"));
}

TEST(KindTableImport, IndexationOfThePreviousValue)
{
    const struct {
        double curCost, area, index, percent, cost, scCost;
    } cases[] = {
        {100, 20, 5, 0, 105, 5.25}, // roubles
        {100, 20, 5, 10, 110, 5.5}, // the percent wins
        {100, 0.001, 5, 0, 105, -1}, // no specific value on a tiny area
        {0, 20, 500, 0, 500, 25}, // no previous value
        {100, 20, 0, 0, -1, -1}, // nothing given: nothing changes
    };
    for (const auto& c : cases) {
        double cost = -1, scCost = -1;
        IndexParcelValue(c.curCost, c.area, c.index, c.percent, cost, scCost);
        EXPECT_DOUBLE_EQ(cost, c.cost) << c.index << " " << c.percent;
        EXPECT_DOUBLE_EQ(scCost, c.scCost) << c.index << " " << c.percent;
    }

    // Through a workbook: the index is stored and the parcel gets its new
    // values with six decimals; a value given as "Cost2" goes to the parcel.
    KindLoad f;
    const QStringList lines = f.load(17,
                                     {{S("КН"), S("Индекс"), S("%"), S("КС")},
                                      {S("66:41:70:13"), S("5,5"), QVariant(), QVariant()},
                                      {S("66:41:70:16"), QVariant(), QVariant(), 125.4567891}},
                                     {{1, S("CadastralNo")}, {2, S("Index")}, {3, S("IndexPercent")}, {4, S("Cost2")}});
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_DOUBLE_EQ(f.of("SELECT \"Index\" FROM Type7 WHERE ParcelID = 2").toDouble(), 5.5);
    EXPECT_DOUBLE_EQ(f.of("SELECT IndexPercent FROM Type7 WHERE ParcelID = 2").toDouble(), 0);
    EXPECT_DOUBLE_EQ(f.of("SELECT Cost FROM Parcels WHERE ID = 2").toDouble(), 105.5);
    EXPECT_DOUBLE_EQ(f.of("SELECT SCCost FROM Parcels WHERE ID = 2").toDouble(), 5.275);
    EXPECT_DOUBLE_EQ(f.of("SELECT Cost FROM Parcels WHERE ID = 5").toDouble(), 125.456789);
    EXPECT_TRUE(f.of("SELECT SCCost FROM Parcels WHERE ID = 5").isNull());
}

TEST(KindTableImport, LongTextsOfKind5AndThePlainCopyOfKind6)
{
    KindLoad f;
    // Kind 15: an empty long text leaves the stored one, an empty text clears.
    QStringList lines = f.load(15, {{S("КН"), S("Описание"), S("Соседи")}, {S("66:41:70:15"), QVariant(), QVariant()}},
                               {{1, S("CadastralNo")}, {2, S("CalcNote")}, {3, S("BorderCadastralsNo")}});
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(f.of("SELECT CalcNote FROM Type5 WHERE ParcelID = 4").isNull());
    EXPECT_EQ(f.of("SELECT BorderCadastralsNo FROM Type5 WHERE ParcelID = 4").toString(), S("kept"));
    // A text longer than its column is cut to it, and the line says so.
    lines = f.load(15, {{S("КН"), S("Описание")}, {S("66:41:70:15"), QString(300, u'ж')}},
                   {{1, S("CadastralNo")}, {2, S("CalcNote")}});
    EXPECT_EQ(lines, QStringList{S("Строка 2, cтолбец \"Описание\": содержит текст размером более 255 знаков")});
    EXPECT_EQ(f.of("SELECT length(CalcNote) FROM Type5 WHERE ParcelID = 4").toInt(), 255);

    // Kind 6: the texts trimmed, an empty cell writes nothing; a parcel
    // without a kind-2 row is named by its number; a refused row moves the
    // progress but is not counted.
    lines = f.load(6,
                   {{S("КН"), S("Номер"), S("ФИО"), S("Дата")},
                    {S("66:41:70:12"), S(" 12-a "), QVariant(), S("05.06.2021")},
                    {S("66:41:70:13"), S("b"), QVariant(), QVariant()},
                    {S("66:41:70:12"), S("c"), QVariant(), S("never")},
                    {S("66:41:70:12"), QString(51, u'н'), QVariant(), QVariant()}},
                   {{1, S("CadastralNo")}, {2, S("DocNo")}, {3, S("AppraisersFIO")}, {4, S("DocDate")}});
    EXPECT_EQ(lines,
              (QStringList{S("Строка 3 пропущена, участок с кадастровым номером 66:41:0000070:0013 "
                             "отсутствует в базе данных"),
                           S("Строка 4 пропущена: неопознанная ошибка при изменении записи в базе данных"),
                           S("Строка 5 пропущена, cтолбец \"Номер\": текст длиннее 50 знаков")}));
    EXPECT_EQ(f.result.storedRows, 1);
    EXPECT_EQ(f.of("SELECT DocNo FROM Type2 WHERE ParcelID = 1").toString(), S("12-a"));
    EXPECT_EQ(f.of("SELECT DocDate FROM Type2 WHERE ParcelID = 1").toString(), S("2021-06-05 00:00:00"));
}

// The fields offered: the kind's own, and the parcel's values of kinds 16
// and 17 only under the kind-6 rules by parcel and by scale.
TEST(KindTableImport, TargetsFollowTheKindSixRule)
{
    KindLoad f;
    auto names = [&f](int kind) {
        QStringList out;
        for (const TargetField& t : TargetForKind(kind, f.h()).fields)
            out << (t.mustMap ? t.name + u'!' : t.name);
        return out;
    };
    EXPECT_EQ(names(14),
              (QStringList{S("CadastralNo!"), S("DocNo"), S("DocDate"), S("AppraisersFIO"), S("AppraisersAddr"),
                           S("File"), S("FileName"), S("Cost2"), S("Note"), S("Servitut"), S("ServitutPercent")}));
    for (const int rule : {0, 1, 2, 3}) {
        f.exec(QStringLiteral("INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('TypeCost6', ?)"),
               {QString::number(rule)});
        const bool byParcel = rule >= 2;
        EXPECT_EQ(names(16).contains(S("Cost2")), byParcel) << rule;
        EXPECT_EQ(names(17).contains(S("SCCost2")), byParcel) << rule;
        EXPECT_TRUE(names(17).contains(S("Index")));
    }
    EXPECT_TRUE(KindHasImport(6));
    EXPECT_FALSE(KindHasImport(13));
}
