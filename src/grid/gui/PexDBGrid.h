#pragma once
// The program's own data-aware grid: a table view over a dataset (or over
// arrays in memory) with a header of several rows whose cells merge into
// blocks, an optional merged footer, frozen leading columns, columns bound to
// dataset fields, arrays, row numbers or plain cell texts, drop-down pick
// lists that also write a key field, and sorting by a click on the header.
//
// Every page builds its grid the same way:
//   auto* grid = new TPexDBGrid(page);          // name "DB..." , alClient
//   grid->SetColCount(n);  grid->SetFixedRows(3);  grid->SetFixedCols(1);
//   grid->Header.CaptionRow = 1;  grid->SetRowHeight(0, 22);
//   grid->SetOptions(grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing);
//   grid->GetColumn(1).Field.BindField(ds->fieldByName("Code"));  ...
//   grid->Header.MergeCells(1, 0, 10, 0);  grid->GetHeaderCell(1, 0).Text = "...";
//   grid->SetColWidth(c, grid->ZeroWidth() * grid->GetColumn(c).Field.GetWidth());
//   grid->SetDataSource(ds);  grid->Footer.SetRowCount(1);  ...
#include "grid/PexDataColumn.h"
#include "grid/PexField.h"
#include "grid/PexHeader.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>

class DataSet;
class Field;

class TPexDataLink;
class TPexTableModel;
class TPexHeaderView;
class TPexFooterView;
class TPexInplaceEdit;
class TPexItemDelegate;

// Grid options (the string grid's option set).
enum TPexGridOption : unsigned {
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goEditing = 1u << 8,
    goTabs = 1u << 9,
    goRowSelect = 1u << 10,
    goAlwaysShowEditor = 1u << 11,
    goFixedRowClick = 1u << 12,
};
using TPexGridOptions = unsigned;

class TPexDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TPexDBGrid(QWidget* parent = nullptr);
    ~TPexDBGrid() override;
    using QAbstractItemView::edit;

    // --- parts and state ---------------------------------------------------
    TPexHeader Header{this}; // the column definitions the grid's model reads
    TPexFooter Footer{this};
    std::unique_ptr<TPexDataLink> DataLink;
    QPointer<TPexInplaceEdit> Editor; // the editor of the current cell, while one is open
    QString EditText;
    QString SortFieldName;
    bool SortAscending = true;
    int ActiveRecordIndex = 0;
    int TargetRecNo = -1;
    int TargetCol = 0;
    bool DrawingSuppressed = false;
    // The history object (the page's command) the edit mode began under: its
    // row names it, whatever page was chosen since.
    QString EditObjectName;
    TPexGridOptions RequestedOptions = 0;
    QPoint HintAnchor;

    // --- what a page may decide (override in a grid of its own) -------------
    // Whether the cell (grid column and row) may become current; false
    // keeps the current cell. Every cell may by default.
    virtual bool CellSelecting(int column, int row);
    // The page's hint of a data cell (empty: none; then a text wider than
    // its cell is hinted) and its offset from the cell's top left corner. A
    // hint given here is shown however wide it is.
    virtual QString PageCellHint(int column, int row, QPoint& offset);
    // A header click asks to sort by column (the grid has advanced the sort
    // cycle into sortFieldName and ascending); the page may change both, or
    // sort itself and answer false. A grid without data source sorts
    // nothing itself: proceed comes as false, the page sorts its arrays and
    // sets SortFieldName (the column number marks the column). By default
    // the answer is proceed.
    virtual bool SortRequest(int column, QString& sortFieldName, bool& ascending, bool proceed);

signals:
    // The ellipsis button of the editor was pressed.
    void editButtonClicked();
    // The current column's pick list is about to be used (dropped down, or
    // a typed text looked up in it): a page fills it here, before the
    // column's SQL (when it has one) fills it. An error a receiver throws
    // (DatabaseError) is shown by the grid.
    void pickListNeeded();
    // A header click has sorted the rows.
    void sortChanged();
    // A data cell has been painted with text; a page may draw over it.
    void dataCellPainted(QPainter* painter, const QString& text, int column, int row, const QRect& rect, bool selected);
    // Ctrl+Delete: the page's delete command (rights, question, history)
    // runs here; without a receiver Ctrl+Delete deletes nothing. An error a
    // receiver throws (DatabaseError) is shown by the grid.
    void deleteRequested();
    // A click on a header cell (before any sorting).
    void fixedCellClicked(int column, int row);
    // A double click on the grid (nothing else happens on one).
    void cellDoubleClicked();
    // A click on a cell of a column that is not fixed.
    void cellClicked();
    // An error of a write or a move; without a receiver a message box shows it.
    void errorOccurred(const QString& text);

public:
    // Keys reach a page's event filter on the grid before the grid acts on
    // them (installEventFilter); the open editor takes its own keys.

    // --- structure ---------------------------------------------------------
    void SetColCount(int n);
    int GetColCount() const { return colCount_; }
    void SetFixedRows(int n);
    int GetFixedRows() const { return fixedRows_; }
    void SetFixedCols(int n);
    int GetFixedCols() const { return fixedCols_; }
    // Grid rows: header rows, data rows, footer rows. Grids without data
    // source set their row count themselves.
    void SetRowCount(int n);
    int GetRowCount() const;
    int DataRowCount() const;
    void SetDefaultRowHeight(int h);
    int GetDefaultRowHeight() const { return defaultRowHeight_; }
    // Heights of header rows (data rows keep the default height).
    void SetRowHeight(int row, int h);
    int GetRowHeight(int row) const;
    int HeaderHeight() const;
    // Column widths in pixels; -1 hides the column.
    void SetColWidth(int column, int width);
    int GetColWidth(int column) const;
    int ZeroWidth() const; // text width of "0" in the grid's font

    TPexHeaderColumn& GetHeaderCell(int column, int row) { return Header.Cell(column, row); }
    TPexDataColumn& GetColumn(int column) { return Header.Column(column); }
    TPexDataColumn* GetSelectedColumn();
    const TPexField& GetSelectedField();
    TPexPickList* GetSelectedPickList();

    // The string grid's own cell texts (grid row numbering).
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString& text);

    // --- data source -------------------------------------------------------
    void SetDataSource(DataSet* dataSet);
    DataSet* GetDataSource() const;

    // --- current cell and navigation ----------------------------------------
    int GetRow() const;
    void SetRow(int row);
    int GetCol() const;
    void SetCol(int column);
    void MoveColRow(int column, int row);
    void MoveRecord(int distance);
    void NextRecord();
    void PriorRecord();
    void SelectColumn(int column, int direction);
    void TabToColumn(bool forward);
    int NextVisibleColumn() const;
    int PriorVisibleColumn() const;
    int FirstVisibleColumn() const;
    int LastVisibleColumn() const;
    bool IsColumnVisible(int column) const { return GetColWidth(column) > 0; }
    int VisibleRowCount() const;
    // Takes the focus when the grid can: whether it (or its editor) has it.
    bool AcquireFocus();
    // Opens the editor of the current cell where it may be edited; false
    // (and nothing said) where it may not: a fixed or read-only column.
    bool EditCurrent();
    // Makes the first column bound to the field current; false when none is
    // (or it is a fixed column).
    bool FocusField(const QString& fieldName);
    // Writes the editor's text into the field and closes the editor.
    void CloseEditor() { PostPending(); }

    // --- options and editing ----------------------------------------------
    void SetOptions(TPexGridOptions options);
    TPexGridOptions GetOptions() const { return options_; }
    void UpdateEditingOption();
    // Writes the editor's text into the cell of data row `row` and grid
    // column `column` (the current ones when -1): the editor's own cell, which
    // is no longer the current one when the view moved before committing it.
    // An error throws.
    void UpdateData(int row = -1, int column = -1);
    void FillPickList();
    void EditButtonClick();
    virtual void ShowNestedDataSet();
    // Applies the choice of pick-list item index (or -1: none) to the
    // current column: its field, its key field and every sibling column with
    // the same key field.
    void ApplyPickListChoice(int item);
    // The field a lookup column's list writes: the dataset field named by
    // the lookup's key fields, when it exists and can be changed through an
    // active, writable link; else none.
    Field* LookupKeyField(const TPexDataColumn& column) const;
    // The edit style of a column (0 simple, 1 ellipsis, 2 drop-down list);
    // lookupMode tells whether the list is the lookup dataset's.
    int GetEditStyle(const TPexDataColumn& column, bool* lookupMode = nullptr) const;
    // Writes the key value chosen in a lookup column's list into its key field.
    void ApplyLookupChoice(const QVariant& key);
    // Whether character k may be typed into the editor (see the key filter).
    bool EditorKeyPress(const QString& text, int selectionStart, int selectionLength, QChar k, bool* beep);
    bool EditorRefusesKeys() const;

    // --- sorting, drawing --------------------------------------------------
    void FixedCellClick(int column, int row);
    // Whether the caption-row cell of this column carries the sort mark.
    bool HasSortMark(int column) const;
    // The hint of a data cell: the page's, or a text wider than its cell;
    // empty when none. anchor receives the hint's place in the viewport (of
    // the view given: the frozen view for frozen columns).
    QString CellHint(const QModelIndex& index, QPoint* anchor = nullptr, const QTableView* view = nullptr);
    // The text a data cell of grid row `row` shows.
    QString CellDisplayText(int column, int row);

    // Internal parts, for the header, footer and delegate.
    TPexTableModel* TableModel() const { return model_; }
    int ColumnLeft(int column) const; // viewport x of a column (frozen columns stay put)
    int FrozenWidth() const;
    // Viewport x range of the shown columns left..right; a block of
    // scrollable columns partly under the frozen ones starts where they end.
    bool ColumnSpan(int left, int right, int& x1, int& x2) const;
    QTableView* FrozenView() const { return frozen_; }
    // Whether anybody receives dataCellPainted (the delegate emits it only then).
    bool WatchesPaintedCells() const;
    void DataChanged();
    void SyncCurrentFromDataSet();
    // Repaints the rows, the header and the footer (pages on arrays call it
    // after changing their data).
    void Invalidate();
    void LayoutExtras();
    void ShowError(const QString& text);
    // Runs a dataset action: a silent abort or an error (shown; the column of
    // a refused field becomes current) gives false.
    bool Guard(const std::function<void()>& action);
    void RebindFields();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // An editor the view closes is no longer the grid's: nothing commits it later.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void Rebuild();
    void ApplyColumnWidths();
    void UpdateFrozen();
    void ApplyEditTriggers();
    bool PostPending();
    bool HandleDataKey(QKeyEvent* event);
    void SetClickTarget(const QModelIndex& index);
    bool ShowCellHint(QTableView* view, const QPoint& pos);

    TPexTableModel* model_ = nullptr;
    TPexHeaderView* header_ = nullptr;
    TPexFooterView* footer_ = nullptr;
    QTableView* frozen_ = nullptr;
    TPexItemDelegate* delegate_ = nullptr;
    TPexItemDelegate* frozenDelegate_ = nullptr;
    int colCount_ = 0;
    int fixedRows_ = 1;
    int fixedCols_ = 0;
    int defaultRowHeight_ = 18;
    std::vector<int> headerRowHeights_;
    std::vector<int> colWidths_;
    QHash<quint64, QString> cells_;
    TPexGridOptions options_ = 0;
    bool syncing_ = false;
    bool inGeometry_ = false;
    bool applyingWidths_ = false;
    bool refusalFocused_ = false; // the last Guard made a refused field's column current
    QString hintText_; // the hint shown last
};

// The text of the header block that a header cell belongs to: the block's
// own text, or in the caption row the column's caption.
QString HeaderBlockText(const TPexDBGrid& grid, int column, int row);
