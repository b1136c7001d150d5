#pragma once
// Normative yields (ц/га), specific gross income and cultivation costs
// (roubles per hectare) of the 16 crops for a list of soil varieties, with the
// calculation protocol and the error protocol.
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "soil_valuation/kind1/Coefficients.h"

#include <functional>
#include <memory>

namespace kind1 {

// The three result matrices: kCropStride doubles per soil row, index = crop
// number 1..16 (element 0 holds nothing). Row r belongs to soils[r].
struct YieldResults {
    int rows = 0;
    std::vector<double> yield;
    std::vector<double> income;
    std::vector<double> cost;
    // 1 where the soil has its yields and costs (its incomes are 0, with an
    // error line, when a crop price of its subzone is missing); 0 where it was
    // rejected, failed or not reached because of a cancel.
    std::vector<unsigned char> computed;
    Protocol data; // "Данные для расчета урожайности культур"
    Protocol errors; // one line per soil left without results or without incomes
    bool cancelled = false;

    double Yield(int row, int crop) const { return yield[row * kCropStride + crop]; }
    double Income(int row, int crop) const { return income[row * kCropStride + crop]; }
    double Cost(int row, int crop) const { return cost[row * kCropStride + crop]; }
    const double* YieldRow(int row) const { return yield.data() + row * kCropStride; }
};

// Coefficients of the soil computed last, reused while consecutive rows are
// the same soil in the same subzone. Valid only after a complete computation.
// The soil is told by its code and its register row, so that two register
// rows that share a code never share coefficients.
struct CoefficientCache {
    bool valid = false;
    int agroZoneNo = 0;
    int regPochvaId = 0;
    QString soilCode;
    std::array<double, kCropStride> k1{}, k4{}, k5{};
    double k2 = 0, k3 = 0, k6 = 0;
    void clear()
    {
        valid = false;
        agroZoneNo = 0;
        regPochvaId = 0;
        soilCode.clear();
    }
};

struct YieldOptions {
    // Told the 0-based number of each soil row before it is computed; a
    // cancel stops the run before the next row (rows not reached stay 0).
    Feedback* feedback = nullptr;
    // Without it the calculation protocol is not written (errors always are).
    bool dataProtocol = true;
};

// Computes every soil row.
YieldResults CalculateYields(const std::vector<SoilRow>& soils, const CalcInputs& inputs,
                             const YieldOptions& options = {});

// Computes row r of the results (already sized and zeroed) for one soil; returns
// 0 when the soil is rejected, 1 when it was computed. A NormativeError thrown
// by a lookup leaves the soil to the caller.
int CalculateSoilYields(int r, const SoilRow& soil, const CalcInputs& inputs, CorrectionCoefficients& coefficients,
                        CoefficientCache& cache, YieldResults& results, Protocol* data, Protocol* errors);

// The soil rows with their results: what the yields job returns.
struct YieldsRun {
    std::vector<SoilRow> soils;
    YieldResults results;
};

// CalculateYields as a job: its result is the YieldsRun, Done, or Canceled
// with the rows computed before the cancel.
class YieldsJob : public Job {
public:
    YieldsJob(std::vector<SoilRow> soils, std::shared_ptr<const CalcInputs> inputs)
        : soils_(std::move(soils)), inputs_(std::move(inputs))
    { }
    JobResult Run(Feedback& feedback) override;

private:
    std::vector<SoilRow> soils_;
    std::shared_ptr<const CalcInputs> inputs_;
};

} // namespace kind1
