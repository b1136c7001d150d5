#pragma once
// The normative yields, gross incomes and cultivation costs of the soil
// varieties a soil page shows, held in the row order of its soil list: the
// pages bind their crop columns to one column vector per crop, the humus
// balance and the economic indicators read the row of the current soil.
#include "soil_valuation/kind1/Kind1Loader.h"
#include "soil_valuation/kind1/Yields.h"

#include <array>
#include <memory>
#include <vector>

namespace soilvalues {

// The key of a soil variety: land-use unit, soil of the register, subzone.
struct SoilKey {
    int zorId = 0;
    int regPochvaId = 0;
    int agroZoneNo = 0;
    bool operator==(const SoilKey&) const = default;
};

// The rows in the order of the keys. A key without its row (the list and the
// file disagree) gets a row of that key alone, which the yield calculation
// rejects, so no other soil's values are shown in its place.
std::vector<kind1::SoilRow> OrderSoilRows(std::vector<kind1::SoilRow> rows, const std::vector<SoilKey>& keys);

// Reads the soils of a land-use unit (zorId > 0) or of the district or
// region of a KLADR code, in the order of the keys. Throws DatabaseError.
std::vector<kind1::SoilRow> LoadSoilsInOrder(const QSqlDatabase& db, int zorId, const QString& kladr,
                                             const std::vector<SoilKey>& keys);

class SoilMatrices {
public:
    // One vector per crop (index = crop number 1..16), one value per soil
    // row; the vectors stay where they are for the life of the object.
    std::array<std::vector<double>, kind1::kCropStride> yield, income, cost;

    // Takes a finished calculation.
    void Set(std::vector<kind1::SoilRow> soils, std::shared_ptr<const kind1::CalcInputs> inputs,
             kind1::YieldResults results);
    // The tables read again (an edit of a normative coefficient); the yields stay.
    void SetInputs(std::shared_ptr<const kind1::CalcInputs> inputs) { inputs_ = std::move(inputs); }
    // No rows (the soil list was closed or is empty).
    void Clear();

    int RowCount() const { return int(soils_.size()); }
    const kind1::SoilRow* Soil(int row) const;
    // The kCropStride yields of a row, index = crop; null outside the rows.
    const double* Yields(int row) const;
    const double* Incomes(int row) const;
    const kind1::YieldResults& Results() const { return results_; }
    const kind1::CalcInputs* Inputs() const { return inputs_.get(); }

private:
    std::vector<kind1::SoilRow> soils_;
    std::shared_ptr<const kind1::CalcInputs> inputs_;
    kind1::YieldResults results_;
};

} // namespace soilvalues
