#pragma once
// The market model's rows of the page tables (shell/app/PageRows.h): the
// modes of its ribbon commands and the enabling rows of its pages, in every
// program that registers the market model (MarketModelDomain.h).
#include "shell/app/PageRows.h"

// The conditions only its pages know (their IdleState sets them).
enum MarketIdleCondition : quint32 {
    IdleGrouping = IdlePageOwn << 0, // a grouping is chosen on the page
    IdleTreeNodes = IdlePageOwn << 1, // the group tree has nodes
    IdleLeafNode = IdlePageOwn << 2, // its selected node has no children
    IdleBranchNode = IdlePageOwn << 3, // its selected node has children
    IdleFactorsRows = IdlePageOwn << 4, // the value factors have rows
    IdleNewFactorsRows = IdlePageOwn << 5, // the factors of the group have rows
    IdleNewRangesOpen = IdlePageOwn << 6, // the ranges of the factor are open
    IdleNewRangesMany = IdlePageOwn << 7, // ... with more than one row
    IdleNewRangesEdit = IdlePageOwn << 8, // ... and being edited
};

// The rows of its pages, for its registration.
PageRows MarketModelPageRows();
