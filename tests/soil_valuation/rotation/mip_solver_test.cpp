/*
 * Tests the layer between a MipProblem and GLPK: turning rows into triplets, rounding and status
 * mapping on their own, then whole solves through SolveMIP. Problems are minimised, and their
 * integer columns precede the real ones, which come back in a separate vector. Row and Binaries
 * build the small problems, with a test adjusting bounds or the integer count afterwards. The last
 * two tests cover solver state that outlives one call: recovery after a GLPK error, and separate
 * state per thread that the thread itself releases.
 */
#include "soil_valuation/rotation/MipSolver.h"

#include <glpk.h>
#include <gtest/gtest.h>

#include <thread>

using namespace rotation;

namespace {

MipRow Row(std::vector<std::pair<int, double>> entries, double rhs)
{
    MipRow row;
    row.entries = std::move(entries);
    row.rhs = rhs;
    return row;
}

// Makes each column a 0/1 integer. A test that needs a real column lowers integerColumnCount and
// resets the bounds of the last column.
MipProblem Binaries(int columns, std::vector<double> objective)
{
    MipProblem p;
    p.columnCount = columns;
    p.integerColumnCount = columns;
    p.objective = std::move(objective);
    p.lower.assign(columns, 0.0);
    p.upper.assign(columns, 1.0);
    return p;
}

} // namespace

TEST(MipSolver, TripletsKeepOnlyCoefficientsAboveThresholdColumnByColumn)
{
    MipProblem p = Binaries(3, {0, 0, 0});
    // The threshold applies to the absolute value: 0.00001 is dropped while -0.00002 stays.
    // Expected triplets are 1-based and list row, column and value, although entries here count
    // columns from 0.
    p.inequalities.push_back(Row({{2, 0.00001}, {0, -0.00002}, {1, 5}}, 1));
    p.inequalities.push_back(Row({{1, 2}, {1, 3}}, 1)); // a column named twice keeps the last value
    p.equalities.push_back(Row({{0, 1}, {2, 1}, {1, -0.000001}}, 1));
    const std::vector<MipTriplet> expected = {
        {1, 1, -0.00002}, {3, 1, 1}, // column 1: inequality row 1, then equality row G + 1
        {1, 2, 5},        {2, 2, 3}, {3, 3, 1},
    };
    EXPECT_EQ(BuildMipTriplets(p), expected);
}

TEST(MipSolver, IntegerSolutionIsTruncatedAfterAddingOneHundredth)
{
    // Adding 0.01 before truncation absorbs small solver errors just below an integer: 0.995
    // becomes 1.005 and gives 1, but 0.985 becomes 0.995 and gives 0.
    const struct {
        double x;
        int expected;
    } cases[] = {{0.995, 1}, {0.985, 0}, {1.0, 1}, {0.0, 0}, {-0.000001, 0}, {2.991, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundIntegerSolution(c.x), c.expected) << c.x;
}

TEST(MipSolver, StatusMapping)
{
    // Return code and solution status are needed together: the time limit counts as having a
    // solution only with GLP_FEAS, whereas a return code of 0 with GLP_UNDEF is still a failure.
    const struct {
        int ret;
        int status;
        MipStatus expected;
    } cases[] = {
        {0, GLP_OPT, MipStatus::Optimal},
        {0, GLP_NOFEAS, MipStatus::Infeasible},
        {GLP_ENOPFS, GLP_UNDEF, MipStatus::Infeasible},
        {GLP_ETMLIM, GLP_FEAS, MipStatus::TimeLimitFeasible},
        {GLP_ETMLIM, GLP_UNDEF, MipStatus::TimeLimitNoSolution},
        {GLP_EFAIL, GLP_UNDEF, MipStatus::Failed},
        {GLP_EROOT, GLP_UNDEF, MipStatus::Failed},
        {GLP_ENODFS, GLP_UNDEF, MipStatus::Failed},
        {GLP_EMIPGAP, GLP_FEAS, MipStatus::Failed},
        {0, GLP_UNDEF, MipStatus::Failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapGlpkStatus(c.ret, c.status), c.expected) << c.ret << " " << c.status;
    EXPECT_TRUE(HasSolution(MipStatus::Optimal));
    EXPECT_TRUE(HasSolution(MipStatus::TimeLimitFeasible));
    EXPECT_FALSE(HasSolution(MipStatus::Infeasible));
    EXPECT_FALSE(HasSolution(MipStatus::TimeLimitNoSolution));
}

TEST(MipSolver, SolvesAssignmentWithMixedRowsAndARealColumn)
{
    // Two workers, two jobs (x00 x01 x10 x11), cost c; a real column z >= cost of job 0 - 4 (z <= 0).
    MipProblem p = Binaries(5, {4, 1, 2, 6, -1});
    p.integerColumnCount = 4;
    p.lower[4] = -100;
    p.upper[4] = 0;
    p.equalities.push_back(Row({{0, 1}, {1, 1}}, 1));
    p.equalities.push_back(Row({{2, 1}, {3, 1}}, 1));
    p.inequalities.push_back(Row({{0, 1}, {2, 1}}, 1));
    p.inequalities.push_back(Row({{1, 1}, {3, 1}}, 1));
    p.inequalities.push_back(Row({{4, 1}, {1, 0.5}}, 0)); // z <= -0.5 x01
    const MipResult r = SolveMIP(p);
    ASSERT_EQ(r.status, MipStatus::Optimal);
    // The other assignment costs 4 + 6 = 10. This one costs 1 + 2 = 3, and x01 = 1 forces z down
    // to -0.5, which at cost -1 adds 0.5.
    EXPECT_EQ(r.integerSolution, (std::vector<int>{0, 1, 1, 0}));
    ASSERT_EQ(r.realSolution.size(), 1u);
    EXPECT_NEAR(r.realSolution[0], -0.5, 1e-9);
    EXPECT_NEAR(r.objective, 1 + 2 + 0.5, 1e-9);
}

TEST(MipSolver, InfeasibleAndBoundsOnlyProgrammes)
{
    MipProblem infeasible = Binaries(2, {1, 1});
    infeasible.equalities.push_back(Row({{0, 1}, {1, 1}}, 3));
    EXPECT_EQ(SolveMIP(infeasible).status, MipStatus::Infeasible);

    MipProblem integerInfeasible = Binaries(2, {1, 1});
    // The relaxation has solutions such as x = y = 0.25, so infeasibility shows only once the
    // columns must be integers.
    integerInfeasible.equalities.push_back(Row({{0, 2}, {1, 2}}, 1)); // 2x + 2y = 1
    EXPECT_EQ(SolveMIP(integerInfeasible).status, MipStatus::Infeasible);

    MipProblem boundsOnly = Binaries(2, {-3, 2});
    boundsOnly.inequalities.push_back(Row({{0, 0.000001}}, 1)); // no coefficient left
    const MipResult r = SolveMIP(boundsOnly);
    ASSERT_EQ(r.status, MipStatus::Optimal);
    EXPECT_EQ(r.integerSolution, (std::vector<int>{1, 0}));
    EXPECT_DOUBLE_EQ(r.objective, -3);

    // The row has no triplet to represent it, yet its right-hand side must still reach the solver;
    // dropping empty rows would make this 0 = 1 feasible.
    MipProblem emptyRow = Binaries(1, {1}); // a row without coefficients that must equal 1
    emptyRow.equalities.push_back(Row({}, 1));
    EXPECT_EQ(SolveMIP(emptyRow).status, MipStatus::Infeasible);
}

TEST(MipSolver, SolverErrorIsReportedAndTheNextSolveWorks)
{
    MipProblem bad = Binaries(2, {1, 1});
    // GLPK by default aborts the process on such an error, so a returned Failed status shows that
    // the error was intercepted.
    bad.inequalities.push_back(Row({{7, 1}}, 1)); // no such column: GLPK raises an error
    const MipResult failed = SolveMIP(bad);
    EXPECT_EQ(failed.status, MipStatus::Failed);
    EXPECT_NE(failed.message.find("out of range"), std::string::npos) << failed.message;

    // Solving again on the same thread shows that the error left no broken solver state behind.
    // The row admits one column, and -2 beats -1.
    MipProblem good = Binaries(2, {-1, -2});
    good.inequalities.push_back(Row({{0, 1}, {1, 1}}, 1));
    const MipResult r = SolveMIP(good);
    ASSERT_EQ(r.status, MipStatus::Optimal);
    EXPECT_EQ(r.integerSolution, (std::vector<int>{0, 1}));
}

TEST(MipSolver, SolvesOnSeveralThreadsAtOnce)
{
    ASSERT_TRUE(SolverSupportsThreads());
    // Knapsack: maximise values under a weight limit.
    const std::vector<double> values = {10, 13, 7, 8, 9, 4, 11, 6};
    const std::vector<double> weights = {5, 7, 4, 3, 6, 2, 6, 3};
    MipProblem p = Binaries(8, {});
    // Values are negated because SolveMIP minimises.
    for (double v : values)
        p.objective.push_back(-v);
    MipRow row;
    for (int c = 0; c < 8; ++c)
        row.entries.emplace_back(c, weights[c]);
    row.rhs = 17;
    p.inequalities.push_back(row);
    const MipResult reference = SolveMIP(p);
    ASSERT_EQ(reference.status, MipStatus::Optimal);

    // The vector gets its full size before the threads start, so the references they hold stay
    // valid and each thread writes only its own element.
    std::vector<MipResult> results(6);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&p, &result] {
            for (int k = 0; k < 20; ++k)
                result = SolveMIP(p);
            // Called on the worker itself, after its last solve, because the state belongs to the
            // calling thread.
            ReleaseSolverThreadState();
        });
    }
    for (auto& t : threads)
        t.join();
    for (const auto& result : results) {
        EXPECT_EQ(result.status, MipStatus::Optimal);
        EXPECT_EQ(result.objective, reference.objective);
        // Several selections reach the optimum of 35, for example weights 5 + 7 + 3 + 2 and 5 + 3
        // + 6 + 3, so this also demands that each thread settles on the same one.
        EXPECT_EQ(result.integerSolution, reference.integerSolution);
    }
}
