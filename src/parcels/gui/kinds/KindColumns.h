#pragma once
// The grid columns of the kind pages (after the row number), as each page
// lists them: the parcel's columns, the kind's own and the cost columns.
#include "parcels/ListPageParts.h"

#include <vector>

std::vector<ListColumnDef> AppraisalPageColumns(int kind); // kinds 2 and 4
std::vector<ListColumnDef> Kind5PageColumns();
std::vector<ListColumnDef> Kind6PageColumns();
std::vector<ListColumnDef> Kind7PageColumns();
