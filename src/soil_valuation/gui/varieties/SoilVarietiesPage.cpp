/*
 * Shows the soil varieties of the area selected on the page, optionally narrowed to one land-use
 * unit, and lets the user edit, delete, export and revalue them. Almost everything depends on two
 * values, AreaCode() and ChosenUnit(): BaseSql and OwnCondition build the query from them, and new
 * rows, exports and calculations start from them. A change of area refills the unit list first and
 * reloads the rows second. Calculations for a unit, a district or a region share runCalculation,
 * which ends in the same place-keeping reload that follows an edit. The dataset and the
 * rowJustAdded flag belong to the module's soil data, not to the page.
 */
#include "soil_valuation/varieties/SoilVarietiesPage.h"
#include "platform/JobResultOf.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "soil_valuation/SoilPageRows.h"
#include "shell/data/DataSet.h"
#include "shell/data/DataSetHelpers.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/forms/WidgetFill.h"
#include "shell/forms/formMsgLog.h"
#include "shell/kladr/KladrCodes.h"
#include "soil_valuation/SoilRules.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/values/ChoiceDialogs.h"
#include "soil_valuation/varieties/formProgressCalcUPKS.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace soilvalue;

namespace {

TTablePage::Setup varietiesSetup()
{
    TTablePage::Setup s;
    s.addHint = QStringLiteral("Добавить почвенную разновидность");
    s.deleteHint = QStringLiteral("Удалить почвенную разновидность");
    s.loadHint = QStringLiteral("Загрузить почвенные разновидности из Excel");
    s.exportName = QStringLiteral("tbImportExcel");
    s.chooser = ColumnChooserVariant::AllColumns;
    s.areaBefore = QStringLiteral("cbZors"); // the address, then the unit
    return s;
}

// One grid column bound to a dataset field. In the caption, "||" marks a line break, which
// BuildGrid turns into CR LF for the grid title.
struct Column {
    const char* field;
    const char* caption;
    int width;
    bool readOnly;
};

// Columns 1 to 13; then VP1..VP14 and VY1..VY20.
const Column kColumns[] = {
    {"Code", "Код почвы", 10, false},
    {"Description", "Описание почвы", 40, false},
    {"KLADR", "КЛАДР района,||городского||округа", 14, true},
    {"KLADRAddress", "Район по КЛАДР", 30, true},
    {"PercentGl", "Содержание||глины (%)", 6, true},
    {"Area", "Площадь||га", 10, false},
    {"ZorsName", "Название||землепользования", 30, false},
    {"AgroZoneNo", "Агропод-||зона", 6, false},
    {"ZatratyName", "Название затрат", 20, false},
    {"ZOR", "ЗОР", 8, false},
    {"CalcPrigodn", "Пригодность||(расчетная)", 10, true},
    {"Cost", "УПЗР||(руб./га)", 12, true},
    {"SCCost", "УПКСЗ||(руб./га)", 12, true},
};

// Column numbers follow from the order of binding: column 0 is the row number, kColumns fills 1 to
// 13, VP1..VP14 fill 14 to 27 and VY1..VY20 fill 28 to 47, 48 in total. A new entry in kColumns
// shifts these constants, and also kZorsNameColumn and the numbers passed to pick if it goes in
// before them.
constexpr int kFirstVP = 14;
constexpr int kFirstVY = 28;
constexpr int kColumnCount = 48;
constexpr int kZorsNameColumn = 7;

// True for a 13-character code whose last eleven characters are all zeros: 5000000000000 passes,
// while 5000100000000 has only ten zeros there and does not.
bool IsRegionCode(const QString& code)
{
    return code.size() == 13 && code.mid(2).count(QLatin1Char('0')) == 11;
}

} // namespace

TfrmZorPochvy::TfrmZorPochvy(Tdm& module, QWidget* parent) : TTablePage(module, varietiesSetup(), parent)
{
    setObjectName(QStringLiteral("frmZorPochvy"));
    cbZors = new QComboBox(this);
    cbZors->setObjectName(QStringLiteral("cbZors"));
    cbZors->setToolTip(QStringLiteral("Землепользование (Del - очистить выбор)"));
    cbZors->setMinimumContentsLength(24);
    // The filter catches Del before the combo box handles it; see eventFilter.
    cbZors->installEventFilter(this);
    // The unit and the calculation buttons stand after the address, before find.
    AddToolWidget(QStringLiteral("cbZors"), cbZors, QStringLiteral("tbFind"));
    tbCalcSpecificCost = AddToolButton(QStringLiteral("tbCalcSpecificCost"),
                                       QStringLiteral("Рассчитать удельный показатель стоимости по землепользованию"),
                                       QStringLiteral("tbFind"));
    tbCalcSpecificCost2
        = AddToolButton(QStringLiteral("tbCalcSpecificCost2"),
                        QStringLiteral("Рассчитать удельный показатель стоимости по району"), QStringLiteral("tbFind"));
    tbCalcSpecificCost3 = AddToolButton(QStringLiteral("tbCalcSpecificCost3"),
                                        QStringLiteral("Рассчитать удельный показатель стоимости по региону"),
                                        QStringLiteral("tbFind"));
    tbCalcSpecificCost->setText(QStringLiteral("УПКСЗ"));
    tbCalcSpecificCost2->setText(QStringLiteral("Район"));
    tbCalcSpecificCost3->setText(QStringLiteral("Регион"));
    tbGraph = AddToolButton(QStringLiteral("tbGraph"), QStringLiteral("Диаграммы"), QStringLiteral("tbLoadExcel"));
    tbGraph->setText(QStringLiteral("Диаграммы"));
    connect(tbCalcSpecificCost, &QToolButton::clicked, this,
            [this] { guarded([this] { tbCalcSpecificCostClick(); }); });
    connect(tbCalcSpecificCost2, &QToolButton::clicked, this,
            [this] { guarded([this] { tbCalcSpecificCost2Click(); }); });
    connect(tbCalcSpecificCost3, &QToolButton::clicked, this,
            [this] { guarded([this] { tbCalcSpecificCost3Click(); }); });
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so code
    // that changes the unit has to reload the rows itself, as ChooseUnit does.
    connect(cbZors, &QComboBox::activated, this, [this] { guarded([this] { Reload(); }); });
    // Another area: its units, none chosen, and their rows.
    connect(this, &TTablePage::areaChanged, this, [this] {
        guarded([this] {
            FillUnits();
            Reload();
        });
    });
    // Once the user switched editing, a cancelled edit keeps the row.
    connect(tbEdit, &QToolButton::clicked, this, [this] { SoilData(this->module()).rowJustAdded = false; });
    // The soil data asks for the deletion by signal and the page carries it out. DeleteCurrent
    // works on the table, so the dataset is reopened afterwards to drop the row from the grid.
    connect(&SoilData(module), &SoilValuationData::deleteZorPochvyRow, this, [this] {
        guarded([this] {
            DeleteCurrent();
            ReopenDataSet(PageDataSet());
        });
    });
    // After an edit was written back: the rows again, the same row and column current.
    connect(
        &SoilData(module), &SoilValuationData::reloadZorPochvy, this,
        [this] { guarded([this] { reloadKeepingPlace(); }); }, Qt::QueuedConnection);
}

TfrmZorPochvy::~TfrmZorPochvy() = default;

DataSet* TfrmZorPochvy::PageDataSet() const
{
    return SoilData(module()).adsZorPochvy;
}

void TfrmZorPochvy::CreateGrid()
{
    // Only the first creation fills the list here. On later calls the grid exists and the list
    // with its chosen unit is left alone.
    if (!HasGrid() && module().isConnected())
        FillUnits();
    TTablePage::CreateGrid();
}

void TfrmZorPochvy::ProjectLoaded(bool isCurrent)
{
    // Clearing also makes ChosenUnit() return 0, so the FillUnits below cannot reselect a unit of
    // the new project that happens to have the same ID.
    cbZors->clear(); // the previous project's units, the chosen one among them
    // Without a grid the filling is left to CreateGrid.
    if (HasGrid() && module().isConnected())
        FillUnits();
    TTablePage::ProjectLoaded(isCurrent);
}

void TfrmZorPochvy::BuildGrid()
{
    DataSet* ds = PageDataSet();
    Grid = MakeReferenceGrid(this, QStringLiteral("DBZorPochvy"), kColumnCount, 3, 1, 110);
    Grid->GetColumn(0).Field.Width = 6;
    // Ties grid column c to a dataset field. If the query has no such field, the column stays
    // unbound, but the callers' numbering still advances, so the columns after it keep their
    // places.
    auto bind = [&](int c, const QString& field, const QString& caption, int width, bool readOnly) {
        Field* f = ds->findField(field);
        if (!f)
            return;
        f->setDisplayLabel(caption);
        TPexField& pf = Grid->GetColumn(c).Field;
        pf.BindField(f);
        pf.Caption = QString(caption).replace(QStringLiteral("||"), QStringLiteral("\r\n"));
        pf.Width = width;
        if (readOnly)
            f->setReadOnly(true);
    };
    int c = 1;
    for (const Column& col : kColumns)
        bind(c++, QString::fromLatin1(col.field), QString::fromUtf8(col.caption), col.width, col.readOnly);
    for (int i = 1; i <= 14; ++i)
        bind(kFirstVP + i - 1, QStringLiteral("VP%1").arg(i), CropNameText(i), 6, true);
    for (int i = 1; i <= 20; ++i)
        bind(kFirstVY + i - 1, QStringLiteral("VY%1").arg(i), QString::number(i), 14, true);
    // Columns 1 and 2 both use RegPochvaID as their key: picking a code or picking a description
    // is the same choice of soil.
    auto pick = [&](int column, const char* key, const char* sql) {
        MakePickColumn(Grid, column, QString::fromLatin1(key), QString::fromUtf8(sql));
    };
    pick(1, "RegPochvaID", "SELECT ID, Code FROM RegPochvy ORDER BY Code");
    pick(2, "RegPochvaID", "SELECT ID, Description FROM RegPochvy ORDER BY Description");
    // Deliberately an empty list: the units to offer depend on the current row, and
    // fillZorsPickList sets the real query when the list is about to be needed.
    pick(kZorsNameColumn, "ZorID", "SELECT ID, Name FROM Zors WHERE 0 = 1");
    pick(8, "AgroZoneNo", "SELECT \"No\", \"No\" FROM AgroZones ORDER BY \"No\"");
    pick(9, "ZatratyID", "SELECT ID, Name FROM Zatraty ORDER BY Name");
    for (int col : {1, 5})
        Grid->GetHeaderCell(col, 1).Vertical = true;
    for (int col = kFirstVP; col < kFirstVY; ++col)
        Grid->GetHeaderCell(col, 1).Vertical = true;
    Grid->Header.MergeCells(0, 1, 0, 1); // "№ п/п" over the group and the title rows
    // The third argument is the number of further columns covered: 13 for the fourteen VP columns,
    // 19 for the twenty VY columns. Here 10 covers columns 1 to 11, which leaves the two cost
    // columns outside the group.
    Grid->Header.MergeCells(1, 0, 10, 0);
    Grid->GetHeaderCell(1, 0).Text = QStringLiteral("Почвенные разности");
    Grid->Header.MergeCells(kFirstVP, 0, 13, 0);
    Grid->GetHeaderCell(kFirstVP, 0).Text = QStringLiteral("Структура севооборота (%)");
    Grid->Header.MergeCells(kFirstVY, 0, 19, 0);
    Grid->GetHeaderCell(kFirstVY, 0).Text = QStringLiteral("Севообороты в порядке следования культур");
    FinishReferenceGrid(Grid, ds);
    connect(Grid, &TPexDBGrid::pickListNeeded, this, [this] { fillZorsPickList(); });
}

// KK is read from the project settings each time the query text is built. It becomes 0 when there
// is no connection or the project has no such number.
QString TfrmZorPochvy::BaseSql() const
{
    const double kk
        = module().isConnected() ? ReadProjectNumber(module().database(), QStringLiteral("KK")).value_or(0) : 0;
    return SoilVarietiesSelect(kk);
}

// Looks at the whole area, even when a single unit is chosen on the page.
bool TfrmZorPochvy::ImportDataExists() const
{
    return QueryValue(module().handle(),
                      QStringLiteral("SELECT EXISTS (SELECT 1 FROM ZorPochvy WHERE ZorID IN "
                                     "(SELECT ID FROM Zors WHERE KLADR LIKE ?))"),
                      {KLADRToLikePattern(AreaCode())})
               .toInt()
        != 0;
}

QString TfrmZorPochvy::OwnCondition() const
{
    return SoilVarietiesCondition(ChosenUnit(), KLADRToLikePattern(AreaCode()));
}

// Maps the field names of the grid to the table columns behind them, since these values come from
// the joined tables Zors, Zatraty and RegPochvy.
FilterColumns TfrmZorPochvy::FilterSourceColumns() const
{
    FilterColumns c;
    c.expressions = {{QStringLiteral("ZorsName"), QStringLiteral("Zors.\"Name\"")},
                     {QStringLiteral("ZatratyName"), QStringLiteral("Zatraty.\"Name\"")},
                     {QStringLiteral("Code"), QStringLiteral("RegPochvy.Code")},
                     {QStringLiteral("Description"), QStringLiteral("RegPochvy.Description")},
                     {QStringLiteral("PercentGl"), QStringLiteral("RegPochvy.PercentGl")},
                     {QStringLiteral("KLADR"), QStringLiteral("Zors.KLADR")}};
    return c;
}

// Returns 0 when nothing is chosen; the rest of the page takes any value not above 0 as "the whole
// area".
int TfrmZorPochvy::ChosenUnit() const
{
    return cbZors->currentIndex() >= 0 ? cbZors->currentData().toInt() : 0;
}

void TfrmZorPochvy::FillUnits()
{
    // Has to be read before the list is refilled, because refilling replaces the items that hold
    // the IDs. If the new list lacks this ID, findData gives -1 and no unit is chosen. The rows
    // are not reloaded here; that is left to the caller.
    const int chosen = ChosenUnit();
    FillZorsCombo(cbZors, module().database(), KLADRToLikePattern(AreaCode()));
    // The unit stays chosen while it belongs to the area.
    cbZors->setCurrentIndex(chosen > 0 ? cbZors->findData(chosen) : -1);
}

// Selects a unit by ID and reloads the rows. Zero, or an ID that is not in the current list,
// clears the choice, so the list must already be filled for the right area.
void TfrmZorPochvy::ChooseUnit(int zorId)
{
    cbZors->setCurrentIndex(zorId > 0 ? cbZors->findData(zorId) : -1);
    Reload();
}

bool TfrmZorPochvy::eventFilter(QObject* watched, QEvent* event)
{
    // Del in the unit list: back from the unit to the whole area.
    if (watched == cbZors && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        guarded([this] { ChooseUnit(0); });
        // The key is consumed here, so the combo box does not process it as well.
        return true;
    }
    return TTablePage::eventFilter(watched, event);
}

quint32 TfrmZorPochvy::IdleState() const
{
    quint32 state = TTablePage::IdleState();
    if (ChosenUnit() > 0)
        state |= IdleLandUse;
    return state;
}

// Returns the reason why no row can be added, or an empty text when one can. As a side effect it
// stores the free soil and subzone pair that InitNewRecord puts into the new row, so it has to run
// before it.
QString TfrmZorPochvy::AddRefusal() const
{
    // Dropped first, so that a pair found for another unit cannot end up in the new row when this
    // call refuses.
    freePair_.reset();
    if (ChosenUnit() <= 0)
        return QStringLiteral("Выберите землепользование, в которое добавляется почвенная разновидность.");
    QString refusal;
    freePair_ = FreeSoilPair(module().handle(), ChosenUnit(), &refusal);
    return refusal;
}

void TfrmZorPochvy::InitNewRecord(DataSet& ds)
{
    // The first pair the unit does not have yet; the user enters the area
    // (and may choose another soil or subzone) before the row is stored.
    ds.fieldByName(QStringLiteral("ZorID"))->setValue(ChosenUnit());
    if (freePair_) {
        ds.fieldByName(QStringLiteral("RegPochvaID"))->setValue(freePair_->regPochvaId);
        ds.fieldByName(QStringLiteral("AgroZoneNo"))->setValue(freePair_->agroZoneNo);
    }
    // Marks the row as new for the soil data until the edit button is clicked or a row is deleted.
    SoilData(module()).rowJustAdded = true;
}

// A soil variety is identified by unit, soil and subzone together. The keys are taken from the
// dataset's current row, which therefore has to be the one to delete; the dataset itself is not
// refreshed here.
void TfrmZorPochvy::DeleteCurrent()
{
    DataSet* ds = PageDataSet();
    DeleteSoilVariety(module().handle(), ds->fieldByName(QStringLiteral("ZorID"))->asInteger(),
                      ds->fieldByName(QStringLiteral("RegPochvaID"))->asInteger(),
                      ds->fieldByName(QStringLiteral("AgroZoneNo"))->asInteger());
    SoilData(module()).rowJustAdded = false;
}

// Rebuilds the query of the unit pick list just before it opens, so that a row can only be moved
// to units matching the district code of that row.
void TfrmZorPochvy::fillZorsPickList()
{
    // The signal serves the pick lists of all columns; the others keep the fixed queries from
    // BuildGrid.
    if (!Grid || Grid->GetCol() != kZorsNameColumn)
        return;
    DataSet* ds = PageDataSet();
    // The units of the row's district (of the page's area while a dialog works on many rows).
    QString code = ds->isActive() && !ds->isEmpty() ? ds->fieldByName(QStringLiteral("KLADR"))->asString() : QString();
    if (code.isEmpty())
        code = AreaCode();
    // With neither a row code nor an area code the pattern becomes "%", which offers the units of
    // every district.
    QString pattern = KLADRToLikePattern(code);
    if (pattern.isEmpty())
        pattern = QStringLiteral("%");
    // The pick list takes plain SQL text without parameters, so the pattern goes through
    // QuoteSQLText before it is put between the quotes.
    Grid->GetColumn(kZorsNameColumn).PickListSQL
        = QStringLiteral("SELECT ID, Name FROM Zors WHERE KLADR LIKE '%1' ORDER BY Name").arg(QuoteSQLText(pattern));
}

// Reloads the rows and returns to the same row number and column. After an edit it arrives through
// a queued connection, so the code that emitted the signal has finished before the dataset is
// reopened; runCalculation calls it directly.
void TfrmZorPochvy::reloadKeepingPlace()
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive())
        return;
    // An edit still open would be tied to the old rows, so it is discarded. Callers that want to
    // keep it must post it first, as runCalculation does.
    if (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)
        ds->cancel();
    // The place is noted before Reload, which resets it. A target row or column set in the grid,
    // where the user was heading, wins over the current one.
    const int row = Grid ? Grid->TargetRecNo : -1;
    const int recNo = ds->recNo();
    const int col = Grid ? (Grid->TargetCol > 0 ? Grid->TargetCol : Grid->GetCol()) : 0;
    Reload();
    const int target = row >= 1 ? row : recNo;
    // The place is kept by number, not by key. If row 20 was current and only 19 rows remain, the
    // position after the reload is left as it is.
    if (target >= 1 && target <= ds->recordCount()) {
        if (Grid && col >= Grid->GetFixedCols() && col < Grid->GetColCount())
            Grid->SetCol(col);
        ds->setRecNo(target);
    }
}

std::optional<ExportChoice> TfrmZorPochvy::AskExportChoice()
{
    std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
    choice->namedByArea = true;
    if (ChosenUnit() > 0)
        choice->unit = ExportUnit{ChosenUnit(), cbZors->currentText()};
    // Called for its effect: it makes sure exportUnits_ exists and matches the current area tree
    // before StartAt uses it.
    ExportUnitsSource();
    exportUnits_->StartAt(AreaCode(), ChosenUnit());
    // The region's rows go into one workbook without a question. Without a
    // unit there are no units of the district to walk: the district's rows,
    // or those of each district from it on.
    if (IsRegionCode(AreaCode()))
        return choice;
    const bool unitChosen = ChosenUnit() > 0;
    TfrmWhatZPToExcel* dialog = whatToExcel ? whatToExcel : frmWhatZPToExcel(this);
    // Item 1, all units, needs a chosen unit to start from; item 2, all areas, needs the area
    // tree.
    dialog->SetItemEnabled(1, unitChosen);
    dialog->SetItemEnabled(2, AreaTree != nullptr);
    if (!dialog->Choose())
        return std::nullopt;
    // Item 2 includes item 1 when a unit is chosen: index 2 then sets both flags, while without a
    // unit it sets only allAreas and each district is exported as a whole.
    choice->allUnits = unitChosen && dialog->ItemIndex() >= 1;
    choice->allAreas = dialog->ItemIndex() == 2;
    return choice;
}

// Creates the walk over areas and units on first use and again whenever the page has another area
// tree, since a walk is bound to the tree it was made with.
ExportUnits& TfrmZorPochvy::ExportUnitsSource()
{
    if (!exportUnits_ || exportTree_ != AreaTree) {
        exportUnits_ = LandUseUnitsWalk(module(), AreaTree);
        exportTree_ = AreaTree;
    }
    return *exportUnits_;
}

// The base class exports what the page shows, so the page is moved to the area and unit of the
// step, exported and moved back.
ExportStepResult TfrmZorPochvy::ExportFile(const ExportStep& step)
{
    const QString area = AreaCode();
    const int chosen = ChosenUnit();
    // A step without a unit uses the unit chosen on the page, and one without an area code stays
    // in the page's area.
    const int unit = step.unit ? static_cast<int>(step.unit->id) : chosen;
    const bool otherArea = !step.area.code.isEmpty() && step.area.code != area;
    // The page shows its own area and unit again after each workbook.
    auto back = [&] {
        // The order matters: FillUnits reads the area set by SetKLADR, and ChooseUnit can only
        // find the unit in the list filled for that area.
        if (otherArea) {
            SetKLADR(area);
            FillUnits();
        }
        if (otherArea || unit != chosen)
            ChooseUnit(chosen);
    };
    if (otherArea) {
        SetKLADR(step.area.code);
        FillUnits();
    }
    if (otherArea || unit != chosen)
        ChooseUnit(unit);
    ExportStepResult result{true, {}, {}};
    try {
        if (PageDataSet()->recordCount() > 0) // a unit without soil varieties gives no workbook
            result = TTablePage::ExportFile(step);
    } catch (...) {
        // A failed export must not leave the user in the area or unit of the step, so the page is
        // restored before the exception goes on.
        back();
        throw;
    }
    back();
    return result;
}

// Created at the first calculation and reused afterwards; the page is its parent and deletes it.
TfrmProgressCalcUPKS* TfrmZorPochvy::ProgressForm()
{
    if (!progress_)
        progress_ = new TfrmProgressCalcUPKS(this);
    return progress_;
}

void TfrmZorPochvy::tbCalcSpecificCostClick()
{
    runCalculation(RunScope::Unit);
}

void TfrmZorPochvy::tbCalcSpecificCost2Click()
{
    runCalculation(RunScope::District);
}

void TfrmZorPochvy::tbCalcSpecificCost3Click()
{
    runCalculation(RunScope::Region);
}

// Collects the units of the scope, lets PrepareSoilValueRun check them and build the plan, runs it
// under the progress form, then finishes the run and shows the results. An empty set of units,
// such as Unit scope with none chosen, ends it silently.
void TfrmZorPochvy::runCalculation(RunScope scope)
{
    DataSet* ds = PageDataSet();
    if (!ds || !ds->isActive() || !mayChange())
        return;
    // The units and the plan are read from the database, so an edit still open in the grid has to
    // be written before them.
    PostPendingEdit();
    SetEditMode(false);
    const QSqlDatabase db = module().database();
    std::vector<RunUnit> units;
    switch (scope) {
    case RunScope::Unit:
        if (ChosenUnit() > 0)
            units = OneUnit(db, ChosenUnit());
        break;
    case RunScope::District:
        units = UnitsOfArea(db, KLADRToLikePattern(AreaCode()));
        break;
    case RunScope::Region:
        units = UnitsOfRegion(db);
        break;
    }
    if (units.empty())
        return;
    const Session& session = module().session();
    SoilValuePlan plan;
    // A text returned here means the run is refused, and the plan is not executed. The units are
    // moved into the call and must not be used after it.
    const QString refusal
        = PrepareSoilValueRun(db, session, scope, std::move(units), session.minRotationFields, session.maxRotationFields, &plan);
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        return;
    }
    const JobResult result = ProgressForm()->Run(runner_, plan, AreaAddressText());
    SoilValueReport report = JobResultOf<SoilValueReport>(result);
    // A cancel may come before the run reached its first unit (while its
    // connection opened).
    report.cancelled = report.cancelled || result.WasCanceled();
    // Runs for cancelled and failed calculations too, which is why the cancelled flag is completed
    // first.
    FinishSoilValueRun(module(), report);
    lastReport_ = report;
    // The rows are refreshed before any error is shown, so the grid behind the message already
    // holds the current values.
    reloadKeepingPlace();
    if (!report.error.isEmpty())
        ShowMessageBox(report.error, MSG_ERROR);
    if (msgLog && !report.protocol.isEmpty()) {
        msgLog->mLog->setPlainText(report.protocol.join(QStringLiteral("\n")));
        msgLog->show();
    }
    focusGrid();
}
