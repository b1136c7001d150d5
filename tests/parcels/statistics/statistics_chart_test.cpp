// The chart of a statistics table: titles, the check boxes, the bars.
#include "parcels/statistics/StatisticsChart.h"

#include <gtest/gtest.h>

TEST(StatisticsChart, TitleForEveryCombinationOfTheBoxes)
{
    // Indexed by the three value boxes as bits: 1 minimum, 2 average, 4 maximum. Index 5 is 4 + 1,
    // minimum and maximum.
    const QString values[8] = {"",
                               "Минимальное значение УПКС",
                               "Среднее значение УПКС",
                               "Минимальное, среднее значение УПКС",
                               "Максимальное значение УПКС",
                               "Минимальное, максимальное значение УПКС",
                               "Среднее, максимальное значение УПКС",
                               "Минимальное, среднее, максимальное значение УПКС"};
    for (int bits = 0; bits < 16; ++bits) {
        // The fields are filled in the order minimum, average, maximum, count, so bit 8 is the
        // count.
        const ChartBoxes b{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
        // The count overrides the value boxes: bits 11 (8 + 2 + 1) gives the count's title, not
        // values[3].
        const QString expected = b.count ? QStringLiteral("Количество участков") : values[bits & 7];
        EXPECT_EQ(ChartTitle(b), expected) << bits;
        EXPECT_EQ(ChartAxisTitle(b), b.count ? "" : "руб./м2") << bits;
    }
}

TEST(StatisticsChart, TheCountStandsAloneAndOneBoxStaysChecked)
{
    using B = ChartBoxes;
    const B start; // "Мин." checked
    const B count = ClickChartBox(B{true, true, true, false}, B::Count, true);
    EXPECT_EQ(count, (B{false, false, false, true}));
    // Clearing the count falls back to the minimum, while checking a value box, as in the next
    // line, replaces the count with that box.
    EXPECT_EQ(ClickChartBox(count, B::Count, false), (B{true, false, false, false}));
    EXPECT_EQ(ClickChartBox(count, B::Average, true), (B{false, true, false, false}));
    EXPECT_EQ(ClickChartBox(B{false, true, true, false}, B::Average, false), (B{false, false, true, false}));
    // Clearing the last value box keeps "Мин." (never an empty chart).
    EXPECT_EQ(ClickChartBox(start, B::Minimum, false), start);
    EXPECT_EQ(ClickChartBox(B{false, false, true, false}, B::Maximum, false), start);
}

TEST(StatisticsChart, BarsPerNodeAndTheCountWithoutTheRegion)
{
    // One figure for group 5: 2 parcels, area 100, cost 700, minimum 3, maximum 9, so the average
    // is 700 / 100 = 7.
    StatisticsTable t = AccumulateStatistics({{"Регион", "0100000000000"}, {"Район", "0100100000000"}}, 14, 2,
                                             {{"0100100000000", 5, 2, 100, 700, 3, 9}});
    // The selector counts from 0, so 4 is group 5. The two checked boxes give two series, average
    // before maximum.
    const auto values = ChartSeriesOf(t, 4, {false, true, true, false});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].value, ChartBoxes::Average);
    EXPECT_EQ(values[0].labels, QStringList({"1", "2"}));
    // The region gathers only this district, so both bars are equal.
    EXPECT_EQ(values[0].values, std::vector<double>({7, 7}));
    EXPECT_EQ(values[1].values, std::vector<double>({9, 9}));
    const auto count = ChartSeriesOf(t, 4, {false, false, false, true});
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0].labels, QStringList({"2"}));
    // The row is an index into the table's rows, while the label counts from 1: row 1 is labelled
    // 2. The region, row 0, is left out.
    EXPECT_EQ(count[0].rows, std::vector<int>({1}));
    EXPECT_EQ(count[0].values, std::vector<double>({2}));
    // An empty selector, a group past the table, a table not calculated.
    EXPECT_TRUE(ChartSeriesOf(t, -1, {}).empty());
    // With 14 groups the last valid selector is 13.
    EXPECT_TRUE(ChartSeriesOf(t, 14, {}).empty());
    const auto none = ChartSeriesOf(StatisticsTable{}, 0, {});
    EXPECT_TRUE(none.empty());
}
