// The imports of the market model through small workbooks: the factor values
// of kind-3 parcels (kind 5), the analogs (kind 7) and the factors (kind 19),
// with the qualitative values matched by their text and the lines of the
// rows refused.
#include <gtest/gtest.h>

#include "WorkbookLoad.h"

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// A numeric factor 1 and qualitative factors 2 and 3 in use, with their
// columns; a kind-3 parcel and a kind-1 parcel; one analog.
void prepareFactors(sqlite3* h)
{
    ExecSql(h,
            S("INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart) VALUES "
              "(1, 'Высота', 1, 'Area', 'м', 1), (2, 'Качество', 0, 'User', NULL, 2), "
              "(3, 'Газ', 0, 'User', NULL, 2)"));
    // A value stored twice under factor 2 (the first wins), one with a
    // trailing blank, and the same text under factor 3.
    ExecSql(h,
            S("INSERT INTO FQValues (ID, FactorID, FValue, FCode) VALUES (10, 2, 'ВЫСОКИЙ', 3), "
              "(11, 2, 'высокий', 4), (12, 2, 'низкий ', 1), (13, 3, 'высокий', 7)"));
    for (const char* table : {"Type3", "Analogs"})
        for (const char* column : {"FF1 REAL", "FI2 INTEGER", "VID2 INTEGER", "FI3 INTEGER", "VID3 INTEGER"})
            AddFactorColumn(h, QLatin1String(table), QLatin1String(column));
    ExecSql(h,
            S("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, Area, CalcNo, Cost) VALUES "
              "(1, '77:01:0000123:0005', '77:1:123:5', '7700000000000', 10, 3, 500), "
              "(2, '77:01:0000123:0006', '77:1:123:6', '7700000000000', 10, 1, 600)"));
    ExecSql(h, S("INSERT INTO Type3 (ParcelID) VALUES (1)"));
    ExecSql(h, S("INSERT INTO Type1 (ParcelID) VALUES (2)"));
    ExecSql(h, S("INSERT INTO Analogs (ID, Name, Area) VALUES (5, 'Аналог 1', 1)"));
}

struct FactorLoad : WorkbookLoad {
    FactorLoad() : WorkbookLoad(prepareFactors) { }
    QVariant of(const char* sql) const { return value(QString::fromUtf8(sql)); }
};

} // namespace

TEST(FactorImport, FactorValuesOfKind3Parcels)
{
    FactorLoad f;
    const std::vector<Relation> map{{1, S("CadastralNo")}, {2, S("FF1")}, {3, S("VID2")}};
    QStringList lines = f.load(5,
                               {{S("КН"), S("Высота"), S("Качество")},
                                {S("77:1:123:5"), 12.5, S(" Высокий ")},
                                {S("77:1:123:6"), 1, S("низкий")},
                                {QVariant(), 1, S("низкий")},
                                {S("77:1:123:5"), 1, S("низкий")},
                                {S("77:1:123:5"), S("abc"), S("высокий")},
                                {S("77:1:123:5"), S("nan"), S("высокий")},
                                {S("77:1:123:5"), S("1e400"), S("высокий")},
                                {S("77:1:123:5"), QVariant(), S("ВЫСОКИЙ")}},
                               map);
    // A numeric cell that is no finite number is named with its factor, as
    // a qualitative one is.
    EXPECT_EQ(lines,
              (QStringList{
                  S("Строка 3 пропущена, участок с кадастровым номером 77:01:0000123:0006 отсутствует в базе данных"),
                  S("Строка 4 пропущена, cтолбец \"КН\": значение \"\" — неверный кадастровый номер"),
                  S("Строка 5 пропущена. Фактор F2 содержит недопустимое значение"),
                  S("Строка 6 пропущена. Фактор F1 содержит недопустимое значение «abc»"),
                  S("Строка 7 пропущена. Фактор F1 содержит недопустимое значение «nan»"),
                  S("Строка 8 пропущена. Фактор F1 содержит недопустимое значение «1e400»"),
              }));
    EXPECT_EQ(f.result.storedRows, 2);
    EXPECT_EQ(f.result.stopRow, 10);
    // The first of equal texts; an empty numeric cell keeps the value.
    EXPECT_DOUBLE_EQ(f.of("SELECT FF1 FROM Type3").toDouble(), 12.5);
    EXPECT_EQ(f.of("SELECT VID2 FROM Type3").toInt(), 10);
    EXPECT_EQ(f.of("SELECT FI2 FROM Type3").toInt(), 3);

    // The text of factor 3 under its own factor; a map naming no factor
    // column ends the run after its first row.
    lines = f.load(5, {{S("КН"), S("Газ")}, {S("77:1:123:5"), S("высокий")}, {S("77:1:123:5"), S("высокий")}},
                   {{1, S("CadastralNo")}, {2, S("VID3")}, {2, S("FI3")}});
    EXPECT_EQ(lines, QStringList{S("Программная ошибка при работе с названием поля фактора: FI3")});
    EXPECT_EQ(f.result.stopRow, 5);
    EXPECT_TRUE(f.of("SELECT VID3 FROM Type3").isNull());
}

TEST(FactorImport, AnalogsByNameWithTheirColumnsAndFactors)
{
    FactorLoad f;
    const QString longName = QString(61, u'я');
    const std::vector<Relation> map{{1, S("Name")}, {2, S("Exclude")}, {3, S("Area")},       {4, S("Category")},
                                    {5, S("VID2")}, {6, S("Source")},  {7, S("CadastralNo")}};
    const QVariantList header{S("Имя"), S("Искл"), S("Площадь"), S("Кат"), S("Качество"), S("Источник"), S("КН")};
    QStringList lines = f.load(7,
                               {header,
                                {S("Аналог 1"), S("Да"), S("12,5"), 3.7, S("Высокий"), S("газета"), S("1:2:3:4")},
                                {S("Аналог 2"), S("д"), QVariant(), QVariant(), S("высокий"), QVariant(), QVariant()},
                                {QVariant(), S("да"), 1, 1, S("высокий"), QVariant(), QVariant()},
                                {S("Аналог 3"), S("yes"), 1, 1, S("нет такого"), QVariant(), QVariant()},
                                {S("Аналог 4"), S("1"), 1, 1, S("высокий"), QString(256, u'x'), QVariant()},
                                {longName, S("Нет"), 7, 1, S("высокий"), QVariant(), QVariant()}},
                               map);
    EXPECT_EQ(lines,
              (QStringList{
                  S("Строка 4 пропущена: отсутствует имя участка"),
                  S("Строка 5 пропущена. Фактор F2 содержит недопустимое значение"),
                  S("Строка 6 пропущена, cтолбец \"Источник\": текст длиннее 255 знаков"),
              }));
    EXPECT_EQ(f.result.storedRows, 3);
    // The stored analog keeps its ID; numbers and codes as the columns take them.
    EXPECT_EQ(f.of("SELECT COUNT(*) FROM Analogs").toInt(), 3);
    EXPECT_EQ(f.of("SELECT Exclude FROM Analogs WHERE ID = 5").toInt(), 1);
    EXPECT_DOUBLE_EQ(f.of("SELECT Area FROM Analogs WHERE ID = 5").toDouble(), 12.5);
    EXPECT_EQ(f.of("SELECT Category FROM Analogs WHERE ID = 5").toInt(), 3);
    EXPECT_EQ(f.of("SELECT CadastralNo FROM Analogs WHERE ID = 5").toString(), S("1:2:3:4"));
    EXPECT_EQ(f.of("SELECT FI2 FROM Analogs WHERE ID = 5").toInt(), 3);
    EXPECT_EQ(f.of("SELECT Exclude FROM Analogs WHERE Name = 'Аналог 2'").toInt(), 1);
    EXPECT_TRUE(f.of("SELECT CadastralNo FROM Analogs WHERE Name = 'Аналог 2'").isNull());
    EXPECT_EQ(f.value(S("SELECT Name FROM Analogs WHERE Name LIKE 'я%'")).toString(), longName.left(60));

    // Loading the long name again finds the analog it stored.
    lines = f.load(7, {header, {longName, QVariant(), 9}}, {{1, S("Name")}, {3, S("Area")}});
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(f.of("SELECT COUNT(*) FROM Analogs").toInt(), 3);
    EXPECT_DOUBLE_EQ(f.value(S("SELECT Area FROM Analogs WHERE Name LIKE 'я%'")).toDouble(), 9);
}

TEST(FactorImport, FactorsByNameWithoutLetterCase)
{
    FactorLoad f;
    const QString longName = QString(300, u'ф');
    const std::vector<Relation> map{{1, S("Name")}, {2, S("Numeric")}, {3, S("EdIzm")}};
    const QVariantList header{S("Фактор"), S("Колич."), S("Ед.")};
    QStringList lines = f.load(19,
                               {header,
                                {S("высота"), S(" Да "), S("км")},
                                {S("Новый"), S("ДА"), S("м2")},
                                {QVariant(), S("да"), QVariant()},
                                {S("Качество"), S("да"), QVariant()},
                                {longName, S("1"), QVariant()}},
                               map);
    EXPECT_EQ(lines,
              (QStringList{
                  S("Строка 4 пропущена, cтолбец \"Фактор\": отсутствует название фактора"),
                  S("Строка 5 пропущена, cтолбец \"Колич.\": вид используемого фактора меняется только на "
                    "странице факторов"),
              }));
    EXPECT_EQ(f.result.storedRows, 3);
    // The factor found keeps its name and use; its source becomes the user's.
    EXPECT_EQ(f.of("SELECT Name || '/' || EdIzm || '/' || DataSource || '/' || Standart FROM Factors WHERE ID = 1")
                  .toString(),
              S("Высота/км/User/1"));
    EXPECT_EQ(
        f.of("SELECT Numeric || '/' || DataSource || '/' || Standart FROM Factors WHERE Name = 'Новый'").toString(),
        S("1/User/0"));
    EXPECT_EQ(f.of("SELECT Numeric FROM Factors WHERE ID = 2").toInt(), 0);

    // The long name is stored cut and found again.
    lines = f.load(19, {header, {longName.toUpper(), S("нет"), QVariant()}}, map);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(f.value(S("SELECT COUNT(*) FROM Factors WHERE Name = ?"), {longName.left(255)}).toInt(), 1);
    EXPECT_EQ(f.of("SELECT COUNT(*) FROM Factors").toInt(), 5);
}
