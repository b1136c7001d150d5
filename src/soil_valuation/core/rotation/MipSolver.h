#pragma once
// Solver of mixed 0/1 linear programmes (GLPK branch and cut).
//
// The programme is given sparse: inequality rows (row value <= right-hand
// side) and equality rows, each a list of (column, coefficient). A
// coefficient whose absolute value does not exceed 0.00001 is left out; a row
// that names a column twice keeps the last coefficient given (a coefficient is
// set, never added up). The first integerColumnCount columns are integer,
// the others real. The solver minimises objective . x.
//
// GLPK keeps its state per thread: a thread that has called SolveMIP frees
// that state when it ends (or earlier through ReleaseSolverThreadState). A
// GLPK error never aborts the program: it becomes MipStatus::Failed.

#include <string>
#include <utility>
#include <vector>

namespace rotation {

enum class MipStatus {
    Optimal = 0, // solved
    Infeasible, // the programme has no solution
    TimeLimitFeasible, // time limit hit; the best solution found is returned
    TimeLimitNoSolution, // time limit hit before any solution was found
    Failed, // the solver failed (error, numerical trouble)
};

// True when the status carries a solution.
bool HasSolution(MipStatus status);

struct MipRow {
    std::vector<std::pair<int, double>> entries; // column (0-based), coefficient
    double rhs = 0;

    // Sets the coefficient of a column (replaces an earlier one of the row).
    void Set(int column, double value);
};

struct MipProblem {
    int columnCount = 0;
    int integerColumnCount = 0;
    std::vector<double> objective; // columnCount values
    std::vector<double> lower; // columnCount values
    std::vector<double> upper; // columnCount values
    std::vector<MipRow> inequalities;
    std::vector<MipRow> equalities;
    // The caller's safety net (the rotation gives its settings' limit); 0 or
    // less: no limit, the solve ends at the optimum or the proof of none.
    int timeLimitMs = 0;
};

struct MipResult {
    MipStatus status = MipStatus::Failed;
    double objective = 0;
    std::vector<int> integerSolution; // integerColumnCount values
    std::vector<double> realSolution; // columnCount - integerColumnCount values
    std::string message; // the solver's own text on failure
};

// Coefficients whose absolute value is at most this are left out.
constexpr double MipCoefficientThreshold = 0.00001;

// One nonzero of the constraint matrix, 1-based as the solver takes it.
struct MipTriplet {
    int row;
    int column;
    double value;
    bool operator==(const MipTriplet&) const = default;
};

// The nonzero coefficients column by column; within a column the inequality
// rows in order (rows 1 .. G), then the equality rows (G + 1 .. G + D).
std::vector<MipTriplet> BuildMipTriplets(const MipProblem& problem);

// Integer value of a solution element: x + 0.01 truncated toward zero.
int RoundIntegerSolution(double x);

// Status from glp_intopt's return code and glp_mip_status.
MipStatus MapGlpkStatus(int intoptReturn, int mipStatus);

MipResult SolveMIP(const MipProblem& problem);

// True when the solver keeps its state per thread, so that programmes may be
// solved on several threads at once (checked once).
bool SolverSupportsThreads();

// Frees the solver's state of the calling thread (done by itself at the end
// of every thread that used the solver).
void ReleaseSolverThreadState();

} // namespace rotation
