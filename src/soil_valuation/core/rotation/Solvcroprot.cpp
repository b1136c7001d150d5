/*
 * Finds the most profitable use of one soil by turning crop rotations into 0/1 programmes. For a
 * given field count, BuildRotationModel lays out one variable per active crop and field, SolveMIP
 * solves the programme, and RotationFromSolution turns the answer back into crops or falls back to
 * grass. BestRotation picks among the field counts, and OptimiseSoilUse weighs that income against
 * hayfield and pasture and divides the winner by KK. Building and decoding must use the same
 * ArableInput, because its shares fix the order of the variables. Settings should pass
 * ValidateRotationSettings first, since later steps divide by KK and the field count.
 */
#include "soil_valuation/rotation/Solvcroprot.h"
#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace rotation {

namespace {

// "из 1 поля", "из 2 полей", "из 21 поля": the count of a rotation's fields after "из".
QString fieldsText(int n)
{
    return CountText(n, QStringLiteral("поля"), QStringLiteral("полей"), QStringLiteral("полей"));
}

constexpr double ShareEpsilon = 0.001;
// Arable income of a soil that is not tried as arable land; it loses as long as hayfield or
// pasture earns more than this.
constexpr double NoArableIncome = -100000;
constexpr double HumusVariableLowerBound = -100000;
// Incomes of two field counts closer than this (relative) differ only by the
// rounding of the solver's sums (a rotation of 3 fields grown twice over 6
// fields): they are equal, and the smaller field count is kept.
constexpr double IncomeTieTolerance = 1e-9;

// Wraps a field number into 0..n-1. The second % is needed because the first keeps the sign of t:
// Cycle(-2, 6) is (-2 + 6) % 6 = 4, two fields before field 0.
int Cycle(int t, int n)
{
    return ((t % n) + n) % n;
}

} // namespace

void SetReturnCorrections(RotationSettings& settings, int potato, int flax, int sugarBeet, int sunflower)
{
    settings.minReturnYears[ModelPotato] = potato;
    settings.minReturnYears[ModelFlax] = flax;
    settings.minReturnYears[ModelSugarBeet] = sugarBeet;
    settings.minReturnYears[ModelSunflower] = sunflower;
}

// The first failed check is the one reported. Later steps rely on what passes: KK is a finite
// positive divisor, the range of field counts is not empty, and each rotation fits
// RotationFieldCount.
QString ValidateRotationSettings(const RotationSettings& settings)
{
    if (settings.KK == 0 || !std::isfinite(settings.KK))
        return QStringLiteral("Коэффициент капитализации (KK) не задан или равен нулю: расчет невозможен. "
                              "Задайте его в свойствах проекта.");
    if (settings.KK < 0)
        return QStringLiteral("Коэффициент капитализации (KK) отрицателен (%1): расчет невозможен. "
                              "Задайте его в свойствах проекта.")
            .arg(settings.KK);
    if (!std::isfinite(settings.PP))
        return QStringLiteral("Прибыль предпринимателя (PP) задана неверно: расчет невозможен. "
                              "Задайте ее в свойствах проекта.");
    if (settings.minFields > settings.maxFields)
        return QStringLiteral("Минимальное количество полей в севообороте (%1) больше максимального (%2): "
                              "расчет невозможен. Исправьте его в свойствах проекта.")
            .arg(QString::number(settings.minFields), QString::number(settings.maxFields));
    if (settings.minFields < 1 || settings.maxFields > RotationFieldCount)
        return QStringLiteral("Количество полей в севообороте должно быть от 1 до %1 (задано от %2 до %3): "
                              "расчет невозможен. Исправьте его в свойствах проекта.")
            .arg(QString::number(RotationFieldCount), QString::number(settings.minFields),
                 QString::number(settings.maxFields));
    return {};
}

double SoilUseIncome(double price, double yield, double cost, double PP)
{
    return price * yield - (1 + PP * 0.01) * cost;
}

// Six fields with two of one crop give that crop 2 x 100 / 6 = 33.3. A rotation that starts with 0
// gives all zeros, without a division by zero.
CropArray RotationShares(const RotationCrops& rotation)
{
    CropArray shares{};
    std::array<int, CropCount> counts{};
    int total = 0;
    for (int crop : rotation) {
        if (crop == 0)
            break;
        if (crop >= 1 && crop <= CropCount)
            ++counts[crop - 1];
        ++total;
    }
    if (total == 0)
        return shares;
    for (int k = 0; k < CropCount; ++k)
        shares[k] = counts[k] * 100.0 / total;
    return shares;
}

ArableInput PrepareArableInput(const ZoneInput& zone, const SoilInput& soil)
{
    ArableInput in;
    std::copy(zone.shares.begin(), zone.shares.end(), in.shares.begin());
    std::copy(zone.prices.begin(), zone.prices.end(), in.prices.begin());
    std::copy(soil.yields.begin(), soil.yields.end(), in.yields.begin());
    std::copy(soil.humusItems.begin(), soil.humusItems.end(), in.humusItems.begin());
    std::copy(soil.costs.begin(), soil.costs.end(), in.costs.begin());
    in.manurePrice = zone.manurePrice;

    CropArray& s = in.shares;
    // Must run before the restriction below: when both flags are set, the 7 % of potato given here
    // is what gets moved, not the subzone's share.
    if (soil.classFlag) {
        s[CropPotato - 1] = 7;
        s[CropPerennialGrasses - 1] = 73;
        s[CropAnnualGrasses - 1] = 20;
    }
    if (soil.restrictionFlag) {
        double moved = s[CropPotato - 1];
        for (int crop = 8; crop <= 14; ++crop)
            moved += s[crop - 1];
        s[CropAnnualGrasses - 1] += moved;
        s[CropPotato - 1] = 0;
        for (int crop = 8; crop <= 14; ++crop)
            s[crop - 1] = 0;
    }
    // The raised costs stay in this copy. OptimiseSoilUse adds liming and drainage to the soil's
    // own hayfield cost itself, so soil.costs must stay unraised.
    for (int crop = 1; crop <= 14; ++crop)
        in.costs[crop - 1] += soil.ZI + soil.ZO;
    in.costs[CropHayfield - 1] += soil.ZI * 0.5 + soil.ZO;
    return in;
}

// The position in this list is the crop index j of the programme's columns. BuildRotationModel and
// RotationFromSolution each call it, so equal shares must give the same list in the same order.
std::vector<int> ActiveModelCrops(const CropArray& shares)
{
    std::array<double, ModelCropCount> modelShares{};
    for (int m = 0; m < ModelCropCount; ++m)
        modelShares[m] = shares[ModelCropToCrop[m] - 1];
    if (std::fabs(shares[CropBareFallow - 1]) < ShareEpsilon || std::fabs(shares[CropWinterWheat - 1]) < ShareEpsilon)
        modelShares[ModelWheatAfterWheat] = 0;
    std::vector<int> active;
    for (int m = 0; m < ModelCropCount; ++m) {
        if (std::fabs(modelShares[m]) > ShareEpsilon)
            active.push_back(m);
    }
    return active;
}

// x[j][t] is 1 when active crop j grows in field t; one real variable y for humus follows. The
// solver minimises, so incomes enter negated, and dividing by n gives a mean per field that can be
// compared between field counts.
MipProblem BuildRotationModel(int n, const ArableInput& in, double PP, const ModelCropInts& minReturnYears,
                              RotationModelForm form)
{
    const std::vector<int> active = ActiveModelCrops(in.shares);
    const int w = static_cast<int>(active.size());
    const double costFactor = 1 + PP * 0.01;
    // With n = 6, column(1, -1) is 1 x 6 + 5 = 11. RotationFromSolution reads the solution by the
    // same layout.
    auto column = [n](int j, int t) { return j * n + Cycle(t, n); };

    MipProblem p;
    p.columnCount = w * n + 1;
    p.integerColumnCount = w * n;
    p.objective.assign(p.columnCount, 0.0);
    p.lower.assign(p.columnCount, 0.0);
    p.upper.assign(p.columnCount, 1.0);
    const int y = w * n;
    // The upper bound of 0 means that a humus gain earns nothing.
    p.lower[y] = HumusVariableLowerBound;
    p.upper[y] = 0;
    p.objective[y] = -1;

    MipRow humus;
    for (int j = 0; j < w; ++j) {
        const int crop = ModelCropToCrop[active[j]] - 1;
        const double cost = in.costs[crop] * ModelCropCostFactor[active[j]];
        const double income = in.prices[crop] * in.yields[crop] - costFactor * cost;
        // Positive for a humus loss. The row forces y down to minus the total: with PP 0, manure
        // price 100 and an item of -0.5 in every field, y = -50 and the mean income falls by 50.
        const double humusCost = -costFactor * in.manurePrice * in.humusItems[crop] / n;
        for (int t = 0; t < n; ++t) {
            p.objective[column(j, t)] = -income / n;
            humus.entries.emplace_back(column(j, t), humusCost);
        }
    }
    humus.entries.emplace_back(y, 1.0);
    humus.rhs = 0;

    // Allows at most one of two placements. A return limit of 6 in six fields makes both the same
    // variable; added coefficients would give 2x <= 1 and ban the crop, while setting them keeps x
    // <= 1.
    auto pair = [&](int j, int t, int l, int u) {
        MipRow row;
        row.Set(column(j, t), 1);
        row.Set(column(l, u), 1); // the same variable twice stays x <= 1
        row.rhs = 1;
        p.inequalities.push_back(std::move(row));
    };
    int wheatAfterWheat = -1;
    for (int j = 0; j < w; ++j) {
        if (active[j] == ModelWheatAfterWheat)
            wheatAfterWheat = j;
    }
    for (int t = 0; t < n; ++t) {
        for (int j = 0; j < w; ++j) {
            // The rule tables are indexed by model crop (mj), the columns by position (j). A 0 in
            // CropSequenceMatrix means the row's crop may not follow the column's crop.
            const int mj = active[j];
            if (form == RotationModelForm::Pairwise) {
                for (int l = 0; l < w; ++l) {
                    if (CropSequenceMatrix[mj][active[l]] == 0)
                        pair(j, t, l, t - 1);
                }
            } else {
                MipRow row;
                row.Set(column(j, t), 1);
                for (int l = 0; l < w; ++l) {
                    if (CropSequenceMatrix[mj][active[l]] == 0)
                        row.Set(column(l, t - 1), 1);
                }
                row.rhs = 1;
                if (row.entries.size() > 1)
                    p.inequalities.push_back(std::move(row));
            }
            const int minReturn = minReturnYears[mj];
            // Distance 1 is left to the sequence matrix, so the loop starts at 2. With a limit of
            // 3 in six fields, a crop in field 0 is kept out of fields 4 and 3.
            if (minReturn >= 2 && minReturn <= n) {
                for (int m = 2; m <= minReturn; ++m)
                    pair(j, t, j, t - m);
            }
            const int forbidden = ForbiddenReturnYears[mj];
            if (forbidden >= 2 && forbidden <= n)
                pair(j, t, j, t - forbidden);
        }
        // Two fields before wheat after wheat, each active crop except the last in the list is
        // ruled out, as d stops at w - 2. The crop still allowed there depends on the order of the
        // model crops, so appending one can change this rule.
        if (wheatAfterWheat >= 0) {
            for (int d = 0; d <= w - 2; ++d)
                pair(wheatAfterWheat, t, d, t - 2);
        }
    }
    if (form == RotationModelForm::Strengthened) {
        // If field 0 holds crop index 2, the sums for j = 0 and j = 1 are 0, so neither crop may
        // grow in a later field. For j = w - 1 the sum is 1 in any case, so that row is left out.
        for (int t = 1; t < n; ++t) {
            for (int j = 0; j + 1 < w; ++j) {
                MipRow row;
                row.Set(column(j, t), 1);
                for (int k = 0; k <= j; ++k)
                    row.Set(column(k, 0), -1);
                row.rhs = 0;
                p.inequalities.push_back(std::move(row));
            }
        }
    }
    p.inequalities.push_back(std::move(humus));

    // One crop per field, no gaps. Without active crops these rows are empty and cannot reach 1,
    // so the programme has no solution.
    for (int t = 0; t < n; ++t) {
        MipRow row;
        for (int j = 0; j < w; ++j)
            row.entries.emplace_back(column(j, t), 1.0);
        row.rhs = 1;
        p.equalities.push_back(std::move(row));
    }
    return p;
}

RotationModelResult RotationFromSolution(int n, const ArableInput& in, const RotationSettings& settings,
                                         const MipResult& solved)
{
    RotationModelResult result;
    if (solved.status == MipStatus::Optimal) {
        const std::vector<int> active = ActiveModelCrops(in.shares);
        const int w = static_cast<int>(active.size());
        result.outcome = RotationOutcome::Solved;
        result.income = -solved.objective;
        for (int t = 0; t < n && t < RotationFieldCount; ++t) {
            for (int j = 0; j < w; ++j) {
                if (solved.integerSolution[j * n + t] == 1) {
                    result.rotation[t] = ModelCropToCrop[active[j]];
                    break;
                }
            }
        }
        return result;
    }
    // Not solved: the all-grass rotation; a failure, unlike infeasibility, is reported.
    const int grass = CropPerennialGrasses - 1;
    result.income = SoilUseIncome(in.prices[grass], in.yields[grass], in.costs[grass], settings.PP);
    for (int t = 0; t < n && t < RotationFieldCount; ++t)
        result.rotation[t] = CropPerennialGrasses;
    if (solved.status == MipStatus::Infeasible) {
        result.outcome = RotationOutcome::Fallback;
        return result;
    }
    // Both time-limit states end here too, so a rotation found but not proven best gives way to
    // grass.
    result.outcome = RotationOutcome::Failed;
    const QString reason = solved.status == MipStatus::Failed
        ? QStringLiteral("ошибка решателя в севообороте из %1%2")
              .arg(fieldsText(n),
                   solved.message.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(solved.message))
        : QStringLiteral("лучший севооборот из %1 не найден за отведенное время (%2 с)")
              .arg(fieldsText(n), QString::number(settings.timeLimitMs / 1000.0));
    result.error = reason + QStringLiteral("; принят севооборот из многолетних трав");
    return result;
}

RotationModelResult SolveRotationModel(int n, const ArableInput& in, const RotationSettings& settings)
{
    MipProblem problem = BuildRotationModel(n, in, settings.PP, settings.minReturnYears);
    problem.timeLimitMs = settings.timeLimitMs;
    return RotationFromSolution(n, in, settings, SolveMIP(problem));
}

// The field count comes from the position in the span, so the entries must start at minFields and
// leave no gaps.
ArableResult BestRotation(std::span<const RotationModelResult> byFieldCount, int minFields)
{
    ArableResult best;
    int n = minFields;
    for (const RotationModelResult& r : byFieldCount) {
        if (r.outcome == RotationOutcome::Failed)
            best.solverErrors << r.error;
        // The margin grows with the income: at 5000 it is 0.000005, so 5000.000001 from 8 fields
        // does not replace 5000 from 6.
        if (r.income > best.income + IncomeTieTolerance * std::max(1.0, std::fabs(best.income))) {
            best.income = r.income;
            best.rotation = r.rotation;
            best.fieldCount = n;
        }
        ++n;
    }
    best.ok = true;
    return best;
}

ArableResult OptimiseArableUse(const ArableInput& in, const RotationSettings& settings)
{
    std::vector<RotationModelResult> results;
    for (int n = settings.minFields; n <= settings.maxFields; ++n)
        results.push_back(SolveRotationModel(n, in, settings));
    return BestRotation(results, settings.minFields);
}

SoilUseResult OptimiseSoilUse(const ZoneInput& zone, const SoilInput& soil, const RotationSettings& settings,
                              const ArableSolver& arableSolver)
{
    SoilUseResult result;
    double arable = NoArableIncome;
    RotationCrops arableRotation{};
    if (soil.useCode == 1) {
        const ArableInput in = PrepareArableInput(zone, soil);
        ArableResult a = arableSolver ? arableSolver(in, settings) : OptimiseArableUse(in, settings);
        if (!a.ok) {
            result.error = a.error;
            return result;
        }
        arable = a.income;
        arableRotation = a.rotation;
        result.solverErrors = a.solverErrors;
    }
    const double grassPrice = zone.prices[CropPerennialGrasses - 1];
    const double hayfield = SoilUseIncome(grassPrice, soil.yields[CropHayfield - 1],
                                          soil.ZI * 0.5 + soil.costs[CropHayfield - 1] + soil.ZO, settings.PP);
    const double pasture
        = SoilUseIncome(grassPrice, soil.yields[CropPasture - 1], soil.costs[CropPasture - 1], settings.PP);

    RotationCrops rotation{};
    // The three tests are not exclusive and a later one overwrites an earlier. With arable and
    // hayfield at 500 and pasture at 300, the soil becomes hayfield; a tie with pasture goes to
    // pasture.
    if (arable >= hayfield && arable >= pasture) {
        result.useCode = 1;
        result.value = arable / settings.KK;
        rotation = arableRotation;
    }
    if (hayfield >= arable && hayfield >= pasture) {
        result.useCode = 2;
        result.value = hayfield / settings.KK;
        rotation = RotationCrops{};
        rotation[0] = CropHayfield;
    }
    if (pasture >= arable && pasture >= hayfield) {
        result.useCode = 3;
        result.value = pasture / settings.KK;
        rotation = RotationCrops{};
        rotation[0] = CropPasture;
    }
    // Must come before rotation[0] is cleared: hayfield or pasture then shows as 100 % although no
    // rotation is stored.
    result.shares = RotationShares(rotation);
    if (result.useCode != 1)
        rotation[0] = 0; // hayfield and pasture store no rotation
    result.rotation = rotation;
    result.ok = true;
    return result;
}

} // namespace rotation
