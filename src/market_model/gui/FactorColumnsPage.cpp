/*
 * Keeps the dataset's factor fields and the grid's columns in step with the factors in the
 * database. The first CreateGrid makes the fields and then the grid; later calls go through
 * rebuildColumns, which replaces both. Around a factor command, ReleaseFactorFields detaches the
 * grid and sets stale_, and FactorColumnsChanged rebuilds at once or leaves it to showEvent.
 */
#include "market_model/FactorColumnsPage.h"

#include "grid/PexDBGrid.h"
#include "market_model/FactorGrid.h"
#include "market_model/FactorHelpers.h"
#include "market_model/MarketModelData.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

TFactorColumnsPage::TFactorColumnsPage(Tdm& module, const Setup& setup, const ListColumnDef* columns, int count,
                                       QWidget* parent)
    : TTablePage(module, setup, parent), columns_(columns), count_(count)
{ }

void TFactorColumnsPage::CreateGrid()
{
    if (!module().isConnected())
        return;
    try {
        if (!Grid) {
            // The fields come first, because setUpColumns makes its columns from the fields it
            // finds in the dataset.
            RemoveFactorFields(PageDataSet());
            CreateFactorFields(module(), PageDataSet());
            TTablePage::CreateGrid();
            stale_ = false;
            return;
        }
        rebuildColumns();
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
}

void TFactorColumnsPage::BuildGrid()
{
    Grid = new TPexDBGrid(this);
    // The list is filled again whenever it is asked for, so it offers the factor's values as they
    // are at that moment.
    connect(Grid, &TPexDBGrid::pickListNeeded, this, [this] {
        if (Grid)
            FillFactorPickList(*Grid, module().handle());
    });
    setUpColumns();
}

void TFactorColumnsPage::setUpColumns()
{
    SetUpFactorGrid(*Grid, *PageDataSet(), module().handle(), columns_, count_, 2, 0, 1);
    Grid->SetRowHeight(0, 100);
    GridColumnsSet();
}

void TFactorColumnsPage::rebuildColumns()
{
    SetEditMode(false);
    // The widths are keyed by field name, so they must be read while the columns are still bound
    // to their fields.
    const QHash<QString, int> widths = GridWidthsByField(*Grid);
    // The columns refer to Field objects, so the grid lets go before these are removed;
    // setUpColumns attaches it again.
    Grid->SetDataSource(nullptr);
    RemoveFactorFields(PageDataSet());
    CreateFactorFields(module(), PageDataSet());
    // The sort may name a factor column that no longer exists, so it is dropped before the rows
    // are read.
    Grid->SortFieldName.clear();
    Reload();
    setUpColumns();
    ApplyGridWidths(*Grid, widths);
    stale_ = false;
}

PageGridColumns* TFactorColumnsPage::GridColumns()
{
    return Grid ? TTablePage::GridColumns() : nullptr;
}

void TFactorColumnsPage::ReleaseFactorFields()
{
    if (!module().isConnected())
        return;
    // A pending edit may hold factor values, so it is posted while their fields still exist.
    SetEditMode(false);
    PostPendingEdit();
    if (Grid)
        Grid->SetDataSource(nullptr);
    RemoveFactorFields(PageDataSet());
    stale_ = true;
}

void TFactorColumnsPage::FactorColumnsChanged()
{
    if (!module().isConnected() || !Grid)
        return;
    if (isVisible() || BuildsHiddenAtOnce())
        CreateGrid();
}

void TFactorColumnsPage::ProjectLoaded(bool isCurrent)
{
    // Another project: the fields and columns of its factors when the page
    // is built or shown next.
    if (!Grid)
        return;
    Grid->SetDataSource(nullptr);
    stale_ = true;
    if (isCurrent)
        CreateGrid();
}

bool TFactorColumnsPage::SchemaChanged()
{
    if (!Grid)
        return false;
    rebuildColumns();
    return true;
}

void TFactorColumnsPage::showEvent(QShowEvent* event)
{
    // Read before the base call, so that only a grid that existed before this showing is rebuilt
    // here.
    const bool built = HasGrid();
    TTablePage::showEvent(event);
    if (built && stale_ && module().isConnected())
        CreateGrid();
}
