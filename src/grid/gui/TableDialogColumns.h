#pragma once
// What the find, filter and group modification dialogs read from a grid:
// its columns as the table-column rules see them and the choices of a
// column's pick list.
#include <optional>

#include "grid/GroupModify.h"
#include "grid/TableColumns.h"

class QComboBox;
class TPexDBGrid;
class TPexPickList;

ToolColumn ToolColumnOf(TPexDBGrid& grid, int column);

// The column's pick list read again through the grid (its SQL or the page's
// handler), the grid's current column kept; null for a column without one.
const TPexPickList* RefreshPickList(TPexDBGrid& grid, int column);

// A combo box's items: the pick list's texts with their identifiers.
void FillPickListCombo(QComboBox* combo, const TPexPickList* list);
// The item whose text the combo box shows; none when the text is no item's.
std::optional<PickListEntry> ChosenPickListEntry(const QComboBox* combo);
// Adds a typed text to the items (the values typed before), once.
void RememberTyped(QComboBox* combo, const QString& text);
