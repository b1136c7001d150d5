#pragma once
// The statistical modelling of one group of kind-3 parcels: the group's
// factors, the analogs of the group split into a training sample (odd
// positions by ascending specific value, then ID) and a control sample (even
// positions), the checks of every factor, the labels of qualitative
// factors, the correlations, the three regression models (linear,
// multiplicative and exponential) fitted on the training sample, and their
// figures on both samples. No window: the page shows what is left here.
//
// Every arithmetic fault that would have stopped the run (a zero divisor,
// an overflow, an invalid operation) is tested for explicitly: it either
// marks a model failed or ends the run with a message, as the run's rules
// say; no infinity or NaN reaches a figure.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "market_model/ModelRecords.h"

struct sqlite3;

// The general message of a run that stopped.
QString ModellingErrorMessage();

// The three fits of one training block (n prices, then n values of each of
// the p model factors): the coefficient arrays as the formulas use them
// (empty for a model that failed) and the failure of each model.
struct ModelFits {
    std::array<std::vector<KOEF_MODEL_DATA>, 3> coefs; // linear, multiplicative, exponential
    std::array<bool, 3> failed{false, false, false};
};

// Fits the linear model on the prices, the exponential on their logarithms
// and the multiplicative on the logarithms of prices and factor values. A
// price of 0.00001 or less fails the exponential and the multiplicative
// model, a factor value of 0.00001 or less the multiplicative one; a fitted
// constant term whose exponential is 3e20 or more (or whose value reaches
// 1000) fails its model. The block is left as it was given.
void FitModels(const double* block, int n, int p, ModelFits& out);

// The column of the Fisher table for p model factors ("K1".."K8", "K12",
// "K24", "KM").
QString FisherColumn(int p);

class GroupModelling {
public:
    GroupModelling();

    std::vector<FACTOR> Factors;
    std::vector<qint64> GroupFactorIDs; // GroupFactors.ID of every factor's range
    std::vector<int> ModelFactorIndex;
    std::vector<KOEF_MODEL_DATA> LinearCoefs, MultiplicativeCoefs, ExponentialCoefs;
    std::array<MODEL_INFO, 3> Models; // linear, multiplicative, exponential
    // The analogs in sample order: factor values (codes replaced by labels for
    // the qualitative factors fit for modelling), SCCost, the exclusion mark;
    // then a row of means and a row of sums of squared deviations.
    std::vector<double> SampleMatrix;
    int SampleRows = 0; // analogs + 2
    int SampleColumns = 0; // factors + 2
    std::vector<qint64> AnalogIDs; // per analog row
    int TrainingCount = 0;
    std::vector<std::array<double, 3>> Predictions;
    std::vector<double> CorrelationMatrix; // order Factors.size(), absolute values
    // The factor-correlation grid: row 0 and column 0 the short labels.
    std::vector<QStringList> CorrelationTexts;
    // The shade (CorrelationShade) of the grid's cell of factors i and j,
    // the one of CorrelationTexts[j + 1][i + 1]: from the coefficient itself
    // at the two decimals the cell shows (1 on the diagonal); -1 when the
    // cell has no figure.
    int CorrelationCellShade(int i, int j) const;
    // Set by a fit: the training sample is short (fewer than 3p + 3
    // analogs) and the page should warn "Увеличьте количество аналогов".
    std::optional<bool> ShortSampleWarning;
    QString LastError; // the message of the last run that stopped on an error
    // Why the last run computed no figure (no group, a group not split into
    // ranges, no factor, too few analogs); empty when the factors'
    // correlations were computed. While it is set, no correlation or
    // significance of a factor is a figure to show.
    QString NoFigures;
    bool HasFigures() const { return NoFigures.isEmpty(); }

    // The factors of the group: its own ranges whose factor is offered for
    // modelling, by name; one record per range.
    void LoadGroupFactors(sqlite3* db, qint64 groupId);
    // The group's kind-3 parcels as candidates for the reference parcel
    // (Candidates, by cadastral number) and, for every factor,
    // EmptyInParcels, ParcelsMin and ParcelsMax.
    void ScanGroupParcels(sqlite3* db, qint64 groupId);
    struct Candidate {
        qint64 parcelId = 0;
        QString cadastralNo;
    };
    std::vector<Candidate> Candidates;
    // The whole run. False when it stopped on an error (LastError says why);
    // true otherwise, also when it stopped early for want of analogs or
    // model factors (the arrays are then empty).
    bool CalculateModels(sqlite3* db, qint64 groupId);

    const std::vector<KOEF_MODEL_DATA>& Coefs(int kind) const;
    double& Cell(int row, int column) { return SampleMatrix[std::size_t(row) * SampleColumns + column]; }
    double Cell(int row, int column) const { return SampleMatrix[std::size_t(row) * SampleColumns + column]; }
    int AnalogCount() const { return SampleRows > 2 ? SampleRows - 2 : 0; }
    bool Excluded(int row) const { return Cell(row, SampleColumns - 1) != 0; }
    static bool Training(int row) { return row % 2 == 0; }

private:
    void reset();
    void clearModelData();
    void run(sqlite3* db, qint64 groupId);
    void computeSuitability();
    void computeLabels();
    void recode();
    void computeCorrelations();
    bool fitRegressionModels();
    void fillCorrelationTexts();
    void predict();
    void computeStatistics();
    void lookUpFisher(sqlite3* db);
    void computeStudent();
    std::vector<KOEF_MODEL_DATA>& coefs(int model);
    QString analogName(int row) const;
    std::vector<bool> modelling_; // the group factors' Modeling flags, by row
    std::vector<qint64> factorIds_;
};
