/*
 * Paints the footer rows as merged blocks of bold text. paintEvent walks the cells of the grid's
 * Footer twice, first the scrolled columns and then the frozen ones, and BlockRect turns a block's
 * columns and rows into pixels. Nothing is painted while the footer is not built or
 * DrawingSuppressed is set.
 */
#include "grid/PexFooterView.h"

#include "grid/PexDBGrid.h"
#include "grid/PexGridText.h"
#include <QPainter>
#include <QSet>

TPexFooterView::TPexFooterView(TPexDBGrid* grid) : QWidget(grid), grid_(grid)
{ }

// The x range comes from the grid, so blocks line up with the data columns. Footer rows share one
// height: rows 1 to 2 at 20 pixels give y 20 and height 40.
QRect TPexFooterView::BlockRect(int left, int top, int right, int bottom) const
{
    int x1 = 0;
    int x2 = 0;
    if (right < left || !grid_->ColumnSpan(left, right, x1, x2))
        return {};
    const int h = grid_->GetDefaultRowHeight();
    return QRect(x1, top * h, x2 - x1, (bottom - top + 1) * h);
}

void TPexFooterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TPexFooter& footer = grid_->Footer;
    if (!footer.IsBuilt() || grid_->DrawingSuppressed)
        return;
    painter.fillRect(rect(), grid_->palette().color(QPalette::Base));
    QFont bold = grid_->font();
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetrics fm = painter.fontMetrics();
    const int h = fm.height();
    const int fixed = grid_->GetFixedCols();
    const int frozen = grid_->FrozenWidth();
    const QColor lines = grid_->palette().color(QPalette::Mid);
    for (int pass = 0; pass < 2; ++pass) {
        const bool frozenPass = pass == 1;
        painter.save();
        // Each pass is clipped to its own side of the frozen edge, so a scrolled block cannot run
        // over the frozen columns.
        if (!frozenPass)
            painter.setClipRect(QRect(frozen, 0, width() - frozen, height()));
        else
            painter.setClipRect(QRect(0, 0, frozen, height()));
        QSet<quint64> done;
        const int from = frozenPass ? 0 : fixed;
        const int to = frozenPass ? std::min(fixed, footer.Cells.ColumnCount()) : footer.Cells.ColumnCount();
        for (int r = 0; r < footer.RowCount; ++r) {
            for (int c = from; c < to; ++c) {
                const TPexFooterColumn& cell = footer.Cell(c, r);
                // The cells of a merged block share Left and Bottom, so the pair names the block
                // and done keeps it from being painted once per cell.
                const quint64 key = (static_cast<quint64>(cell.Left) << 32) | static_cast<quint32>(cell.Bottom);
                if (done.contains(key))
                    continue;
                done.insert(key);
                // The bottom left cell holds the text and alignment for the whole block.
                const TPexFooterColumn& anchor = footer.Cell(cell.Left, cell.Bottom);
                const QRect r2 = BlockRect(anchor.Left, anchor.Top, anchor.Right, anchor.Bottom);
                if (r2.width() <= 0)
                    continue;
                painter.fillRect(r2.adjusted(0, 0, 1, 1), grid_->palette().color(QPalette::Base));
                painter.setPen(lines);
                painter.drawRect(r2.adjusted(0, 0, -1, -1));
                painter.setPen(grid_->palette().color(QPalette::Text));
                const QStringList textLines = PexSplitLines(anchor.Text);
                // Centres the lines as a group: two lines of 15 pixels in a block 40 high start 5
                // pixels below its top.
                int y = r2.top() + (r2.height() - static_cast<int>(textLines.size()) * h) / 2;
                painter.save();
                painter.setClipRect(r2, Qt::IntersectClip);
                for (const QString& line : textLines) {
                    const int w = fm.horizontalAdvance(line);
                    int x = r2.left() + 2;
                    if (anchor.Alignment == 2)
                        x = r2.left() + (r2.width() - w) / 2;
                    else if (anchor.Alignment == 1)
                        x = r2.right() + 1 - w - 2;
                    painter.drawText(QPoint(x, y + fm.ascent()), line);
                    y += h;
                }
                painter.restore();
            }
        }
        painter.restore();
    }
}
