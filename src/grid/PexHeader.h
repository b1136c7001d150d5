#pragma once
// The header and footer model of the data grid: a matrix of cells in which
// rectangular blocks of cells are merged. A block covering columns L..R and
// rows T..B is anchored at its bottom-left cell (L, B); the anchor holds the
// whole extent, every other cell of the block holds Left = L and Bottom = B
// (the way to its anchor) and its own column and row in Right and Top.
#include <QColor>
#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

class TPexDBGrid;
class TPexDataColumn;

struct TPexHeaderColumn {
    QString Text; // may hold CR LF line breaks
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    quint8 Alignment = 2; // 0 left, 1 right, 2 centre
    quint8 VerticalAlignment = 2; // 0 top, 1 bottom, 2 centre
    bool Vertical = false; // text written bottom-to-top
    QColor FontColor = Qt::black;
};

struct TPexFooterColumn {
    QString Text;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    quint8 Alignment = 2;
};

// Matrix [row][column] of block cells with the merge rules shared by the
// header and the footer. Access outside the matrix throws std::out_of_range.
template <class Cell> class TPexBlockMatrix {
public:
    void Resize(int rows, int columns);
    void Clear()
    {
        cells_.clear();
        columns_ = 0;
    }
    int RowCount() const { return static_cast<int>(cells_.size()); }
    int ColumnCount() const { return columns_; }
    Cell& At(int column, int row);
    const Cell& At(int column, int row) const;
    // The anchor cell of the block that cell (column, row) belongs to.
    const Cell& Anchor(int column, int row) const;
    void MergeCells(int column, int row, int extraColumns, int extraRows);
    QPoint GetCellSpan(int column, int row) const;

private:
    std::vector<std::vector<Cell>> cells_;
    int columns_ = 0;
};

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
