/*
 * Registers the soil valuation under subsystem 3, with a factory that builds its data part for a
 * module and its page rows.
 */
#include "soil_valuation/SoilValuationDomain.h"

#include "shell/app/Domains.h"
#include "soil_valuation/SoilPageRows.h"
#include "soil_valuation/SoilValuationData.h"

void RegisterSoilValuation()
{
    RegisterDomain({.subsystem = 3,
                    .part = [](Tdm& module) -> std::unique_ptr<DataModulePart> {
                        return std::make_unique<SoilValuationData>(module);
                    },
                    .rows = &SoilPageRows});
}
