/*
 * Turns soil rows into yields, incomes and costs per crop, one soil at a time. CalculateYields
 * sizes the matrices and passes each row to CalculateSoilYields, which checks the soil and its
 * subzone, obtains the correction coefficients, and combines them into a base yield that is then
 * adjusted for each crop. A cache carries the coefficients from one row to the next and is marked
 * valid only when a soil has been computed to the end. Failed lookups of a soil become lines of
 * the error protocol, and the run goes on with the next soil.
 */
#include "soil_valuation/kind1/Yields.h"

#include <algorithm>

namespace kind1 {

namespace {

// The soil code that makes WriteProtocolLine leave out the prefix, for messages that don't concern
// one particular soil.
const QString kNoPrefix = QStringLiteral("0");

// Clears the same slice in all three matrices: row 2, for instance, runs from 2 * kCropStride up
// to, but not including, 3 * kCropStride.
void ZeroRow(YieldResults& results, int r)
{
    const auto first = static_cast<std::size_t>(r) * kCropStride;
    for (auto* m : {&results.yield, &results.income, &results.cost})
        std::fill(m->begin() + first, m->begin() + first + kCropStride, 0.0);
}

// The coefficient of a crop: hayfield and pasture take crop 6's, crops 2 to 4
// crop 1's; crops 1 and 5..13 are computed when the cache is being filled.
template <typename Compute>
double CropCoefficient(std::array<double, kCropStride>& byCrop, int crop, bool recompute, Compute compute)
{
    // Reads a value stored earlier in the same pass, so perennial grass must be handled before
    // hayfield and pasture, and crop 1 before crops 2 to 4. The ascending crop loop in
    // CalculateSoilYields provides that order.
    if (crop == kHayfield || crop == kPasture)
        return byCrop[kPerennialGrass];
    if (crop >= 2 && crop <= 4)
        return byCrop[1];
    if (recompute)
        byCrop[crop] = compute();
    return byCrop[crop];
}

// The subzone of a soil that can be valued; null, with the error line
// written, when the soil is not fit for crops or its subzone is missing or
// has no AP.
const AgroZone* usableZone(const SoilRow& soil, const CalcInputs& inputs, Protocol* errors)
{
    // Values up to 2 pass here; 2 itself is restricted further when the yields are chosen, where
    // only hayfield and pasture get one.
    if (soil.priznakPrigodnId > 2) {
        WriteProtocolLine(soil.code,
                          QStringLiteral("По 1 ВР расчитываются почвы, пригодные для выращивания "
                                         "сельскохозяйственных культур. Измените пригодность почвы в "
                                         "землепользовании: ")
                              + inputs.zorNames.value(soil.zorId),
                          errors);
        return nullptr;
    }
    const int z = soil.agroZoneNo;
    const AgroZone* zone = inputs.zone(z);
    if (!zone) {
        // An empty table gets a general message without a soil code; otherwise the line names the
        // soil, the subzone number and the land use.
        if (inputs.zones.empty())
            WriteProtocolLine(kNoPrefix, QStringLiteral("Не заполнена таблица климатических агроподзон."), errors);
        else
            WriteProtocolLine(soil.code,
                              QStringLiteral("агроподзона %1 отсутствует в таблице климатических агроподзон "
                                             "(землепользование: %2).")
                                  .arg(QString::number(z), inputs.zorNames.value(soil.zorId)),
                              errors);
        return nullptr;
    }
    // AP is a factor of every base yield, so a zero would silently turn all yields of the soil
    // into 0.
    if (zone->ap == 0) {
        WriteProtocolLine(kNoPrefix, QStringLiteral("Введите данные в таблицу агроклиматических подзон!!!"), errors);
        return nullptr;
    }
    return zone;
}

} // namespace

int CalculateSoilYields(int r, const SoilRow& soil, const CalcInputs& inputs, CorrectionCoefficients& co,
                        CoefficientCache& cache, YieldResults& results, Protocol* data, Protocol* errors)
{
    if (r < 0 || r >= results.rows) {
        WriteProtocolLine(kNoPrefix, QStringLiteral("Ошибка при заполнении массива mVegetableYields."), errors);
        return 0;
    }
    // Cells not assigned below rely on this 0, such as the yield and income of bare fallow.
    ZeroRow(results, r);
    const ProtocolNumbers& num = co.numbers();
    const QString& code = soil.code;
    double* yield = results.yield.data() + static_cast<std::size_t>(r) * kCropStride;
    double* income = results.income.data() + static_cast<std::size_t>(r) * kCropStride;
    double* cost = results.cost.data() + static_cast<std::size_t>(r) * kCropStride;

    const AgroZone* zone = usableZone(soil, inputs, errors);
    if (!zone)
        return 0;
    const int z = soil.agroZoneNo;
    const double ap = zone->ap;
    const bool peat = IsPeatSoil(soil.pochvaId);
    if (data) {
        WriteProtocolLine(kNoPrefix, peat ? QStringLiteral("Торфяная почва") : QStringLiteral("Гумусовая почва"), data);
        data->appendInt(u"Агроподзона: ", z);
        data->appendNumber(u"АП: ", ap, num);
    }

    const bool recompute
        = !(cache.valid && cache.agroZoneNo == z && cache.regPochvaId == soil.regPochvaId && cache.soilCode == code);
    // Dropped before the first coefficient is overwritten, so that an early return or an exception
    // cannot leave a mixture of two soils marked as valid. The flag is set again only after the
    // crop loop.
    if (recompute)
        cache.valid = false;

    if (peat) {
        if (recompute)
            cache.k6 = co.GetK6(soil);
        // A negative coefficient is the signal for "not determinable"; the soil is rejected before
        // any crop is computed.
        if (cache.k6 < 0) {
            WriteProtocolLine(code,
                              QStringLiteral("содержит дополнительный признак, отсутствующий в таблице "
                                             "\"Приложение 7\" или не указана степень разложения торфа."),
                              errors);
            return 0;
        }
        if (data)
            data->appendNumber(u"K6 = ", cache.k6, num);
    } else {
        // K2 and K3 are clamped to their tables; a negative value read from a table is still refused.
        auto soilCoefficient = [&](double& held, auto compute, const char* error, QStringView label) {
            if (recompute)
                held = compute();
            if (held < 0) {
                WriteProtocolLine(code, QString::fromUtf8(error), errors);
                return false;
            }
            if (data)
                data->appendNumber(label, held, num);
            return true;
        };
        // K2 is settled before K3, and the first one refused ends the soil, so at most one of the
        // two error lines is written.
        if (!soilCoefficient(
                cache.k2, [&] { return co.GetK2(soil.heightG); },
                "мощность гумусового горизонта выходит за рамки расчетного диапазона (от 1 до 160 см).", u"K2 = "))
            return 0;
        if (!soilCoefficient(
                cache.k3, [&] { return co.GetK3(soil.percentGl); },
                "содержание глины выходит за рамки расчетного диапазона (от 1% до 80%).", u"K3 = "))
            return 0;
    }

    const int tenths = HumusTenths(soil.percentG);
    QString missingPrice; // the first price missing: the soil gets no incomes, its yields and costs stay
    // The order of crops matters: CropCoefficient serves several of them from values stored for
    // crop 1 and for perennial grass.
    for (int i = 1; i <= kCropCount; ++i) {
        // Bare fallow has no yield, so its cost is the fixed part zv alone, and no coefficient is
        // looked up for it.
        if (i == kBareFallow) {
            cost[i] = soil.zv[i];
            continue;
        }
        if (data)
            data->append({u"\r\n      ", inputs.cropName(i)});
        // GetK4 receives the protocol but is called only when recomputing; for a soil served from
        // the cache just the final K4 below is logged.
        const double k4 = CropCoefficient(cache.k4, i, recompute, [&] { return co.GetK4(soil, i, data); });
        if (data)
            data->appendNumber(u"K4 (окончательно) = ", k4, num);

        double base;
        if (peat) {
            const double k5 = CropCoefficient(cache.k5, i, recompute, [&] { return co.GetK5(i); });
            if (data)
                data->appendNumber(u"K5 = ", k5, num);
            // With AP 10 and all coefficients 1 this gives 10 * 24.64 * 0.1 = 24.64; the same
            // input in the humus branch gives 46.48.
            base = ap * 24.64 * k4 * k5 * cache.k6 * 0.1;
        } else {
            const double k1
                = CropCoefficient(cache.k1, i, recompute, [&] { return co.GetK1(tenths, soil.litologyId, i); });
            if (k1 < 0) {
                WriteProtocolLine(code, QStringLiteral("указано литологическое строение для торфяных почв."), errors);
                return 0;
            }
            if (data)
                data->appendNumber(u"K1 = ", k1, num);
            base = ap * 46.48 * k1 * cache.k2 * cache.k3 * k4 * 0.1;
        }

        double y;
        // Hayfield and pasture come first so that a soil with suitability 2 still gets them while
        // its other crops fall to 0. Both scale the perennial grass factor: with vk 1.5 and base
        // 20, hayfield gets 1.5 * 20 * 0.8 = 24 and pasture 1.5 * 20 * 0.256 = 7.68. From crop 5
        // on, vk[i] multiplies the base; for crops 1 to 4, vp[i] is only a switch, where any
        // nonzero value gives the whole base.
        if (i == kHayfield)
            y = zone->vk[kPerennialGrass] * base * 0.8;
        else if (i == kPasture)
            y = zone->vk[kPerennialGrass] * base * 0.256;
        else if (soil.priznakPrigodnId == 2)
            y = 0;
        else if (i >= 5)
            y = zone->vk[i] * base;
        else
            y = zone->vp[i] != 0 ? base : 0;
        yield[i] = y;
        // Caught here rather than in CalculateYields, where the same exception would wipe the
        // whole row; a missing price costs the soil only its incomes.
        try {
            income[i] = y * inputs.price(z, i);
        } catch (const NormativeError& e) {
            if (missingPrice.isEmpty())
                missingPrice = e.text;
        }
        // A fixed part plus a part per unit of yield: zv 5000, zu 120 and y 24 give 5000 + 2880 =
        // 7880. Without a yield the fixed part is dropped too.
        cost[i] = y != 0 ? soil.zv[i] + soil.zu[i] * y : 0;
    }
    if (!missingPrice.isEmpty()) {
        // Also clears incomes already computed for crops that do have a price, so the row never
        // shows a partial set. The soil still counts as computed.
        std::fill(income, income + kCropStride, 0.0);
        WriteProtocolLine(code, missingPrice + QStringLiteral(": доход по почве не рассчитан"), errors);
    }

    cache.valid = true;
    cache.agroZoneNo = z;
    cache.regPochvaId = soil.regPochvaId;
    cache.soilCode = code;
    return 1;
}

YieldResults CalculateYields(const std::vector<SoilRow>& soils, const CalcInputs& inputs, const YieldOptions& options)
{
    YieldResults results;
    const int n = static_cast<int>(soils.size());
    results.rows = n;
    results.yield.assign(static_cast<std::size_t>(n) * kCropStride, 0.0);
    results.income.assign(results.yield.size(), 0.0);
    results.cost.assign(results.yield.size(), 0.0);
    results.computed.assign(n, 0);
    if (n == 0)
        return results;

    // One instance serves the whole run; CalculateSoilYields also takes its number format for the
    // protocol from it.
    CorrectionCoefficients co(inputs.tables, inputs.locale);
    CoefficientCache cache;
    Protocol* data = options.dataProtocol ? &results.data : nullptr;

    for (int r = 0; r < n; ++r) {
        if (options.feedback) {
            // Asked before the row is touched, so on a cancel at row r the rows before it are
            // complete, and r and those after it keep zeros and computed 0.
            if (options.feedback->IsCanceled()) {
                results.cancelled = true;
                break;
            }
            options.feedback->SetProgress(r, n);
        }
        const SoilRow& soil = soils[r];
        if (data) {
            WriteProtocolLine(kNoPrefix, QString(), data);
            WriteProtocolLine(soil.code, QStringLiteral("Данные для расчета урожайности культур ****************"),
                              data);
            data->appendInt(u"Номер строки: ", r + 1);
            data->appendInt(u"Тип почвы: ", soil.pochvaId);
            data->appendInt(u"Код литологического строения: ", soil.litologyId);
        }
        co.K4TableNo = 0;
        // Keeps a failed lookup local to its soil; the loop then continues with the next row.
        try {
            results.computed[r] = static_cast<unsigned char>(
                CalculateSoilYields(r, soil, inputs, co, cache, results, data, &results.errors));
        } catch (const NormativeError& e) {
            // A normative row or column is missing: the soil gets no results and
            // the cached coefficients, possibly half computed, are dropped.
            ZeroRow(results, r);
            cache.clear();
            QString text = e.text;
            // 0 marks a lookup outside the K4 computation, so the table number is added only for
            // the others.
            if (e.k4Table != 0)
                text += QStringLiteral(". Ошибка при определении К4 по таблице №") + QString::number(e.k4Table);
            WriteProtocolLine(soil.code, text, &results.errors);
        }
    }
    return results;
}

JobResult YieldsJob::Run(Feedback& feedback)
{
    YieldOptions options;
    options.feedback = &feedback;
    YieldsRun run;
    run.results = CalculateYields(soils_, *inputs_, options);
    // The soils are moved out only after the calculation has read them, and keep their order, so
    // row r of the results still belongs to soils[r]. The job's own list is given away here, so
    // one job object serves one run.
    run.soils = std::move(soils_);
    return run.results.cancelled ? JobResult::Canceled(run) : JobResult::Done(run);
}

} // namespace kind1
