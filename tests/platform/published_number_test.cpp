/*
 * Pins the point-separated text and the cell values made from doubles for published documents, and
 * the refusal of infinities and NaN. Each function returns an optional-like result: a value for a
 * finite number, nothing otherwise. The first test checks digits and rounding while a comma locale
 * is requested, then restores the old one; the second checks only whether a result exists, apart
 * from the cell value, which must equal its input.
 */
#include "platform/PublishedNumber.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(PublishedNumber, DecimalsUseAPointAndTiesGoToEvenUnderAnyLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "ru_RU.UTF-8"); // stays C where the locale is missing
    struct Case {
        double value;
        int decimals;
        bool halfEven;
        const char* text;
    };
    // With halfEven a tie goes to the even digit: 0.125 gives 0.12, 0.135 gives 0.14. Without it
    // the tie goes away from zero, so 0.125 gives 0.13. A result of zero is a bare "0" without
    // sign or decimals, whatever number of decimals was asked for.
    const Case cases[] = {
        {1234.5, 2, true, "1234.50"}, {0.0, 2, true, "0"},
        {-12.3, 2, true, "-12.30"},   {2.5, 0, true, "2"},
        {3.5, 0, true, "4"},          {0.125, 2, true, "0.12"},
        {0.135, 2, true, "0.14"},     {0.001, 2, true, "0"},
        {-0.001, 2, true, "0"},       {9.995, 2, true, "10.00"},
        {12.5, 2, false, "12.50"},    {0.125, 2, false, "0.13"},
        {2.5, 0, false, "3"},         {1e-7, 4, true, "0"},
        {123456789.125, 2, true, "123456789.12"}, {7.0, 0, true, "7"},
        {0.5, 0, true, "0"},
    };
    // The fallback text turns an unexpected refusal into a readable mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(PublishedDecimals(c.value, c.decimals, c.halfEven).value_or("refused"), c.text)
            << c.value << " " << c.decimals;
    // The largest finite figures are written out in full.
    const QString largest = PublishedDecimals(1.5e308, 2).value_or(QString());
    EXPECT_TRUE(largest.startsWith(QLatin1String("15")) && largest.endsWith(QLatin1String(".00"))) << largest.toStdString();
    // 1.5e308 has 309 integer digits; the point and two decimals add three more.
    EXPECT_EQ(largest.size(), 309 + 3);

    // At most 15 significant digits are kept: 123456789012.345678 keeps 12 before the point and 3
    // after it, and 0.1 + 0.2 loses its binary tail. Exponents have at least two digits.
    const std::pair<double, const char*> significant[] = {
        {1234567.0, "1234567"}, {0.5, "0.5"}, {0.1 + 0.2, "0.3"}, {-3.2, "-3.2"}, {0.00001, "1E-05"},
        {123456789012.345678, "123456789012.346"}, {1e16, "1E+16"}, {0.0, "0"}, {-0.0, "0"},
    };
    for (const auto& [value, expected] : significant)
        EXPECT_EQ(PublishedSignificant(value).value_or("refused"), expected) << value;
    EXPECT_EQ(PublishedFixed(12.3456, 2).value_or("refused"), "12.35");
    // Unlike PublishedDecimals, this form keeps the decimals of a zero.
    EXPECT_EQ(PublishedFixed(0, 2).value_or("refused"), "0.00");
    EXPECT_EQ(PublishedFixed(5, 0).value_or("refused"), "5");
    std::setlocale(LC_ALL, before.c_str());
}

// No form writes a number that is none: each refuses it, so that the writer
// leaves its element out and names it (a "0", "inf" or "nan" in a document
// would be a figure nobody computed).
TEST(PublishedNumber, EveryFormRefusesAValueThatIsNoFiniteNumber)
{
    // Negating a NaN flips only its sign bit, so it must be refused just like the plain one.
    for (const double v : {kInf, -kInf, kNaN, -kNaN}) {
        for (const int decimals : {0, 2, 17}) {
            EXPECT_FALSE(PublishedDecimals(v, decimals, true)) << v;
            EXPECT_FALSE(PublishedDecimals(v, decimals, false)) << v;
            EXPECT_FALSE(PublishedFixed(v, decimals)) << v;
        }
        EXPECT_FALSE(PublishedSignificant(v)) << v;
        EXPECT_FALSE(PublishedCell(v)) << v;
    }
    // The extremes of the finite numbers are published.
    for (const double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min()}) {
        // Only the presence of a text is checked: denorm_min rounds to zero at two decimals, which
        // is still a result and not a refusal.
        EXPECT_TRUE(PublishedDecimals(v, 2)) << v;
        EXPECT_TRUE(PublishedFixed(v, 2)) << v;
        EXPECT_TRUE(PublishedSignificant(v)) << v;
        // The cell value must come back unrounded, even at these extremes.
        EXPECT_EQ(PublishedCell(v), v);
    }
}
