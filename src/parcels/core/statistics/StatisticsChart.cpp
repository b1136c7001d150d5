/*
 * Turns the state of the check boxes and a statistics table into what the chart draws.
 * ClickChartBox gives the next state of the boxes; the titles and the series are worked out afresh
 * from it, so nothing is kept here between calls.
 */
#include "parcels/statistics/StatisticsChart.h"

ChartBoxes ClickChartBox(ChartBoxes boxes, ChartBoxes::Box box, bool checked)
{
    switch (box) {
    case ChartBoxes::Count:
        boxes.count = checked;
        if (checked)
            boxes.minimum = boxes.average = boxes.maximum = false;
        break;
    case ChartBoxes::Minimum:
        boxes.minimum = checked;
        // Dropped even when the click clears the box, so the count never stands beside a value.
        boxes.count = false;
        break;
    case ChartBoxes::Average:
        boxes.average = checked;
        boxes.count = false;
        break;
    case ChartBoxes::Maximum:
        boxes.maximum = checked;
        boxes.count = false;
        break;
    }
    // Never an empty chart for want of a box: the minimum comes back.
    if (!boxes.count && !boxes.minimum && !boxes.average && !boxes.maximum)
        boxes.minimum = true;
    return boxes;
}

QString ChartTitle(const ChartBoxes& boxes)
{
    if (boxes.count)
        return QStringLiteral("Количество участков");
    QString title;
    if (boxes.minimum)
        title = QStringLiteral("Минимальное");
    // The first checked value opens the title with a capital; a later one follows a comma in lower
    // case.
    if (boxes.average)
        title += title.isEmpty() ? QStringLiteral("Среднее") : QStringLiteral(", среднее");
    if (boxes.maximum)
        title += title.isEmpty() ? QStringLiteral("Максимальное") : QStringLiteral(", максимальное");
    if (!title.isEmpty())
        title += QStringLiteral(" значение УПКС");
    return title;
}

QString ChartAxisTitle(const ChartBoxes& boxes)
{
    return boxes.count ? QString() : QStringLiteral("руб./м2");
}

std::vector<ChartSeries> ChartSeriesOf(const StatisticsTable& table, int group, const ChartBoxes& boxes)
{
    std::vector<ChartSeries> out;
    if (group < 0 || group >= table.groupCount)
        return out;
    // In the order of ChartBoxes::Box, since b is cast to it below: the two must change together.
    const bool on[] = {boxes.minimum, boxes.average, boxes.maximum, boxes.count};
    for (int b = 0; b < 4; ++b) {
        if (!on[b])
            continue;
        ChartSeries s{ChartBoxes::Box(b), {}, {}, {}};
        // Row 0 counts the whole region, so the count starts at row 1: three table rows give the
        // labels 2 and 3 for rows 1 and 2.
        for (int j = b == ChartBoxes::Count ? 1 : 0; j < int(table.rows.size()); ++j) {
            const DistrictStats& row = table.rows[j];
            const std::vector<double>& v = b == 0 ? row.minimum
                : b == 1                          ? row.average
                : b == 2                          ? row.maximum
                                                  : row.count;
            s.labels << QString::number(j + 1);
            s.values.push_back(v[group]);
            s.rows.push_back(j);
        }
        out.push_back(std::move(s));
    }
    return out;
}
