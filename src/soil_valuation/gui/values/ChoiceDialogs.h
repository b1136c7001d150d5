#pragma once
// The land-use units a soil-variety export walks: the chosen district's units
// from the chosen one on, then every unit of the districts after it in the
// address tree (the choices themselves: shell/kladr/DistrictExport.h).
#include "shell/kladr/DistrictExport.h"

#include <memory>

class Tdm;

std::unique_ptr<DistrictWalk> LandUseUnitsWalk(Tdm& module, const TfrmTreeKLADR* tree);
