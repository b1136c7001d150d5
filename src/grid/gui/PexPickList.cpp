#include "grid/PexPickList.h"

int TPexPickList::IndexOfId(qint64 id) const
{
    for (size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id)
            return static_cast<int>(i);
    return -1;
}
