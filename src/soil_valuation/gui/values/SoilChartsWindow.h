#pragma once
// "Почвенные разности": the charts of the soil varieties that the soil
// variety page shows (its unit, or its KLADR area), redrawn on every reload
// of the page while the window is visible.
#include "soil_valuation/values/SoilCharts.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QChart;
class QChartView;
class Tdm;

class TfrmZPGraph : public QWidget {
    Q_OBJECT
public:
    // What the soil variety page shows now.
    struct Selection {
        int zorId = 0;
        QString kladr; // the area's code
        QString addressText;
        QString unitName;
    };
    TfrmZPGraph(Tdm& module, QWidget* parent = nullptr);
    std::function<Selection()> CurrentSelection;

    QComboBox* cbTypeGraph = nullptr;
    QCheckBox* cbMarks = nullptr;
    QCheckBox* cbPercent = nullptr;
    QChartView* Chart = nullptr;

    void RefreshChart();
    // The chart drawn last.
    const soilvalues::SoilChart& Data() const { return data_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyMarks();
    Tdm& module_;
    soilvalues::SoilChart data_;
};
