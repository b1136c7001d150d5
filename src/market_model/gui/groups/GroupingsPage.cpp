/*
 * Runs the page that splits land plots into a tree of groups by ranges of factor values. Control
 * flows downwards: the grouping chosen in the combo box loads the tree, the selected node becomes
 * the gID parameter of the factor data sets, and the current splitting factor decides which ranges
 * and histogram are shown. Commands write to the database, mostly through change(), and then read
 * the affected data sets, tree or charts again. The data sets are shared with other pages through
 * MarketModelData, so filters left on them are lifted here. An id of 0 stands for "nothing chosen"
 * throughout.
 */
#include "market_model/groups/GroupingsPage.h"
#include "grid/PlainText.h"
#include "shell/TableWrites.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "market_model/groups/GroupTree.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/groups/Groupings.h"
#include "market_model/MarketModelData.h"
#include "shell/Functions.h"
#include "market_model/MarketModelPageRows.h"
#include "shell/data/AbortOperation.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

namespace {

// A chart of counts: its title lines and the caption of its bottom axis.
QChart* newChart(const QString& title, const QString& bottom)
{
    auto* chart = new QChart;
    chart->setTitle(ChartText(title));
    QFont font = chart->titleFont();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    chart->setTitleFont(font);
    chart->legend()->hide();
    // The unconverted title and axis caption are kept as dynamic properties because showBars
    // replaces the whole chart and reads both back from the old one. A chart made without them
    // would lose its captions at the first redraw.
    chart->setProperty("title", title);
    chart->setProperty("bottomTitle", bottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    return chart;
}

// The chart starts with its title only; showBars adds the bars and axes later. The object name is
// also the name under which the drawing methods note the tables a chart was read from.
QChartView* makeChart(QWidget* parent, const QString& name, const QString& title, const QString& bottom)
{
    auto* view = new QChartView(newChart(title, bottom), parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(180);
    return view;
}

// One bar per count with its value above it (a new chart each time, so that
// nothing of the bars before stays).
void showBars(QChartView* view, const std::vector<CountBar>& bars)
{
    // The captions must be read before the old chart is deleted. QChartView takes ownership of the
    // new chart in setChart and gives up the previous one, so the delete below is what keeps
    // redraws from piling up charts.
    QChart* old = view->chart();
    QChart* chart = newChart(old->property("title").toString(), old->property("bottomTitle").toString());
    view->setChart(chart);
    delete old;
    // With no counts the chart keeps its title but gets neither series nor axes, which is how the
    // page shows that nothing is chosen.
    if (bars.empty())
        return;
    auto* set = new QBarSet(QString());
    set->setLabelColor(Qt::black); // above the bar, on the chart's background
    QStringList labels;
    // The highest count is gathered in the same pass as the bars and labels, so bar and category n
    // belong together. It stays 0 when all counts are 0.
    qint64 top = 0;
    for (const CountBar& b : bars) {
        *set << double(b.count);
        labels << b.label;
        top = std::max(top, b.count);
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    // Qt attaches an axis only to a series of the same chart, so the series and both axes are
    // added to the chart before the attachAxis calls further down.
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(ChartTexts(labels));
    x->setTitleText(ChartText(chart->property("bottomTitle").toString()));
    auto* y = new QValueAxis;
    // In two lines and the titles' smaller type: the caption stays whole
    // on the low chart of a 768-pixel screen.
    y->setTitleText(QStringLiteral("Кол-во<br>участков"));
    QFont font = y->titleFont();
    font.setPointSizeF(chart->titleFont().pointSizeF());
    y->setTitleFont(font);
    y->setLabelFormat(QStringLiteral("%d"));
    const CountAxis axis = CountAxisFor(top);
    y->setRange(0, double(axis.top));
    // Ticks are counted at both ends of the axis, so there is one more than the intervals: 5
    // intervals need 6 ticks. Without the extra one the labels would not fall on the interval
    // bounds.
    y->setTickCount(axis.intervals + 1);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

// Each pair in columns is a field name and its UTF-8 caption, in display order. The field is bound
// by name, and width is measured in widths of the digit zero, so columns follow the font. The
// caller still has to put the grid into a layout.
TPexDBGrid* makeGrid(QWidget* parent, const QString& name, DataSet* ds,
                     const std::vector<std::pair<const char*, const char*>>& columns, int width)
{
    auto* grid = new TPexDBGrid(parent);
    grid->setObjectName(name);
    grid->SetColCount(int(columns.size()));
    grid->SetFixedRows(1);
    grid->SetFixedCols(0);
    grid->Header.CaptionRow = 0;
    grid->SetDefaultRowHeight(18);
    grid->SetRowHeight(0, 22);
    grid->SetOptions((grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    for (int c = 0; c < int(columns.size()); ++c) {
        Field* f = ds->findField(QString::fromLatin1(columns[c].first));
        TPexField& column = grid->GetColumn(c).Field;
        // A field missing from the data set leaves its column unbound but still captioned, so the
        // column numbers used by callers do not shift.
        if (f) {
            f->setDisplayLabel(QString::fromUtf8(columns[c].second));
            f->setVisible(true);
            column.BindField(f);
        }
        column.SetCaption(QString::fromUtf8(columns[c].second));
        // The only column of a one-column grid is 40 zeros wide whatever width says; in wider
        // grids every column starts with the given width.
        grid->SetColWidth(c, grid->ZeroWidth() * (c == 0 && columns.size() == 1 ? 40 : width));
    }
    grid->SetDataSource(ds);
    return grid;
}

// Closing first makes the query run again with the parameters as they are now. The current record
// is not kept, so a caller that cares about it has to locate it afterwards.
void openAgain(DataSet* ds)
{
    if (ds->isActive())
        ds->close();
    OpenDataSet(*ds);
}

TTablePage::Setup groupsSetup()
{
    TTablePage::Setup s;
    s.buttons = 0;
    return s;
}

} // namespace

TfrmGroups::TfrmGroups(Tdm& module, QWidget* parent) : TTablePage(module, groupsSetup(), parent)
{
    setObjectName(QStringLiteral("frmGroups"));
    setWindowTitle(QStringLiteral("Группировка участков"));
    AddToolWidget(QStringLiteral("Label1"), PlainLabel(QStringLiteral(" Группировка "), ToolBar));
    cbGroups = new QComboBox(ToolBar);
    cbGroups->setObjectName(QStringLiteral("cbGroups"));
    cbGroups->setMinimumContentsLength(30);
    AddToolWidget(QStringLiteral("cbGroups"), cbGroups);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. Code
    // that changes the index itself therefore has to call cbGroupsSelect when the tree should
    // follow.
    connect(cbGroups, &QComboBox::activated, this, [this] { guarded([this] { cbGroupsSelect(); }); });
    tbAddGroup = AddCommandButton(
        QStringLiteral("tbAddGroup"), QStringLiteral("Добавить новую группировку"), [this] { tbAddGroupClick(); },
        QString(), QStyle::SP_FileDialogNewFolder);
    tbEditGroupName = AddCommandButton(
        QStringLiteral("tbEditGroupName"), QStringLiteral("Изменить название группировки"),
        [this] { tbEditGroupNameClick(); }, QString(), QStyle::SP_FileDialogDetailedView);
    tbDelGroup = AddCommandButton(
        QStringLiteral("tbDelGroup"), QStringLiteral("Удалить группировку"), [this] { tbDelGroupClick(); }, QString(),
        QStyle::SP_TrashIcon);

    // Charts above, the tree and the splitting below.
    auto* outer = new QSplitter(Qt::Vertical, this);
    auto* charts = new QWidget(outer);
    auto* chartRow = new QHBoxLayout(charts);
    chartRow->setContentsMargins(0, 0, 0, 0);
    FactorsChart = makeChart(charts, QStringLiteral("FactorsChart"),
                             QStringLiteral("Распределение земельных участков по выбранному фактору<br>в рамках группы"),
                             QStringLiteral("Номера диапазонов"));
    GroupsChart = makeChart(charts, QStringLiteral("GroupsChart"),
                            QStringLiteral("Распределение земельных участков<br>по группам"),
                            QStringLiteral("Группы земельных участков"));
    chartRow->addWidget(FactorsChart);
    chartRow->addWidget(GroupsChart);
    splitter_ = new QSplitter(Qt::Horizontal, outer);
    tv = new TGroupTree(false, splitter_);
    tv->SetRenamable(true);
    RegisterPart(QStringLiteral("tv"), tv);
    PageControl = new QTabWidget(splitter_);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({250, 700});
    outer->setStretchFactor(1, 1);
    // The cast is unchecked and relies on the base page having a QVBoxLayout. The stretch of 1
    // gives the charts and the tree the height that the tool bar leaves.
    static_cast<QVBoxLayout*>(layout())->addWidget(outer, 1);

    auto* splitting = new QWidget(PageControl);
    auto* row = new QHBoxLayout(splitting);
    row->setContentsMargins(0, 0, 0, 0);
    // Makes one half of the splitting tab: a holder with a tool bar on top. The holder is handed
    // back through the reference because BuildGrid later adds the grid below that bar.
    const auto side = [&](const QString& barName, QWidget*& holder) {
        holder = new QWidget(splitting);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QToolBar(holder);
        bar->setObjectName(barName);
        l->addWidget(bar);
        row->addWidget(holder, 1);
        return bar;
    };
    // Ties a tool button to a member function and runs it inside guarded, like the other commands
    // of the page, so handlers may throw to stop a command.
    const auto button = [this](QToolBar* bar, const char* name, const QString& hint, QStyle::StandardPixmap icon,
                               void (TfrmGroups::*handler)()) {
        QToolButton* b = AddBarButton(bar, QString::fromLatin1(name), hint);
        b->setIcon(style()->standardIcon(icon));
        connect(b, &QToolButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        return b;
    };
    QToolBar* factorsBar = side(QStringLiteral("ToolBar1"), factorsSide_);
    tbAddFactor = button(factorsBar, "tbAddFactor", QStringLiteral("Добавить фактор"), QStyle::SP_FileIcon,
                         &TfrmGroups::tbAddFactorClick);
    tbEditFactor = button(factorsBar, "tbEditFactor", QStringLiteral("Изменить фактор"),
                          QStyle::SP_FileDialogContentsView, &TfrmGroups::tbEditFactorClick);
    tbDelFactor = button(factorsBar, "tbDelFactor", QStringLiteral("Удалить фактор"), QStyle::SP_TrashIcon,
                         &TfrmGroups::tbDelFactorClick);
    factorsBar->addSeparator();
    tbBuildGroups = button(factorsBar, "tbBuildGroups", QStringLiteral("Разбить на группы"),
                           QStyle::SP_DialogApplyButton, &TfrmGroups::tbBuildGroupsClick);
    tbDelBreak = button(factorsBar, "tbDelBreak", QStringLiteral("Удалить разбиение"), QStyle::SP_DialogResetButton,
                        &TfrmGroups::tbDelBreakClick);
    QToolBar* rangesBar = side(QStringLiteral("ToolBar2"), rangesSide_);
    tbAddRange = button(rangesBar, "tbAddRange", QStringLiteral("Добавить диапазон для разбиения"),
                        QStyle::SP_FileIcon, &TfrmGroups::tbAddRangeClick);
    tbDelRange = button(rangesBar, "tbDelRange", QStringLiteral("Удалить диапазон для разбиения"),
                        QStyle::SP_TrashIcon, &TfrmGroups::tbDelRangeClick);
    rangesBar->addSeparator();
    tbEnterRange = button(rangesBar, "tbEnterRange", QStringLiteral("Записать изменения разбиения"),
                          QStyle::SP_DialogSaveButton, &TfrmGroups::tbEnterRangeClick);
    PageControl->addTab(splitting, QStringLiteral("Разбиение на группы"));
    rangesTab_ = new QWidget(PageControl);
    auto* rangesLayout = new QVBoxLayout(rangesTab_);
    rangesLayout->setContentsMargins(0, 0, 0, 0);
    PageControl->addTab(rangesTab_, QStringLiteral("Диапазоны факторов"));
    PageControl->setCurrentIndex(0);

    connect(tv, &TGroupTree::groupSelected, this, [this] { guarded([this] { tvChange(); }); });
    connect(tv, &TGroupTree::groupRenamed, this,
            [this](qint64 id, const QString& name) { guarded([this, id, name] { groupRenamed(id, name); }); });
    // The ranges of the current splitting factor were read again or stored.
    connect(&MarketData(module), &MarketModelData::rangesChanged, this, [this] {
        // The data set can announce new ranges while this page is hidden and has no grid yet; the
        // histogram query is then skipped.
        if (isVisible() || HasGrid())
            guarded([this] { DrawRangeHistogram(); });
    });
}

TfrmGroups::~TfrmGroups() = default;

// The base page works on the node's own factor ranges. The splitting factors and their ranges are
// extra data sets that this class opens and rereads itself.
DataSet* TfrmGroups::PageDataSet() const
{
    return MarketData(module()).adsGroupFactors;
}

void TfrmGroups::BuildGrid()
{
    // Builds three grids: the base page's Grid with the node's own ranges, and the two grids of
    // the splitting tab. Both splitting data sets are opened first, because makeGrid looks up
    // their fields by name.
    Tdm& m = module();
    // This page works on every own range, whatever another page filtered.
    MarketData(m).adsGroupFactors->setFiltered(false);
    for (DataSet* ds : {MarketData(m).adsNewFactors, MarketData(m).adsNewRanges})
        if (!ds->isActive())
            OpenDataSet(*ds);
    Grid = makeGrid(rangesTab_, QStringLiteral("DBGRanges"), MarketData(m).adsGroupFactors,
                    {{"FNo", "Код"},
                     {"Name", "Название фактора"},
                     {"MinValue", "Мин. значение"},
                     {"MaxValue", "Макс. значение"}},
                    16);
    // Overrides the common width of 16 for the factor's name, which needs more room than the code
    // and the bounds.
    Grid->SetColWidth(1, Grid->ZeroWidth() * 40);
    DBGNewFactors = makeGrid(factorsSide_, QStringLiteral("DBGNewFactors"), MarketData(m).adsNewFactors,
                             {{"Name", "Название фактора"}}, 40);
    DBGNewRanges = makeGrid(rangesSide_, QStringLiteral("DBGNewRanges"), MarketData(m).adsNewRanges,
                            {{"MinValue", "Мин. значение"}, {"MaxValue", "Макс. значение"}, {"GroupNo", "№ диапазона"}},
                            14);
    // makeGrid does not ask for editing; it is added for this grid alone, since the bounds of a
    // splitting range are typed in place.
    DBGNewRanges->SetOptions(DBGNewRanges->RequestedOptions | goEditing);
    factorsSide_->layout()->addWidget(DBGNewFactors);
    rangesSide_->layout()->addWidget(DBGNewRanges);
    // A row inserted in the ranges' grid (its Insert key) becomes the
    // button's new range of the node and factor: never a row of no node.
    connect(MarketData(m).adsNewRanges, &DataSet::stateChanged, this, [this](DataSetState state) {
        if (state != DataSetState::Insert)
            return;
        // The signal arrives while the data set is still entering the insert state, so cancelling
        // is put off to the event loop. By then the row may have been posted or cancelled, hence
        // the second check of the state.
        QMetaObject::invokeMethod(
            this,
            [this] {
                DataSet* ranges = MarketData(module()).adsNewRanges;
                if (ranges->state() != DataSetState::Insert)
                    return;
                // The blank row is dropped before the command runs, because tbAddRangeClick writes
                // the new range straight to the database and reads it back. With no node or factor
                // chosen the command returns and no row is left.
                ranges->cancel();
                guarded([this] { tbAddRangeClick(); });
            },
            Qt::QueuedConnection);
    });
    // Rows that restrict the node (or split an ancestor) in red.
    for (TPexDBGrid* grid : {Grid, DBGNewFactors})
        connect(grid, &TPexDBGrid::dataCellPainted, this,
                [this, grid](QPainter* painter, const QString& text, int, int row, const QRect& rect, bool selected) {
                    paintBreakRows(grid, painter, text, row, rect, selected);
                });
}

void TfrmGroups::CreateGrid()
{
    // The base call leaves the grid in the page's own layout, while this page wants it on the
    // second tab. Once the tab's layout holds the grid, a repeated call changes nothing.
    TTablePage::CreateGrid();
    if (!Grid || rangesTab_->layout()->indexOf(Grid) >= 0)
        return;
    layout()->removeWidget(Grid);
    rangesTab_->layout()->addWidget(Grid);
    Grid->show();
}

// Runs after a cell was painted and draws it once more in red when the record's Break field is
// true. It serves two grids, so the data set is picked by comparing the grid pointer.
void TfrmGroups::paintBreakRows(TPexDBGrid* grid, QPainter* painter, const QString& text, int row, const QRect& rect,
                                bool selected)
{
    DataSet* ds = grid == Grid ? MarketData(module()).adsGroupFactors : MarketData(module()).adsNewFactors;
    const Field* brk = ds->isActive() ? ds->findField(QStringLiteral("Break")) : nullptr;
    // Grid rows include the caption row, records do not: with one fixed row, grid row 3 is record
    // 2, and the caption row gives -1 and is left alone.
    const int record = row - grid->GetFixedRows();
    if (!brk || record < 0 || record >= ds->recordCount() || !ds->valueAt(record, brk).toBool())
        return;
    painter->save();
    // The cell is filled again first; otherwise the red text would lie over the text already
    // drawn. The selected brush keeps the highlight of the current row.
    painter->fillRect(rect, grid->palette().brush(selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(Qt::red);
    painter->drawText(rect.adjusted(3, 2, -1, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

void TfrmGroups::showEvent(QShowEvent* event)
{
    TTablePage::showEvent(event);
    if (!module().isConnected())
        return;
    guarded([this] {
        DataSet* own = MarketData(module()).adsGroupFactors;
        // Another page may have filtered the shared data set since this one was last shown, so the
        // filter is lifted at each showing, not just when the grid is built.
        if (own->filtered()) {
            own->setFiltered(false);
            own->setFilter(QString());
        }
        // Filled only while empty: FillGroupings drops the current choice, so refilling at each
        // showing would lose the user's grouping.
        if (cbGroups->count() == 0)
            FillGroupings();
    });
}

void TfrmGroups::ProjectLoaded(bool isCurrent)
{
    // No node of the new project is chosen yet: its grids stay empty.
    for (DataSet* ds : {MarketData(module()).adsGroupFactors, MarketData(module()).adsNewFactors})
        ds->setParam(QStringLiteral("gID"), 0);
    // The splitting factors are reopened here so that rows of the former project disappear at
    // once. The parameter was set to 0 just before, so the order of the two steps matters.
    if (module().isConnected() && MarketData(module()).adsNewFactors->isActive())
        openAgain(MarketData(module()).adsNewFactors);
    TTablePage::ProjectLoaded(isCurrent);
    FillGroupings();
    tv->Clear();
    RangeBarsShown.clear();
    GroupBarsShown.clear();
    // The tree is already empty, so both charts are redrawn from empty lists without a query.
    showBars(FactorsChart, {});
    showBars(GroupsChart, {});
}

// Gives the id stored with the current item, or 0 when none is current; callers test for 0 instead
// of looking at the index.
qint64 TfrmGroups::groupingId() const
{
    return cbGroups->currentIndex() >= 0 ? cbGroups->currentData().toLongLong() : 0;
}

void TfrmGroups::FillGroupings()
{
    cbGroups->clear();
    if (!module().isConnected())
        return;
    for (const GroupingItem& g : ReadGroupings(module().handle()))
        cbGroups->addItem(g.name, g.id);
    // Qt makes the first item added to an empty combo box current. Setting -1 undoes this, so that
    // no grouping seems chosen while the tree is still empty.
    cbGroups->setCurrentIndex(-1);
}

// Brings the tree and the groups chart in line with the combo box. Commands that change the
// structure of a grouping call it too, and then select the node they want, because the reload goes
// back to the first one.
void TfrmGroups::cbGroupsSelect()
{
    if (groupingId() == 0 || !module().isConnected())
        tv->Clear();
    else {
        tv->LoadGroupTree(module().handle(), groupingId());
        tv->SelectFirstNode();
    }
    DrawGroupsChart();
}

void TfrmGroups::tvChange()
{
    Tdm& m = module();
    if (!m.isConnected())
        return;
    // A bound typed on the node before is stored first; refused, it is dropped
    // and the new node is shown all the same.
    if (MarketData(m).adsNewRanges->isActive() && (MarketData(m).adsNewRanges->state() == DataSetState::Edit
                                       || MarketData(m).adsNewRanges->state() == DataSetState::Insert)) {
        // Only a refusal is swallowed; any other exception leaves this method and ends in guarded.
        // The post comes before the parameters change, while the edited row still belongs to the
        // node being left.
        try {
            PostDataSet(*MarketData(m).adsNewRanges);
        } catch (const AbortOperation&) {
        }
    }
    const qint64 node = tv->SelectedGroupId();
    // A node once split keeps its splitting ranges as they were built.
    const bool built = tv->SelectedHasChildren();
    MarketData(m).adsGroupFactors->setFiltered(false);
    MarketData(m).adsGroupFactors->setParam(QStringLiteral("gID"), node);
    openAgain(MarketData(m).adsGroupFactors);
    MarketData(m).adsNewFactors->setParam(QStringLiteral("gID"), node);
    openAgain(MarketData(m).adsNewFactors); // its scroll opens the ranges and redraws the histogram
    for (const char* name : {"MinValue", "MaxValue", "GroupNo"})
        if (Field* f = MarketData(m).adsNewRanges->findField(QString::fromLatin1(name)))
            f->setReadOnly(built);
    // With no splitting factor there is no record to scroll to, so nothing would replace the
    // ranges of the former node. They are closed here, and the histogram is drawn empty because
    // the current factor is 0.
    if (MarketData(m).adsNewFactors->recordCount() == 0) {
        MarketData(m).adsNewRanges->close();
        DrawRangeHistogram();
    }
}

void TfrmGroups::ReopenSplitting()
{
    // The factor is remembered before the rows are closed, as reopening loses the position. If it
    // has just been deleted, locate finds no match and the first check below decides whether any
    // ranges may stay open.
    const qint64 factor = currentSplittingFactor();
    openAgain(MarketData(module()).adsNewFactors);
    if (factor && MarketData(module()).adsNewFactors->recordCount() > 0)
        MarketData(module()).adsNewFactors->locate(QStringLiteral("FactorID"), {factor});
    if (MarketData(module()).adsNewFactors->recordCount() == 0) {
        MarketData(module()).adsNewRanges->close();
        DrawRangeHistogram();
    }
}

// Gives the factor of the current record, or 0 when the data set is closed or empty. Testing the
// record count first avoids reading a field where there is no record.
qint64 TfrmGroups::currentSplittingFactor() const
{
    DataSet* ds = MarketData(module()).adsNewFactors;
    return ds->isActive() && ds->recordCount() > 0 ? ds->fieldByName(QStringLiteral("FactorID"))->asLargeInt() : 0;
}

// Counts plots per range for the selected node and current factor. The list is cleared first, so a
// missing node, factor or connection gives an empty chart instead of the previous bars.
void TfrmGroups::DrawRangeHistogram()
{
    RangeBarsShown.clear();
    const qint64 factor = currentSplittingFactor();
    const qint64 node = tv->SelectedGroupId();
    if (factor && node && module().isConnected()) {
        // The watcher is created before the queries so that it covers all tables they read. Those
        // tables are then noted under the chart's name; a query placed above this line would not
        // be counted.
        TablesReadWhile reads(module().handle());
        GroupClauses clauses(module().handle());
        RangeBarsShown = RangeBars(clauses, node, factor);
        NoteTablesShown(QStringLiteral("FactorsChart"), reads.tables());
    }
    showBars(FactorsChart, RangeBarsShown);
}

// Depends on the grouping alone, not on the selected node, so it is redrawn after a reload of the
// tree but not when the user moves between nodes.
void TfrmGroups::DrawGroupsChart()
{
    GroupBarsShown.clear();
    if (groupingId() && module().isConnected()) {
        TablesReadWhile reads(module().handle());
        GroupClauses clauses(module().handle());
        GroupBarsShown = GroupBars(clauses, groupingId());
        NoteTablesShown(QStringLiteral("GroupsChart"), reads.tables());
    }
    showBars(GroupsChart, GroupBarsShown);
}

void TfrmGroups::ReadRowsAgain()
{
    // The base method knows only its data set. Both charts come from queries of their own and have
    // to be counted again separately.
    TTablePage::ReadRowsAgain();
    DrawGroupsChart();
    DrawRangeHistogram();
}

// Collects, as bits added to the base state, what exists and what is selected at this moment.
// Without a connection only the base bits are returned, as the rest needs the database or its
// rows.
quint32 TfrmGroups::IdleState() const
{
    quint32 state = TTablePage::IdleState();
    const Tdm& m = module();
    if (!m.isConnected())
        return state;
    // LIMIT 1 asks only whether there is a factor at all, which keeps the check cheap on a large
    // table.
    if (!QueryValue(m.handle(), QStringLiteral("SELECT 1 FROM Factors LIMIT 1")).isNull())
        state |= IdleFactorsRows;
    if (groupingId())
        state |= IdleGrouping;
    if (!tv->IsEmpty())
        state |= IdleTreeNodes;
    if (tv->SelectedGroupId()) {
        // A selected node is either a branch or a leaf, so exactly one of the two bits is set;
        // with no selection neither is.
        if (tv->SelectedHasChildren())
            state |= IdleBranchNode;
        else
            state |= IdleLeafNode;
    }
    if (MarketData(m).adsNewFactors->isActive() && MarketData(m).adsNewFactors->recordCount() > 0)
        state |= IdleNewFactorsRows;
    if (MarketData(m).adsNewRanges->isActive()) {
        state |= IdleNewRangesOpen;
        // Set from two ranges upwards: a single range leaves it clear, although the data set
        // counts as open.
        if (MarketData(m).adsNewRanges->recordCount() > 1)
            state |= IdleNewRangesMany;
        if (MarketData(m).adsNewRanges->state() == DataSetState::Edit)
            state |= IdleNewRangesEdit;
    }
    return state;
}

// Stores first and finishes the history operation afterwards, so an exception leaving the store
// means that no finished operation is recorded. The caller passes the start time, and the end time
// is taken after the write.
void TfrmGroups::change(const QString& operation, double start, const std::function<void(sqlite3* db)>& body)
{
    StoreWithDependentReset(module(), body);
    module().session().currentOperation.Finish(QString(), operation, NowTDateTime(), start, 1);
}

// ---- groupings -------------------------------------------------------------------

std::optional<QString> TfrmGroups::askText(const QString& caption, const QString& prompt, const QString& text)
{
    // When AskText is set, it answers in place of the dialog. In both cases nullopt means
    // cancelled, which differs from an accepted but empty text.
    if (AskText)
        return AskText(caption, prompt, text);
    QInputDialog dialog(this);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    if (auto* label = dialog.findChild<QLabel*>())
        label->setTextFormat(Qt::PlainText); // the prompt may name a grouping as typed
    dialog.setTextValue(text);
    // Wide enough for the whole caption beside the window's icon and
    // buttons: a title bar too narrow shows it cut in the middle. The box
    // takes its size from its layout, so its field is widened.
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setMinimumWidth(dialog.fontMetrics().horizontalAdvance(caption) * 3 / 2 + 140);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void TfrmGroups::tbAddGroupClick()
{
    if (!module().isConnected() || !mayChange())
        return;
    // A grouping is split by factors, so none can be added while the table of factors is empty.
    if (!(IdleState() & IdleFactorsRows))
        return;
    module().discardPendingReset(); // nothing here clears kind-3 values
    const std::optional<QString> typed
        = askText(QStringLiteral("Новая группировка"), QStringLiteral("Имя новой группировки"), QString());
    if (!typed || typed->trimmed().isEmpty())
        return;
    const QString name = typed->trimmed();
    const double start = NowTDateTime();
    qint64 id = 0;
    // The id is filled in by the body during the store. The combo box gets its new item only
    // afterwards, so a failed write that throws leaves no item without a stored grouping.
    change(HistoryOp::AddGroup, start, [&](sqlite3* db) { id = AddGrouping(db, name); });
    cbGroups->addItem(name, id);
    cbGroups->setCurrentIndex(cbGroups->count() - 1);
    // Setting the index in code does not raise activated, so the tree of the new grouping is
    // loaded by hand.
    cbGroupsSelect();
}

void TfrmGroups::tbEditGroupNameClick()
{
    if (!module().isConnected() || groupingId() == 0 || !mayChange())
        return;
    // Drops consent to a reset left over from an earlier command, so that it cannot count for this
    // one. The other writing commands do the same before they store.
    module().discardPendingReset();
    const double start = NowTDateTime();
    const std::optional<QString> typed = askText(QStringLiteral("Изменить название группировки"),
                                                 QStringLiteral("Другое имя группировки"), cbGroups->currentText());
    if (!typed)
        return;
    const QString name = typed->trimmed();
    // An empty name is refused, and an unchanged one ends here without a write or a history entry.
    // The comparison is made after trimming, so added outer blanks alone are no change.
    if (name.isEmpty() || name == cbGroups->currentText())
        return;
    const qint64 id = groupingId();
    change(HistoryOp::EditGroupName, start, [&](sqlite3* db) { RenameGroup(db, id, name); });
    const int index = cbGroups->currentIndex();
    cbGroups->setItemText(index, name);
    cbGroups->setCurrentIndex(index);
    if (QTreeWidgetItem* root = tv->topLevelItem(0)) {
        // Changing the text of a tree item raises the same signal as an edit by the user. Blocking
        // it keeps this rename from coming back as a second one through groupRenamed.
        const QSignalBlocker block(tv);
        root->setText(0, name);
    }
}

void TfrmGroups::tbDelGroupClick()
{
    if (!module().isConnected() || groupingId() == 0 || !mayChange())
        return;
    if (ShowMessageBox(QStringLiteral("Вы действительно хотите удалить выбранную группировку?"), MSG_QUESTION)
        != IDYES)
        return;
    module().discardPendingReset();
    const qint64 id = groupingId();
    change(HistoryOp::DelGroup, NowTDateTime(), [&](sqlite3* db) { DeleteGroupSubtree(db, id, false); });
    const int index = cbGroups->currentIndex();
    cbGroups->removeItem(index);
    // The next grouping moves into the freed place. Of three items, deleting index 0 keeps 0,
    // deleting index 2 gives 1; deleting the only item gives -1, and cbGroupsSelect then clears
    // the tree.
    cbGroups->setCurrentIndex(index < cbGroups->count() ? index : cbGroups->count() - 1);
    cbGroupsSelect();
    // The splitting factors are read again in any case, so that rows of the deleted nodes do not
    // stay in the grids.
    ReopenSplitting();
}

// Called after the user has already changed the text in the tree, so a refusal has to undo what is
// shown: the tree is loaded again from the database and the node reselected.
void TfrmGroups::groupRenamed(qint64 groupId, const QString& name)
{
    if (!module().isConnected())
        return;
    if (!module().changeRefusal().isEmpty()) {
        mayChange(); // says why
        cbGroupsSelect(); // the names as stored
        tv->SelectGroupNode(groupId);
        return;
    }
    module().discardPendingReset();
    // Stores directly and not through change(), so no history operation is finished for a rename
    // made in the tree.
    StoreWithDependentReset(module(), [&](sqlite3* db) { RenameGroup(db, groupId, name); });
}

// ---- splitting -----------------------------------------------------------------

bool TfrmGroups::addSplittingFactor(bool isNew)
{
    // Shared by the commands that add and change a factor. Returns true only after the choice was
    // stored; no node, no permission, a cancelled dialog or a factor id of 0 all give false with
    // nothing written.
    const qint64 node = tv->SelectedGroupId();
    if (!module().isConnected() || node == 0 || !mayChange())
        return false;
    module().discardPendingReset();
    const double start = NowTDateTime();
    // An empty value means that a factor is added; otherwise it names the factor whose ranges the
    // new choice replaces. It is read before the dialog opens and before any data set is reopened.
    const std::optional<qint64> replaced
        = isNew ? std::nullopt : std::optional<qint64>(currentSplittingFactor());
    const std::vector<SplitCandidate> candidates = SplitCandidates(module().handle(), node);
    const QString caption = isNew ? QStringLiteral("Добавить фактор") : QStringLiteral("Изменить фактор");
    std::optional<TfrmAddGroupFactor::Choice> choice;
    if (AskSplit)
        choice = AskSplit(caption, candidates);
    else {
        // The dialog is created at first use and kept; FormShow fills it with the candidates of
        // the current node each time.
        if (!dialog_)
            dialog_ = new TfrmAddGroupFactor(this);
        dialog_->setWindowTitle(caption);
        dialog_->FormShow(module().handle(), candidates);
        if (dialog_->exec() == QDialog::Accepted)
            choice = dialog_->Chosen();
    }
    if (!choice || choice->factorId == 0)
        return false;
    change(isNew ? HistoryOp::AddFactor : HistoryOp::EditFactor, start, [&](sqlite3* db) {
        WriteSplittingRanges(db, node, choice->factorId, choice->way, choice->value, replaced);
    });
    // ReopenSplitting would go back to the former factor, but here the one just chosen should be
    // current, so the rows are reopened and located directly.
    openAgain(MarketData(module()).adsNewFactors);
    MarketData(module()).adsNewFactors->locate(QStringLiteral("FactorID"), {choice->factorId});
    ReopenDataSet(MarketData(module()).adsGroupFactors);
    return true;
}

void TfrmGroups::tbAddFactorClick()
{
    addSplittingFactor(true);
}

void TfrmGroups::tbEditFactorClick()
{
    // Without a current factor there is nothing to replace, and the shared method would be given 0
    // as the factor to replace.
    if (currentSplittingFactor())
        addSplittingFactor(false);
}

void TfrmGroups::tbDelFactorClick()
{
    const qint64 node = tv->SelectedGroupId();
    // Node and factor are read before the question and the write, so the deletion applies to what
    // was selected when the command began.
    const qint64 factor = currentSplittingFactor();
    if (!module().isConnected() || !node || !factor || !mayChange())
        return;
    if (ShowMessageBox(QStringLiteral("Вы действительно хотите удалить выбранный фактор?"), MSG_QUESTION) != IDYES)
        return;
    module().discardPendingReset();
    change(HistoryOp::DelFactor, NowTDateTime(),
           [&](sqlite3* db) { DeleteSplittingFactor(db, node, factor); });
    ReopenDataSet(MarketData(module()).adsGroupFactors);
    ReopenSplitting();
}

void TfrmGroups::tbAddRangeClick()
{
    const qint64 node = tv->SelectedGroupId();
    const qint64 factor = currentSplittingFactor();
    if (!module().isConnected() || !node || !factor || !mayChange())
        return;
    module().discardPendingReset();
    qint64 id = 0;
    change(HistoryOp::AddRange, NowTDateTime(),
           [&](sqlite3* db) { id = AddSplittingRange(db, node, factor); });
    // Going back to the factor must come first, because its scroll opens the ranges in which the
    // new id is then located.
    ReopenSplitting();
    MarketData(module()).adsNewRanges->locate(QStringLiteral("ID"), {id});
}

void TfrmGroups::tbDelRangeClick()
{
    DataSet* ranges = MarketData(module()).adsNewRanges;
    if (!module().isConnected() || !ranges->isActive() || ranges->recordCount() == 0 || !mayChange())
        return;
    module().discardPendingReset();
    // An unfinished edit is dropped before the id is read. In the insert state the current record
    // would be the unsaved row, whose id does not name a stored range.
    if (ranges->state() != DataSetState::Browse)
        ranges->cancel();
    const qint64 id = ranges->fieldByName(QStringLiteral("ID"))->asLargeInt();
    change(HistoryOp::DelRange, NowTDateTime(), [&](sqlite3* db) { DeleteSplittingRange(db, id); });
    ReopenSplitting();
}

void TfrmGroups::tbEnterRangeClick()
{
    DataSet* ranges = MarketData(module()).adsNewRanges;
    // In the browse state nothing is pending, so the command ends without a history entry.
    if (!ranges->isActive() || ranges->state() == DataSetState::Browse)
        return;
    const double start = NowTDateTime();
    // A refused post throws AbortOperation, which skips both the redraw and the history entry. The
    // post does the storing itself, so change() is not used and the operation is finished below.
    PostDataSet(*ranges); // asks whether the kind-3 values may go when a bound changed
    DrawRangeHistogram();
    module().session().currentOperation.Finish(QString(), HistoryOp::EnterRange, NowTDateTime(), start, 1);
}

void TfrmGroups::tbBuildGroupsClick()
{
    const qint64 node = tv->SelectedGroupId();
    if (!module().isConnected() || !node || !mayChange())
        return;
    DataSet* ranges = MarketData(module()).adsNewRanges;
    // A bound still being typed is stored first, so that the groups are built from the ranges as
    // the user sees them. If the post is refused, its exception stops the command before anything
    // is built.
    if (ranges->isActive() && ranges->state() != DataSetState::Browse)
        PostDataSet(*ranges);
    // Comes after the post, which may have asked about a reset of its own; the question below is
    // then answered for building the groups alone.
    module().discardPendingReset();
    if (!ConfirmReset(module(), kKind3Results))
        return;
    std::vector<qint64> children;
    const bool root = tv->SelectedIsRoot();
    change(HistoryOp::BuildGroups, NowTDateTime(),
           [&](sqlite3* db) { children = BuildGroups(module().session(), db, node, root); });
    cbGroupsSelect();
    // The reload selected the first node; the last of the new groups is selected instead. When no
    // group was made, that first selection stays.
    if (!children.empty())
        tv->SelectGroupNode(children.back());
}

void TfrmGroups::tbDelBreakClick()
{
    const qint64 node = tv->SelectedGroupId();
    if (!module().isConnected() || !node || !mayChange())
        return;
    module().discardPendingReset();
    if (!ConfirmReset(module(), kKind3Results))
        return;
    if (ShowMessageBox(QStringLiteral("Вы действительно хотите удалить разбиение на группы?"), MSG_QUESTION)
        != IDYES) {
        module().discardPendingReset(); // the Yes above belonged to this command
        return;
    }
    // The flag is true here and false when a whole grouping is deleted: the groups below the node
    // go, while the node itself stays and is selected again at the end.
    change(HistoryOp::DelBreak, NowTDateTime(), [&](sqlite3* db) { DeleteGroupSubtree(db, node, true); });
    cbGroupsSelect();
    tv->SelectGroupNode(node);
}
