/*
 * Pins down how cells become text and how text is read back as numbers, dates and truth values.
 * The parameterized tests run once under the C locale and once under a Russian one with the same
 * expected results, so a conversion that follows the C library's or Qt's default locale shows up
 * as a failure. A separate test limits the memory a large CellBlock may take.
 */
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

#include "excel_import/CellText.h"

namespace {

// The cell texts do not depend on the locale the program runs under.
class CellTextLocales : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // Called with null, setlocale only reports the current locale. The string belongs to the C
        // library and a later call may overwrite it, hence the copy.
        saved_ = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, GetParam());
        // Qt gets the name without its encoding: "ru_RU.UTF-8" is cut at the dot to "ru_RU", while
        // "C" stays whole.
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam()).section(u'.', 0, 0)));
    }
    // Both settings hold for the whole process and would otherwise leak into the tests that
    // follow.
    void TearDown() override
    {
        std::setlocale(LC_ALL, saved_.c_str());
        QLocale::setDefault(QLocale::c());
    }
    std::string saved_;
};

TEST_P(CellTextLocales, CellsAsTheProgramShowsThem)
{
    CellBlock b;
    // The sum 0.1 + 0.2 is slightly more than 0.3 as a double, and the last number has 18 digits.
    // Both show that the text keeps no more than 15 significant digits.
    const double numbers[] = {1.5, 12.0, 0.0, 1e20, -0.25, 0.1 + 0.2, 7701000100100.0, 123456789012345678.0};
    const char* texts[] = {"1,5", "12", "0", "1E+20", "-0,25", "0,3", "7701000100100", "1,23456789012346E+17"};
    for (int i = 0; i < 8; ++i)
        b.setNumber(i, 0, numbers[i]);
    b.setDateTime(0, 1, QDateTime(QDate(2020, 2, 1), QTime(0, 0)));
    b.setDateTime(1, 1, QDateTime(QDate(2020, 2, 1), QTime(9, 5, 7)));
    // Day 43862 is 1 February 2020 and the half is noon, so the cell must read as 12:00:00 on that
    // date.
    b.setDayNumber(2, 1, 43862.5);
    b.setBool(3, 1, true);
    b.setBool(4, 1, false);
    b.setError(5, 1, QStringLiteral("#N/A"));
    b.setText(6, 1, QStringLiteral(" как есть "));
    // The block is filled with indexes from 0 but read with rows and columns from 1, so the cell
    // set at (i, 0) is read at (i + 1, 1).
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CellToText(b, i + 1, 1), QString::fromLatin1(texts[i])) << numbers[i];
    EXPECT_EQ(CellToText(b, 1, 2), QStringLiteral("01.02.2020"));
    EXPECT_EQ(CellToText(b, 2, 2), QStringLiteral("01.02.2020 9:05:07"));
    EXPECT_EQ(CellToText(b, 3, 2), QStringLiteral("01.02.2020 12:00:00"));
    EXPECT_EQ(CellToText(b, 4, 2), QStringLiteral("True"));
    EXPECT_EQ(CellToText(b, 5, 2), QStringLiteral("False"));
    EXPECT_EQ(CellToText(b, 6, 2), QStringLiteral("#N/A"));
    EXPECT_EQ(CellToText(b, 7, 2), QStringLiteral(" как есть "));
    EXPECT_EQ(CellToText(b, 8, 2), QString()); // empty
    EXPECT_EQ(CellToText(b, 100, 100), QString()); // outside the block
    EXPECT_EQ(CellToText(b, 1, 1, u'.'), QStringLiteral("1.5"));
}

// The import writes date cells without going through their text: the same
// date and time (whole seconds) as the text reads back as.
TEST_P(CellTextLocales, DateCellsReadAsTheirText)
{
    // The values sit on the edges: 43862.999999 is 0.0864 seconds before midnight, where both ways
    // have to settle on the same day and second. Others are a time without a date, a negative day
    // and the last day of 9999.
    const double days[] = {43862.0, 43862.5, 43862.75001, 43862.999999, 0.25, -1.5, 1.0000001, 2958465.0};
    CellBlock b;
    for (int i = 0; i < 8; ++i)
        b.setDayNumber(i, 0, days[i]);
    for (int i = 0; i < 8; ++i) {
        const std::optional<QDateTime> viaText = ReadCellDate(CellToText(b, i + 1, 1));
        const std::optional<CellDate> direct = CellDateAsShown(b, i + 1, 1);
        // A cell without a direct date is allowed for 0.25 only, and its text must not read as a
        // date either.
        if (direct) {
            ASSERT_TRUE(viaText) << days[i];
            EXPECT_EQ(direct->date, viaText->date()) << days[i];
            EXPECT_EQ(direct->time, viaText->time()) << days[i];
        } else {
            EXPECT_EQ(days[i], 0.25) << "only the time of day alone goes through the text";
            EXPECT_FALSE(viaText);
        }
    }
}

TEST_P(CellTextLocales, LenientNumbers)
{
    struct Case {
        const char* text;
        double value;
        bool clean;
    };
    // A number at the start counts even when the rest does not fit, but the result is then not
    // clean: "1,2,3" gives 1.2. Empty text is a clean zero. Spaces may separate groups of three
    // digits, so "1 234 567" is clean and "12 7" is not. The literal with the no-break space is
    // split so that the digits after it are not taken into the hex escape.
    const Case floats[] = {
        {"12,5", 12.5, true},
        {"12.5", 12.5, true},
        {"", 0, true},
        {"  7 ", 7, true},
        {"abc", 0, false},
        {"-0", 0, true},
        {"+0", 0, true},
        {"1 234,5", 1234.5, true},
        {"1\xC2\xA0"
         "234,5",
         1234.5, true},
        {"12abc", 12, false},
        {"1E+20", 1e20, true},
        {"1,2,3", 1.2, false},
        {"12 7", 12, false},
        {"-3,25", -3.25, true},
        {"1 234 567", 1234567, true},
    };
    for (const Case& c : floats) {
        const LenientNumber n = ReadLenientFloat(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.clean, c.clean) << c.text;
    }
    struct IntCase {
        const char* text;
        qint64 value;
        bool clean;
    };
    // A fraction is cut off and still counts as clean: "12,7" gives 12.
    const IntCase ints[] = {
        {"12,7", 12, true},    {"", 0, true},   {"abc", 0, false},  {"12abc", 12, false}, {"-5", -5, true},
        {"1 234", 1234, true}, {"+0", 0, true}, {" 42 ", 42, true}, {"7.0", 7, true},     {"3 и 4", 3, false},
    };
    for (const IntCase& c : ints) {
        const LenientInteger n = ReadLenientInteger(QString::fromUtf8(c.text));
        EXPECT_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.clean, c.clean) << c.text;
    }
}

TEST_P(CellTextLocales, DatesTruthAndTrimming)
{
    EXPECT_EQ(ReadCellDate(QStringLiteral("01.02.2020")), QDateTime(QDate(2020, 2, 1), QTime(0, 0)));
    EXPECT_EQ(ReadCellDate(QStringLiteral("1.2.2020 13:45")), QDateTime(QDate(2020, 2, 1), QTime(13, 45)));
    EXPECT_EQ(ReadCellDate(QStringLiteral("01.02.2020 9:05:07")), QDateTime(QDate(2020, 2, 1), QTime(9, 5, 7)));
    EXPECT_EQ(ReadCellDate(QStringLiteral("2020-02-01")), QDateTime(QDate(2020, 2, 1), QTime(0, 0)));
    EXPECT_EQ(ReadCellDate(QStringLiteral("01.02.20")), QDateTime(QDate(2020, 2, 1), QTime(0, 0)));
    // A day or an hour that does not exist gives no date at all; it is not carried over into the
    // next month or day.
    EXPECT_FALSE(ReadCellDate(QStringLiteral("31.02.2020")));
    EXPECT_FALSE(ReadCellDate(QStringLiteral("вчера")));
    EXPECT_FALSE(ReadCellDate(QStringLiteral("01.02.2020 25:00")));
    EXPECT_TRUE(ReadCellBool(QStringLiteral(" ДА ")));
    EXPECT_FALSE(ReadCellBool(QStringLiteral("нет")));
    // "True" is the text a logical cell shows, yet it does not read as true here, unlike "ДА" in
    // any of its surrounding spaces.
    EXPECT_FALSE(ReadCellBool(QStringLiteral("True")));
    EXPECT_EQ(TrimCellText(QStringLiteral("\t a b \r\n")), QStringLiteral("a b"));
}

// Names of tests may hold only letters, digits and underscores, so the second locale is called
// "ru" instead of its full name.
INSTANTIATE_TEST_SUITE_P(Locales, CellTextLocales, ::testing::Values("C", "ru_RU.UTF-8"),
                         [](const auto& info) { return std::string(info.index == 0 ? "C" : "ru"); });

TEST(CellBlock, ManyRowsStayCompact)
{
    CellBlock b;
    for (int r = 0; r < 100000; ++r)
        for (int c = 0; c < 30; ++c)
            b.setNumber(r, c, r + c);
    // The limit below is 30 * 8 + 40 = 280 bytes a row, or 28 MB for the 100,000 rows.
    b.squeeze();
    // 8 bytes a cell and a little for each row: a million such rows stay
    // near 250 MB.
    EXPECT_LT(b.bytesUsed(), std::size_t(100000) * (30 * 8 + 40));
    EXPECT_EQ(b.rowCount(), 100000);
    EXPECT_EQ(b.columnCount(), 30);
    // The last cell was set at row 99999 and column 29 counted from 0, and its value is the sum of
    // the two.
    EXPECT_EQ(b.number(100000, 30), 99999.0 + 29);
}

} // namespace
