#pragma once
// Humus balance of a soil variety's crop rotation and the cost of keeping it
// from falling: the humus formed by the residues of each crop against the
// humus mineralised for the crop's nitrogen, weighted by the crops' shares; a
// deficit is made good with manure.
#include "soil_valuation/kind1/Kind1Data.h"

namespace kind1 {

enum class HumusStatus {
    Ok,
    NoSubzone, // the soil's subzone is not in AgroZones
    MissingNormative, // a row of Vegetables or MSostav is missing
    NoHumusPerTon, // AgroZones.G1T is 0
    NoManurePrice, // AgroZones.Cena1T is 0
};

struct HumusBalance {
    // Row r belongs to crop r + 1; element k holds column number k (2..34).
    // Element 0 of rows 0..4 holds the five results below.
    std::array<std::array<double, 35>, kCropCount> rows{};
    double totalBalance = 0; // ц/га, never positive
    double humusPerTon = 0; // G1T
    double manureAmount = 0; // t/ha
    double manurePrice = 0; // Cena1T
    double manureCost = 0; // roubles/ha
    HumusStatus status = HumusStatus::Ok;
    QString message; // the error text when status is not Ok

    bool ok() const { return status == HumusStatus::Ok; }
    // The crop's balance before weighting by its share (column 33).
    double CropBalance(int crop) const { return rows[crop - 1][33]; }
};

// Clay class of MSostav: up to 10 % is 1, 11..19 is 2, 20..29 is 3, 30..39 is 4, 40 and more 5.
int ClayClass(int percentGl);

// yields: kCropStride values of the soil, index = crop number (a row of
// YieldResults). referenceRotation takes the shares of the subzone, otherwise
// the soil's own calculated rotation. Every output starts at 0; on an error
// status the values computed so far are fresh, never stale.
HumusBalance CalculateHumusBalance(const SoilRow& soil, const double* yields, const CalcInputs& inputs,
                                   bool referenceRotation);

} // namespace kind1
