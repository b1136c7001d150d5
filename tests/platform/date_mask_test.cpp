/*
 * Checks the two steps from a mask to text: ConvertDateMask turns capital Russian mask letters
 * into Latin ones, and FormatDateTime fills a Latin mask from a date, with or without a time.
 */
#include "platform/DateMask.h"

#include <gtest/gtest.h>

TEST(DateMask, ConvertsRussianCapitalsOnly)
{
    EXPECT_EQ(ConvertDateMask(u"ГГГГ-ММ-ДД"_qs), QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(ConvertDateMask(u" ДД.ММ.ГГ "_qs), QStringLiteral("dd.mm.yy"));
    EXPECT_EQ(ConvertDateMask(u"гггг-мм-дд"_qs), QStringLiteral("гггг-мм-дд"));
    EXPECT_EQ(ConvertDateMask(u"dd.mm.yyyy"_qs), QStringLiteral("dd.mm.yyyy"));
}

TEST(DateMask, FormatsWithMonthAsM)
{
    const QDate d(2025, 2, 6);
    // Day, month, minute and second are below ten and all differ, so a lost leading zero or a
    // mix-up of month and minutes shows.
    const QDateTime dt(d, QTime(14, 7, 9, 45));
    // An m is the month except after hours: "dd.mm.yyyy hh:mm" gives 02, then 07. Quoted text is
    // copied without its quotes.
    struct Case {
        const char16_t* mask;
        const char16_t* expected;
    } cases[] = {
        {u"yyyy-mm-dd", u"2025-02-06"},
        {u"dd.mm.yyyy", u"06.02.2025"},
        {u"d.m.yy", u"6.2.25"},
        {u"ddmmyyyy", u"06022025"},
        {u"_yyyymmdd", u"_20250206"},
        {u"YYYY-MM-DD", u"2025-02-06"},
        {u"hh:mm:ss", u"14:07:09"},
        {u"h:nn", u"14:07"},
        {u"dd.mm.yyyy hh:mm", u"06.02.2025 14:07"},
        {u"zzz", u"045"},
        {u"mmmm", u"февраль"},
        {u"dddd", u"четверг"},
        {u"ddddd", u"06.02.2025"},
        {u"dddddd", u"6 февраля 2025 г."},
        {u"d/m/yyyy", u"6.2.2025"},
        {u"yyyy 'г.' (mm)", u"2025 г. (02)"},
        {u"\"mm\"-mm", u"mm-02"},
        {u"c", u"06.02.2025 14:07:09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf16(c.mask), dt), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.mask).toStdString();
    EXPECT_EQ(FormatDateTime(ConvertDateMask(u"ГГГГ-ММ-ДД"_qs), d), QStringLiteral("2025-02-06"));
    EXPECT_EQ(FormatDateTime(u"c"_qs, d), QStringLiteral("06.02.2025"));
}
