#pragma once
class QTableView;
class QWidget;
// The shared functions of the pages on their grids: edit mode with its
// change-history row, and the column sets of pages that serve several
// commands. Columns are named by the field name of their TPexField.
#include <QStringList>

class TPexDBGrid;
class Tdm;
struct BASE_OPERATION;

// False, the refusal shown, when the user may not change the project (the
// check of a page's or a dialog's data-changing command).
bool MayChangeProject(const Tdm& module);

// Switches the grid between browsing and editing. Entering stamps the start
// of the operation (the session's, when given) and asks for editing with an always-shown editor; leaving
// closes the editor, posts a pending edit (a failed post ends here silently:
// the write-back has shown its own message) and writes the history row
// "tbEdit" when rows were posted, under the object the edit mode began under.
void SetGridEditMode(TPexDBGrid* grid, bool editing, BASE_OPERATION* operation = nullptr);

// Every column named in the list is hidden, every other one shown.
void HideGridColumns(TPexDBGrid* grid, const QStringList& names);
// Every column named in the list is shown; the others keep their state.
void ShowGridColumns(TPexDBGrid* grid, const QStringList& names);
// Every shown column from the index to the last is hidden.
void HideGridColumnsFrom(TPexDBGrid* grid, int first);
// Every hidden column from the index to the last is shown.
void ShowGridColumnsFrom(TPexDBGrid* grid, int first);
// Writes 01, 02, ... into the header row of every column wider than 0.
void NumberGridColumns(TPexDBGrid* grid, int headerRow);

// Widens the window holding the table so that every column shows without
// scrolling sideways, as far as the screen allows (never narrower).
void WidenToColumns(QWidget* window, QTableView* table);

// Makes the header rows tall enough, and the columns wide enough, for the
// captions written upwards in them.
void FitVerticalCaptions(TPexDBGrid* grid);

// Makes the header rows tall enough for every line of their captions, and
// each column at least as wide as the longest line of its own caption.
void FitHeaderCaptions(TPexDBGrid* grid);
