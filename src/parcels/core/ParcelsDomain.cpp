#include "parcels/ParcelsDomain.h"

#include "parcels/ParcelPageRows.h"
#include "parcels/ParcelsData.h"
#include "shell/app/Domains.h"

void RegisterParcels()
{
    RegisterDomain(
        {.subsystem = 4,
         .part = [](Tdm& module) -> std::unique_ptr<DataModulePart> { return std::make_unique<ParcelsData>(module); },
         .rows = &ParcelPageRows});
}
