#include "grid/GridFunctions.h"

#include "grid/PexDBGrid.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"

namespace {

// Shows or hides a column through its field (a shown column gets its
// field's width).
void SetColumnShown(TPexDBGrid& grid, int column, bool shown)
{
    grid.GetColumn(column).Field.SetVisible(shown);
}

} // namespace

void SetGridEditMode(TPexDBGrid* grid, bool editing, BASE_OPERATION* operation)
{
    if (grid == nullptr)
        return;
    if (editing) {
        if (operation) {
            operation->Start(NowTDateTime());
            grid->EditObjectName = operation->ObjectName;
        }
        grid->SetOptions(grid->RequestedOptions | goEditing | goAlwaysShowEditor);
        grid->AcquireFocus();
        return;
    }
    grid->SetOptions(grid->RequestedOptions & ~(goEditing | goAlwaysShowEditor));
    grid->CloseEditor();
    if (DataSet* ds = grid->GetDataSource();
        ds != nullptr && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)) {
        try {
            PostDataSet(*ds);
        } catch (...) {
            return;
        }
    }
    if (operation && operation->Count > 0)
        operation->Finish(grid->EditObjectName, QStringLiteral("tbEdit"), NowTDateTime(), operation->StartTime,
                          operation->Count);
}

void HideGridColumns(TPexDBGrid* grid, const QStringList& names)
{
    if (grid == nullptr)
        return;
    for (int c = 0; c < grid->GetColCount(); ++c)
        SetColumnShown(*grid, c, !names.contains(grid->GetColumn(c).Field.FieldName));
}

void ShowGridColumns(TPexDBGrid* grid, const QStringList& names)
{
    if (grid == nullptr)
        return;
    for (int c = 0; c < grid->GetColCount(); ++c)
        if (names.contains(grid->GetColumn(c).Field.FieldName))
            SetColumnShown(*grid, c, true);
}

void HideGridColumnsFrom(TPexDBGrid* grid, int first)
{
    if (grid == nullptr)
        return;
    for (int c = std::max(first, 0); c < grid->GetColCount(); ++c)
        SetColumnShown(*grid, c, false);
}

void ShowGridColumnsFrom(TPexDBGrid* grid, int first)
{
    if (grid == nullptr)
        return;
    for (int c = std::max(first, 0); c < grid->GetColCount(); ++c)
        SetColumnShown(*grid, c, true);
}

void NumberGridColumns(TPexDBGrid* grid, int headerRow)
{
    if (grid == nullptr)
        return;
    int number = 0;
    for (int c = 0; c < grid->GetColCount(); ++c)
        if (grid->GetColWidth(c) > 0)
            grid->GetHeaderCell(c, headerRow).Text = QString::asprintf("%02d", ++number);
    grid->Invalidate();
}
