// The pure rules of the spreadsheet export: file names and the rows of each
// file, the characters a file name may not hold, display patterns as sheet
// number formats, and the page setups of the table pages.
#include "grid/ExportFileNames.h"
#include "grid/SheetFormats.h"

#include <gtest/gtest.h>

TEST(ExportFileNames, FilesAndRowsOfAnExport)
{
    struct Case {
        const char* extension;
        int records;
        bool overDataSet;
        std::vector<ExportFilePart> files;
    };
    // That leaves 1048572 records for one sheet.
    const int xlsxRows = 1048576 - 3 - 1; // three header rows, one footer row
    // The xls limit shows in three steps: 64999 records fit one plain file, 65000 still fit one
    // but it is already numbered, and 65001 split into 65000 and 1. The xlsx is numbered only once
    // it splits. With no records a data set gives no file at all, while a grid over arrays gives
    // one empty file.
    const Case cases[] = {
        {".xlsx", 100000, true, {{"/out/stem.xlsx", 0, 100000}}},
        {".xlsx", 0, true, {}},
        {".xlsx", xlsxRows, true, {{"/out/stem.xlsx", 0, xlsxRows}}},
        // Beyond the sheet's rows: split and numbered, never a failing save.
        {".xlsx", xlsxRows + 1, true, {{"/out/stem 1.xlsx", 0, xlsxRows}, {"/out/stem 2.xlsx", xlsxRows, 1}}},
        {".xls", 64999, true, {{"/out/stem.xls", 0, 64999}}},
        {".xls", 65000, true, {{"/out/stem 1.xls", 0, 65000}}},
        {".xls", 65001, true, {{"/out/stem 1.xls", 0, 65000}, {"/out/stem 2.xls", 65000, 1}}},
        {".ods", 100000, true, {{"/out/stem 1.ods", 0, 100000}}}, // numbered, not split
        {".ods", 64999, true, {{"/out/stem.ods", 0, 64999}}},
        // A grid over arrays: one file, never numbered.
        {".xls", 70000, false, {{"/out/stem.xls", 0, 70000}}},
        {".xlsx", 0, false, {{"/out/stem.xlsx", 0, 0}}},
    };
    for (const Case& c : cases) {
        // The 3 header rows and 1 footer row must agree with those subtracted in xlsxRows, or the
        // expected split points move.
        const auto files = PlanExportFiles("/out", "stem", c.extension, c.records, 3, 1, c.overDataSet);
        // Stops the test on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(files.size(), c.files.size()) << c.extension << " " << c.records;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].filePath, c.files[i].filePath) << c.extension << " " << c.records;
            EXPECT_EQ(files[i].firstRecord, c.files[i].firstRecord) << c.extension << " " << c.records;
            EXPECT_EQ(files[i].recordCount, c.files[i].recordCount) << c.extension << " " << c.records;
        }
    }
    // A folder given with its trailing separator gets no second one.
    EXPECT_EQ(PlanExportFiles("/out/", "stem", ".xlsx", 1, 1, 0)[0].filePath, "/out/stem.xlsx");
}

TEST(ExportFileNames, InvalidCharacters)
{
    // The two functions treat the same nine characters differently: one puts an underscore in
    // place of each, the other takes them out.
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) {
        EXPECT_EQ(ValidFileName(QStringLiteral("Район ") + c + QStringLiteral("1")), QStringLiteral("Район _1"))
            << QString(c).toStdString();
        EXPECT_EQ(RemoveInvalidFileNameChars(QStringLiteral("a") + c + QStringLiteral("b")), QStringLiteral("ab"));
    }
    // Five characters go, but the space between the colon and the asterisk stays, which keeps the
    // words apart.
    EXPECT_EQ(RemoveInvalidFileNameChars(QStringLiteral("Зона <1>: *?итог")), QStringLiteral("Зона 1 итог"));
    // A dot inside the name is allowed.
    EXPECT_EQ(ValidFileName(QStringLiteral("Список участков. 2024")), QStringLiteral("Список участков. 2024"));
}

TEST(SheetFormats, NumberFormatOfDisplayPattern)
{
    // A leading comma asks for thousands grouping and is spelled out as placeholders. Decimals
    // that are all optional become one fixed and the rest optional, in each section separately.
    // Literal text ends up in double quotes, printf-like integer patterns become a plain 0, and a
    // zero inside quotes is text, not a digit placeholder.
    const std::pair<const char*, const char*> cases[] = {
        {"0.00;-0.00;#", "0.00;-0.00;#"},
        {"0.0000;-0.0000;#", "0.0000;-0.0000;#"},
        {"0.##", "0.0#"},
        {"0.##;-0.##;#", "0.0#;-0.0#;#"},
        {",0.00", "#,##0.00"},
        {"#,##0", "#,##0"},
        {",000", "#,000"},
        {"0.00 'руб.'", "0.00 \"руб.\""},
        {"0.00 га", "0.00 \"га\""},
        {"0.00E+00", "0.00E+00"},
        {"%d", "0"},
        {"%5d", "0"},
        {"", ""},
        {"dd.mm.yyyy", ""}, // no digit placeholder: stays text
        {"'0'", ""},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(ExcelNumberFormat(QString::fromUtf8(pattern)), QString::fromUtf8(expected)) << pattern;
}

TEST(SheetFormats, ColumnWidthAndRanges)
{
    // 64 pixels at 7 per character are 9.14 characters, hence 9. A negative width or a zero
    // character width gives 0, so there is no division by zero.
    EXPECT_EQ(SheetColumnWidth(64, 7), 9);
    EXPECT_EQ(SheetColumnWidth(-1, 7), 0);
    EXPECT_EQ(SheetColumnWidth(64, 0), 0);
    // Started at -1, which no valid range yields, so a parser that returns true without setting
    // them is caught.
    int first = -1, last = -1;
    EXPECT_TRUE(ParseRowRange("$1:$3", first, last));
    // Sheet references count from 1, the results from 0: rows 1 to 3 become 0 to 2.
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(0, 2));
    EXPECT_TRUE(ParseColumnRange("$A:$B", first, last));
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(0, 1));
    EXPECT_TRUE(ParseColumnRange("$AA:$AB", first, last));
    // Letters count on after Z, which is 25, so AA is 26 and AB is 27.
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(26, 27));
    EXPECT_FALSE(ParseRowRange("", first, last));
    // A range running backwards is refused, not swapped.
    EXPECT_FALSE(ParseRowRange("$3:$1", first, last));
    // Row numbers do not pass as columns.
    EXPECT_FALSE(ParseColumnRange("$3:$3", first, last));
}

TEST(SheetFormats, PageSetupOfThePages)
{
    const SheetPageSetup* doxod = PageSetupOf("TfrmValDoxod");
    // A fatal check, because the pointer is dereferenced right after it.
    ASSERT_NE(doxod, nullptr);
    EXPECT_EQ(std::make_pair(doxod->freezeRow, doxod->freezeColumn), std::make_pair(4, 3));
    // Two pages across; the 0 sets no limit on the pages down.
    EXPECT_EQ(std::make_pair(doxod->pagesWide, doxod->pagesTall), std::make_pair(2, 0));
    EXPECT_EQ(doxod->titleRows, "$3:$3");
    const SheetPageSetup* regPochvy = PageSetupOf("TfrmRegPochvy"); // 1000 pages down: as many as needed
    ASSERT_NE(regPochvy, nullptr);
    EXPECT_EQ(regPochvy->pagesTall, 0);
    EXPECT_EQ(regPochvy->titleColumns, "$A:$B");
    const SheetPageSetup* type5 = PageSetupOf("TfrmType5"); // the kind-7 page's setup
    ASSERT_NE(type5, nullptr);
    EXPECT_EQ(type5->freezeRow, 3);
    const SheetPageSetup* ecoInd = PageSetupOf("TfrmEcoInd"); // orientation and fit only
    ASSERT_NE(ecoInd, nullptr);
    EXPECT_EQ(ecoInd->freezeRow, 0);
    EXPECT_TRUE(ecoInd->titleRows.isEmpty());
    EXPECT_EQ(std::make_pair(ecoInd->pagesWide, ecoInd->pagesTall), std::make_pair(1, 1));
    // Null is the ordinary answer for a page without a setup as well as for an unknown name, so
    // callers have to test the pointer.
    for (const char* plain : {"TfrmZatraty", "TfrmStatInfo", "TfrmStatInfo2", "TfrmStatInfo3", "TfrmUnknown"})
        EXPECT_EQ(PageSetupOf(plain), nullptr) << plain;
}
