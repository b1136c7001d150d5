/*
 * Solves a mixed-integer minimisation programme with GLPK and returns the outcome as a
 * `MipResult`. `SolveMIP` checks the sizes, flattens the rows into GLPK's 1-based arrays, runs the
 * solver and translates its status. Because GLPK reports fatal errors through a hook that must not
 * return, the run sits behind `setjmp`, and the C++ containers are owned by the caller, outside
 * the jump. GLPK keeps its environment per thread when built for that, so a thread-local flag
 * records whether there is one to free.
 */
#include "soil_valuation/rotation/MipSolver.h"

#include <glpk.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>

namespace rotation {

namespace {

// Frees the thread's GLPK environment when the thread ends.
struct GlpkThreadState {
    bool used = false;
    ~GlpkThreadState()
    {
        if (used)
            glp_free_env();
    }
};

thread_local GlpkThreadState threadState;

// What the GLPK hooks need while one programme is solved. Plain data only:
// the error hook leaves GLPK through longjmp.
struct HookContext {
    std::jmp_buf jump;
    char text[512];
    // Length of the text without its closing zero, so `TermHook` can append piece by piece.
    size_t length;
};

// Collects GLPK's messages for the result. At most 511 characters are kept; the rest is cut off,
// leaving room for the closing zero.
int TermHook(void* info, const char* s)
{
    auto* context = static_cast<HookContext*>(info);
    size_t n = std::strlen(s);
    size_t room = sizeof(context->text) - 1 - context->length;
    if (n > room)
        n = room;
    std::memcpy(context->text + context->length, s, n);
    context->length += n;
    context->text[context->length] = '\0';
    return 1; // nothing goes to the terminal
}

[[noreturn]] void ErrorHook(void* info)
{
    // GLPK aborts the process if an error hook returns, so control has to leave by the jump back
    // into `RunGlpk`.
    std::longjmp(static_cast<HookContext*>(info)->jump, 1);
}

// The input of one GLPK run, prepared so that the run itself creates no C++
// object (a GLPK error jumps out of it).
struct GlpkInput {
    const MipProblem* problem;
    int rowCount;
    const int* ia; // 1-based, element 0 unused
    const int* ja;
    const double* ar;
    int nonzeros;
};

struct GlpkOutput {
    int intoptReturn;
    int mipStatus;
    double objective;
    double* x; // columnCount values
};

void SetColumnBounds(glp_prob* lp, int column, double lower, double upper)
{
    // An infinite bound counts as absent: 0 to infinity becomes a lower bound only, and 0 to 0 a
    // fixed column. GLPK ignores the 0 passed for an absent bound.
    const bool hasLower = std::isfinite(lower);
    const bool hasUpper = std::isfinite(upper);
    int type = GLP_FR;
    if (hasLower && hasUpper)
        type = lower == upper ? GLP_FX : GLP_DB;
    else if (hasLower)
        type = GLP_LO;
    else if (hasUpper)
        type = GLP_UP;
    glp_set_col_bnds(lp, column, type, hasLower ? lower : 0, hasUpper ? upper : 0);
}

// Returns false when GLPK raised an error (its environment is then freed).
bool RunGlpk(const GlpkInput& in, GlpkOutput* out, HookContext* context)
{
    const MipProblem& p = *in.problem;
    // Volatile because it is assigned between `setjmp` and a possible `longjmp`; an ordinary local
    // would then have an indeterminate value.
    glp_prob* volatile lp = nullptr;
    if (setjmp(context->jump) != 0) {
        glp_free_env(); // frees the problem object too
        return false;
    }
    // Installed only after `setjmp` has filled the jump buffer, since an error may come from any
    // call below.
    glp_error_hook(ErrorHook, context);
    glp_term_hook(TermHook, context);
    glp_term_out(GLP_OFF); // an error turns it on again for its own message

    lp = glp_create_prob();
    glp_set_obj_dir(lp, GLP_MIN);
    if (in.rowCount > 0)
        glp_add_rows(lp, in.rowCount);
    // Inequalities take the first row numbers and equalities follow. `BuildMipTriplets` numbers
    // the rows in the same order, and the two must stay in step.
    int row = 1;
    for (const MipRow& r : p.inequalities)
        glp_set_row_bnds(lp, row++, GLP_UP, 0, r.rhs);
    for (const MipRow& r : p.equalities)
        glp_set_row_bnds(lp, row++, GLP_FX, r.rhs, r.rhs);
    if (p.columnCount > 0)
        glp_add_cols(lp, p.columnCount);
    for (int c = 0; c < p.columnCount; ++c) {
        SetColumnBounds(lp, c + 1, p.lower[c], p.upper[c]);
        // The integer columns have to come first in the problem; the rest are continuous.
        glp_set_col_kind(lp, c + 1, c < p.integerColumnCount ? GLP_IV : GLP_CV);
        glp_set_obj_coef(lp, c + 1, p.objective[c]);
    }
    glp_load_matrix(lp, in.nonzeros, in.ia, in.ja, in.ar);

    glp_iocp parm;
    glp_init_iocp(&parm);
    parm.msg_lev = GLP_MSG_OFF;
    // With the presolver on, `glp_intopt` needs no optimal LP basis beforehand; without it, a
    // `glp_simplex` run would have to come first.
    parm.presolve = GLP_ON;
    parm.clq_cuts = GLP_ON;
    parm.tm_lim = p.timeLimitMs > 0 ? p.timeLimitMs : std::numeric_limits<int>::max();
    out->intoptReturn = glp_intopt(lp, &parm);
    out->mipStatus = glp_mip_status(lp);
    out->objective = glp_mip_obj_val(lp);
    for (int c = 0; c < p.columnCount; ++c)
        out->x[c] = glp_mip_col_val(lp, c + 1);
    glp_delete_prob(lp);
    // The context is a local of `SolveMIP`; hooks left in place would keep pointing at it after it
    // is gone.
    glp_error_hook(nullptr, nullptr);
    glp_term_hook(nullptr, nullptr);
    return true;
}

} // namespace

bool HasSolution(MipStatus status)
{
    return status == MipStatus::Optimal || status == MipStatus::TimeLimitFeasible;
}

void MipRow::Set(int column, double value)
{
    // Replaces the column's value if it has one, so entries made through this method stay unique
    // per column.
    for (auto& entry : entries) {
        if (entry.first == column) {
            entry.second = value;
            return;
        }
    }
    entries.emplace_back(column, value);
}

std::vector<MipTriplet> BuildMipTriplets(const MipProblem& problem)
{
    // `glp_load_matrix` treats a repeated row and column pair as an error, so repeats are removed
    // here. Values 2 and then 5 for the same place leave one triplet with 5.
    std::vector<MipTriplet> triplets;
    int row = 1;
    auto add = [&](const std::vector<MipRow>& rows) {
        for (const MipRow& r : rows) {
            for (const auto& [column, value] : r.entries)
                triplets.push_back({row, column + 1, value});
            ++row;
        }
    };
    add(problem.inequalities);
    add(problem.equalities);
    std::stable_sort(triplets.begin(), triplets.end(), [](const MipTriplet& a, const MipTriplet& b) {
        return a.column != b.column ? a.column < b.column : a.row < b.row;
    });
    // A column named twice in a row keeps its last coefficient (stable sort:
    // the last one given is the last of its run).
    std::vector<MipTriplet> result;
    result.reserve(triplets.size());
    for (size_t k = 0; k < triplets.size(); ++k) {
        if (k + 1 < triplets.size() && triplets[k + 1].row == triplets[k].row
            && triplets[k + 1].column == triplets[k].column)
            continue;
        // Tested on the last value of a run only: if that is negligible, the place is left out
        // altogether and an earlier value does not come back.
        if (std::fabs(triplets[k].value) > MipCoefficientThreshold)
            result.push_back(triplets[k]);
    }
    return result;
}

int RoundIntegerSolution(double x)
{
    // The solver may return a whole number slightly low, and the cast cuts off the fraction: 2.995
    // becomes 3.005 and then 3, while 2.98 still gives 2.
    return static_cast<int>(x + 0.01);
}

MipStatus MapGlpkStatus(int intoptReturn, int mipStatus)
{
    // A return of 0 says only that the search ended normally; the MIP status then decides. After a
    // timeout the status tells whether some integer solution had been found by then.
    switch (intoptReturn) {
    case 0:
        if (mipStatus == GLP_OPT)
            return MipStatus::Optimal;
        if (mipStatus == GLP_NOFEAS)
            return MipStatus::Infeasible;
        return MipStatus::Failed;
    case GLP_ENOPFS:
        return MipStatus::Infeasible;
    case GLP_ETMLIM:
        return mipStatus == GLP_FEAS || mipStatus == GLP_OPT ? MipStatus::TimeLimitFeasible
                                                             : MipStatus::TimeLimitNoSolution;
    default:
        return MipStatus::Failed;
    }
}

MipResult SolveMIP(const MipProblem& problem)
{
    MipResult result;
    const int columns = problem.columnCount;
    // `RunGlpk` indexes these vectors up to `columnCount` without further checks, so a mismatch
    // has to stop here.
    if (columns < 0 || problem.integerColumnCount < 0 || problem.integerColumnCount > columns
        || static_cast<int>(problem.objective.size()) != columns || static_cast<int>(problem.lower.size()) != columns
        || static_cast<int>(problem.upper.size()) != columns) {
        result.message = "inconsistent programme";
        return result;
    }
    const std::vector<MipTriplet> triplets = BuildMipTriplets(problem);
    const int nonzeros = static_cast<int>(triplets.size());
    // One element longer than the data, because GLPK reads from index 1; with no coefficients the
    // arrays still have a valid start.
    std::vector<int> ia(nonzeros + 1), ja(nonzeros + 1);
    std::vector<double> ar(nonzeros + 1);
    for (int k = 0; k < nonzeros; ++k) {
        ia[k + 1] = triplets[k].row;
        ja[k + 1] = triplets[k].column;
        ar[k + 1] = triplets[k].value;
    }
    std::vector<double> x(columns, 0.0);

    GlpkInput in{&problem,  static_cast<int>(problem.inequalities.size() + problem.equalities.size()),
                 ia.data(), ja.data(),
                 ar.data(), nonzeros};
    GlpkOutput out{0, 0, 0, x.data()};
    HookContext context;
    context.length = 0;
    context.text[0] = '\0';
    // Set before the run, which creates the environment, so the thread's end frees it even if the
    // run fails.
    threadState.used = true;
    if (!RunGlpk(in, &out, &context)) {
        result.status = MipStatus::Failed;
        result.message = context.text;
        while (!result.message.empty() && (result.message.back() == '\n' || result.message.back() == '\r'))
            result.message.pop_back();
        return result;
    }
    result.status = MapGlpkStatus(out.intoptReturn, out.mipStatus);
    if (!HasSolution(result.status))
        return result;
    result.objective = out.objective;
    const int integers = problem.integerColumnCount;
    // x is split at the integer count: with 5 columns and 3 integers, x[0] to x[2] are rounded and
    // x[3] and x[4] are copied as they are.
    result.integerSolution.resize(integers);
    for (int p = 0; p < integers; ++p)
        result.integerSolution[p] = RoundIntegerSolution(x[p]);
    result.realSolution.assign(x.begin() + integers, x.end());
    return result;
}

bool SolverSupportsThreads()
{
    // `glp_config` returns null when GLPK was built without thread-local storage; its environment
    // is then shared by all threads, and runs must not overlap.
    static const bool supported = glp_config("TLS") != nullptr;
    return supported;
}

void ReleaseSolverThreadState()
{
    // Acts on the calling thread only. Clearing the flag keeps the destructor from freeing again;
    // a later `SolveMIP` sets it anew.
    if (threadState.used) {
        glp_free_env();
        threadState.used = false;
    }
}

} // namespace rotation
