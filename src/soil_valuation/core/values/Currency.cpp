#include "soil_valuation/values/Currency.h"

#include <algorithm>
#include <cmath>

namespace soilvalues {

namespace {

// Rounds a scaled value to a whole number, halves to even.
double roundScaled(double scaled)
{
    const double floor = std::floor(scaled);
    const double fraction = scaled - floor;
    // The error of a decimal half after scaling stays far below this.
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(scaled));
    if (std::fabs(fraction - 0.5) <= tolerance)
        return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    return fraction < 0.5 ? floor : floor + 1.0;
}

} // namespace

double RoundHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, decimals);
    return roundScaled(value * scale) / scale;
}

Currency Currency::FromDouble(double value)
{
    return FromUnits(qint64(roundScaled(value * kScale)));
}

Currency Currency::operator*(Currency other) const
{
    const __int128 product = __int128(units_) * other.units_;
    __int128 quotient = product / kScale;
    __int128 remainder = product % kScale;
    if (remainder < 0) { // floor division
        remainder += kScale;
        quotient -= 1;
    }
    if (2 * remainder > kScale || (2 * remainder == kScale && (quotient % 2) != 0))
        quotient += 1;
    return FromUnits(qint64(quotient));
}

} // namespace soilvalues
