#pragma once
// The texts of the modelling: the formula of a fitted model, the
// information lines about a factor that is not fit for modelling, and the
// classes the grids colour their cells by.
#include <QString>
#include <QStringList>
#include <vector>

#include "market_model/ModelRecords.h"

// "УПКС = 10+-0.25*F7", "УПКС = 2*F12^0.5", "УПКС = 3*EXP(0.1*F1+-0.2*F2)";
// "УПКС = ОШИБКА" for a failed model, an unknown kind or a model without
// coefficients. Numbers in the C format "%G" with ".".
QString FormatModelFormula(int kind, const MODEL_INFO& info, const std::vector<KOEF_MODEL_DATA>& coefs,
                           const std::vector<FACTOR>& factors, const std::vector<int>& modelFactorIndex);

// The numbered lines that explain why a factor is not fit for modelling.
QStringList FactorInfoLines(const FACTOR& factor);

// The shade of a cell of the factor-correlation grid: 0 below 0.3, 1 below
// 0.7, 2 otherwise.
int CorrelationShade(double value);

// Whether a figure of the model grid passes (column 1 training Fisher, 3 and
// 4 determination, 5 and 6 mean error); -1 when the cell keeps the grid's
// own colour.
int ModelFigurePasses(const MODEL_INFO& info, int column);
