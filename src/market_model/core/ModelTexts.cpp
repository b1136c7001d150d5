/*
 * Turns modelling results into formula text, explanatory lines and small class numbers for
 * colouring grid cells. The functions keep no state; they read the records that GroupModelling
 * fills, and their thresholds have to agree with those used there.
 */
#include "market_model/ModelTexts.h"

#include <algorithm>
#include <cmath>

namespace {

QString g(double v)
{
    // Six significant digits: 0.25 gives "0.25", 1234567 gives "1.23457E+06".
    return QString::asprintf("%G", v);
}

QString range(const char* format, double a, double b)
{
    // The format must hold exactly two conversions for double.
    return QString::asprintf(format, a, b);
}

} // namespace

QString FormatModelFormula(int kind, const MODEL_INFO& info, const std::vector<KOEF_MODEL_DATA>& coefs,
                           const std::vector<FACTOR>& factors, const std::vector<int>& modelFactorIndex)
{
    const QString error = QStringLiteral("УПКС = ОШИБКА");
    // The loop below reads coefs[i + 1] for every model factor, so a shorter list has to be
    // refused here.
    if (kind < LinearModel || kind > ExponentialModel || info.Failed > 0.5 || coefs.empty()
        || coefs.size() < modelFactorIndex.size() + 1)
        return error;
    QString text = QStringLiteral("УПКС = ") + g(coefs[0].Coef);
    if (kind == ExponentialModel)
        text += QStringLiteral("*EXP(");
    for (std::size_t i = 0; i < modelFactorIndex.size(); ++i) {
        const QString& label = factors[std::size_t(modelFactorIndex[i])].ShortLabel;
        const double a = coefs[i + 1].Coef;
        // The plus is written whatever the sign of the coefficient, so -0.25 appears as "+-0.25".
        // The exponential form leaves it out before the first term, which follows the opening
        // bracket directly.
        if (kind == LinearModel)
            text += u'+' + g(a) + u'*' + label;
        else if (kind == MultiplicativeModel)
            text += u'*' + label + u'^' + g(a);
        else
            text += (i > 0 ? QStringLiteral("+") : QString()) + g(a) + u'*' + label;
    }
    if (kind == ExponentialModel)
        text += u')';
    return text;
}

QStringList FactorInfoLines(const FACTOR& f)
{
    QStringList lines;
    const QString& l = f.ShortLabel;
    auto numbered = [&lines](const QString& text) { lines << QString::number(lines.size() + 1) + QStringLiteral(". ") + text; };
    if (f.EmptyInTraining)
        numbered(QStringLiteral("Фактор %1 содержит пустые значения в обучающей выборке.").arg(l));
    if (f.EmptyInControl)
        numbered(QStringLiteral("Фактор %1 содержит пустые значения в контрольной выборке.").arg(l));
    if (f.EmptyInParcels)
        numbered(QStringLiteral("Фактор %1 содержит пустые значения в участках подгруппы.").arg(l));
    if (f.Numeric) {
        if (f.ControlRangeDiffers) {
            numbered(QStringLiteral("Диапазон значений фактора %1 значительно отличается в обучающей выборке и в "
                                    "контрольной выборке.")
                         .arg(l));
            lines << range("Обучающая  : от %.2lf до %.2lf", f.TrainingMin, f.TrainingMax);
            lines << range("Контрольная: от %.2lf до %.2lf", f.ControlMin, f.ControlMax);
        }
        if (f.ParcelsRangeDiffers) {
            numbered(QStringLiteral("Диапазон значений фактора %1 значительно отличается в обучающей выборке и в "
                                    "таблице участков подгруппы.")
                         .arg(l));
            lines << range("Обучающая: от %.2lf до %.2lf", f.TrainingMin, f.TrainingMax);
            lines << range("Участки  : от %.2lf до %.2lf", f.ParcelsMin, f.ParcelsMax);
        }
    } else if (std::any_of(f.Codes.begin(), f.Codes.end(), [](const auto& c) { return c.second.empty(); })) {
        // A code with an empty price list has no training analog, the same condition that brings a
        // qualitative factor's Suitability to 0.
        numbered(QStringLiteral("Не все значения фактора %1 представлены в обучающей выборке.").arg(l));
    }
    // The same 0.01 limit at which computeCorrelations sets Suitability to 0.
    if (std::abs(f.Correlation) < 0.01)
        numbered(QStringLiteral("Фактор %1 не коррелирует с УПКС.").arg(l));
    return lines;
}

int CorrelationShade(double value)
{
    // Expects a magnitude: a negative correlation would land in class 0 however strong it is.
    // CorrelationMatrix holds absolute values.
    if (value < 0.3)
        return 0;
    if (value < 0.7)
        return 1;
    return 2;
}

int ModelFigurePasses(const MODEL_INFO& m, int column)
{
    switch (column) {
    case 1:
        // lookUpFisher leaves 0 when the table has no matching row, so there is nothing to compare
        // with and no verdict.
        if (m.TableFisher <= 0.001)
            return -1;
        return m.TrainingFisher > m.TableFisher ? 1 : 0;
    case 3:
        return m.TrainingDetermination >= 0.65 ? 1 : 0;
    case 4:
        return m.ControlDetermination >= 0.6 ? 1 : 0;
    case 5:
        return m.TrainingMeanError <= 40 ? 1 : 0;
    case 6:
        // The limit follows the training error up to a cap: a training error of 20 allows 30,
        // while 38 would allow 57 and is held at 50.
        return m.ControlMeanError <= std::min(1.5 * m.TrainingMeanError, 50.0) ? 1 : 0;
    default:
        return -1;
    }
}
