#pragma once
// Which grid columns the find, filter and group modification dialogs offer,
// under what text, and which value control a column asks for. A dialog
// describes each grid column as a ToolColumn and asks these rules.
#include <QString>

#include "shell/data/DataSet.h"

struct ToolColumn {
    QString fieldName; // the bound dataset field; empty: the column shows no dataset field
    QString originName; // the field's "Table.Column" when known; may be empty
    QString label; // the field's display label
    FieldKind fieldKind = FieldKind::Data;
    int width = 0; // 0 or less: hidden
    bool readOnly = false; // the field or the column
    bool hasPickList = false;
};

// The text of a column in a dialog's list: its caption on one line
// (OneLineCaption).
QString ToolColumnText(const QString& label);
// The filter's entry: the group caption above the column, a blank and the
// column's text; the column's text alone without a group.
QString FilterColumnText(const QString& group, const QString& label);

// Shown columns bound to a field other than the row number "No".
bool FindOffersColumn(const ToolColumn& column);
// Columns bound to a stored field (not calculated or looked up), shown or hidden.
bool FilterOffersColumn(const ToolColumn& column);
// Shown, writable columns bound to a field other than "No"; on the parcels
// grid not the parcel's area nor that of its kind-1 row (kept equal by the
// page's own rules).
bool ModifyOffersColumn(const ToolColumn& column, const QString& gridName);

// The value control of a column: an address picker for the address
// column, the pick list's choices, else a typed text.
enum class ToolValueInput { Typed, PickList, Kladr };
ToolValueInput ToolValueInputOf(const ToolColumn& column);
