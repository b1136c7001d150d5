/*
 * Calculates figures per address node and shows them in a grid with four columns per group and two
 * for the whole node. A page hands a function to calculate(), run() executes it as a job, and the
 * resulting table passes through showTable() to buildGrid() and bindColumns(). The function is
 * remembered in again_, so that computeAgain() can repeat it quietly when ViewFollow reports a
 * change, while calculating_ keeps one calculation from starting inside another. The derived pages
 * supply the captions and functions by segment, by kind and by the subgroups of a chosen grouping;
 * the last one also replaces the way of repeating.
 */
#include "parcels/statistics/StatisticsPages.h"
#include "grid/Guarded.h"
#include "grid/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "grid/ExportFileNames.h"
#include "grid/ExportToExcel.h"
#include "grid/PexDBGrid.h"
#include "grid/ViewFollow.h"
#include "parcels/statistics/DistrictCorrection.h"
#include "parcels/statistics/StatisticsJob.h"
#include "parcels/statistics/StatisticsGraph.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/TableWrites.h"
#include "shell/app/PageIdleRules.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrTree.h"

namespace {

// Length of one name's slot in names_, in UTF-16 units and with the closing zero, so a name shows
// at most 79 of them.
constexpr int kNameStride = 80;
constexpr int kHeaderRows = 3;

} // namespace

// ---- the common page ---------------------------------------------------------

TStatisticsPage::TStatisticsPage(Tdm& module, QWidget* parent) : QWidget(parent), module_(module)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    layout->addWidget(ToolBar, 0, Qt::AlignTop);
    // The follower asks for the handle through a function and gets null while no project is
    // connected, so it does not hold on to the handle of a closed one.
    follow_ = new ViewFollow(this, [this] { return module_.isConnected() ? module_.handle() : nullptr; },
                             [this](bool) { computeAgain(); });
    // A calculation's own writes (the correction's caps) are not followed
    // by another calculation inside it.
    follow_->Holds = [this] { return calculating_; };
    // The default source of nodes reads the program's address tree anew at each call, so a changed
    // tree is seen by the next calculation. The nodes are copied, which lets a job keep its own
    // list.
    Nodes = [] {
        std::vector<StatisticsNode> out;
        const KladrAddressTree& tree = ProgramKladrTree();
        for (int i = 0; i < tree.Count(); ++i)
            out.push_back({tree.NodeAt(i).text, tree.NodeAt(i).code});
        return out;
    };
}

TStatisticsPage::~TStatisticsPage() = default;

QToolButton* TStatisticsPage::addButton(const QString& name, const QString& hint, int icon,
                                        std::function<void()> handler)
{
    auto* button = new QToolButton(ToolBar);
    button->setToolTip(PlainTip(hint));
    button->setStatusTip(hint);
    button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    // The handler is copied into the connection, so the caller's function object need not live on.
    connect(button, &QToolButton::clicked, this, [this, handler] { guarded(handler); });
    addToolWidget(name, button);
    return button;
}

void TStatisticsPage::addChartAndExportButtons()
{
    tbGraph = addButton(QStringLiteral("tbGraph"), QStringLiteral("Диаграммы"), QStyle::SP_FileDialogDetailedView,
                        [this] { tbGraphClick(); });
    tbExportExcel = addButton(QStringLiteral("tbExportExcel"), QStringLiteral("Выгрузить данные в Excel"),
                              QStyle::SP_DialogSaveButton, [this] { tbExportExcelClick(); });
    tbSaveXML = addButton(QStringLiteral("tbSaveXML"), QStringLiteral("Выгрузить данные в XML"),
                          QStyle::SP_DriveNetIcon, [this] { tbSaveXMLClick(); });
}

// Records a tool under its name twice: the widget for Part(), and the toolbar's action for
// SetPartVisible(). A widget placed in a QToolBar has to be shown and hidden through that action,
// not by its own setVisible().
void TStatisticsPage::addToolWidget(const QString& name, QWidget* widget)
{
    widget->setObjectName(name);
    parts_.insert(name, widget);
    actions_.insert(name, ToolBar->addWidget(widget));
}

QWidget* TStatisticsPage::Part(const QString& name) const
{
    return parts_.value(name);
}

void TStatisticsPage::SetPartVisible(const QString& name, bool visible)
{
    if (QAction* a = actions_.value(name))
        a->setVisible(visible);
}

void TStatisticsPage::ModeChanged(const QString& action, const QString& header)
{
    (void)action;
    // Stored without headerChanged, unlike in setHeader(): here the text comes from outside the
    // page.
    header_ = header;
}

quint32 TStatisticsPage::IdleState() const
{
    return Grid ? quint32(IdleGrid) : 0u;
}

void TStatisticsPage::ProjectLoaded(bool isCurrent)
{
    (void)isCurrent;
    ClearFigures();
}

// Forgets the remembered calculation together with its figures, and the tables being followed with
// both. Otherwise a later write could bring back numbers that were just cleared.
void TStatisticsPage::ClearFigures()
{
    again_ = nullptr;
    follow_->SetTablesRead({});
    follow_->MarkRead();
    const int groups = Table.groupCount;
    Table = StatisticsTable{};
    Table.groupCount = groups; // the grid keeps its columns, without rows
    if (Grid)
        bindColumns();
}

void TStatisticsPage::setHeader(const QString& text)
{
    header_ = text;
    emit headerChanged(text);
}

std::vector<StatisticsNode> TStatisticsPage::nodes() const
{
    return Nodes ? Nodes() : std::vector<StatisticsNode>{};
}

void TStatisticsPage::guarded(const std::function<void()>& command)
{
    RunGuarded(command);
}

// The default selector numbers the groups from 1: three groups give "1", "2" and "3". The position
// in the list is the group's index.
QStringList TStatisticsPage::SelectorItems() const
{
    QStringList items;
    for (int k = 0; k < Table.groupCount; ++k)
        items << QString::number(k + 1);
    return items;
}

// Runs the work and remembers what to repeat after later changes: the second function if one is
// given, otherwise the work itself. A failed run leaves the earlier function in place, along with
// the earlier table. The second function is for work that writes and must not be repeated unasked.
bool TStatisticsPage::calculate(const Computation& work, Computation again, bool quiet)
{
    if (!run(work, quiet))
        return false;
    again_ = again ? std::move(again) : work;
    return true;
}

// Runs one calculation as a job and shows its table. It returns false, with the old table kept,
// when no project is connected, when another calculation is under way or when the job does not
// succeed. A quiet run reports neither errors, warnings nor messages, as the user did not ask for
// it.
bool TStatisticsPage::run(const Computation& work, bool quiet)
{
    if (!module_.isConnected() || calculating_)
        return false;
    calculating_ = true;
    // Resets the flag on every way out, an exception included; a flag left set would block all
    // later calculations of the page.
    const auto done = qScopeGuard([this] { calculating_ = false; });
    // The job is built from the database name, and the work receives its connection as an argument
    // and should use that one.
    const JobResult r = module_.jobs().run(std::make_unique<StatisticsJob>(module_.database().databaseName(), work),
                                           QStringLiteral("Расчёт статистики"));
    if (!r.Succeeded()) {
        // A result without error text ends silently.
        if (!r.error.isEmpty() && !quiet)
            ShowMessageBox(r.error, MSG_ERROR);
        return false;
    }
    StatisticsTable table = r.Value<StatisticsTable>();
    // The table carries the name of the database it was computed from.
    table.projectPath = module_.database().databaseName();
    // The follower learns which tables this result was read from and counts them as read, so that
    // only changes from here on make it stale.
    follow_->SetTablesRead(table.tablesRead);
    follow_->MarkRead();
    showTable(std::move(table));
    if (quiet)
        return true;
    if (!Table.warning.isEmpty())
        ShowMessageBox(Table.warning, MSG_ERROR);
    if (!Table.messages.isEmpty()) {
        // Messages go to the log if a receiver is set, otherwise into one message box with a line
        // for each.
        if (ShowLog)
            ShowLog(Table.messages);
        else
            ShowMessageBox(Table.messages.join(QStringLiteral("\r\n")), MSG_INFO);
    }
    return true;
}

void TStatisticsPage::computeAgain()
{
    if (!ComputeAgain())
        follow_->MarkStale(); // tried again at the next write or showing
}

// True means that nothing is left to do: no calculation is remembered, no figures are shown, or
// the repeat succeeded. False makes computeAgain() mark the figures stale.
bool TStatisticsPage::ComputeAgain()
{
    return !again_ || Table.IsEmpty() || run(again_, true);
}

// Gives the table after bringing it up to date. If the repeat fails, the caller still gets the
// previous figures.
const StatisticsTable& TStatisticsPage::StoredTable()
{
    if (module_.isConnected() && !Table.IsEmpty() && again_) {
        // Another program's commits since the last look count too.
        LookForOtherWriters(module_.handle());
        if (follow_->Stale()) {
            // Marked as read before the calculation, since computeAgain() marks the figures stale
            // again on failure; in the opposite order that mark would be wiped out.
            follow_->MarkRead();
            computeAgain();
        }
    }
    return Table;
}

void TStatisticsPage::showTable(StatisticsTable table)
{
    Table = std::move(table);
    // Two leading columns, four per group and two closing ones: 3 groups give 4 * 3 + 4 = 16.
    const int columns = 4 * Table.groupCount + 4;
    // The layout and captions are set when the grid is built, so another number of columns needs a
    // new grid. With the same number the old grid stays and just gets new data.
    if (Grid && Grid->GetColCount() != columns) {
        delete Grid;
        Grid = nullptr;
    }
    if (!Grid)
        buildGrid();
    bindColumns();
}

void TStatisticsPage::buildGrid()
{
    const int n = Table.groupCount;
    const int columns = 4 * n + 4;
    Grid = new TPexDBGrid(this);
    Grid->setObjectName(QStringLiteral("DBSSInfo"));
    Grid->setToolTip(PlainTip(AverageRuleText()));
    Grid->SetColCount(columns);
    Grid->SetFixedRows(kHeaderRows);
    Grid->SetDefaultRowHeight(18);
    Grid->SetFixedCols(2);
    Grid->Header.CaptionRow = 1;
    Grid->SetRowHeight(0, 22);
    Grid->SetRowHeight(1, 22);
    Grid->SetOptions((Grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);

    // Width is given in characters and turned into pixels by the width of a zero. Columns set up
    // here are read-only, because they show calculated values.
    const auto setup = [this](int c, const QString& caption, int width, quint8 alignment) {
        TPexField& f = Grid->GetColumn(c).Field;
        f.SetCaption(caption);
        f.SetWidth(width);
        f.SetAlignment(alignment);
        f.SetReadOnly(true);
        Grid->SetColWidth(c, Grid->ZeroWidth() * width);
    };
    TPexField& number = Grid->GetColumn(0).Field;
    number.SetKind(TPexField::KindRowNumber);
    number.SetDisplayFormat(QStringLiteral("0"));
    setup(0, QStringLiteral("№ п/п"), 8, 2);
    setup(1, QStringLiteral("Регион/Район/Город"), 32, 0);
    const QString captions[4]
        = {QStringLiteral("Мин."), QStringLiteral("Среднее"), QStringLiteral("Макс."), QStringLiteral("Кол-во")};
    // Group k starts at column 2 + 4 * k, so group 1 takes columns 6 to 9. Its title in row 0 is
    // merged over the first column and the 3 after it.
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < 4; ++i)
            setup(2 + 4 * k + i, captions[i], 10, 1);
        Grid->Header.MergeCells(2 + 4 * k, 0, 3, 0);
        Grid->GetHeaderCell(2 + 4 * k, 0).Text = GroupCaption(k);
    }
    setup(columns - 2, QStringLiteral("Среднее"), 10, 1);
    setup(columns - 1, QStringLiteral("Кол-во"), 10, 1);
    for (int c : {0, 1, columns - 2, columns - 1})
        Grid->Header.MergeCells(c, 1, 0, 1); // the caption fills header rows 0 and 1
    // The last header row numbers the columns from 1 with two digits: "01", "02" and so on.
    for (int c = 0; c < columns; ++c)
        Grid->GetHeaderCell(c, 2).Text = QString::asprintf("%02d", c + 1);
    RefreshFormats();
    // The cast holds because the constructor gave the page a QVBoxLayout; the stretch of 1 lets
    // the grid take the height left by the toolbar.
    static_cast<QVBoxLayout*>(layout())->addWidget(Grid, 1);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    Grid->show();
}

// Sets the number format of the value columns from the project's cost settings, and can be called
// again when those change. Without a grid it does nothing.
void TStatisticsPage::RefreshFormats()
{
    if (!Grid)
        return;
    const QString specific = module_.isConnected() ? MakeCostDisplayFormats(module_.database(), true).specificValue
                                                   : MakeCostDisplayFormat(4, true);
    for (int c = 2; c < Grid->GetColCount(); ++c) {
        // Tells counts from costs. With 2 groups the grouped columns are 2 to 9, and (5 - 2) % 4
        // and (9 - 2) % 4 are both 3, so 5 and 9 are counts. Of the closing columns 10 and 11 only
        // the last is one.
        const bool count = (c >= 2 + 4 * Table.groupCount) ? c == Grid->GetColCount() - 1 : (c - 2) % 4 == 3;
        Grid->GetColumn(c).Field.SetDisplayFormat(count ? QStringLiteral("#;#;-") : specific);
    }
    Grid->viewport()->update();
}

// Copies the table into one flat array of names and one array per value column, then binds the
// grid to them. The grid is given pointers to these members, so whenever they are refilled the
// columns have to be bound again, as happens here. The grid must already exist and have 4 *
// groupCount + 4 columns.
void TStatisticsPage::bindColumns()
{
    const int rows = int(Table.rows.size());
    const int n = Table.groupCount;
    // At least one row is reserved even for an empty table, so the bound arrays are never empty;
    // the row count set below still shows no data rows.
    names_.assign(size_t(std::max(rows, 1)) * kNameStride, 0);
    columns_.assign(size_t(4 * n + 2), std::vector<double>(size_t(std::max(rows, 1)), 0.0));
    for (int r = 0; r < rows; ++r) {
        const DistrictStats& row = Table.rows[r];
        const QString name = row.name.left(kNameStride - 1);
        // Row r starts at r * 80, so row 2 starts at 160. The array was filled with zeros, so the
        // cut to 79 units leaves a closing zero after the name.
        std::copy(name.utf16(), name.utf16() + name.size(), names_.begin() + qsizetype(r) * kNameStride);
        for (int k = 0; k < n; ++k) {
            // Value arrays are numbered without the two leading grid columns: array 4 * k belongs
            // to grid column 4 * k + 2, which is why the binding below uses c - 2.
            columns_[4 * k][r] = row.minimum[k];
            columns_[4 * k + 1][r] = row.average[k];
            columns_[4 * k + 2][r] = row.maximum[k];
            columns_[4 * k + 3][r] = row.count[k];
        }
        columns_[4 * n][r] = row.nodeAverage;
        columns_[4 * n + 1][r] = row.nodeCount;
    }
    Grid->GetColumn(1).Field.BindWideCharArray(&names_);
    Grid->GetColumn(1).Field.SetStride(kNameStride);
    for (int c = 2; c < Grid->GetColCount(); ++c) {
        Grid->GetColumn(c).Field.BindDoubleArray(&columns_[c - 2]);
        Grid->GetColumn(c).Field.SetStride(1);
    }
    // The header rows count as grid rows: 25 nodes give 28.
    Grid->SetRowCount(kHeaderRows + rows);
    Grid->viewport()->update();
}

void TStatisticsPage::tbGraphClick()
{
    // The chart refers to this page and reads its table. It lives on the stack just for the time
    // of exec(), so it cannot outlive the page's call.
    TfrmStatGraph graph(*this, this);
    graph.exec();
}

void TStatisticsPage::tbExportExcelClick()
{
    if (!Grid)
        return;
    StoredTable();
    const std::vector<StatisticsNode> tree = nodes();
    const QString region = tree.empty() ? QString() : tree.front().name;
    ExportToExcel(*Grid, ValidFileName(header_ + QStringLiteral(" (") + region + QStringLiteral(")")), QString());
}

void TStatisticsPage::tbSaveXMLClick()
{
    emit exportXMLRequested();
}

// Names the XML button when it is visible but nothing is connected to exportXMLRequested, in which
// case a click would have no effect. A hidden button is not reported.
QStringList TStatisticsPage::UnsetHooks() const
{
    const QAction* action = actions_.value(QStringLiteral("tbSaveXML"));
    if (action && action->isVisible()
        && !isSignalConnected(QMetaMethod::fromSignal(&TStatisticsPage::exportXMLRequested)))
        return {QStringLiteral("tbSaveXML")};
    return {};
}

// ---- by segment ----------------------------------------------------------------

TfrmStatInfo::TfrmStatInfo(Tdm& module, QWidget* parent) : TStatisticsPage(module, parent)
{
    setObjectName(QStringLiteral("frmStatInfo"));
    tbSSInfo = addButton(QStringLiteral("tbSSInfo"),
                         QStringLiteral("Показатели в разрезе сегментов без учета коррекции УПКС"),
                         QStyle::SP_BrowserReload, [this] { tbSSInfoClick(); });
    tbSSInfoCheck = addButton(QStringLiteral("tbSSInfoCheck"),
                              QStringLiteral("Показатели в разрезе сегментов с учетом коррекции УПКС"),
                              QStyle::SP_DialogApplyButton, [this] { tbSSInfoCheckClick(); });
    addChartAndExportButtons();
}

QString TfrmStatInfo::GroupCaption(int group) const
{
    return QStringLiteral("Сегмент %1").arg(group + 1);
}

// Writes the district correction and shows the figures that result. As this changes stored
// averages, the user has to confirm it, and then the project must allow changes. The start time is
// taken before the job, so that the history entry covers its whole run.
void TfrmStatInfo::tbSSInfoClick()
{
    setHeader(QStringLiteral("Показатели в разрезе сегментов без учета коррекции УПКС"));
    if (ShowMessageBox(QStringLiteral("В процессе формирования данных будут изменены средние значения по районам, "
                                      "которые повлияют на итоговую стоимость объектов в сегментах с кодами расчета "
                                      "\"01:182, 03:012, 03:093, 06:091, 06:093, 07:041, 07:051\"!!!\r\n"
                                      "Продолжить выполнение команды?"),
                       MSG_QUESTION)
        != IDYES)
        return;
    Tdm& m = module();
    if (const QString refusal = m.changeRefusal(); !refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        return;
    }
    const TDateTime start = NowTDateTime();
    const Session session = m.session();
    // The nodes and the session are copied here, before the job starts, and the functions work on
    // these copies.
    const std::vector<StatisticsNode> tree = nodes();
    const bool ran = calculate(
        [session, tree](const QSqlDatabase& db, Feedback& feedback) {
            return RunDistrictCorrection(db, session, tree, &feedback).statistics;
        },
        // Followed without the caps written again: the correction is the user's.
        [tree](const QSqlDatabase& db, Feedback& feedback) {
            return ComputeDistrictStatistics(db, tree, StatisticsGrouping::Segment, false, &feedback);
        });
    // False also covers a lost connection and a calculation already running, so none of these
    // leaves an entry in the history.
    if (!ran)
        return;
    // Only a correction that was written is recorded.
    m.session().currentOperation.Finish(QString(), HistoryOp::SSInfo, NowTDateTime(), start, 1);
}

void TfrmStatInfo::tbSSInfoCheckClick()
{
    setHeader(QStringLiteral("Показатели в разрезе сегментов с учетом коррекции УПКС"));
    const std::vector<StatisticsNode> tree = nodes();
    // No second function is given, so this same calculation is the one repeated after later
    // changes.
    calculate([tree](const QSqlDatabase& db, Feedback& feedback) {
        return ComputeDistrictStatistics(db, tree, StatisticsGrouping::Segment, true, &feedback);
    });
}

// ---- by kind -------------------------------------------------------------------

TfrmStatInfo2::TfrmStatInfo2(Tdm& module, QWidget* parent) : TStatisticsPage(module, parent)
{
    setObjectName(QStringLiteral("frmStatInfo2"));
    tbSSInfo = addButton(QStringLiteral("tbSSInfo"), QStringLiteral("Показатели в разрезе видов расчетов"),
                         QStyle::SP_BrowserReload, [this] { tbSSInfoClick(); });
    addChartAndExportButtons();
}

QString TfrmStatInfo2::GroupCaption(int group) const
{
    // Groups are counted from 0 and kinds from 1, so group 4 is captioned as kind 5.
    return QStringLiteral("Вид расчета %1").arg(group + 1);
}

void TfrmStatInfo2::tbSSInfoClick()
{
    setHeader(QStringLiteral("Показатели в разрезе видов расчетов"));
    const std::vector<StatisticsNode> tree = nodes();
    calculate([tree](const QSqlDatabase& db, Feedback& feedback) {
        return ComputeDistrictStatistics(db, tree, StatisticsGrouping::Kind, true, &feedback);
    });
}

// ---- by kind-3 subgroups -------------------------------------------------------

TfrmStatInfo3::TfrmStatInfo3(Tdm& module, QWidget* parent) : TStatisticsPage(module, parent)
{
    setObjectName(QStringLiteral("frmStatInfo3"));
    // The label and the list share one panel, so that SetPartVisible() shows or hides them
    // together under one name.
    auto* panel = new QWidget(ToolBar);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(PlainLabel(QStringLiteral("Группировка"), panel));
    cbGroups = new QComboBox(panel);
    cbGroups->setObjectName(QStringLiteral("cbGroups"));
    cbGroups->setMinimumContentsLength(30);
    row->addWidget(cbGroups);
    addToolWidget(QStringLiteral("Panel1"), panel);
    // activated is emitted for a user's choice only, so refilling the list in readGroupings() does
    // not start a calculation.
    connect(cbGroups, &QComboBox::activated, this, [this] { guarded([this] { cbGroupsSelect(); }); });
    tbSSInfo = addButton(QStringLiteral("tbSSInfo"), QStringLiteral("Обновить данные..."), QStyle::SP_BrowserReload,
                         [this] { tbSSInfoClick(); });
    addChartAndExportButtons();
}

QString TfrmStatInfo3::GroupCaption(int group) const
{
    // The captions come from the leaves of the last result; an index beyond them gives an empty
    // caption.
    return group < int(Subgroups.size()) ? Subgroups[group].name : QString();
}

// Offers the leaves by name instead of by number. The order is that of Subgroups, so a position
// here is still the group's index in the table.
QStringList TfrmStatInfo3::SelectorItems() const
{
    QStringList items;
    for (const SubgroupLeaf& leaf : Subgroups)
        items << leaf.name;
    return items;
}

// Refills the list with the top-level groupings and restores the choice, either by name or by ID.
// The old choice has to be saved first, as clear() loses it. If it is not found again, or there
// was none, nothing is selected.
void TfrmStatInfo3::readGroupings(bool byText)
{
    const bool chosen = cbGroups->currentIndex() >= 0;
    const QString text = chosen ? cbGroups->currentText() : QString();
    const QVariant id = chosen ? cbGroups->currentData() : QVariant();
    cbGroups->clear();
    {
        SqlStatement st(module().handle(),
                        QStringLiteral("SELECT ID, \"Name\" FROM Groups3 WHERE ParentID IS NULL OR ParentID = 0 "
                                       "ORDER BY ID"));
        while (st.step())
            cbGroups->addItem(st.value(1).toString(), st.int64(0));
    }
    // If the grouping with ID 7 was chosen and has been renamed, the search by ID still finds it,
    // while the search by name gives -1.
    cbGroups->setCurrentIndex(!chosen ? -1 : byText ? cbGroups->findText(text) : cbGroups->findData(id));
}

// Refills the groupings and calculates the chosen one, both on showing the page and after a
// project is loaded. Without a choice cbGroupsSelect() only sets the header and empties the
// leaves.
void TfrmStatInfo3::FormShow()
{
    if (!module().isConnected())
        return;
    readGroupings(true);
    cbGroupsSelect();
}

// Replaces the base's repeat: the groupings are read again first, and the calculation is built
// afresh for the chosen ID instead of running again_. calculate() still has to set again_, because
// StoredTable() looks at it before asking for a repeat.
bool TfrmStatInfo3::ComputeAgain()
{
    // With no project, or with neither figures nor leaves, there is nothing to repeat. That counts
    // as done, so the follower is not marked stale.
    if (!module().isConnected() || (Table.IsEmpty() && Subgroups.empty()))
        return true;
    readGroupings(false);
    if (cbGroups->currentIndex() < 0) {
        // The grouping computed is gone.
        Subgroups.clear();
        ClearFigures();
        return true;
    }
    return select(true);
}

void TfrmStatInfo3::cbGroupsSelect()
{
    select(false);
}

// Calculates the chosen grouping, quietly when it follows a change. Having no choice or no project
// is not a failure: the leaves are emptied and true is returned.
bool TfrmStatInfo3::select(bool quiet)
{
    setHeader(QStringLiteral("Показатели в разрезе подгрупп 3-го вида расчета"));
    if (cbGroups->currentIndex() < 0 || !module().isConnected()) {
        Subgroups.clear();
        return true;
    }
    delete Grid; // its columns follow the leaves
    Grid = nullptr;
    const std::vector<StatisticsNode> tree = nodes();
    // The item's data is the grouping's ID, put there by readGroupings().
    const qint64 grouping = cbGroups->currentData().toLongLong();
    // The groupings are the market model's: its part gives the leaves' ranges.
    const SubgroupRangeSource* source = module().findPart<SubgroupRangeSource>();
    if (!source)
        throw DatabaseError(QStringLiteral("Группировки модели рынка недоступны"));
    // The leaves are collected by the job, with their ranges and the parcels.
    return calculate([tree, grouping, source](const QSqlDatabase& db, Feedback& feedback) {
        // The tree and the ID are copies, but the source is captured as a pointer, so the part
        // that gives the ranges must live until the job ends.
        return ComputeGroupingStatistics(db, tree, grouping, *source, &feedback);
    }, {}, quiet);
}

void TfrmStatInfo3::showTable(StatisticsTable table)
{
    // Set before the base call for two reasons: buildGrid() asks GroupCaption() for these names,
    // and the table is moved away by that call.
    Subgroups = table.leaves; // the captions of the grid's columns
    TStatisticsPage::showTable(std::move(table));
}

void TfrmStatInfo3::showEvent(QShowEvent* event)
{
    // FormShow() then follows from the event loop through a timer without delay. The page is the
    // timer's context, so the call is dropped if the page is destroyed first.
    TStatisticsPage::showEvent(event);
    // After the page is on the screen: the calculation shows its progress.
    QTimer::singleShot(0, this, [this] { guarded([this] { FormShow(); }); });
}

void TfrmStatInfo3::ProjectLoaded(bool isCurrent)
{
    TStatisticsPage::ProjectLoaded(isCurrent);
    Subgroups.clear();
    // Emptying the list also drops the choice, so FormShow() does not look for a grouping of the
    // former project by its name in the new one.
    cbGroups->clear();
    if (isCurrent)
        guarded([this] { FormShow(); });
}
