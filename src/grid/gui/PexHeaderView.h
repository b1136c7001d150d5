#pragma once
// The band header of the data grid: several rows with merged blocks,
// vertical texts and the sort mark; frozen columns are painted at fixed
// places, and column borders are dragged to size the columns.
#include <QHeaderView>

class TPexDBGrid;

// The header of several rows with merged blocks, vertical texts and the sort
// mark; frozen columns are painted at fixed places.
class TPexHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit TPexHeaderView(TPexDBGrid* grid);
    QSize sizeHint() const override;
    // Client rectangle of the block of columns left..right, header rows
    // top..bottom (empty when no column of it is shown).
    QRect BlockRect(int left, int top, int right, int bottom) const;
    // Column and header row under a point, or -1.
    int ColumnAt(int x) const;
    int HeaderRowAt(int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void PaintBlock(QPainter& painter, int column, int row);
    // The column whose right border lies under x (where column sizing is
    // on), or -1.
    int BorderAt(int x) const;
    TPexDBGrid* grid_;
    int resizing_ = -1; // the column being sized by a drag
    int resizeFrom_ = 0;
    int resizeWidth_ = 0;
    bool pressed_ = false;
};
