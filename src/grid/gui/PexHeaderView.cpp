/*
 * Paints the grid's header of several rows and turns mouse input on it into column sizing or
 * header clicks. Column positions and row heights come from the grid, so painting and hit testing
 * agree on where the frozen and the scrolled columns lie. Painting walks the header cells and
 * draws each merged block from its anchor cell. A left press either starts sizing, kept in
 * resizing_, or arms a click, kept in pressed_; moves and the release act on whichever was set.
 */
#include "grid/PexHeaderView.h"

#include "grid/PexDBGrid.h"
#include "grid/PexGridText.h"
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStyleOptionHeader>

TPexHeaderView::TPexHeaderView(TPexDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    // Lets a drag shrink a column down to zero; otherwise Qt would hold the section at its minimum
    // width.
    setMinimumSectionSize(0);
    setDefaultSectionSize(64);
    setSectionResizeMode(QHeaderView::Interactive);
    setMouseTracking(true);
}

QSize TPexHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(grid_->HeaderHeight());
    return size;
}

// Heights of the rows above the block give its top, and the rows top..bottom inclusive give its
// height. With rows of 20, 18 and 18, a block over rows 1 to 2 starts at 20 and is 36 high.
QRect TPexHeaderView::BlockRect(int left, int top, int right, int bottom) const
{
    if (right < left || bottom < top)
        return {};
    int x1 = 0;
    int x2 = 0;
    if (!grid_->ColumnSpan(left, right, x1, x2))
        return {};
    int y1 = 0;
    for (int r = 0; r < top; ++r)
        y1 += grid_->GetRowHeight(r);
    int y2 = y1;
    for (int r = top; r <= bottom; ++r)
        y2 += grid_->GetRowHeight(r);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

int TPexHeaderView::ColumnAt(int x) const
{
    // Frozen columns are tested first, because a scrolled column can lie beneath them at the same
    // x and logicalIndexAt knows nothing of the fixed places.
    for (int c = 0; c < grid_->GetFixedCols() && c < count(); ++c) {
        if (isSectionHidden(c))
            continue;
        const int left = grid_->ColumnLeft(c);
        if (x >= left && x < left + sectionSize(c))
            return c;
    }
    if (x < grid_->FrozenWidth())
        return -1;
    return logicalIndexAt(x);
}

int TPexHeaderView::HeaderRowAt(int y) const
{
    int top = 0;
    for (int r = 0; r < grid_->GetFixedRows(); ++r) {
        const int h = grid_->GetRowHeight(r);
        if (y >= top && y < top + h)
            return r;
        top += h;
    }
    return -1;
}

void TPexHeaderView::paintEvent(QPaintEvent*)
{
    if (grid_->DrawingSuppressed)
        return;
    QPainter painter(viewport());
    const TPexHeader& header = grid_->Header;
    const int fixed = grid_->GetFixedCols();
    const int frozen = grid_->FrozenWidth();
    const int width = viewport()->width();
    // The first pass paints the scrolled columns, clipped to the right of the frozen area; the
    // second paints the frozen ones inside it. The clips keep a half-scrolled column from showing
    // over the frozen columns.
    for (int pass = 0; pass < 2; ++pass) {
        const bool frozenPass = pass == 1;
        painter.save();
        if (!frozenPass)
            painter.setClipRect(QRect(frozen, 0, width - frozen, viewport()->height()));
        else
            painter.setClipRect(QRect(0, 0, frozen, viewport()->height()));
        QSet<quint64> done;
        const int from = frozenPass ? 0 : fixed;
        const int to = frozenPass ? std::min(fixed, header.ColumnCount()) : header.ColumnCount();
        for (int r = 0; r < header.RowCount(); ++r) {
            for (int c = from; c < to; ++c) {
                if (isSectionHidden(c))
                    continue;
                const int left = grid_->ColumnLeft(c);
                if (!frozenPass && (left > width || left + sectionSize(c) < frozen))
                    continue;
                const TPexHeaderColumn& cell = header.Cell(c, r);
                // Left and Bottom name the block's anchor, so the pair identifies the block: Left
                // 3 and Bottom 1 give 0x300000001. The block is painted at the first of its cells
                // that is met, even when its left columns are scrolled out or hidden.
                const quint64 key = (static_cast<quint64>(cell.Left) << 32) | static_cast<quint32>(cell.Bottom);
                if (done.contains(key))
                    continue;
                done.insert(key);
                PaintBlock(painter, c, r);
            }
        }
        painter.restore();
    }
}

void TPexHeaderView::PaintBlock(QPainter& painter, int column, int row)
{
    const TPexHeader& header = grid_->Header;
    const TPexHeaderColumn& cell = header.Cell(column, row);
    const TPexHeaderColumn& anchor = header.Cell(cell.Left, cell.Bottom);
    const QRect rect = BlockRect(anchor.Left, anchor.Top, anchor.Right, anchor.Bottom);
    if (rect.width() <= 0 || rect.height() <= 0)
        return;

    // The style draws only the section's background and frame; the text is cleared here because
    // the lines, their rotation and alignment are handled below.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = anchor.Left;
    option.position = QStyleOptionHeader::Middle;
    option.text.clear();
    style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);

    const QStringList lines = PexSplitLines(HeaderBlockText(*grid_, anchor.Left, anchor.Bottom));
    const QFontMetrics fm = painter.fontMetrics();
    const int h = fm.height();
    const int n = static_cast<int>(lines.size());
    painter.save();
    // Intersecting keeps the clip of the current pass; replacing it would let a block partly under
    // the frozen columns paint over them.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(anchor.FontColor);
    if (anchor.Vertical) {
        // Each rotated line takes h pixels of width, so x places the whole group of n lines. The
        // text runs upward from y: by default it starts 6 pixels above the bottom edge, while
        // alignment 1 starts it w below its end, 4 pixels under the top.
        int x = rect.left() + 2;
        if (anchor.VerticalAlignment == 2)
            x = rect.left() + (rect.width() - n * h) / 2 - 2;
        else if (anchor.VerticalAlignment == 1)
            x = rect.right() + 1 - n * h - 2;
        for (const QString& line : lines) {
            const int w = fm.horizontalAdvance(line);
            int y = rect.bottom() + 1 - 6;
            if (anchor.Alignment == 2)
                y = rect.bottom() + 1 - (rect.height() - w) / 2;
            else if (anchor.Alignment == 1)
                y = rect.top() + 4 + w;
            painter.save();
            painter.translate(x, y);
            painter.rotate(-90);
            painter.drawText(QPoint(0, fm.ascent()), line);
            painter.restore();
            x += h;
        }
    } else {
        // QRect::bottom() is the last pixel inside, hence the + 1. In a block with top 0 and
        // height 40, one line of height 15 aligned to the bottom gets y = 40 - 15 - 2 = 23.
        int y = rect.top() + 2;
        if (anchor.VerticalAlignment == 2)
            y = rect.top() + (rect.height() - n * h) / 2;
        else if (anchor.VerticalAlignment == 1)
            y = rect.bottom() + 1 - n * h - 2;
        for (const QString& line : lines) {
            const int w = fm.horizontalAdvance(line);
            int x = rect.left() + 2;
            if (anchor.Alignment == 2)
                x = rect.left() + (rect.width() - w) / 2;
            else if (anchor.Alignment == 1)
                x = rect.right() + 1 - w - 2;
            painter.drawText(QPoint(x, y + fm.ascent()), line);
            y += h;
        }
    }
    // The mark belongs to the block's leftmost column and is drawn after the text, so it covers a
    // caption that reaches the lower right corner. It points up for ascending order and down
    // otherwise.
    if (anchor.Bottom == header.CaptionRow && grid_->HasSortMark(anchor.Left)) {
        const int x = rect.right() + 1 - 8;
        const int y = rect.bottom() + 1 - 12;
        QPolygon glyph;
        if (grid_->SortAscending)
            glyph << QPoint(x, y + 5) << QPoint(x + 6, y + 5) << QPoint(x + 3, y);
        else
            glyph << QPoint(x, y) << QPoint(x + 6, y) << QPoint(x + 3, y + 5);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::ButtonText));
        painter.drawPolygon(glyph);
    }
    painter.restore();
}

// A border is hit within 3 pixels on either side, so one at 100 answers to 97 through 103. Where
// several borders are that close, the lowest column index wins.
int TPexHeaderView::BorderAt(int x) const
{
    // Frozen columns at their fixed places, the others where they are
    // scrolled to, unless they lie under the frozen ones.
    if (!(grid_->GetOptions() & goColSizing))
        return -1;
    const int fixed = grid_->GetFixedCols();
    const int frozen = grid_->FrozenWidth();
    for (int c = 0; c < count(); ++c) {
        if (isSectionHidden(c))
            continue;
        const int right = grid_->ColumnLeft(c) + sectionSize(c);
        if (c >= fixed && right <= frozen)
            continue;
        if (std::abs(x - right) <= 3)
            return c;
    }
    return -1;
}

void TPexHeaderView::mousePressEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    pressed_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    resizing_ = BorderAt(x);
    if (resizing_ >= 0) {
        // The editor's text goes into its field before the columns move.
        grid_->CloseEditor();
        resizeFrom_ = x;
        resizeWidth_ = sectionSize(resizing_);
        return;
    }
    pressed_ = true;
}

void TPexHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    if (resizing_ >= 0) {
        // The width is worked out from the values at the press, not from the previous move. A drag
        // begun at 200 on a column 64 wide gives 54 at 190, and stays at 0 from 136 leftwards.
        grid_->SetColWidth(resizing_, std::max(0, resizeWidth_ + x - resizeFrom_));
        return;
    }
    if (!pressed_ && BorderAt(x) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

// The end of a drag is not a click. Otherwise the cell under the release point is the one
// reported, and a release outside the header rows reports nothing.
void TPexHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    if (resizing_ >= 0) {
        resizing_ = -1;
        return;
    }
    if (!pressed_)
        return;
    pressed_ = false;
    const QPoint p = event->position().toPoint();
    const int column = ColumnAt(p.x());
    const int row = HeaderRowAt(p.y());
    if (column >= 0 && row >= 0)
        grid_->FixedCellClick(column, row);
}

// Qt sends a double click in place of the second press, so it is passed on as a press; otherwise
// the release that follows would find pressed_ false and the second click would be lost.
void TPexHeaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a border sizes nothing; elsewhere it is a click.
    if (BorderAt(event->position().toPoint().x()) < 0)
        mousePressEvent(event);
}
