#pragma once
// Money as the price tables keep it: a fixed-point number with four decimal
// places (int64 in units of 1/10000). Conversions and products round halves
// to the even neighbour.
#include <QtGlobal>

namespace soilvalues {

// Rounds to `decimals` places, a half going to the even neighbour. A half is
// a value whose shortest decimal text ends in it (0.00015, though stored as
// 0.000149999…); a value merely near a half (13973.68501) is not one.
double RoundHalfEven(double value, int decimals);

class Currency {
public:
    static constexpr qint64 kScale = 10000;

    Currency() = default;
    static Currency FromDouble(double value);
    static Currency FromUnits(qint64 units)
    {
        Currency c;
        c.units_ = units;
        return c;
    }
    qint64 Units() const { return units_; }
    double ToDouble() const { return double(units_) / kScale; }

    // The exact product rounded back to four decimals.
    Currency operator*(Currency other) const;
    Currency operator+(Currency other) const { return FromUnits(units_ + other.units_); }
    Currency operator-(Currency other) const { return FromUnits(units_ - other.units_); }
    bool operator==(const Currency& other) const = default;

private:
    qint64 units_ = 0;
};

} // namespace soilvalues
