/*
 * Draws a bar chart of the page's stored specific values in its own window. The constructor builds
 * one bar series with a single bar set, and RefreshChart refills that set from Kind1ChartBars,
 * keeping the label list in step so that a bar's index also finds its hint. Showing the window or
 * choosing another diagram type redraws it, while the marks box only toggles the labels of the
 * bars already drawn.
 */
#include "parcels/kind1/formType1Graph.h"
#include "grid/PlainText.h"

#include "parcels/kind1/Kind1Page.h"
#include "parcels/kind1/formType1.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>
#include <limits>
#include <QValueAxis>
#include <cmath>

TfrmType1Graph::TfrmType1Graph(TfrmType1& page, QWidget* parent) : QWidget(parent, Qt::Window), page_(page)
{
    setObjectName(QStringLiteral("frmType1Graph"));
    setWindowTitle(QStringLiteral("Земельные участки 1 ВИ"));
    resize(800, 500);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(PlainLabel(QStringLiteral("Вид диаграммы"), this));
    cbTypeGraph = new QComboBox(this);
    cbTypeGraph->addItems({QStringLiteral("УПКС - Площадь участков"), QStringLiteral("УПКС - Количество участков")});
    cbTypeGraph->setCurrentIndex(0);
    top->addWidget(cbTypeGraph);
    cbMarks = new QCheckBox(QStringLiteral("Подписи"), this);
    cbMarks->setChecked(true);
    top->addWidget(cbMarks);
    top->addStretch(1);
    layout->addLayout(top);
    Chart = new QChart;
    Chart->legend()->hide();
    series_ = new QBarSeries(Chart);
    series_->setLabelsVisible(true);
    series_->setLabelsFormat(QStringLiteral("@value"));
    series_->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    set_ = new QBarSet(QString(), series_);
    set_->setColor(QColor(0xFF, 0x80, 0x00));
    series_->append(set_);
    Chart->addSeries(series_);
    ChartView = new QChartView(Chart, this);
    ChartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(ChartView, 1);
    // activated fires only when the user picks an entry, so a setCurrentIndex from code must be
    // followed by RefreshChart.
    connect(cbTypeGraph, &QComboBox::activated, this, [this] { RefreshChart(); });
    connect(cbMarks, &QCheckBox::toggled, series_, &QBarSeries::setLabelsVisible);
    // The index of the hovered bar is its position in the set, which is also its place in labels_.
    // Leaving a bar passes an empty text, and that hides the tooltip.
    connect(set_, &QBarSet::hovered, this, [this](bool on, int index) {
        QToolTip::showText(QCursor::pos(), PlainTip(on ? BarHint(index) : QString()), ChartView);
    });
}

QString TfrmType1Graph::Title() const
{
    QString title = page_.AreaAddressText();
    const QString unit = page_.CurrentUnitName();
    if (!title.isEmpty() && !unit.isEmpty())
        title += QStringLiteral(", ");
    return title + unit;
}

QList<double> TfrmType1Graph::BarValues() const
{
    QList<double> values;
    for (int i = 0; i < set_->count(); ++i)
        values << set_->at(i);
    return values;
}

QString TfrmType1Graph::BarHint(int index) const
{
    return index >= 0 && index < labels_.size() ? labels_[index] : QString();
}

void TfrmType1Graph::RefreshChart()
{
    Chart->setTitle(ChartText(Title()));
    series_->setLabelsVisible(cbMarks->isChecked());
    // The set is emptied rather than replaced, since its colour and the hover connection belong to
    // this one object. labels_ must be cleared with it, or hints would name bars of the previous
    // drawing.
    set_->remove(0, set_->count());
    labels_.clear();
    // removeAxis hands the axis back to the caller, so it has to be deleted here. Without this
    // step each redraw would add another pair of axes.
    for (QAbstractAxis* axis : Chart->axes()) {
        Chart->removeAxis(axis);
        delete axis;
    }
    Tdm& module = page_.Module();
    // With no connection the chart keeps its new title but has neither bars nor axes.
    if (!module.isConnected())
        return;
    const bool byArea = cbTypeGraph->currentIndex() == 0;
    const std::vector<Kind1ChartBar> bars
        = Kind1ChartBars(module.handle(), page_.CurrentUnitId(), KLADRToLikePattern(page_.AreaCode()));
    QStringList categories;
    double top = 0;
    for (const Kind1ChartBar& bar : bars) {
        // An area past the largest number has no height: its label says so.
        const bool past = byArea && !bar.area;
        // Heights are whole numbers, so an area of 1234.6 gives a bar of 1235. The area is
        // dereferenced only when it is present.
        const double value = past ? 0.0 : std::round(byArea ? *bar.area : double(bar.count));
        set_->append(value);
        top = std::max(top, value);
        const QString label = past ? bar.Label() + QStringLiteral(" (площадь больше наибольшего числа)") : bar.Label();
        labels_ << label;
        // Two values of one label still are two bars.
        QString category = label;
        // A bar category axis drops repeated categories, which would leave later bars without
        // their own place. Each repeat gets one more zero-width space: three bars labelled 5
        // become 5 with none, one and two of them. labels_ keeps the plain text.
        while (categories.contains(category))
            category += QChar(0x200B);
        categories << category;
    }
    auto* x = new QBarCategoryAxis(Chart);
    x->append(ChartTexts(categories));
    x->setTitleText(QStringLiteral("УПКС (руб./м2)"));
    auto* y = new QValueAxis(Chart);
    // A tenth is left free above the tallest bar, so a top of 200 gives a range up to 220. The cap
    // keeps the product from becoming infinite, and 1 avoids an empty range when there are no bars
    // or all are zero.
    y->setRange(0, top > 0 ? std::min(top * 1.1, std::numeric_limits<double>::max()) : 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(byArea ? QStringLiteral("Площадь (м2)") : QStringLiteral("Количество участков"));
    Chart->addAxis(x, Qt::AlignBottom);
    Chart->addAxis(y, Qt::AlignLeft);
    // An axis can be attached to the series only once both belong to the same chart, hence after
    // addAxis.
    series_->attachAxis(x);
    series_->attachAxis(y);
}

void TfrmType1Graph::ShowOver(QWidget* window)
{
    if (window)
        move(window->geometry().center() - rect().center());
    show();
    raise();
}

void TfrmType1Graph::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RefreshChart();
}
