/*
 * Fills two chart dialogs anew when they are shown. The deviation chart takes its points from the
 * PointsOf callback and draws them by index, so index i means the same analog in Points, in
 * PointAnalogIDs and on the horizontal axis; a click goes to ToggleAnalog, and if that reports a
 * change the chart is filled again. The label chart works from its own copy of a factor and
 * rebuilds series and axes on every fill. The callbacks and the factor have to be set before the
 * dialog is shown.
 */
#include "market_model/model/ModelCharts.h"
#include "grid/PlainText.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QToolBar>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>

namespace {

// Taken by label index modulo 9, so a tenth label repeats the first colour.
const QColor kPalette[9]
    = {QColor(255, 0, 0),   QColor(0, 128, 0), QColor(0, 0, 255),   QColor(128, 0, 0),  QColor(128, 128, 0),
       QColor(128, 0, 128), QColor(0, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255)};
constexpr int kPlotUnits = 1000;

QValueAxis* axis(QChart* chart, Qt::Alignment where, const QString& title)
{
    auto* a = new QValueAxis(chart);
    QFont f = a->titleFont();
    f.setBold(true);
    f.setPixelSize(13);
    a->setTitleFont(f);
    a->setTitleText(ChartText(title));
    chart->addAxis(a, where);
    return a;
}

} // namespace

TfrmModelGraph::TfrmModelGraph(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmModelGraph"));
    setWindowTitle(QStringLiteral("График отклонения моделей"));
    resize(783, 504);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->addWidget(PlainLabel(QStringLiteral("Выборка: "), bar));
    cbAnalogs = new QComboBox(bar);
    cbAnalogs->addItems({QStringLiteral("Обучающая"), QStringLiteral("Контрольная")});
    bar->addWidget(cbAnalogs);
    bar->addWidget(PlainLabel(QStringLiteral("  Модель: "), bar));
    cbModel = new QComboBox(bar);
    cbModel->addItems(
        {QStringLiteral("Линейная"), QStringLiteral("Мультипликативная"), QStringLiteral("Экспоненциальная")});
    bar->addWidget(cbModel);
    layout->addWidget(bar);
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignTop);
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(0, 255, 255));
    chart->setBackgroundBrush(gradient);
    Series1 = new QScatterSeries(chart);
    Series1->setName(QStringLiteral("Рыночный показатель"));
    Series1->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    Series1->setColor(QColor(255, 255, 128));
    Series2 = new QScatterSeries(chart);
    Series2->setName(QStringLiteral("Расчетный показатель"));
    Series2->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    Series2->setColor(QColor(0, 255, 0));
    chart->addSeries(Series1);
    chart->addSeries(Series2);
    QValueAxis* x = axis(chart, Qt::AlignBottom, QStringLiteral("Объекты-аналоги"));
    x->setLabelsColor(Qt::transparent); // no labels, yet room for the title
    QValueAxis* y = axis(chart, Qt::AlignLeft, QStringLiteral("Удельная стоимость (руб./м2)"));
    // Qt attaches an axis to a series only if both are in the same chart, hence the addSeries
    // calls above.
    for (QScatterSeries* s : {Series1, Series2}) {
        s->attachAxis(x);
        s->attachAxis(y);
        // Later: the series must not change inside its own signal.
        connect(s, &QScatterSeries::clicked, this, [this](const QPointF& p) {
            // The point's x is its index in Points, taken here before a refill clears the series.
            const int index = int(std::lround(p.x()));
            QMetaObject::invokeMethod(
                this, [this, index] { PointClicked(index); }, Qt::QueuedConnection);
        });
        connect(s, &QScatterSeries::hovered, this, [this](const QPointF& p, bool state) {
            const int i = int(std::lround(p.x()));
            if (state && i >= 0 && std::size_t(i) < Points.size())
                QToolTip::showText(QCursor::pos(), PlainTip(Points[std::size_t(i)].name), Chart);
        });
    }
    Chart = new QChartView(chart, this);
    layout->addWidget(Chart, 1);
    connect(cbAnalogs, &QComboBox::activated, this, [this] { FillChart(); });
    connect(cbModel, &QComboBox::activated, this, [this] { FillChart(); });
}

void TfrmModelGraph::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FillChart();
}

void TfrmModelGraph::FillChart()
{
    Series1->clear();
    Series2->clear();
    PointAnalogIDs.clear();
    // The combo index plus 1 is the model kind, 1 to 3, and entry 0 of the sample is the training
    // one, so reordering the entries would change what is drawn.
    Points = PointsOf ? PointsOf(cbModel->currentIndex() + 1, cbAnalogs->currentIndex() == 0)
                      : std::vector<ModelChartPoint>{};
    double lo = 0, hi = 1;
    bool first = true;
    // The first value replaces the default range of 0 to 1 instead of widening it, so values of
    // 500 and 700 give 500 to 700 and not 0 to 700.
    auto widen = [&](double v) {
        lo = first ? v : std::min(lo, v);
        hi = first ? v : std::max(hi, v);
        first = false;
    };
    for (std::size_t i = 0; i < Points.size(); ++i) {
        const ModelChartPoint& p = Points[i];
        PointAnalogIDs.push_back(p.analogId);
        Series1->append(double(i), p.market);
        widen(p.market);
        if (!p.computable)
            continue; // no calculated point: the analog's factor value is not known
        Series2->append(double(i), p.failed ? 0.0 : p.model);
        // Red for an excluded analog wins over yellow for a failed calculation, which is drawn at
        // 0.
        const QColor calculated = p.excluded ? QColor(255, 0, 0) : p.failed ? QColor(255, 255, 0) : QColor(0, 255, 0);
        // Analogs without a calculated point were skipped, so the new point's place in Series2 is
        // its count less 1 and not i.
        Series2->setPointConfiguration(Series2->count() - 1, QXYSeries::PointConfiguration::Color, calculated);
        widen(p.failed ? 0.0 : p.model);
    }
    // A margin of 5 percent, at least 1, so that equal values still give an axis with some height;
    // 500 to 700 is drawn as 490 to 710.
    const double pad = std::max((hi - lo) * 0.05, 1.0);
    const auto axes = Chart->chart()->axes();
    for (QAbstractAxis* a : axes) {
        // The constructor made both axes as QValueAxis, which the cast relies on. Three points at
        // 0, 1 and 2 get a horizontal range from -1 to 3.
        auto* v = static_cast<QValueAxis*>(a);
        if (a->alignment() == Qt::AlignBottom)
            v->setRange(-1, std::max<double>(double(Points.size()), 1));
        else
            v->setRange(lo - pad, hi + pad);
    }
}

void TfrmModelGraph::PointClicked(int index)
{
    if (index < 0 || std::size_t(index) >= PointAnalogIDs.size() || !ToggleAnalog)
        return;
    if (ToggleAnalog(PointAnalogIDs[std::size_t(index)]))
        FillChart();
}

TfrmFactorGraph::TfrmFactorGraph(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFactorGraph"));
    resize(725, 446);
    auto* layout = new QVBoxLayout(this);
    Chart = new QChartView(new QChart, this);
    Chart->chart()->legend()->setAlignment(Qt::AlignBottom);
    layout->addWidget(Chart);
}

void TfrmFactorGraph::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FillChart();
}

// Starts from an empty chart, axes included, and leaves it empty for a numeric factor.
void TfrmFactorGraph::FillChart()
{
    QChart* chart = Chart->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes())
        chart->removeAxis(a);
    IsNumeric = Factor.Numeric;
    Positions.clear();
    if (IsNumeric)
        return;
    chart->setTitle(ChartText(QStringLiteral("Метки для качественного фактора %1 (%2)").arg(Factor.ShortLabel, Factor.Name)));
    QValueAxis* x = axis(chart, Qt::AlignBottom, QString());
    x->setVisible(false);
    QValueAxis* y = axis(chart, Qt::AlignLeft, QStringLiteral("УПКС руб./м2"));
    std::vector<double> values;
    for (const QLABEL& l : Factor.Labels)
        values.push_back(l.Value);
    Positions = LabelChartPositions(values, 0, kPlotUnits);
    // Inverted limits that the first price replaces. If no price is drawn, lo stays above hi and
    // the range becomes 0 to 1.
    double lo = 3e10, hi = -3e10;
    auto attach = [&](QXYSeries* s) {
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
    };
    // Writes a text into the plot as the label of a one-point series with a tiny marker. It is
    // attached before its legend markers are hidden, since they exist only once the series is in
    // the chart.
    auto note = [&](double px, double py, const QString& text, const QColor& colour) {
        auto* s = new QScatterSeries(chart);
        s->append(px, py);
        s->setMarkerSize(1);
        s->setColor(colour);
        s->setPointLabelsFormat(text);
        s->setPointLabelsVisible(true);
        s->setPointLabelsClipping(false);
        attach(s);
        for (QLegendMarker* m : chart->legend()->markers(s))
            m->setVisible(false);
    };
    for (std::size_t g = 0; g < Factor.Labels.size(); ++g) {
        const QLABEL& label = Factor.Labels[g];
        const auto entry = std::find_if(Factor.Codes.begin(), Factor.Codes.end(),
                                        [&label](const auto& c) { return c.first.toInt() == label.Code; });
        // A label whose code has no entry gets no prices or mean here, yet the last loop still
        // writes its value. The colour goes by label index, so the other labels keep theirs.
        if (entry == Factor.Codes.end())
            continue;
        const QColor colour = kPalette[g % 9];
        const double px = Positions[g];
        auto* prices = new QScatterSeries(chart);
        prices->setName(label.ValueText + QStringLiteral("(") + QString::number(label.Code) + u')');
        prices->setColor(colour);
        prices->setMarkerSize(10);
        for (double v : entry->second) {
            prices->append(px, v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        attach(prices);
        // A bar of 40 plot units centred on the label's place, with the mean written 60 units to
        // the left: at 500 the bar runs from 480 to 520 and the text stands at 440.
        auto* mean = new QLineSeries(chart);
        mean->append(px - 20, label.MeanPrice);
        mean->append(px + 20, label.MeanPrice);
        QPen pen(colour);
        pen.setWidth(3);
        mean->setPen(pen);
        attach(mean);
        for (QLegendMarker* m : chart->legend()->markers(mean))
            m->setVisible(false);
        note(px - 60, label.MeanPrice, QString::asprintf("%G", label.MeanPrice), colour);
    }
    if (lo > hi)
        lo = 0, hi = 1;
    // Leaves room for the label values under the prices: prices from 1000 to 3000 give a margin of
    // 100, values written at 900 and an axis from 800 to 3100.
    const double pad = std::max((hi - lo) * 0.05, 1.0);
    for (std::size_t g = 0; g < Factor.Labels.size() && g < Positions.size(); ++g)
        note(Positions[g], lo - pad, QString::asprintf("%G", Factor.Labels[g].Value), Qt::black);
    x->setRange(-kPlotUnits * 0.02, kPlotUnits * 1.02);
    y->setRange(lo - 2 * pad, hi + pad);
}
