// fit_csv FILE.csv: fits the linear model y = b0 + b1*x1 + ... of the
// market model's least squares to a CSV file (a header line, then one
// observation a line: y first, then the factors; "," or ";" between fields,
// "." in numbers) and prints b0=, b1=, ..., sd0=, ..., sdres=, r2=, f= with
// 17 significant digits, one a line; a figure the fit leaves undefined (F of
// an exact fit) is printed as nan, and so is r2 of constant prices. Fewer
// observations than coefficients + 1 leave the residual deviation undefined
// and are refused. The prices are fitted centred on the one nearest their
// mean (a subtraction that is exact for the prices near it), so that prices
// of a spread far below their size (near 1e6 with a spread of 1e-8) keep
// their residuals; b0 is given back in the prices' own level. A
// value that is no finite number ("inf", "-Infinity", "nan", "1e999" alike),
// beyond LargestRegressionValue or below SmallestRegressionValue (other than
// 0), and a factor whose values are all below SmallestFactorMagnitude, are
// refused with the line and field (a field's text shown with its control
// characters as \xNN). Exits with 1 and a message when the file cannot be
// read (it is no regular file, or longer than 256 MB) or the fit is refused.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "market_model/MarketModelDomain.h"
#include "platform/ProjectFileGuard.h"
#include "market_model/Regression.h"
#include "parcels/ParcelsDomain.h"
#include "platform/TextLength.h"
#include "shell/app/Domains.h"

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "fit_csv: %s\n", text.toUtf8().constData());
    return 1;
}

enum class Reading { Number, NotNumber, NotFinite, BelowRange };

// A field as a number: Qt's reading of "." numbers, then the C library's for
// the spellings Qt does not take (other infinities, numbers beyond a double);
// a number below a double's smallest normal magnitude is BelowRange.
Reading readNumber(const QString& field, double& v)
{
    const QString t = field.trimmed();
    bool ok = false;
    v = t.toDouble(&ok);
    if (ok)
        return std::isfinite(v) ? Reading::Number : Reading::NotFinite;
    const QByteArray latin = t.toLatin1();
    if (t.isEmpty() || QString::fromLatin1(latin) != t || latin.contains('x') || latin.contains('X'))
        return Reading::NotNumber;
    // The program never sets a locale: strtod reads "." numbers.
    char* end = nullptr;
    errno = 0;
    v = std::strtod(latin.constData(), &end);
    if (end != latin.constData() + latin.size())
        return Reading::NotNumber;
    if (!std::isfinite(v) || (errno == ERANGE && std::abs(v) >= 1))
        return Reading::NotFinite;
    return errno == ERANGE ? Reading::BelowRange : Reading::Number;
}

// The refusal of a field's value; empty when a fit takes it.
QString valueRefusal(const QString& field, double& v)
{
    const QString shown = ProtocolText(field.trimmed());
    const QString tooSmall
        = QStringLiteral("значение %1 слишком мало по модулю (допустимо 0 или не меньше 1e-300)").arg(shown);
    switch (readNumber(field, v)) {
    case Reading::NotNumber:
        return QStringLiteral("\"%1\" не является числом").arg(shown);
    case Reading::NotFinite:
        return QStringLiteral("\"%1\" не является конечным числом").arg(shown);
    case Reading::BelowRange:
        return tooSmall;
    case Reading::Number:
        break;
    }
    if (std::abs(v) > LargestRegressionValue)
        return QStringLiteral("значение %1 слишком велико по модулю (допустимо не больше 1e150)").arg(shown);
    if (v != 0 && std::abs(v) < SmallestRegressionValue)
        return tooSmall;
    return {};
}

void print(const char* key, double v)
{
    if (std::isnan(v))
        std::printf("%s=nan\n", key);
    else
        std::printf("%s=%.17g\n", key, v);
}

} // namespace

// The longest file read: some million observations of a few factors.
constexpr qint64 kLargestCsvBytes = 256LL * 1024 * 1024;

int main(int argc, char** argv)
{
    // The domains it links.
    DeclareLinkedDomains(NUVA_LINKED_DOMAINS);
    RegisterParcels();
    RegisterMarketModel();
    if (argc != 2)
        return fail(QStringLiteral("использование: fit_csv ФАЙЛ.csv"));
    // Through the program's one open of a file a user names: a named pipe,
    // a device or a folder is refused, not waited on or read for ever; and
    // only what the file held when it was opened is read, within a bound.
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile file;
    if (QString refusal, cause; !OpenForReading(file, path, &refusal, &cause))
        return fail(refusal.isEmpty() ? QStringLiteral("не удалось открыть файл %1: %2").arg(path, cause) : refusal);
    if (file.size() > kLargestCsvBytes)
        return fail(QStringLiteral("файл %1 длиной %2 байт не читается: наибольшая длина — %3 байт")
                        .arg(path)
                        .arg(file.size())
                        .arg(kLargestCsvBytes));
    const QStringList lines = QString::fromUtf8(file.read(file.size())).split(u'\n');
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
            double v = 0;
            if (const QString refusal = valueRefusal(fields[c], v); !refusal.isEmpty())
                return fail(QStringLiteral("строка %1, поле %2: ").arg(i + 1).arg(c + 1) + refusal);
            columns[std::size_t(c)].push_back(v);
        }
        ++n;
    }
    if (columns.size() < 2)
        return fail(QStringLiteral("нужны столбец y и хотя бы один фактор"));
    for (std::size_t c = 1; c < columns.size(); ++c) {
        double largest = 0;
        for (const double v : columns[c])
            largest = std::max(largest, std::abs(v));
        if (largest > 0 && largest < SmallestFactorMagnitude)
            return fail(QStringLiteral("поле %1: значения фактора слишком малы по модулю (наибольшее %2, допустимо "
                                       "не меньше 1e-150)")
                            .arg(c + 1)
                            .arg(largest, 0, 'g', 17));
    }
    const int k = int(columns.size());
    if (n < k + 1)
        return fail(QStringLiteral("модель не построена: наблюдений %1 при %2 коэффициентах, нужно не меньше %3")
                        .arg(n)
                        .arg(k)
                        .arg(k + 1));
    // The centre: the price nearest the mean (the mean of the prices over n,
    // each divided first so that no sum of them overflows).
    std::vector<double>& prices = columns.front();
    double mean = 0;
    for (const double y : prices)
        mean += y / n;
    const double centre
        = *std::min_element(prices.begin(), prices.end(),
                            [mean](double a, double b) { return std::abs(a - mean) < std::abs(b - mean); });
    for (double& y : prices)
        y -= centre;
    std::vector<double> data;
    for (const auto& c : columns)
        data.insert(data.end(), c.begin(), c.end());
    RegressionSummary fit;
    if (!FitLinearRegression(data, k, n, fit))
        return fail(QStringLiteral("модель не построена: факторы линейно зависимы"));
    fit.coef[0] += centre;
    for (int i = 0; i < k; ++i)
        print(qPrintable(QStringLiteral("b%1").arg(i)), fit.coef[std::size_t(i)]);
    for (int i = 0; i < k; ++i)
        print(qPrintable(QStringLiteral("sd%1").arg(i)), fit.sd[std::size_t(i)]);
    print("sdres", fit.residualSd);
    print("r2", fit.rSquared);
    print("f", fit.fStatistic);
    return 0;
}
