/*
 * Carries out adding, changing or deleting a value factor as a single transaction.
 * ApplyFactorChange drives it: it reads the stored row where there is one, writes the factor and
 * its values, and compares the kinds before and after to find the columns to drop or add; when the
 * columns stay, it rewrites stored codes instead. These statements are collected in a list that
 * StatementProgress first weighs and then runs, so progress and cancelling reach inside the slow
 * ones. Group ranges and the deletion of the Factors row follow. FactorChangeJob adds the
 * permission check and turns exceptions into job results.
 */
#include "market_model/factors/FactorChange.h"
#include "platform/NumberFormat.h"

#include "market_model/FactorHelpers.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/SqlStatement.h"

#include <sqlite3.h>

#include <QSet>
#include <cmath>
#include <optional>

namespace {

// Both tables carry the same factor columns, so DDL and code rewrites loop over this list. The
// names go into the SQL unquoted and tableOf finds them by splitting at spaces, so they must stay
// plain identifiers.
const QStringList kFactorTables = {QStringLiteral("Type3"), QStringLiteral("Analogs")};

// Builds one statement per column and table, columns in the outer loop. Adding qualitative factor
// 12 gives FI12 in Type3, FI12 in Analogs, then VID12 in Type3 and VID12 in Analogs.
QStringList columnsSql(qint64 id, bool numeric, bool add)
{
    const QString verb = add ? QStringLiteral("ADD COLUMN ") : QStringLiteral("DROP COLUMN ");
    // names and types are matched by index: entry 0 is FF or FI, entry 1 is VID. A numeric factor
    // has one name, so the second type is not reached.
    const QStringList names = FactorColumnNames(id, numeric);
    // Each column keeps the rule of a stored number (NumberChecks.h).
    const QStringList types = {numeric ? QStringLiteral("DOUBLE") : QStringLiteral("INT"), QStringLiteral("INT")};
    QStringList sql;
    for (int i = 0; i < names.size(); ++i)
        for (const QString& table : kFactorTables)
            sql << QStringLiteral("ALTER TABLE ") + table + u' ' + verb
                    + (add ? NumberColumnDefinition(table, names[i], types[i]) : names[i]);
    return sql;
}

// The table an ALTER TABLE or UPDATE statement works on.
QString tableOf(const QString& sql)
{
    // Relies on the exact shape of the statements built in this file: the table is the third word
    // of "ALTER TABLE Type3 ..." and the second of "UPDATE Type3 ...". A quoted name would come
    // back with its quotes and match neither table.
    const QStringList words = sql.split(u' ', Qt::SkipEmptyParts);
    if (words.size() > 2 && words[0] == QLatin1String("ALTER"))
        return words[2];
    if (words.size() > 1 && words[0] == QLatin1String("UPDATE"))
        return words[1];
    return {};
}

// Reports the statements' progress from inside them through SQLite's
// progress handler, and cancels them when the feedback is cancelled. A
// statement that rewrites a table is weighed by its rows and columns.
class StatementProgress {
public:
    StatementProgress(sqlite3* db, Feedback* feedback) : db_(db), feedback_(feedback)
    {
        // The handler is installed only with a feedback, which is why tick() uses feedback_
        // without a null check. It is active from here on, so it also fires in statements that Run
        // does not execute.
        if (feedback_)
            check_.emplace(db_, kOps, [this] { return tick(); });
    }
    // The installed callback captures this, so a copy would leave it pointing at the first object.
    StatementProgress(const StatementProgress&) = delete;
    StatementProgress& operator=(const StatementProgress&) = delete;

    // The weights of the statements about to run, in order.
    void Plan(const std::vector<BoundStatement>& statements)
    {
        weights_.clear();
        total_ = 0;
        // Weights are stored by position, so Run must get the same list in the same order as Plan.
        for (const BoundStatement& statement : statements) {
            const QString& sql = statement.sql;
            qint64 w = 1;
            const QString table = tableOf(sql);
            // DROP COLUMN and UPDATE are weighed by table size; another statement, such as ADD
            // COLUMN, keeps the weight 1.
            const bool rewrites = sql.contains(QLatin1String("DROP COLUMN")) || sql.startsWith(QLatin1String("UPDATE"));
            if (feedback_ && rewrites && !table.isEmpty()) {
                // The largest key stands for the rows: counting them would read the table.
                const qint64 rows
                    = QueryValue(db_, QStringLiteral("SELECT MAX(rowid) FROM ") + QuoteIdent(table)).toLongLong();
                const qint64 columns
                    = QueryValue(db_, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?)"), {table})
                          .toLongLong();
                // With a largest key of 1,000,000 and 30 columns the weight is 1,000,000 * 38 =
                // 38,000,000. An empty table has no largest key, giving 0 rows, and the minimum of
                // 1 keeps the statement in the total.
                w = std::max<qint64>(1, rows * (columns + 8));
            }
            weights_.push_back(w);
            total_ += w;
        }
        done_ = 0;
        current_ = 0;
    }
    void Run(const std::vector<BoundStatement>& statements)
    {
        for (size_t i = 0; i < statements.size(); ++i) {
            inStatement_ = 0;
            if (feedback_) {
                feedback_->SetStatus(statusOf(statements[i].sql));
                feedback_->SetProgress(done_, total_);
            }
            // Throws when the statement fails, also when tick() stopped it; the rest of the list
            // is then not run, and the caller's savepoint undoes what ran.
            ExecSql(db_, statements[i].sql, statements[i].values);
            // The full weight is added whatever number of steps was counted, so an estimate that
            // was off does not carry over to the next statement.
            done_ += i < weights_.size() ? weights_[i] : 1;
            ++current_;
        }
        if (feedback_)
            feedback_->SetProgress(total_, total_);
    }

private:
    static constexpr int kOps = 4000;
    // Every kOps steps of a statement: true when it is to stop.
    bool tick()
    {
        if (feedback_->IsCanceled())
            return true;
        inStatement_ += kOps;
        // A tick from a statement outside the plan finds no weight and counts as 1.
        const qint64 w = current_ < weights_.size() ? weights_[current_] : 1;
        // Steps are set against the weight as if they were the same unit, which is only an
        // estimate. The share of a running statement therefore stops at 99% of its weight: for
        // 38,000,000 at 37,620,000, until Run adds the whole.
        feedback_->SetProgress(done_ + std::min(inStatement_, w - w / 100), total_);
        return false;
    }
    static QString statusOf(const QString& sql)
    {
        const QString table = tableOf(sql);
        if (table == QLatin1String("Type3"))
            return QStringLiteral("Изменение таблицы \"3 ВР - Участки в разрезе факторов стоимости\"...");
        if (table == QLatin1String("Analogs"))
            return QStringLiteral("Изменение таблицы \"Аналоги\"...");
        return QStringLiteral("Изменение факторов стоимости...");
    }

    sqlite3* db_;
    Feedback* feedback_;
    std::vector<qint64> weights_;
    // total_ and done_ are sums of weights, done_ covering finished statements only; inStatement_
    // counts the SQLite steps of the running one and starts at 0 for each.
    qint64 total_ = 0, done_ = 0, inStatement_ = 0;
    size_t current_ = 0;
    std::optional<SqliteProgressCheck> check_; // last: it ends first
};

// Only these two fields decide the columns, so changing a name, unit or data source leads to no
// DDL.
FactorColumnsKind kindOf(const FactorRecord& f)
{
    return {f.numeric, f.standart};
}

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

qint64 insertFactor(sqlite3* db, const FactorRecord& f)
{
    // The unit is stored for a numeric factor only, and an empty one as NULL. f.id is not used:
    // SQLite assigns the ID.
    ExecSql(db,
            QStringLiteral("INSERT INTO Factors (Name, \"Numeric\", DataSource, EdIzm, Standart, Modeling) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {f.name, f.numeric ? 1 : 0, f.dataSource, f.numeric ? textOrNull(f.edIzm) : QVariant(), f.standart,
             f.modeling ? 1 : 0});
    // Must directly follow the INSERT on the same connection, as a later insert would replace this
    // value.
    return sqlite3_last_insert_rowid(db);
}

// Writes the whole row, so the caller has to pass every field, not just the changed ones. A factor
// turned qualitative loses its unit here.
void updateFactor(sqlite3* db, const FactorRecord& f)
{
    ExecSql(db,
            QStringLiteral("UPDATE Factors SET Name = ?, \"Numeric\" = ?, DataSource = ?, EdIzm = ?, Standart = ?, "
                           "Modeling = ? WHERE ID = ?"),
            {f.name, f.numeric ? 1 : 0, f.dataSource, f.numeric ? textOrNull(f.edIzm) : QVariant(), f.standart,
             f.modeling ? 1 : 0, f.id});
}

// The factor's values stored as the dialog left them; new values get their IDs.
void storeValues(sqlite3* db, qint64 factorId, const std::vector<FactorValue>& before, std::vector<FactorValue>& after)
{
    // IDs the dialog still holds. With 1, 2, 3 before and 1, 3 and a new value after, value 2 is
    // deleted, 1 and 3 are updated and the new one is inserted.
    QSet<qint64> kept;
    for (const FactorValue& v : after)
        if (v.id > 0)
            kept.insert(v.id);
    for (const FactorValue& v : before)
        if (!kept.contains(v.id))
            ExecSql(db, QStringLiteral("DELETE FROM FQValues WHERE ID = ?"), {v.id});
    for (FactorValue& v : after) {
        const QVariant code = v.code ? QVariant(*v.code) : QVariant();
        if (v.id > 0) {
            // The FactorID condition keeps an ID that belongs to another factor from being
            // overwritten.
            ExecSql(db, QStringLiteral("UPDATE FQValues SET FValue = ?, FCode = ? WHERE ID = ? AND FactorID = ?"),
                    {v.text, code, v.id, factorId});
        } else {
            ExecSql(db, QStringLiteral("INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (?, ?, ?)"),
                    {factorId, v.text, code});
            v.id = sqlite3_last_insert_rowid(db);
        }
    }
}

} // namespace

bool TableHasColumn(sqlite3* db, const QString& table, const QString& column)
{
    return !QueryValue(db, QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                       {table, column})
                .isNull();
}

std::optional<FactorRecord> ReadFactor(sqlite3* db, qint64 id)
{
    SqlStatement st(db,
                    QStringLiteral("SELECT ID, Name, \"Numeric\", EdIzm, DataSource, Standart, Modeling "
                                   "FROM Factors WHERE ID = ?"));
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    FactorRecord f;
    f.id = st.int64(0);
    f.name = st.value(1).toString();
    f.numeric = st.value(2).toBool();
    f.edIzm = st.value(3).toString();
    // A row with no stored source is read as "User", the same default FactorRecord has.
    f.dataSource = st.isNull(4) ? QStringLiteral("User") : st.value(4).toString();
    f.standart = int(st.int64(5));
    f.modeling = st.value(6).toBool();
    return f;
}

const std::vector<FactorDataSource>& FactorDataSources()
{
    static const std::vector<FactorDataSource> sources{
        {QStringLiteral("User"), QStringLiteral("Нет"), QString()},
        {QStringLiteral("Area"), QStringLiteral("Площадь участка"), QStringLiteral("Площадь участка (м2)")},
        {QStringLiteral("Cost"), QStringLiteral("Стоимость участка"), QStringLiteral("Стоимость участка (руб.)")}};
    return sources;
}

QStringList FactorColumnNames(qint64 id, bool numeric)
{
    const QString n = QString::number(id);
    if (numeric)
        return {QStringLiteral("FF") + n};
    // The order matters to columnsSql, which pairs the names with column types and runs the
    // statements in this order.
    return {QStringLiteral("FI") + n, QStringLiteral("VID") + n};
}

QStringList AddFactorColumnsSql(qint64 id, bool numeric)
{
    return columnsSql(id, numeric, true);
}

QStringList DropFactorColumnsSql(qint64 id, bool numeric)
{
    return columnsSql(id, numeric, false);
}

QStringList FactorColumnsDdl(qint64 id, const std::optional<FactorColumnsKind>& before,
                             const std::optional<FactorColumnsKind>& after)
{
    const bool had = before && before->hasColumns();
    const bool has = after && after->hasColumns();
    // Going from Standart 1 to 2 with the same kind keeps the columns and their data.
    if (had && has && before->numeric == after->numeric)
        return {};
    QStringList sql;
    // Drops come before adds. Factor 12 going from numeric to qualitative gives two drops of FF12,
    // then four adds for FI12 and VID12; the stored values are not carried over.
    if (had)
        sql << DropFactorColumnsSql(id, before->numeric);
    if (has)
        sql << AddFactorColumnsSql(id, after->numeric);
    return sql;
}

QString ValidateFactorInput(const QString& name, bool numeric, std::vector<FactorValue>& values)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Введите правильно название фактора!!!");
    // Trimming comes first so that "A" and "A " are found to be duplicates below. The caller's
    // list keeps the trimmed texts even when a later check refuses the input.
    for (FactorValue& v : values)
        v.text = v.text.trimmed();
    // Runs for numeric factors too, since the return for them comes after it. Two empty texts are
    // equal and are refused here, before the check for an empty text.
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (values[i].text.compare(values[j].text, Qt::CaseInsensitive) == 0)
                return QStringLiteral("Введите разные значения факторов!!!");
    if (numeric)
        return {};
    for (const FactorValue& v : values) {
        if (!v.code || *v.code < 1 || v.text.isEmpty())
            return QStringLiteral("Введите правильно код фактора!!!");
        if (v.text.size() > 255)
            return QStringLiteral("Значение качественного фактора \"%1...\" длиннее 255 символов").arg(v.text.left(30));
    }
    return {};
}

std::vector<CodeRewrite> FactorCodeRewrites(const std::vector<FactorValue>& before,
                                            const std::vector<FactorValue>& after)
{
    std::vector<CodeRewrite> rewrites;
    QSet<qint64> present;
    for (const FactorValue& v : after) {
        const auto old
            = std::find_if(before.begin(), before.end(), [&v](const FactorValue& b) { return b.id == v.id; });
        // A value added in the dialog has a new ID (IDs are never reused),
        // which no row can name yet: nothing to clear for it.
        if (v.id > 0 && old != before.end()) {
            present.insert(v.id);
            // A changed text alone needs no rewrite, because the rows hold the value's ID and
            // code. With value 5 going from code 1 to 3 and value 6 deleted, the result is {5, 3}
            // and {6, nullopt}.
            if (old->code != v.code)
                rewrites.push_back({v.id, v.code});
        }
    }
    // A value deleted in the dialog: no row may keep pointing at it.
    for (const FactorValue& b : before)
        if (!present.contains(b.id))
            rewrites.push_back({b.id, std::nullopt});
    return rewrites;
}

std::vector<BoundStatement> CodeRewriteSql(qint64 factorId, const CodeRewrite& rewrite)
{
    const QString f = QString::number(factorId);
    std::vector<BoundStatement> sql;
    for (const QString& table : kFactorTables) {
        // Rows are picked by value ID, not by old code, so two values can swap codes 1 and 2: the
        // second statement does not catch rows the first has just changed.
        if (rewrite.code)
            sql.push_back({QStringLiteral("UPDATE %1 SET FI%2 = ? WHERE VID%2 = ?").arg(table, f),
                           {*rewrite.code, rewrite.valueId}});
        else
            sql.push_back({QStringLiteral("UPDATE %1 SET FI%2 = NULL, VID%2 = NULL WHERE VID%2 = ?").arg(table, f),
                           {rewrite.valueId}});
    }
    return sql;
}

GroupRangesOutcome AddFactorToGroups(sqlite3* db, qint64 factorId, bool numeric)
{
    GroupRangesOutcome out;
    // One group holding the factor is enough to leave all groups as they are.
    if (!QueryValue(db, QStringLiteral("SELECT 1 FROM GroupFactors WHERE FactorID = ? LIMIT 1"), {factorId}).isNull())
        return out;
    // Both stay 0 when the column is missing, which the spread check below then reports as no
    // data.
    double maximum = 0, minimum = 0;
    if (numeric) {
        const QString column = QStringLiteral("FF") + QString::number(factorId);
        if (TableHasColumn(db, QStringLiteral("Type3"), column)) {
            maximum = GetType3MaxValue(db, QuoteIdent(column));
            minimum = GetType3MinValue(db, QuoteIdent(column));
        }
    } else {
        maximum = GetMaxFCode(db, factorId);
        minimum = GetMinFCode(db, factorId);
    }
    // A single code or one repeated number also ends here: a range needs two ends at least 0.0001
    // apart.
    if (std::fabs(minimum - maximum) < 0.0001) {
        out.information = numeric ? QStringLiteral("По данному фактору отсутствуют данные в таблице \"3 ВР\"!!!")
                                  : QStringLiteral("По данному фактору отсутствуют данные в таблице \"Факторы\"!!!");
        return out;
    }
    // The bounds as the range texts always carried them: six decimals.
    const double lo = ParseNumberC(QString::number(minimum, 'f', 6)).value_or(minimum);
    // A value of 0.12345678 becomes the text "0.123457" and is stored as 0.123457; the unrounded
    // number is used only if the text does not parse.
    const double hi = ParseNumberC(QString::number(maximum, 'f', 6)).value_or(maximum);
    std::vector<qint64> groups;
    {
        // The groups are collected and the statement closed before the inserts, since they write
        // to the very table it reads. A group with no row in GroupFactors is not listed and gets
        // no range.
        SqlStatement st(db, QStringLiteral("SELECT DISTINCT GroupID FROM GroupFactors ORDER BY GroupID"));
        while (st.step())
            groups.push_back(st.int64(0));
    }
    for (qint64 g : groups)
        ExecSql(db,
                QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", "
                               "Modeling) VALUES (?, ?, ?, ?, 1, 0, 0)"),
                {g, factorId, lo, hi});
    out.added = int(groups.size());
    return out;
}

FactorChangeOutcome ApplyFactorChange(sqlite3* db, const FactorChangeRequest& request, Feedback* feedback)
{
    using Kind = FactorChangeRequest::Kind;
    FactorChangeOutcome out;
    // Declared outside the try block, so it outlives the savepoint and is still there while an
    // exception unwinds.
    StatementProgress progress(db, feedback);
    try {
        Savepoint transaction(db);
        std::optional<FactorRecord> before;
        std::vector<FactorValue> oldValues;
        FactorRecord after = request.factor;
        // From here on, before is set for Change and Delete and empty for Add; later uses of
        // before-> depend on it.
        if (request.kind != Kind::Add) {
            before = ReadFactor(db, request.factor.id);
            if (!before)
                throw DatabaseError(QStringLiteral("Фактор стоимости не найден: возможно, он уже удален"));
            oldValues = ReadFactorValues(db, before->id);
        }
        qint64 id = before ? before->id : 0;
        switch (request.kind) {
        case Kind::Add:
            id = insertFactor(db, after);
            break;
        case Kind::Change:
            after.id = id;
            updateFactor(db, after);
            break;
        case Kind::Delete:
            break;
        }
        out.factorId = id;
        std::vector<FactorValue> values = request.values;
        // Works on a copy of the request's values, which receives the new IDs; the request itself
        // stays unchanged.
        if (request.kind != Kind::Delete)
            storeValues(db, id, oldValues, values);

        const std::optional<FactorColumnsKind> b = before ? std::optional(kindOf(*before)) : std::nullopt;
        const std::optional<FactorColumnsKind> a
            = request.kind == Kind::Delete ? std::nullopt : std::optional(kindOf(after));
        out.ddl = FactorColumnsDdl(id, b, a);

        // The stored codes follow the values edited in the dialog, where the
        // factor's columns are there (a typical factor not in use has none).
        std::vector<BoundStatement> rewrites;
        // Needs old values, as only those can be named by stored rows. The columns are looked up
        // in the tables themselves rather than inferred from Standart.
        if (request.kind == Kind::Change && !after.numeric && !oldValues.empty()) {
            const QString vid = QStringLiteral("VID") + QString::number(id);
            QStringList tables;
            for (const QString& table : kFactorTables)
                if (TableHasColumn(db, table, vid))
                    tables << table;
            for (const CodeRewrite& r : FactorCodeRewrites(oldValues, values)) {
                for (const BoundStatement& sql : CodeRewriteSql(id, r))
                    if (tables.contains(tableOf(sql.sql)))
                        rewrites.push_back(sql);
                // Counts edited values, not statements: one changed code is one rewrite although
                // it updates both Type3 and Analogs.
                out.rewrites += tables.isEmpty() ? 0 : 1;
            }
        }
        // Rewrites on the columns as they are before the DDL; a column the
        // DDL drops needs none, one it adds has no values yet.
        const bool columnsKept = out.ddl.isEmpty();
        std::vector<BoundStatement> statements;
        if (columnsKept)
            statements = rewrites;
        else
            out.rewrites = 0;
        for (const QString& sql : out.ddl)
            statements.push_back({sql, {}});
        // Plan reads table sizes as they are now, so it has to come before any statement of the
        // list runs.
        progress.Plan(statements);
        progress.Run(statements);

        if (request.kind == Kind::Delete)
            ExecSql(db, QStringLiteral("DELETE FROM Factors WHERE ID = ?"), {id});
        // Only a switch from off to on gives ranges. It comes after Run so that a numeric factor's
        // column, if just added, is already found.
        if (request.kind == Kind::Change && after.modeling && !before->modeling) {
            const GroupRangesOutcome g = AddFactorToGroups(db, id, after.numeric);
            out.groupRanges = g.added;
            out.information = g.information;
        }
        // A cancel after the last report still rolls the whole change back.
        if (feedback && feedback->IsCanceled())
            throw FactorChangeCanceled{};
        // Nothing is kept until this call: leaving the block earlier by an exception undoes the
        // change.
        transaction.release();
    } catch (const DatabaseError& e) {
        // Stopping a statement from tick() surfaces as a DatabaseError, so the feedback is asked
        // to tell a cancel from a real failure.
        if (feedback && feedback->IsCanceled())
            throw FactorChangeCanceled{};
        throw;
    }
    return out;
}

JobResult FactorChangeJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    // Asked on the job's own connection before any write. ApplyFactorChange does not check
    // permission itself, so a direct caller has to do so first.
    if (const QString refusal = ChangeRefusal(session_, db); !refusal.isEmpty())
        return JobResult::Failed(refusal);
    try {
        return JobResult::Done(ApplyFactorChange(SqliteHandle(db), request_, &feedback));
    } catch (const FactorChangeCanceled&) {
        return JobResult::Canceled();
    } catch (const DatabaseError& e) {
        return JobResult::Failed(e.text);
    }
}
