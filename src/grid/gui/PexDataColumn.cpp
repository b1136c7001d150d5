/*
 * Creates a column's pick list on demand, keeping an existing one.
 */
#include "grid/PexDataColumn.h"

TPexPickList& TPexDataColumn::CreatePickList()
{
    if (!PickList)
        PickList = std::make_unique<TPexPickList>();
    return *PickList;
}
