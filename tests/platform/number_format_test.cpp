/*
 * Pins the exact text that numbers turn into and the values read back from such text. Display text
 * comes from FormatFloat or a reusable DisplayPattern, with a decimal comma unless other symbols
 * are passed, while the C forms use a point. Most checks compare whole strings, so a changed
 * digit, sign or separator shows up at once. One test switches the global C and Qt locales and
 * puts both back at its end, because the other tests run in the same process.
 */
#include "platform/NumberFormat.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Both texts must end in a null, since QString::fromUtf16 is called on them without a length.
struct PatternCase {
    const char16_t* pattern;
    double value;
    const char16_t* expected;
};

// The default group separator, kept under a name because inside a literal it looks just like an
// ordinary space.
const QString nbsp(QChar(0x00A0));

} // namespace

TEST(FormatFloat, PatternsOfTheProgram)
{
    // Sections run positive;negative;zero, and the value is rounded before the zero section is
    // chosen: 0.004 at two decimals becomes 0.00, so the third section applies and its lone #
    // prints nothing. Halves are judged on the short decimal digits, not on the stored binary
    // value: 1.005 is stored slightly below 1.005, yet must give 1,01.
    const PatternCase cases[] = {
        // areas, yields: zero empty, two decimals, half away from zero
        {u"0.00;-0.00;#", 1.5, u"1,50"},
        {u"0.00;-0.00;#", -1.5, u"-1,50"},
        {u"0.00;-0.00;#", 0, u""},
        {u"0.00;-0.00;#", 0.004, u""}, // rounds to zero: zero section
        {u"0.00;-0.00;#", -0.004, u""},
        {u"0.00;-0.00;#", 1.005, u"1,01"},
        {u"0.00;-0.00;#", -1.005, u"-1,01"},
        {u"0.00;-0.00;#", 2.675, u"2,68"},
        {u"0.00;-0.00;#", 0.5, u"0,50"},
        {u"0.00;-0.00;#", 1234567.891, u"1234567,89"},
        {u"0.00;-0.00;#", 9.999, u"10,00"},
        // costs with a dash for zero
        {u"0.0000;-0.0000;-", 0, u"-"},
        {u"0.0000;-0.0000;-", 12.34565, u"12,3457"},
        {u"0.0000;-0.0000;#", -0.00004, u""},
        {u"0.000;-0.000;#", 0.0005, u"0,001"},
        // shares and prices: optional decimals
        {u"0.##;-0.##;#", 1, u"1"},
        {u"0.##;-0.##;#", 1.5, u"1,5"},
        {u"0.##;-0.##;#", 0.125, u"0,13"},
        {u"0.##;-0.##;#", -0.5, u"-0,5"},
        {u"0.##;-0.##;#", 0, u""},
        {u"0.#;-0.#;#", 9.96, u"10"},
        {u"0.0;-0.0;#", 9.96, u"10,0"},
        // counts: the negative section has no sign of its own
        {u"#;#;-", 5, u"5"},
        {u"#;#;-", 0, u"-"},
        {u"#;#;-", -3, u"3"},
        // one section: a negative value gets a leading minus, never "-0"
        {u"0.##", 0, u"0"},
        {u"0.##", -2.5, u"-2,5"},
        {u"0.##", -0.001, u"0"},
        {u"0.0000", 0.00005, u"0,0001"},
        {u"0", 0.5, u"1"},
        {u"0", 2.5, u"3"},
        {u"0", -2.5, u"-3"},
        {u"0", 1e20, u"100000000000000000000"},
        {u"#.##", 0.5, u",5"},
        {u"#.##", 0, u""},
        {u"#", 0, u""},
        {u"000", 7, u"007"},
        {u"00000", 123456, u"123456"},
        {u"+#.#", 5.25, u"+5,3"},
        {u"0.00' руб.'", 3, u"3,00 руб."},
        {u"\"№\"0", 12, u"№12"},
    };
    for (const auto& c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        EXPECT_EQ(FormatFloat(pattern, c.value), QString::fromUtf16(c.expected))
            << pattern.toStdString() << " value " << c.value;
    }
}

TEST(FormatFloat, ThousandsSeparatorAndSymbols)
{
    // A single comma between digit places turns on grouping by threes for the whole integer part,
    // however long it is.
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234567.5), u"1"_qs + nbsp + u"234"_qs + nbsp + u"567,50"_qs);
    EXPECT_EQ(FormatFloat(u"#,##0.00", -1234.5), u"-1"_qs + nbsp + u"234,50"_qs);
    // Rounding has to come before grouping: 999.999 carries to 1000.00, and only then is there a
    // fourth digit to split off.
    EXPECT_EQ(FormatFloat(u"#,##0.00", 999.999), u"1"_qs + nbsp + u"000,00"_qs);
    EXPECT_EQ(FormatFloat(u"#,##0", 12), QStringLiteral("12"));
    // The decimal mark comes first in DisplaySymbols, the group separator second.
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.5, DisplaySymbols{u'.', u','}), QStringLiteral("1,234.50"));
    EXPECT_EQ(FormatFloat(u"", 2.5), QStringLiteral("2,5"));
    const DisplayPattern cost(QStringLiteral("0.0000;-0.0000;")); // empty zero section: the first one
    EXPECT_EQ(cost.format(0), QStringLiteral("0,0000"));
    EXPECT_EQ(cost.format(-0.00001), QStringLiteral("0,0000"));
    EXPECT_EQ(cost.format(-2), QStringLiteral("-2,0000"));
    // The open quote takes in the rest of the pattern, so the semicolon is printed as text instead
    // of starting a negative section.
    EXPECT_EQ(FormatFloat(u"0.0 'шт;", 2), QStringLiteral("2,0 шт;")); // unterminated quote
    EXPECT_EQ(FormatFloat(u"0.00", std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
    EXPECT_EQ(FormatFloat(u"0.00", -std::numeric_limits<double>::infinity()), QStringLiteral("-INF"));
}

TEST(NumberTextC, FormatAndParse)
{
    EXPECT_EQ(FormatNumberC(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(FormatNumberC(-12.5), QStringLiteral("-12.5"));
    EXPECT_EQ(FormatNumberC(1e20), QStringLiteral("100000000000000000000"));
    EXPECT_EQ(FormatNumberC(1e-7), QStringLiteral("0.0000001"));
    EXPECT_EQ(FormatNumberC(-0.0), QStringLiteral("0"));
    EXPECT_EQ(FormatNumberC(2.675, 2), QStringLiteral("2.68"));
    EXPECT_EQ(FormatNumberC(-2.5, 0), QStringLiteral("-3"));
    // A value that rounds to zero loses its minus but keeps the requested decimals.
    EXPECT_EQ(FormatNumberC(-0.004, 2), QStringLiteral("0.00"));
    EXPECT_EQ(FormatNumberC(1234.5, 3), QStringLiteral("1234.500"));

    EXPECT_EQ(ParseNumberC(u" 12.5 "), 12.5);
    EXPECT_EQ(ParseNumberC(u"+3"), 3.0);
    EXPECT_EQ(ParseNumberC(u"-0.25"), -0.25);
    // Text is accepted whole or refused: a valid start followed by a stray character does not
    // count as a number.
    EXPECT_FALSE(ParseNumberC(u"12,5"));
    EXPECT_FALSE(ParseNumberC(u""));
    EXPECT_FALSE(ParseNumberC(u"1.5x"));
    EXPECT_FALSE(ParseNumberC(u"inf"));
    EXPECT_FALSE(ParseNumberC(u"++3"));
    EXPECT_EQ(ParseIntegerC(u" 4 "), 4LL);
    EXPECT_FALSE(ParseIntegerC(u"4.0"));
    // Twenty digits exceed the 64-bit maximum of 9223372036854775807; the answer is a refusal, not
    // a clamped value.
    EXPECT_FALSE(ParseIntegerC(u"99999999999999999999"));
    EXPECT_EQ(ParseDisplayNumber(u"1 234,5"), 1234.5);
    EXPECT_EQ(ParseDisplayNumber(QString(u"1"_qs + nbsp + u"000.25"_qs)), 1000.25);
}

// Whatever the process locale, the texts stay the same.
TEST(NumberTextC, IndependentOfGlobalLocale)
{
    // The copy matters, because a later setlocale call may overwrite the string that this one
    // returns.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const QLocale savedQt;
    std::setlocale(LC_ALL, "ru_RU.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(FormatNumberC(1234.5), QStringLiteral("1234.5"));
    EXPECT_EQ(FormatNumberC(0.125, 2), QStringLiteral("0.13"));
    EXPECT_EQ(ParseNumberC(u"0.5"), 0.5);
    EXPECT_EQ(FormatFloat(u"0.00;-0.00;#", 1234.5), QStringLiteral("1234,50"));
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatFloat(u"0.00;-0.00;#", 1234.5), QStringLiteral("1234,50"));
    EXPECT_EQ(FormatNumberC(1234.5), QStringLiteral("1234.5"));
    // A failed EXPECT does not leave the function, so both locales are restored even after a
    // mismatch.
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(savedQt);
}

// A number named in a message reads back as the very double, in its fewest
// digits and without the process locale's grouping.
TEST(NumberTextC, AMessageNamesANumberByItsShortestText)
{
    // Doubles near 1e15 are 0.125 apart, so adding 0.9 stores .875, and ",9" is the shortest text
    // that still leads back to it. Near 1e18 the step is 128, so the 0.9 is lost altogether.
    const struct {
        double value;
        const char* text;
    } cases[] = {{5.9999, "5,9999"},
                 {1e15 + 0.9, "1000000000000000,9"},
                 {1e18 + 0.9, "1000000000000000000"},
                 {0.1 + 0.2, "0,30000000000000004"},
                 {-1.5e-300, "-1,5e-300"},
                 {1e21, "1e+21"},
                 {0, "0"},
                 {-0.0, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(ShortestNumberText(c.value), QString::fromUtf8(c.text)) << c.text;
    for (const double v : {5.9999, 1e15 + 0.9, 1e18 + 0.9, 1e300, 5e-324, 1e-6, 9.999999e-7, 123456.789,
                           std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 2.0 / 3}) {
        const QString text = ShortestNumberText(v);
        // The comparison is exact on purpose: one digit too few would give a neighbouring double.
        EXPECT_EQ(ParseDisplayNumber(text), v) << text.toStdString();
        // The longest form has a sign, 17 digits, a comma, "e", the exponent's sign and three
        // exponent digits: 1 + 17 + 1 + 1 + 1 + 3 = 24.
        EXPECT_LE(text.size(), 24) << text.toStdString();
    }
}
