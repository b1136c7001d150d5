/*
 * Shows the parcels of one kind of calculation, narrowed by area and by the land-use unit chosen
 * in a combo, and starts their valuation and export. The combo holds the units of the current area
 * and has to be filled before the query is opened, because the list's condition reads the chosen
 * unit from it. The three calculation commands differ in scope but meet in valueUnits, which runs
 * the job and rereads the list. An export either walks the page through units and areas, one file
 * per step, or gathers the results of several project files into one workbook.
 */
#include "parcels/kind1/formType1.h"

#include "grid/GridExport.h"
#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "parcels/CostChain.h"
#include "parcels/ListPageParts.h"
#include "parcels/ParcelsData.h"
#include "parcels/kind1/Kind1Page.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "parcels/kind1/formType1Graph.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "parcels/ParcelPageRows.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/DistrictExport.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/formTreeKLADR.h"
#include "shell/kladr/frameKLADR.h"

#include "grid/FileDialogs.h"
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace {

// The grid's columns after the row number, in order; only the unit and
// the address are edited (through their pickers).
std::vector<ListColumnDef> type1Columns()
{
    // The last value of an entry is true where the cell is read-only. The grid finds its special
    // columns by field name through columnOf, so entries can be moved without changing numbers
    // elsewhere.
    std::vector<ListColumnDef> c = {
        {"CadastralNo2", "Кадастровый номер", 20, true},
        {"KLADRAddress", "Район по КЛАДР", 30, false},
        {"KLADR", "КЛАДР района,||городского||округа", 16, true},
        {"ZorName", "Наименование||землепользования", 30, false},
        {"Area", "Площадь||участка||(м2)", 12, true},
        {"SegmentNo", "Номер||сегмента", 10, true},
        {"CodeCalcVRI", "Код||расчета||вида исп.", 10, true},
    };
    AppendCurrentCostColumns(c, 14);
    CostColumnsLook look;
    look.specificWidth = 14;
    look.correctionsReadOnly = true;
    AppendCostColumns(c, look);
    const ListColumnDef after[] = {
        {"Name", "Наименование", 30, true},
        {"Elaboration", "Местоположение", 40, true},
        {"DateRecord", "Дата учета", 12, true},
        {"RazrIsp", "Разрешенное использование||по справочнику", 26, true},
        {"RazrIspDoc", "Разрешенное использование||по документу", 26, true},
        {"Right", "Сведения||о правах", 20, true},
    };
    c.insert(c.end(), std::begin(after), std::end(after));
    return c;
}

const std::vector<ListColumnDef>& columnDefs()
{
    static const std::vector<ListColumnDef> columns = type1Columns();
    return columns;
}

int columnOf(const char* field)
{
    return ListColumnOf(columnDefs().data(), int(columnDefs().size()), field);
}

TTablePage::Setup type1Setup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btEdit | TTablePage::btFind | TTablePage::btFilter | TTablePage::btModify
        | TTablePage::btGridView | TTablePage::btLoadExcel | TTablePage::btExportExcel;
    s.editHint = QStringLiteral("Редактировать таблицу");
    s.loadHint = QStringLiteral("Загрузить землепользования из Excel");
    s.exportName = QStringLiteral("tbImportExcel");
    s.gridReadErrorShown = true;
    return s;
}

// The combo of land-use units: Del clears the choice.
class ZorsCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> cleared;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // the callback is what tells the page to read the list without a unit.
        if (event->key() == Qt::Key_Delete) {
            setCurrentIndex(-1);
            if (cleared)
                cleared();
            return;
        }
        QComboBox::keyPressEvent(event);
    }
};

} // namespace

TfrmType1::TfrmType1(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TParcelListPage(tree, module, type1Setup(), parent)
{
    setObjectName(QStringLiteral("frmType1"));
    setWindowTitle(QStringLiteral("Земельные участки 1 ВР"));
    auto* combo = new ZorsCombo(this);
    combo->setFixedWidth(200);
    combo->setToolTip(QStringLiteral("Землепользование (Del - очистить выбор)"));
    combo->cleared = [this] { guarded([this] { OpenQuery(); }); };
    cbZors = combo;
    AddToolWidget(QStringLiteral("cbZors"), cbZors, QStringLiteral("tbFind"));
    // activated comes only from the user's own choice, so FillUnits and SelectUnit can move the
    // index without starting a second query.
    connect(cbZors, &QComboBox::activated, this, [this] { guarded([this] { OpenQuery(); }); });

    auto add = [this](const char* name, const QString& hint, void (TfrmType1::*handler)(), const char* before,
                      QStyle::StandardPixmap icon) {
        return AddCommandButton(
            QString::fromLatin1(name), hint, [this, handler] { (this->*handler)(); }, QString::fromLatin1(before),
            icon);
    };
    tbCalcSpecificCost
        = add("tbCalcSpecificCost", QStringLiteral("Рассчитать удельный показатель стоимости по землепользованию"),
              &TfrmType1::tbCalcSpecificCostClick, "tbFind", QStyle::SP_MediaPlay);
    tbCalcSpecificDescCost
        = add("tbCalcSpecificDescCost", QStringLiteral("Рассчитать удельный показатель стоимости по району"),
              &TfrmType1::tbCalcSpecificDescCostClick, "tbFind", QStyle::SP_MediaSeekForward);
    tbCalcAll = add("tbCalcAll", QStringLiteral("Рассчитать удельный показатель стоимости по всему региону"),
                    &TfrmType1::tbCalcAllClick, "tbFind", QStyle::SP_MediaSkipForward);
    tbGraph
        = add("tbGraph", QStringLiteral("Диаграммы"), &TfrmType1::tbGraphClick, "tbLoadExcel", QStyle::SP_DesktopIcon);
    SetPartVisible(QStringLiteral("tbCalcSpecificDescCost"), false);
    connect(this, &TTablePage::areaChanged, this, [this] { guarded([this] { areaChanged(); }); });
    frmType1Graph = new TfrmType1Graph(*this, this);
    // The walk asks for units by area pattern whenever it needs them, so they come from the
    // database and not from the combo, which holds only the current area.
    exportUnits_ = std::make_unique<DistrictWalk>(tree, [&module](const QString& likePattern) {
        std::vector<ExportUnit> units;
        for (const Kind1Unit& u : Kind1AreaUnits(module.handle(), likePattern))
            units.push_back({u.id, u.name});
        return units;
    });
    // The flags tell which answers can be chosen, and the answer is the index among them: 0 for
    // this project alone, 1 for the projects of the folder, 2 with the subfolders as well.
    AskProjectsChoice = [this](bool folder, bool subfolders) {
        return frmWhatZPToExcel2(this)->ChooseAmong({true, folder, subfolders});
    };
    // The middle answer, all units, is offered only when a unit is chosen; without one the table
    // already covers the whole area.
    AskTablesChoice = [this](bool unitChosen) { return frmWhatZPToExcel(this)->ChooseAmong({true, unitChosen, true}); };
    AskGatheredFile = [this](const QString& stem) {
        QString selected;
        // this->module() is written out because the constructor's parameter hides the method, and
        // the lambda does not capture that parameter.
        QString name
            = SaveFileName(this, QStringLiteral("Выгрузка в Excel"),
                           this->module().session().projectFolder + ValidFileName(stem) + QStringLiteral(".xlsx"),
                           ExportFileFilter(), &selected);
        return name;
    };
}

TfrmType1::~TfrmType1() = default;

DataSet* TfrmType1::PageDataSet() const
{
    return ParcelData(module()).adsType1;
}

qint64 TfrmType1::CurrentUnitId() const
{
    return cbZors->currentIndex() >= 0 ? cbZors->currentData().toLongLong() : 0;
}

QString TfrmType1::CurrentUnitName() const
{
    return cbZors->currentIndex() >= 0 ? cbZors->currentText() : QString();
}

void TfrmType1::SelectUnit(qint64 unitId)
{
    // A unit that is not in the combo gives -1 from findData, which leaves no unit chosen, so the
    // list then covers the whole area.
    cbZors->setCurrentIndex(unitId > 0 ? cbZors->findData(unitId) : -1);
    OpenQuery();
}

void TfrmType1::FillUnits()
{
    // The choice is kept by name, because the combo is about to be emptied and a unit of the new
    // area has another id.
    const QString kept = CurrentUnitName();
    const bool hadUnit = cbZors->currentIndex() >= 0;
    cbZors->clear();
    if (!module().isConnected())
        return;
    for (const Kind1Unit& u : Kind1AreaUnits(module().handle(), KLADRToLikePattern(AreaCode())))
        cbZors->addItem(u.name, u.id);
    // The index is set even when nothing was chosen, since an empty combo makes its first added
    // item current by itself. A name missing from the new area also gives -1.
    cbZors->setCurrentIndex(hadUnit ? cbZors->findText(kept, Qt::MatchExactly) : -1);
}

void TfrmType1::ListRead()
{
    if (frmType1Graph->isVisible())
        frmType1Graph->RefreshChart();
}

void TfrmType1::areaChanged()
{
    // Ids are compared, not names: if unit 5 gives way to unit 9 of the same name, the combo looks
    // unchanged but the list has to be read again.
    const qint64 before = CurrentUnitId();
    FillUnits();
    // A unit of the same name in the new area is another unit.
    if (CurrentUnitId() != before)
        OpenQuery();
    else if (frmType1Graph->isVisible())
        frmType1Graph->RefreshChart();
}

QString TfrmType1::BaseSql() const
{
    return Kind1PageSelect(CostSettings());
}

QString TfrmType1::LoadWarning() const
{
    return ListLoadWarning(module());
}

QString TfrmType1::OwnCondition() const
{
    // The text and its parameters belong together, so the values are set on the dataset here,
    // before the query with this condition is opened.
    const Kind1Condition condition = Kind1PageCondition(CurrentUnitId(), KLADRToLikePattern(AreaCode()));
    for (const auto& [name, value] : condition.parameters)
        PageDataSet()->setParam(name, value);
    return condition.text;
}

void TfrmType1::BuildGrid()
{
    DataSet* ds = PageDataSet();
    Grid = NewListGrid(this, QStringLiteral("DBType1"), *ds, columnDefs().data(), int(columnDefs().size()), 2, 0);
    Grid->SetRowHeight(0, 58);
    TPexDataColumn& address = Grid->GetColumn(columnOf("KLADRAddress"));
    address.ButtonStyle = 1;
    address.KeyFieldName = QStringLiteral("KLADR");
    TPexDataColumn& unit = Grid->GetColumn(columnOf("ZorName"));
    // The column shows the name while its key is ZorID, the field by which gridPickListNeeded
    // recognises it.
    unit.KeyFieldName = QStringLiteral("ZorID");
    unit.CreatePickList();
    NumberGridColumns(Grid, 1);
    Grid->SetDataSource(ds);
    connect(Grid, &TPexDBGrid::editButtonClicked, this, [this] { guarded([this] { gridEditButtonClick(); }); });
    connect(Grid, &TPexDBGrid::pickListNeeded, this, [this] { gridPickListNeeded(); });
}

void TfrmType1::gridPickListNeeded()
{
    TPexDataColumn* column = Grid ? Grid->GetSelectedColumn() : nullptr;
    DataSet* ds = PageDataSet();
    if (!column || column->KeyFieldName != QLatin1String("ZorID") || !ds->isActive() || ds->isEmpty())
        return;
    // The units of exactly the parcel's code.
    TPexPickList& list = column->CreatePickList();
    // The list depends on the code of the current parcel, so it is emptied and filled anew at each
    // request instead of once for the grid.
    list.Clear();
    for (const auto& [name, id] :
         Kind1UnitsOfCode(module().handle(), ds->fieldByName(QStringLiteral("KLADR"))->asString()))
        list.Add(name, id);
}

void TfrmType1::gridEditButtonClick()
{
    DataSet* ds = PageDataSet();
    if (!Grid || !Tree() || !ds->isActive() || ds->isEmpty())
        return;
    const Field* field = Grid->GetColumn(Grid->GetCol()).Field.GetField();
    if (!field || field->fieldName() != QLatin1String("KLADRAddress"))
        return;
    // The tree hands the code back through a callback, so the dataset and the right to change are
    // checked again there. The code is only set, and is stored when the row is posted.
    DropAddressTree(*Grid, *Tree(), ds->fieldByName(QStringLiteral("KLADR"))->asString(), [this](const QString& code) {
        guarded([this, code] {
            DataSet* d = PageDataSet();
            if (!d->isActive() || d->isEmpty() || !mayChange())
                return;
            if (d->state() == DataSetState::Browse)
                d->edit();
            d->fieldByName(QStringLiteral("KLADR"))->setValue(code);
        });
    });
}

void TfrmType1::showEvent(QShowEvent* event)
{
    // Only an empty combo is filled, so showing the page again does not query the units anew or
    // touch the choice.
    if (module().isConnected() && cbZors->count() == 0)
        guarded([this] { FillUnits(); });
    TParcelListPage::showEvent(event);
}

void TfrmType1::ProjectLoaded(bool isCurrent)
{
    // Emptying the combo first drops the old project's ids and also leaves FillUnits no name to
    // keep, so a newly loaded project starts without a unit.
    cbZors->clear();
    ReadListOnItsOwn(module(), [this, isCurrent] {
        FillUnits();
        if (isCurrent && HasGrid())
            OpenQuery();
    });
}

quint32 TfrmType1::IdleState() const
{
    quint32 state = TTablePage::IdleState();
    if (CurrentUnitId() > 0)
        state |= IdleKind1LandUse;
    if (Tree() && Tree()->Model().Selected() >= 0)
        state |= IdleAddressNode;
    return state;
}

QStringList TfrmType1::RegionAreaCodes() const
{
    QStringList codes;
    if (!Tree())
        return codes;
    // Node 0 is left out: a tree of four nodes gives the codes of nodes 1, 2 and 3. Without a tree
    // the list is empty.
    for (int i = 1; i < Tree()->Model().Count(); ++i)
        codes << Tree()->Model().NodeAt(i).code;
    return codes;
}

void TfrmType1::valueUnits(Kind1Request request)
{
    // An edit still open is posted before the job starts, since the job works from the session and
    // not from this page's dataset.
    PostPendingEdit();
    const JobResult result = RunJob(std::make_unique<Kind1ValuationJob>(module().session(), std::move(request)),
                                    QStringLiteral("Расчёт УПКС и КС 1 ВР"));
    WriteJobHistory(module(), result);
    // The list is read again whatever the outcome and before the message, so the user sees the
    // current values behind it.
    OpenQuery();
    if (result.outcome == JobResult::Outcome::Failed)
        ShowMessageBox(result.error, MSG_ERROR);
    else if (!result.value.toString().isEmpty())
        ShowMessageBox(result.value.toString(), MSG_INFO);
}

void TfrmType1::tbCalcSpecificCostClick()
{
    const qint64 id = CurrentUnitId();
    if (!module().isConnected() || id <= 0 || !mayChange())
        return;
    if (!AllSoilsCalculated(module().handle(), id)) {
        ShowMessageBox(Kind1NotCalculatedMessage(Kind1Scope::Unit), MSG_ERROR);
        return;
    }
    // The request holds the scope, the units, the area pattern and the area codes; each scope
    // fills only the parts it uses. Here that is the one unit, for a district units and pattern,
    // for the region the codes.
    valueUnits({Kind1Scope::Unit, {{id, CurrentUnitName()}}, {}, {}});
}

void TfrmType1::tbCalcSpecificDescCostClick()
{
    if (!module().isConnected() || !mayChange())
        return;
    std::vector<Kind1Unit> units;
    for (int i = 0; i < cbZors->count(); ++i)
        units.push_back({cbZors->itemData(i).toLongLong(), cbZors->itemText(i)});
    // The units were taken in the combo's order, so the answer is a combo index too: if the third
    // unit is not calculated, 2 comes back and that unit is selected and listed before the
    // message. A negative answer means that none was found.
    const int bad = FirstUnitNotCalculated(module().handle(), units);
    if (bad >= 0) {
        cbZors->setCurrentIndex(bad);
        OpenQuery();
        ShowMessageBox(Kind1NotCalculatedMessage(Kind1Scope::District), MSG_ERROR);
        return;
    }
    if (!units.empty())
        valueUnits({Kind1Scope::District, units, KLADRToLikePattern(AreaCode()), {}});
}

void TfrmType1::tbCalcAllClick()
{
    if (!module().isConnected() || !mayChange())
        return;
    // The unit id -1 asks about the whole region instead of one unit.
    if (!AllSoilsCalculated(module().handle(), -1)) {
        ShowMessageBox(Kind1NotCalculatedMessage(Kind1Scope::Region), MSG_ERROR);
        return;
    }
    valueUnits({Kind1Scope::Region, {}, {}, RegionAreaCodes()});
}

void TfrmType1::tbGraphClick()
{
    frmType1Graph->ShowOver(window());
}

bool TfrmType1::ConfirmImport()
{
    return ConfirmReset(module(), kKind1ParcelResults);
}

std::optional<ExportChoice> TfrmType1::AskExportChoice()
{
    if (!ConfirmSortedExport(module(), Grid, RecordCount()))
        return std::nullopt;
    // The calculation mode may gather the results of the folder's projects.
    const bool calculationMode = !tbEdit || tbEdit->isHidden();
    // isHidden tells whether the button itself was hidden, which does not change when only the
    // window around it is not shown.
    if (calculationMode) {
        // The project's folder is walked as a job: a deep tree is left by «Отмена».
        const JobResult found = RunJob(MakeProjectFilesJob(module().session().projectFolder),
                                       QStringLiteral("Поиск проектов в папке"));
        if (!found.Succeeded())
            return std::nullopt;
        const ProjectFileList files = found.Value<ProjectFileList>();
        // The question is worth asking only with more than one project: one file in the folder and
        // none below goes straight to the ordinary export, while three files offer the folder.
        if (files.count > 1 || files.subCount > 1) {
            const std::optional<int> which
                = AskProjectsChoice ? AskProjectsChoice(files.count > 1, files.subCount > 1) : std::optional<int>(0);
            if (!which)
                return std::nullopt;
            if (*which > 0) {
                // The gathering does the whole export itself, so the empty result that follows
                // keeps the ordinary export from running as well.
                ExportProjectFiles(files, *which == 2);
                return std::nullopt;
            }
        }
    }
    std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
    choice->namedByArea = true;
    // The walk starts from the area and unit on the screen, which is why the first step in
    // ExportFile can use the page as it stands.
    exportUnits_->StartAt(AreaCode(), CurrentUnitId());
    if (CurrentUnitId() > 0)
        choice->unit = ExportUnit{CurrentUnitId(), CurrentUnitName()};
    if (IsRegionArea(Tree(), AreaCode()))
        return choice;
    const std::optional<int> which = AskTablesChoice ? AskTablesChoice(CurrentUnitId() > 0) : std::optional<int>(0);
    if (!which)
        return std::nullopt;
    // With a unit chosen, answer 1 walks all units and answer 2 all units and all areas. Without a
    // unit, answer 2 walks the areas only.
    choice->allUnits = *which > 0 && CurrentUnitId() > 0;
    choice->allAreas = *which == 2;
    return choice;
}

ExportUnits& TfrmType1::ExportUnitsSource()
{
    return *exportUnits_;
}

ExportStepResult TfrmType1::ExportFile(const ExportStep& step)
{
    // Step 0 is the list already shown; later steps move the page itself. On a change of area the
    // combo is refilled before the unit is looked up, as findData can find only units of the area
    // it holds.
    if (step.index > 0) {
        if (step.area.code != AreaCode()) {
            SetKLADR(step.area.code);
            FillUnits();
        }
        cbZors->setCurrentIndex(step.unit ? cbZors->findData(step.unit->id) : -1);
        OpenQuery();
    }
    // An area or unit without rows gets no file, and the base export is not called for it.
    if (RecordCount() <= 0)
        return {true, {}, {}};
    return TTablePage::ExportFile(step);
}

void TfrmType1::ExportProjectFiles(const ProjectFileList& files, bool withSubfolders)
{
    if (!Grid)
        return;
    const QString stem = HeaderText() + QStringLiteral(" (") + AreaAddressText() + u')';
    // The file is asked for before anything is posted or collected, so an empty name leaves the
    // page untouched.
    const QString target = AskGatheredFile ? AskGatheredFile(stem) : QString();
    if (target.isEmpty())
        return;
    PostPendingEdit();
    // The job gets the layout, filter and sort order as they are now, so that the gathered rows
    // follow what the grid shows.
    Kind1GatherRequest request;
    request.layout = GridExportSnapshotOf(*Grid);
    request.likePattern = KLADRToLikePattern(AreaCode());
    request.filter = FilterText();
    request.sortField = Grid->SortFieldName;
    request.sortAscending = Grid->SortAscending;
    for (const ProjectFile& f : files.files)
        if (withSubfolders || !f.inSubfolder)
            request.files.push_back(f);
    request.target = target;
    const JobResult result = RunJob(MakeKind1GatherJob(request), QStringLiteral("Сбор результатов проектов"));
    // A finished run gives no message here; a canceled one reports from the job's result what was
    // written.
    if (result.outcome == JobResult::Outcome::Failed)
        ShowMessageBox(result.error, MSG_ERROR);
    else if (result.WasCanceled())
        ShowMessageBox(ExportCanceledText(result.Value<ExportWritten>()), MSG_INFO);
    focusGrid();
}
