// The domains this test program links, registered before any test runs.
#include "shell/app/Domains.h"
#include "parcels/ParcelsDomain.h"
#include "soil_valuation/SoilValuationDomain.h"

void RegisterProgramDomains()
{
    DeclareLinkedDomains(NUVA_LINKED_DOMAINS);
    RegisterSoilValuation();
    RegisterParcels();
}
