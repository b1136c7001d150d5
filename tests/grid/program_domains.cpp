// The domains this test program links, registered before any test runs.
#include "market_model/MarketModelDomain.h"
#include "parcels/ParcelsDomain.h"
#include "shell/app/Domains.h"
#include "soil_valuation/SoilValuationDomain.h"

void RegisterProgramDomains()
{
    DeclareLinkedDomains(NUVA_LINKED_DOMAINS);
    RegisterSoilValuation();
    RegisterParcels();
    RegisterMarketModel();
}
