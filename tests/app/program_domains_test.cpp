// The program registers every domain it links: a module it makes has each
// domain's part, and the page tables hold each domain's rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "ProgramDomains.h"
#include "market_model/MarketModelData.h"
#include "parcels/ParcelsData.h"
#include "shell/app/PageIdleRules.h"
#include "shell/app/PageModes.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilValuationData.h"

TEST(ProgramDomains, TheModuleHoldsEveryPartAndTheTablesEveryDomainsRows)
{
    RegisterProgramDomains(); // a second call changes nothing
    Tdm module;
    EXPECT_NE(module.findPart<SoilValuationData>(), nullptr);
    EXPECT_NE(module.findPart<ParcelsData>(), nullptr);
    EXPECT_NE(module.findPart<MarketModelData>(), nullptr);
    EXPECT_EQ(module.parts().size(), 3u);

    // One command and one page of each domain.
    const struct {
        const char* action;
        const char* page;
    } rows[] = {{"aZors", "frmZors"}, {"aType1", "frmType1"}, {"aAnalogs", "frmType3"}};
    for (const auto& r : rows) {
        const auto& modes = PageModes();
        EXPECT_EQ(std::count_if(modes.begin(), modes.end(), [&](const PageMode& m) { return m.action == r.action; }), 1)
            << r.action;
        const auto& enabling = PageIdleTable();
        EXPECT_TRUE(std::any_of(enabling.begin(), enabling.end(), [&](const PageIdleRow& row) {
            return row.page == r.page;
        })) << r.page;
    }
}
