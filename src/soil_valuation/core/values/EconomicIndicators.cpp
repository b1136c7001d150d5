/*
 * Turns a soil's yields, prices, incomes and humus balance into costs, profit and rent per crop,
 * and then into one land rent. CalculateIndicators checks its inputs first; a failed check returns
 * a message with the rows still zero. By rotation, the crops up to bare fallow are weighted by
 * their shares and their rents summed; otherwise the rows are unweighted and no land rent is set.
 * IndicatorSummary reads the filled rows, so it has to run afterwards.
 */
#include "soil_valuation/values/EconomicIndicators.h"

#include "soil_valuation/refdata/ReferenceData.h"
#include "soil_valuation/values/Currency.h"

namespace soilvalues {

using namespace kind1;

double FertilityCost(double balance, double cena1t, double g1t)
{
    // A negative balance gives a positive cost, a positive one a negative cost. Rounding the
    // quotient first shows in the result: balance −1, g1t 3 and price 100 give 0.3333 × 100 =
    // 33.33, not 33.3333.
    const Currency manure = Currency::FromDouble(-balance / g1t);
    return (Currency::FromDouble(cena1t) * manure).ToDouble();
}

Indicators CalculateIndicators(const IndicatorInputs& in)
{
    Indicators out;
    if (!in.soil || !in.yields || !in.incomes || !in.prices || !in.humus) {
        out.message = QStringLiteral("Нет данных почвенной разности для расчета.");
        return out;
    }
    if (!in.prices->complete()) {
        out.message = in.prices->error;
        return out;
    }
    const int z = in.soil->agroZoneNo;
    const std::array<double, kPriceStride>* prices = in.prices->zone(z);
    if (!in.zone || !prices) {
        out.message = QStringLiteral("Агроклиматическая подзона %1 почвы с кодом %2 не найдена в таблице "
                                     "агроклиматических подзон.")
                          .arg(QString::number(z), in.soil->code);
        return out;
    }
    if (in.zone->g1t == 0) {
        out.message = QStringLiteral("Введите данные в таблицу агроклиматических подзон (гумус в 1 т навоза)!!!");
        return out;
    }
    const HumusBalance& humus = *in.humus;
    if (!humus.ok() && humus.status != HumusStatus::NoManurePrice) {
        out.message = humus.message;
        return out;
    }
    out.manureCost = humus.manureCost;
    const SoilRow& soil = *in.soil;
    const double g1t = in.zone->g1t, cena1t = in.zone->cena1t;
    const double ziZo = soil.zi + soil.zo;
    double total = 0;
    for (int s = 1; s <= kCropCount; ++s) {
        auto& row = out.rows[s];
        const double share = s <= kBareFallow ? humus.rows[s - 1][2] : 0.0;
        const double balance = s <= kBareFallow ? humus.rows[s - 1][33] : 0.0;
        const double k = in.byRotation && s <= kBareFallow ? share : 1.0;
        const double y = in.yields[s];
        if (s == kBareFallow) {
            if (share == 0)
                continue;
            row[icCost] = (soil.zu[s] * y + soil.zv[s]) * k;
            row[icFertility] = FertilityCost(balance * k, cena1t, g1t) + ziZo * k;
        } else {
            // Crops 1 to 13 need a share in the rotation even when the rows are unweighted; the
            // later ones need only a yield. A skipped row stays zero.
            if ((share == 0 && s <= 13) || y <= 0)
                continue;
            row[icYield] = y;
            row[icPrice] = (*prices)[s <= 13 ? s : kPerennialGrass];
            row[icIncome] = k * in.incomes[s];
            row[icCost] = (soil.zu[s] * y + soil.zv[s]) * k;
            double fertility = 0;
            // By rotation without a manure cost, the balance adds nothing here. With one, negative
            // costs are kept, so crops with a surplus offset those with a deficit.
            if (humus.manureCost > 0 || !in.byRotation)
                fertility = FertilityCost(balance * k, cena1t, g1t);
            // A crop viewed on its own has no other crop to offset, so its surplus counts as no
            // cost.
            if (!in.byRotation && fertility < 0)
                fertility = 0;
            if (s <= 13)
                fertility += ziZo * k;
            else if (s == kHayfield)
                fertility += ziZo * k * 0.5;
            row[icFertility] = fertility;
        }
        // With pp 35, cost 800 and fertility 200 the profit is 350; an income of 2000 then leaves
        // a rent of 650.
        row[icProfit] = in.pp * 0.01 * (row[icCost] + row[icFertility]);
        row[icRent] = row[icIncome] - row[icCost] - row[icFertility] - row[icProfit];
        if (in.byRotation && s <= kBareFallow)
            total += row[icRent];
    }
    if (in.byRotation) {
        // Hayfield and pasture stay out of the sum and stand in only when it is exactly zero, so a
        // rotation with a loss keeps its negative rent.
        if (total == 0)
            total = std::max(out.rows[kHayfield][icRent], out.rows[kPasture][icRent]);
        out.landRent = RoundHalfEven(total, in.lenSCCost);
    }
    return out;
}

QString GeneralNumber(double value, QChar decimalPoint)
{
    QString text = QString::number(value, 'g', 15);
    if (decimalPoint != u'.')
        text.replace(u'.', decimalPoint);
    return text;
}

QString IndicatorSummary(const Indicators& indicators, double pp, QChar decimalPoint)
{
    double income = 0, cost = 0;
    for (int s = 1; s <= kBareFallow; ++s) {
        income += indicators.rows[s][icIncome];
        cost += indicators.rows[s][icCost];
    }
    // Taken from the humus balance, not summed from the icFertility column, so the rent below need
    // not equal landRent.
    const double fertility = indicators.manureCost;
    const double profit = (cost + fertility) * pp * 0.01;
    const double rent = income - cost - fertility - profit;
    const auto n = [decimalPoint](double v) { return GeneralNumber(RoundHalfEven(v, 2), decimalPoint); };
    return QStringLiteral("Удельный валовой доход: ") + n(income) + QStringLiteral("\r\nЗатраты на возделывание: ")
        + n(cost) + QStringLiteral("\r\nЗатраты на плодородие  : ") + n(fertility)
        + QStringLiteral("\r\nПрибыль предпринимателя: ") + n(profit) + QStringLiteral("\r\n") + QString(69, u'-')
        + QStringLiteral("\r\nУдельный показатель земельной ренты: ") + n(rent);
}

} // namespace soilvalues
