#pragma once
// The cells of the data grid's header and footer: a matrix of cells in which
// rectangular blocks of cells are merged. A block covering columns L..R and
// rows T..B is anchored at its bottom-left cell (L, B); the anchor holds the
// whole extent, every other cell of the block holds Left = L and Bottom = B
// (the way to its anchor) and its own column and row in Right and Top.
#include <QColor>
#include <QPoint>
#include <QString>
#include <vector>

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
