/*
 * Turns the results of a modelling run into what the two charts draw. ModelChartPoints reads the
 * shared sample matrix and coefficients of GroupModelling and evaluates one model for each analog
 * of one sample; LabelChartPositions maps label values to pixels.
 */
#include "market_model/ModelChartData.h"

#include "market_model/ModelFormula.h"
#include "market_model/Modelling.h"

#include <cmath>

std::vector<ModelChartPoint> ModelChartPoints(const GroupModelling& m, int kind, bool training,
                                              const std::vector<QString>& names)
{
    std::vector<ModelChartPoint> points;
    const int rows = m.AnalogCount();
    const std::vector<KOEF_MODEL_DATA>& coefs = m.Coefs(kind);
    const std::size_t p = m.ModelFactorIndex.size();
    // The range test on kind comes first because kind - 1 indexes Models. The size test guarantees
    // a constant plus one coefficient per factor, which ModelValue reads unchecked.
    const bool usable = kind >= LinearModel && kind <= ExponentialModel && m.Models[std::size_t(kind - 1)].Failed == 0
        && coefs.size() == p + 1;
    std::vector<double> a, x(p);
    for (const KOEF_MODEL_DATA& c : coefs)
        a.push_back(c.Coef);
    for (int r = 0; r < rows; ++r) {
        if (GroupModelling::Training(r) != training)
            continue;
        ModelChartPoint point;
        point.analogId = std::size_t(r) < m.AnalogIDs.size() ? m.AnalogIDs[std::size_t(r)] : 0;
        point.name = std::size_t(r) < names.size() ? names[std::size_t(r)] : QString();
        point.market = m.Cell(r, m.SampleColumns - 2);
        point.excluded = m.Excluded(r);
        point.failed = !usable;
        for (std::size_t k = 0; k < p; ++k) {
            x[k] = m.Cell(r, m.ModelFactorIndex[k]);
            // One unknown factor value is enough to clear the flag for the whole point.
            point.computable = point.computable && std::isfinite(x[k]);
        }
        if (!point.computable) {
            point.failed = true;
        } else if (usable) {
            const double v = ModelValue(kind, a.data(), x.data(), p);
            if (std::isfinite(v))
                point.model = v;
            else
                point.failed = true;
        }
        points.push_back(std::move(point));
    }
    return points;
}

std::vector<int> LabelChartPositions(const std::vector<double>& values, int plotLeft, int plotWidth)
{
    std::vector<int> x;
    if (values.empty())
        return x;
    // Relies on ascending input: front is the minimum and back the maximum.
    const double lo = values.front(), hi = values.back();
    const int band = plotWidth / int(values.size());
    const bool spread = hi - lo > 0 && std::isfinite(hi - lo);
    // Values 1, 2, 3 on a plot 300 wide from 0: band 100, scale 200 / 2 = 100, centres 50, 150,
    // 250.
    const double scale = spread ? double(plotWidth - band) / (hi - lo) : 0.0;
    for (double v : values)
        x.push_back(spread ? int((v - lo) * scale) + plotLeft + band / 2 : plotLeft + plotWidth / 2);
    return x;
}
