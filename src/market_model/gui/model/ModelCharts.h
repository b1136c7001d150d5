#pragma once
// The two charts of the model page: the deviation chart of a model (the
// market specific value of every analog of a sample beside the value the
// model gives it; a click on an analog moves it out of the samples or back
// in and the group is modelled again) and the label chart of a qualitative
// factor (the training prices of every code at the place of its label value,
// their mean and the label value).
#include <QDialog>
#include <functional>
#include <vector>

#include "market_model/ModelChartData.h"
#include "market_model/ModelRecords.h"

class QComboBox;
class QChart;
class QChartView;
class QScatterSeries;

class TfrmModelGraph : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModelGraph(QWidget* parent = nullptr);

    QComboBox* cbAnalogs = nullptr; // "Обучающая", "Контрольная"
    QComboBox* cbModel = nullptr; // "Линейная", "Мультипликативная", "Экспоненциальная"
    QChartView* Chart = nullptr;
    QScatterSeries* Series1 = nullptr; // market
    QScatterSeries* Series2 = nullptr; // calculated
    std::vector<qint64> PointAnalogIDs;
    std::vector<ModelChartPoint> Points;

    // The points of a sample for a model kind (set by the page).
    std::function<std::vector<ModelChartPoint>(int kind, bool training)> PointsOf;
    // The analog's exclusion switched: the page stores it, models the group
    // again and saves its choice; false when nothing changed.
    std::function<bool(qint64 analogId)> ToggleAnalog;

    void FillChart();
    // The click on point i of the sample.
    void PointClicked(int index);

protected:
    void showEvent(QShowEvent* event) override;
};

class TfrmFactorGraph : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFactorGraph(QWidget* parent = nullptr);

    QChartView* Chart = nullptr;
    // The factor shown (a copy of the modelling's record).
    FACTOR Factor;
    bool IsNumeric = false;
    void FillChart();
    // The horizontal places of the codes in plot units (0 .. 1000).
    std::vector<int> Positions;

protected:
    void showEvent(QShowEvent* event) override;
};
