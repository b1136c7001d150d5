/*
 * Turns the value ranges that define a group into the text of an SQL WHERE clause. BuildGroupWhere
 * reads the ranges, has each factor's column and largest value looked up, and passes them through
 * GroupRangeTests to GroupWhereClause. Ranges of one factor are joined by OR and different factors
 * by AND, which works only while the ranges of a factor stand next to each other.
 */
#include "shell/data/CostExpression.h"

#include <QRegularExpression>

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/data/FactorHelpers.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

// Fifteen significant digits hide binary noise: 0.1 + 0.2 is written as 0.3. The decimal point
// does not depend on the locale, as SQL requires.
QString numberText(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

std::vector<RangeTest> GroupRangeTests(const std::vector<GroupRange>& ranges,
                                       const std::function<QString(qint64)>& columnOf,
                                       const std::function<double(const QString&)>& largestValueOf)
{
    // A bound is the number its text in the clause stands for.
    const auto asWritten = [](double v) { return numberText(v).toDouble(); };
    std::vector<RangeTest> tests;
    for (const GroupRange& r : ranges) {
        if (!r.splits)
            continue;
        RangeTest t;
        t.factorId = r.factorId;
        t.column = columnOf(r.factorId);
        t.low = asWritten(r.minValue);
        t.high = asWritten(r.maxValue);
        // With ranges 0 to 10 and 10 to 20 and a largest value of 20, the value 10 belongs to the
        // second range only, and 20 is still included there.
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
        // The opening text has 9 characters, so the first test gets no separator; one test makes
        // the clause longer than 15. Column A with 0 to 10 and 10 to 20, then B with 5 to 7, gives
        // ((A 0-10) OR (A 10-20)) AND ((B 5-7)).
        if (clause.size() > 15)
            clause += t.factorId == previous ? QStringLiteral(" OR (") : QStringLiteral(") AND ((");
        clause += t.column + QStringLiteral(" >= ") + numberText(t.low) + QStringLiteral(" AND ") + t.column
            + (t.highIncluded ? QStringLiteral(" <= ") : QStringLiteral(" < ")) + numberText(t.high)
            + QStringLiteral(") ");
        previous = t.factorId;
    }
    // Without tests the result is empty, not an unfinished WHERE, so the query stays unrestricted.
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
    // Ordering by FactorID keeps a factor's ranges adjacent, as GroupWhereClause needs.
    SqlStatement st(db,
                    QStringLiteral("SELECT FactorID, \"Break\", MinValue, MaxValue FROM GroupFactors\n"
                                   "WHERE GroupID = ? AND Derive = TRUE ORDER BY FactorID, ID"));
    st.bind(1, groupId);
    while (st.step())
        ranges.push_back({st.int64(0), st.value(1).toBool(), st.value(2).toDouble(), st.value(3).toDouble()});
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
    // Factor 7 is read from Type3.FF7 when numeric and from Type3.FI7 otherwise.
    if (source == QLatin1String("User"))
        return (f.value(1).toBool() ? QStringLiteral("Type3.FF") : QStringLiteral("Type3.FI"))
            + QString::number(factorId);
    // A parcel column named by the factor; nothing else goes into the text.
    if (!plainColumn.match(source).hasMatch())
        throw DatabaseError(QStringLiteral("Неверный источник данных фактора %1: \"%2\"").arg(factorId).arg(source));
    return source;
}

// A missing factor or an unusable column name throws DatabaseError from here.
QString BuildGroupWhere(sqlite3* db, qint64 groupId)
{
    return GroupWhereClause(
        ReadGroupRanges(db, groupId), [db](qint64 factorId) { return GroupFactorColumn(db, factorId); },
        [db](const QString& column) { return GetType3MaxValue(db, column); });
}
