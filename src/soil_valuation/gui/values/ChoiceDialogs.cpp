/*
 * Supplies the export's district walk with the land-use units found for an address pattern. The
 * walk keeps a reference to the module, which must therefore outlive it.
 */
#include "soil_valuation/values/ChoiceDialogs.h"

#include "shell/Functions.h"
#include "shell/data/Tdm.h"

std::unique_ptr<DistrictWalk> LandUseUnitsWalk(Tdm& module, const TfrmTreeKLADR* tree)
{
    return std::make_unique<DistrictWalk>(tree, [&module](const QString& likePattern) {
        std::vector<ExportUnit> units;
        for (const auto& [name, id] : LoadZors(module.database(), likePattern))
            units.push_back({id, name});
        return units;
    });
}
