/*
 * Draws the soil varieties of the current selection as a pie or as bars. Each redraw asks the
 * CurrentSelection callback what to show, loads the points into data_, builds a new chart and puts
 * it in place of the old one, then applies the marks. Showing the window and picking a chart kind
 * lead to a redraw; the two check boxes only apply the marks again, without reading the database.
 */
#include "soil_valuation/values/SoilChartsWindow.h"
#include "grid/PlainText.h"

#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

using namespace soilvalues;

TfrmZPGraph::TfrmZPGraph(Tdm& module, QWidget* parent) : QWidget(parent, Qt::Window), module_(module)
{
    setObjectName(QStringLiteral("frmZPGraph"));
    setWindowTitle(QStringLiteral("Почвенные разности"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(PlainLabel(QStringLiteral("Вид диаграммы"), this));
    cbTypeGraph = new QComboBox(this);
    cbTypeGraph->addItems(ChartKindNames());
    cbTypeGraph->setCurrentIndex(0);
    top->addWidget(cbTypeGraph, 1);
    cbMarks = new QCheckBox(QStringLiteral("Подписи"), this);
    cbMarks->setChecked(true);
    cbPercent = new QCheckBox(QStringLiteral("В процентах"), this);
    top->addWidget(cbMarks);
    top->addWidget(cbPercent);
    layout->addLayout(top);
    Chart = new QChartView(this);
    Chart->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(Chart, 1);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so the
    // constructor causes no redraw. Percentages exist only for pies, hence the box is disabled for
    // bars.
    connect(cbTypeGraph, qOverload<int>(&QComboBox::activated), this, [this](int kind) {
        RefreshChart();
        cbPercent->setEnabled(IsPieChart(kind));
    });
    connect(cbMarks, &QCheckBox::toggled, this, [this] { applyMarks(); });
    connect(cbPercent, &QCheckBox::toggled, this, [this] { applyMarks(); });
}

// The selection may have changed while the window was hidden, so the chart is made anew at each
// showing.
void TfrmZPGraph::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RefreshChart();
}

void TfrmZPGraph::RefreshChart()
{
    const int kind = cbTypeGraph->currentIndex();
    const Selection s = CurrentSelection ? CurrentSelection() : Selection{};
    // Emptied before loading: without a connection, or after a database error, an empty chart is
    // drawn and no figures of an earlier selection stay in view. The kind is kept so that Data()
    // still matches the combo box.
    data_ = SoilChart{};
    data_.kind = kind;
    if (module_.isConnected()) {
        try {
            // A project without a KK value is loaded with 0.
            const double kk = ReadProjectNumber(module_.database(), QStringLiteral("KK")).value_or(0);
            data_ = LoadSoilChart(module_.database(), kind, s.zorId, KLADRToLikePattern(s.kladr), kk);
        } catch (const DatabaseError& e) {
            ShowMessageBox(e.text, MSG_ERROR);
        }
    }
    auto* chart = new QChart;
    QString title = s.addressText;
    if (!s.unitName.isEmpty())
        title = title.isEmpty() ? s.unitName : title + QStringLiteral(", ") + s.unitName;
    chart->setTitle(ChartText(title));
    // Kind 8 draws two bar sets side by side, and the legend tells them apart; elsewhere it would
    // add nothing.
    chart->legend()->setVisible(kind == 8);
    chart->legend()->setAlignment(Qt::AlignBottom);
    if (IsPieChart(kind)) {
        auto* pie = new QPieSeries(chart);
        for (const ChartPoint& p : data_.points)
            pie->append(ChartText(p.label), p.value)->setProperty("label", p.label);
        chart->addSeries(pie);
    } else {
        auto* bars = new QBarSeries(chart);
        auto* first = new QBarSet(ChartText(data_.firstTitle));
        first->setColor(QColor(255, 165, 0));
        // The marks stand above the bars, on the plot's white: dark, not the default white.
        first->setLabelColor(Qt::black);
        QStringList labels;
        QBarSet* second = kind == 8 ? new QBarSet(ChartText(data_.secondTitle)) : nullptr;
        if (second)
            second->setLabelColor(Qt::black);
        // The highest value over both sets, since they share one axis.
        double top = 0;
        for (const ChartPoint& p : data_.points) {
            first->append(p.value);
            labels << p.label;
            top = std::max(top, p.value);
            if (second) {
                second->append(p.second);
                top = std::max(top, p.second);
            }
        }
        bars->append(first);
        if (second)
            bars->append(second);
        chart->addSeries(bars);
        auto* x = new QBarCategoryAxis(chart);
        x->append(ChartTexts(labels));
        x->setLabelsAngle(-90); // whole soil codes, however many bars
        x->setTitleText(ChartText(data_.bottomTitle));
        auto* y = new QValueAxis(chart);
        // A tenth of headroom leaves space for the marks above the bars: a highest value of 50
        // gives an axis from 0 to 55. Without points or with zeros only, the range is 0 to 1, as
        // an axis from 0 to 0 could not be drawn sensibly.
        y->setRange(0, top > 0 ? top * 1.1 : 1);
        y->setTitleText(ChartText(data_.leftTitle));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        // Qt attaches a series only to an axis that is already in the same chart, so the series
        // and both axes are added first.
        bars->attachAxis(x);
        bars->attachAxis(y);
        // The hint of the bar under the mouse: its label.
        connect(bars, &QBarSeries::hovered, this, [this, labels](bool status, int index, QBarSet*) {
            if (status && index >= 0 && index < labels.size())
                QToolTip::showText(QCursor::pos(), PlainTip(labels[index]), Chart);
            else
                QToolTip::hideText();
        });
    }
    // QChartView does not delete the chart it gives up; that falls to the caller. The old one goes
    // only after the new one is in place, and takes its series and axes with it.
    QChart* old = Chart->chart();
    Chart->setChart(chart);
    delete old;
    applyMarks();
}

void TfrmZPGraph::applyMarks()
{
    QChart* chart = Chart->chart();
    if (!chart)
        return;
    for (QAbstractSeries* series : chart->series()) {
        if (auto* pie = qobject_cast<QPieSeries*>(series)) {
            // Shares are taken of the pie's own sum: a slice of 30 in a sum of 120 shows 25%. A
            // sum of 0 gives 0% instead of a division by zero.
            const double sum = pie->sum();
            for (QPieSlice* slice : pie->slices()) {
                const QString label = slice->property("label").toString();
                slice->setLabel(ChartText(cbPercent->isChecked()
                                    ? QStringLiteral("%1\n%2%").arg(
                                        label, QString::number(sum > 0 ? 100.0 * slice->value() / sum : 0, 'f', 0))
                                    : QStringLiteral("%1\n%2").arg(label, QString::number(slice->value(), 'f', 0))));
                slice->setLabelVisible(cbMarks->isChecked());
            }
        } else if (auto* bars = qobject_cast<QBarSeries*>(series)) {
            // Bars are marked with their own values, so the percent box has no effect on them.
            bars->setLabelsVisible(cbMarks->isChecked());
            bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        }
    }
}
