/*
 * Implements the shared page of several parcel kinds, with the kind number choosing the dataset,
 * the query, the import kind and the sheet set-up. The grid is built once from the column list
 * given to the constructor, and the cost column is mapped again after each reading of the list.
 */
#include "parcels/kinds/KindPage.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "parcels/kinds/KindPages.h"
#include "shell/data/DataSet.h"

#include <algorithm>

TKindPage::TKindPage(Tdm& module, TfrmTreeKLADR* tree, int kind, const Setup& setup, std::vector<ListColumnDef> columns,
                     QWidget* parent)
    : TParcelListPage(tree, module, setup, parent), kind_(kind), columns_(std::move(columns))
{
    setObjectName(QStringLiteral("frmType%1").arg(kind));
    setWindowTitle(QStringLiteral("Земельные участки %1 ВР").arg(kind));
}

TKindPage::~TKindPage() = default;

DataSet* TKindPage::PageDataSet() const
{
    return module().adsType(kind_);
}

QString TKindPage::BaseSql() const
{
    return KindPageSelect(kind_, CostSettings());
}

void TKindPage::ListRead()
{
    MapKindCostColumn(*PageDataSet(), kind_, CostSettings());
}

void TKindPage::CreateGrid()
{
    // Built once, on first use.
    if (!HasGrid())
        TParcelListPage::CreateGrid();
}

void TKindPage::BuildGrid()
{
    DataSet* ds = PageDataSet();
    Grid = NewListGrid(this, QStringLiteral("DBType%1").arg(kind_), *ds, columns_.data(), int(columns_.size()),
                       headerRows_, captionRow_);
    Grid->SetRowHeight(captionRow_, captionHeight_);
    MapKindCostColumn(*ds, kind_, CostSettings());
    GridBuilt();
    // With the default two header rows this numbers row 1, the last fixed one. It comes after
    // GridBuilt, so columns changed there are numbered as they finally stand.
    NumberGridColumns(Grid, headerRows_ - 1);
    Grid->SetDataSource(ds);
}

int TKindPage::ColumnOf(const char* field) const
{
    return ListColumnOf(columns_.data(), int(columns_.size()), field);
}

void TKindPage::ProjectLoaded(bool isCurrent)
{
    // A page whose grid has not been built yet reads nothing here.
    if (isCurrent && HasGrid())
        ReadListOnItsOwn(module(), [this] { OpenQuery(); });
}

int TKindPage::ImportKind() const
{
    // Kinds 2, 4, 5, 6, 7 load as import kinds 12, 14, 15, 16, 17.
    return 10 + kind_;
}

bool TKindPage::ReadExportArea()
{
    // The appraisal pages end the walk at a district without an address.
    if ((kind_ == 2 || kind_ == 4) && AreaAddressText().isEmpty())
        return false;
    return TParcelListPage::ReadExportArea();
}

const SheetPageSetup* TKindPage::ExportPageSetup() const
{
    return PageSetupOf(QStringLiteral("TfrmType%1").arg(kind_));
}
