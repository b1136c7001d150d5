/*
 * Reads the project's minimum-cost rule and writes it as an SQL expression that raises a cost to
 * its minimum. The rule is a rate per square metre, a fixed amount or a scale of bands by area,
 * chosen by `choice`. Numbers enter the expression with six decimals, and WrittenNumber gives C++
 * callers the same shortened values, so both sides compare against equal limits.
 */
#include "parcels/MinimumCost.h"
#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

// A number of the expression with six decimals; a bound past the largest
// number (a scale's bound in hectares times 10000) is SQLite's own infinity,
// never the text "inf", which would read as a column.
QString lf(double v)
{
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
    // Digits past the sixth are lost: 0.0000004 is written as 0.000000.
    return QString::asprintf("%lf", v);
}

const QString& emptyScaleMessage()
{
    static const QString m = QStringLiteral("Заполните таблицу \"Стоимость межевания\"!!!");
    return m;
}

double settingNumber(const QSqlDatabase& db, const QString& key)
{
    // An unreadable amount throws, naming the key and its raw text, whereas an unreadable
    // TypeCost6 is reported through the rule.
    const std::optional<double> v = ReadProjectNumber(db, key);
    if (!v)
        throw DatabaseError(
            QStringLiteral("Неверное значение настройки %1: \"%2\"").arg(key, ReadProjectSetting(db, key)));
    return *v;
}

std::vector<CostBand> readScale(sqlite3* db)
{
    // The bands must come in ascending order, because the first bound above the area wins. A bound
    // read as 0 matches no positive area. "Do" is quoted because DO is an SQL keyword.
    std::vector<CostBand> bands;
    // A bound or cost stored as no number counts as an empty one (0).
    SqlStatement st(db, QStringLiteral("SELECT \"Do\", Cost, PerGa FROM MejCosts ORDER BY NUM(\"Do\")"));
    while (st.step())
        bands.push_back({st.number(0).value_or(0), st.number(1).value_or(0), st.value(2).toBool()});
    return bands;
}

} // namespace

double WrittenNumber(double v)
{
    // The few numbers of a rule come again for every parcel: each is
    // written once (per thread), then reused.
    struct Entry {
        double in = 0, out = 0;
    };
    constexpr int kKept = 8;
    thread_local Entry kept[kKept];
    thread_local int count = 0, next = 0;
    // Comparing bytes tells 0.0 from -0.0 and lets a NaN find its own entry, which == would not.
    for (int i = 0; i < count; ++i)
        if (std::memcmp(&kept[i].in, &v, sizeof v) == 0)
            return kept[i].out;
    // Writes the number and reads it back: 0.12345678 becomes 0.123457. An infinity is kept as it
    // is.
    const double out = std::isinf(v) ? v : ParseNumberC(lf(v)).value_or(v);
    kept[next] = {v, out};
    // When all eight places are taken, the oldest entry is overwritten.
    next = (next + 1) % kKept;
    count = std::min(count + 1, kKept);
    return out;
}

double BandUpperBound(const CostBand& band)
{
    return WrittenNumber(band.upperHa * 10000);
}

QString BandCostExpression(const CostBand& band, const QString& area)
{
    // The point in "10000." keeps the division real even for an integer area.
    return band.perHectare ? area + QStringLiteral("/10000.*") + lf(band.cost) : lf(band.cost);
}

QString ScaleExpression(const std::vector<CostBand>& bands, const QString& area,
                        const std::function<QString(const CostBand&)>& term, const QString& beyond)
{
    // Bounds of 0.1 and 0.5 ha give IIF(Area < 1000.000000, t1, IIF(Area < 5000.000000, t2,
    // beyond)), with one closing bracket per band; without bands only `beyond` is left.
    QString expr;
    for (const CostBand& b : bands)
        expr += QStringLiteral("IIF(%1 < %2, %3, ").arg(area, lf(b.upperHa * 10000), term(b));
    return expr + beyond + QString(qsizetype(bands.size()), u')');
}

QString TotalCostExpression(const MinimumCostRule& rule, const QString& operand, const QString& area)
{
    const QString& c = operand;
    if (rule.choice == 1)
        return QStringLiteral("IIF(%1 < %3*%2, %3*%2, %1)").arg(c, lf(rule.enterSCCost6), area);
    if (rule.choice == 0)
        return QStringLiteral("IIF(%1 < %2, %2, %1)").arg(c, lf(rule.enterCost6));
    return ScaleExpression(
        rule.bands, area,
        [&](const CostBand& b) { return QStringLiteral("IIF(%1 < %2, %2, %1)").arg(c, BandCostExpression(b, area)); },
        c);
}

QString TotalCostExpression(int choice, double enterCost6, double enterSCCost6, const std::vector<CostBand>& bands,
                            bool useServitut)
{
    return TotalCostExpression(MinimumCostRule{choice, enterCost6, enterSCCost6, bands},
                               useServitut ? QStringLiteral("ServitutCost") : QStringLiteral("ServitutCost2"));
}

MinimumCostRule ReadMinimumCostRule(const QSqlDatabase& db, QString& warning)
{
    MinimumCostRule rule;
    warning.clear();
    const IntSetting choice = ReadTypeCost6Setting(db);
    if (!choice.value) {
        // With -1 and no bands, TotalCostExpression returns the operand unchanged.
        rule.choice = -1;
        // ReadCostChainSettings relies on both texts being equal to avoid showing the message
        // twice.
        rule.error = warning = choice.error;
        return rule;
    }
    rule.choice = *choice.value;
    if (rule.choice == 0)
        rule.enterCost6 = settingNumber(db, QStringLiteral("EnterCost6"));
    else if (rule.choice == 1)
        rule.enterSCCost6 = settingNumber(db, QStringLiteral("EnterSCCost6"));
    else {
        rule.bands = readScale(SqliteHandle(db));
        // The rule by parcel takes the scale only when it has one.
        if (rule.bands.empty() && rule.choice == 3)
            warning = emptyScaleMessage();
    }
    return rule;
}
