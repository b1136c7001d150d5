#pragma once
// One column of the data grid: what it shows (its TPexField) and how it is
// edited (pick list with its SQL, key field, drop-down button).
#include "grid/PexField.h"
#include "grid/PexPickList.h"

#include <QString>
#include <memory>

class TPexDataColumn {
public:
    TPexField Field;
    std::unique_ptr<TPexPickList> PickList;
    QString KeyFieldName;
    QString PickListSQL;
    int DropDownRows = 10;
    int ButtonStyle = 0; // 0 automatic, 1 ellipsis button

    // Gives the column an empty pick list (when it has none) and returns it.
    TPexPickList& CreatePickList();
};
