#pragma once
// Least squares of the market model: the multiple linear regression
// y = b0 + b1*x1 + ... + b(k-1)*x(k-1) with an intercept, fitted by a
// Householder QR decomposition of the design matrix with its columns scaled
// to unit length. A fit whose scaled triangular factor has a diagonal element
// at or below RankTolerance times its largest one is refused as rank
// deficient (a constant factor, two proportional factors), whatever the
// magnitude of the values; so is a fit with fewer observations than
// coefficients.
#include <vector>

constexpr double RankTolerance = 1e-12;

// A residual at most this share of the largest magnitude of the fitted
// values (y) is rounding: a fit whose residuals are all that small is exact,
// and its residual error is 0.
constexpr double ExactFitShare = 1e-9;

inline bool ResidualIsRounding(double residual, double largestY)
{
    return !(residual > ExactFitShare * largestY) && !(-residual > ExactFitShare * largestY);
}

// The largest magnitude of a value a fit takes: the sums of squares of a
// column of up to 10^8 such values stay finite.
constexpr double LargestRegressionValue = 1e150;
// The smallest magnitude of a value other than 0 a fit takes exactly: the
// sums of squares are taken over values scaled to unit magnitude, so prices
// this small give the figures of the same prices in units (times the scale);
// below it a double has lost its digits.
constexpr double SmallestRegressionValue = 1e-300;
// The smallest largest magnitude of a factor's column: the diagonal of the
// inverse of X'X of a smaller column is no finite number.
constexpr double SmallestFactorMagnitude = 1e-150;

// data: n values of y, then n values of each factor in turn (k*n doubles, k
// the number of coefficients, factors + 1). On success coef receives b0 ..
// b(k-1) and diag the diagonal of the inverse of X'X, both k doubles; on
// failure neither is written and false is returned.
bool CalcRegression(const double* data, int k, int n, double* diag, double* coef);

// A fit with the figures a reader checks it by: the coefficients, their
// standard deviations, the residual standard deviation, R-squared and the F
// statistic of the regression. A figure that is not defined is NaN: the
// deviations with as many observations as coefficients, R-squared of y
// values whose spread about their mean is rounding (constant prices, also
// those whose mean is not exact in binary, 0.1 seven times), F without a factor or of an exact fit (residuals that
// are rounding, whose deviations are 0).
struct RegressionSummary {
    std::vector<double> coef;
    std::vector<double> diag; // of the inverse of X'X
    std::vector<double> sd;
    double residualSd = 0;
    double rSquared = 0;
    double fStatistic = 0;
};

// The same fit on a column block (y first) with the figures above; false as
// CalcRegression.
bool FitLinearRegression(const std::vector<double>& data, int k, int n, RegressionSummary& out);
