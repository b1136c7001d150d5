/*
 * Calculates the best use of each soil of a batch on several threads. CalculateCropRotations
 * checks settings and arrays, then BatchRun splits each arable soil into one task per field count.
 * Threads claim tasks in soil order and solve them, through a cache if one is in use; the thread
 * that completes a soil's last field count picks the best rotation and writes the soil's results.
 * A mutex guards the claim position and an atomic counts down each soil, while result slots need
 * no lock because each belongs to one task or soil. Use codes, protocol and error text are
 * gathered after the threads have finished.
 */
#include "soil_valuation/rotation/Totalcalc.h"
#include "platform/NumberFormat.h"

#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <thread>

namespace rotation {

namespace {

constexpr int MaxErrorLines = 20;

template <typename T> void AppendBytes(std::string& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Never lowers the counter: with 7 stored, a call with 5 changes nothing. A failed exchange
// reloads current, so the loop compares again with what another thread wrote.
void RaiseToAtLeast(std::atomic<int>& counter, int value)
{
    int current = counter.load(std::memory_order_relaxed);
    while (current < value && !counter.compare_exchange_weak(current, value, std::memory_order_relaxed)) { }
}

// Checks that every array of the batch has the size its counts ask for and
// every soil lies in a subzone of the batch.
QString CheckBatch(const CropRotationBatch& b)
{
    // Negative counts become 0 before the cast, which would turn them into huge sizes; the test
    // below then refuses them.
    const size_t z = static_cast<size_t>(std::max(b.ZoneCount, 0));
    const size_t n = static_cast<size_t>(std::max(b.SoilCount, 0));
    const bool sized = b.ZoneCount >= 0 && b.SoilCount >= 0 && b.ZoneShares.size() >= z * CropCount
        && b.ZonePrices.size() >= z * CropCount && b.ManurePrices.size() >= z && b.Yields.size() >= n * CropCount
        && b.HumusItems.size() >= n * CropCount && b.Costs.size() >= n * CropCount && b.ZI.size() >= n
        && b.ZO.size() >= n && b.ClassFlags.size() >= n && b.RestrictionFlags.size() >= n && b.SoilZones.size() >= n
        && b.UseCodes.size() >= n && b.SoilValues.size() >= n && b.CropShares.size() >= n * CropCount
        && b.RotationCrops.size() >= n * RotationFieldCount;
    if (!sized)
        return QStringLiteral("Неверные размеры массивов расчета севооборотов.");
    auto finite = [](const std::vector<double>& values, size_t from, size_t count) {
        return std::all_of(values.begin() + from, values.begin() + from + count,
                           [](double v) { return std::isfinite(v); });
    };
    for (size_t zone = 0; zone < z; ++zone) {
        if (!finite(b.ZoneShares, zone * CropCount, CropCount) || !finite(b.ZonePrices, zone * CropCount, CropCount)
            || !finite(b.ManurePrices, zone, 1))
            return QStringLiteral("Агроклиматическая подзона %1: недопустимое числовое значение в исходных данных.")
                .arg(zone + 1);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!finite(b.Yields, i * CropCount, CropCount) || !finite(b.HumusItems, i * CropCount, CropCount)
            || !finite(b.Costs, i * CropCount, CropCount) || !finite(b.ZI, i, 1) || !finite(b.ZO, i, 1))
            return QStringLiteral("Почвенная разность %1: недопустимое числовое значение в исходных данных.")
                .arg(i + 1);
        // BatchRun::Zone subtracts 1 and indexes the subzone arrays without a test of its own, so
        // the range is settled here.
        if (b.SoilZones[i] < 1 || b.SoilZones[i] > b.ZoneCount)
            return QStringLiteral("Почвенная разность %1 отнесена к агроклиматической подзоне %2, "
                                  "которой нет в таблице подзон (подзоны должны быть пронумерованы от 1 до %3).")
                .arg(QString::number(i + 1), QString::number(b.SoilZones[i]), QString::number(b.ZoneCount));
    }
    return {};
}

QString SoilName(const CropRotationBatch& b, int i)
{
    // SoilCodes may be shorter than the batch or hold empty codes. Both values go into one arg
    // call, so a %1 inside a code is not replaced.
    if (static_cast<size_t>(i) < b.SoilCodes.size() && !b.SoilCodes[i].isEmpty())
        return QStringLiteral("Почвенная разность %1 (%2)").arg(QString::number(i + 1), b.SoilCodes[i]);
    return QStringLiteral("Почвенная разность %1").arg(i + 1);
}

// One piece of work: a rotation of one field count for an arable soil, or
// (fieldCount 0) a soil that is not tried as arable land.
struct Task {
    int soil;
    int fieldCount;
    // A cancel is looked at only on this task, so a soil once started gets all its field counts.
    bool firstOfSoil;
};

// The work of one batch, shared by the threads of its pool. Soils are taken in
// order; a cancel stops before the next soil, so the soils computed are the
// first ones.
struct BatchRun {
    CropRotationBatch& batch;
    const RotationSettings& settings;
    const BatchControl& control;
    RotationCache* cache = nullptr;
    std::vector<Task> tasks;
    std::vector<ArableInput> arable; // per soil (arable soils)
    std::vector<std::vector<RotationModelResult>> rotations; // per soil and field count
    std::unique_ptr<std::atomic<int>[]> remaining; // field counts still to solve per soil
    // Kept apart from batch.UseCodes, which is still read as suitability during the run. A soil
    // that failed or was not reached before a cancel stays at 0.
    std::vector<int> useCodes;
    std::vector<QString> errors; // per soil, empty when computed
    std::vector<QStringList> solverErrors; // per soil: field counts given the all-grass rotation
    std::mutex claimMutex;
    size_t next = 0;
    int stopSoil = 0;

    BatchRun(CropRotationBatch& b, const RotationSettings& s, const BatchControl& c, RotationCache* rc)
        : batch(b), settings(s), control(c), cache(rc), stopSoil(b.SoilCount)
    {
        const int n = b.SoilCount;
        const int counts = s.maxFields - s.minFields + 1;
        useCodes.assign(n, 0);
        errors.assign(n, QString());
        solverErrors.resize(n);
        arable.resize(n);
        rotations.resize(n);
        remaining = std::make_unique<std::atomic<int>[]>(n);
        tasks.reserve(static_cast<size_t>(n) * counts);
        for (int i = 0; i < n; ++i) {
            // The single task leads straight to FinishSoil, and rotations[i] stays empty.
            if (b.UseCodes[i] != 1) {
                tasks.push_back({i, 0, true});
                continue;
            }
            arable[i] = PrepareArableInput(Zone(i), Soil(i));
            rotations[i].resize(counts);
            remaining[i] = counts;
            // The larger field counts, slower to solve, first: less waiting for
            // a late long solve at the end of the batch.
            for (int f = s.maxFields; f >= s.minFields; --f)
                tasks.push_back({i, f, f == s.maxFields});
        }
    }

    // SoilZones counts from 1. The spans point into the batch's arrays, which must not be resized
    // while the run lasts.
    ZoneInput Zone(int i) const
    {
        const int z = batch.SoilZones[i] - 1;
        return {CropSpan(batch.ZoneShares.data() + z * CropCount, CropCount),
                CropSpan(batch.ZonePrices.data() + z * CropCount, CropCount), batch.ManurePrices[z]};
    }

    SoilInput Soil(int i) const
    {
        return {CropSpan(batch.Yields.data() + i * CropCount, CropCount),
                CropSpan(batch.HumusItems.data() + i * CropCount, CropCount),
                CropSpan(batch.Costs.data() + i * CropCount, CropCount),
                batch.ZI[i],
                batch.ZO[i],
                batch.ClassFlags[i] == 1,
                batch.RestrictionFlags[i] == 1,
                batch.UseCodes[i]};
    }

    // The solve counter is raised inside the lambda, so a result from the cache does not count as
    // a solve. Waiting for a solve that another thread has under way counts as a cache hit.
    RotationModelResult Solve(int i, int fieldCount)
    {
        auto solve = [&] {
            if (control.stats)
                ++control.stats->solves;
            return control.solveModel ? control.solveModel(fieldCount, arable[i], settings)
                                      : SolveRotationModel(fieldCount, arable[i], settings);
        };
        if (!cache)
            return solve();
        bool hit = false;
        RotationModelResult r = cache->Find(RotationFingerprint(fieldCount, arable[i], settings), solve, &hit);
        if (hit && control.stats)
            ++control.stats->cacheHits;
        return r;
    }

    // Runs once per soil, after its last rotation is stored. It writes only the elements of soil
    // i, so threads finishing different soils do not collide.
    void FinishSoil(int i)
    {
        CropRotationBatch& b = batch;
        SoilUseResult r;
        try {
            const ArableResult best = BestRotation(rotations[i], settings.minFields);
            // Hands over the rotation already chosen, so nothing is solved again. For a use code
            // other than 1 OptimiseSoilUse does not call it.
            r = OptimiseSoilUse(Zone(i), Soil(i), settings,
                                [&best](const ArableInput&, const RotationSettings&) { return best; });
        } catch (const std::bad_alloc&) {
            r.error = QStringLiteral("Not memory for arrS");
        }
        if (!r.ok) {
            errors[i] = SoilName(b, i) + QStringLiteral(": ") + r.error;
            return;
        }
        for (const QString& e : r.solverErrors)
            solverErrors[i] << SoilName(b, i) + QStringLiteral(": ") + e;
        useCodes[i] = r.useCode;
        b.SoilValues[i] = r.value;
        std::copy(r.shares.begin(), r.shares.end(), b.CropShares.begin() + i * CropCount);
        std::copy(r.rotation.begin(), r.rotation.end(), b.RotationCrops.begin() + i * RotationFieldCount);
    }

    // Hands out tasks in list order. A soil's tasks lie side by side, so stopping at a soil leaves
    // none of the earlier ones unclaimed.
    bool Claim(Task* task)
    {
        std::lock_guard lock(claimMutex);
        if (next >= tasks.size() || tasks[next].soil >= stopSoil)
            return false;
        const Task& t = tasks[next];
        if (control.currentSoilNo)
            RaiseToAtLeast(*control.currentSoilNo, t.soil + 1);
        // next stays where it is on a cancel, so later calls find a soil at stopSoil and end too,
        // even if the flag is cleared meanwhile.
        if (t.firstOfSoil && control.cancel && control.cancel->load(std::memory_order_relaxed)) {
            stopSoil = t.soil;
            return false;
        }
        *task = t;
        ++next;
        return true;
    }

    void Work()
    {
        Task t{};
        while (Claim(&t)) {
            if (t.fieldCount == 0) {
                FinishSoil(t.soil);
                continue;
            }
            RotationModelResult r;
            MipResult failed; // a solve that threw: the all-grass rotation, with the error
            try {
                r = Solve(t.soil, t.fieldCount);
            } catch (const std::bad_alloc&) {
                failed.message = "Not memory for arrS";
                r = RotationFromSolution(t.fieldCount, arable[t.soil], settings, failed);
            } catch (const std::exception& e) {
                failed.message = e.what();
                r = RotationFromSolution(t.fieldCount, arable[t.soil], settings, failed);
            }
            // With minFields 6 the 8-field rotation goes to slot 2. It must be stored before the
            // countdown, after which another thread may read it.
            rotations[t.soil][t.fieldCount - settings.minFields] = std::move(r);
            // fetch_sub returns the value before the subtraction, so exactly one thread sees 1 and
            // finishes the soil. A claimed task that did not get here would leave its soil with
            // neither result nor error.
            if (remaining[t.soil].fetch_sub(1) == 1)
                FinishSoil(t.soil);
        }
    }
};

} // namespace

// Wipes earlier data as well as sizing the arrays. A soil starts in subzone 1 with use code 1, so
// it is tried as arable land unless the caller changes that.
void CropRotationBatch::Resize(int zoneCount, int soilCount)
{
    ZoneCount = zoneCount;
    SoilCount = soilCount;
    const size_t z = static_cast<size_t>(zoneCount);
    const size_t n = static_cast<size_t>(soilCount);
    ZoneShares.assign(z * CropCount, 0.0);
    ZonePrices.assign(z * CropCount, 0.0);
    ManurePrices.assign(z, 0.0);
    Yields.assign(n * CropCount, 0.0);
    HumusItems.assign(n * CropCount, 0.0);
    Costs.assign(n * CropCount, 0.0);
    ZI.assign(n, 0.0);
    ZO.assign(n, 0.0);
    ClassFlags.assign(n, 0);
    RestrictionFlags.assign(n, 0);
    SoilZones.assign(n, 1);
    UseCodes.assign(n, 1);
    SoilValues.assign(n, 0.0);
    CropShares.assign(n * CropCount, 0.0);
    RotationCrops.assign(n * RotationFieldCount, 0);
}

// The first caller with a key stores a future and solves; others with that key wait for it instead
// of solving again. solve must not look up its own key, or it would wait for itself.
RotationModelResult RotationCache::Find(const std::string& key, const std::function<RotationModelResult()>& solve,
                                        bool* hit)
{
    std::promise<RotationModelResult> promise;
    std::shared_future<RotationModelResult> future;
    {
        std::lock_guard lock(mutex_);
        auto it = results_.find(key);
        *hit = it != results_.end();
        if (*hit) {
            future = it->second;
        } else {
            future = promise.get_future().share();
            results_.emplace(key, future);
        }
    }
    // Waits without the mutex; holding it would block all other lookups for the length of a solve.
    if (*hit)
        return future.get();
    RotationModelResult result;
    try {
        result = solve();
    } catch (...) {
        // Passes the exception to threads already waiting, which would otherwise see a broken
        // promise. Erasing the entry lets a later call try again.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(mutex_);
        results_.erase(key);
        throw;
    }
    // Waiting threads hold their own copy of the shared future, so they get the result even if the
    // entry is erased next.
    promise.set_value(result);
    if (result.outcome == RotationOutcome::Failed) { // a failure is not kept: a later run tries again
        std::lock_guard lock(mutex_);
        results_.erase(key);
    }
    return result;
}

size_t RotationCache::Size() const
{
    std::lock_guard lock(mutex_);
    return results_.size();
}

void RotationCache::Clear()
{
    std::lock_guard lock(mutex_);
    results_.clear();
}

// Must hold whatever can change the result of one programme: a new input to BuildRotationModel or
// RotationFromSolution belongs here too, or the cache returns another programme's rotation. Shares
// count only through the active crops, so 20 % and 30 % of the same crop give one key. KK is left
// out because it is applied after the rotation is chosen.
std::string RotationFingerprint(int n, const ArableInput& in, const RotationSettings& settings)
{
    const std::vector<int> active = ActiveModelCrops(in.shares);
    std::string key;
    key.reserve(64 + active.size() * 40);
    AppendBytes(key, n);
    AppendBytes(key, settings.timeLimitMs); // a solve cut short by the limit keeps the best rotation found
    AppendBytes(key, settings.PP);
    AppendBytes(key, in.manurePrice);
    std::array<bool, CropCount> used{};
    used[CropPerennialGrasses - 1] = true; // the all-grass rotation
    for (int m : active) {
        AppendBytes(key, static_cast<std::int8_t>(m));
        AppendBytes(key, settings.minReturnYears[m]);
        used[ModelCropToCrop[m] - 1] = true;
    }
    // Ends the list of model crops, whose length varies. Their numbers are not negative, so the
    // prices that follow cannot be mistaken for further entries.
    AppendBytes(key, static_cast<std::int8_t>(-1));
    for (int c = 0; c < CropCount; ++c) {
        if (!used[c])
            continue;
        AppendBytes(key, in.prices[c]);
        AppendBytes(key, in.yields[c]);
        AppendBytes(key, in.costs[c]);
        AppendBytes(key, in.humusItems[c]);
    }
    return key;
}

// When some soils fail it returns false, yet the results of the others are in the batch. A cancel
// is not an error: soils not reached have use code 0.
bool CalculateCropRotations(CropRotationBatch& batch, const RotationSettings& settings, const BatchControl& control,
                            QString* errorText)
{
    auto fail = [errorText](const QString& text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    if (errorText)
        errorText->clear();
    QString refused = ValidateRotationSettings(settings);
    if (refused.isEmpty())
        refused = CheckBatch(batch);
    if (!refused.isEmpty())
        return fail(refused);

    const int n = batch.SoilCount;
    RotationCache localCache;
    // A cache from the caller carries results over to later batches; the local one shares equal
    // programmes within this batch only.
    RotationCache* cache = control.memoise ? (control.cache ? control.cache : &localCache) : nullptr;
    std::unique_ptr<BatchRun> run;
    try {
        run = std::make_unique<BatchRun>(batch, settings, control, cache);
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("Not memory for iarrRezCod "));
    }
    // Soils that fail or are not reached show zero shares, not those of an earlier run. This has
    // to happen before the threads write.
    std::fill(batch.CropShares.begin(), batch.CropShares.begin() + static_cast<size_t>(n) * CropCount, 0.0);

    int threads = control.threads > 0 ? control.threads : static_cast<int>(std::thread::hardware_concurrency());
    if (!SolverSupportsThreads())
        threads = 1;
    // Also turns a hardware_concurrency of 0 into 1. The inner max covers an empty batch, since
    // std::clamp needs its lower limit not above the upper.
    threads = std::clamp(threads, 1, std::max(static_cast<int>(run->tasks.size()), 1));
    // The calling thread works too. The helpers run on a pool of this batch,
    // not on the program's pool: the batch itself may run as a job there, and
    // its helpers must not wait behind other jobs.
    {
        QThreadPool helpers;
        helpers.setMaxThreadCount(std::max(threads - 1, 1));
        for (int k = 1; k < threads; ++k) {
            helpers.start([&run] {
                run->Work();
                ReleaseSolverThreadState();
            });
        }
        run->Work();
        // The helpers use run by reference, so its results may be read only after this wait.
        helpers.waitForDone();
    }

    // UseCodes goes in as suitability and comes out as the chosen use, so it must be filled again
    // before the same batch is recalculated.
    std::copy(run->useCodes.begin(), run->useCodes.end(), batch.UseCodes.begin());
    batch.Protocol.clear();
    for (const QStringList& lines : run->solverErrors)
        batch.Protocol << lines;

    QStringList lines;
    int failed = 0;
    for (const QString& line : run->errors) {
        if (line.isEmpty())
            continue;
        // Counts each failure but lists only the first ones: 23 failures give 20 lines and a
        // closing line for the other 3.
        if (++failed <= MaxErrorLines)
            lines << line;
    }
    if (failed > MaxErrorLines)
        lines << QStringLiteral("… и еще %1 с ошибкой.").arg(SoilVarietiesText(failed - MaxErrorLines));
    if (failed > 0)
        return fail(QStringLiteral("Не удалось рассчитать севообороты:\n") + lines.join(QLatin1Char('\n')));
    return true;
}

} // namespace rotation
