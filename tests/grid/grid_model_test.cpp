// The grid's model without a window: header and footer blocks, texts of
// array and row-number columns, display patterns, the typed-key check and the
// sort cycle.
#include "grid/PexDBGrid.h"
#include "grid/PexEditRules.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Restores the earlier default locale at the end of the scope. The number texts below depend on
// the process-wide default, so a locale left behind would leak into other tests.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) : saved(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
    QLocale saved;
};

} // namespace

// The last two arguments of MergeCells count extra cells, not totals: from column 1, ten more
// reach column 11, the last of twelve. Columns extend to the right of the anchor, rows extend
// upwards from it.
TEST(PexHeader, MergeTable)
{
    TPexDBGrid grid;
    grid.SetColCount(12);
    grid.SetFixedRows(2);
    // (1, 0) with 10 extra columns: one block over columns 1..11 of row 0.
    grid.Header.MergeCells(1, 0, 10, 0);
    for (int c = 1; c <= 11; ++c) {
        const TPexHeaderColumn& cell = grid.GetHeaderCell(c, 0);
        EXPECT_EQ(cell.Left, 1);
        EXPECT_EQ(cell.Bottom, 0);
        const TPexHeaderColumn& anchor = grid.Header.Cells.Anchor(c, 0);
        // Addresses are compared, not contents: Anchor must lead to the very cell the grid holds,
        // so that a change made through it is seen by the grid.
        EXPECT_EQ(&anchor, &grid.GetHeaderCell(1, 0));
    }
    EXPECT_EQ(grid.GetHeaderCell(1, 0).Right, 11);
    EXPECT_EQ(grid.Header.GetCellSpan(1, 0), QPoint(10, 0));
    // For a cell inside a block the span is its distance from the anchor: 5 - 1 = 4 columns.
    EXPECT_EQ(grid.Header.GetCellSpan(5, 0), QPoint(4, 0)); // member cells: the way to the anchor
    EXPECT_EQ(grid.GetHeaderCell(0, 0).Right, 0);
    // (0, 1) with one extra row: (0, 0) and (0, 1) anchored at (0, 1).
    grid.Header.MergeCells(0, 1, 0, 1);
    // The anchor is the lower cell, (0, 1), and its Top reaches up to row 0; the cell above
    // resolves to it.
    EXPECT_EQ(grid.GetHeaderCell(0, 1).Top, 0);
    EXPECT_EQ(&grid.Header.Cells.Anchor(0, 0), &grid.GetHeaderCell(0, 1));
    EXPECT_EQ(grid.Header.CaptionRow, 1);
}

TEST(PexHeader, RemergeWithSmallerExtentFreesTheRest)
{
    TPexDBGrid grid;
    grid.SetColCount(8);
    grid.SetFixedRows(3);
    // The first block covers columns 2 to 6 of rows 0 to 2. The second call, at the same anchor,
    // keeps only columns 2 and 3 of row 2, so the other cells must stop pointing at the anchor.
    grid.Header.MergeCells(2, 2, 4, 2);
    grid.Header.MergeCells(2, 2, 1, 0);
    EXPECT_EQ(grid.Header.GetCellSpan(2, 2), QPoint(1, 0));
    // A freed cell is its own block again, with Left and Right both equal to its column. Left as
    // they were, these cells would still count as covered by a block that no longer reaches them.
    for (int c : {4, 5, 6}) {
        const TPexHeaderColumn& cell = grid.GetHeaderCell(c, 2);
        EXPECT_EQ(cell.Left, c);
        EXPECT_EQ(cell.Right, c);
    }
    const TPexHeaderColumn& above = grid.GetHeaderCell(3, 0);
    EXPECT_EQ(above.Left, 3);
    EXPECT_EQ(above.Bottom, 0);
}

TEST(PexHeader, OutOfRangeThrows)
{
    TPexDBGrid grid;
    grid.SetColCount(4);
    grid.SetFixedRows(2);
    // Columns 2 + 2 = 4 pass the last index, 3. In the next line one row upwards from row 0 leaves
    // the header at the top.
    EXPECT_THROW(grid.Header.MergeCells(2, 1, 2, 0), std::out_of_range);
    EXPECT_THROW(grid.Header.MergeCells(0, 0, 0, 1), std::out_of_range);
    EXPECT_THROW(grid.GetHeaderCell(4, 0), std::out_of_range);
    EXPECT_THROW(grid.GetHeaderCell(0, 2), std::out_of_range);
    // No footer rows were set, so even the first cell is out of range.
    EXPECT_THROW(grid.Footer.Cell(0, 0), std::out_of_range);
}

TEST(PexHeader, ColumnCountChangeDiscardsColumns)
{
    TPexDBGrid grid;
    grid.SetColCount(3);
    grid.GetColumn(1).Field.SetCaption("Площадь");
    grid.GetColumn(1).CreatePickList().Add("a", 1);
    grid.GetHeaderCell(1, 0).Text = "Группа";
    // Setting the same count again changes nothing. A different count, as below, discards the
    // setup of all columns, even those whose index stays valid, so the count has to be set before
    // captions, pick lists and header texts.
    grid.SetColCount(3);
    EXPECT_EQ(grid.GetColumn(1).Field.Caption, "Площадь");
    EXPECT_TRUE(grid.GetColumn(1).PickList);
    grid.SetColCount(4);
    EXPECT_TRUE(grid.GetColumn(1).Field.Caption.isEmpty());
    EXPECT_FALSE(grid.GetColumn(1).PickList);
    EXPECT_TRUE(grid.GetHeaderCell(1, 0).Text.isEmpty());
    EXPECT_EQ(grid.GetColumn(2).Field.Kind, TPexField::KindPlain);
    EXPECT_EQ(grid.GetColumn(2).Field.Alignment, 0);
    EXPECT_EQ(grid.GetColumn(2).Field.ColumnIndex, 2);

    TPexDBGrid empty;
    empty.SetColCount(0);
    // With no columns there is no field to select; the shared EmptyField is returned, so callers
    // get a valid reference and can recognise this case by its address.
    EXPECT_EQ(&empty.GetSelectedField(), &EmptyField);
}

TEST(PexFooter, RowsWithoutDataSourceAreOnlyRecorded)
{
    TPexDBGrid grid;
    grid.SetColCount(4);
    // Without a data source this stores the number but creates no cells, hence IsBuilt stays
    // false. Merging footer cells has to wait until they are built.
    grid.Footer.SetRowCount(1);
    EXPECT_EQ(grid.Footer.RowCount, 1);
    EXPECT_FALSE(grid.Footer.IsBuilt());
    grid.SetColCount(5); // the next column change builds the cells
    EXPECT_TRUE(grid.Footer.IsBuilt());
    grid.Footer.MergeCells(1, 0, 3, 0);
    EXPECT_EQ(grid.Footer.Cells.Anchor(4, 0).Right, 4);
}

TEST(PexField, ArrayTexts)
{
    LocaleScope c(QLocale::c()); // the comma whatever the process locale
    TPexDBGrid grid;
    grid.SetColCount(5);
    std::vector<qint32> ints{0, 42, -7, 5};
    std::vector<double> doubles{0.0, 1.5, -2.25, 1234567.891};
    // Two names of six units each, zero-filled. "Пашня" takes five and leaves one zero, "Луг"
    // three and leaves three; the text of a row ends at its first zero.
    std::vector<char16_t> chars(2 * 6, 0);
    const std::u16string names[] = {u"Пашня", u"Луг"};
    for (int r = 0; r < 2; ++r)
        std::copy(names[r].begin(), names[r].end(), chars.begin() + r * 6);

    // A bound field reads the test's own vector, and the stride is the number of elements per row:
    // row r starts at r times the stride, so numbers use 1 and the names 6.
    TPexField& i = grid.GetColumn(1).Field;
    i.BindIntArray(&ints);
    i.SetStride(1);
    TPexField& d = grid.GetColumn(2).Field;
    d.BindDoubleArray(&doubles);
    d.SetStride(1);
    TPexField& s = grid.GetColumn(3).Field;
    s.BindWideCharArray(&chars);
    s.SetStride(6);
    TPexField& n = grid.GetColumn(4).Field;
    n.SetKind(TPexField::KindRowNumber);
    // No name was given, so column 1 goes by its number. Binding an array is also what switches
    // the kind from plain to array.
    EXPECT_EQ(i.FieldName, "Field1");
    EXPECT_EQ(i.GetKind(), TPexField::KindArray);

    // Here text is the value as GetText gives it, while display has gone through the pattern: 1.5
    // under 0.00 is "1,5" in the first and "1,50" in the second.
    struct Case {
        const TPexField* field;
        QString format;
        int row;
        QString text;
        QString display;
    };
    const Case cases[] = {
        {&i, "", 0, "", ""}, // zero shows empty
        {&i, "%d", 0, "", ""}, // no format for an integer zero
        {&i, "%d", 1, "42", "42"},
        {&i, "%5d", 2, "-7", "   -7"},
        {&d, "", 0, "", ""},
        {&d, "0.00;-0.00;#", 0, "", ""}, // the zero section
        {&d, "0.00;-0.00;#", 1, "1,5", "1,50"},
        {&d, "0.00;-0.00;#", 2, "-2,25", "-2,25"},
        {&d, "0.#;-0.#;#", 1, "1,5", "1,5"},
        {&d, "#,##0.00", 3, "1234567,891", "1\u00a0234\u00a0567,89"},
        {&s, "", 0, "Пашня", "Пашня"},
        {&s, "", 1, "Луг", "Луг"},
        {&n, "", 2, "3", ""}, // a row-number column has no display text
    };
    for (const Case& c : cases) {
        // The table keeps pointers to const, but the pattern must change between cases, as several
        // of them share one field.
        const_cast<TPexField*>(c.field)->SetDisplayFormat(c.format);
        EXPECT_EQ(c.field->GetText(c.row), c.text) << c.format.toStdString() << " row " << c.row;
        EXPECT_EQ(c.field->GetDisplayText(c.row), c.display) << c.format.toStdString() << " row " << c.row;
    }
    // The grid's cell text: a row-number column counts the data rows.
    grid.SetFixedRows(1);
    // The row count includes the header row, hence 1 + 4. Cell row 3 is then the third data row
    // and shows "3".
    grid.SetRowCount(1 + 4);
    EXPECT_EQ(grid.CellDisplayText(4, 3), "3");
    grid.SetCell(4, 3, "свой");
    EXPECT_EQ(grid.CellDisplayText(4, 3), "свой"); // a cell text of its own wins

    // Writing: typed text with the decimal comma; bad text throws.
    grid.ActiveRecordIndex = 1;
    d.SetText("3,75");
    EXPECT_DOUBLE_EQ(doubles[1], 3.75);
    EXPECT_THROW(i.SetText("abc"), std::invalid_argument);
    // An integer element cannot be blank: clearing stores 0, which the field then shows as empty
    // text.
    i.Clear();
    EXPECT_EQ(ints[1], 0);
    // Reading past the end of the array gives nothing rather than garbage.
    EXPECT_EQ(d.GetDisplayText(99), "");
}

TEST(PexField, VisibleTouchesTheWidthOnlyOnChange)
{
    TPexDBGrid grid;
    grid.SetColCount(3);
    TPexField& f = grid.GetColumn(1).Field;
    // The field's width is in characters and the grid's in pixels. Setting 33 on the grid leaves
    // the field's 10 untouched, so hiding and showing the column brings back 10 times ZeroWidth,
    // not 33.
    f.SetWidth(10);
    grid.SetColWidth(1, 33);
    f.SetVisible(true); // unchanged: width stays
    EXPECT_EQ(grid.GetColWidth(1), 33);
    f.SetVisible(false);
    EXPECT_EQ(grid.GetColWidth(1), -1);
    f.SetVisible(true);
    EXPECT_EQ(grid.GetColWidth(1), 10 * grid.ZeroWidth());
}

TEST(PexField, DisplayPatternsOfFloatArrays)
{
    TPexDBGrid grid;
    grid.SetColCount(2);
    // The field stays bound to this single element; each case overwrites it in place, without
    // resizing the vector.
    std::vector<double> value(1);
    std::vector<qint32> integer{5};
    TPexField& d = grid.GetColumn(1).Field;
    d.BindDoubleArray(&value);
    d.SetStride(1);
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    };
    // Sections stand for positive, negative and zero, and the choice follows the rounded value:
    // 0.001 under 0.00 becomes zero and takes the third section. Halves round away from zero in
    // decimal terms: 2.005 gives 2,01 although its nearest double lies slightly below, and 2.5
    // gives 3, not the even 2. A negative section supplies its own sign, so -1 under (0.00) shows
    // no minus.
    const Case cases[] = {
        {"0.00;-0.00;#", 0.0, ""},
        {"0.00;-0.00;#", 0.001, ""},
        {"0.00;-0.00;#", 2.005, "2,01"},
        {"0.00;-0.00;#", -1.255, "-1,26"},
        {"0.00", -3.0, "-3,00"},
        {"0.###;-0.###; 0", 0.0, " 0"},
        {"0.###;-0.###; 0", 1.25, "1,25"},
        {"#", 0.0, ""},
        {"0", 2.5, "3"},
        {"0.0 'га'", 12.34, "12,3 га"},
        {"0.00;(0.00)", -1.0, "(1,00)"},
        {"", 0.1, "0,1"},
        {"0.00;-0.00", -0.001, "0,00"}, // never "-0,00"
        {"", 0.1 + 0.2, "0,3"}, // the general text: 15 significant digits
        {"", 1e20, "1E20"},
        {"", -1.5e-7, "-1,5E-7"},
    };
    for (const Case& k : cases) {
        value[0] = k.value;
        d.SetDisplayFormat(k.pattern);
        EXPECT_EQ(d.GetDisplayText(0), QString::fromUtf8(k.text)) << k.pattern << " " << k.value;
    }
    TPexField& i = grid.GetColumn(0).Field;
    i.BindIntArray(&integer);
    i.SetStride(1);
    i.SetDisplayFormat("%s"); // only integer conversions are used as formats
    // The unusable pattern is passed over and the plain number shown. In printf-style formatting,
    // %s would take the integer for a pointer to text.
    EXPECT_EQ(i.GetDisplayText(0), "5");
    // Typed text: the decimal comma or a point; anything else throws.
    d.SetText(0, "12,5");
    EXPECT_DOUBLE_EQ(value[0], 12.5);
    d.SetText(0, "12.25");
    EXPECT_DOUBLE_EQ(value[0], 12.25);
    EXPECT_THROW(d.SetText(0, "12,5,1"), std::invalid_argument);
}

TEST(PexEditRules, TypedKeyTable)
{
    using pexrules::FieldClass;
    // The members are the column's class, the length limit for text, the pattern, the text before
    // the key, the key itself and the decimal separator in force.
    struct Case {
        FieldClass cls;
        int size;
        const char* format;
        const char* text;
        QChar k;
        QChar separator;
        bool accepted;
    };
    // The number signs cap the digits on each side of the separator: under +######.## an 8 fits
    // after "123456,7", but a 4 after "1,23" would be a third decimal. Twelve emoji are 24 UTF-16
    // units yet only 12 characters, so a thirteenth fits the limit of 13. Backspace passes even
    // when the text is full, or a full field could not be corrected.
    const Case cases[] = {
        {FieldClass::Integer, 0, "+###", "12", '3', '.', true},
        {FieldClass::Integer, 0, "+###", "123", '4', '.', false},
        {FieldClass::Integer, 0, "+###", "", '+', '.', false},
        {FieldClass::Integer, 0, "+###", "", '-', '.', true},
        {FieldClass::Integer, 0, "+###", "-", '1', '.', false},
        {FieldClass::Integer, 0, "", "12", 'x', '.', false},
        {FieldClass::Integer, 0, "-###", "", '5', '.', false},
        {FieldClass::Integer, 0, "###", "-12", '3', '.', false}, // longer than the pattern
        {FieldClass::Float, 0, "+######.##", "123456,7", '8', ',', true},
        {FieldClass::Float, 0, "+######.##", "123456", '7', ',', false},
        {FieldClass::Float, 0, "+######.##", "1,23", '4', ',', false},
        {FieldClass::Float, 0, "+######.##", "", '-', ',', false},
        {FieldClass::Float, 0, "", "1", ',', ',', true},
        {FieldClass::Float, 0, "+######.##", "1.2", '3', ',', true}, // a typed point counts as the separator
        {FieldClass::Float, 0, "+######.##", "1.23", '4', ',', false},
        {FieldClass::Text, 13, "", "1234567890123", 'x', '.', false},
        {FieldClass::Text, 13, "", "123456789012", 'x', '.', true},
        {FieldClass::Text, 13, "", "😀😀😀😀😀😀😀😀😀😀😀😀", 'x', '.', true}, // characters, not UTF-16 units
        {FieldClass::Integer, 0, "+###", "123", '\b', '.', true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The caret stands at the end with nothing selected. QString counts UTF-16 units, so for
        // the emoji case this position is 24.
        const auto check = pexrules::CheckTypedKey(c.cls, c.size, c.format, text, static_cast<int>(text.size()), 0, c.k,
                                                   c.separator);
        EXPECT_EQ(check.accepted, c.accepted) << c.format << " '" << c.text << "' + " << QString(c.k).toStdString();
        // A refused key beeps and an accepted one is silent, with no third outcome.
        EXPECT_EQ(check.beep, !c.accepted);
    }
    // The selection is replaced by the typed character.
    EXPECT_TRUE(pexrules::CheckTypedKey(FieldClass::Integer, 0, "+###", "123", 1, 2, '9', '.').accepted);
}

// Name and direction are both read and updated by each call. The same column goes from ascending
// to descending to unsorted, which is an empty name; another column starts over in ascending
// order.
TEST(PexEditRules, SortCycle)
{
    QString name;
    bool ascending = true;
    pexrules::AdvanceSortCycle("Area", name, ascending);
    EXPECT_EQ(name, "Area");
    EXPECT_TRUE(ascending);
    pexrules::AdvanceSortCycle("Area", name, ascending);
    EXPECT_FALSE(ascending);
    pexrules::AdvanceSortCycle("Area", name, ascending);
    EXPECT_TRUE(name.isEmpty());
    pexrules::AdvanceSortCycle("Area", name, ascending);
    pexrules::AdvanceSortCycle("Code", name, ascending);
    EXPECT_EQ(name, "Code");
    EXPECT_TRUE(ascending);
    // The digit at the end is dropped, so a column named this way sorts by the name without it.
    EXPECT_EQ(pexrules::SortNameOf("CadastralNo2"), "CadastralNo");
}
