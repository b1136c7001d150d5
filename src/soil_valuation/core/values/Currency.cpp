#include "soil_valuation/values/Currency.h"

#include <cmath>

#include "shell/Database.h"

namespace soilvalues {

double RoundHalfEven(double value, int decimals)
{
    return RoundHalfToEven(value, decimals);
}

Currency Currency::FromDouble(double value)
{
    // Rounded at four decimals, before the scaling adds an error of its own.
    return FromUnits(qint64(std::llround(RoundHalfToEven(value, 4) * kScale)));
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
