/*
 * A table view over a dataset or plain cells, with a header of merged cells, frozen left columns
 * and a footer. Record and current row follow each other: currentChanged moves the record to the
 * chosen cell, SyncCurrentFromDataSet moves the cell to the record, and syncing_ keeps one from
 * starting the other. Row numbers given to the grid's methods count the header rows, those of the
 * model do not. RequestedOptions holds what the page asked for, options_ what the current cell
 * allows. Actions that may be refused run in Guard, which shows the error.
 */
#include "grid/PexDBGrid.h"
#include "grid/PlainText.h"

#include "grid/PexEditRules.h"
#include "grid/PexGridParts.h"
#include "platform/NumberFormat.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolTip>

namespace {

constexpr int kDefaultColWidth = 64;

// Packs the column into the upper 32 bits and the row into the lower: column 1, row 2 gives
// 0x100000002. The step through quint32 keeps the sign bits of a negative row out of the column's
// half.
quint64 CellKey(int column, int row)
{
    return (static_cast<quint64>(static_cast<quint32>(column)) << 32) | static_cast<quint32>(row);
}

pexrules::FieldClass ClassOf(const Field* f)
{
    switch (f->dataType()) {
    case FieldType::Text:
    case FieldType::Memo:
        return pexrules::FieldClass::Text;
    case FieldType::Integer:
        return pexrules::FieldClass::Integer;
    case FieldType::Float:
    case FieldType::Currency:
        return pexrules::FieldClass::Float;
    default:
        return pexrules::FieldClass::Other;
    }
}

// Orders the dataset by one field through its index field names ("Name
// ASC", "Name DESC"; empty: the dataset's own order), staying on the record.
void ApplySortOrder(DataSet& ds, const QString& name, bool ascending)
{
    ds.setIndexFieldNames(name.isEmpty() ? QString()
                                         : name + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    ds.reopen();
}

} // namespace

QString HeaderBlockText(const TPexDBGrid& grid, int column, int row)
{
    return grid.Header.BlockText(column, row);
}

// ---------------------------------------------------------------------------

TPexDBGrid::TPexDBGrid(QWidget* parent) : QTableView(parent)
{
    // The model is created before the link, which is built on it.
    model_ = new TPexTableModel(Header, this);
    DataLink = std::make_unique<TPexDataLink>(this, model_);
    frozen_ = new QTableView(this);
    frozen_->hide();
    footer_ = new TPexFooterView(this);
    footer_->hide();
    header_ = new TPexHeaderView(this);
    setHorizontalHeader(header_);
    setModel(model_);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lets rows be lower than the style's own minimum for a section.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
    delegate_ = new TPexItemDelegate(this);
    setItemDelegate(delegate_);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setMouseTracking(true);

    frozen_->setModel(model_);
    // With model and selection model shared, both views have the same current cell and selection.
    // Only the scroll position has to be carried over, by the two connections below.
    frozen_->setSelectionModel(selectionModel());
    frozen_->horizontalHeader()->hide();
    frozen_->verticalHeader()->hide();
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->verticalHeader()->setMinimumSectionSize(1);
    frozen_->verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(ScrollPerItem);
    frozen_->setEditTriggers(NoEditTriggers);
    frozen_->setWordWrap(false);
    frozenDelegate_ = new TPexItemDelegate(this);
    frozen_->setItemDelegate(frozenDelegate_);
    frozen_->viewport()->installEventFilter(this);
    // The two bars drive each other; the exchange ends because setValue with the value already set
    // emits nothing.
    connect(frozen_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen_->verticalScrollBar(), &QScrollBar::setValue);

    connect(header_, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Stores a width changed from outside, such as by dragging, so that Rebuild can apply it
        // again. Sizes the grid sets itself are skipped, or hiding a section could replace the
        // negative width that marks the column as hidden.
        if (!applyingWidths_ && column >= 0 && column < static_cast<int>(colWidths_.size())
            && !header_->isSectionHidden(column))
            colWidths_[static_cast<size_t>(column)] = size;
        if (column < fixedCols_)
            UpdateFrozen();
        footer_->update();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        footer_->update();
        header_->viewport()->update();
    });

    // The model's rows change: the current row and the editing follow.
    connect(model_, &QAbstractItemModel::modelReset, this, &TPexDBGrid::DataChanged);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TPexDBGrid::DataChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TPexDBGrid::DataChanged);

    options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goFixedRowClick;
    RequestedOptions = options_;
    // Assigned directly rather than through the setters, so the header is built once, by Rebuild.
    colCount_ = 5;
    fixedCols_ = 1;
    model_->SetPlainRowCount(4);
    Rebuild();
    ApplyEditTriggers();
}

TPexDBGrid::~TPexDBGrid()
{
    // The dataset may outlive the grid, so the link is taken off it while the grid's parts still
    // exist.
    DataLink->SetDataSet(nullptr);
}

void TPexDBGrid::Rebuild()
{
    // With fewer columns than fixed ones, the fixed count shrinks to fit.
    fixedCols_ = std::min(fixedCols_, colCount_);
    // The model was built on Header, so the header is replaced between the model's two calls.
    model_->BeginColumnsChange();
    Header.Clear();
    Header.Build(fixedRows_, colCount_);
    model_->EndColumnsChange();
    if (Footer.RowCount > 0) {
        Footer.Clear();
        Footer.Build(colCount_);
    }
    // resize touches only what is new: going from 3 columns to 5 keeps three widths and adds two
    // of 64.
    headerRowHeights_.resize(static_cast<size_t>(fixedRows_), defaultRowHeight_);
    colWidths_.resize(static_cast<size_t>(colCount_), kDefaultColWidth);
    ApplyColumnWidths();
    LayoutExtras();
}

void TPexDBGrid::SetColCount(int n)
{
    if (n == colCount_ || n < 0)
        return;
    colCount_ = n;
    Rebuild();
}

void TPexDBGrid::SetFixedRows(int n)
{
    if (n == fixedRows_ || n < 0)
        return;
    // Only the header depends on the number of fixed rows; footer and column widths stay as they
    // are.
    model_->BeginColumnsChange();
    Header.Clear();
    fixedRows_ = n;
    Header.Build(fixedRows_, colCount_);
    model_->EndColumnsChange();
    headerRowHeights_.resize(static_cast<size_t>(fixedRows_), defaultRowHeight_);
    LayoutExtras();
}

void TPexDBGrid::SetFixedCols(int n)
{
    fixedCols_ = std::clamp(n, 0, colCount_);
    // A fixed column is never the current one.
    const QModelIndex current = currentIndex();
    // If all columns are fixed there is none to move to, and the current cell stays where it is.
    if (current.isValid() && current.column() < fixedCols_ && fixedCols_ < colCount_) {
        // The open editor is written and closed before the current cell leaves its column.
        PostPending();
        SetCol(fixedCols_);
    }
    UpdateFrozen();
    LayoutExtras();
}

void TPexDBGrid::SetRowCount(int n)
{
    if (GetDataSource() != nullptr)
        return; // the dataset decides
    // The count includes header and footer: 10 rows with 2 header rows and 1 footer row leave 7
    // for the data.
    model_->SetPlainRowCount(n - fixedRows_ - Footer.RowCount);
    LayoutExtras();
}

int TPexDBGrid::DataRowCount() const
{
    // A grid on a dataset without records shows one empty row.
    return model_->rowCount();
}

int TPexDBGrid::GetRowCount() const
{
    return fixedRows_ + DataRowCount() + Footer.RowCount;
}

void TPexDBGrid::SetDefaultRowHeight(int h)
{
    if (h <= 0)
        return;
    // Header rows still at the old default follow the new one, while a row of another height keeps
    // it. The comparison needs the old default, which is why that is replaced after the loop.
    for (int& height : headerRowHeights_)
        if (height == defaultRowHeight_)
            height = h;
    defaultRowHeight_ = h;
    verticalHeader()->setDefaultSectionSize(h);
    frozen_->verticalHeader()->setDefaultSectionSize(h);
    LayoutExtras();
}

void TPexDBGrid::SetRowHeight(int row, int h)
{
    // Header rows alone have heights of their own; data rows share the default, so a call for one
    // of them changes nothing.
    if (row >= 0 && row < fixedRows_) {
        headerRowHeights_[static_cast<size_t>(row)] = h;
        LayoutExtras();
    }
}

int TPexDBGrid::GetRowHeight(int row) const
{
    if (row >= 0 && row < fixedRows_)
        return headerRowHeights_[static_cast<size_t>(row)];
    return defaultRowHeight_;
}

int TPexDBGrid::HeaderHeight() const
{
    int h = 0;
    for (int height : headerRowHeights_)
        h += height;
    return h;
}

void TPexDBGrid::SetColWidth(int column, int width)
{
    if (column < 0 || column >= colCount_)
        return;
    // A negative width means hidden. It stays stored, so GetColWidth answers it and
    // ApplyColumnWidths hides the column again after a rebuild.
    colWidths_[static_cast<size_t>(column)] = width;
    // Marks the resizes below as the grid's own, for the sectionResized handler.
    applyingWidths_ = true;
    if (width < 0) {
        header_->setSectionHidden(column, true);
    } else {
        header_->setSectionHidden(column, false);
        header_->resizeSection(column, width);
    }
    applyingWidths_ = false;
    UpdateFrozen();
    footer_->update();
}

int TPexDBGrid::GetColWidth(int column) const
{
    if (column < 0 || column >= colCount_)
        return -1;
    return colWidths_[static_cast<size_t>(column)];
}

int TPexDBGrid::ZeroWidth() const
{
    return fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

void TPexDBGrid::ApplyColumnWidths()
{
    applyingWidths_ = true;
    for (int c = 0; c < colCount_; ++c) {
        const int w = colWidths_[static_cast<size_t>(c)];
        header_->setSectionHidden(c, w < 0);
        if (w >= 0)
            header_->resizeSection(c, w);
    }
    applyingWidths_ = false;
    UpdateFrozen();
}

int TPexDBGrid::FrozenWidth() const
{
    int w = 0;
    for (int c = 0; c < fixedCols_ && c < colCount_; ++c)
        if (!header_->isSectionHidden(c))
            w += header_->sectionSize(c);
    return w;
}

int TPexDBGrid::ColumnLeft(int column) const
{
    // A fixed column does not scroll, so its left edge is the sum of the shown columns before it:
    // with fixed widths 30 and 50, column 1 starts at 30. Other columns move, and the header knows
    // where they are.
    if (column < fixedCols_) {
        int x = 0;
        for (int c = 0; c < column; ++c)
            if (!header_->isSectionHidden(c))
                x += header_->sectionSize(c);
        return x;
    }
    return header_->sectionViewportPosition(column);
}

bool TPexDBGrid::ColumnSpan(int left, int right, int& x1, int& x2) const
{
    // The edges start crossed, so a range with no shown column leaves x1 above x2 and answers
    // false.
    x1 = std::numeric_limits<int>::max();
    x2 = std::numeric_limits<int>::min();
    for (int c = std::max(left, 0); c <= right && c < colCount_; ++c) {
        if (header_->isSectionHidden(c))
            continue;
        const int x = ColumnLeft(c);
        x1 = std::min(x1, x);
        x2 = std::max(x2, x + header_->sectionSize(c));
    }
    if (x1 > x2)
        return false;
    const int frozen = FrozenWidth();
    // Scrolled columns pass beneath the frozen ones. With 80 pixels frozen, a span from 60 to 140
    // is cut to 80 to 140, and one from 20 to 70 is not seen at all.
    if (left >= fixedCols_ && x1 < frozen) {
        if (x2 <= frozen)
            return false;
        x1 = frozen;
    }
    return true;
}

void TPexDBGrid::UpdateFrozen()
{
    if (fixedCols_ <= 0 || colCount_ == 0) {
        frozen_->hide();
        return;
    }
    // The frozen view has the whole model, so the scrolling columns are hidden in it. The fixed
    // ones take the header's sizes, which keeps both views in line.
    for (int c = 0; c < colCount_; ++c) {
        const bool shown = c < fixedCols_ && colWidths_[static_cast<size_t>(c)] >= 0;
        frozen_->setColumnHidden(c, !shown);
        if (shown)
            frozen_->setColumnWidth(c, header_->sectionSize(c));
    }
    LayoutExtras();
    frozen_->show();
}

void TPexDBGrid::LayoutExtras()
{
    updateGeometries();
    header_->viewport()->update();
}

void TPexDBGrid::updateGeometries()
{
    // Ends the nested call that the change of margins below causes through a resize.
    if (inGeometry_)
        return;
    if (footer_ == nullptr || frozen_ == nullptr) { // still being constructed
        QTableView::updateGeometries();
        return;
    }
    QTableView::updateGeometries();
    inGeometry_ = true;
    // The footer is given whole rows of the default height: 2 rows of 20 reserve 40 pixels below
    // the viewport.
    const int footerHeight = Footer.IsBuilt() ? Footer.RowCount * defaultRowHeight_ : 0;
    const QMargins m = viewportMargins();
    if (m.bottom() != footerHeight)
        setViewportMargins(m.left(), m.top(), m.right(), footerHeight);
    // The rows that fit above the footer decide the scroll range.
    const int rows = model_->rowCount();
    // The bar counts rows, not pixels: a viewport 205 high with rows of 20 fits 10, so 50 rows
    // give the range 0 to 40. Both lower limits of 1 guard against a division by zero and an empty
    // page step.
    const int fit = std::max(1, viewport()->height() / std::max(1, defaultRowHeight_));
    verticalScrollBar()->setPageStep(fit);
    verticalScrollBar()->setRange(0, std::max(0, rows - fit));
    inGeometry_ = false;

    const QRect vp = viewport()->geometry();
    if (footerHeight > 0) {
        // Right under the last row while the rows do not fill the view.
        const int last = model_->rowCount() - 1;
        // Without rows the footer leaves room for one. When the rows overfill the view, the clamp
        // stops at the viewport's lower edge, where the reserved margin begins.
        const int rowsBottom = last >= 0 ? rowViewportPosition(last) + rowHeight(last) : defaultRowHeight_;
        const int top = vp.y() + std::clamp(rowsBottom, 0, vp.height());
        footer_->setGeometry(vp.x(), top, vp.width(), footerHeight);
        footer_->show();
        footer_->update();
    } else {
        footer_->hide();
    }
    if (fixedCols_ > 0 && !frozen_->isHidden())
        frozen_->setGeometry(vp.x(), vp.y(), std::min(FrozenWidth(), vp.width()), vp.height());
}

void TPexDBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    LayoutExtras();
}

TPexDataColumn* TPexDBGrid::GetSelectedColumn()
{
    const int c = GetCol();
    if (c < 0 || c >= Header.ColumnCount())
        return nullptr;
    return &Header.Column(c);
}

const TPexField& TPexDBGrid::GetSelectedField()
{
    TPexDataColumn* column = GetSelectedColumn();
    // With no column selected the caller gets an empty field, so it needs no null check.
    return column != nullptr ? column->Field : EmptyField;
}

TPexPickList* TPexDBGrid::GetSelectedPickList()
{
    TPexDataColumn* column = GetSelectedColumn();
    return column != nullptr ? column->PickList.get() : nullptr;
}

QString TPexDBGrid::Cell(int column, int row) const
{
    return cells_.value(CellKey(column, row));
}

void TPexDBGrid::SetCell(int column, int row, const QString& text)
{
    // An empty text means no entry at all, and CellDisplayText then falls back to the model's
    // text.
    if (text.isEmpty())
        cells_.remove(CellKey(column, row));
    else
        cells_.insert(CellKey(column, row), text);
    // Header rows are counted in row but not in the model, so a header cell gives a negative model
    // row and nothing is repainted here.
    const QModelIndex index = model_->index(row - fixedRows_, column);
    if (index.isValid()) {
        viewport()->update(visualRect(index));
        frozen_->viewport()->update(frozen_->visualRect(index));
    }
}

QString TPexDBGrid::CellDisplayText(int column, int row)
{
    const QString own = Cell(column, row);
    if (!own.isEmpty())
        return own;
    return model_->DisplayText(column, row - fixedRows_);
}

// --- data source -------------------------------------------------------------

void TPexDBGrid::SetDataSource(DataSet* dataSet)
{
    if (dataSet == DataLink->GetDataSet())
        return;
    DataLink->SetDataSet(dataSet);
    // Footer rows asked for before there was a dataset are built now.
    if (dataSet != nullptr && Footer.RowCount > 0 && !Footer.IsBuilt())
        Footer.Build(colCount_);
    DataChanged();
}

DataSet* TPexDBGrid::GetDataSource() const
{
    return DataLink->GetDataSet();
}

void TPexDBGrid::RebindFields()
{
    model_->RebindFields();
}

void TPexDBGrid::DataChanged()
{
    // The current cell is settled first, because the editing flags are worked out from its column.
    SyncCurrentFromDataSet();
    UpdateEditingOption();
    LayoutExtras();
    viewport()->update();
}

void TPexDBGrid::SyncCurrentFromDataSet()
{
    DataSet* ds = GetDataSource();
    if (ds == nullptr)
        return;
    const int row = DataLink->ActiveRecord();
    // recNo counts from 1 and this index from 0: record 7 gives 6. A closed dataset, or one
    // without a current record, gives 0.
    ActiveRecordIndex = (ds->isActive() && ds->recNo() > 0) ? ds->recNo() - 1 : 0;
    if (row < 0 || row >= model_->rowCount())
        return;
    const QModelIndex now = currentIndex();
    // Rows alone are compared, so the user's column is never disturbed by a move of the record.
    if (now.isValid() && now.row() == row)
        return;
    // Without a current cell the first column after the fixed ones is taken, or the last column
    // when all are fixed.
    const int column = now.isValid() ? now.column() : std::max(0, std::min(fixedCols_, colCount_ - 1));
    // This move comes from the dataset, so currentChanged must not send it back there.
    syncing_ = true;
    selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    viewport()->update();
    frozen_->viewport()->update();
}

// --- current cell --------------------------------------------------------------

int TPexDBGrid::GetRow() const
{
    const QModelIndex index = currentIndex();
    // Without a current cell this answers the first data row.
    return fixedRows_ + (index.isValid() ? index.row() : 0);
}

void TPexDBGrid::SetRow(int row)
{
    if (row < fixedRows_ || row == GetRow())
        return;
    MoveColRow(GetCol(), row);
}

int TPexDBGrid::GetCol() const
{
    const QModelIndex index = currentIndex();
    if (index.isValid())
        return index.column();
    return colCount_ > fixedCols_ ? fixedCols_ : 0;
}

void TPexDBGrid::SetCol(int column)
{
    MoveColRow(column, GetRow());
}

void TPexDBGrid::MoveColRow(int column, int row)
{
    if (column < fixedCols_)
        return; // fixed columns are never current
    // The move goes through currentChanged, which may take it back, so the cell asked for is not
    // certain to be current afterwards.
    const QModelIndex index = model_->index(row - fixedRows_, column);
    if (index.isValid())
        setCurrentIndex(index);
}

// Carries a newly chosen cell over to the dataset. Moves made under syncing_ end after the base
// class has handled them. A move that is refused, by CellSelecting or by the dataset, puts the
// previous cell back.
void TPexDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (syncing_)
        return;
    auto restore = [&] {
        // Without the flag the way back would itself be checked and would move the record again.
        syncing_ = true;
        selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
        syncing_ = false;
    };
    if (current.isValid() && !CellSelecting(current.column(), current.row() + fixedRows_)) {
        restore();
        return;
    }
    DataSet* ds = GetDataSource();
    if (ds != nullptr && DataLink->RecordCount() > 0 && current.isValid() && current.row() != ds->currentRow()) {
        // Rows count from 0, records from 1. After a refusal Guard may have made the column at
        // fault current (refusalFocused_); the previous cell is then not restored over it.
        if (!Guard([&] { ds->setRecNo(current.row() + 1); }) && !refusalFocused_)
            restore();
        ActiveRecordIndex = ds->recNo() > 0 ? ds->recNo() - 1 : 0;
    }
    UpdateEditingOption();
    viewport()->update();
    frozen_->viewport()->update();
}

void TPexDBGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    if (!index.isValid() || index.column() < fixedCols_)
        return;
    // The base class does not know of the frozen columns and may leave the cell beneath them. With
    // 80 pixels frozen and the cell at 50, the bar goes back by 30.
    const int frozenWidth = FrozenWidth();
    const int left = header_->sectionViewportPosition(index.column());
    if (left < frozenWidth)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (frozenWidth - left));
}

int TPexDBGrid::VisibleRowCount() const
{
    return std::max(1, viewport()->height() / std::max(1, defaultRowHeight_));
}

void TPexDBGrid::MoveRecord(int distance)
{
    DataSet* ds = GetDataSource();
    if (ds == nullptr || !DataLink->Active())
        return;
    // The record moves first and the cell follows. The sync also runs after a refused move, so the
    // cell ends up at the record the dataset is really on.
    Guard([&] { ds->moveBy(distance); });
    SyncCurrentFromDataSet();
}

bool TPexDBGrid::PostPending()
{
    // Writes the editor's text into the field and closes the editor.
    if (Editor) {
        // closeEditor clears Editor, hence the copy. The text goes as far as the field; the record
        // itself is not posted here.
        QWidget* editor = Editor;
        QMetaObject::invokeMethod(this, "commitData", Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(this, "closeEditor", Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        Editor = nullptr;
    }
    return true;
}

void TPexDBGrid::NextRecord()
{
    PostPending();
    DataSet* ds = GetDataSource();
    if (ds == nullptr)
        return;
    // A new row in which nothing was entered is dropped instead of stored, and dropping it already
    // counts as the step.
    if (ds->state() == DataSetState::Insert && !ds->modified())
        ds->cancel();
    else
        MoveRecord(1);
}

void TPexDBGrid::PriorRecord()
{
    PostPending();
    DataSet* ds = GetDataSource();
    if (ds == nullptr)
        return;
    if (ds->state() == DataSetState::Insert && !ds->modified())
        ds->cancel();
    else
        MoveRecord(-1);
}

void TPexDBGrid::SelectColumn(int column, int direction)
{
    PostPending();
    if (fixedCols_ >= colCount_)
        return; // no column to select
    column = std::clamp(column, fixedCols_, colCount_ - 1);
    // Direction 0 takes the column as it is; 1 or -1 walks past hidden columns. With column 3
    // hidden, a call with 3 and 1 ends at column 4. If the walk finds none, the selection stays.
    if (direction != 0) {
        while (column >= fixedCols_ && column < colCount_ && !IsColumnVisible(column))
            column += direction;
        if (column < fixedCols_ || column >= colCount_)
            return;
    }
    if (column == GetCol())
        return;
    SetCol(column);
}

QModelIndex TPexDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    if (action == MoveNext || action == MovePrevious) {
        // Tab, also from the editor: the next visible column of the row. A
        // grid on a dataset stays at the row's last column; one without goes
        // on in the next row (the footer refuses to be current).
        const bool forward = action == MoveNext;
        const int column = forward ? NextVisibleColumn() : PriorVisibleColumn();
        if (!current.isValid())
            return current;
        // NextVisibleColumn and PriorVisibleColumn answer the current column when there is no
        // further one, so an equal column means the end of the row.
        if (column != current.column() || GetDataSource() != nullptr)
            return model_->index(current.row(), column);
        int row = current.row() + (forward ? 1 : -1);
        if (row < 0 || row >= model_->rowCount()) {
            // Past the first or last row the cell stays where it is if there is a footer, and
            // otherwise goes round to the opposite end.
            if (Footer.RowCount > 0)
                return current;
            row = forward ? 0 : model_->rowCount() - 1;
        }
        return model_->index(row, forward ? FirstVisibleColumn() : LastVisibleColumn());
    }
    QModelIndex index = QTableView::moveCursor(action, modifiers);
    // Keys such as Home or Left can lead the base class into a fixed column; the first free column
    // of that row is taken instead.
    if (index.isValid() && index.column() < fixedCols_ && fixedCols_ < colCount_)
        index = model_->index(index.row(), fixedCols_);
    return index;
}

void TPexDBGrid::TabToColumn(bool forward)
{
    const int column = forward ? NextVisibleColumn() : PriorVisibleColumn();
    if (column != GetCol())
        SelectColumn(column, 0);
}

int TPexDBGrid::NextVisibleColumn() const
{
    for (int c = GetCol() + 1; c < colCount_; ++c)
        if (IsColumnVisible(c))
            return c;
    return GetCol();
}

int TPexDBGrid::PriorVisibleColumn() const
{
    for (int c = GetCol() - 1; c >= fixedCols_; --c)
        if (IsColumnVisible(c))
            return c;
    return GetCol();
}

int TPexDBGrid::FirstVisibleColumn() const
{
    for (int c = fixedCols_; c < colCount_; ++c)
        if (IsColumnVisible(c))
            return c;
    return GetCol();
}

int TPexDBGrid::LastVisibleColumn() const
{
    for (int c = colCount_ - 1; c >= 0; --c)
        if (IsColumnVisible(c))
            return c;
    return GetCol();
}

// --- keys and mouse ------------------------------------------------------------

void TPexDBGrid::keyPressEvent(QKeyEvent* event)
{
    // A character typed on a cell opens its editor where the cell may be
    // edited and does nothing elsewhere: the grid has no search by first
    // letters, which would read the text of every row, window after window.
    const auto typedOnCell = [&] {
        const QString text = event->text();
        if (text.isEmpty() || !text.at(0).isPrint() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        if (!edit(currentIndex(), AnyKeyPressed, event))
            event->ignore();
        return true;
    };
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && !(options_ & goTabs)) {
        event->ignore(); // Tab leaves the grid
        return;
    }
    DataSet* ds = GetDataSource();
    if (ds == nullptr || !DataLink->Active()) {
        if (tab) {
            if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
                return;
            const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
            const QModelIndex next = moveCursor(forward ? MoveNext : MovePrevious, event->modifiers());
            if (next.isValid())
                setCurrentIndex(next);
            return;
        }
        if (!typedOnCell())
            QTableView::keyPressEvent(event);
        return;
    }
    // -1 means no target; HandleDataKey sets one for the keys that aim at a cell.
    TargetRecNo = -1;
    Guard([&] {
        if (!HandleDataKey(event) && !typedOnCell())
            QTableView::keyPressEvent(event);
    });
}

// Answers true when the key is used up, even if nothing moved; false passes it on to typing and
// then to the base class. The target is set before the move starts, so it already names the goal
// while the move runs.
bool TPexDBGrid::HandleDataKey(QKeyEvent* event)
{
    DataSet* ds = GetDataSource();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool rowSelect = RequestedOptions & goRowSelect;
    const bool oneColumn = colCount_ == fixedCols_ + 1;
    const int recNo = ds->recNo();
    const int col = GetCol();
    auto target = [this](int r, int c) {
        TargetRecNo = r;
        TargetCol = c;
    };
    auto windowRow = [this](bool last) {
        // rowAt answers -1 where there is no row. The top then counts as row 0 and the bottom as
        // the last row, as when the rows do not fill the view.
        const int top = std::max(0, rowAt(0));
        int bottom = rowAt(viewport()->height() - 1);
        if (bottom < 0)
            bottom = model_->rowCount() - 1;
        return last ? bottom : top;
    };
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!ctrl && !(event->modifiers() & Qt::AltModifier))
            TabToColumn(event->key() == Qt::Key_Tab && !shift);
        return true;
    case Qt::Key_Escape:
        if (ctrl)
            return true;
        if (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)
            ds->cancel();
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        PostPending();
        const bool down = event->key() == Qt::Key_PageDown;
        // With rows 10 to 19 in view and the current row 12, Ctrl and PageDown move by 7 to row
        // 19. Without Ctrl the step is a full page of rows.
        if (ctrl)
            MoveRecord(windowRow(down) - ds->currentRow());
        else
            MoveRecord(down ? VisibleRowCount() : -VisibleRowCount());
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool end = event->key() == Qt::Key_End;
        PostPending();
        if (ctrl) {
            // Distances from the current record: at record 5 of 20, End moves by 15 and Home by
            // -4.
            MoveRecord(end ? ds->recordCount() - ds->recNo() : 1 - ds->recNo());
        } else if (oneColumn || rowSelect) {
            // With one free column, or whole rows selected, there is no other column to go to, so
            // Home and End run through the records.
            target(end ? ds->recordCount() : 1, end ? LastVisibleColumn() : col);
            MoveRecord(end ? ds->recordCount() - ds->recNo() : 1 - ds->recNo());
        } else {
            target(end ? ds->recordCount() : 1, end ? LastVisibleColumn() : FirstVisibleColumn());
            SelectColumn(end ? LastVisibleColumn() : FirstVisibleColumn(), end ? -1 : 1);
        }
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool right = event->key() == Qt::Key_Right;
        // With whole rows selected, Left and Right step through the records.
        if (rowSelect) {
            target(recNo + (right ? 1 : -1), col);
            right ? NextRecord() : PriorRecord();
        } else if (ctrl) {
            // The direction points inwards, so a hidden column at the edge would be passed over
            // towards the middle.
            right ? SelectColumn(LastVisibleColumn(), -1) : SelectColumn(FirstVisibleColumn(), 1);
        } else if (right ? col != colCount_ - 1 : col != fixedCols_) {
            const int next = right ? NextVisibleColumn() : PriorVisibleColumn();
            target(recNo, next);
            SelectColumn(next, right ? 1 : -1);
        }
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool down = event->key() == Qt::Key_Down;
        if (ctrl) {
            PostPending();
            MoveRecord(windowRow(down) - ds->currentRow());
        } else {
            target(recNo + (down ? 1 : -1), col);
            down ? NextRecord() : PriorRecord();
        }
        return true;
    }
    case Qt::Key_Insert:
        // Asks the requested options, because options_ loses goEditing in an empty dataset, and no
        // first record could be inserted there.
        if (!ctrl && (RequestedOptions & goEditing) && !ds->readOnly()) {
            PostPending();
            Guard([&] { ds->insert(); });
        }
        return true;
    case Qt::Key_Delete:
        // Deleting goes through the page's own delete command: its rights
        // check, its question and its history row.
        if (ctrl && !ds->isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&TPexDBGrid::deleteRequested))) {
            // The editor's text is written and the editor closed before the page acts on the
            // record.
            PostPending();
            emit deleteRequested();
        }
        return true;
    case Qt::Key_F2:
        if (!ctrl)
            EditCurrent();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter opens the editor (the open editor takes Enter itself).
        if (!ctrl && (options_ & goEditing))
            EditCurrent();
        return true;
    default:
        return false;
    }
}

void TPexDBGrid::mousePressEvent(QMouseEvent* event)
{
    if (DrawingSuppressed)
        return;
    // Worked out before the base class moves the current cell, because the target is counted from
    // the record that is current now.
    SetClickTarget(indexAt(event->position().toPoint()));
    if (Editor && event->button() == Qt::LeftButton) {
        const QRect r = Editor->geometry();
        // A press inside the open editor must not start a new selection, which would end the
        // editing.
        if (r.contains(event->position().toPoint()))
            return;
    }
    QTableView::mousePressEvent(event);
}

void TPexDBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click counts only on a free column and when the focus has really arrived, so a page is not
    // told of it while another widget holds the focus.
    if (index.isValid() && index.column() >= fixedCols_ && AcquireFocus())
        emit cellClicked();
}

void TPexDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is the page's event and nothing else.
    if (event->button() == Qt::LeftButton)
        emit cellDoubleClicked();
}

void TPexDBGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (DrawingSuppressed)
        return;
    QTableView::mouseMoveEvent(event);
}

void TPexDBGrid::wheelEvent(QWheelEvent* event)
{
    DataSet* ds = GetDataSource();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    if (ds != nullptr) {
        if (!DataLink->Active())
            return;
        // One event moves one record, however far the wheel was turned; a negative delta, towards
        // the user, goes forward.
        delta < 0 ? NextRecord() : PriorRecord();
    } else {
        const int row = std::clamp(currentIndex().row() + (delta < 0 ? 1 : -1), 0, model_->rowCount() - 1);
        if (row >= 0)
            setCurrentIndex(model_->index(row, GetCol()));
    }
    event->accept();
}

void TPexDBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    QWidget* focus = QApplication::focusWidget();
    // Focus that went to the cell editor, or another child, has not left the grid.
    if (focus != nullptr && isAncestorOf(focus))
        return;
    DataSet* ds = GetDataSource();
    if (ds == nullptr || !DataLink->Active())
        return;
    // A new row left untouched is dropped with the focus; one with entered values stays pending.
    if (ds->state() == DataSetState::Insert && !ds->modified())
        ds->cancel();
}

QString TPexDBGrid::CellHint(const QModelIndex& index, QPoint* anchor, const QTableView* view)
{
    DataSet* ds = GetDataSource();
    if (!index.isValid() || (ds != nullptr && !DataLink->Active()))
        return {};
    const int column = index.column();
    const int row = index.row() + fixedRows_;
    QPoint offset;
    // The page is asked first; the cell's own text is used only when it gives nothing.
    QString hint = PageCellHint(column, row, offset);
    const bool pageHint = !hint.isEmpty();
    if (hint.isEmpty()) {
        // Bound grids hint the field's text, every grid the plain cells' own.
        const TPexField& field = Header.Column(column).Field;
        const int kind = field.GetKind();
        if (kind < TPexField::KindRowNumber && ds != nullptr && DataLink->RecordCount() > 0)
            hint = field.GetDisplayText(index.row());
        else if (kind == TPexField::KindPlain)
            hint = Cell(column, row);
    }
    // The rectangle has to come from the view under the mouse, as the frozen view has a layout of
    // its own. A cell 100 wide leaves 96 for the text, so a text of 97 is hinted and one of 96 is
    // not.
    const QRect cell = view != nullptr ? view->visualRect(index) : visualRect(index);
    // Only a text wider than its cell, or one the page gave, is hinted.
    if (hint.isEmpty() || (fontMetrics().horizontalAdvance(hint) <= cell.width() - 4 && !pageHint))
        return {};
    if (anchor != nullptr)
        *anchor = QPoint(cell.left() + offset.x() - 1, cell.top() + offset.y() - 1);
    return hint;
}

bool TPexDBGrid::eventFilter(QObject* object, QEvent* event)
{
    // The frozen columns give hints and take the wheel like the rest of the
    // grid; a press on them selects nothing (fixed columns are never current).
    if (object == frozen_->viewport()) {
        switch (event->type()) {
        case QEvent::ToolTip:
            return ShowCellHint(frozen_, static_cast<QHelpEvent*>(event)->pos());
        case QEvent::Wheel:
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // A press on a fixed column moves nothing.
            if (event->type() == QEvent::MouseButtonPress)
                AcquireFocus();
            // Kept from the frozen view, which would otherwise make a fixed cell current in the
            // shared selection model.
            return true;
        case QEvent::MouseButtonDblClick:
            mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QTableView::eventFilter(object, event);
}

void TPexDBGrid::SetClickTarget(const QModelIndex& index)
{
    DataSet* ds = GetDataSource();
    if (index.isValid() && ds != nullptr && DataLink->Active() && DataLink->RecordCount() > 0) {
        // Counted from the current record: with record 7 at row 6, a press on row 9 gives record
        // 10.
        TargetCol = index.column();
        TargetRecNo = ds->recNo() + index.row() - ds->currentRow();
    }
}

bool TPexDBGrid::ShowCellHint(QTableView* view, const QPoint& pos)
{
    const QModelIndex index = view->indexAt(pos);
    QPoint anchor;
    QString hint;
    // A text that cannot be read gives no hint; moving the mouse must not bring up an error
    // message.
    try {
        hint = CellHint(index, &anchor, view);
    } catch (const std::exception&) { }
    if (hint.isEmpty()) {
        hintText_.clear();
        QToolTip::hideText();
    } else if (hint == hintText_ && anchor.y() == HintAnchor.y() && QToolTip::isVisible()) {
        // The same hint along the same row is not issued again.
    } else {
        hintText_ = hint;
        HintAnchor = anchor;
        QToolTip::showText(view->viewport()->mapToGlobal(HintAnchor), PlainTip(hint), view->viewport(),
                           view->visualRect(index));
    }
    return true;
}

bool TPexDBGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return ShowCellHint(this, static_cast<QHelpEvent*>(event)->pos());
    return QTableView::viewportEvent(event);
}

void TPexDBGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
}

// Makes the first column bound to the field current; Guard uses it to lead the user to a refused
// value. False when no column is bound to the field or the column is fixed, and the caller then
// knows that the cell was not placed.
bool TPexDBGrid::FocusField(const QString& fieldName)
{
    for (int c = 0; c < Header.ColumnCount(); ++c) {
        const TPexField& field = Header.Column(c).Field;
        if (field.DataField != nullptr && field.DataField->fieldName() == fieldName) {
            if (c < fixedCols_)
                return false; // a fixed column cannot be current
            // In the row of the current record: a refused move stays there.
            DataSet* ds = GetDataSource();
            const int row = ds != nullptr && ds->currentRow() >= 0 ? ds->currentRow() + fixedRows_ : GetRow();
            if (c != GetCol() || row != GetRow())
                MoveColRow(c, row);
            return true;
        }
    }
    return false;
}

bool TPexDBGrid::AcquireFocus()
{
    // A grid that cannot take the focus now counts as a success, so its callers carry on. False
    // means that the focus was asked for and is somewhere else afterwards.
    if (!isEnabled() || !isVisible() || focusPolicy() == Qt::NoFocus)
        return true;
    setFocus();
    QWidget* focus = QApplication::focusWidget();
    return focus == this || (focus != nullptr && isAncestorOf(focus));
}

void TPexDBGrid::Invalidate()
{
    // Data, header, footer and frozen columns are separate widgets, so each needs its own update.
    viewport()->update();
    header_->viewport()->update();
    footer_->update();
    frozen_->viewport()->update();
}

// --- editing -------------------------------------------------------------------

void TPexDBGrid::SetOptions(TPexGridOptions options)
{
    if (options == options_)
        return;
    // Text still in the editor is written under the old options. If it is refused, the exception
    // leaves the options as they were.
    if (Editor && Editor->Modified())
        UpdateData();
    options |= goFixedRowClick;
    options_ = options;
    RequestedOptions = options;
    setSelectionBehavior((options & goRowSelect) ? SelectRows : SelectItems);
    setShowGrid(options & (goVertLine | goHorzLine));
    setTabKeyNavigation(options & goTabs);
    header_->setSectionResizeMode((options & goColSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
    // Has to come last: it takes the editing flags out again where the current cell does not allow
    // them.
    UpdateEditingOption();
}

void TPexDBGrid::UpdateEditingOption()
{
    // Starts from RequestedOptions each time, so the flags taken away at a read-only column come
    // back at the next one that may be edited.
    if (RequestedOptions & goEditing) {
        DataSet* ds = GetDataSource();
        const TPexField& field = GetSelectedField();
        // A grid without a dataset counts as read-only here, whatever its page asked for.
        const bool readOnly = field.ReadOnly || ds == nullptr || !DataLink->Active() || DataLink->RecordCount() == 0;
        if (readOnly)
            options_ = RequestedOptions & ~(goEditing | goAlwaysShowEditor);
        else
            options_ = RequestedOptions;
    }
    ApplyEditTriggers();
}

void TPexDBGrid::ApplyEditTriggers()
{
    if (options_ & goEditing) {
        EditTriggers triggers = SelectedClicked | EditKeyPressed | AnyKeyPressed;
        // This trigger opens an editor as soon as a cell becomes current, which gives the
        // always-shown editor.
        if (options_ & goAlwaysShowEditor)
            triggers |= CurrentChanged;
        setEditTriggers(triggers);
    } else {
        setEditTriggers(NoEditTriggers);
    }
}

bool TPexDBGrid::EditCurrent()
{
    return edit(currentIndex(), EditKeyPressed, nullptr);
}

void TPexDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Cleared before the base class releases the widget, so no later call works on an editor that
    // is going away.
    if (Editor == editor)
        Editor = nullptr;
    QTableView::closeEditor(editor, hint);
}

bool TPexDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (DrawingSuppressed)
        return false;
    // A call with NoEditTriggers may pass, because that value opens no editor by itself.
    if (trigger != NoEditTriggers && !(options_ & goEditing))
        return false; // F2 too
    if (index.isValid() && index.column() < fixedCols_)
        return false; // fixed columns are not edited
    return QTableView::edit(index, trigger, event);
}

void TPexDBGrid::UpdateData(int row, int columnIndex)
{
    if (!Editor)
        return;
    // A negative column or row stands for the current one.
    if (columnIndex < 0)
        columnIndex = GetCol();
    TPexDataColumn* column
        = columnIndex >= 0 && columnIndex < Header.ColumnCount() ? &Header.Column(columnIndex) : nullptr;
    // An editor in which nothing was changed writes nothing, so merely opening a cell leaves the
    // record as it is.
    if (column == nullptr || !Editor->Modified())
        return;
    if (column->PickList && column->PickList->Count() == 0)
        FillPickList();
    if (row < 0)
        row = currentIndex().isValid() ? currentIndex().row() : 0;
    // A refusal with a text is thrown, for Guard or the page to show; one without a text is let
    // pass.
    if (!model_->setData(model_->index(row, columnIndex), EditText) && !model_->LastError().isEmpty())
        throw DatabaseError(model_->LastError());
    // Not reached after a refusal, so the editor then still counts as modified and its text can be
    // corrected and written again.
    Editor->SetModified(false);
}

void TPexDBGrid::ApplyPickListChoice(int item)
{
    TPexDataColumn* column = GetSelectedColumn();
    if (column == nullptr || !column->PickList || item < 0 || item >= column->PickList->Count())
        return;
    if (column->Field.ReadOnly)
        return;
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    Guard([&] {
        EditText = column->PickList->Text(item);
        // The entry is passed by its position, so two entries with the same text stay apart.
        model_->ChoosePickItem(GetCol(), row, item);
    });
}

Field* TPexDBGrid::LookupKeyField(const TPexDataColumn& column) const
{
    return model_->LookupKeyField(column);
}

// Answers 1 for a column with ButtonStyle 1, 2 for one whose value is chosen from a list, and 0
// otherwise; the button comes before the list. A lookup column has a list only if its key field is
// found, because the choice is written into that field.
int TPexDBGrid::GetEditStyle(const TPexDataColumn& column, bool* lookupMode) const
{
    if (lookupMode)
        *lookupMode = false;
    if (column.ButtonStyle == 1)
        return 1;
    if (column.Field.GetKind() == TPexField::KindLookup) {
        const bool lookup = LookupKeyField(column) != nullptr;
        if (lookupMode)
            *lookupMode = lookup;
        return lookup ? 2 : 0;
    }
    return column.PickList && !column.Field.ReadOnly ? 2 : 0;
}

void TPexDBGrid::ApplyLookupChoice(const QVariant& key)
{
    TPexDataColumn* column = GetSelectedColumn();
    Field* keyField = column != nullptr ? LookupKeyField(*column) : nullptr;
    if (keyField == nullptr)
        return;
    // The key is stored, not the text shown; the dataset is put into the edit state before the
    // field is set.
    Guard([&] {
        DataLink->Edit();
        keyField->setValue(key);
    });
    // Runs even if the key was refused, so that the editor shows what the field now holds.
    Guard([&] { EditText = column->Field.GetDisplayText(); });
    model_->RowChanged(currentIndex().row());
}

void TPexDBGrid::FillPickList()
{
    // Sent before the column is looked at, so the page can fill the list or set its statement in
    // answer. Without a statement the list stays as the page left it.
    emit pickListNeeded();
    TPexDataColumn* column = GetSelectedColumn();
    if (column == nullptr || column->PickListSQL.isEmpty())
        return;
    TPexPickList& list = column->CreatePickList();
    list.Clear();
    DataSet* ds = GetDataSource();
    if (ds == nullptr)
        return;
    QSqlQuery query(ds->database());
    // A failed statement is thrown, by which time the list has already been emptied.
    if (!query.exec(column->PickListSQL))
        throw DatabaseError(SqlErrorText(query.lastError()));
    // The statement gives the number first and the text second: a row (5, A) becomes the entry A
    // with the number 5.
    while (query.next())
        list.Add(query.value(1).toString(), query.value(0).toLongLong());
}

void TPexDBGrid::EditButtonClick()
{
    // A connected page takes the click over entirely; the default runs only when nobody listens.
    if (isSignalConnected(QMetaMethod::fromSignal(&TPexDBGrid::editButtonClicked)))
        emit editButtonClicked();
    else
        ShowNestedDataSet();
}

void TPexDBGrid::ShowNestedDataSet()
{
    // Our datasets have no nested record fields: nothing to show.
}

bool TPexDBGrid::EditorRefusesKeys() const
{
    const int c = GetCol();
    if (c < 0 || c >= Header.ColumnCount())
        return false;
    const TPexDataColumn& column = Header.Column(c);
    // A bound column with a list or a button gets its value by choice, not by typing.
    // EditorKeyPress goes by the same rule.
    return column.Field.DataField != nullptr && (column.PickList || column.ButtonStyle == 1);
}

// Decides whether the typed character k may enter the text; true lets it in. A column without a
// field takes any character, one with a list or a button none, and the others are judged by the
// class, size and edit format of their field. beep is set to false first, so the early answers are
// silent.
bool TPexDBGrid::EditorKeyPress(const QString& text, int selectionStart, int selectionLength, QChar k, bool* beep)
{
    if (beep)
        *beep = false;
    const int c = GetCol();
    if (c < 0 || c >= Header.ColumnCount())
        return true;
    const TPexDataColumn& column = Header.Column(c);
    const Field* field = column.Field.DataField;
    if (field == nullptr)
        return true;
    if (column.PickList || column.ButtonStyle == 1)
        return false;
    const pexrules::KeyCheck check
        = pexrules::CheckTypedKey(ClassOf(field), field->size(), field->editFormat(), text, selectionStart,
                                  selectionLength, k, DisplaySymbols{}.decimalSeparator);
    if (beep)
        *beep = check.beep;
    return check.accepted;
}

// --- sorting -------------------------------------------------------------------

bool TPexDBGrid::HasSortMark(int column) const
{
    // Columns bound to a field are compared by the field's sort name, the others by their index
    // written as text: the name 3 marks column 3.
    if (SortFieldName.isEmpty() || column < 0 || column >= Header.ColumnCount())
        return false;
    const TPexField& field = Header.Column(column).Field;
    if (field.DataField != nullptr)
        return pexrules::SortNameOf(field.DataField->fieldName()) == SortFieldName;
    return SortFieldName == QString::number(column);
}

// Handles a click on a header cell. The signal goes out first; then a pending edit is posted, the
// sort cycle moves on, SortRequest is asked, and only then is the dataset put into the new order.
// Without a dataset just SortRequest is called, with the column's index as the name.
void TPexDBGrid::FixedCellClick(int column, int row)
{
    emit fixedCellClicked(column, row);
    if (column < 0 || column >= colCount_)
        return;
    DataSet* ds = GetDataSource();
    if (ds == nullptr) {
        QString name = QString::number(column);
        SortRequest(column, name, SortAscending, false);
        header_->viewport()->update();
        return;
    }
    if (!ds->isActive())
        return;
    // The new order reopens the dataset, so the editor and the pending edit must be finished
    // first. A refused post ends the click with the old order in place.
    PostPending();
    if (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert) {
        try {
            ds->post();
        } catch (...) {
            return;
        }
    }
    if (row < 0 || row >= fixedRows_)
        return;
    const TPexDataColumn& dataColumn = Header.Column(column);
    // A column that is not a plain data field sorts by its key field when it names one, because
    // the order is made of stored fields; the check below lets no other kind through.
    Field* field = (dataColumn.Field.GetKind() == TPexField::KindData || dataColumn.KeyFieldName.isEmpty())
        ? dataColumn.Field.DataField
        : ds->findField(dataColumn.KeyFieldName);
    if (field == nullptr || field->fieldKind() != FieldKind::Data)
        return;
    const QString name = pexrules::SortNameOf(field->fieldName());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Name, direction and order are kept, because they change before the read that the user may
    // cancel.
    const QString sortedBefore = SortFieldName;
    const bool ascendingBefore = SortAscending;
    const QString orderBefore = ds->indexFieldNames();
    pexrules::AdvanceSortCycle(name, SortFieldName, SortAscending);
    // Name and direction go by reference, so SortRequest can change them; the answer false keeps
    // the grid from ordering the dataset itself.
    if (SortRequest(column, SortFieldName, SortAscending, true)) {
        try {
            ApplySortOrder(*ds, SortFieldName, SortAscending);
            // A chosen order starts at its first record. Back in the dataset's own order, the grid
            // stays on the record it was on.
            if (!SortFieldName.isEmpty() && !ds->isEmpty())
                ds->first();
        } catch (const DatabaseError& e) {
            // Override cursors are stacked in Qt, so each way out has to take back the one set
            // above, here before the message appears.
            QApplication::restoreOverrideCursor();
            ShowError(e.text);
            return;
        } catch (const AbortOperation&) {
            // Cancelled while the new order was read: the old one stays.
            SortFieldName = sortedBefore;
            SortAscending = ascendingBefore;
            ds->setIndexFieldNames(orderBefore);
            QApplication::restoreOverrideCursor();
            header_->viewport()->update();
            return;
        }
    }
    if (!SortFieldName.isEmpty())
        emit sortChanged();
    QApplication::restoreOverrideCursor();
    header_->viewport()->update();
}

// Runs an action and turns what it throws into a message; true only if nothing was thrown. An
// abort stays silent. refusalFocused_ tells the caller whether the column of a refused value was
// made current, and holds until the next Guard, a nested one included.
bool TPexDBGrid::Guard(const std::function<void()>& action)
{
    refusalFocused_ = false;
    try {
        action();
        return true;
    } catch (const AbortOperation&) {
    } catch (const DatabaseError& e) {
        if (!e.text.isEmpty())
            ShowError(e.text);
        // A refused value: its column becomes current for the correction.
        if (!e.field.isEmpty())
            refusalFocused_ = FocusField(e.field);
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(e.what()));
    }
    return false;
}

void TPexDBGrid::ShowError(const QString& text)
{
    // A page that listens shows the error in its own way; the message box is for grids nobody
    // listens to.
    if (isSignalConnected(QMetaMethod::fromSignal(&TPexDBGrid::errorOccurred))) {
        emit errorOccurred(text);
        return;
    }
    ShowMessageBox(text, 16); // error, OK
}

bool TPexDBGrid::CellSelecting(int, int)
{
    // No cell is refused here; the answer false would make currentChanged return to the previous
    // cell.
    return true;
}

QString TPexDBGrid::PageCellHint(int, int, QPoint&)
{
    // An empty text makes CellHint go on to the cell's own text.
    return {};
}

bool TPexDBGrid::SortRequest(int, QString&, bool&, bool proceed)
{
    // Name and direction stay as proposed. FixedCellClick passes true with a dataset, so the grid
    // orders it, and false without one.
    return proceed;
}

bool TPexDBGrid::WatchesPaintedCells() const
{
    // The signal is looked up once and kept, since only its connections change between calls.
    static const QMetaMethod painted = QMetaMethod::fromSignal(&TPexDBGrid::dataCellPainted);
    return isSignalConnected(painted);
}
