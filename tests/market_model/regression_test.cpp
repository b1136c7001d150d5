// The least squares of the market model: the small worked example, the
// rank test on regular and degenerate factors of any scale, and the NIST
// StRD linear reference data sets against their certified values.
#include "NistStrd.h"
#include "market_model/Regression.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Correct significant digits of got against the certified value; against a
// certified 0, the digits of got relative to the scale of the data.
double digits(double got, double certified, double scale)
{
    // Relative error: got 2.002 against a certified 2 gives 0.001, hence 3 digits. A certified 0
    // cannot be divided by, so there the error is measured against scale instead.
    const double err = certified == 0 ? std::abs(got) / scale : std::abs(got - certified) / std::abs(certified);
    // An exact match has no finite logarithm and counts as 17, more than a double carries. A NaN
    // stays NaN and so fails the EXPECT_GE checks below.
    return err == 0 ? 17 : -std::log10(err);
}

std::vector<double> block(const std::vector<double>& y, const std::vector<std::vector<double>>& x)
{
    // The observations come first, then one factor column after another. The intercept has no
    // column of its own, so k in the calls is the number of factors plus one.
    std::vector<double> data(y);
    for (const auto& c : x)
        data.insert(data.end(), c.begin(), c.end());
    return data;
}

} // namespace

TEST(CalcRegression, SmallExampleGivesCoefficientsAndTheDiagonalOfTheInverse)
{
    // y = {5, 8, 11} and x = {1, 2, 3} lie exactly on y = 2 + 3x. X'X is {{3, 6}, {6, 14}} with
    // determinant 6, so the diagonal of its inverse is 14/6 and 3/6.
    const std::vector<double> data{5, 8, 11, 1, 2, 3};
    double coef[2] = {-1, -1}, diag[2] = {-1, -1};
    ASSERT_TRUE(CalcRegression(data.data(), 2, 3, diag, coef));
    EXPECT_NEAR(coef[0], 2, 1e-13);
    EXPECT_NEAR(coef[1], 3, 1e-13);
    EXPECT_NEAR(diag[0], 7.0 / 3, 1e-13);
    EXPECT_NEAR(diag[1], 0.5, 1e-13);
}

TEST(CalcRegression, RankTestRefusesDegenerateFactorsWhateverTheirScaleAndAcceptsSmallRegularOnes)
{
    std::vector<double> x(10), y(10), big(10), bigNear(10), yBig(10);
    for (int i = 0; i < 10; ++i) {
        x[i] = 0.0003 * i;
        y[i] = 5 + 3 * x[i];
        big[i] = 1e5 + 1234.5 * i * i;
        // A constant multiple of big: the entries differ by 1e-5 or more, yet the two columns are
        // collinear up to rounding.
        bigNear[i] = big[i] * (1 + 1e-10);
        yBig[i] = 5 + 3 * big[i];
    }
    // A constant factor is a multiple of the intercept column.
    const std::vector<double> constant(10, 7.5), constantBig(10, 2.5e6);
    struct Case {
        const char* name;
        std::vector<double> y;
        std::vector<std::vector<double>> x;
        int n;
        bool fits;
    } cases[] = {
        {"constant factor", y, {constant}, 10, false},
        {"constant factor of large magnitude", y, {constantBig}, 10, false},
        {"duplicate factor", y, {x, x}, 10, false},
        {"large-magnitude near-duplicate", yBig, {big, bigNear}, 10, false},
        {"fewer observations than coefficients", {1, 2}, {{1, 2}, {3, 5}}, 2, false},
        {"small-scale regular factor", y, {x}, 10, true},
    };
    for (const Case& c : cases) {
        const std::vector<double> data = block(c.y, c.x);
        const int k = int(c.x.size()) + 1;
        // -7 marks the outputs, so that a refused fit which still wrote to them is noticed.
        std::vector<double> coef(k, -7), diag(k, -7);
        EXPECT_EQ(CalcRegression(data.data(), k, c.n, diag.data(), coef.data()), c.fits) << c.name;
        if (!c.fits) {
            EXPECT_EQ(coef[0], -7) << c.name << ": outputs untouched";
            EXPECT_EQ(diag[0], -7) << c.name;
        }
    }
    const std::vector<double> data = block(y, {x});
    double coef[2], diag[2];
    ASSERT_TRUE(CalcRegression(data.data(), 2, 10, diag, coef));
    EXPECT_NEAR(coef[0], 5, 1e-12);
    // The slope gets the wider tolerance because x spans only 0.0027, which magnifies rounding
    // errors in y.
    EXPECT_NEAR(coef[1], 3, 1e-9);
}

TEST(CalcRegression, ReproducesTheCertifiedNistLinearReferenceData)
{
    for (const CertifiedSet& s : NistLinearSets()) {
        const int n = int(s.y.size());
        std::vector<std::vector<double>> columns = s.x;
        // A polynomial set needs only its first x column; the powers 1 to degree become the
        // factors.
        if (s.degree > 0) {
            columns.clear();
            for (int d = 1; d <= s.degree; ++d) {
                std::vector<double> c(n);
                for (int r = 0; r < n; ++r)
                    c[r] = std::pow(s.x[0][r], d);
                columns.push_back(c);
            }
        }
        const int k = int(columns.size()) + 1;
        ASSERT_EQ(int(s.coef.size()), k) << s.name;
        RegressionSummary fit;
        ASSERT_TRUE(FitLinearRegression(block(s.y, columns), k, n, fit)) << s.name;
        // The largest observation in magnitude; digits uses it only where the certified value is
        // 0.
        double scale = 0;
        for (double v : s.y)
            scale = std::max(scale, std::abs(v));
        for (int i = 0; i < k; ++i) {
            EXPECT_GE(digits(fit.coef[i], s.coef[i], scale), s.digits) << s.name << " b" << i << " = " << fit.coef[i];
            EXPECT_GE(digits(fit.sd[i], s.sd[i], scale), s.digits) << s.name << " sd" << i << " = " << fit.sd[i];
        }
        EXPECT_GE(digits(fit.residualSd, s.residualSd, scale), s.digits) << s.name << " residual sd";
        EXPECT_GE(digits(fit.rSquared, s.rSquared, 1), s.digits) << s.name << " R2";
    }
}

TEST(CalcRegression, LongleyFStatisticIsCertified)
{
    // Relies on Longley being the first set: 16 observations, six factors plus the intercept.
    const CertifiedSet s = NistLinearSets().front();
    RegressionSummary fit;
    ASSERT_TRUE(FitLinearRegression(block(s.y, s.x), 7, 16, fit));
    EXPECT_GE(digits(fit.fStatistic, 330.285339234588, 1), 9);
}
