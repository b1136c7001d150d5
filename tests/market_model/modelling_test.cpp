// The statistical modelling of a group on the small market project: the
// samples, the factor checks, the labels and their median, the three model
// forms with their linearisation and guards, the statistics against an
// independent computation, and the runs that end on an arithmetic fault.
#include "MarketFixture.h"
#include "market_model/GroupAnalogs.h"
#include "market_model/analogs/AnalogRules.h"
#include "market_model/Modelling.h"
#include "market_model/ModelTexts.h"
#include "platform/NumberFormat.h"
#include "shell/Database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Modelling {
    ProjectFixture p{AddMarketProject};
    GroupModelling m;
    bool run(qint64 group = 2)
    {
        m.LoadGroupFactors(p.h(), group);
        m.ScanGroupParcels(p.h(), group);
        return m.CalculateModels(p.h(), group);
    }
    const FACTOR& factor(const char* id) const
    {
        for (const FACTOR& f : m.Factors)
            if (f.FactorID == QLatin1String(id))
                return f;
        throw std::runtime_error("no factor");
    }
};

std::vector<KOEF_MODEL_DATA> fitted(const std::vector<double>& x, const std::vector<double>& y, int model,
                                    bool* failed = nullptr)
{
    std::vector<double> block(y);
    block.insert(block.end(), x.begin(), x.end());
    ModelFits fits;
    FitModels(block.data(), int(y.size()), 1, fits);
    if (failed)
        *failed = fits.failed[std::size_t(model)];
    return fits.coefs[std::size_t(model)];
}

} // namespace

TEST(FitModels, EachFormIsLinearisedAndBackTransformed)
{
    std::vector<double> x, lin, mul, exp;
    for (int i = 1; i <= 8; ++i) {
        x.push_back(i);
        lin.push_back(100 + 2 * i);
        mul.push_back(2 * std::sqrt(double(i)));
        exp.push_back(3 * std::exp(0.1 * i));
    }
    auto l = fitted(x, lin, 0);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NEAR(l[0].Coef, 100, 1e-10);
    EXPECT_NEAR(l[1].Coef, 2, 1e-12);
    auto m = fitted(x, mul, 1);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_NEAR(m[0].Coef, 2, 1e-12);
    EXPECT_NEAR(m[1].Coef, 0.5, 1e-12);
    auto e = fitted(x, exp, 2);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NEAR(e[0].Coef, 3, 1e-12);
    EXPECT_NEAR(e[1].Coef, 0.1, 1e-12);
    EXPECT_GT(e[1].DiagInverse, 0);
}

TEST(FitModels, GuardsFailOnlyTheModelsTheyConcern)
{
    bool failed = false;
    const std::vector<double> x{1, 2, 3, 4}, y{10, 20, 30, 45};
    // A price of 0.00001 or less: the two log models fail, the linear one is fitted.
    const std::vector<double> yLow{10, 0.00001, 30, 45};
    EXPECT_FALSE(fitted(x, yLow, 0, &failed).empty());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(fitted(x, yLow, 1, &failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(fitted(x, yLow, 2, &failed).empty());
    EXPECT_TRUE(failed);
    // A factor value of 0: only the multiplicative model fails.
    const std::vector<double> x0{0, 2, 3, 4};
    fitted(x0, y, 1, &failed);
    EXPECT_TRUE(failed);
    fitted(x0, y, 2, &failed);
    EXPECT_FALSE(failed);
    // A constant term whose exponential reaches 3e20 fails its model.
    std::vector<double> huge;
    for (double v : x)
        huge.push_back(std::exp(50 + 0.1 * v));
    EXPECT_TRUE(fitted(x, huge, 2, &failed).empty());
    EXPECT_TRUE(failed);
}

TEST(Modelling, SamplesChecksAndLabelsOfAGroup)
{
    Modelling t;
    ASSERT_TRUE(t.run()) << t.m.LastError.toStdString();
    EXPECT_EQ(t.m.AnalogIDs, (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8})); // analog 9 is outside
    EXPECT_EQ(t.m.TrainingCount, 4);
    ASSERT_EQ(t.m.Factors.size(), 3u);
    EXPECT_EQ(t.m.Factors[0].ShortLabel, "F12"); // by name
    EXPECT_EQ(t.m.Factors[1].ColumnName, "FI7");
    EXPECT_EQ(t.m.Factors[2].ColumnName, "FF13");

    const FACTOR& area = t.factor("12");
    EXPECT_TRUE(area.InModel);
    EXPECT_EQ(area.TrainingMin, 5);
    EXPECT_EQ(area.TrainingMax, 31);
    EXPECT_EQ(area.ControlMax, 38);
    EXPECT_EQ(area.ParcelsMax, 50);
    EXPECT_TRUE(area.ControlRangeDiffers); // (38 - 31) / 26
    EXPECT_TRUE(area.ParcelsRangeDiffers);
    EXPECT_EQ(area.Suitability, 0);
    EXPECT_TRUE(t.factor("13").EmptyInParcels);
    EXPECT_EQ(t.factor("13").Suitability, 0);

    // Training means per code 10, 20, 30, 40: median 25.
    const FACTOR& district = t.factor("7");
    EXPECT_EQ(district.Suitability, 1);
    EXPECT_DOUBLE_EQ(district.Median, 25);
    ASSERT_EQ(district.Labels.size(), 4u);
    const double values[] = {0.4, 0.8, 1.2, 1.6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(district.Labels[i].Code, i + 1);
        EXPECT_DOUBLE_EQ(district.Labels[i].Value, values[i]);
    }
    EXPECT_EQ(district.Labels[0].ValueText, "Центр");
    EXPECT_DOUBLE_EQ(t.m.Cell(1, 1), 0.4); // the control analog with code 1, recoded
    EXPECT_EQ(t.m.CorrelationTexts[0][1], "F12");
    EXPECT_EQ(t.m.CorrelationTexts[1][1], "1");
    EXPECT_EQ(t.m.ShortSampleWarning, std::optional<bool>(true)); // 4 < 3*1 + 3
    ASSERT_EQ(t.m.Candidates.size(), 4u);
    EXPECT_EQ(t.m.Candidates[0].cadastralNo, "01:01:0000001:1");
    EXPECT_EQ(t.m.Candidates[3].parcelId, 4);
}

// The shade of a correlation cell comes from its figure as the cell shows it
// (two decimals), whatever the text's decimal comma: at the bands' edges,
// and on every cell of a fitted group, against the text read as a number.
TEST(Modelling, CorrelationCellsAreShadedByTheirFigure)
{
    GroupModelling m;
    m.Factors.resize(2);
    const std::pair<double, int> cases[] = {
        {0.29, 0}, {0.294, 0}, {0.295, 1}, {0.3, 1}, {0.69, 1}, {0.694, 1}, {0.695, 2}, {0.7, 2}, {0.86, 2}, {1, 2},
    };
    for (const auto& [r, shade] : cases) {
        m.CorrelationMatrix = {1, r, r, 1};
        EXPECT_EQ(m.CorrelationCellShade(0, 1), shade) << r;
        EXPECT_EQ(m.CorrelationCellShade(1, 0), shade) << r;
        EXPECT_EQ(m.CorrelationCellShade(1, 1), 2);
    }
    m.CorrelationMatrix.clear();
    EXPECT_EQ(m.CorrelationCellShade(0, 1), -1);

    Modelling t;
    t.run();
    const int n = int(t.m.Factors.size());
    ASSERT_GE(n, 2);
    int fractions = 0; // cells whose text has a decimal comma
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const QString text = t.m.CorrelationTexts[std::size_t(j) + 1][i + 1];
            const std::optional<double> shown = ParseDisplayNumber(text);
            ASSERT_TRUE(shown) << text.toStdString();
            EXPECT_EQ(t.m.CorrelationCellShade(i, j), CorrelationShade(*shown)) << text.toStdString();
            fractions += text.contains(u',');
        }
    EXPECT_GT(fractions, 0);
}

TEST(Modelling, AFactorWithSeveralOwnRangesGivesSeveralRecords)
{
    Modelling t;
    t.p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
             "VALUES (2, 13, 10, 20, 1, 0, 0), (2, 13, 0, 1, 0, 0, 0)");
    t.p.exec("UPDATE Factors SET Modeling = 0 WHERE ID = 7"); // not offered for modelling
    t.m.LoadGroupFactors(t.p.h(), 2);
    ASSERT_EQ(t.m.Factors.size(), 3u);
    EXPECT_EQ(t.m.Factors[1].ShortLabel, "F13");
    EXPECT_EQ(t.m.Factors[2].ShortLabel, "F13");
}

TEST(Modelling, LinearModelFiguresMatchAnIndependentComputation)
{
    Modelling t;
    ASSERT_TRUE(t.run()) << t.m.LastError.toStdString();
    const std::vector<double> x{5, 14, 22, 31}, y{10, 20, 30, 40}, xc{8, 18, 29, 38}, yc{11, 21, 31, 41};
    double mx = 0, my = 0;
    for (int i = 0; i < 4; ++i) {
        mx += x[i] / 4;
        my += y[i] / 4;
    }
    double sxx = 0, sxy = 0;
    for (int i = 0; i < 4; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    const double b1 = sxy / sxx, b0 = my - b1 * mx;
    ASSERT_EQ(t.m.LinearCoefs.size(), 2u);
    EXPECT_NEAR(t.m.LinearCoefs[0].Coef, b0, 1e-10);
    EXPECT_NEAR(t.m.LinearCoefs[1].Coef, b1, 1e-12);
    EXPECT_NEAR(t.m.LinearCoefs[1].DiagInverse, 1 / sxx, 1e-15);
    auto rate = [&](const std::vector<double>& xs, const std::vector<double>& ys, double& e, double& r2) {
        double mean = 0, sse = 0, sst = 0;
        e = 0;
        for (double v : ys)
            mean += v / ys.size();
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double f = b0 + b1 * xs[i];
            e += std::abs(f - ys[i]) / ys[i];
            sse += (ys[i] - f) * (ys[i] - f);
            sst += (ys[i] - mean) * (ys[i] - mean);
        }
        r2 = 1 - sse / sst;
    };
    double eT, r2T, eC, r2C;
    rate(x, y, eT, r2T);
    rate(xc, yc, eC, r2C);
    const MODEL_INFO& lin = t.m.Models[0];
    EXPECT_EQ(lin.Failed, 0);
    EXPECT_NEAR(lin.TrainingErrorPerDegree, eT / 2, 1e-12);
    EXPECT_NEAR(lin.TrainingMeanError, eT / 4 * 100, 1e-10);
    EXPECT_NEAR(lin.ControlMeanError, eC / 4 * 100, 1e-10);
    EXPECT_NEAR(lin.TrainingDetermination, r2T, 1e-12);
    EXPECT_NEAR(lin.ControlDetermination, r2C, 1e-12);
    EXPECT_NEAR(lin.TrainingFisher, 2 * r2T / (1 - r2T), 1e-6);
    EXPECT_DOUBLE_EQ(lin.TableFisher, 50); // K1 of the first NM1 >= 4 - 1 - 1
    EXPECT_DOUBLE_EQ(t.m.Models[2].TableFisher, 50);
    ASSERT_EQ(lin.StudentT.size(), 1u);
    EXPECT_NEAR(lin.StudentT[0], std::abs(b1) / (std::sqrt(1 / sxx) * eT / 2), 1e-9);
    EXPECT_EQ(t.m.Predictions.size(), 8u);
    EXPECT_NEAR(t.m.Predictions[1][0], b0 + b1 * 8, 1e-10);
    for (const MODEL_INFO& info : t.m.Models)
        EXPECT_EQ(info.Failed, 0) << info.Name.toStdString();
}

TEST(Modelling, AnExcludedAnalogLeavesTheOtherSamplesAsTheyWere)
{
    Modelling t;
    t.p.exec("UPDATE Analogs SET \"Exclude\" = 1 WHERE ID = 2");
    ASSERT_TRUE(t.run()) << t.m.LastError.toStdString();
    EXPECT_EQ(t.m.TrainingCount, 4);
    EXPECT_EQ(t.factor("12").ControlMin, 18); // control is 4, 6, 8
    EXPECT_TRUE(t.m.Excluded(1));
    // An excluded analog whose code has no label is simply not predicted
    // (one more training analog: with one per code the labels fit exactly).
    t.p.exec("INSERT INTO Analogs (ID, \"Exclude\", Name, SCCost, FF12, FI7, FF13) "
             "VALUES (10, 0, 'Аналог 10', 45, 33, 1, 6)");
    t.p.exec("UPDATE Analogs SET FI7 = 9 WHERE ID = 2");
    t.p.exec("UPDATE GroupFactors SET Modeling = 1 WHERE GroupID = 2 AND FactorID = 7");
    ASSERT_TRUE(t.run()) << t.m.LastError.toStdString();
    EXPECT_TRUE(std::isnan(t.m.Predictions[1][0]));
}

TEST(Modelling, ArithmeticFaultsEndTheRunWithAMessage)
{
    {
        // Two training analogs for one factor: no degree of freedom, the Student divisor is 0.
        Modelling t;
        t.p.exec("UPDATE Analogs SET \"Exclude\" = 1 WHERE ID IN (5, 7)");
        EXPECT_FALSE(t.run());
        EXPECT_TRUE(t.m.LastError.startsWith(ModellingErrorMessage()));
        EXPECT_TRUE(t.m.LastError.contains("Стьюдента"));
        ASSERT_EQ(t.m.LinearCoefs.size(), 2u); // what was computed stays
        EXPECT_NEAR(t.m.LinearCoefs[1].Coef, 10.0 / 9, 1e-12);
    }
    // A price of 0 on a sample analog: the log models fail, rating the linear one stops the run; a price so
    // near 0 that the error relative to it overflows names the analog the same way.
    for (const auto& [price, named] : {std::pair{"0", "УПКС объекта-аналога 3 равен 0"},
                                       std::pair{"5e-324", "УПКС объекта-аналога 3 (4.94066e-324) так близок к 0"}}) {
        Modelling t;
        t.p.exec(QStringLiteral("UPDATE Analogs SET SCCost = %1 WHERE ID = 3").arg(price));
        EXPECT_FALSE(t.run());
        EXPECT_TRUE(t.m.LastError.contains(QString::fromUtf8(named))) << t.m.LastError.toStdString();
        if (std::string(price) == "0") {
            EXPECT_EQ(t.m.Models[1].Failed, 1.0);
            EXPECT_EQ(t.m.Models[2].Failed, 1.0);
        }
    }
    {
        // A control analog with a code outside the factor's values, the factor fit for modelling.
        Modelling t;
        t.p.exec("UPDATE Analogs SET FI7 = 9 WHERE ID = 2");
        EXPECT_FALSE(t.run());
        EXPECT_EQ(t.m.LastError, "Не обнаружено значение качественного фактора!!!");
    }
}

TEST(Modelling, AnExactFitEndsTheRunAtEveryPriceScale)
{
    // Prices exactly linear in F12 (analogs in the same order at every
    // scale): the training error is rounding, the Student divisor 0. The
    // same prices a millionth off the line are a fit like any other.
    for (double scale : {1e-3, 1.0, 1e6}) {
        for (double noise : {0.0, 1e-6}) {
            Modelling t;
            t.p.exec(QStringLiteral("UPDATE Analogs SET SCCost = (0.7 + 1.3 * FF12) * %1 * (1 + %2 * (ID % 3 - 1))")
                         .arg(scale, 0, 'g', 17)
                         .arg(noise, 0, 'g', 17));
            const bool ran = t.run();
            if (noise == 0) {
                EXPECT_FALSE(ran) << scale;
                EXPECT_TRUE(t.m.LastError.startsWith(ModellingErrorMessage())) << t.m.LastError.toStdString();
                EXPECT_TRUE(t.m.LastError.contains("Стьюдента")) << scale;
                EXPECT_EQ(t.m.Models[0].TrainingErrorPerDegree, 0) << scale;
            } else {
                EXPECT_TRUE(ran) << scale << " " << t.m.LastError.toStdString();
                EXPECT_GT(t.m.Models[0].TrainingErrorPerDegree, 0) << scale;
            }
        }
    }
}

TEST(Modelling, FewAnalogsOrNoModelFactorGiveNoModel)
{
    Modelling t;
    t.p.exec("UPDATE GroupFactors SET Modeling = 0 WHERE GroupID = 2");
    ASSERT_TRUE(t.run());
    EXPECT_TRUE(t.m.LinearCoefs.empty());
    EXPECT_FALSE(t.m.ShortSampleWarning.has_value());
    t.p.exec("UPDATE GroupFactors SET Modeling = 1 WHERE GroupID = 2 AND FactorID = 12");
    t.p.exec("UPDATE Analogs SET \"Exclude\" = 1 WHERE ID IN (3, 5, 7)");
    ASSERT_TRUE(t.run());
    EXPECT_TRUE(t.m.LinearCoefs.empty());
    EXPECT_EQ(FisherColumn(8), "K8");
    EXPECT_EQ(FisherColumn(12), "K12");
    EXPECT_EQ(FisherColumn(13), "K24");
    EXPECT_EQ(FisherColumn(25), "KM");
}

// The one command that moves an analog out of the samples or back in:
// switched from its stored value, nothing for an analog that is gone, and
// refused (nothing written) for a user who may not change data.
TEST(Modelling, AnAnalogsExclusionIsSwitchedByItsCommandOnly)
{
    ProjectFixture p{AddMarketProject};
    auto excluded = [&p](int id) { return p.value(QStringLiteral("SELECT \"Exclude\" FROM Analogs WHERE ID = %1").arg(id)).toInt(); };
    p.exec("UPDATE Analogs SET \"Exclude\" = NULL WHERE ID = 3");
    for (const int stored : {1, 0, 1}) {
        EXPECT_EQ(ToggleAnalogExclusion(p.session(), p.module->handle(), 3), std::optional<bool>(stored != 0));
        EXPECT_EQ(excluded(3), stored);
    }
    EXPECT_EQ(ToggleAnalogExclusion(p.session(), p.module->handle(), 999999), std::nullopt);
    p.session().isAdmin = false;
    EXPECT_THROW(ToggleAnalogExclusion(p.session(), p.module->handle(), 3), DatabaseError);
    EXPECT_EQ(excluded(3), 1);
}
