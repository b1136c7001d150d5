#pragma once
// The parcels' rows of the page tables (shell/app/PageRows.h): the modes of
// the register's, the kind pages' and the statistics' ribbon commands and
// the enabling rows of those pages, in every program that registers
// the parcels (ParcelsDomain.h).
#include "shell/app/PageRows.h"

// The conditions only its pages know.
enum ParcelIdleCondition : quint32 {
    IdleKind1LandUse = IdlePageOwn << 0, // a land use is chosen on the kind-1 page (its IdleState)
    IdleTypeCost6Is2 = IdlePageOwn << 1, // the kind-6 cost rule is "cost per parcel" (read from the project)
};

// The value columns of a parcel list that its list modes keep out of sight.
QStringList ParcelValueColumns(bool withCost2 = true);
// The filter, find, export and load rules every kind's list page shares;
// `filterOtherwise`: when the filter button is enabled while no filter is set.
pagerows::Rules KindListRules(pagerows::Sets filterOtherwise);

// The rows of its pages, for its registration.
PageRows ParcelPageRows();
