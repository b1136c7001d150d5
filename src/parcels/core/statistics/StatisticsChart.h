#pragma once
// What the chart of a statistics table shows, without any widget: for one
// group (a segment, a kind or a leaf) one bar per node with its least,
// average or greatest specific value, or its parcel count; the check boxes
// that choose them, their title and the node under the mouse.
#include <QString>
#include <QStringList>
#include <vector>

#include "parcels/statistics/DistrictStatistics.h"

// The four boxes: "Мин.", "Среднее", "Макс.", "Кол-во". The count is shown
// alone; the three values in any combination; at least one box stays checked.
struct ChartBoxes {
    bool minimum = true, average = false, maximum = false, count = false;
    enum Box { Minimum, Average, Maximum, Count };
    bool operator==(const ChartBoxes&) const = default;
};

// The boxes after the user has set box to checked (or cleared it).
ChartBoxes ClickChartBox(ChartBoxes boxes, ChartBoxes::Box box, bool checked);

// "Минимальное, среднее значение УПКС", "Количество участков", or empty when
// nothing is checked.
QString ChartTitle(const ChartBoxes& boxes);
// "руб./м2", or empty while the count is shown.
QString ChartAxisTitle(const ChartBoxes& boxes);

struct ChartSeries {
    ChartBoxes::Box value;
    QStringList labels; // the row number in the table, counted from 1
    std::vector<double> values;
    std::vector<int> rows; // the table row of each point
};

// The series of the checked boxes, in the order minimum, average, maximum,
// count, for the group (element index); none for a group outside the table
// (an empty selector). The count leaves out the region (row 0).
std::vector<ChartSeries> ChartSeriesOf(const StatisticsTable& table, int group, const ChartBoxes& boxes);
