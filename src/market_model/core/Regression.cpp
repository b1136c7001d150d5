#include "market_model/Regression.h"

#include <algorithm>
#include <limits>

#include <Eigen/Dense>
#include <cmath>

namespace {

// The power of two that brings the largest magnitude of the values into
// [0.5, 1) (1 for none): multiplying by it is exact, so sums of squares of
// scaled values neither underflow for tiny values nor overflow for huge ones,
// and figures computed from them scale back exactly.
double unitScale(const double* values, int n, int* exponent = nullptr)
{
    double largest = 0;
    for (int r = 0; r < n; ++r)
        largest = std::max(largest, std::abs(values[r]));
    int e = 0;
    if (largest > 0 && std::isfinite(largest))
        std::frexp(largest, &e);
    if (exponent)
        *exponent = e;
    return std::ldexp(1.0, -e);
}

} // namespace

bool CalcRegression(const double* data, int k, int n, double* diag, double* coef)
{
    if (k < 1 || n < k || !data)
        return false;
    const double* y = data;
    Eigen::MatrixXd x(n, k);
    Eigen::VectorXd scale(k);
    for (int c = 0; c < k; ++c) {
        double sumSq = 0;
        if (c == 0) {
            x.col(0).setOnes();
            sumSq = n;
        }
        double unit = 1;
        if (c > 0) {
            const double* col = data + std::size_t(c) * n;
            unit = unitScale(col, n);
            for (int r = 0; r < n; ++r) {
                const double v = col[r];
                if (!std::isfinite(v))
                    return false;
                x(r, c) = v * unit;
                sumSq += x(r, c) * x(r, c);
            }
        }
        const double norm = std::sqrt(sumSq);
        if (!(norm > 0) || !std::isfinite(norm))
            return false;
        x.col(c) *= 1.0 / norm;
        scale(c) = (1.0 / norm) * unit;
    }
    Eigen::Map<const Eigen::VectorXd> yv(y, n);
    if (!yv.allFinite())
        return false;

    Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>> qr(x);
    const auto& packed = qr.matrixQR();
    double largest = 0;
    for (int i = 0; i < k; ++i)
        largest = std::max(largest, std::abs(packed(i, i)));
    if (!(largest > 0))
        return false;
    for (int i = 0; i < k; ++i)
        if (std::abs(packed(i, i)) <= RankTolerance * largest)
            return false;

    const auto r = packed.topLeftCorner(k, k).triangularView<Eigen::Upper>();
    Eigen::VectorXd qty = yv;
    qty.applyOnTheLeft(qr.householderQ().adjoint());
    Eigen::VectorXd b = r.solve(qty.head(k));
    // (X'X)^-1 of the scaled columns is R^-1 R^-T: its diagonal is the row
    // sums of squares of R^-1.
    Eigen::MatrixXd rInv = Eigen::MatrixXd::Identity(k, k);
    r.solveInPlace(rInv);
    for (int i = 0; i < k; ++i) {
        const double bi = b(i) * scale(i);
        const double di = rInv.row(i).squaredNorm() * scale(i) * scale(i);
        if (!std::isfinite(bi) || !std::isfinite(di))
            return false;
    }
    for (int i = 0; i < k; ++i) {
        coef[i] = b(i) * scale(i);
        diag[i] = rInv.row(i).squaredNorm() * scale(i) * scale(i);
    }
    return true;
}

bool FitLinearRegression(const std::vector<double>& data, int k, int n, RegressionSummary& out)
{
    if (k < 1 || n < k || data.size() < std::size_t(k) * std::size_t(n))
        return false;
    std::vector<double> coef(k), diag(k);
    if (!CalcRegression(data.data(), k, n, diag.data(), coef.data()))
        return false;
    double mean = 0;
    for (int r = 0; r < n; ++r)
        mean += data[r];
    mean /= n;
    // The sums of squares over the prices scaled to unit magnitude (sse, sst);
    // the residual deviation is scaled back.
    int yExponent = 0;
    const double unit = unitScale(data.data(), n, &yExponent);
    double sse = 0, sst = 0, largestY = 0, largestResidual = 0, largestDeviation = 0;
    for (int r = 0; r < n; ++r) {
        double fitted = coef[0];
        for (int c = 1; c < k; ++c)
            fitted += coef[c] * data[std::size_t(c) * n + r];
        const double e = data[r] - fitted;
        sse += (e * unit) * (e * unit);
        sst += ((data[r] - mean) * unit) * ((data[r] - mean) * unit);
        largestY = std::max(largestY, std::abs(data[r]));
        largestResidual = std::max(largestResidual, std::abs(e));
        largestDeviation = std::max(largestDeviation, std::abs(data[r] - mean));
    }
    const bool exact = ResidualIsRounding(largestResidual, largestY);
    if (exact)
        sse = 0;
    out.coef = coef;
    out.diag = diag;
    const int dof = n - k;
    const double undefined = std::numeric_limits<double>::quiet_NaN();
    const double variance = dof > 0 ? sse / dof : undefined;
    out.residualSd = std::ldexp(std::sqrt(variance), yExponent);
    out.sd.resize(k);
    for (int i = 0; i < k; ++i)
        out.sd[i] = out.residualSd * std::sqrt(diag[i]);
    // Prices that differ from their mean by rounding only explain nothing.
    const bool constant = ResidualIsRounding(largestDeviation, largestY);
    out.rSquared = sst > 0 && !constant ? 1.0 - sse / sst : undefined;
    out.fStatistic = k > 1 && dof > 0 && !exact ? ((sst - sse) / (k - 1)) / variance : undefined;
    return true;
}
