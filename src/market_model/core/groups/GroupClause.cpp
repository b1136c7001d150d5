#include "market_model/groups/GroupClause.h"
#include "platform/NumberFormat.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "market_model/FactorHelpers.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

// A bound in the clause: 15 significant digits, or 17 where 15 would round
// past the largest number; an infinite bound is SQLite's own infinity, never
// the text "inf" (which would read as a column).
QString numberText(double v)
{
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
    // 1.79769313486232e308 would be past the largest double.
    return QString::number(v, 'g', std::fabs(v) > 1.79769313486231e308 ? 17 : 15);
}

} // namespace

std::vector<RangeTest> GroupRangeTests(const std::vector<GroupRange>& ranges,
                                       const std::function<QString(qint64)>& columnOf,
                                       const std::function<double(const QString&)>& largestValueOf)
{
    // A bound is the number its text in the clause stands for.
    const auto asWritten = [](double v) { return ParseNumberC(numberText(v)).value_or(v); };
    std::vector<RangeTest> tests;
    for (const GroupRange& r : ranges) {
        if (!r.splits)
            continue;
        RangeTest t;
        t.factorId = r.factorId;
        t.column = columnOf(r.factorId);
        t.low = asWritten(r.minValue);
        t.high = asWritten(r.maxValue);
        t.highIncluded = r.maxValue >= largestValueOf(t.column);
        tests.push_back(std::move(t));
    }
    return tests;
}

QString GroupWhereClause(const std::vector<RangeTest>& tests)
{
    QString clause = QStringLiteral(" WHERE ((");
    qint64 previous = -1;
    for (const RangeTest& t : tests) {
        if (clause.size() > 15)
            clause += t.factorId == previous ? QStringLiteral(" OR (") : QStringLiteral(") AND ((");
        clause += t.column + QStringLiteral(" >= ") + numberText(t.low) + QStringLiteral(" AND ") + t.column
            + (t.highIncluded ? QStringLiteral(" <= ") : QStringLiteral(" < ")) + numberText(t.high)
            + QStringLiteral(") ");
        previous = t.factorId;
    }
    return tests.empty() ? QString() : clause + QStringLiteral(") ");
}

QString GroupWhereClause(const std::vector<GroupRange>& ranges, const std::function<QString(qint64)>& columnOf,
                         const std::function<double(const QString&)>& largestValueOf)
{
    return GroupWhereClause(GroupRangeTests(ranges, columnOf, largestValueOf));
}

std::vector<GroupRange> ReadGroupRanges(sqlite3* db, qint64 groupId)
{
    std::vector<GroupRange> ranges;
    SqlStatement st(db,
                    QStringLiteral("SELECT FactorID, \"Break\", MinValue, MaxValue FROM GroupFactors\n"
                                   "WHERE GroupID = ? AND Derive = TRUE ORDER BY FactorID, ID"));
    st.bind(1, groupId);
    while (st.step())
        ranges.push_back({st.int64(0), st.value(1).toBool(), st.number(2).value_or(0.0), st.number(3).value_or(0.0)});
    return ranges;
}

QString GroupFactorColumn(sqlite3* db, qint64 factorId)
{
    static const QRegularExpression plainColumn(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    SqlStatement f(db, QStringLiteral("SELECT DataSource, Numeric FROM Factors WHERE ID = ?"));
    f.bind(1, factorId);
    if (!f.step())
        throw DatabaseError(QStringLiteral("Не найден фактор стоимости %1").arg(factorId));
    const QString source = f.value(0).toString();
    if (source == QLatin1String("User"))
        return (f.value(1).toBool() ? QStringLiteral("Type3.FF") : QStringLiteral("Type3.FI"))
            + QString::number(factorId);
    // A parcel column named by the factor; nothing else goes into the text.
    if (!plainColumn.match(source).hasMatch())
        throw DatabaseError(
            QStringLiteral("Неверный источник данных фактора %1: \"%2\"").arg(QString::number(factorId), source));
    return source;
}

QString BuildGroupWhere(sqlite3* db, qint64 groupId)
{
    return GroupWhereClause(
        ReadGroupRanges(db, groupId), [db](qint64 factorId) { return GroupFactorColumn(db, factorId); },
        [db](const QString& column) { return GetType3MaxValue(db, column); });
}

SubgroupRanges GroupRangeSource::subgroupRanges(sqlite3* db, const std::vector<SubgroupLeaf>& leaves) const
{
    SubgroupRanges out;
    QHash<qint64, QString> columnOfFactor;
    std::vector<std::vector<GroupRange>> ranges(leaves.size());
    for (size_t k = 0; k < leaves.size(); ++k)
        for (const GroupRange& r : ReadGroupRanges(db, leaves[k].id)) {
            if (!r.splits)
                continue;
            if (!columnOfFactor.contains(r.factorId)) {
                const QString column = GroupFactorColumn(db, r.factorId);
                if (!out.columns.contains(column))
                    out.columns << column;
                columnOfFactor.insert(r.factorId, column);
            }
            ranges[k].push_back(r);
        }
    out.ofLeaf = [ranges = std::move(ranges), columnOfFactor,
                  columns = out.columns](int leaf, const std::vector<std::optional<double>>& largest) {
        const std::vector<RangeTest> tests = GroupRangeTests(
            ranges[size_t(leaf)], [&](qint64 factorId) { return columnOfFactor.value(factorId); },
            [&](const QString& column) {
                const std::optional<double>& most = largest[size_t(columns.indexOf(column))];
                return most ? *most : -std::numeric_limits<double>::infinity();
            });
        std::vector<std::vector<SubgroupRange>> factors;
        qint64 previous = -1;
        for (const RangeTest& t : tests) {
            if (t.factorId != previous)
                factors.emplace_back();
            previous = t.factorId;
            factors.back().push_back({int(columns.indexOf(t.column)), t.low, t.high, t.highIncluded});
        }
        return factors;
    };
    return out;
}
