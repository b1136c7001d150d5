/*
 * One grid serves two views, and CalculationView tells them apart wherever they differ. BaseSql
 * and OwnCondition give the query its text and condition: the list is limited by the KLADR area,
 * the calculation view by the node selected in the tree. There cbGroups loads the tree, a new
 * selection opens the query again, and the valuation and the export start from that same
 * selection. The hide and show events save and restore widths and position for each view, until
 * another project is loaded.
 */
#include "market_model/kind3/formType3.h"
#include "grid/PlainText.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "market_model/FactorGrid.h"
#include "market_model/FactorHelpers.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupClause.h"
#include "market_model/groups/GroupTree.h"
#include "market_model/groups/GroupTreeView.h"
#include "market_model/kind3/Kind3ListPage.h"
#include "parcels/CostChain.h"
#include "parcels/ListPageParts.h"
#include "shell/Functions.h"
#include "market_model/MarketModelPageRows.h"
#include "shell/app/PageModes.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/DistrictExport.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The columns before the factor columns; parcel columns are changed on the
// parcel pages, here only the factor values.
std::vector<ListColumnDef> type3Columns()
{
    // The order of the appends below is the order of the columns: these, the current cost, the
    // cost columns, then the descriptive ones.
    std::vector<ListColumnDef> c = {
        {"CadastralNo2", "Кадастровый номер", 20, true},
        {"Area", "Площадь||участка||(м2)", 12, true},
        {"SegmentNo", "Номер||сегмента", 10, true},
        {"CodeCalcVRI", "Код||расчета||вида исп.", 10, true},
    };
    AppendCurrentCostColumns(c, 16);
    CostColumnsLook look;
    look.correctionsReadOnly = true;
    AppendCostColumns(c, look);
    const ListColumnDef after[] = {
        {"DateRecord", "Дата учета", 12, true},
        {"Name", "Наименование", 30, true},
        {"Address", "Адрес", 40, true},
        {"Elaboration", "Местоположение", 40, true},
        {"RazrIsp", "Разрешенное||использование", 20, true},
        {"RazrIspDoc", "Разрешенное||использование по||документу", 20, true},
        {"Right", "Сведения||о правах", 20, true},
        {"KLADRAddress", "Район по КЛАДР", 30, true},
    };
    c.insert(c.end(), std::begin(after), std::end(after));
    return c;
}

// The constructor hands the base a bare pointer and a count taken from two calls. The static
// vector makes both refer to the same array and keeps it alive as long as the pages.
const std::vector<ListColumnDef>& columnDefs()
{
    static const std::vector<ListColumnDef> columns = type3Columns();
    return columns;
}

// The mode name that CalculationView compares with; it also serves as the key of that view's saved
// state.
const QString kCalcView = QStringLiteral("aType3Calc");

// The export of the calculation view from the selected group on: the final
// groups after it in the tree's order.
class LeafWalk : public ExportUnits {
public:
    // The tree is held by reference. It is a child widget of the page, so it is deleted after
    // exportLeaves_, which is a member.
    explicit LeafWalk(const TGroupTree& tree) : tree_(tree) { }
    std::vector<ExportArea> areasAfter(const ExportArea& area) override
    {
        // The given area is not part of the result, and a code that is not in the tree gives an
        // empty list. With the nodes root, leaf 11, branch 12 and its leaf 13, starting from 11
        // gives only 13.
        std::vector<ExportArea> out;
        const std::vector<GroupTreeNode>& nodes = tree_.Nodes();
        int at = -1;
        for (int i = 0; i < int(nodes.size()); ++i)
            if (QString::number(nodes[i].id) == area.code)
                at = i;
        for (std::optional<int> next = at < 0 ? std::nullopt : NextLeafAfter(nodes, at); next;
             next = NextLeafAfter(nodes, *next))
            out.push_back({QString::number(nodes[*next].id), nodes[*next].name});
        return out;
    }
    std::vector<ExportUnit> unitsOf(const ExportArea&) override { return {}; }

private:
    const TGroupTree& tree_;
};

TTablePage::Setup type3Setup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btEdit | TTablePage::btFind | TTablePage::btFilter | TTablePage::btModify
        | TTablePage::btGridView | TTablePage::btLoadExcel | TTablePage::btExportExcel;
    s.editHint = QStringLiteral("Изменение таблицы");
    s.loadHint = QStringLiteral("Загрузка значений факторов стоимости из Excel");
    return s;
}

} // namespace

TfrmType3::TfrmType3(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TParcelListPageOf(tree, module, type3Setup(), columnDefs().data(), int(columnDefs().size()), parent)
{
    setObjectName(QStringLiteral("frmType3"));
    setWindowTitle(QStringLiteral("Земельные участки 3 ВР"));
    if (tbExportExcel)
        tbExportExcel->setToolTip(QStringLiteral("Выгрузить данные в Excel"));

    // The calculation view: its own tool bar and the group tree beside the grid.
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    // The cast relies on the base constructor having given the page a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, ToolBar2);
    RegisterPart(QStringLiteral("ToolBar2"), ToolBar2);
    ToolBar2->addWidget(PlainLabel(QStringLiteral(" Группировка "), ToolBar2));
    cbGroups = new QComboBox(ToolBar2);
    cbGroups->setObjectName(QStringLiteral("cbGroups"));
    cbGroups->setMinimumContentsLength(30);
    RegisterPart(QStringLiteral("cbGroups"), cbGroups, ToolBar2->addWidget(cbGroups));
    // Only a choice by the user arrives here. FillGroupings changes the index without loading a
    // tree, so its caller has to run cbGroupsSelect afterwards.
    connect(cbGroups, &QComboBox::activated, this, [this] { guarded([this] { cbGroupsSelect(); }); });
    const auto button = [this](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                               const std::function<void()>& handler) {
        QToolButton* b = AddBarButton(ToolBar2, QString::fromLatin1(name), hint);
        b->setIcon(style()->standardIcon(icon));
        // The connection keeps its own copy of the handler, since the argument is gone once the
        // button is made.
        connect(b, &QToolButton::clicked, this, [this, handler] { guarded(handler); });
        return b;
    };
    tbCalcCost = button("tbCalcCost", QStringLiteral("Рассчитать удельный показатель стоимости"), QStyle::SP_MediaPlay,
                        [this] { tbCalcCostClick(); });
    ToolBar2->addSeparator();
    // This handler and the two below read Grid at the click, not now, so they work with the grid
    // the page has by then.
    tbFind2 = button("tbFind2", QStringLiteral("Поиск и замена"), QStyle::SP_FileDialogContentsView,
                     [this] { FindIn(Grid); });
    tbGridView2 = button("tbGridView2", QStringLiteral("Управление отображением столбцов в таблице"),
                         QStyle::SP_FileDialogListView, [this] { ColumnsOf(Grid); });
    tbExportExcel2 = button("tbExportExcel2", QStringLiteral("Выгрузка данных в Excel"), QStyle::SP_DialogSaveButton,
                            [this] { ExportGrid(Grid); });
    ToolBar2->hide();
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    tv = new TGroupTree(true, Splitter1);
    tv->setMinimumWidth(120);
    tv->resize(249, tv->height());
    // Hidden until ModeChanged shows it for the calculation view.
    tv->hide();
    RegisterPart(QStringLiteral("tv"), tv);
    RegisterPart(QStringLiteral("Splitter1"), Splitter1);
    static_cast<QVBoxLayout*>(layout())->addWidget(Splitter1, 1);
    // Selecting a node is what reads its rows; ExportFile depends on this when it moves from group
    // to group. In the list view the tree has no say in the query.
    connect(tv, &TGroupTree::groupSelected, this, [this] {
        if (CalculationView())
            guarded([this] { OpenQuery(); });
    });
    frmWhatGroupToExcel = new TfrmWhatToExcel(
        QStringLiteral("frmWhatGroupToExcel"),
        {QStringLiteral("Текущую группу"), QStringLiteral("Все, начиная с текущей группы")}, this);
    // Comes after the tree is created, because the walk binds to it.
    exportLeaves_ = std::make_unique<LeafWalk>(*tv);
}

TfrmType3::~TfrmType3() = default;

DataSet* TfrmType3::PageDataSet() const
{
    return MarketData(module()).adsType3;
}

// The factor columns are read from the database at each call, so the text follows the factor set
// as it is now.
QString TfrmType3::BaseSql() const
{
    return Kind3PageSelect(CostSettings(), Kind3FactorColumns(module().handle()));
}

bool TfrmType3::CalculationView() const
{
    return CurrentMode() == kCalcView;
}

QString TfrmType3::OwnCondition() const
{
    if (CalculationView()) {
        // The selected group; every kind-3 parcel while none is selected.
        const qint64 node = tv->SelectedGroupId();
        // An empty condition limits nothing, while the "0" below is false for every row. The first
        // shows all the kind-3 parcels, the second none, without a query error.
        if (!node)
            return {};
        // A group gone meanwhile, or one without ranges, has no parcels to show.
        if (!GroupRangesRefusal(module().handle(), node, ReadGroupRanges(module().handle(), node)).isEmpty())
            return QStringLiteral("0");
        return Kind3GroupCondition(BuildGroupWhere(module().handle(), node));
    }
    const Kind3Condition condition = Kind3PageCondition(ParcelAreaPattern(AreaCode()));
    // The text and its parameters belong together: although the method is const, it binds the
    // values to the dataset, so it has to run before the query is opened.
    for (const auto& [name, value] : condition.parameters)
        PageDataSet()->setParam(name, value);
    return condition.text;
}

void TfrmType3::CreateGrid()
{
    TParcelListPageOf::CreateGrid();
    // The grid right of the group tree.
    if (Grid && Splitter1->indexOf(Grid) < 0) {
        layout()->removeWidget(Grid);
        Splitter1->addWidget(Grid);
        Splitter1->setStretchFactor(1, 1);
        // The tree starts at 249 pixels and the grid gets the rest, but asks for at least 400: a
        // page 1000 wide gives 751, one 500 wide gives 400 instead of 251.
        Splitter1->setSizes({249, std::max(400, width() - 249)});
        // The handle between tree and grid exists only since the grid was added, so its visibility
        // has to be set again here.
        SetPartVisible(QStringLiteral("Splitter1"), CalculationView());
    }
}

void TfrmType3::ModeChanged(const QString& action, const QString& header)
{
    TParcelListPageOf::ModeChanged(action, header);
    // The tree and the splitter's handle belong to the calculation view alone.
    SetPartVisible(QStringLiteral("tv"), CalculationView());
    SetPartVisible(QStringLiteral("Splitter1"), CalculationView());
}

void TfrmType3::SetPartVisible(const QString& name, bool visible)
{
    // The splitter holds the grid: only its handle shows and hides.
    if (name == QLatin1String("Splitter1")) {
        // Handle i lies before widget i, and QSplitter keeps handle 0 hidden by itself. With the
        // tree and the grid inside, only handle 1 is touched.
        for (int i = 1; i < Splitter1->count(); ++i)
            Splitter1->handle(i)->setVisible(visible);
        return;
    }
    TParcelListPageOf::SetPartVisible(name, visible);
}

// Adds two bits to the base's state: a grouping is chosen, and the tree has nodes.
quint32 TfrmType3::IdleState() const
{
    quint32 state = TParcelListPageOf::IdleState();
    if (cbGroups->currentIndex() >= 0)
        state |= IdleGrouping;
    if (!tv->IsEmpty())
        state |= IdleTreeNodes;
    return state;
}

void TfrmType3::FillGroupings()
{
    // The name is taken before clear() drops it. A grouping that was renamed or deleted meanwhile
    // is not found, findText gives -1, and none is chosen.
    const QString remembered = cbGroups->currentIndex() >= 0 ? cbGroups->currentText() : QString();
    cbGroups->clear();
    if (module().isConnected())
        for (const GroupingItem& g : ReadGroupings(module().handle()))
            cbGroups->addItem(g.name, g.id);
    cbGroups->setCurrentIndex(remembered.isEmpty() ? -1 : cbGroups->findText(remembered));
}

// Brings the tree in line with the combo box. With no grouping chosen the tree is emptied, and the
// calculation view then shows the parcels without a group condition.
void TfrmType3::cbGroupsSelect()
{
    {
        const QSignalBlocker block(tv); // one reading of the rows below
        if (cbGroups->currentIndex() < 0 || !module().isConnected())
            tv->Clear();
        else {
            tv->LoadGroupTree(module().handle(), cbGroups->currentData().toLongLong());
            tv->SelectFirstNode();
        }
    }
    // The blocked tree could not announce its new first node, so the rows are read here, once.
    if (CalculationView())
        OpenQuery();
}

void TfrmType3::tbCalcCostClick()
{
    const qint64 node = tv->SelectedGroupId();
    if (!module().isConnected() || node == 0 || !mayChange())
        return;
    // The job works on stored data, so a value still being edited has to be written first.
    PostPendingEdit();
    const JobResult result = RunJob(std::make_unique<Kind3ValuationJob>(module(), node),
                                    QStringLiteral("Расчёт УПКС и КС 3 ВР: ") + tv->SelectedText());
    // Done for every outcome, as a run that failed may have stored some groups before it ended.
    ApplyKind3ValuationResult(module(), result);
    // The groups passed over are in the run's protocol. A failed run's
    // message first, then the rows with their new values, whatever the run
    // wrote before it ended (reading them may fail too).
    const bool failed = result.outcome == JobResult::Outcome::Failed;
    const QString report = Kind3RunReport(result);
    if (failed)
        ShowMessageBox(report, MSG_ERROR);
    OpenQuery();
    if (!failed && !report.isEmpty())
        ShowMessageBox(report, MSG_INFO);
}

void TfrmType3::BuildGrid()
{
    TParcelListPageOf::BuildGrid();
    Grid->setObjectName(QStringLiteral("DBType3"));
}

void TfrmType3::GridColumnsSet()
{
    const PageMode* mode = FindPageMode(CurrentMode());
    PageGridColumns* columns = GridColumns();
    // With an unknown mode or no columns the grid stays as it was built.
    if (!mode || !columns)
        return;
    ApplyModeColumns(mode->columns, *columns);
    // Numbering comes last because it counts the shown columns, and the mode's column settings
    // decide which those are.
    if (mode->numberingRow > 0)
        NumberShownColumns(*columns, mode->numberingRow);
}

// The list keeps its rows while its dataset is open. The calculation view reads on each show,
// since the groupings can be changed on another page.
bool TfrmType3::ReadsAgainOnShow() const
{
    return CalculationView() || !PageDataSet()->isActive();
}

void TfrmType3::ReloadOnShow()
{
    if (CalculationView()) {
        // The groupings as they are now, the tree of the chosen one and its rows.
        FillGroupings();
        // Must follow FillGroupings, which restores the chosen name but leaves the tree as it was.
        cbGroupsSelect();
    } else
        OpenQuery();
}

void TfrmType3::showEvent(QShowEvent* event)
{
    // Asked before the base call, which may create the grid. On the first show there is nothing to
    // restore, so the rest is skipped.
    const bool built = HasGrid();
    TParcelListPageOf::showEvent(event);
    if (!built || !module().isConnected())
        return;
    // The view's state: widths, then the row and column that were current.
    const ViewState state = views_.value(CurrentMode());
    if (!Grid)
        return;
    ApplyGridWidths(*Grid, state.widths);
    DataSet* ds = PageDataSet();
    // locate moves to the saved parcel. If it is no longer among the rows, the saved column is not
    // focused either.
    if (state.parcelId > 0 && ds->isActive() && ds->locate(QStringLiteral("ParcelID"), {state.parcelId})
        && !state.column.isEmpty())
        Grid->FocusField(state.column);
}

void TfrmType3::hideEvent(QHideEvent* event)
{
    TParcelListPageOf::hideEvent(event);
    if (!module().isConnected() || !Grid)
        return;
    // Creates the entry when the view is hidden for the first time.
    ViewState& state = views_[CurrentMode()];
    state.widths = GridWidthsByField(*Grid);
    DataSet* ds = PageDataSet();
    // The -1 for a closed or empty dataset tells showEvent that there is no row to return to.
    state.parcelId = ds->isActive() && !ds->isEmpty() ? ds->fieldByName(QStringLiteral("ParcelID"))->asLargeInt() : -1;
    const Field* f = Grid->GetCol() >= 0 ? Grid->GetColumn(Grid->GetCol()).Field.GetField() : nullptr;
    state.column = f ? f->fieldName() : QString();
}

void TfrmType3::ProjectLoaded(bool isCurrent)
{
    // The saved rows and the groupings belong to the old project.
    views_.clear();
    // Emptied before the base step, so that nothing it does can meet a group id of the old
    // project. It also leaves FillGroupings no name to remember: the new project starts with no
    // grouping chosen, even if one has the same name.
    cbGroups->clear();
    tv->Clear();
    TParcelListPageOf::ProjectLoaded(isCurrent);
    // The calculation's view on show lists the new project's groupings at
    // once, as it does when shown.
    if (isCurrent && CalculationView() && module().isConnected())
        ReloadOnShow();
}

bool TfrmType3::ConfirmImport()
{
    // Loaded factor values make the kind-3 values stale, as an edit of one does.
    return ConfirmReset(module(), kKind3Results);
}

// Returns nullopt when the user cancels. In the calculation view the question is put only for a
// final group.
std::optional<ExportChoice> TfrmType3::AskExportChoice()
{
    if (CalculationView()) {
        // The selected group; from a final group on, every final group after it.
        ExportChoice choice = *TTablePage::AskExportChoice();
        const qint64 node = tv->SelectedGroupId();
        choice.area = {QString::number(node), tv->SelectedText()};
        choice.namedByArea = true;
        // A group with children, or no group at all, is exported alone, so the index is set back
        // to 0 in case an earlier answer left it at 1.
        if (node && !tv->SelectedHasChildren()) {
            if (!frmWhatGroupToExcel->Choose())
                return std::nullopt;
        } else
            frmWhatGroupToExcel->SetItemIndex(0);
        // Index 1 is the second answer, everything from the current group on; areasAfter then
        // supplies the groups that follow.
        choice.allAreas = frmWhatGroupToExcel->ItemIndex() == 1;
        return choice;
    }
    return TParcelListPageOf::AskExportChoice();
}

ExportUnits& TfrmType3::ExportUnitsSource()
{
    return CalculationView() ? *exportLeaves_ : TParcelListPageOf::ExportUnitsSource();
}

ExportStepResult TfrmType3::ExportFile(const ExportStep& step)
{
    if (CalculationView()) {
        // Step 0 is the selected group, whose rows are already shown. For a later step the node is
        // selected, and the tree's signal opens the query for it before the rows are counted
        // below.
        if (step.index > 0 && step.area.code.toLongLong() != tv->SelectedGroupId())
            tv->SelectGroupNode(step.area.code.toLongLong()); // its rows through the tree's selection
        // A group without rows never gets to the base export, so no file is written for it.
        if (RecordCount() <= 0)
            return {true, {}, {}};
        return TTablePage::ExportFile(step);
    }
    return TParcelListPageOf::ExportFile(step);
}
