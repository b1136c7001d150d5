#pragma once
// The soil-based valuation's rows of the page tables (shell/app/PageRows.h):
// the modes of its ribbon commands and the enabling rows of its pages, in
// every program that registers it (SoilValuationDomain.h).
#include "shell/app/PageRows.h"

// The conditions only its pages know (their IdleState sets them).
enum SoilIdleCondition : quint32 {
    IdleLandUse = IdlePageOwn << 0, // a land use is chosen on the page
};

// The rows of its pages, for its registration.
PageRows SoilPageRows();
