/*
 * Checks how spreadsheet columns are paired with the fields of an import target. A declared
 * database type becomes a ColumnType, which words the field's caption, and ColumnMapping offers
 * the fields sorted by those captions. rebuild() has to run first, because it fills the lists of
 * columns and fields whose positions add() takes. Pairing changes these lists, so a position is
 * good only for the state at that moment. relations() turns the pairs into sheet column and field
 * name, and follow() carries them over to another sheet by title.
 */
#include <gtest/gtest.h>

#include "ImportFixture.h"
#include "excel_import/ColumnMapping.h"
#include "excel_import/ImportTarget.h"
#include "shell/Functions.h"

#include <QRegularExpression>

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(ImportTarget, ColumnTypesComeFromTheDeclaredTypes)
{
    struct Case {
        const char* declared;
        ColumnType type;
        int size;
    };
    // In a two-word declaration the first word decides: "MEMO TEXT" is Memo although it contains
    // TEXT, and "BOOLEAN INTEGER" is Bool, not Integer. A number in brackets is the length, so
    // "VARCHAR(12)" gives Text with size 12.
    const Case cases[] = {{"TEXT(40)", ColumnType::Text, 40},
                          {"VARCHAR(12)", ColumnType::Text, 12},
                          {"MEMO TEXT", ColumnType::Memo, 0},
                          {"DATETIME TEXT", ColumnType::DateTime, 0},
                          {"CURRENCY REAL", ColumnType::Currency, 0},
                          {"BOOLEAN INTEGER", ColumnType::Bool, 0},
                          {"SMALLINT", ColumnType::SmallInt, 0},
                          {"INTEGER", ColumnType::Integer, 0},
                          {"REAL", ColumnType::Float, 0},
                          {"OLEOBJECT BLOB", ColumnType::Other, 0}};
    for (const Case& c : cases) {
        // Starts at -1, a size no case expects, so a call that leaves it unwritten fails even
        // where 0 is right.
        int size = -1;
        EXPECT_EQ(ColumnTypeFromDeclared(QString::fromLatin1(c.declared), &size), c.type) << c.declared;
        EXPECT_EQ(size, c.size) << c.declared;
    }
}

TEST(ImportTarget, TheParcelFieldsOfferedWithTheirColumns)
{
    ImportFixture p;
    const ImportTarget region = ParcelsTarget(p.h(), true);
    EXPECT_EQ(region.kind, 1);
    EXPECT_EQ(region.unitWord, S(" участков"));
    ASSERT_TRUE(region.field(QStringLiteral("KLADR")));
    // Fields that are no columns of the parcels would fail every row: not offered.
    EXPECT_FALSE(region.field(QStringLiteral("CodeVRI")));
    EXPECT_FALSE(region.field(QStringLiteral("SegmentNo")));
    EXPECT_FALSE(ParcelsTarget(p.h(), false).field(QStringLiteral("KLADR"))); // an area is chosen
    EXPECT_TRUE(region.field(QStringLiteral("CadastralNo2"))->mustMap);
    EXPECT_TRUE(region.field(QStringLiteral("Area"))->mustMap);
    EXPECT_FALSE(region.field(QStringLiteral("Name"))->mustMap);
    EXPECT_EQ(region.field(QStringLiteral("Name"))->size, 255);
    EXPECT_EQ(region.field(QStringLiteral("Category"))->type, ColumnType::SmallInt);
    EXPECT_EQ(region.field(QStringLiteral("CodeCalcVRI"))->size, 10); // from Segments
    EXPECT_EQ(region.field(QStringLiteral("InnerNames"))->type, ColumnType::Memo);
    EXPECT_EQ(region.field(QStringLiteral("CurCost"))->type, ColumnType::Float);
    EXPECT_TRUE(TargetForKind(13, p.h()).fields.empty());
}

TEST(ImportTarget, CaptionsShowTheKindOfValue)
{
    // The size 50 is the same for each type and must not show in the caption; the "||" of the
    // header must come out as one space.
    const auto caption = [](ColumnType type) {
        return FieldListCaption({QStringLiteral("X"), S("Сельскохозяйственная||культура"), type, 50, false});
    };
    EXPECT_EQ(caption(ColumnType::Text), S("Сельскохозяйственная культура (текст)"));
    EXPECT_EQ(caption(ColumnType::Memo), S("Сельскохозяйственная культура (текст (> 255 символов))"));
    EXPECT_EQ(caption(ColumnType::SmallInt), S("Сельскохозяйственная культура (целое число)"));
    EXPECT_EQ(caption(ColumnType::Float), S("Сельскохозяйственная культура (дробное число)"));
    EXPECT_EQ(caption(ColumnType::Currency), S("Сельскохозяйственная культура (деньги)"));
    EXPECT_EQ(caption(ColumnType::DateTime), S("Сельскохозяйственная культура (дата время)"));
    EXPECT_EQ(caption(ColumnType::Bool), S("Сельскохозяйственная культура (логика (да/нет))"));
    // A type without a wording of its own gets the bare caption, with no empty brackets behind it.
    EXPECT_EQ(caption(ColumnType::Bcd), S("Сельскохозяйственная культура"));
    EXPECT_EQ(caption(ColumnType::AutoIncrement), S("Сельскохозяйственная культура"));
}

// Every field of every import kind is listed on one line: no header break
// and no word broken at one ("Исклю-||чение" is "Исключение").
TEST(ImportTarget, EveryFieldOfEveryKindIsListedOnOneLine)
{
    ImportFixture p;
    // A hyphen right after a letter is a word division: it goes together with the break, or with
    // the plain space, that follows it, and the halves are joined. A dash with a space before it
    // is real text, so "Код -||1" keeps it and only the break becomes a space.
    EXPECT_EQ(OneLineCaption(S("Исклю-||чение")), S("Исключение"));
    EXPECT_EQ(OneLineCaption(S("Исклю-\r\nчение||(да/нет)")), S("Исключение (да/нет)"));
    EXPECT_EQ(OneLineCaption(S("Площадь||участка\n(м2)")), S("Площадь участка (м2)"));
    EXPECT_EQ(OneLineCaption(S("Код -||1")), S("Код - 1"));
    EXPECT_EQ(OneLineCaption(S("Кадаст- ровый номер")), S("Кадастровый номер"));
    int kinds = 0;
    QStringList broken;
    for (int kind = 0; kind < 100; ++kind) {
        if (!KindHasImport(kind))
            continue;
        ++kinds;
        // The field list depends on this flag (KLADR is offered for the parcels only when it is
        // true), so both lists are scanned.
        for (const bool wholeRegion : {true, false})
            for (const TargetField& f : TargetForKind(kind, p.h(), wholeRegion).fields) {
                const QString listed = FieldListCaption(f);
                // Finds a letter, hyphen, space and letter in a row, or a break left in the text.
                // Without Unicode properties \w would match no Cyrillic letter and divided words
                // would slip through. "Код - 1" does not match, since a space stands before its
                // dash.
                static const QRegularExpression brokenWord(QStringLiteral(R"(\w- \w|\|\||[\r\n])"),
                                                           QRegularExpression::UseUnicodePropertiesOption);
                if (brokenWord.match(listed).hasMatch())
                    broken << QString::number(kind) + u' ' + listed;
            }
    }
    // Keeps the test from passing on an empty scan, should KindHasImport() turn the kinds down.
    EXPECT_GE(kinds, 15);
    EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
}

// Two required and two optional fields, listed in an order that differs from that of their
// captions, so that a mapping which does not sort them is noticed.
ImportTarget smallTarget()
{
    ImportTarget t;
    t.kind = 1;
    t.fields = {{QStringLiteral("CadastralNo2"), S("Кадастровый номер"), ColumnType::Text, 40, true},
                {QStringLiteral("Area"), S("Площадь"), ColumnType::Float, 0, true},
                {QStringLiteral("Name"), S("Наименование"), ColumnType::Text, 255, false},
                {QStringLiteral("Address"), S("Адрес"), ColumnType::Text, 255, false}};
    return t;
}

TEST(ColumnMapping, RequiredFieldsDecideWhetherTheMapIsAccepted)
{
    // Titles in row 2; column B has a blank title and is not offered.
    const CellBlock sheet = MakeBlock({{S("шапка")}, {S("Номер"), S("  "), S("Площадь, м2"), S("Имя")}});
    ColumnMapping m;
    // The header row is counted from 1, as are the sheet columns; positions in columns(), fields()
    // and pairs() count from 0.
    m.rebuild(sheet, 2, smallTarget());
    ASSERT_EQ(m.columns().size(), 3u);
    EXPECT_EQ(m.columns()[0].title, S("Имя")); // sorted by title
    // Position 1 of the sorted list is "Номер", which stands in sheet column 1. The order is Имя
    // (4), Номер (1), Площадь, м2 (3).
    EXPECT_EQ(m.columns()[1].column, 1);
    EXPECT_EQ(m.missingRequired(), 2);
    EXPECT_FALSE(m.canAccept());

    // "Номер" -> "Кадастровый номер"
    EXPECT_TRUE(m.add(1, 1));
    // The pair took its column and its field off the lists. What is left is Имя, Площадь, м2 and
    // Адрес, Наименование, Площадь, so the next call reaches the field Площадь at position 2,
    // where it was 3 before.
    EXPECT_EQ(m.missingRequired(), 1);
    EXPECT_FALSE(m.canAccept());
    // "Площадь, м2" -> "Площадь"
    EXPECT_TRUE(m.add(1, 2));
    EXPECT_TRUE(m.canAccept());
    EXPECT_EQ(m.pairs()[1].text(), S("Площадь, м2 -> Площадь (дробное число)"));
    // Takes a position in pairs(), here that of the area pair. Its required field is open again,
    // which withdraws the acceptance.
    EXPECT_TRUE(m.remove(1));
    EXPECT_EQ(m.missingRequired(), 1);
    EXPECT_FALSE(m.canAccept());
    // Only two columns are listed now, so position 10 is refused with false and nothing is paired.
    EXPECT_FALSE(m.add(10, 0));
}

TEST(ColumnMapping, AKeptColumnFillsTwoFieldsInTheOrderOfPairing)
{
    const CellBlock sheet = MakeBlock({{S("Номер"), S("Текст -> с стрелкой")}});
    ColumnMapping m;
    m.rebuild(sheet, 1, smallTarget());
    // "Текст -> с стрелкой" (column 2) -> "Наименование", kept for a second field.
    const int address = 0, name = 2; // fields sorted: Адрес, Кадастровый номер, Наименование, Площадь
    ASSERT_EQ(m.fields()[std::size_t(name)].name, QStringLiteral("Name"));
    EXPECT_TRUE(m.add(1, name, true));
    EXPECT_EQ(m.columns().size(), 2u);
    // Paired without the keep flag, the column now leaves the list. The position of Адрес is still
    // 0, because the field taken before stood behind it.
    EXPECT_TRUE(m.add(1, address));
    EXPECT_EQ(m.columns().size(), 1u);
    // Pairing order, not caption order: Name comes first although Адрес sorts before Наименование.
    EXPECT_EQ(m.relations(), (std::vector<Relation>{{2, QStringLiteral("Name")}, {2, QStringLiteral("Address")}}));
    // Taking the first pair apart gives its column back once, title whole.
    EXPECT_TRUE(m.remove(0));
    EXPECT_EQ(m.columns().size(), 2u);
    // The second pair has moved up to position 0. Its column is already listed again, so removing
    // it must not list the column twice.
    EXPECT_TRUE(m.remove(0));
    EXPECT_EQ(m.columns().size(), 2u);
    // The title contains the same arrow that separates the two halves of a pair's text, so a title
    // recovered by splitting that text would come back cut.
    EXPECT_EQ(m.columns()[1].title, S("Текст -> с стрелкой"));
}

// The pairs made for one workbook carried over to the next one loaded in the
// same dialog: by title, never by column number alone.
TEST(ColumnMapping, PairsFollowTheirTitlesIntoAnotherWorkbook)
{
    const CellBlock first = MakeBlock({{S("Номер"), S("Площадь"), S("Адрес"), S("Наименование")}});
    // Builds a fresh mapping for each case, so what follow() changes in one case does not reach
    // the next.
    const auto mapped = [&](bool keepNumber) {
        ColumnMapping m;
        m.rebuild(first, 1, smallTarget());
        const auto pair = [&](const QString& title, const char* field, bool keep = false) {
            // Positions shift with each pair made, so both are looked up by name just before
            // add(). The loops have no end check: title and field must still be listed.
            int column = 0, target = 0;
            while (m.columns()[std::size_t(column)].title != title)
                ++column;
            while (m.fields()[std::size_t(target)].name != QLatin1String(field))
                ++target;
            EXPECT_TRUE(m.add(column, target, keep));
        };
        pair(S("Номер"), "CadastralNo2", keepNumber);
        pair(S("Площадь"), "Area");
        pair(S("Адрес"), "Address");
        pair(S("Наименование"), "Name");
        return m;
    };
    struct Case {
        const char* what;
        QList<QVariantList> sheet;
        std::vector<std::pair<int, const char*>> relations; // of the pairs kept
        QStringList columns; // left for pairing
        QStringList fields;
        bool keepNumber = false; // the pair of "Номер" keeps its column listed
    };
    // Relations stand in the order of pairing, so Address comes before Name even where its column
    // is further right. "Наименование " with a trailing space still matches its title. With Адрес
    // in columns 1 and 3, the pair made on column 3 stays there and column 1 is left over; with
    // Адрес in 4 and 5, the old column 3 holds another title, so the pair goes to 4 and 5 is left
    // over.
    const Case cases[] = {
        {"the same order keeps every pair",
         {{S("Номер"), S("Площадь"), S("Адрес"), S("Наименование")}},
         {{1, "CadastralNo2"}, {2, "Area"}, {3, "Address"}, {4, "Name"}},
         {},
         {}},
        {"titles in other columns take their pairs along",
         {{S("Номер"), S("Площадь"), S("КЛАДР"), S("Код"), S("Наименование "), S("Адрес")}},
         {{1, "CadastralNo2"}, {2, "Area"}, {6, "Address"}, {5, "Name"}},
         {S("КЛАДР"), S("Код")},
         {}},
        {"a title the workbook lacks takes its pair apart",
         {{S("Номер"), S("Площадь"), S("Улица"), S("Наименование")}},
         {{1, "CadastralNo2"}, {2, "Area"}, {4, "Name"}},
         {S("Улица")},
         {S("Адрес (текст)")}},
        {"a kept column stays listed at its new place",
         {{S("Площадь"), S("Номер"), S("Адрес"), S("Наименование")}},
         {{2, "CadastralNo2"}, {1, "Area"}, {3, "Address"}, {4, "Name"}},
         {S("Номер")},
         {},
         true},
        {"of a repeated title a pair keeps its own column",
         {{S("Адрес"), S("Площадь"), S("Адрес"), S("Наименование"), S("Номер")}},
         {{5, "CadastralNo2"}, {2, "Area"}, {3, "Address"}, {4, "Name"}},
         {S("Адрес")},
         {}},
        {"a repeated title elsewhere: the first column that has it",
         {{S("Номер"), S("Площадь"), S("Наименование"), S("Адрес"), S("Адрес")}},
         {{1, "CadastralNo2"}, {2, "Area"}, {4, "Address"}, {3, "Name"}},
         {S("Адрес")},
         {}},
    };
    for (const Case& c : cases) {
        ColumnMapping m = mapped(c.keepNumber);
        const std::vector<ColumnMapping::Pair> dropped = m.follow(MakeBlock(c.sheet), 1);
        std::vector<Relation> expected;
        for (const auto& [column, field] : c.relations)
            expected.push_back({column, QString::fromLatin1(field)});
        EXPECT_EQ(m.relations(), expected) << c.what;
        // Four pairs went in, so those kept and those handed back must add up to four: none may
        // vanish unreported.
        EXPECT_EQ(dropped.size(), 4 - expected.size()) << c.what;
        QStringList columns, fields;
        for (const ColumnMapping::Source& s : m.columns())
            columns << s.title;
        for (const TargetField& f : m.fields())
            fields << FieldListCaption(f);
        EXPECT_EQ(columns, c.columns) << c.what;
        EXPECT_EQ(fields, c.fields) << c.what;
    }
}

} // namespace
