#pragma once
// The header model of the data grid: the column definitions and the header
// rows above them, whose cells merge into blocks (see TPexBlockMatrix).
#include "grid/PexBlockMatrix.h"
#include "grid/PexFooter.h"

#include <QString>
#include <memory>
#include <vector>

class TPexDBGrid;
class TPexDataColumn;

class TPexHeader {
public:
    explicit TPexHeader(TPexDBGrid* grid) : Grid(grid) { }
    ~TPexHeader();
    TPexHeader(const TPexHeader&) = delete;
    TPexHeader& operator=(const TPexHeader&) = delete;

    // One column model per grid column, one cell per header row and column;
    // every binding, caption, pick list and header text is discarded.
    void Build(int headerRows, int columns);
    void Clear();
    void MergeCells(int column, int row, int extraColumns, int extraRows)
    {
        Cells.MergeCells(column, row, extraColumns, extraRows);
    }
    QPoint GetCellSpan(int column, int row) const { return Cells.GetCellSpan(column, row); }
    TPexHeaderColumn& Cell(int column, int row) { return Cells.At(column, row); }
    const TPexHeaderColumn& Cell(int column, int row) const { return Cells.At(column, row); }
    TPexDataColumn& Column(int column);
    const TPexDataColumn& Column(int column) const;
    int ColumnCount() const { return static_cast<int>(Columns.size()); }
    int RowCount() const { return Cells.RowCount(); }
    // The text of the block that a header cell belongs to: the block's own
    // text, or in the caption row the column's caption.
    QString BlockText(int column, int row) const;

    TPexDBGrid* Grid = nullptr;
    TPexBlockMatrix<TPexHeaderColumn> Cells;
    int CaptionRow = 0;
    std::vector<std::unique_ptr<TPexDataColumn>> Columns;
};
