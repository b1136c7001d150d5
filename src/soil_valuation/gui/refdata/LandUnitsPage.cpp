/*
 * Lists the land-use units of the chosen KLADR area and lets the user add, edit, delete and export
 * them. LoadData is the centre: it gives the dataset the statement for the current area and
 * reopens it, and it runs after the first grid build, on a change of area, after a bulk deletion
 * and during export. The area normally comes from AreaCode(), but exportArea_ replaces it while
 * other districts are being exported. Addresses are chosen in a shared tree window, which reports
 * the picked code back to this page.
 */
#include "soil_valuation/refdata/LandUnitsPage.h"

#include "grid/PexDBGrid.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/formTreeKLADR.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/refdata/ReferenceData.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTableView>
#include <QToolButton>

namespace {

// Asks the base for no add, edit or delete button, because the constructor creates these under the
// names this page needs.
TTablePage::Setup unitsSetup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btModify | TTablePage::btExportExcel;
    return s;
}

} // namespace

TfrmZors::TfrmZors(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TTablePage(module, unitsSetup(), parent), tree_(tree)
{
    setObjectName(QStringLiteral("frmZors"));
    // The common commands under the names the idle rules know for this page.
    tbAdd = AddToolButton(QStringLiteral("tbAddZor"), QStringLiteral("Добавить землепользование"));
    // Stored in the base's own member, as are the add and delete buttons, so base code that uses
    // these pointers works with this page's buttons.
    tbEdit = AddToolButton(QStringLiteral("tbEditZor"), QStringLiteral("Редактировать таблицу"));
    tbEdit->setCheckable(true);
    tbDelete = AddToolButton(QStringLiteral("tbDeleteZor"), QStringLiteral("Удалить землепользование"));
    tbDelBreakLinks = AddToolButton(QStringLiteral("tbDelBreakLinks"),
                                    QStringLiteral("Удалить землепользования несвязанные с участками"));
    tbAdd->setText(QStringLiteral("+"));
    tbEdit->setText(QStringLiteral("Ред."));
    tbDelete->setText(QStringLiteral("−"));
    tbDelBreakLinks->setText(QStringLiteral("Без участков"));
    connect(tbAdd, &QToolButton::clicked, this, [this] { guarded([this] { tbAddClick(); }); });
    connect(tbEdit, &QToolButton::clicked, this, [this] { guarded([this] { tbEditClick(); }); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { guarded([this] { tbDeleteClick(); }); });
    connect(tbDelBreakLinks, &QToolButton::clicked, this, [this] { guarded([this] { tbDelBreakLinksClick(); }); });
    connect(this, &TTablePage::areaChanged, this, [this] { guarded([this] { LoadData(); }); });
}

// Loads the rows only when this call has built the grid; later calls leave the dataset as it is.
void TfrmZors::CreateGrid()
{
    const bool built = HasGrid();
    TTablePage::CreateGrid();
    if (!built && HasGrid())
        LoadData();
}

// Reopens the dataset with the current area's statement and returns to the row that was current.
// If that row is not in the new area, or there was none, the first row becomes current.
void TfrmZors::LoadData()
{
    // Editing has to end before the dataset is closed and its statement replaced.
    SetEditMode(false);
    DataSet* ds = PageDataSet();
    // The dataset keeps the statement its page gives it.
    QVariant current;
    // The key must be read before the close, while there is still a current record.
    if (ds->isActive() && !ds->isEmpty())
        current = ds->currentKey();
    ds->close();
    ds->setSql(PageSql());
    OpenDataSet(*ds);
    if (current.isNull() || !ds->locate(QStringLiteral("ID"), {current}))
        ds->first();
}

DataSet* TfrmZors::PageDataSet() const
{
    return SoilData(module()).adqZors;
}

void TfrmZors::BuildGrid()
{
    DataSet* ds = PageDataSet();
    Grid = MakeReferenceGrid(this, QStringLiteral("DBZors"), 4, 2, 0, 24);
    BindReferenceColumn(Grid, 1, ds, QStringLiteral("Name"), QStringLiteral("Название"), 50);
    BindReferenceColumn(Grid, 2, ds, QStringLiteral("KLADRAddress"), QStringLiteral("Район по КЛАДР"), 50);
    BindReferenceColumn(Grid, 3, ds, QStringLiteral("CalcCor"), QStringLiteral("Коррекция для расчета"), 30);
    // Gives the address column its button; a press arrives as editButtonClicked and opens the tree
    // in PickAddress.
    Grid->GetColumn(2).ButtonStyle = 1;
    connect(Grid, &TPexDBGrid::editButtonClicked, this, [this] { guarded([this] { PickAddress(); }); });
    FinishReferenceGrid(Grid, ds);
}

QString TfrmZors::OwnCondition() const
{
    // The export's area goes before the page's own. ExportFile relies on this to load another
    // district without changing the user's choice.
    return ZorsCondition(KLADRToLikePattern(exportArea_.value_or(AreaCode())));
}

QString TfrmZors::DeleteQuestion() const
{
    // The question is worded from the number of records that depend on the unit, counted at the
    // moment of asking.
    return ZorDeleteQuestion(CountZorDependents(module().handle(), PageDataSet()->currentKey()));
}

void TfrmZors::DeleteCurrent()
{
    const RefCommandResult r = DeleteZor(module(), PageDataSet()->currentKey());
    if (r.refused)
        throw DatabaseError(r.message);
    if (!r.done)
        throw AbortOperation();
}

QString TfrmZors::AddRefusal() const
{
    // A unit belongs to a district: without a chosen area it would be stored
    // without a KLADR code and shown under none.
    return AreaCode().isEmpty() ? QStringLiteral("Выберите район по КЛАДР, в котором добавляется землепользование.")
                                : QString();
}

void TfrmZors::InitNewRecord(DataSet& ds)
{
    // Stores the unit under the area on display, so it appears in the list it was added to;
    // AddRefusal has ruled out an empty code.
    ds.fieldByName(QStringLiteral("KLADR"))->setValue(AreaCode());
    ds.fieldByName(QStringLiteral("Name"))->setValue(QString());
}

void TfrmZors::tbDelBreakLinksClick()
{
    SetEditMode(false);
    const RefCommandResult r = DeleteZorsWithoutParcels(module());
    // The list is reloaded only if something was done, but a message is shown in either case.
    if (r.done)
        LoadData();
    if (!r.message.isEmpty())
        ShowMessageBox(r.message, MSG_INFO);
    focusGrid();
}

// Opens the address tree next to the current cell with the unit's present code selected. The
// method returns at once; the choice arrives later through OnSelectAddress.
void TfrmZors::PickAddress()
{
    if (!tree_ || !Grid)
        return;
    QTableView* view = Grid->findChild<QTableView*>();
    QRect cell;
    if (view)
        cell = view->visualRect(view->currentIndex());
    const QPoint topLeft = view ? view->viewport()->mapToGlobal(cell.topLeft()) : Grid->mapToGlobal(QPoint());
    const QScreen* screen = QGuiApplication::screenAt(topLeft);
    // If no screen contains the point, a bottom edge of 1048576 pixels stands for "no limit
    // below".
    const int bottom = screen ? screen->availableGeometry().bottom() : 1 << 20;
    const PopupPlace place = AddressTreePlace(topLeft.x(), topLeft.y(), cell.width(), cell.height(), bottom);
    tree_->setGeometry(place.left, place.top, place.width, place.height);
    // Set at each opening, so that the tree reports to the page that opened it last.
    tree_->OnSelectAddress = [this](const QString& code, const QString&) { AddressPicked(code); };
    DataSet* ds = PageDataSet();
    tree_->SelectByCode(ds->fieldByName(QStringLiteral("KLADR"))->value().toString());
    tree_->show();
}

void TfrmZors::AddressPicked(const QString& code)
{
    DataSet* ds = PageDataSet();
    // Checked again here, because the tree stays open and the dataset or the right to change may
    // be different by the time a code is picked.
    if (!ds->isActive() || !mayChange())
        return;
    // A record already being edited or inserted simply takes the code; only a browsed one has to
    // be put into edit state first.
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    ds->fieldByName(QStringLiteral("KLADR"))->setValue(code);
}

// Decides between exporting the current area and all districts. The dialog appears only when an
// area other than the region is chosen; cancelling it cancels the export, and item 1 means all
// areas.
std::optional<ExportChoice> TfrmZors::AskExportChoice()
{
    std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
    TfrmWhatToExcel* dialog = whatToExcel ? whatToExcel : frmWhatDistrictToExcel(window());
    // The region itself (the tree's first node) is one workbook without a question.
    const bool region = tree_ && tree_->Model().Count() > 0 && tree_->Model().NodeAt(0).code == AreaCode();
    if (region || AreaCode().isEmpty())
        dialog->SetItemIndex(0);
    else if (!dialog->Choose())
        return std::nullopt;
    choice->allAreas = dialog->ItemIndex() == 1;
    choice->namedByArea = true;
    return choice;
}

ExportUnits& TfrmZors::ExportUnitsSource()
{
    // Created at the first request and kept, so later calls get the same object.
    if (!districts_)
        districts_ = std::make_unique<DistrictWalk>(tree_);
    return *districts_;
}

// Writes one area's workbook. Step 0 uses the rows already on the page; later steps load the area
// named in the step first and bring back the page's own area at the end.
ExportStepResult TfrmZors::ExportFile(const ExportStep& step)
{
    if (step.index > 0) {
        exportArea_ = step.area.code;
        LoadData();
    }
    DataSet* ds = PageDataSet();
    // An area without units counts as a success although the base's export is not called for it,
    // so the remaining districts still follow.
    ExportStepResult result{true, {}, {}};
    if (ds->recordCount() > 0) {
        const int width = Grid->GetColWidth(3);
        // The correction column gets width -1 for the duration of the export. Its old width is put
        // back both after success and before an exception is passed on.
        Grid->SetColWidth(3, -1);
        try {
            result = TTablePage::ExportFile(step);
        } catch (...) {
            Grid->SetColWidth(3, width);
            throw;
        }
        Grid->SetColWidth(3, width);
    }
    if (step.index > 0) {
        // The page shows its own area again.
        exportArea_.reset();
        LoadData();
    }
    return result;
}
