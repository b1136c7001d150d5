#include "market_model/kind3/formType3.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "market_model/FactorGrid.h"
#include "market_model/kind3/Kind3ListPage.h"
#include "parcels/CostChain.h"
#include "parcels/ListPageParts.h"
#include "shell/Functions.h"
#include "shell/app/PageModes.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataSet.h"
#include "shell/data/FactorHelpers.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QToolButton>

namespace {

// The columns before the factor columns; parcel columns are changed on the
// parcel pages, here only the factor values.
const ListColumnDef kColumns[] = {
    {"CadastralNo2", "Кадастровый номер", 20, true},
    {"Area", "Площадь||участка||(м2)", 12, true},
    {"SegmentNo", "Номер||сегмента", 10, true},
    {"CodeCalcVRI", "Код||расчета||вида исп.", 10, true},
    {"CurSCCost", "УПКС||действующий||(руб./м2)", 16, true},
    {"CurCost", "КС||действующая||(руб.)", 16, true},
    {"SCCost2", "УПКС||(руб./м2)", 16, true},
    {"Cost2", "КС||(руб.)", 16, true},
    {"Servitut", "Поправка||(руб.)", 16, true},
    {"ServitutPercent", "Поправка||(%)", 16, true},
    {"ServitutSCCost", "УПКС с учетом||поправки||(руб./м2)", 16, true},
    {"ServitutCost", "КС с учетом||поправки||(руб.)", 16, true},
    {"AvSCCost", "Средний УПКС||по районам||(руб./м2)", 14, true},
    {"ServitutSCCost2", "Коррекция УПКС||с учетом средних||(руб./м2)", 16, true},
    {"ServitutCost2", "Коррекция КС||с учетом средних||(руб.)", 16, true},
    {"TotalSCCost", "Итоговый УПКС||(руб./м2)", 16, true},
    {"TotalCost", "Итоговая КС||(руб.)", 16, true},
    {"DateRecord", "Дата учета", 12, true},
    {"Name", "Наименование", 30, true},
    {"Address", "Адрес", 40, true},
    {"Elaboration", "Местоположение", 40, true},
    {"RazrIsp", "Разрешенное||использование", 20, true},
    {"RazrIspDoc", "Разрешенное||использование по||документу", 20, true},
    {"Right", "Сведения||о правах", 20, true},
    {"KLADRAddress", "Район по КЛАДР", 30, true},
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
    : TFactorColumnsPage(module, type3Setup(), kColumns, int(std::size(kColumns)), parent), tree_(tree)
{
    setObjectName(QStringLiteral("frmType3"));
    setWindowTitle(QStringLiteral("Земельные участки 3 ВР"));
    frmKLADR = AttachKLADRFrame(*this, tree);
    exportUnits_ = NewTreeDistricts(tree);
    AskWhatDistricts = [this] { return AskCurrentOrAllDistricts(this); };
    if (tbExportExcel)
        tbExportExcel->setToolTip(QStringLiteral("Выгрузить данные в Excel"));
}

TfrmType3::~TfrmType3() = default;

DataSet* TfrmType3::PageDataSet() const
{
    return module().adsType3;
}

QString TfrmType3::BaseSql() const
{
    QString warning;
    return Kind3PageSelect(ReadCostChainSettings(module().database(), warning), Kind3FactorColumns(module().handle()));
}

QString TfrmType3::OwnCondition() const
{
    const Kind3Condition condition = Kind3PageCondition(KLADRToLikePattern(AreaCode()));
    for (const auto& [name, value] : condition.parameters)
        PageDataSet()->setParam(name, value);
    return condition.text;
}

void TfrmType3::OpenQuery()
{
    if (!module().isConnected())
        return;
    SetEditMode(false);
    module().RequeryFlags[3] = 0;
    CheckCostScaleForList(module(), *PageDataSet());
    Reload();
}

void TfrmType3::CreateGrid()
{
    try {
        if (module().isConnected())
            CheckCostScaleForList(module(), *PageDataSet());
        TFactorColumnsPage::CreateGrid();
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
}

void TfrmType3::BuildGrid()
{
    TFactorColumnsPage::BuildGrid();
    Grid->setObjectName(QStringLiteral("DBType3"));
}

void TfrmType3::GridColumnsSet()
{
    const PageMode* mode = FindPageMode(CurrentMode());
    PageGridColumns* columns = GridColumns();
    if (!mode || !columns)
        return;
    ApplyModeColumns(mode->columns, *columns);
    if (mode->numberingRow > 0)
        NumberShownColumns(*columns, mode->numberingRow);
}

void TfrmType3::showEvent(QShowEvent* event)
{
    const bool built = HasGrid();
    TFactorColumnsPage::showEvent(event);
    if (!built || !module().isConnected())
        return;
    if (module().RequeryFlags[3] || !PageDataSet()->isActive())
        guarded([this] { OpenQuery(); });
    // The view's state: widths, then the row and column that were current.
    const ViewState state = views_.value(CurrentMode());
    if (!Grid)
        return;
    ApplyGridWidths(*Grid, state.widths);
    DataSet* ds = PageDataSet();
    if (state.parcelId > 0 && ds->isActive() && ds->locate(QStringLiteral("ParcelID"), {state.parcelId})
        && !state.column.isEmpty())
        Grid->FocusField(state.column);
}

void TfrmType3::hideEvent(QHideEvent* event)
{
    TFactorColumnsPage::hideEvent(event);
    if (!module().isConnected() || !Grid)
        return;
    ViewState& state = views_[CurrentMode()];
    state.widths = GridWidthsByField(*Grid);
    DataSet* ds = PageDataSet();
    state.parcelId = ds->isActive() && !ds->isEmpty() ? ds->fieldByName(QStringLiteral("ParcelID"))->asLargeInt() : -1;
    const Field* f = Grid->GetCol() >= 0 ? Grid->GetColumn(Grid->GetCol()).Field.GetField() : nullptr;
    state.column = f ? f->fieldName() : QString();
}

void TfrmType3::ProjectLoaded(bool onShow)
{
    // The saved rows belong to the old project.
    views_.clear();
    TFactorColumnsPage::ProjectLoaded(onShow);
}

bool TfrmType3::ConfirmImport()
{
    // Loaded factor values make the kind-3 values stale, as an edit of one does.
    return ConfirmResetKind3Results(module());
}

void TfrmType3::ImportDone()
{
    module().RequeryFlags[0] = 1;
    OpenQuery();
}

std::optional<ExportChoice> TfrmType3::AskExportChoice()
{
    return AskDistrictExportChoice(module(), Grid, RecordCount(), TTablePage::AskExportChoice(), tree_, AreaCode(),
                                   AskWhatDistricts);
}

ExportUnits& TfrmType3::ExportUnitsSource()
{
    return *exportUnits_;
}

ExportStepResult TfrmType3::ExportFile(const ExportStep& step)
{
    if (step.index > 0 && step.area.code != AreaCode()) {
        SetKLADR(step.area.code);
        OpenQuery();
    }
    if (RecordCount() <= 0)
        return {true, {}, {}};
    return TTablePage::ExportFile(step);
}
