// fit_csv FILE.csv: fits the linear model y = b0 + b1*x1 + ... of the
// market model's least squares to a CSV file (a header line, then one
// observation a line: y first, then the factors; "," or ";" between fields,
// "." in numbers) and prints b0=, b1=, ..., sd0=, ..., sdres=, r2=, f= with
// 17 significant digits, one a line; a figure the fit leaves undefined (the
// deviations with as many observations as coefficients, F of an exact fit)
// is printed as nan, and so is r2 of prices whose spread is rounding. A
// value that is no finite number or beyond LargestRegressionValue is refused
// with its line and field. Exits with 1 and a message when the file cannot
// be read or the fit is refused.
#include <QFile>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <vector>

#include "market_model/MarketModelDomain.h"
#include "market_model/Regression.h"
#include "parcels/ParcelsDomain.h"
#include "shell/app/Domains.h"

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "fit_csv: %s\n", text.toUtf8().constData());
    return 1;
}

void print(const char* key, double v)
{
    if (std::isnan(v))
        std::printf("%s=nan\n", key);
    else
        std::printf("%s=%.17g\n", key, v);
}

} // namespace

int main(int argc, char** argv)
{
    // The domains it links.
    DeclareLinkedDomains(NUVA_LINKED_DOMAINS);
    RegisterParcels();
    RegisterMarketModel();
    if (argc != 2)
        return fail(QStringLiteral("использование: fit_csv ФАЙЛ.csv"));
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("не удалось открыть файл %1: %2").arg(file.fileName(), file.errorString()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    std::vector<std::vector<double>> columns;
    int n = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(line.contains(u';') ? u';' : u',');
        if (columns.empty())
            columns.resize(std::size_t(fields.size()));
        if (std::size_t(fields.size()) != columns.size())
            return fail(
                QStringLiteral("строка %1: %2 полей вместо %3").arg(i + 1).arg(fields.size()).arg(columns.size()));
        for (qsizetype c = 0; c < fields.size(); ++c) {
            bool ok = false;
            const double v = fields[c].trimmed().toDouble(&ok);
            if (!ok)
                return fail(QStringLiteral("строка %1, поле %2: \"%3\" не является числом")
                                .arg(i + 1)
                                .arg(c + 1)
                                .arg(fields[c]));
            if (!std::isfinite(v))
                return fail(QStringLiteral("строка %1, поле %2: \"%3\" не является конечным числом")
                                .arg(i + 1)
                                .arg(c + 1)
                                .arg(fields[c].trimmed()));
            if (std::abs(v) > LargestRegressionValue)
                return fail(QStringLiteral("строка %1, поле %2: значение %3 слишком велико по модулю (допустимо "
                                           "не больше 1e150)")
                                .arg(i + 1)
                                .arg(c + 1)
                                .arg(fields[c].trimmed()));
            columns[std::size_t(c)].push_back(v);
        }
        ++n;
    }
    if (columns.size() < 2)
        return fail(QStringLiteral("нужны столбец y и хотя бы один фактор"));
    std::vector<double> data;
    for (const auto& c : columns)
        data.insert(data.end(), c.begin(), c.end());
    const int k = int(columns.size());
    RegressionSummary fit;
    if (!FitLinearRegression(data, k, n, fit))
        return fail(QStringLiteral("модель не построена: наблюдений меньше, чем коэффициентов, или факторы линейно "
                                   "зависимы"));
    for (int i = 0; i < k; ++i)
        print(qPrintable(QStringLiteral("b%1").arg(i)), fit.coef[std::size_t(i)]);
    for (int i = 0; i < k; ++i)
        print(qPrintable(QStringLiteral("sd%1").arg(i)), fit.sd[std::size_t(i)]);
    print("sdres", fit.residualSd);
    print("r2", fit.rSquared);
    print("f", fit.fStatistic);
    return 0;
}
