/*
 * Checks the two ways of bringing a typed cadastral number to its padded form: from text to text,
 * and from text into four separate parts. Both tests walk a table of inputs in which a null
 * expected value marks text that must be refused. Accepted parts are filled with leading zeros to
 * 2, 2, 7 and 4 digits, and longer ones stay whole.
 */
#include "shell/Functions.h"

#include <gtest/gtest.h>

TEST(CadastralNumber, ReadAndNormalise)
{
    struct Case {
        const char16_t* text;
        const char16_t* normalised; // nullptr: refused
    } cases[] = {
        {u"77:1:123:5", u"77:01:0000123:0005"},
        {u"02:04:0000000:0012", u"02:04:0000000:0012"},
        {u" 77: 1:\t123:5", u"77:01:0000123:0005"}, // blanks before a number
        {u"77:1:123:5abc", u"77:01:0000123:0005"}, // text after the fourth number
        {u"77:1:123:5:99", u"77:01:0000123:0005"},
        {u"+77:1:123:5", u"77:01:0000123:0005"},
        {u"77:1:12345678:5", u"77:01:12345678:0005"}, // longer numbers in full
        {u"77:1:123:2147483647", u"77:01:0000123:2147483647"},
        {u"77 :1:123:5", nullptr}, // blank before a colon
        {u"77:1:123", nullptr},
        {u"77:1::5", nullptr},
        {u"77:1:123:", nullptr},
        {u"-1:2:3:4", nullptr}, // no negative parts
        {u"77:-1:3:4", nullptr},
        {u"77:1:123:2147483648", nullptr}, // beyond the stored range
        {u"77:1:123:99999999999999999999", nullptr},
        {u"77;1;123;5", nullptr},
        {u"a:b:c:d", nullptr},
        {u"", nullptr},
        {u"７７:1:123:5", nullptr}, // only ASCII digits
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const auto result = NormalizeCadastralText(text);
        if (c.normalised)
            EXPECT_EQ(result, QString::fromUtf16(c.normalised)) << text.toStdString();
        else
            EXPECT_FALSE(result) << text.toStdString();
    }
}

TEST(CadastralNumber, NormalizeIntoParts)
{
    // Values that no accepted number can give, so a part written before the refusal shows up in
    // the comparison.
    const std::array<QString, 4> untouched{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs};
    struct Case {
        const char16_t* text;
        // An empty initialiser makes all four pointers null, so testing the first is enough to
        // know a refusal.
        std::array<const char16_t*, 4> parts; // {} : left unchanged
    } cases[] = {
        {u"12: 5:123:7", {u"12", u"05", u"0000123", u"0007"}},
        {u"12:5:101:12:99", {u"12", u"05", u"0000101", u"0012"}},
        {u"01:02:0000100:77'--", {u"01", u"02", u"0000100", u"0077"}}, // the rule of the table
        {u"1:2:12345678:123456", {u"01", u"02", u"12345678", u"123456"}},
        {u"12: 5 :123:7", {}}, // a blank before a colon, as the table refuses it
        {u"12:5a:1:2", {}},
        {u"12:05:101", {}},
        {u"12::1:2", {}},
        {u"12: :1:2", {}},
        {u"12:x:1:2", {}},
        {u"12:-5:1:2", {}},
        {u"12:5:1:99999999999", {}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, or the parts of an accepted number would still be there when
        // the next one is refused.
        auto parts = untouched;
        const bool done = NormalizeCadastralNumber(QString::fromUtf16(c.text), parts);
        const QString text = QString::fromUtf16(c.text);
        if (!c.parts[0]) {
            EXPECT_FALSE(done) << text.toStdString();
            EXPECT_EQ(parts, untouched) << text.toStdString();
            continue;
        }
        // For "12:5:101:12:99" the fifth number is dropped and the rest become 12, 05, 0000101 and
        // 0012.
        EXPECT_TRUE(done) << text.toStdString();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(parts[i], QString::fromUtf16(c.parts[i])) << text.toStdString() << " part " << i;
    }
}
