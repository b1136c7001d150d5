/*
 * Names, deletes and excludes rows of Analogs through SQL on the caller's connection. The two
 * naming functions only read and return text, an empty one meaning no free name in the first and
 * no objection in the second. The two writing functions ask ChangeRefusal first and throw before
 * touching a row, then work inside a Savepoint that is released as their last step.
 */
#include "market_model/analogs/AnalogRules.h"

#include "shell/Database.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"

QString NextAnalogName(sqlite3* db, int shownCount)
{
    SqlStatement taken(db, QStringLiteral("SELECT 1 FROM Analogs WHERE Name = ?"));
    for (int n = shownCount + 1; n <= shownCount + 100; ++n) {
        const QString name = QStringLiteral("Аналог %1").arg(n, 4, 10, QLatin1Char('0'));
        // One prepared statement serves every try, so it is reset before the next name is bound.
        // With shownCount 7 the first try is "Аналог 0008".
        taken.reset();
        taken.bind(1, name);
        if (!taken.step())
            return name;
    }
    return QString();
}

QString AnalogNameRefusal(sqlite3* db, qint64 id, const QVariant& name)
{
    // NULL and an empty text are the same name here, as IFNULL makes them for the stored rows.
    const QString text = name.isNull() ? QString() : name.toString();
    const QVariant other = QueryValue(
        db, QStringLiteral("SELECT ID FROM Analogs WHERE IFNULL(Name, '') = ? AND ID <> ? LIMIT 1"), {text, id});
    if (other.isNull())
        return {};
    if (text.isEmpty())
        return QStringLiteral("Объект-аналог без наименования уже есть. Введите наименование объекта-аналога.");
    return QStringLiteral("Объект-аналог с наименованием \"%1\" уже есть. Введите другое наименование.").arg(text);
}

int DeleteShownAnalogs(const Session& session, sqlite3* db, const QString& shownSql,
                       const std::map<QString, QVariant>& parameters)
{
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    Savepoint transaction(db);
    SqlStatement st(
        db, QStringLiteral("DELETE FROM Analogs WHERE ID IN (SELECT ID FROM (") + shownSql + QStringLiteral("))"));
    for (const auto& [name, value] : parameters)
        st.bind(name, value);
    const int n = st.exec();
    transaction.release();
    return n;
}

std::optional<bool> ToggleAnalogExclusion(const Session& session, sqlite3* db, qint64 id)
{
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    Savepoint transaction(db);
    // NULL and 0 become 1, 1 becomes 0; no updated row means no such ID.
    if (ExecSql(db, QStringLiteral("UPDATE Analogs SET \"Exclude\" = NOT COALESCE(\"Exclude\", 0) WHERE ID = ?"), {id})
        == 0)
        return std::nullopt;
    const bool excluded = QueryValue(db, QStringLiteral("SELECT \"Exclude\" FROM Analogs WHERE ID = ?"), {id}).toBool();
    transaction.release();
    return excluded;
}
