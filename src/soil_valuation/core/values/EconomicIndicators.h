#pragma once
// Economic indicators of one soil variety per crop: normative yield, market
// price, specific gross income, cultivation costs, costs of keeping the soil
// fertile, the entrepreneur's profit and the specific land rent, with the land
// rent of the soil over its crop rotation and the summary of the rotation.
#include "soil_valuation/kind1/HumusBalance.h"

#include <QString>
#include <array>
#include <optional>

struct PriceMatrix;

namespace soilvalues {

// Columns of a row of the indicators.
enum IndicatorColumn { icYield, icPrice, icIncome, icCost, icFertility, icProfit, icRent, icColumnCount };

struct IndicatorInputs {
    const kind1::SoilRow* soil = nullptr; // its cost set (ZV, ZU), ZI, ZO and subzone
    const double* yields = nullptr; // kCropStride values, index = crop (a row of the yield results)
    const double* incomes = nullptr;
    const kind1::AgroZone* zone = nullptr; // the soil's subzone; null when there is none
    const PriceMatrix* prices = nullptr;
    const kind1::HumusBalance* humus = nullptr; // over the soil's own calculated rotation
    double pp = 0; // entrepreneur's profit, % of the costs
    int lenSCCost = 0; // decimals of the land rent (the setting "LenSCCost")
    bool byRotation = true; // "По севообороту": crops weighted by their shares
};

struct Indicators {
    // Row s belongs to crop s (1..16); row 0 holds nothing.
    std::array<std::array<double, icColumnCount>, kind1::kCropStride> rows{};
    // The soil's land rent over its rotation, rounded; none when not by
    // rotation or when nothing was computed.
    std::optional<double> landRent;
    double manureCost = 0; // of the humus balance
    // Why nothing was computed (every value then stays empty); empty when computed.
    QString message;
    bool ok() const { return message.isEmpty(); }
};

// F(x) = Cena1T × (−x / G1T) in fixed-point currency: the quotient rounded to
// four decimals, the product rounded to four decimals, halves to even.
// G1T must not be 0.
double FertilityCost(double balance, double cena1t, double g1t);

Indicators CalculateIndicators(const IndicatorInputs& in);

// The summary of the crops 1..14 as last computed: gross income, cultivation
// costs, the manure cost of the balance, profit and land rent, each rounded to
// two decimals.
QString IndicatorSummary(const Indicators& indicators, double pp, QChar decimalPoint = u'.');

// A number in the general format (up to 15 significant digits) with the
// given decimal separator.
QString GeneralNumber(double value, QChar decimalPoint = u'.');

} // namespace soilvalues
