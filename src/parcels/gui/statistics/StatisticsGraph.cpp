/*
 * Draws the table of a statistics page as a bar chart and keeps it in step with a group selector
 * and four check boxes. A click or a new selection leads to FillSeries(), which drops the old
 * series and axes, refreshes the selector and titles, and asks ChartSeriesOf() for the bars. The
 * result is kept in shown_, since HintAt() needs its row numbers later to name the node under the
 * mouse. The dialog holds a reference to the page and reads its table directly, so the page must
 * outlive it.
 */
#include "parcels/statistics/StatisticsGraph.h"
#include "grid/PlainText.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include "parcels/statistics/StatisticsPages.h"

namespace {

// Indexed by the value number of a series, so the order here has to match that numbering, and a
// fifth value would need a fifth colour.
const QColor kColours[4] = {QColor(255, 128, 128), QColor(128, 255, 128), QColor(128, 128, 192), QColor(255, 128, 255)};

} // namespace

TfrmStatGraph::TfrmStatGraph(const TStatisticsPage& page, QWidget* parent) : QDialog(parent), page_(page)
{
    setWindowTitle(QStringLiteral("Показатели по районам"));
    resize(802, 511);
    auto* top = new QHBoxLayout;
    lbVi = PlainLabel(page.SelectorLabel(), this);
    cbVi = new QComboBox(this);
    cbVi->setObjectName(QStringLiteral("cbVi"));
    cbVi->setMinimumContentsLength(12);
    cbVi->addItems(page.SelectorItems());
    // A selector without items gets index -1, as there is nothing to select.
    cbVi->setCurrentIndex(cbVi->count() > 0 ? page.InitialSelection() : -1);
    top->addWidget(lbVi);
    top->addWidget(cbVi);
    top->addSpacing(12);
    top->addWidget(PlainLabel(QStringLiteral("Показатели:"), this));
    const auto box = [this, top](const QString& text, const QString& hint, ChartBoxes::Box which) {
        auto* b = new QCheckBox(text, this);
        b->setToolTip(PlainTip(hint));
        top->addWidget(b);
        // clicked comes from the user's action and, unlike toggled, is not emitted by
        // setChecked(), so setBoxes() does not lead back into boxClicked().
        connect(b, &QCheckBox::clicked, this, [this, which](bool checked) { boxClicked(which, checked); });
        return b;
    };
    cbMin = box(QStringLiteral("Мин."), QStringLiteral("Минимальное значение УПКС"), ChartBoxes::Minimum);
    cbAv = box(QStringLiteral("Среднее"), QStringLiteral("Среднее значение УПКС"), ChartBoxes::Average);
    cbMax = box(QStringLiteral("Макс."), QStringLiteral("Максимальное значение УПКС"), ChartBoxes::Maximum);
    cbKol = box(QStringLiteral("Кол-во"), QStringLiteral("Количество участков"), ChartBoxes::Count);
    top->addStretch(1);
    setBoxes(ChartBoxes{});

    auto* chart = new QChart;
    QLinearGradient background(0, 0, 0, 1);
    // In this mode coordinates are fractions of the painted shape, so 0 to 1 runs from top to
    // bottom at whatever size the chart has.
    background.setCoordinateMode(QGradient::ObjectBoundingMode);
    background.setColorAt(0, Qt::white);
    background.setColorAt(1, QColor(255, 255, 128));
    chart->setBackgroundBrush(background);
    chart->legend()->hide();
    Chart = new QChartView(chart, this);
    Chart->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Chart, 1);
    // activated is emitted for a user's choice, not for setCurrentIndex(), so FillSeries() can
    // correct the index without calling itself.
    connect(cbVi, &QComboBox::activated, this, [this] { FillSeries(); });
    FillSeries();
}

ChartBoxes TfrmStatGraph::Boxes() const
{
    // The values are given by position and must keep the order minimum, average, maximum, count.
    return {cbMin->isChecked(), cbAv->isChecked(), cbMax->isChecked(), cbKol->isChecked()};
}

void TfrmStatGraph::setBoxes(const ChartBoxes& boxes)
{
    cbMin->setChecked(boxes.minimum);
    cbAv->setChecked(boxes.average);
    cbMax->setChecked(boxes.maximum);
    cbKol->setChecked(boxes.count);
}

void TfrmStatGraph::boxClicked(ChartBoxes::Box box, bool checked)
{
    if (inClick_)
        return;
    inClick_ = true;
    // Qt has already switched the clicked box, so Boxes() describes the state after the click;
    // ClickChartBox() turns it into the combination to be shown, which may differ.
    setBoxes(ClickChartBox(Boxes(), box, checked));
    inClick_ = false;
    FillSeries();
}

void TfrmStatGraph::updateTitles()
{
    // The leaves of the page may have changed: the selector follows them.
    const QStringList items = page_.SelectorItems();
    QStringList current;
    for (int i = 0; i < cbVi->count(); ++i)
        current << cbVi->itemText(i);
    // The list is refilled only when it differs. The choice is kept by position: index 4 with 3
    // items left becomes -1, which FillSeries() then turns into 0.
    if (items != current) {
        const int remembered = cbVi->currentIndex();
        cbVi->clear();
        cbVi->addItems(items);
        cbVi->setCurrentIndex(remembered < cbVi->count() ? remembered : -1);
    }
    Chart->chart()->setTitle(ChartText(ChartTitle(Boxes())));
}

void TfrmStatGraph::FillSeries()
{
    QChart* chart = Chart->chart();
    // The chart owns its series and deletes them here, with their bar sets and the hover
    // connection.
    chart->removeAllSeries();
    // A removed axis is no longer the chart's: it is freed here.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    // Done before the index is read, because refilling the selector can leave it at -1.
    updateTitles();
    if (cbVi->currentIndex() < 0 && cbVi->count() > 0)
        cbVi->setCurrentIndex(0);
    shown_ = ChartSeriesOf(page_.Table, cbVi->currentIndex(), Boxes());
    // With nothing to show the chart keeps its title but has no axes. The code below relies on a
    // first series being there.
    if (shown_.empty())
        return;
    auto* series = new QBarSeries;
    double top = 0;
    for (const ChartSeries& s : shown_) {
        auto* set = new QBarSet(QString());
        set->setColor(kColours[s.value]);
        set->setLabelColor(Qt::black);
        for (double v : s.values) {
            *set << v;
            top = std::max(top, v);
        }
        series->append(set);
    }
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    connect(series, &QBarSeries::hovered, this, [this](bool status, int index, QBarSet*) {
        const QString text = status ? HintAt(index) : QString();
        Chart->setToolTip(PlainTip(text));
        if (!text.isEmpty())
            QToolTip::showText(QCursor::pos(), PlainTip(text), Chart);
    });
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    // Labels come from the first series, as do the rows in HintAt(), so a bar's index means the
    // same node in both places.
    x->append(ChartTexts(shown_.front().labels));
    x->setTitleText(QStringLiteral("Район/Город (№ п/п)"));
    auto* y = new QValueAxis;
    // A tenth is added above the tallest bar for the labels outside the bar ends: a top of 200
    // gives an axis up to 220. If no value is above 0 the axis ends at 1, so that its range is not
    // empty.
    y->setRange(0, top > 0 ? top * 1.1 : 1);
    y->setTitleText(ChartText(ChartAxisTitle(Boxes())));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // A series can be attached only to an axis that the chart already has, so this follows both
    // addAxis() calls.
    series->attachAxis(x);
    series->attachAxis(y);
}

QString TfrmStatGraph::HintAt(int bar) const
{
    // Covers a chart without series and an index outside the bars; both give an empty hint.
    if (shown_.empty() || bar < 0 || bar >= int(shown_.front().rows.size()))
        return {};
    const int row = shown_.front().rows[bar];
    // The row number dates from the last FillSeries(), and the page's table may have become
    // shorter since, so it is checked against the present size.
    return row < int(page_.Table.rows.size()) ? page_.Table.rows[row].name : QString();
}
