#include "shell/data/CostExpression.h"

#include <QRegularExpression>

#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/data/FactorHelpers.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

QString lf(double v)
{
    return QString::asprintf("%lf", v);
}

const QString& emptyScaleMessage()
{
    static const QString m = QStringLiteral("Заполните таблицу \"Стоимость межевания\"!!!");
    return m;
}

double settingNumber(const QString& key)
{
    const std::optional<double> v = ReadProjectNumber(dm->database(), key);
    if (!v)
        throw DatabaseError(
            QStringLiteral("Неверное значение настройки %1: \"%2\"").arg(key, ReadProjectSetting(dm->database(), key)));
    return *v;
}

std::vector<CostBand> readScale()
{
    std::vector<CostBand> bands;
    DataSet* q = dm->ADOQuery;
    q->close();
    q->setSql(QStringLiteral("SELECT * FROM MejCosts ORDER BY \"Do\""));
    q->open();
    for (q->first(); !q->eof(); q->next())
        bands.push_back({q->fieldByName(QStringLiteral("Do"))->asFloat(),
                         q->fieldByName(QStringLiteral("Cost"))->asFloat(),
                         q->fieldByName(QStringLiteral("PerGa"))->asBoolean()});
    return bands;
}

QString numberText(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

QString TotalCostExpression(int choice, double enterCost6, double enterSCCost6, const std::vector<CostBand>& bands,
                            bool useServitut)
{
    const QString c = useServitut ? QStringLiteral("ServitutCost") : QStringLiteral("ServitutCost2");
    if (choice == 1)
        return QStringLiteral("IIF(%1 < Area*%2, Area*%2, %1)").arg(c, lf(enterSCCost6));
    if (choice == 0)
        return QStringLiteral("IIF(%1 < %2, %2, %1)").arg(c, lf(enterCost6));
    if (bands.empty())
        return c;
    QStringList terms;
    for (const CostBand& b : bands) {
        const QString cost = b.perHectare ? QStringLiteral("Area/10000.*") + lf(b.cost) : lf(b.cost);
        const QString inner = QStringLiteral("IIF(%1 < %2, %2, %1)").arg(c, cost);
        terms << QStringLiteral("IIF(Area < %1, %2").arg(lf(b.upperHa * 10000), inner);
    }
    return terms.join(QStringLiteral(", ")) + QStringLiteral(", ") + c + QString(int(bands.size()), u')');
}

QString BuildTotalCostExpr(bool useServitut)
{
    const int choice = ReadTypeCost6(dm->database());
    double cost = 0, specific = 0;
    std::vector<CostBand> bands;
    if (choice == 0)
        cost = settingNumber(QStringLiteral("EnterCost6"));
    else if (choice == 1)
        specific = settingNumber(QStringLiteral("EnterSCCost6"));
    else {
        bands = readScale();
        if (bands.empty())
            ShowMessageBox(emptyScaleMessage(), MSG_ERROR);
    }
    return TotalCostExpression(choice, cost, specific, bands, useServitut);
}

void CheckCostScaleForChoice(int choice)
{
    if (choice >= 2 && QueryValue(dm->handle(), QStringLiteral("SELECT count(*) FROM MejCosts")).toInt() == 0)
        throw DatabaseError(emptyScaleMessage());
}

QString GroupWhereClause(const std::vector<GroupRange>& ranges, const std::function<QString(qint64)>& columnOf,
                         const std::function<double(const QString&)>& largestValueOf)
{
    QString clause = QStringLiteral(" WHERE ((");
    bool any = false;
    qint64 previous = -1;
    for (const GroupRange& r : ranges) {
        if (!r.splits)
            continue;
        const QString column = columnOf(r.factorId);
        if (clause.size() > 15)
            clause += r.factorId == previous ? QStringLiteral(" OR (") : QStringLiteral(") AND ((");
        const double largest = largestValueOf(column);
        clause += column + QStringLiteral(" >= ") + numberText(r.minValue) + QStringLiteral(" AND ") + column
            + (r.maxValue >= largest ? QStringLiteral(" <= ") : QStringLiteral(" < ")) + numberText(r.maxValue)
            + QStringLiteral(") ");
        previous = r.factorId;
        any = true;
    }
    return any ? clause + QStringLiteral(") ") : QString();
}

QString BuildGroupWhere(qint64 groupId)
{
    DataSet* g = dm->adsGroupFactors;
    const int recNo = g->recordCount() > 0 ? g->recNo() : 0;
    g->disableControls();
    const QString filter = g->filter();
    const bool wasFiltered = g->filtered();
    const QVariant oldGroup = g->param(QStringLiteral("gID"));
    bool reopened = false;
    // The dataset shows the same group, filter and row afterwards, also when
    // the clause cannot be built.
    auto restore = [&] {
        if (reopened && !oldGroup.isNull() && oldGroup.toLongLong() != 0) {
            g->close();
            g->setParam(QStringLiteral("gID"), oldGroup);
            g->open();
        }
        if (wasFiltered) {
            g->setFilter(filter);
            g->setFiltered(true);
        }
        if (recNo > 0 && g->recordCount() > 0)
            g->setRecNo(recNo);
        g->enableControls();
    };
    try {
        if (wasFiltered)
            g->setFiltered(false);
        if (groupId != 0 && oldGroup.toLongLong() != groupId) {
            g->close();
            g->setParam(QStringLiteral("gID"), groupId);
            g->open();
            reopened = true;
        }
        std::vector<GroupRange> ranges;
        for (g->first(); !g->eof(); g->next())
            ranges.push_back({g->fieldByName(QStringLiteral("FactorID"))->asLargeInt(),
                              g->fieldByName(QStringLiteral("Break"))->asBoolean(),
                              g->fieldByName(QStringLiteral("MinValue"))->asFloat(),
                              g->fieldByName(QStringLiteral("MaxValue"))->asFloat()});
        static const QRegularExpression plainColumn(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        const QString result = GroupWhereClause(
            ranges,
            [](qint64 factorId) {
                DataSet* f = dm->adtFactors;
                if (!f->locate(QStringLiteral("ID"), {factorId}))
                    throw DatabaseError(QStringLiteral("Не найден фактор стоимости %1").arg(factorId));
                const QString source = f->fieldByName(QStringLiteral("DataSource"))->asString();
                if (source == QLatin1String("User"))
                    return (f->fieldByName(QStringLiteral("Numeric"))->asBoolean() ? QStringLiteral("Type3.FF")
                                                                                   : QStringLiteral("Type3.FI"))
                        + QString::number(factorId);
                // A parcel column named by the factor; nothing else goes into the text.
                if (!plainColumn.match(source).hasMatch())
                    throw DatabaseError(
                        QStringLiteral("Неверный источник данных фактора %1: \"%2\"").arg(factorId).arg(source));
                return source;
            },
            [](const QString& column) { return GetType3MaxValue(column); });
        restore();
        return result;
    } catch (...) {
        restore();
        throw;
    }
}
