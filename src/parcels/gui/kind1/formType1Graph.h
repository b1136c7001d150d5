#pragma once
// The kind-1 chart: one bar per stored specific value of the kind-1 parcels
// of the page's land-use unit (or of its area, or of every kind-1 parcel),
// as high as their total area or their number. Shown beside the page and
// redrawn whenever the page reads its rows again.
#include <QWidget>

class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class TfrmType1;

class TfrmType1Graph : public QWidget {
    Q_OBJECT
public:
    TfrmType1Graph(TfrmType1& page, QWidget* parent = nullptr);

    QComboBox* cbTypeGraph = nullptr; // 0 the area, 1 the number of parcels
    QCheckBox* cbMarks = nullptr; // the values over the bars
    QChart* Chart = nullptr;
    QChartView* ChartView = nullptr;

    // Draws the bars of the page's choice again.
    void RefreshChart();
    // Shown at the centre of the window.
    void ShowOver(QWidget* window);

    // What is drawn: the bars' labels and values, the title.
    QStringList BarLabels() const { return labels_; }
    QList<double> BarValues() const;
    QString Title() const;
    // The hint of the bar under the mouse.
    QString BarHint(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TfrmType1& page_;
    QBarSeries* series_ = nullptr;
    QBarSet* set_ = nullptr;
    QStringList labels_;
};
