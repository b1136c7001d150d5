#pragma once
// The one formula of the three model forms, used by the modelling, the
// kind-3 valuation and the charts; each caller applies its own limits to
// the value it gets:
//   linear          y = a0 + a1*x1 + ... + an*xn
//   multiplicative  y = a0 * x1^a1 * ... * xn^an
//   exponential     y = a0 * exp(a1*x1 + ... + an*xn)
// The value is not checked here: an invalid power or an overflow gives a NaN
// or an infinity that the caller must test.
#include <cstddef>

// a: n + 1 coefficients (a0 first); x: n factor values.
double ModelValue(int kind, const double* a, const double* x, std::size_t n);

// The exponent a1*x1 + ... + an*xn of the exponential form.
double ModelExponent(const double* a, const double* x, std::size_t n);

// The limits of the modelling: the exponent of the exponential model must
// be below 1000 and its exponential below 3e20.
constexpr double ExponentLimit = 1000;
constexpr double ExponentialLimit = 3e20;
