/*
 * Describes a grid column as a ToolColumn and carries pick list choices between a grid and a combo
 * box. RefreshPickList reads the list, FillPickListCombo shows it, and ChosenPickListEntry turns
 * the text shown back into an entry.
 */
#include "grid/TableDialogColumns.h"

#include <QComboBox>

#include "grid/PexDBGrid.h"

ToolColumn ToolColumnOf(TPexDBGrid& grid, int column)
{
    ToolColumn c;
    const TPexDataColumn& data = grid.GetColumn(column);
    c.width = grid.GetColWidth(column);
    c.hasPickList = data.PickList != nullptr;
    const Field* f = data.Field.GetField();
    // Without a field, or for a kind past KindLookup in the enum, just the width and the pick list
    // flag are filled.
    if (!f || data.Field.GetKind() > TPexField::KindLookup)
        return c;
    c.fieldName = f->fieldName();
    if (!f->originTable().isEmpty())
        c.originName = f->originTable() + u'.' + f->originColumn();
    c.label = f->displayLabel();
    c.fieldKind = f->fieldKind();
    c.readOnly = f->readOnly() || data.Field.GetReadOnly();
    return c;
}

const TPexPickList* RefreshPickList(TPexDBGrid& grid, int column)
{
    TPexDataColumn& data = grid.GetColumn(column);
    if (!data.PickList)
        return nullptr;
    const int was = grid.GetCol();
    // FillPickList takes no column and works on the current one, so the column is made current for
    // the call and the former one restored below.
    grid.SetCol(column);
    // Without a current cell in the column (an empty table) the list stays.
    if (grid.GetCol() == column)
        grid.Guard([&grid] { grid.FillPickList(); });
    grid.SetCol(was);
    return data.PickList.get();
}

void FillPickListCombo(QComboBox* combo, const TPexPickList* list)
{
    combo->clear();
    if (!list)
        return;
    for (int i = 0; i < list->Count(); ++i)
        combo->addItem(list->Text(i), QVariant::fromValue<qint64>(list->Id(i)));
}

std::optional<PickListEntry> ChosenPickListEntry(const QComboBox* combo)
{
    const QString text = combo->currentText();
    const int i = combo->findText(text, Qt::MatchExactly);
    if (i < 0 || text.isEmpty())
        return std::nullopt;
    return PickListEntry{combo->itemText(i), combo->itemData(i).toLongLong()};
}

void RememberTyped(QComboBox* combo, const QString& text)
{
    if (!text.isEmpty() && combo->findText(text, Qt::MatchExactly) < 0) {
        // The first item added to an empty combo box becomes current and replaces the typed text,
        // so that text is put back.
        const QString keep = combo->currentText();
        combo->addItem(text);
        combo->setEditText(keep);
    }
}
