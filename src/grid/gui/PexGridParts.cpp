/*
 * Holds the working parts around the grid: the table model, the dataset link, the header and
 * footer views, the in-place editor with its drop-down list, and the item delegate. Dataset
 * signals reach TPexDataLink, which updates the model and has the grid follow the current record.
 * The views ask TPexDBGrid for geometry and options. Typed text goes from TPexInplaceEdit into the
 * grid's EditText, and the delegate hands it on through UpdateData. Model rows count from 0, while
 * the grid's cell rows start after its fixed rows, so GetFixedRows is added when cell text is
 * asked for.
 */
#include "grid/PexGridParts.h"

#include "grid/PexDBGrid.h"
#include "shell/data/DataSet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionHeader>
#include <QTimer>

namespace {

// The codes are those of TPexField::Alignment; an unknown one falls back to left.
Qt::Alignment HorizontalOf(quint8 alignment)
{
    switch (alignment) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// Empty text gives no lines at all, where split would give one empty line. The pair \r\n is
// replaced first, or it would turn into two line breaks.
QStringList SplitLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}

} // namespace

// --- model ---------------------------------------------------------------------

TPexTableModel::TPexTableModel(TPexDBGrid* grid) : QAbstractTableModel(grid), grid_(grid)
{ }

// A valid parent asks for child rows, which a flat table does not have.
int TPexTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_->DataRowCount();
}

int TPexTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_->GetColCount();
}

QVariant TPexTableModel::data(const QModelIndex& index, int role) const
{
    // The model's column count comes from GetColCount but the columns come from Header, so an
    // index past the header is answered with nothing.
    if (!index.isValid() || index.column() >= grid_->Header.ColumnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A row the database cannot give right now is shown empty; painting
        // must not fail.
        try {
            return grid_->CellDisplayText(index.column(), index.row() + grid_->GetFixedRows());
        } catch (const std::exception&) {
            return {};
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(HorizontalOf(grid_->Header.Column(index.column()).Field.Alignment)
                                   | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // The whole current row takes the tooltip colours, not just the current cell; other rows
        // keep the view's own background.
        if (grid_->currentIndex().isValid() && index.row() == grid_->currentIndex().row())
            return grid_->palette().brush(QPalette::ToolTipBase);
        return {};
    case Qt::ForegroundRole:
        if (grid_->currentIndex().isValid() && index.row() == grid_->currentIndex().row())
            return grid_->palette().brush(QPalette::ToolTipText);
        return grid_->palette().brush(QPalette::Text);
    default:
        return {};
    }
}

Qt::ItemFlags TPexTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A grid with a data source but no records still shows one empty row, and there is no record
    // behind it to edit.
    const bool emptyRow = grid_->GetDataSource() != nullptr && grid_->DataLink->RecordCount() == 0;
    if (index.column() < grid_->Header.ColumnCount() && !emptyRow) {
        const TPexDataColumn& column = grid_->Header.Column(index.column());
        const TPexField& field = column.Field;
        const int kind = field.GetKind();
        // Calculated and looked-up fields are changed through their key
        // field: only with a pick list.
        const bool derived = field.DataField != nullptr && kind != TPexField::KindData && !column.PickList
            && grid_->LookupKeyField(column) == nullptr;
        // A lookup field without a pick list stays editable only when LookupKeyField finds the key
        // field that a choice can be written to.
        if (!field.ReadOnly && kind != TPexField::KindRowNumber && !derived)
            flags |= Qt::ItemIsEditable;
    }
    return flags;
}

void TPexTableModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// The dataset already holds the new rows when the link calls this, so the begin and end calls only
// tell the views which rows were added.
void TPexTableModel::RowsInserted(int first, int last)
{
    beginInsertRows({}, first, last);
    endInsertRows();
}

void TPexTableModel::RowsRemoved(int first, int last)
{
    beginRemoveRows({}, first, last);
    endRemoveRows();
}

// A row outside the model is ignored, so callers need not check the range first.
void TPexTableModel::RowChanged(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TPexTableModel::CellChanged(int column, int row)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    emit dataChanged(index(row, column), index(row, column));
}

// --- data link -------------------------------------------------------------------

TPexDataLink::TPexDataLink(TPexDBGrid* grid) : QObject(nullptr), Grid(grid)
{ }

TPexDataLink::~TPexDataLink()
{
    Disconnect();
}

// Also runs before a new dataset is attached, so signals of the old one no longer reach the grid.
void TPexDataLink::Disconnect()
{
    for (auto& c : connections_)
        QObject::disconnect(c);
    connections_.clear();
    dataSet_ = nullptr;
}

// Null only detaches. The lambdas capture the model pointer as it is now, so the model must live
// as long as the connections do.
void TPexDataLink::SetDataSet(DataSet* dataSet)
{
    Disconnect();
    dataSet_ = dataSet;
    if (dataSet == nullptr)
        return;
    TPexTableModel* model = Grid->TableModel();
    connections_.push_back(connect(dataSet, &DataSet::rowsReset, this, [this] { Grid->DataChanged(); }));
    connections_.push_back(connect(dataSet, &DataSet::rowChanged, this, [model](int row) { model->RowChanged(row); }));
    // RecordCount already includes the new rows here. Inserting row 0 into an empty dataset gives
    // a count of 1, equal to 0 - 0 + 1, so the model is reset instead of gaining a second row next
    // to the empty one.
    connections_.push_back(connect(dataSet, &DataSet::rowsInserted, this, [this, model](int first, int last) {
        // The first record takes the place of the empty row.
        if (RecordCount() == last - first + 1)
            model->Reset();
        else
            model->RowsInserted(first, last);
        // The current row is synced only after the model knows the new rows; before that its index
        // might not exist yet.
        Grid->SyncCurrentFromDataSet();
        Grid->UpdateEditingOption();
        Grid->LayoutExtras();
    }));
    connections_.push_back(connect(dataSet, &DataSet::rowsRemoved, this, [this, model](int first, int last) {
        if (RecordCount() == 0)
            model->Reset(); // the empty row stays
        else
            model->RowsRemoved(first, last);
        Grid->SyncCurrentFromDataSet();
        Grid->UpdateEditingOption();
        Grid->LayoutExtras();
    }));
    // While the dataset's controls are disabled, moves from record to record do not drag the
    // grid's current cell along.
    connections_.push_back(connect(dataSet, &DataSet::currentChanged, this, [this] {
        if (dataSet_ != nullptr && !dataSet_->controlsDisabled())
            Grid->SyncCurrentFromDataSet();
    }));
    connections_.push_back(connect(dataSet, &DataSet::stateChanged, this, [this](DataSetState state) {
        // A closed dataset has dropped the fields it made at open, even while
        // its controls are disabled.
        if (state == DataSetState::Inactive)
            Grid->RebindFields();
        // The frozen columns are shown by a view of their own, which needs a separate repaint.
        Grid->viewport()->update();
        if (Grid->FrozenView())
            Grid->FrozenView()->viewport()->update();
    }));
    // The connections end with the dataset, so the list is just cleared. dataSet_ must be null
    // before DataChanged runs, or the grid would ask a dead object for its rows.
    connections_.push_back(connect(dataSet, &QObject::destroyed, this, [this] {
        connections_.clear();
        dataSet_ = nullptr;
        Grid->DataChanged();
    }));
}

bool TPexDataLink::Active() const
{
    return dataSet_ != nullptr && dataSet_->isActive();
}

int TPexDataLink::RecordCount() const
{
    return Active() ? dataSet_->recordCount() : 0;
}

// -1 stands for no record, whether the dataset is absent, closed or empty.
int TPexDataLink::ActiveRecord() const
{
    if (!Active() || dataSet_->isEmpty())
        return -1;
    return dataSet_->currentRow();
}

// Only Browse is moved on to editing; a record already in edit or insert keeps its state. The
// editor calls this for each change the user types, so a repeated call has to do nothing.
void TPexDataLink::Edit()
{
    if (Active() && dataSet_->state() == DataSetState::Browse)
        dataSet_->edit();
}

// --- header ------------------------------------------------------------------------

TPexHeaderView::TPexHeaderView(TPexDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
{
    // Qt's own clicking is off, because the mouse methods below handle clicks and border drags
    // without calling the base class.
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    // Zero lets a column be dragged completely shut; the style's default minimum would stop it
    // earlier.
    setMinimumSectionSize(0);
    setDefaultSectionSize(64);
    setSectionResizeMode(QHeaderView::Interactive);
    // Without tracking, move events come only with a button held down, and the split cursor would
    // not appear over a border.
    setMouseTracking(true);
}

// The height comes from the grid, as this header can hold several rows of cells where Qt reckons
// with a single section.
QSize TPexHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(grid_->HeaderHeight());
    return size;
}

// Row heights can differ, so top and bottom are running sums: with heights 20, 30 and 20, rows 1
// to 2 reach from y 20 to y 70.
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

// Frozen columns lie over the scrolled ones, so they are tested first, at their own places. A
// point in the frozen area that hits none of them gives -1 and not the scrolled column beneath it.
int TPexHeaderView::ColumnAt(int x) const
{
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

// With row heights 20 and 30, y 25 is in row 1, and y 50 or more gives -1.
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
    // The scrolled columns come first, clipped to the right of the frozen edge, then the frozen
    // ones in their own strip, so neither side paints over the other.
    for (int pass = 0; pass < 2; ++pass) {
        const bool frozenPass = pass == 1;
        painter.save();
        if (!frozenPass)
            painter.setClipRect(QRect(frozen, 0, width - frozen, viewport()->height()));
        else
            painter.setClipRect(QRect(0, 0, frozen, viewport()->height()));
        // Starts empty in each pass, because a block that crosses the frozen edge is needed in
        // both, each time cut to one side.
        QSet<quint64> done;
        const int from = frozenPass ? 0 : fixed;
        const int to = frozenPass ? std::min(fixed, header.ColumnCount()) : header.ColumnCount();
        for (int r = 0; r < header.RowCount(); ++r) {
            for (int c = from; c < to; ++c) {
                if (isSectionHidden(c))
                    continue;
                const int left = grid_->ColumnLeft(c);
                // Skips columns scrolled out of view. The test comes before the block is marked as
                // done, so a block whose first column is off screen is still painted when one of
                // its visible columns is reached.
                if (!frozenPass && (left > width || left + sectionSize(c) < frozen))
                    continue;
                const TPexHeaderColumn& cell = header.Cell(c, r);
                // Left fills the upper 32 bits and Bottom the lower ones: Left 2 and Bottom 1 give
                // 0x200000001. Two blocks cannot share a bottom left cell, so the key stands for
                // one block.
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

// Any cell of a block may be passed in: its Left and Bottom lead to the bottom left cell, whose
// text, colour and alignment hold for the whole block.
void TPexHeaderView::PaintBlock(QPainter& painter, int column, int row)
{
    const TPexHeader& header = grid_->Header;
    const TPexHeaderColumn& cell = header.Cell(column, row);
    const TPexHeaderColumn& anchor = header.Cell(cell.Left, cell.Bottom);
    const QRect rect = BlockRect(anchor.Left, anchor.Top, anchor.Right, anchor.Bottom);
    if (rect.width() <= 0 || rect.height() <= 0)
        return;

    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = anchor.Left;
    option.position = QStyleOptionHeader::Middle;
    // The style paints just the bare section; the text follows below, where it can be split into
    // lines and rotated.
    option.text.clear();
    style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);

    const QStringList lines = SplitLines(HeaderBlockText(*grid_, anchor.Left, anchor.Bottom));
    const QFontMetrics fm = painter.fontMetrics();
    const int h = fm.height();
    const int n = static_cast<int>(lines.size());
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(anchor.FontColor);
    // Vertical text reads from bottom to top and its lines stack from left to right, so
    // VerticalAlignment decides x and Alignment decides y.
    if (anchor.Vertical) {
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
            // The origin moves to the line's start before the turn; rotating first would turn the
            // offset as well and put the line elsewhere.
            painter.translate(x, y);
            painter.rotate(-90);
            painter.drawText(QPoint(0, fm.ascent()), line);
            painter.restore();
            x += h;
        }
    } else {
        int y = rect.top() + 2;
        // When more lines are centred than fit, y lies above the block and the clip rectangle cuts
        // the text at both ends.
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
    // The sort mark appears only in the block that ends in the caption row. It is a triangle 6
    // wide and 5 high near the bottom right corner, pointing up for ascending order.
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
        // A border belongs to the column on its left and can be caught from 3 pixels on either
        // side: an edge at 120 answers to x 117 to 123. When two borders are that close, the one
        // with the lower column number wins.
        if (std::abs(x - right) <= 3)
            return c;
    }
    return -1;
}

// resizing_ and pressed_ tell the move and release methods what this press began, a border drag or
// a click. Not more than one of them is set at a time.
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
        // The width is reckoned from the start of the drag, not from the last move: 80 wide,
        // pressed at 200 and now at 215 gives 95. Dragging past the column's left edge stops at 0.
        grid_->SetColWidth(resizing_, std::max(0, resizeWidth_ + x - resizeFrom_));
        return;
    }
    if (!pressed_ && BorderAt(x) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

// The end of a border drag is not a click. A click counts for the cell under the mouse at release,
// and only if the press was in the header and off a border.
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

// Qt sends press, release, double click, release, so treating the double click as a press lets the
// second release count as another click.
void TPexHeaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a border sizes nothing; elsewhere it is a click.
    if (BorderAt(event->position().toPoint().x()) < 0)
        mousePressEvent(event);
}

// --- footer ------------------------------------------------------------------------

TPexFooterView::TPexFooterView(TPexDBGrid* grid) : QWidget(grid), grid_(grid)
{ }

// y counts from the footer widget's own top, so the heights of header and data rows play no part.
// bottom is inclusive, hence the + 1.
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
    // RowCount can be set while the cell matrix is still empty, so IsBuilt is asked before a cell
    // is touched.
    if (!footer.IsBuilt() || grid_->DrawingSuppressed)
        return;
    painter.fillRect(rect(), grid_->palette().color(QPalette::Base));
    QFont bold = grid_->font();
    bold.setBold(true);
    painter.setFont(bold);
    // Taken after the bold font is set, since the widths measured below must match the text as
    // drawn.
    const QFontMetrics fm = painter.fontMetrics();
    const int h = fm.height();
    const int fixed = grid_->GetFixedCols();
    const int frozen = grid_->FrozenWidth();
    const QColor lines = grid_->palette().color(QPalette::Mid);
    for (int pass = 0; pass < 2; ++pass) {
        const bool frozenPass = pass == 1;
        painter.save();
        if (!frozenPass)
            painter.setClipRect(QRect(frozen, 0, width() - frozen, height()));
        else
            painter.setClipRect(QRect(0, 0, frozen, height()));
        QSet<quint64> done;
        const int from = frozenPass ? 0 : fixed;
        // The footer may have fewer columns than the grid has fixed ones; the minimum keeps Cell
        // within the matrix.
        const int to = frozenPass ? std::min(fixed, footer.Cells.ColumnCount()) : footer.Cells.ColumnCount();
        for (int r = 0; r < footer.RowCount; ++r) {
            for (int c = from; c < to; ++c) {
                const TPexFooterColumn& cell = footer.Cell(c, r);
                const quint64 key = (static_cast<quint64>(cell.Left) << 32) | static_cast<quint32>(cell.Bottom);
                if (done.contains(key))
                    continue;
                done.insert(key);
                const TPexFooterColumn& anchor = footer.Cell(cell.Left, cell.Bottom);
                const QRect r2 = BlockRect(anchor.Left, anchor.Top, anchor.Right, anchor.Bottom);
                if (r2.width() <= 0)
                    continue;
                painter.fillRect(r2.adjusted(0, 0, 1, 1), grid_->palette().color(QPalette::Base));
                painter.setPen(lines);
                // A one pixel pen makes drawRect cover one pixel more than the rectangle's size,
                // so the - 1 keeps the right and bottom lines inside the block.
                painter.drawRect(r2.adjusted(0, 0, -1, -1));
                painter.setPen(grid_->palette().color(QPalette::Text));
                const QStringList textLines = SplitLines(anchor.Text);
                int y = r2.top() + (r2.height() - static_cast<int>(textLines.size()) * h) / 2;
                painter.save();
                // Narrows the clip of the current pass. Replacing it instead would let the text of
                // a scrolled block run over the frozen columns.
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

// --- editor ------------------------------------------------------------------------

TPexInplaceEdit::TPexInplaceEdit(TPexDBGrid* grid, QWidget* parent) : QLineEdit(parent), Grid(grid)
{
    setFrame(false);
    // textEdited is sent for the user's changes but not for setText, so loading a value neither
    // marks the editor as modified nor puts the dataset into edit.
    connect(this, &QLineEdit::textEdited, this, [this] {
        modified_ = true;
        Grid->EditText = text();
        Grid->Guard([this] { Grid->DataLink->Edit(); });
    });
}

void TPexInplaceEdit::SetStyle(Style style)
{
    style_ = style;
    // The old button goes first, or a second call would leave two of them in the editor.
    if (button_ != nullptr) {
        removeAction(button_);
        delete button_;
        button_ = nullptr;
    }
    if (style == Style::Simple)
        return;
    QIcon icon;
    if (style == Style::PickList) {
        icon = this->style()->standardIcon(QStyle::SP_ArrowDown);
    } else {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("…"));
        icon = QIcon(pixmap);
    }
    button_ = addAction(icon, QLineEdit::TrailingPosition);
    connect(button_, &QAction::triggered, this, [this] {
        if (style_ == Style::PickList)
            DropDown();
        else
            Grid->EditButtonClick();
    });
}

bool TPexInplaceEdit::ListVisible() const
{
    return LookupList != nullptr && LookupList->isVisible();
}

void TPexInplaceEdit::DropDown()
{
    if (ListVisible() || style_ != Style::PickList)
        return;
    TPexDataColumn* column = Grid->GetSelectedColumn();
    if (column == nullptr)
        return;
    // In lookup mode the rows come from the lookup dataset further down. Otherwise FillPickList
    // has to supply them first, and if Guard reports failure the list stays shut.
    if (!LookupMode && !Grid->Guard([this] { Grid->FillPickList(); }))
        return;
    // Made on first use and then reused; as a child of the editor it is deleted with it.
    if (LookupList == nullptr)
        LookupList = new TPexDBLookupListBox(this);
    LookupList->clear();
    int rows = column->DropDownRows;
    if (LookupMode) {
        // The lookup dataset's result field, row by row, each with its key.
        DataSet* lookup = column->Field.GetLookupDataSet();
        const Field* result = lookup != nullptr ? lookup->findField(column->Field.GetLookupResultField()) : nullptr;
        const Field* key = lookup != nullptr ? lookup->findField(column->Field.GetLookupKeyFields()) : nullptr;
        const Field* own = Grid->LookupKeyField(*column);
        if (result == nullptr || key == nullptr || own == nullptr || !lookup->isActive())
            return;
        const QVariant current = own->value();
        const int count = lookup->recordCount();
        for (int r = 0; r < count; ++r) {
            auto* item = new QListWidgetItem(lookup->displayTextAt(r, result), LookupList);
            const QVariant value = lookup->valueAt(r, key);
            // CloseUp passes this key to ApplyLookupChoice, so two rows with the same text can
            // still be told apart.
            item->setData(Qt::UserRole, value);
            // Without the null test, an unset key could select a lookup row whose own key is null.
            if (!current.isNull() && value == current)
                LookupList->setCurrentItem(item);
        }
        // Three records with DropDownRows 8 give a list of 3 rows, and an empty lookup dataset
        // still gets a list one row high.
        rows = std::max(1, std::min(rows, count));
    } else if (column->PickList) {
        LookupList->addItems(column->PickList->Texts());
        // Skipped for an empty pick list, since the minimum would then be 0 rows.
        if (column->PickList->Count() > 0)
            rows = std::min(rows, column->PickList->Count());
        const int current = column->PickList->IndexOfText(text());
        if (current >= 0)
            LookupList->setCurrentRow(current);
    }
    const int rowHeight = LookupList->fontMetrics().height() + 2;
    const int width = std::max(Grid->columnWidth(Grid->GetCol()), this->width());
    // The list is a popup window, so it is placed in screen coordinates, right below the editor.
    // With 8 rows of 18 pixels it is 8 * 18 + 4 = 148 high.
    LookupList->setGeometry(QRect(mapToGlobal(QPoint(0, height())), QSize(width, rows * rowHeight + 4)));
    LookupList->show();
    LookupList->setFocus();
}

// Does nothing unless the list is open. Without accept, or with no row chosen, the list closes and
// the value stays as it was.
void TPexInplaceEdit::CloseUp(bool accept)
{
    if (!ListVisible())
        return;
    const int chosen = LookupList->currentRow();
    LookupList->hide();
    setFocus();
    if (accept && chosen >= 0 && LookupMode) {
        Grid->ApplyLookupChoice(LookupList->item(chosen)->data(Qt::UserRole));
        setText(Grid->EditText);
        // The choice has already gone through the grid; with the flag cleared, setModelData does
        // not write it a second time.
        modified_ = false;
    } else if (accept && chosen >= 0) {
        Grid->ApplyPickListChoice(chosen);
        setText(Grid->EditText);
        modified_ = false;
    }
}

void TPexInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (style_ == Style::PickList && (event->key() == Qt::Key_F4 || (alt && event->key() == Qt::Key_Down))) {
        DropDown();
        return;
    }
    const QString typed = event->text();
    // isPrint sorts out control characters, as Backspace and Ctrl+V also arrive with a text.
    const bool editingKey = !typed.isEmpty() && typed.front().isPrint();
    if (Grid->EditorRefusesKeys()) {
        // Pick-list and ellipsis columns take no typing, silently.
        if (editingKey || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
            || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
            event->accept();
            return;
        }
        // Keys that change nothing, such as the arrows and copying, still work in these columns.
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (editingKey && !(event->modifiers() & Qt::ControlModifier)) {
        // One key event can carry several characters. Each is offered to EditorKeyPress in turn,
        // and the first refusal drops the whole event.
        for (QChar k : typed) {
            bool beep = false;
            // Typed text replaces the selection, so it goes in at the selection's start;
            // selectionStart is -1 when nothing is selected, and then the cursor position is used.
            if (!Grid->EditorKeyPress(text(), selectionStart() >= 0 ? selectionStart() : cursorPosition(),
                                      static_cast<int>(selectedText().size()), k, &beep)) {
                if (beep)
                    QApplication::beep();
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

// An ignored event goes on to the parent widget, which can then scroll while the editor is open.
void TPexInplaceEdit::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

TPexDBLookupListBox::TPexDBLookupListBox(TPexInplaceEdit* editor) : QListWidget(editor), editor_(editor)
{
    // Qt closes a popup by itself on a click outside it. That does not go through CloseUp, so the
    // value stays as it was.
    setWindowFlags(Qt::Popup);
    setFocusProxy(nullptr);
    // itemEntered is sent only with mouse tracking on.
    setMouseTracking(true);
    connect(this, &QListWidget::itemClicked, this, [this] { editor_->CloseUp(true); });
    connect(this, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        // The hint of an item wider than the list.
        setToolTip(fontMetrics().horizontalAdvance(item->text()) > viewport()->width() ? item->text() : QString());
    });
}

void TPexDBLookupListBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        editor_->CloseUp(true);
        return;
    case Qt::Key_Escape:
        editor_->CloseUp(false);
        return;
    default:
        QListWidget::keyPressEvent(event);
    }
}

void TPexDBLookupListBox::hideEvent(QHideEvent* event)
{
    QListWidget::hideEvent(event);
}

// --- delegate ----------------------------------------------------------------------

TPexItemDelegate::TPexItemDelegate(TPexDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid)
{ }

QWidget* TPexItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    TPexDataColumn& column = grid_->GetColumn(index.column());
    auto* editor = new TPexInplaceEdit(grid_, parent);
    bool lookupMode = false;
    // The result of GetEditStyle is cast as it is, so its numbers must agree with those of
    // TPexInplaceEdit::Style.
    editor->SetStyle(static_cast<TPexInplaceEdit::Style>(grid_->GetEditStyle(column, &lookupMode)));
    editor->LookupMode = lookupMode;
    editor->setAlignment(HorizontalOf(column.Field.Alignment) | Qt::AlignVCenter);
    editor->setReadOnly(column.Field.ReadOnly);
    // Qt's view destroys the editor when editing ends. Until then the grid reaches it through this
    // member, and eventFilter uses it to see whether an editor is open.
    grid_->Editor = editor;
    return editor;
}

// Qt calls this again when the cell's data changes under an open editor, so it can run after the
// user has begun to type.
void TPexItemDelegate::setEditorData(QWidget* widget, const QModelIndex& index) const
{
    auto* editor = qobject_cast<TPexInplaceEdit*>(widget);
    if (editor == nullptr)
        return;
    if (editor->Modified())
        return; // keep what the user typed
    grid_->Guard(
        [&] { grid_->EditText = grid_->CellDisplayText(index.column(), index.row() + grid_->GetFixedRows()); });
    editor->setText(grid_->EditText);
    editor->SetModified(false);
}

// An editor that was opened and left untouched writes nothing. The model argument is unused, as
// the text travels through EditText and UpdateData.
void TPexItemDelegate::setModelData(QWidget* widget, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* editor = qobject_cast<TPexInplaceEdit*>(widget);
    if (editor == nullptr || !editor->Modified())
        return;
    grid_->EditText = editor->text();
    // Without a dataset, TPexField::SetText writes at ActiveRecordIndex, so the edited row must be
    // set there before UpdateData. With a dataset, the write goes to the current record.
    if (grid_->GetDataSource() == nullptr)
        grid_->ActiveRecordIndex = index.row();
    grid_->Guard([this] { grid_->UpdateData(); });
    grid_->TableModel()->RowChanged(index.row());
}

void TPexItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (grid_->DrawingSuppressed)
        return;
    // Field texts asked for without an index are read at ActiveRecordIndex. It points at the
    // painted row while the cell is drawn, for instance for OnDrawDataCell, and is put back at the
    // end.
    const int saved = grid_->ActiveRecordIndex;
    grid_->ActiveRecordIndex = index.row();
    // With PaintFrozen set, a cell gets only its background: no text is drawn and OnDrawDataCell
    // is not called.
    if (grid_->PaintFrozen) {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    } else {
        QStyledItemDelegate::paint(painter, option, index);
        if (grid_->OnDrawDataCell) {
            QString text = index.data().toString();
            grid_->OnDrawDataCell(grid_, painter, text, index.column(), index.row() + grid_->GetFixedRows(),
                                  option.rect, option.state & QStyle::State_Selected);
        }
    }
    grid_->ActiveRecordIndex = saved;
}

bool TPexItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Esc leaves the editor and cancels the record's edit or insert.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* editor = qobject_cast<TPexInplaceEdit*>(object);
        // While the drop-down list is open, Escape must not cancel the record; false lets the key
        // go on its normal way.
        if (editor != nullptr && editor->ListVisible())
            return false;
        // The base class closes the editor without committing it, and only then is the record
        // cancelled, so the typed text is not written in between.
        const bool handled = QStyledItemDelegate::eventFilter(object, event);
        DataSet* ds = grid_->GetDataSource();
        grid_->Guard([ds] {
            if (ds != nullptr && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert))
                ds->cancel();
        });
        // An editor asked to be always shown comes back with the field's text.
        if (grid_->GetOptions() & goAlwaysShowEditor) {
            // Reopening waits for the next turn of the event loop, when the old editor has been
            // closed. The QPointer covers a grid deleted by then, and an editor that is already
            // visible is left as it is.
            QPointer<TPexDBGrid> grid = grid_;
            QTimer::singleShot(0, grid_, [grid] {
                if (grid && (!grid->Editor || !grid->Editor->isVisible()))
                    grid->edit(grid->currentIndex());
            });
        }
        return handled;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void TPexItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
