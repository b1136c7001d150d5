// The columns the table dialogs offer, their texts and value controls.
#include <gtest/gtest.h>

#include "grid/TableColumns.h"

namespace {

// The defaults describe a visible, writable, stored column, so each case spells out only the
// property it tests.
ToolColumn column(const QString& field, int width = 80, FieldKind kind = FieldKind::Data, bool readOnly = false)
{
    ToolColumn c;
    c.fieldName = field;
    c.label = field;
    c.width = width;
    c.fieldKind = kind;
    c.readOnly = readOnly;
    return c;
}

} // namespace

TEST(TableColumns, EntryTexts)
{
    EXPECT_EQ(ToolColumnText("Площадь||участка"), "Площадь участка");
    // A hyphen followed by a space is a break inside a word: both characters go and the halves
    // join, unlike "||", which becomes one space.
    EXPECT_EQ(ToolColumnText("Кадаст- ровый номер"), "Кадастровый номер");
    // The CR LF pair must give a single space, not one for each character.
    EXPECT_EQ(ToolColumnText("Площадь\r\nучастка"), "Площадь участка");
    EXPECT_EQ(FilterColumnText("Стоимость||земель", "всего"), "Стоимость земель всего");
    // With an empty caption the label stands alone, without a leading space.
    EXPECT_EQ(FilterColumnText("", "всего"), "всего");
}

TEST(TableColumns, OfferedColumnsPerDialog)
{
    ToolColumn area = column("Area");
    // The origin is set apart from the field name; the cases below leave it empty everywhere else.
    area.originName = "Parcels.Area";
    const struct {
        ToolColumn c;
        bool find, filter, modify;
    } cases[] = {
        {column("Name"), true, true, true},
        {column("Name", 0), false, true, false}, // hidden
        {column("Name", -1), false, true, false},
        {column("No"), false, true, false}, // the row number
        {column(""), false, false, false}, // no dataset field (an array, the row number)
        {column("KLADRAddress", 80, FieldKind::Calculated), true, false, true},
        {column("ZorName", 80, FieldKind::Lookup, true), true, false, false},
        {area, true, true, false}, // on the parcels grid only
        {column("Type1.Area"), true, true, false},
    };
    // Widths 0 and -1 take "Name" out of find and modify but not out of the filter, while
    // calculated and lookup columns stay in find and leave the filter.
    for (const auto& c : cases) {
        EXPECT_EQ(FindOffersColumn(c.c), c.find) << c.c.fieldName.toStdString() << c.c.width;
        EXPECT_EQ(FilterOffersColumn(c.c), c.filter) << c.c.fieldName.toStdString() << c.c.width;
        EXPECT_EQ(ModifyOffersColumn(c.c, "DBParcels"), c.modify) << c.c.fieldName.toStdString() << c.c.width;
    }
    // The same column is refused for "DBParcels" above, so the answer depends on the grid name
    // passed in.
    EXPECT_TRUE(ModifyOffersColumn(area, "DBGroups"));
}

TEST(TableColumns, ValueControlOfAColumn)
{
    ToolColumn kladr = column("KLADRAddress");
    // Both columns have a pick list, so the address control has to win over it for "KLADRAddress".
    kladr.hasPickList = true;
    ToolColumn zone = column("ZoneID");
    zone.hasPickList = true;
    EXPECT_EQ(ToolValueInputOf(kladr), ToolValueInput::Kladr);
    EXPECT_EQ(ToolValueInputOf(zone), ToolValueInput::PickList);
    EXPECT_EQ(ToolValueInputOf(column("Name")), ToolValueInput::Typed);
}
