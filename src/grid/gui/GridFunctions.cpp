/*
 * Acts on a whole data grid from outside, through its column, header and option methods: edit
 * mode, the set of shown columns, numbered and fitted header captions, the width of the window,
 * and the question whether a module lets data change. Nothing is kept here between calls; the
 * object name is left in the grid and the start time in the operation passed in. SetGridEditMode
 * is therefore called in pairs, since the leaving call reads what the entering call stored. A null
 * grid makes these functions do nothing.
 */
#include "grid/GridFunctions.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <optional>

#include "grid/PexDBGrid.h"
#include "grid/PexGridText.h"
#include "shell/Functions.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Tdm.h"

namespace {

// Shows or hides a column through its field (a shown column gets its
// field's width).
void SetColumnShown(TPexDBGrid& grid, int column, bool shown)
{
    grid.GetColumn(column).Field.SetVisible(shown);
}

} // namespace

void SetGridEditMode(TPexDBGrid* grid, bool editing, BASE_OPERATION* operation)
{
    if (grid == nullptr)
        return;
    if (editing) {
        if (operation) {
            // Start time and object are fixed on entering, because another object may be selected
            // by the time the history row is written.
            operation->Start(NowTDateTime());
            grid->EditObjectName = operation->ObjectName;
        }
        // Built on the requested options, not on those in force: the grid takes the editing flags
        // out of the latter at a read-only column or in an empty dataset.
        grid->SetOptions(grid->RequestedOptions | goEditing | goAlwaysShowEditor);
        grid->AcquireFocus();
        return;
    }
    // The flags go before the editor closes, so no trigger opens a new one. When the options
    // change, SetOptions first writes a modified editor's text into the field, and so the last
    // typed text is part of the post below.
    grid->SetOptions(grid->RequestedOptions & ~(goEditing | goAlwaysShowEditor));
    grid->CloseEditor();
    if (DataSet* ds = grid->GetDataSource();
        ds != nullptr && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)) {
        try {
            PostDataSet(*ds);
        } catch (...) {
            // The grid is out of edit mode by now; only the history row is left out after a
            // refused post.
            return;
        }
    }
    // A session that counted no rows leaves no history row.
    if (operation && operation->Count > 0)
        operation->Finish(grid->EditObjectName, HistoryOp::Edit, NowTDateTime(), operation->StartTime,
                          operation->Count);
}

void HideGridColumns(TPexDBGrid* grid, const QStringList& names)
{
    if (grid == nullptr)
        return;
    // Sets both states in one pass: with the list {A} over the columns A, B, C the calls are hide,
    // show, show.
    for (int c = 0; c < grid->GetColCount(); ++c)
        SetColumnShown(*grid, c, !names.contains(grid->GetColumn(c).Field.FieldName));
}

void ShowGridColumns(TPexDBGrid* grid, const QStringList& names)
{
    if (grid == nullptr)
        return;
    for (int c = 0; c < grid->GetColCount(); ++c)
        if (names.contains(grid->GetColumn(c).Field.FieldName))
            SetColumnShown(*grid, c, true);
}

void HideGridColumnsFrom(TPexDBGrid* grid, int first)
{
    if (grid == nullptr)
        return;
    // A negative index counts as 0, and one past the last column changes nothing.
    for (int c = std::max(first, 0); c < grid->GetColCount(); ++c)
        SetColumnShown(*grid, c, false);
}

void ShowGridColumnsFrom(TPexDBGrid* grid, int first)
{
    if (grid == nullptr)
        return;
    for (int c = std::max(first, 0); c < grid->GetColCount(); ++c)
        SetColumnShown(*grid, c, true);
}

void NumberGridColumns(TPexDBGrid* grid, int headerRow)
{
    if (grid == nullptr)
        return;
    // Counts shown columns, not indexes: widths 50, -1, 70 give the captions 01 and 02, and the
    // hidden column keeps its text. From 100 on three digits are written, as %02d sets only the
    // least width.
    int number = 0;
    for (int c = 0; c < grid->GetColCount(); ++c)
        if (grid->GetColWidth(c) > 0)
            grid->GetHeaderCell(c, headerRow).Text = QString::asprintf("%02d", ++number);
    // The captions were written straight into the header cells, so the repaint has to be asked
    // for.
    grid->Invalidate();
}

void WidenToColumns(QWidget* window, QTableView* table)
{
    if (!window || !table)
        return;
    // length() adds up the sections that show, so hidden columns ask for no room.
    const int columns = table->horizontalHeader()->length()
        + (table->verticalHeader()->isHidden() ? 0 : table->verticalHeader()->sizeHint().width());
    const QMargins margins = window->layout() ? window->layout()->contentsMargins() : QMargins();
    // The scroll bar is counted by its size hint even while it is hidden, so that its appearing
    // later does not cover the last column. Columns of 600, a frame of 1, a bar of 17 and margins
    // of 9 and 9 give 600 + 2 + 17 + 18 + 4 = 641.
    int wanted = columns + 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width() + margins.left()
        + margins.right() + 4;
    if (const QScreen* screen = window->screen())
        wanted = std::min(wanted, screen->availableGeometry().width() - 16);
    if (wanted > window->width())
        window->resize(wanted, window->height());
}

namespace {

// Width in pixels of the widest line; 0 for an empty list.
int longestLine(const QFontMetrics& fm, const QStringList& lines)
{
    int longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, fm.horizontalAdvance(line));
    return longest;
}

// The needs of one header cell: the height of its row and the width of its
// column (0: none), from the lines of its caption.
struct CaptionNeed {
    int height = 0;
    int width = 0;
};

// Grows each header row and each column to what its cells need; `need`
// answers for one cell (nullopt: the cell is left out).
void fitHeader(TPexDBGrid* grid,
               const std::function<std::optional<CaptionNeed>(int col, int row, const QStringList& lines)>& need)
{
    if (!grid)
        return;
    // A row's height is collected first and set once, because SetRowHeight lays the grid out
    // again. A width is set at once, so that the next row compares its caption with the column as
    // already widened.
    for (int row = 0; row < grid->GetFixedRows(); ++row) {
        int height = grid->GetRowHeight(row);
        for (int c = 0; c < grid->GetColCount(); ++c) {
            const auto n = need(c, row, PexSplitLines(HeaderBlockText(*grid, c, row)));
            if (!n)
                continue;
            height = std::max(height, n->height);
            if (grid->GetColWidth(c) < n->width)
                grid->SetColWidth(c, n->width);
        }
        if (height > grid->GetRowHeight(row))
            grid->SetRowHeight(row, height);
    }
}

} // namespace

void FitVerticalCaptions(TPexDBGrid* grid)
{
    const QFontMetrics fm(grid ? grid->font() : QFont());
    fitHeader(grid, [&](int c, int row, const QStringList& lines) -> std::optional<CaptionNeed> {
        if (!grid->GetHeaderCell(c, row).Vertical)
            return std::nullopt;
        // Text written upwards swaps the axes: the longest line sets the height, the number of
        // lines the width. Two lines, the longer 80, in a font 14 high need 80 + 12 = 92 in height
        // and 2 * 14 + 6 = 34 in width.
        return CaptionNeed{longestLine(fm, lines) + 12, int(lines.size()) * fm.height() + 6};
    });
}

void FitHeaderCaptions(TPexDBGrid* grid)
{
    const QFontMetrics fm(grid ? grid->font() : QFont());
    fitHeader(grid, [&](int c, int row, const QStringList& lines) -> std::optional<CaptionNeed> {
        // A hidden column is left out, because fitHeader would otherwise give it a positive width
        // and so show it.
        if (grid->GetHeaderCell(c, row).Vertical || grid->GetColWidth(c) <= 0)
            return std::nullopt;
        // The span counts columns and rows beyond the first, so 0 means one cell in that
        // direction. An unmerged caption of one line, 40 wide in a font 14 high, asks for 48 by
        // 20.
        const QPoint span = grid->Header.GetCellSpan(c, row);
        CaptionNeed n;
        if (span.y() == 0)
            n.height = int(lines.size()) * fm.height() + 6;
        if (span.x() == 0) // not a block over several columns
            n.width = longestLine(fm, lines) + 8;
        return n;
    });
}

bool MayChangeProject(const Tdm& module)
{
    const QString refusal = module.changeRefusal();
    // An empty text is the module's consent; any other text is its reason and is shown as it
    // stands.
    if (refusal.isEmpty())
        return true;
    ShowMessageBox(refusal, MSG_INFO);
    return false;
}
