#pragma once
// Crops and model crops of the crop-rotation optimisation.
//
// Crops are numbered 1 to 16 (14 bare fallow, 15 hayfield, 16 pasture); the
// arrays of the optimisation hold them at index crop - 1. The rotation model
// knows 19 model crops, each standing for one crop (winter wheat twice,
// perennial grasses five times, by year of use).

#include <array>

namespace rotation {

constexpr int CropCount = 16; // crops 1 to 16
constexpr int ModelCropCount = 19; // model crops 0 to 18
constexpr int RotationFieldCount = 20; // fields of a stored rotation

// Crop numbers used by name.
constexpr int CropWinterWheat = 1;
constexpr int CropPotato = 5;
constexpr int CropPerennialGrasses = 6;
constexpr int CropAnnualGrasses = 7;
constexpr int CropBareFallow = 14;
constexpr int CropHayfield = 15;
constexpr int CropPasture = 16;

// Model crops used by name.
constexpr int ModelWheatAfterWheat = 1;
constexpr int ModelPotato = 5;
constexpr int ModelFlax = 14;
constexpr int ModelSugarBeet = 15;
constexpr int ModelSunflower = 16;

using CropArray = std::array<double, CropCount>;
using ModelCropInts = std::array<int, ModelCropCount>;
using RotationCrops = std::array<int, RotationFieldCount>;

// Crop number (1 to 16) of each model crop.
extern const ModelCropInts ModelCropToCrop;

// Cost factor of each model crop (1 except the perennial grasses 6 to 10).
extern const std::array<double, ModelCropCount> ModelCropCostFactor;

// Row = model crop in a year, column = model crop in the year before;
// 0 forbids the sequence, 2 and 3 allow it.
extern const std::array<ModelCropInts, ModelCropCount> CropSequenceMatrix;

// A model crop does not come back to a field for 2 .. this many years
// (entries of potato, flax, sugar beet and sunflower are corrected per
// land-use unit).
extern const ModelCropInts MinReturnYears;

// A model crop may not come back to a field after exactly this many years.
extern const ModelCropInts ForbiddenReturnYears;

} // namespace rotation
