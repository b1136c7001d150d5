#pragma once
// The in-memory records of the statistical modelling of one group of kind-3
// parcels: a value factor with what the modelling learned about it, the
// coefficients of a fitted model and the quality figures of a model. Plain
// values: copying a record copies everything it holds.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "market_model/FactorHelpers.h" // QLABEL

// The minima start above the maxima, so that a factor without values shows
// no range difference.
constexpr double RangeUnset = 3e30;

struct FACTOR {
    QString FactorID;
    QString Name;
    QString ShortLabel; // "F" + ID
    QString ColumnName; // "FF" + ID (numeric) or "FI" + ID (qualitative)
    bool Numeric = false;
    bool InModel = false;
    bool EmptyInTraining = false;
    bool EmptyInControl = false;
    bool EmptyInParcels = false;
    bool ControlRangeDiffers = false;
    bool ParcelsRangeDiffers = false;
    int Suitability = 0;
    double TrainingMin = RangeUnset;
    double ControlMin = RangeUnset;
    double ParcelsMin = RangeUnset;
    double TrainingMax = -RangeUnset;
    double ControlMax = -RangeUnset;
    double ParcelsMax = -RangeUnset;
    double Correlation = 0;
    double Significance = 0;
    double Median = 0;
    std::vector<QLABEL> Labels;
    // Every code of the factor (FQValues.FCode in decimal) with the specific
    // values of the training analogs carrying it.
    std::vector<std::pair<QString, std::vector<double>>> Codes;
    QStringList CodeTexts; // parallel to Codes
    QString Unit;
};

struct KOEF_MODEL_DATA {
    double Coef = 0; // element 0: the constant term as the formula uses it
    double DiagInverse = 0; // of (X'X)^-1, in the space the model was fitted in
    double StudentT = 0;
};

enum ModelKind { LinearModel = 1, MultiplicativeModel = 2, ExponentialModel = 3 };

struct MODEL_INFO {
    QString Name;
    std::vector<double> StudentT; // per model factor
    double TrainingErrorPerDegree = 0;
    double TrainingMeanError = 0;
    double ControlMeanError = 0;
    double TrainingDetermination = 0;
    double ControlDetermination = 0;
    double TrainingFisher = 0;
    double ControlFisher = 0;
    double TableFisher = 0;
    double Failed = 0; // 0.5 or more: failed

    bool failed() const { return Failed >= 0.5; }
};

// The names of the three models, linear, multiplicative, exponential.
QString ModelName(int kind);
