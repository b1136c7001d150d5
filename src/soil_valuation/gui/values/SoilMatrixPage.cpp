/*
 * One page class serves three matrices of soils by crops: yield, income and cost, told apart by
 * the settings table. The area picker and the unit list pass their choice to the shared SoilValues
 * object, and the crop columns are bound to the arrays it keeps. When it reports a calculation,
 * the grid is repainted. An export over several units drives the same selection one step at a
 * time, then exports the page as it stands.
 */
#include "soil_valuation/values/SoilMatrixPage.h"
#include "grid/PlainText.h"

#include "grid/PexDBGrid.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/forms/WidgetFill.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/formTreeKLADR.h"
#include "shell/kladr/frameKLADR.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/values/ChoiceDialogs.h"
#include "soil_valuation/values/SoilValues.h"

#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

using soilvalues::SoilMatrices;

namespace {

struct Setting {
    const char* name;
    const char* className;
    const char* title;
    int width;
    bool bareFallow; // crop 14 has a column
};

const Setting& settingOf(TfrmSoilMatrix::Matrix m)
{
    // Indexed by the enumerator's value, so the rows must stand in the order of Matrix.
    static const Setting settings[] = {
        {"frmYields", "TfrmYields", "Нормативная урожайность (ц/га)", 10, false},
        {"frmValDoxod", "TfrmValDoxod", "Удельный валовой доход (руб./га)", 12, false},
        {"frmZatrVU", "TfrmZatrVU", "Удельные затраты на возделывание и уборку культур (руб./га)", 12, true},
    };
    return settings[int(m)];
}

TTablePage::Setup matrixSetup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btExportExcel;
    return s;
}

} // namespace

TfrmSoilMatrix::TfrmSoilMatrix(Tdm& module, SoilValues& values, Matrix matrix, TfrmTreeKLADR* tree, QWidget* parent)
    : TTablePage(module, matrixSetup(), parent), values_(values), matrix_(matrix), tree_(tree)
{
    const Setting& s = settingOf(matrix);
    setObjectName(QString::fromLatin1(s.name));
    units_ = LandUseUnitsWalk(module, tree);

    // Tool bar: "Адрес" and the area picker, "Землепользование" and the
    // unit, the view buttons, the export.
    frmKLADR = AttachKLADRFrame(*this, tree);
    auto* address = PlainLabel(QStringLiteral(" Адрес "), ToolBar);
    address->setObjectName(QStringLiteral("lbAddress"));
    ToolBar->insertWidget(ToolBar->actions().constFirst(), address);
    cbZors = new QComboBox(ToolBar);
    cbZors->setToolTip(QStringLiteral("Оценочный район"));
    cbZors->setMinimumContentsLength(24);
    cbZors->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* label = PlainLabel(QStringLiteral(" Землепользование "), ToolBar);
    // Both widgets are inserted before the last action of the bar, so the label, added first,
    // stands to the left of the list.
    ToolBar->insertWidget(ToolBar->actions().constLast(), label);
    ToolBar->insertWidget(ToolBar->actions().constLast(), cbZors);
    cbZors->setObjectName(QStringLiteral("cbZors"));

    const auto viewButton = [this](const QString& name, const QString& hint) {
        QToolButton* b = AddToolButton(name, hint, QStringLiteral("tbExportExcel"));
        b->setCheckable(true);
        return b;
    };
    tbViewBalansG
        = viewButton(QStringLiteral("tbViewBalansG"), QStringLiteral("Затраты на поддержание плодородия почвы"));
    tbViewBalansG->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    tbViewEcoInd = viewButton(QStringLiteral("tbViewEcoInd"), QStringLiteral("Экономические показатели по культурам"));
    tbViewEcoInd->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    if (matrix == Matrix::Yields) {
        tbCalcData = AddToolButton(QStringLiteral("tbCalcData"),
                                   QStringLiteral("Данные, использовавшиеся для расчета урожайностей"),
                                   QStringLiteral("tbExportExcel"));
        tbCalcData->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    }

    connect(cbZors, qOverload<int>(&QComboBox::activated), this, [this] { guarded([this] { cbZorsSelect(); }); });
    connect(this, &TTablePage::areaChanged, this, [this](const QString& code) { areaChanged(code); });
    // Listens to clicked and not to toggled: the setChecked calls that follow the window signals
    // below do not raise clicked, so button and window cannot keep triggering each other.
    connect(tbViewBalansG, &QToolButton::clicked, this, [this](bool down) {
        if (values_.ShowHumusWindow)
            values_.ShowHumusWindow(down);
    });
    connect(tbViewEcoInd, &QToolButton::clicked, this, [this](bool down) {
        if (values_.ShowEcoWindow)
            values_.ShowEcoWindow(down);
    });
    connect(&values_, &SoilValues::humusWindowShown, tbViewBalansG, &QToolButton::setChecked);
    connect(&values_, &SoilValues::ecoWindowShown, tbViewEcoInd, &QToolButton::setChecked);
    if (tbCalcData)
        connect(tbCalcData, &QToolButton::clicked, this, [this] {
            if (values_.ShowProtocol)
                values_.ShowProtocol();
        });
    // The crop columns are bound to the matrices themselves, so new figures need only a repaint,
    // not a rebuilt grid.
    connect(&values_, &SoilValues::calculated, this, [this] {
        if (Grid)
            Grid->Invalidate();
    });
}

TfrmSoilMatrix::~TfrmSoilMatrix() = default;

DataSet* TfrmSoilMatrix::PageDataSet() const
{
    return SoilData(module()).adsCalcPochvy;
}

int TfrmSoilMatrix::SelectedZorId() const
{
    // 0 stands for no unit, the same value that areaChanged passes for a whole area.
    return cbZors->currentIndex() >= 0 ? cbZors->currentData().toInt() : 0;
}

// Without a connection filled_ stays false, so the next showing of the page tries again. After
// filling, no unit is chosen, whatever was chosen before.
void TfrmSoilMatrix::FillUnits()
{
    if (!module().isConnected())
        return;
    FillZorsCombo(cbZors, module().database(), frmKLADR ? frmKLADR->GetLikePattern() : QString());
    cbZors->setCurrentIndex(-1);
    filled_ = true;
}

void TfrmSoilMatrix::ProjectLoaded(bool isCurrent)
{
    TTablePage::ProjectLoaded(isCurrent);
    // The units of the previous project go; the page on show lists the new
    // project's at once, a hidden one when it is shown.
    cbZors->clear();
    filled_ = false;
    if (isCurrent)
        FillUnits();
}

void TfrmSoilMatrix::cbZorsSelect()
{
    values_.SelectLandUse(SelectedZorId(), AreaCode());
}

// A new area drops the chosen unit: the list is refilled for the area with nothing selected, and
// the values are asked for the area as a whole.
void TfrmSoilMatrix::areaChanged(const QString& code)
{
    FillUnits();
    values_.SelectLandUse(0, code);
}

void TfrmSoilMatrix::showEvent(QShowEvent* event)
{
    TTablePage::showEvent(event);
    if (!filled_)
        FillUnits();
}

void TfrmSoilMatrix::BuildGrid()
{
    const Setting& s = settingOf(matrix_);
    DataSet* ds = PageDataSet();
    std::vector<int> crops;
    // Crops are taken in ID order, and bare fallow is left out unless the setting gives it a
    // column, which only the costs do.
    for (int crop = 1; crop <= kind1::kCropCount; ++crop)
        if (crop != kind1::kBareFallow || s.bareFallow)
            crops.push_back(crop);
    // Three columns come before the crops: row number, soil code and description.
    const int columns = 3 + int(crops.size());
    QString gridName = QStringLiteral("DBYieldGrid");
    if (matrix_ == Matrix::Income)
        gridName = QStringLiteral("DBValDoxod");
    else if (matrix_ == Matrix::Costs)
        gridName = QStringLiteral("DBZatrVU");
    // Three header rows: the matrix title in row 0, the captions in row 1 and the column numbers
    // in row 2.
    TPexDBGrid* grid = MakeReferenceGrid(this, gridName, columns, 3, 1, 110);
    grid->SetRowHeight(0, 22);
    BindReferenceColumn(grid, 1, ds, QStringLiteral("Code"), QStringLiteral("Код почвы"), 10);
    BindReferenceColumn(grid, 2, ds, QStringLiteral("Description"), QStringLiteral("Описание почвы"), 60);
    for (int c = 0; c < 3; ++c) {
        grid->Header.MergeCells(c, 1, 0, 1);
        grid->GetColumn(c).Field.SetReadOnly(true);
    }
    grid->GetHeaderCell(1, 1).Vertical = true;

    std::map<int, QString> names;
    SqlStatement st(module().handle(), QStringLiteral("SELECT ID, \"Name\" FROM Vegetables"));
    while (st.step())
        names[int(st.int64(0))] = st.value(1).toString();
    SoilMatrices& m = values_.Matrices();
    // This has to be a reference: the addresses bound below must belong to the shared matrices and
    // not to a local copy that ends with this method.
    auto& source = matrix_ == Matrix::Yields ? m.yield : matrix_ == Matrix::Income ? m.income : m.cost;
    for (size_t i = 0; i < crops.size(); ++i) {
        const int c = 3 + int(i);
        TPexField& f = grid->GetColumn(c).Field;
        // The array is chosen by crop ID and not by position. Where bare fallow is left out, each
        // crop after it stands one column further left than its ID suggests, so i would pick the
        // wrong array.
        f.BindDoubleArray(&source[size_t(crops[i])]);
        f.SetStride(1);
        // A crop missing from Vegetables gets an empty caption, as the map then yields an empty
        // string.
        f.Setup(names[crops[i]], s.width, QStringLiteral("0.00;-0.00;#"), 2, true);
        grid->GetHeaderCell(c, 1).Vertical = true;
    }
    // The third argument counts the further columns to take in: with 13 crops the title starts in
    // column 3 and spans 12 more.
    grid->Header.MergeCells(3, 0, int(crops.size()) - 1, 0);
    grid->GetHeaderCell(3, 0).Text = QString::fromUtf8(s.title);
    FinishReferenceGrid(grid, ds);
    // The matrices follow the list's row order.
    connect(grid, &TPexDBGrid::sortChanged, this, [this] { values_.CalculateYields(); });
    Grid = grid;
}

std::optional<ExportChoice> TfrmSoilMatrix::AskExportChoice()
{
    std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
    choice->namedByArea = true;
    const int zor = SelectedZorId();
    if (zor > 0)
        choice->unit = ExportUnit{zor, cbZors->currentText()};
    // The walk is placed at the current area and unit before any question is asked, so it starts
    // from what the page shows on the path without a question as well.
    units_->StartAt(AreaCode(), zor);
    if (IsRegionArea(tree_, AreaCode()))
        return choice; // the region selected: the table shown, without asking
    std::optional<int> what;
    if (AskWhatToExport) {
        what = AskWhatToExport(zor > 0);
    } else {
        // The middle answer is offered only when a unit is chosen.
        what = frmWhatZPToExcel(this)->ChooseAmong({true, zor > 0, true});
    }
    if (!what)
        return std::nullopt;
    // The answers are numbered from 0. With a unit chosen, 0 exports just the present selection, 1
    // sets allUnits, and 2 sets allUnits and allAreas. Without a unit, 2 sets allAreas alone.
    choice->allUnits = *what >= 1 && zor > 0;
    choice->allAreas = *what == 2;
    return choice;
}

ExportUnits& TfrmSoilMatrix::ExportUnitsSource()
{
    return *units_;
}

// Step 0 exports the selection the page already has. Each later step first moves the page to its
// area and unit, because the base class then exports the page's current content.
ExportStepResult TfrmSoilMatrix::ExportFile(const ExportStep& step)
{
    if (step.index > 0) {
        // Steps within one district keep the unit list. On a change of district it has to be
        // refilled before findData below, or the unit would be sought among those of the previous
        // district.
        if (step.area.code != AreaCode()) {
            SetKLADR(step.area.code);
            FillUnits();
        }
        const int zor = step.unit ? int(step.unit->id) : 0;
        // findData gives -1 for a unit that is not listed, which leaves the list without a choice;
        // the values are still selected by the step's own unit ID.
        cbZors->setCurrentIndex(zor > 0 ? cbZors->findData(zor) : -1);
        values_.SelectLandUse(zor, step.area.code);
    }
    // A unit without soil varieties gives no workbook.
    if (RecordCount() <= 0)
        return {true, {}, {}};
    return TTablePage::ExportFile(step);
}

const SheetPageSetup* TfrmSoilMatrix::ExportPageSetup() const
{
    // The three matrices share one C++ class, so the page setup is looked up by the class name in
    // the settings table.
    return PageSetupOf(QString::fromLatin1(settingOf(matrix_).className));
}
