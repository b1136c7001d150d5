// Cross-check of the rotation optimiser against a full enumeration of small
// programmes: every assignment of a crop to each year, kept when it meets the
// sequence, return and wheat-after-wheat rules and the humus bound.
#include "BruteForce.h"
#include "soil_valuation/rotation/Solvcroprot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace rotation;
using rotation::testing::Enumerated;
using rotation::testing::Enumerator;

namespace {

// Draws 2 to 5 crops, where a crop drawn twice just overwrites its share. The draw is repeated
// until 3 to 5 model crops are active; their number can differ from the crops drawn, since wheat
// with fallow also brings in wheat after wheat. The upper limit keeps enumeration small: 5 model
// crops over 6 years give 5^6 = 15625 assignments.
ArableInput RandomProgramme(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(0, 1);
    for (;;) {
        ArableInput in;
        const int picks = 2 + static_cast<int>(u(rng) * 4);
        for (int k = 0; k < picks; ++k) {
            const int crop = 1 + static_cast<int>(u(rng) * 14);
            in.shares[crop - 1] = 1 + u(rng) * 30;
        }
        const size_t w = ActiveModelCrops(in.shares).size();
        if (w < 3 || w > 5)
            continue;
        for (int c = 0; c < CropCount; ++c) {
            in.prices[c] = 100 + u(rng) * 1500;
            in.yields[c] = c == CropBareFallow - 1 ? 0 : 5 + u(rng) * 200;
            in.costs[c] = 1000 + u(rng) * 25000;
            // One item in five is exactly zero, the others lie between -1.2 and 0.8, so both humus
            // deficits and surpluses occur.
            in.humusItems[c] = u(rng) < 0.2 ? 0 : (u(rng) - 0.6) * 2;
        }
        in.manurePrice = u(rng) < 0.2 ? 0 : 100 + u(rng) * 15000;
        return in;
    }
}

} // namespace

TEST(RotationBruteForce, OptimiserMatchesFullEnumeration)
{
    // The seed fixes the generator, but the standard leaves the algorithms of the distributions to
    // the library, so another toolchain may draw other programmes. The totals at the end are
    // therefore lower bounds, not exact counts.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> fields(3, 6), corrections(2, 7);
    int feasible = 0, fallbacks = 0;
    for (int programme = 0; programme < 300; ++programme) {
        const ArableInput in = RandomProgramme(rng);
        RotationSettings settings;
        settings.PP = std::uniform_real_distribution<double>(0, 30)(rng);
        settings.KK = 0.07;
        settings.timeLimitMs = 0; // the optimum, however busy the machine
        settings.minFields = fields(rng);
        // The second draw modulo 3 widens the range by 0 to 2 fields, capped at 6: a minimum of 5
        // with a draw of 5 gives 5 + 2 = 7, cut to 6.
        settings.maxFields = std::min(6, settings.minFields + fields(rng) % 3);
        // The order in which the four arguments are drawn is unspecified in C++, so compilers may
        // hand the same numbers to different crops.
        SetReturnCorrections(settings, corrections(rng), corrections(rng), corrections(rng), corrections(rng));

        double bestIncome = -10000000;
        int bestFields = 0;
        double runnerUp = -10000000;
        for (int n = settings.minFields; n <= settings.maxFields; ++n) {
            SCOPED_TRACE(::testing::Message() << "programme " << programme << ", " << n << " fields");
            const RotationModelResult r = SolveRotationModel(n, in, settings);
            const Enumerator enumerator(n, in, settings);
            bool matched = false;
            // The enumerator gets the solver's rotation and income as well, and sets matched when
            // that rotation keeps the rules and yields that income. Equal optima alone would not
            // reveal a wrongly decoded rotation.
            const Enumerated e = enumerator.Run(r.rotation, r.income, &matched);
            double expected = 0;
            if (e.feasible) {
                ASSERT_EQ(r.outcome, RotationOutcome::Solved);
                EXPECT_NEAR(r.income, e.best, 1e-6);
                EXPECT_TRUE(matched) << "the rotation breaks a rule or does not give its income";
                expected = e.best;
                ++feasible;
            } else {
                ASSERT_EQ(r.outcome, RotationOutcome::Fallback);
                // Without a feasible assignment the expected income is that of perennial grasses
                // in every field; index 5 is crop 6.
                expected = SoilUseIncome(in.prices[5], in.yields[5], in.costs[5], settings.PP);
                EXPECT_DOUBLE_EQ(r.income, expected);
                for (int t = 0; t < n; ++t)
                    EXPECT_EQ(r.rotation[t], CropPerennialGrasses);
                ++fallbacks;
            }
            // The strict comparison keeps the smaller field count on a tie. The old best moves
            // down to runner-up: incomes 100, 300, 200 end with best 300 and runner-up 200.
            if (expected > bestIncome) {
                runnerUp = bestIncome;
                bestIncome = expected;
                bestFields = n;
            } else {
                runnerUp = std::max(runnerUp, expected);
            }
        }
        const ArableResult best = OptimiseArableUse(in, settings);
        ASSERT_TRUE(best.ok);
        EXPECT_NEAR(best.income, bestIncome, 1e-6) << "programme " << programme;
        // The field count is compared only when the best income leads clearly. Within 1e-6,
        // rounding in the solver may decide which count wins.
        if (bestIncome - runnerUp > 1e-6) {
            EXPECT_EQ(best.fieldCount, bestFields) << "programme " << programme;
        }
    }
    // The draw covers both kinds of programme.
    EXPECT_GT(feasible, 200);
    // Both counters rise once per field count tried, so one programme can add to either of them
    // several times.
    EXPECT_GT(fallbacks, 20);
}

// On programmes too large to enumerate (8 to 19 model crops, 6 to 10 fields)
// the strengthened programme the optimiser solves has the optimum of the
// pairwise one.
TEST(RotationBruteForce, StrengthenedProgrammeHasThePairwiseOptimum)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    for (int programme = 0; programme < 6; ++programme) {
        ArableInput in;
        for (int crop : {1, 2, 6})
            in.shares[crop - 1] = 10;
        for (int crop = 3; crop <= 14; ++crop) {
            // Wheat, barley and grasses are always grown; the chance of each other crop rises from
            // 0.3 to 0.8 over the six programmes, so later models tend to be larger.
            if (crop != 6 && u(rng) < 0.3 + 0.1 * programme)
                in.shares[crop - 1] = 5;
        }
        for (int c = 0; c < CropCount; ++c) {
            in.prices[c] = 200 + u(rng) * 1500;
            in.yields[c] = c == CropBareFallow - 1 ? 0 : 10 + u(rng) * 100;
            in.costs[c] = 3000 + u(rng) * 20000;
            in.humusItems[c] = (u(rng) - 0.6) * 2;
        }
        in.manurePrice = 5000 + u(rng) * 10000;
        const int n = 6 + programme % 5;
        const double PP = 20;
        const MipResult pairwise = SolveMIP(BuildRotationModel(n, in, PP, MinReturnYears, RotationModelForm::Pairwise));
        // Leaving out the form argument selects the strengthened model, the one used in
        // production.
        const MipResult strengthened = SolveMIP(BuildRotationModel(n, in, PP, MinReturnYears));
        ASSERT_EQ(pairwise.status, strengthened.status) << programme;
        if (HasSolution(pairwise.status)) {
            EXPECT_NEAR(pairwise.objective, strengthened.objective, 1e-6) << programme;
        }
    }
}

namespace {

// Value of a row at a solution given as integer and real parts.
double RowValue(const MipRow& row, const MipResult& r)
{
    // Integer columns come first in the model and the solution is split at that point: with 10
    // integer columns, column 12 is realSolution[2].
    const int integers = static_cast<int>(r.integerSolution.size());
    double sum = 0;
    for (const auto& [column, value] : row.entries)
        sum += value * (column < integers ? r.integerSolution[column] : r.realSolution[column - integers]);
    return sum;
}

} // namespace

// Many programmes of every size (3 to 19 model crops, 3 to 10 fields, return
// limits 2 to 12): the strengthened programme has the optimum of the pairwise
// one, and its solution keeps every row of the pairwise one.
TEST(RotationBruteForce, StrengthenedSolutionIsAnOptimumOfThePairwiseProgramme)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(0, 1);
    int solved = 0, infeasible = 0;
    for (int programme = 0; programme < 120; ++programme) {
        SCOPED_TRACE(::testing::Message() << "programme " << programme);
        ArableInput in;
        const double density = 0.2 + 0.8 * u(rng);
        for (int crop = 1; crop <= 14; ++crop) {
            if (u(rng) < density)
                in.shares[crop - 1] = 1 + 20 * u(rng);
        }
        for (int c = 0; c < CropCount; ++c) {
            in.prices[c] = 100 + u(rng) * 2000;
            in.yields[c] = c == CropBareFallow - 1 ? 0 : 5 + u(rng) * 300;
            in.costs[c] = 1000 + u(rng) * 30000;
            in.humusItems[c] = (u(rng) - 0.6) * 3;
        }
        in.manurePrice = u(rng) < 0.2 ? 0 : 1000 + u(rng) * 20000;
        const int n = 3 + static_cast<int>(u(rng) * 8);
        const double PP = u(rng) * 40;
        ModelCropInts minReturn = MinReturnYears;
        // Only these four crops get a random limit, from 2 to 12 years; the others keep their
        // defaults. Limits above the field count, which is at most 10, are thus drawn too.
        for (int m : {ModelPotato, ModelFlax, ModelSugarBeet, ModelSunflower})
            minReturn[m] = 2 + static_cast<int>(u(rng) * 11);

        const MipProblem literal = BuildRotationModel(n, in, PP, minReturn, RotationModelForm::Pairwise);
        const MipResult pairwise = SolveMIP(literal);
        const MipResult strengthened = SolveMIP(BuildRotationModel(n, in, PP, minReturn));
        ASSERT_TRUE(pairwise.status == MipStatus::Optimal || pairwise.status == MipStatus::Infeasible);
        ASSERT_EQ(strengthened.status, pairwise.status);
        if (pairwise.status == MipStatus::Infeasible) {
            ++infeasible;
            // An infeasible programme has no solution vectors, so the row checks below must be
            // skipped.
            continue;
        }
        ++solved;
        // The tolerance grows with the objective: at 50000 it is 5e-5, and below 1 it stays at
        // 1e-9.
        EXPECT_NEAR(strengthened.objective, pairwise.objective, 1e-9 * std::max(1.0, std::fabs(pairwise.objective)));
        // Both forms must number their columns alike for this check. Keeping each pairwise row
        // while reaching the pairwise optimum shows that the extra strength cuts off no needed
        // solution and admits no forbidden one.
        for (const MipRow& row : literal.inequalities)
            ASSERT_LE(RowValue(row, strengthened), row.rhs + 1e-7);
        for (const MipRow& row : literal.equalities)
            ASSERT_NEAR(RowValue(row, strengthened), row.rhs, 1e-7);
        // The objective is rebuilt from the pairwise coefficients, so a strengthened model with
        // altered costs could not pass on its reported objective alone.
        double objective = 0;
        for (int c = 0; c < literal.columnCount; ++c)
            objective += literal.objective[c]
                * (c < literal.integerColumnCount ? strengthened.integerSolution[c]
                                                  : strengthened.realSolution[c - literal.integerColumnCount]);
        EXPECT_NEAR(objective, pairwise.objective, 1e-9 * std::max(1.0, std::fabs(pairwise.objective)));
    }
    EXPECT_GT(solved, 90);
    EXPECT_GT(infeasible, 0);
}
