#pragma once
// Full enumeration of small rotation programmes: every assignment of a crop
// to each year, kept when it meets the sequence, return and wheat-after-wheat
// rules and the humus bound.
#include "soil_valuation/rotation/Solvcroprot.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rotation::testing {

struct Enumerated {
    bool feasible = false;
    double best = 0;
};

class Enumerator {
public:
    Enumerator(int n, const ArableInput& in, const RotationSettings& s)
        : n_(n), active_(ActiveModelCrops(in.shares)), w_(static_cast<int>(active_.size())), settings_(s)
    {
        const double k = 1 + s.PP * 0.01;
        for (int m : active_) {
            const int c = ModelCropToCrop[m] - 1;
            income_.push_back(in.prices[c] * in.yields[c] - k * in.costs[c] * ModelCropCostFactor[m]);
            humusCost_.push_back(-k * in.manurePrice * in.humusItems[c] / n);
        }
        for (int j = 0; j < w_; ++j) {
            if (active_[j] == ModelWheatAfterWheat)
                wheatAfterWheat_ = j;
        }
    }

    int Cycle(int t) const { return ((t % n_) + n_) % n_; }

    // A pair of variables (j, t) and (l, u) both chosen breaks its row, unless
    // they are one and the same variable.
    bool Clash(const std::vector<int>& a, int j, int t, int l, int u) const
    {
        return a[Cycle(t)] == j && a[Cycle(u)] == l && !(j == l && Cycle(t) == Cycle(u));
    }

    bool Feasible(const std::vector<int>& a, double* income) const
    {
        for (int t = 0; t < n_; ++t) {
            const int j = a[t];
            const int mj = active_[j];
            for (int l = 0; l < w_; ++l) {
                if (CropSequenceMatrix[mj][active_[l]] == 0 && Clash(a, j, t, l, t - 1))
                    return false;
            }
            const int r = settings_.minReturnYears[mj];
            if (r >= 2 && r <= n_) {
                for (int m = 2; m <= r; ++m) {
                    if (Clash(a, j, t, j, t - m))
                        return false;
                }
            }
            const int f = ForbiddenReturnYears[mj];
            if (f >= 2 && f <= n_ && Clash(a, j, t, j, t - f))
                return false;
            if (j == wheatAfterWheat_) {
                for (int d = 0; d <= w_ - 2; ++d) {
                    if (Clash(a, j, t, d, t - 2))
                        return false;
                }
            }
        }
        double sum = 0, humus = 0;
        for (int t = 0; t < n_; ++t) {
            sum += income_[a[t]] / n_;
            humus += humusCost_[a[t]];
        }
        if (humus > 100000) // the humus variable cannot go below -100000
            return false;
        *income = sum + std::min(0.0, -humus);
        return true;
    }

    // Best income; also whether some feasible assignment gives the crops of
    // `rotation` with the income `claimed`.
    Enumerated Run(const RotationCrops& rotation, double claimed, bool* matched) const
    {
        Enumerated e;
        *matched = false;
        std::vector<int> a(n_, 0);
        if (w_ == 0)
            return e;
        for (;;) {
            double income = 0;
            if (Feasible(a, &income)) {
                if (!e.feasible || income > e.best)
                    e.best = income;
                e.feasible = true;
                bool same = std::fabs(income - claimed) <= 1e-6;
                for (int t = 0; t < n_ && same; ++t)
                    same = ModelCropToCrop[active_[a[t]]] == rotation[t];
                *matched = *matched || same;
            }
            int t = 0;
            while (t < n_ && ++a[t] == w_)
                a[t++] = 0;
            if (t == n_)
                break;
        }
        return e;
    }

    int Width() const { return w_; }

private:
    int n_;
    std::vector<int> active_;
    int w_;
    RotationSettings settings_;
    std::vector<double> income_, humusCost_;
    int wheatAfterWheat_ = -1;
};

// The best arable income over the field counts of the settings, as the
// enumeration finds it (the all-grass income where no rotation fits).
inline double BruteForceArableIncome(const ArableInput& in, const RotationSettings& s)
{
    double best = -10000000;
    for (int n = s.minFields; n <= s.maxFields; ++n) {
        bool matched = false;
        const Enumerated e = Enumerator(n, in, s).Run(RotationCrops{}, 0, &matched);
        const double income = e.feasible
            ? e.best
            : SoilUseIncome(in.prices[CropPerennialGrasses - 1], in.yields[CropPerennialGrasses - 1],
                            in.costs[CropPerennialGrasses - 1], s.PP);
        best = std::max(best, income);
    }
    return best;
}

} // namespace rotation::testing
