/*
 * Drops the footer's cells when the row count changes, rebuilds them for a grid with data, and
 * renews the layout.
 */
#include "grid/PexFooter.h"

#include "grid/PexDBGrid.h"

void TPexFooter::Build(int columns)
{
    Cells.Resize(RowCount, columns);
}

void TPexFooter::SetRowCount(int rows)
{
    if (rows == RowCount)
        return;
    Clear();
    RowCount = rows;
    if (Grid == nullptr)
        return;
    if (Grid->GetDataSource() != nullptr)
        Build(Grid->GetColCount());
    Grid->LayoutExtras();
}
