#pragma once
// The batch of the soil-value calculation: the best use, value, rotation and
// crop shares of every soil variety of a land-use unit.
//
// Soils are computed in parallel on a pool of threads (one thread when the
// solver keeps global state). A programme is solved once: results are
// memoised by every input the programme depends on, in a cache that may live
// across the batches of a district or region run (the caller keeps one
// RotationCache for the run and passes it in BatchControl).
//
// Use from the calculation thread: fill a CropRotationBatch, take the settings
// (with the return corrections of the land-use unit, SetReturnCorrections),
// pass the cancel flag (the job's Feedback::CancelFlag()) and the shared soil
// counter of the progress in BatchControl; a false return gives the error text to show, and then no
// result may be written back.

#include "soil_valuation/rotation/Solvcroprot.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace rotation {

// Inputs and outputs of one batch, laid out as the calculation thread holds
// them: 16 values per subzone or soil (index crop - 1), one value per soil,
// 20 fields per soil.
struct CropRotationBatch {
    int ZoneCount = 0;
    std::vector<double> ZoneShares; // 16 per subzone
    std::vector<double> ZonePrices; // 16 per subzone
    std::vector<double> ManurePrices; // 1 per subzone
    int SoilCount = 0;
    std::vector<double> Yields; // 16 per soil
    std::vector<double> HumusItems; // 16 per soil
    std::vector<double> Costs; // 16 per soil
    std::vector<double> ZI; // 1 per soil
    std::vector<double> ZO; // 1 per soil
    std::vector<std::uint8_t> ClassFlags;
    std::vector<std::uint8_t> RestrictionFlags;
    std::vector<int> SoilZones; // subzone number (1-based) of each soil
    std::vector<int> UseCodes; // in: suitability; out: use 1, 2, 3 or 0 when left out
    std::vector<QString> SoilCodes; // optional: names the soil in error lines
    // Outputs.
    std::vector<double> SoilValues; // written for the soils computed
    std::vector<double> CropShares; // 16 per soil, 0 for the soils left out
    std::vector<int> RotationCrops; // 20 per soil, written for the soils computed
    // For the protocol: a line per field count of a soil that the solver failed
    // to solve (it was given the all-grass rotation), in soil order.
    QStringList Protocol;

    // Sizes every array for the counts given (inputs zeroed).
    void Resize(int zoneCount, int soilCount);
};

// Counters of a run (for the benchmark and tests).
struct RotationStats {
    std::atomic<long> solves{0}; // programmes solved
    std::atomic<long> cacheHits{0}; // programmes taken from the cache
};

// Memoised rotations, shared by the batches of one run. Thread-safe; a
// programme asked for by two threads at once is solved by one of them while
// the other waits for its result. Failures are not kept.
class RotationCache {
public:
    RotationModelResult Find(const std::string& key, const std::function<RotationModelResult()>& solve, bool* hit);
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_future<RotationModelResult>> results_;
};

// Every input the programme of a rotation with n fields and its solution
// depend on: n, PP, the time limit, the manure price, the active model crops
// with their return limits, and the price, yield, cost and humus item of each
// crop grown (and of perennial grasses, for the all-grass rotation).
std::string RotationFingerprint(int n, const ArableInput& in, const RotationSettings& settings);

struct BatchControl {
    const std::atomic<bool>* cancel = nullptr; // set: stop before the next soil
    std::atomic<int>* currentSoilNo = nullptr; // 1-based number of the soil in work
    int threads = 0; // 0: one per processor; 1: the calling thread only
    bool memoise = true;
    RotationCache* cache = nullptr; // null: a cache for this batch only
    RotationStats* stats = nullptr;
    // Solves the programme of one field count; null: SolveRotationModel.
    std::function<RotationModelResult(int n, const ArableInput&, const RotationSettings&)> solveModel;
};

// Runs the batch. Returns false with the message in errorText when the
// settings or the inputs refuse a run (nothing computed) or when a soil could
// not be computed (one line per soil; the others are computed). A field count
// the solver fails on is no such failure: it competes with the all-grass
// rotation and leaves a line in batch.Protocol. A cancelled
// batch returns true: the soils from the first one left out keep use code 0
// and zero shares, their values and rotations untouched.
bool CalculateCropRotations(CropRotationBatch& batch, const RotationSettings& settings, const BatchControl& control,
                            QString* errorText);

} // namespace rotation
