#pragma once
// Crop-rotation optimisation of one soil variety: the 0/1 programme of a
// rotation with a given number of fields, the best rotation over the field
// counts, and the best use of the soil (arable land, hayfield or pasture).

#include "soil_valuation/rotation/CropModel.h"
#include "soil_valuation/rotation/MipSolver.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <span>

namespace rotation {

// Settings of a run (project settings "nMinFields", "nMaxFields", "PP", "KK",
// and the return limits corrected per land-use unit).
struct RotationSettings {
    int minFields = 6;
    int maxFields = 10;
    double PP = 0; // entrepreneur's profit, percent of costs
    double KK = 0; // capitalisation coefficient
    ModelCropInts minReturnYears = MinReturnYears;
    int timeLimitMs = 60000; // per programme, a safety net
};

// Sets the return limits of potato, flax, sugar beet and sunflower (the
// corrections "к", "л", "с", "п" of a land-use unit).
void SetReturnCorrections(RotationSettings& settings, int potato, int flax, int sugarBeet, int sunflower);

// Empty when the settings admit a run, else the message for the user.
QString ValidateRotationSettings(const RotationSettings& settings);

using CropSpan = std::span<const double, CropCount>;

// Data of a subzone.
struct ZoneInput {
    CropSpan shares; // reference rotation shares, %
    CropSpan prices; // roubles per centner
    double manurePrice = 0; // per unit of humus
};

// Data of a soil variety.
struct SoilInput {
    CropSpan yields; // centners per hectare
    CropSpan humusItems; // humus balance item per crop (negative: a loss)
    CropSpan costs; // roubles per hectare
    double ZI = 0; // liming costs
    double ZO = 0; // drainage operation costs
    bool classFlag = false;
    bool restrictionFlag = false;
    int useCode = 1; // suitability: only 1 admits arable use
};

// The arable programme of a soil, after the shares have been adapted to its
// class and restrictions and its costs raised by liming and drainage.
struct ArableInput {
    CropArray shares{};
    CropArray prices{};
    CropArray yields{};
    CropArray humusItems{};
    CropArray costs{};
    double manurePrice = 0;
};

enum class RotationOutcome {
    Solved, // the programme was solved to optimality
    Fallback, // no rotation fits: all perennial grasses
    Failed, // not proven optimal (solver error, time limit): all perennial grasses, with the error
};

struct RotationModelResult {
    RotationOutcome outcome = RotationOutcome::Failed;
    double income = 0;
    RotationCrops rotation{}; // crop of each field, 0 for none
    QString error; // when failed
};

struct ArableResult {
    bool ok = false;
    double income = -10000000;
    int fieldCount = 0; // of the best rotation
    RotationCrops rotation{};
    QString error; // when not ok
    QStringList solverErrors; // field counts that failed and were given the all-grass rotation
};

struct SoilUseResult {
    bool ok = false;
    int useCode = 0; // 1 arable, 2 hayfield, 3 pasture
    double value = 0;
    CropArray shares{};
    RotationCrops rotation{};
    QString error;
    QStringList solverErrors; // as in ArableResult, for the protocol
};

// price x yield - (1 + PP x 0.01) x cost
double SoilUseIncome(double price, double yield, double cost, double PP);

// Shares in % of crops 1 to 16 in a rotation (read up to its first empty field).
CropArray RotationShares(const RotationCrops& rotation);

ArableInput PrepareArableInput(const ZoneInput& zone, const SoilInput& soil);

// How the sequence rules enter the programme. Both forms have the same 0/1
// solutions up to the choice of the first field and the same optimum:
// - Pairwise: one row x[j][t] + x[l][t-1] <= 1 per forbidden pair (j after l);
// - Strengthened (used for solving): the forbidden predecessors of a crop in
//   one row, x[j][t] + sum of x[l][t-1] <= 1 (at most one crop grows in a
//   year, so it forbids the same), which gives a much tighter relaxation;
//   and, since a rotation is a cycle whose every rotation by some years is
//   as good, rows that make field 1 hold the first of the crops grown
//   (x[j][t] <= sum of x[j'][0] over j' <= j).
enum class RotationModelForm { Pairwise, Strengthened };

// Builds the programme of a rotation with n fields (exposed for tests).
MipProblem BuildRotationModel(int n, const ArableInput& in, double PP, const ModelCropInts& minReturnYears,
                              RotationModelForm form = RotationModelForm::Strengthened);

// Active model crops of a programme, in increasing order.
std::vector<int> ActiveModelCrops(const CropArray& shares);

RotationModelResult SolveRotationModel(int n, const ArableInput& in, const RotationSettings& settings);

// The rotation of n fields from the solver's answer: only a proven optimum is
// a solved programme; otherwise the all-grass rotation, an infeasible
// programme as a fallback, any other answer as a failure with its error.
RotationModelResult RotationFromSolution(int n, const ArableInput& in, const RotationSettings& settings,
                                         const MipResult& solved);

// Best rotation over the field counts; ties (incomes equal up to the solver's
// rounding) keep the smaller field count.
ArableResult OptimiseArableUse(const ArableInput& in, const RotationSettings& settings);

// The best of the rotations found for the field counts minFields,
// minFields + 1, ... (in that order); a failed one competes with its
// all-grass rotation and leaves its error in solverErrors; ties keep the
// smaller field count.
ArableResult BestRotation(std::span<const RotationModelResult> byFieldCount, int minFields);

// Solves the arable programme of a soil (OptimiseArableUse, or a memoised
// result of the same programme).
using ArableSolver = std::function<ArableResult(const ArableInput&, const RotationSettings&)>;

// Best use of one soil; arable use is tried only for suitability 1.
SoilUseResult OptimiseSoilUse(const ZoneInput& zone, const SoilInput& soil, const RotationSettings& settings,
                              const ArableSolver& arableSolver = {});

} // namespace rotation
