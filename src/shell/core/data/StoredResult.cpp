/*
 * Keeps results that are not finite out of the tables, and names the object and column concerned.
 * Values computed in C++ are tested one by one before they are bound. Values computed in SQL go
 * through one nested SELECT that marks the bad rows; it is run first to collect the protocol lines
 * and then again as the source of the UPDATE.
 */
#include "shell/data/StoredResult.h"

#include <cmath>

#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

// With SCCost 5 and Cost infinite the answer is "Cost"; if both are infinite it is "SCCost", the
// first in the list.
std::optional<QString> NonFiniteResult(std::initializer_list<ResultValue> values)
{
    for (const ResultValue& v : values)
        if (!std::isfinite(v.value))
            return QString::fromLatin1(v.column);
    return std::nullopt;
}

QString NonFiniteResultLine(const QString& object, const QString& column)
{
    return QStringLiteral("%1: значение %2 не является конечным числом, результаты не записаны.").arg(object, column);
}

// At least one column is needed, as the lists joined into the SQL would otherwise be empty.
QStringList WriteFiniteResults(sqlite3* db, const QString& table, const std::vector<ResultExpression>& columns,
                               const QVariantList& values, const QString& nameExpression, const QString& where,
                               const QVariantList& whereValues)
{
    // The values computed once per row, beside the row's name; "bad" when
    // one of them is there but no finite number.
    QStringList computed, tests, assigned;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const QString v = QStringLiteral("v%1").arg(i);
        computed << QStringLiteral("(%1) AS %2").arg(columns[i].expression, v);
        // An expression that gives NULL is not bad: NULL is written and no line is added for it.
        tests << QStringLiteral("(%1 IS NOT NULL AND NUM(%1) IS NULL)").arg(v);
        assigned << QStringLiteral("%1 = iif(r.bad, NULL, r.%2)").arg(QuoteIdent(columns[i].column), v);
    }
    // The column expressions stand before the condition, so their values are bound first. The name
    // expression stands before both and must hold no positional placeholder, which would shift the
    // rest.
    const QString rows = QStringLiteral("SELECT rowid AS id, %1 AS name, %2 FROM %3 WHERE %4")
                             .arg(nameExpression, computed.join(QStringLiteral(", ")), QuoteIdent(table), where);
    const QString checked = QStringLiteral("SELECT *, (%1) AS bad FROM (%2)").arg(tests.join(QStringLiteral(" OR ")), rows);
    QStringList lines;
    {
        // The bad rows are read before the UPDATE, because the expressions may use columns it
        // overwrites. The inner scope finalises the statement before the write starts.
        SqlStatement st(db, QStringLiteral("SELECT name, * FROM (%1) WHERE bad").arg(checked));
        st.bindAll(values + whereValues);
        while (st.step())
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (IsStoredNotNumber(st.handle(), int(i) + 3)) { // name, *: id, name, v0...
                    lines << NonFiniteResultLine(st.value(0).toString(), columns[i].column);
                    // One line for a row is enough, so the first bad column ends the search.
                    break;
                }
    }
    ExecSql(db,
            QStringLiteral("UPDATE %1 SET %2 FROM (%3) AS r WHERE %1.rowid = r.id")
                .arg(QuoteIdent(table), assigned.join(QStringLiteral(", ")), checked),
            values + whereValues);
    return lines;
}
