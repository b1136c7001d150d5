/*
 * Registers the market model as subsystem 5, with a factory that makes a new MarketModelData for a
 * given module, and its page rows.
 */
#include "market_model/MarketModelDomain.h"

#include "market_model/MarketModelData.h"
#include "market_model/MarketModelPageRows.h"
#include "shell/app/Domains.h"

void RegisterMarketModel()
{
    RegisterDomain({.subsystem = 5,
                    .part = [](Tdm& module) -> std::unique_ptr<DataModulePart> {
                        return std::make_unique<MarketModelData>(module);
                    },
                    .rows = &MarketModelPageRows});
}
