#include "shell/data/StoredResult.h"

#include <cmath>

#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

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

QStringList ClearNonFiniteResults(sqlite3* db, const QString& table, const QStringList& columns,
                                  const QString& nameExpression, const QString& where, const QVariantList& values)
{
    QStringList tests, selected, cleared;
    for (const QString& c : columns) {
        const QString column = QuoteIdent(c);
        tests << QStringLiteral("(%1 IS NOT NULL AND NUM(%1) IS NULL)").arg(column);
        selected << column;
        cleared << column + QStringLiteral(" = NULL");
    }
    const QString bad = QStringLiteral("(%1) AND (%2)").arg(where, tests.join(QStringLiteral(" OR ")));
    QStringList lines;
    {
        SqlStatement st(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4")
                                .arg(nameExpression, selected.join(QStringLiteral(", ")), QuoteIdent(table), bad));
        st.bindAll(values);
        while (st.step())
            for (int i = 0; i < columns.size(); ++i)
                if (IsStoredNotNumber(st.handle(), i + 1)) {
                    lines << NonFiniteResultLine(st.value(0).toString(), columns[i]);
                    break;
                }
    }
    if (!lines.isEmpty())
        ExecSql(db,
                QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(QuoteIdent(table), cleared.join(QStringLiteral(", ")), bad),
                values);
    return lines;
}
