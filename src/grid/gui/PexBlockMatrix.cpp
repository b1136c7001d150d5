/*
 * Keeps the merged blocks of a grid's header and footer in the cells themselves, without a
 * separate list of blocks. Resize makes each cell a block of its own, MergeCells rewrites the
 * cells of one block, and Anchor and GetCellSpan read the result.
 */
#include "grid/PexBlockMatrix.h"

#include <stdexcept>
#include <string>

template <class Cell> void TPexBlockMatrix<Cell>::Resize(int rows, int columns)
{
    // assign replaces the old rows, so texts and merges are lost even when the size stays the
    // same. Negative counts become 0.
    cells_.assign(static_cast<size_t>(std::max(rows, 0)), {});
    columns_ = std::max(columns, 0);
    for (int r = 0; r < RowCount(); ++r) {
        auto& row = cells_[static_cast<size_t>(r)];
        row.resize(static_cast<size_t>(columns_));
        for (int c = 0; c < columns_; ++c) {
            row[static_cast<size_t>(c)].Left = row[static_cast<size_t>(c)].Right = c;
            row[static_cast<size_t>(c)].Top = row[static_cast<size_t>(c)].Bottom = r;
        }
    }
}

template <class Cell> Cell& TPexBlockMatrix<Cell>::At(int column, int row)
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= columns_)
        throw std::out_of_range("Индекс ячейки вне диапазона (" + std::to_string(column) + ", " + std::to_string(row)
                                + ")");
    return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

template <class Cell> const Cell& TPexBlockMatrix<Cell>::At(int column, int row) const
{
    return const_cast<TPexBlockMatrix*>(this)->At(column, row);
}

template <class Cell> const Cell& TPexBlockMatrix<Cell>::Anchor(int column, int row) const
{
    const Cell& cell = At(column, row);
    // In a block over columns 2..4 and rows 0..1 the cell (4, 0) holds Left 2 and Bottom 1, which
    // leads to the anchor (2, 1).
    return At(cell.Left, cell.Bottom);
}

template <class Cell> void TPexBlockMatrix<Cell>::MergeCells(int column, int row, int extraColumns, int extraRows)
{
    // Return the block recorded in the anchor cell to one-cell blocks.
    const Cell old = At(column, row);
    // The limits come from a copy, because the loop overwrites the anchor cell they were read
    // from.
    for (int t = old.Top; t <= old.Bottom; ++t)
        for (int k = old.Left; k <= old.Right; ++k) {
            Cell& cell = At(k, t);
            cell.Left = cell.Right = k;
            cell.Top = cell.Bottom = t;
        }
    // The block grows to the right of and above its anchor.
    for (int t = row - extraRows; t <= row; ++t)
        for (int k = column; k <= column + extraColumns; ++k) {
            Cell& cell = At(k, t);
            cell.Left = column;
            cell.Top = t;
            cell.Right = k;
            cell.Bottom = row;
        }
    // The loop left the anchor with its own column and row here, so the whole extent goes in last.
    Cell& anchor = At(column, row);
    anchor.Right = column + extraColumns;
    anchor.Top = row - extraRows;
}

template <class Cell> QPoint TPexBlockMatrix<Cell>::GetCellSpan(int column, int row) const
{
    // Counts beyond the first cell: the anchor of columns 2..4 and rows 0..1 gives (2, 1), an
    // unmerged cell (0, 0).
    const Cell& cell = At(column, row);
    return QPoint(cell.Right - cell.Left, cell.Bottom - cell.Top);
}

// The bodies are in this source, so a further cell type needs its own line here to link.
template class TPexBlockMatrix<TPexHeaderColumn>;
template class TPexBlockMatrix<TPexFooterColumn>;
