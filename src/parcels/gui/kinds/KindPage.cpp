#include "parcels/kinds/KindPage.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "parcels/CostChain.h"
#include "parcels/kinds/KindPages.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/formTreeKLADR.h"



TKindPage::TKindPage(Tdm& module, TfrmTreeKLADR* tree, int kind, const Setup& setup,
                     std::vector<ListColumnDef> columns, QWidget* parent)
    : TTablePage(module, setup, parent), kind_(kind), tree_(tree), columns_(std::move(columns))
{
    setObjectName(QStringLiteral("frmType%1").arg(kind));
    setWindowTitle(QStringLiteral("Земельные участки %1 ВР").arg(kind));
    frmKLADR = AttachKLADRFrame(*this, tree);
    AskWhatDistricts = [this] { return AskCurrentOrAllDistricts(this); };
    districts_ = NewTreeDistricts(tree);
    // Any change of a row here changes what the parcel list shows.
    DataSet* ds = PageDataSet();
    std::function<void(DataSet&)> previous = ds->afterPost;
    ds->afterPost = [previous, &module](DataSet& d) {
        if (previous)
            previous(d);
        module.RequeryFlags[0] = 1;
    };
}

TKindPage::~TKindPage() = default;

DataSet* TKindPage::PageDataSet() const
{
    return module().adsType(kind_);
}

QString TKindPage::BaseSql() const
{
    QString warning;
    return KindPageSelect(kind_, ReadCostChainSettings(module().database(), warning));
}

QString TKindPage::OwnCondition() const
{
    return ParcelAreaPattern(AreaCode()).isEmpty() ? QString() : TTablePage::OwnCondition();
}

void TKindPage::OpenQuery()
{
    if (!module().isConnected())
        return;
    SetEditMode(false);
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(module().database(), warning);
    module().RequeryFlags[kind_] = 0;
    CheckCostScaleForList(module(), *PageDataSet());
    Reload();
    MapKindCostColumn(*PageDataSet(), kind_, settings);
}

void TKindPage::CreateGrid()
{
    if (HasGrid() || !module().isConnected())
        return;
    try {
        CheckCostScaleForList(module(), *PageDataSet());
        TTablePage::CreateGrid();
        module().RequeryFlags[kind_] = 0;
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
}

void TKindPage::BuildGrid()
{
    DataSet* ds = PageDataSet();
    Grid = NewListGrid(this, QStringLiteral("DBType%1").arg(kind_), *ds, columns_.data(), int(columns_.size()),
                       headerRows_, captionRow_);
    Grid->SetRowHeight(captionRow_, captionHeight_);
    QString warning;
    MapKindCostColumn(*ds, kind_, ReadCostChainSettings(module().database(), warning));
    GridBuilt();
    NumberGridColumns(Grid, headerRows_ - 1);
    Grid->SetDataSource(ds);
}

int TKindPage::ColumnOf(const char* field) const
{
    return ListColumnOf(columns_.data(), int(columns_.size()), field);
}

void TKindPage::showEvent(QShowEvent* event)
{
    const bool built = HasGrid();
    TTablePage::showEvent(event);
    if (built && module().isConnected() && module().RequeryFlags[kind_])
        guarded([this] { OpenQuery(); });
}

void TKindPage::ProjectLoaded(bool onShow)
{
    if (onShow && HasGrid())
        guarded([this] { OpenQuery(); });
}

int TKindPage::ImportKind() const
{
    // Kinds 2, 4, 5, 6, 7 load as import kinds 12, 14, 15, 16, 17.
    return 10 + kind_;
}

void TKindPage::ImportDone()
{
    if (kind_ == 6 || kind_ == 7)
        std::fill(std::begin(module().RequeryFlags), std::end(module().RequeryFlags), 1);
    else
        module().RequeryFlags[0] = 1;
    OpenQuery();
}

std::optional<ExportChoice> TKindPage::AskExportChoice()
{
    return AskDistrictExportChoice(module(), Grid, RecordCount(), TTablePage::AskExportChoice(), tree_, AreaCode(),
                                   AskWhatDistricts);
}

ExportUnits& TKindPage::ExportUnitsSource()
{
    return *districts_;
}

ExportStepResult TKindPage::ExportFile(const ExportStep& step)
{
    if (step.index > 0 || step.area.code != AreaCode()) {
        SetKLADR(step.area.code);
        // The appraisal pages end the walk at a district without an address.
        if ((kind_ == 2 || kind_ == 4) && AreaAddressText().isEmpty())
            return {false, {}, {}};
        OpenQuery();
    }
    // A district without rows of the kind writes no file.
    if (RecordCount() <= 0)
        return {true, {}, {}};
    return TTablePage::ExportFile(step);
}

const SheetPageSetup* TKindPage::ExportPageSetup() const
{
    return PageSetupOf(QStringLiteral("TfrmType%1").arg(kind_));
}
