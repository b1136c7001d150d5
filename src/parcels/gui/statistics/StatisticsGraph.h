#pragma once
// "Показатели по районам": the chart of a statistics page's table. One bar
// per node (labelled with its row number) for the chosen group, with the
// least, average or greatest value, or the parcel count; the hint names the
// node under the mouse.
#include <QDialog>

#include "parcels/statistics/StatisticsChart.h"

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class TStatisticsPage;

class TfrmStatGraph : public QDialog {
    Q_OBJECT
public:
    TfrmStatGraph(const TStatisticsPage& page, QWidget* parent = nullptr);

    QLabel* lbVi = nullptr;
    QComboBox* cbVi = nullptr;
    QCheckBox *cbMin = nullptr, *cbAv = nullptr, *cbMax = nullptr, *cbKol = nullptr;
    QChartView* Chart = nullptr;

    // The series again from the table (the selector refilled first).
    void FillSeries();
    ChartBoxes Boxes() const;
    // The bars shown (for the hint and the tests).
    const std::vector<ChartSeries>& Shown() const { return shown_; }
    // The node's name under a bar of the first series, or empty.
    QString HintAt(int bar) const;

private:
    void boxClicked(ChartBoxes::Box box, bool checked);
    void updateTitles();
    void setBoxes(const ChartBoxes& boxes);

    const TStatisticsPage& page_;
    std::vector<ChartSeries> shown_;
    bool inClick_ = false;
};
