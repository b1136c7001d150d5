/*
 * Evaluates the three model forms from plain arrays and names them, with a[0] as the constant and
 * a[i + 1] belonging to x[i].
 */
#include "market_model/ModelFormula.h"

#include <cmath>

#include "market_model/ModelRecords.h"

double ModelExponent(const double* a, const double* x, std::size_t n)
{
    double s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += a[i + 1] * x[i];
    return s;
}

double ModelValue(int kind, const double* a, const double* x, std::size_t n)
{
    double y = a[0];
    switch (kind) {
    case LinearModel:
        for (std::size_t i = 0; i < n; ++i)
            y += a[i + 1] * x[i];
        return y;
    case MultiplicativeModel:
        // A negative factor value with a fractional coefficient makes pow return NaN, which stays
        // in y.
        for (std::size_t i = 0; i < n; ++i)
            y = std::pow(x[i], a[i + 1]) * y;
        return y;
    case ExponentialModel:
        return std::exp(ModelExponent(a, x, n)) * y;
    default:
        // An unknown kind gives NaN, so a caller's isfinite test rejects it like a failed
        // calculation.
        return std::nan("");
    }
}

QString ModelName(int kind)
{
    switch (kind) {
    case LinearModel:
        return QStringLiteral("Линейная");
    case MultiplicativeModel:
        return QStringLiteral("Мультипликативная");
    case ExponentialModel:
        return QStringLiteral("Экспоненциальная");
    default:
        return {};
    }
}
