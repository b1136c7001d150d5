#pragma once
// The footer model of the data grid: rows of merged blocks of text under the
// data rows.
#include "grid/PexBlockMatrix.h"

class TPexDBGrid;

class TPexFooter {
public:
    explicit TPexFooter(TPexDBGrid* grid) : Grid(grid) { }

    void Build(int columns);
    void Clear() { Cells.Clear(); }
    void MergeCells(int column, int row, int extraColumns, int extraRows)
    {
        Cells.MergeCells(column, row, extraColumns, extraRows);
    }
    QPoint GetCellSpan(int column, int row) const { return Cells.GetCellSpan(column, row); }
    TPexFooterColumn& Cell(int column, int row) { return Cells.At(column, row); }
    const TPexFooterColumn& Cell(int column, int row) const { return Cells.At(column, row); }
    // Nothing when unchanged; else the cells are dropped and the count kept.
    // On a grid with a data source the cells are built at once and the grid
    // makes room for the rows; otherwise they are built by the next change of
    // the column count.
    void SetRowCount(int rows);
    bool IsBuilt() const { return RowCount > 0 && Cells.RowCount() == RowCount; }

    int RowCount = 0;
    TPexDBGrid* Grid = nullptr;
    TPexBlockMatrix<TPexFooterColumn> Cells;
};
