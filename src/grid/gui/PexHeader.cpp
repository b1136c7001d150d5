/*
 * Builds the grid's column models together with the matrix of header cells, and finds the text
 * that a merged header block shows.
 */
#include "grid/PexHeader.h"

#include "grid/PexDataColumn.h"

#include <stdexcept>

// Defined here because destroying the unique_ptr elements needs the complete TPexDataColumn, which
// the header only forward-declares.
TPexHeader::~TPexHeader() = default;

void TPexHeader::Build(int headerRows, int columns)
{
    Columns.clear();
    for (int c = 0; c < columns; ++c) {
        auto column = std::make_unique<TPexDataColumn>();
        column->Field.ColumnIndex = c;
        column->Field.Grid = Grid;
        column->Field.Alignment = 0;
        column->Field.Kind = 8;
        Columns.push_back(std::move(column));
    }
    Cells.Resize(headerRows, columns);
    CaptionRow = headerRows - 1;
}

void TPexHeader::Clear()
{
    Columns.clear();
    Cells.Clear();
}

TPexDataColumn& TPexHeader::Column(int column)
{
    if (column < 0 || column >= ColumnCount())
        throw std::out_of_range("Индекс столбца вне диапазона (" + std::to_string(column) + ")");
    return *Columns[static_cast<size_t>(column)];
}

const TPexDataColumn& TPexHeader::Column(int column) const
{
    return const_cast<TPexHeader*>(this)->Column(column);
}

QString TPexHeader::BlockText(int column, int row) const
{
    const TPexHeaderColumn& anchor = Cells.Anchor(column, row);
    // The block's own text wins; an empty block that reaches down to the caption row shows its
    // leftmost column's caption.
    if (anchor.Text.isEmpty() && anchor.Bottom == CaptionRow)
        return Column(anchor.Left).Field.Caption;
    return anchor.Text;
}
