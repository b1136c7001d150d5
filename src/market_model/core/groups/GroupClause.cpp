#include "market_model/groups/GroupClause.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sqlite3.h>

#include "market_model/FactorHelpers.h"
#include "shell/Database.h"
#include "shell/data/ReadTransaction.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

namespace {

// What SQLite reads a number's text as, on a connection of its own: its
// reading is not the nearest double for every text (numbers below about
// 1e-290 mostly), and a clause must hold the stored bound itself.
std::optional<double> sqliteReads(const QByteArray& text)
{
    struct Connection {
        sqlite3* db = nullptr;
        Connection() { sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr); }
        ~Connection() { sqlite3_close(db); }
    };
    thread_local Connection connection;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(connection.db, QByteArray("SELECT " + text).constData(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::nullopt;
    }
    std::optional<double> value;
    // A whole number's text is an integer, compared exactly with a column's double.
    constexpr qint64 kExactInteger = qint64(1) << 53;
    if (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) == SQLITE_FLOAT)
            value = sqlite3_column_double(st, 0);
        else if (sqlite3_column_type(st, 0) == SQLITE_INTEGER && std::abs(sqlite3_column_int64(st, 0)) <= kExactInteger)
            value = double(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return value;
}

// A bound in the clause, read by SQLite as exactly the stored double: the
// shortest text that gives the double back, or, where SQLite would read that
// text as a neighbour, the double's whole significand scaled by powers of
// two, which SQLite computes without rounding. An infinite bound is SQLite's
// own infinity, never the text "inf" (which would read as a column).
QString numberText(double v)
{
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
    if (v == 0)
        return QStringLiteral("0");
    char buffer[32];
    const std::to_chars_result r = std::to_chars(std::begin(buffer), std::end(buffer), v);
    const QByteArray shortest(buffer, int(r.ptr - buffer));
    if (sqliteReads(shortest) == v)
        return QString::fromLatin1(shortest);
    int exponent = 0;
    const double fraction = std::frexp(v, &exponent); // v = fraction * 2^exponent, 0.5 <= |fraction| < 1
    auto significand = qint64(std::ldexp(fraction, 53));
    exponent -= 53;
    for (; significand % 2 == 0; significand /= 2)
        ++exponent;
    QString text = QStringLiteral("(CAST(%1 AS REAL)").arg(significand);
    // Steps of 2^62, a whole number SQLite holds exactly; every partial
    // product lies between the significand and the bound, so none rounds.
    while (exponent != 0) {
        const int step = std::min(std::abs(exponent), 62);
        text += (exponent > 0 ? QStringLiteral("*") : QStringLiteral("/")) + QString::number(qint64(1) << step);
        exponent += exponent > 0 ? -step : step;
    }
    return text + QStringLiteral(")");
}

} // namespace

std::vector<RangeTest> GroupRangeTests(const std::vector<GroupRange>& ranges,
                                       const std::function<QString(qint64)>& columnOf,
                                       const std::function<double(const QString&)>& largestValueOf)
{
    std::vector<RangeTest> tests;
    for (const GroupRange& r : ranges) {
        if (!r.splits)
            continue;
        RangeTest t;
        t.factorId = r.factorId;
        t.column = columnOf(r.factorId);
        if (!r.hasBounds()) {
            t.low = HUGE_VAL;
            t.high = -HUGE_VAL;
            tests.push_back(std::move(t));
            continue;
        }
        t.low = *r.minValue;
        t.high = *r.maxValue;
        // A range of a single value holds it unless a range starts there;
        // another range holds its upper bound only as the last of its split.
        if (t.low == t.high) {
            t.highIncluded = !(r.nextStart && *r.nextStart == t.high);
        } else {
            const double largest = largestValueOf(t.column);
            t.highIncluded = !(r.nextStart && *r.nextStart <= largest) && t.high >= largest;
        }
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

std::vector<GroupRange> ReadGroupRanges(sqlite3* db, qint64 groupId, StatementCache* cache)
{
    std::vector<GroupRange> ranges;
    SqlStatement st(cache, db,
                    QStringLiteral("WITH RECURSIVE up(id) AS (SELECT ParentID FROM Groups3 WHERE ID = ?1 UNION "
                                   "SELECT g.ParentID FROM Groups3 g JOIN up ON g.ID = up.id)\n"
                                   "SELECT FactorID, \"Break\", MinValue, MaxValue, ")
                        + NextRangeStartSql()
                        + QStringLiteral("\nFROM GroupFactors GF WHERE GroupID = ?1 AND Derive = TRUE ORDER BY FactorID, ID"));
    st.bind(1, groupId);
    while (st.step())
        ranges.push_back({st.int64(0), StoredFlag(st.value(1)), st.number(2), st.number(3), st.number(4)});
    return ranges;
}

QString GroupRangesRefusal(sqlite3* db, qint64 groupId, const std::vector<GroupRange>& ranges)
{
    if (std::any_of(ranges.begin(), ranges.end(), [](const GroupRange& r) { return r.splits; }))
        return {};
    SqlStatement st(db, QStringLiteral("SELECT ParentID, \"Name\" FROM Groups3 WHERE ID = ?"));
    st.bind(1, groupId);
    if (!st.step())
        return QStringLiteral("Группа %1 удалена из проекта: ее участки не выбираются").arg(groupId);
    if (st.value(0).isNull() || st.int64(0) == 0)
        return {};
    return QStringLiteral("У группы \"%1\" нет диапазонов факторов, ограничивающих ее участки: ее участки не "
                          "выбираются")
        .arg(st.value(1).toString());
}

QString NextRangeStartSql()
{
    // A range of the same bounds is the range itself (copied down the tree)
    // or its twin: a range of a single value follows neither.
    return QStringLiteral("(SELECT MIN(S.MinValue) FROM up CROSS JOIN GroupFactors S ON S.GroupID = up.id WHERE "
                          "+S.FactorID = GF.FactorID AND S.Derive = FALSE AND S.MinValue >= GF.MaxValue AND NOT "
                          "(S.MinValue = GF.MinValue AND S.MaxValue = GF.MaxValue))");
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
        return (StoredFlag(f.value(1)) ? QStringLiteral("Type3.FF") : QStringLiteral("Type3.FI"))
            + QString::number(factorId);
    // A parcel column named by the factor; nothing else goes into the text.
    if (!plainColumn.match(source).hasMatch())
        throw DatabaseError(
            QStringLiteral("Неверный источник данных фактора %1: \"%2\"").arg(QString::number(factorId), source));
    return source;
}

QString BuildGroupWhere(sqlite3* db, qint64 groupId)
{
    const ReadTransaction read(db);
    const std::vector<GroupRange> ranges = ReadGroupRanges(db, groupId);
    if (const QString refusal = GroupRangesRefusal(db, groupId, ranges); !refusal.isEmpty())
        throw DatabaseError(refusal + u'.');
    return GroupWhereClause(
        ranges, [db](qint64 factorId) { return GroupFactorColumn(db, factorId); },
        [db](const QString& column) { return GetType3MaxValue(db, column); });
}

SubgroupRanges GroupRangeSource::subgroupRanges(sqlite3* db, const std::vector<SubgroupLeaf>& leaves) const
{
    SubgroupRanges out;
    QHash<qint64, QString> columnOfFactor;
    std::vector<std::vector<GroupRange>> ranges(leaves.size());
    StatementCache cache(db);
    for (size_t k = 0; k < leaves.size(); ++k) {
        const std::vector<GroupRange> read = ReadGroupRanges(db, leaves[k].id, &cache);
        out.leftOut << GroupRangesRefusal(db, leaves[k].id, read);
        if (!out.leftOut.back().isEmpty()) {
            out.leftOut.back() += QStringLiteral(". Подгруппа не учтена.");
            continue;
        }
        for (const GroupRange& r : read) {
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
