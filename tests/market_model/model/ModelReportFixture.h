#pragma once
// A modelling report of n factors: three formulas (the second chosen, its
// model failed), large coefficients and figures of the first model.
#include "market_model/ModellingReport.h"

inline ModellingReportData ReportWithFactors(int n)
{
    ModellingReportData d;
    d.formulas = {QStringLiteral("УПКС = 1+2*F1"), QStringLiteral("УПКС = ОШИБКА"), QStringLiteral("УПКС = 3*EXP()")};
    d.chosenModel = 2;
    for (int i = 0; i < n; ++i)
        d.factors.push_back({QStringLiteral("F%1").arg(i + 1), QStringLiteral("Фактор %1").arg(i + 1)});
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i <= n; ++i)
            d.coefs[std::size_t(m)].push_back({1234567.0 * (m + 1) + i, 0, 0});
    d.models[1].Failed = 1.0;
    d.models[0].TrainingFisher = 12.345;
    d.models[0].TrainingDetermination = 0.876;
    d.models[0].ControlMeanError = 12.5;
    return d;
}
