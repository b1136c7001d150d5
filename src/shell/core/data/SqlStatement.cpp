/*
 * Wraps SQLite statements: text is prepared, QVariant values are bound, rows are stepped and read,
 * and failures come out as DatabaseError. A SqlStatement either owns its statement or borrows one
 * from a StatementCache, and gives a borrowed one back reset and without bindings. It keeps some
 * of the bound values, so that a refused number check can be explained with the value that caused
 * it. ExecSql and QueryValue are one-call forms, and Savepoint builds on them to undo whatever was
 * not released.
 */
#include "shell/data/SqlStatement.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <atomic>
#include <sqlite3.h>

#include "shell/Database.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/StoredNumber.h"

namespace {

[[noreturn]] void fail(sqlite3* db, const QString& sql)
{
    const QString msg = SqliteErrorText(db);
    Q_UNUSED(sql);
    throw DatabaseError(msg);
}

} // namespace

namespace {

// Returns a statement the caller must finalize, never null. Only the first statement of the text
// is compiled; whatever follows it is ignored.
sqlite3_stmt* prepared(sqlite3* db, const QString& sql, unsigned flags)
{
    if (!db)
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), flags, &stmt, nullptr) != SQLITE_OK) {
        // The text is taken before the next call on the connection can replace its last error.
        const QString msg = SqliteErrorText(db);
        sqlite3_finalize(stmt);
        throw DatabaseError(msg);
    }
    // A text that is blank or holds only comments prepares without an error and yields no
    // statement.
    if (!stmt)
        throw DatabaseError(QStringLiteral("Пустая команда SQL"));
    return stmt;
}

} // namespace

// The cache owns its statements and has to go before its connection is closed: SQLite does not
// fully close a connection with statements left on it.
StatementCache::~StatementCache()
{
    for (sqlite3_stmt* s : std::as_const(statements_))
        sqlite3_finalize(s);
}

// The key is the exact text, so two spellings of one command take two entries. The statement
// returned remains the cache's and must not be finalized by the caller.
sqlite3_stmt* StatementCache::get(const QString& sql)
{
    const auto it = statements_.constFind(sql);
    if (it != statements_.constEnd())
        return it.value();
    sqlite3_stmt* s = prepared(db_, sql, SQLITE_PREPARE_PERSISTENT);
    statements_.insert(sql, s);
    return s;
}

SqlStatement::SqlStatement(sqlite3* db, const QString& sql) : db_(db), sql_(sql)
{
    stmt_ = prepared(db, sql, 0);
}

SqlStatement::SqlStatement(StatementCache* cache, sqlite3* db, const QString& sql) : db_(db), sql_(sql)
{
    // A statement belongs to the connection it was prepared on, so a cache of another connection
    // is passed over.
    sqlite3_stmt* cached = cache && cache->db() == db ? cache->get(sql) : nullptr;
    if (cached && !sqlite3_stmt_busy(cached)) {
        stmt_ = cached;
        owned_ = false;
    } else {
        // No cache, or its statement of the text is still stepping further out.
        stmt_ = prepared(db, sql, 0);
    }
}

SqlStatement::~SqlStatement()
{
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        // The reset ends a read left halfway, which would otherwise keep its transaction open;
        // clearing the bindings keeps these values from reaching the next user of the same text.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

// Indexes start at 1. A statement that has returned a row must be reset before it is bound again,
// or SQLite refuses the binding and this throws.
void SqlStatement::bind(int index, const QVariant& v)
{
    int rc = SQLITE_OK;
    // The value kept for this parameter (or none), in the same place when
    // the statement is bound row after row.
    const auto remember = [this, index](const QVariant& value) {
        for (auto& g : given_)
            if (g.first == index) {
                g.second = value;
                return;
            }
        if (!value.isNull())
            given_.push_back({index, value});
    };
    // Forgets the value of the previous row first, since most types below keep none and
    // failureText would otherwise name the old one.
    remember(QVariant());
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(stmt_, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
            rc = sqlite3_bind_int64(stmt_, index, v.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(stmt_, index, qint64(v.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, v.toDouble());
            // Of the numbers only infinities and NaN are kept for the failure text; finite ones,
            // like dates, are not counted there.
            if (!std::isfinite(v.toDouble()))
                remember(v);
            break;
        case QMetaType::QString: {
            const QByteArray t = static_cast<const QString*>(v.constData())->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the buffer
            // ends with this block, before the statement is stepped.
            rc = sqlite3_bind_text(stmt_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            remember(v);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(stmt_, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            remember(v);
            break;
        }
        case QMetaType::QDateTime: {
            const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            rc = sqlite3_bind_text(stmt_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate: {
            // A date gets a midnight time, so that it has the same shape as a date with time and
            // compares with it as text: 5 March 2024 becomes "2024-03-05 00:00:00".
            const QByteArray t = v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toUtf8();
            rc = sqlite3_bind_text(stmt_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(db_, sql_);
}

void SqlStatement::bind(const QString& name, const QVariant& value)
{
    // The colon may be left out: "id" and ":id" name the same parameter. A name the statement does
    // not have is passed over without an error.
    const QByteArray n = (name.startsWith(u':') ? name : u':' + name).toUtf8();
    const int index = sqlite3_bind_parameter_index(stmt_, n.constData());
    if (index > 0)
        bind(index, value);
}

// The first value goes to parameter 1. Parameters beyond the list keep what they had, which is
// NULL in a fresh statement.
void SqlStatement::bindAll(const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

bool SqlStatement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The text comes before the reset, as it is built from the connection's last error. After the
    // reset the statement can be bound and run again.
    const QString msg = failureText();
    sqlite3_reset(stmt_);
    throw DatabaseError(msg);
}

namespace {

// The parameter a statement gives the column ("Col" = ?, or its place in
// INSERT's lists); 0 when it cannot be told.
int parameterOfColumn(sqlite3_stmt* stmt, const QString& sql, const QString& column)
{
    const QString name = QRegularExpression::escape(column);
    const auto indexOf = [stmt, &sql](const QString& token, int at) {
        // A numbered ?3 gives 3 directly, and a named one is looked up; a constant such as 5 is no
        // parameter and gives 0.
        if (token.startsWith(u'?') && token.size() > 1)
            return token.mid(1).toInt();
        if (token != QLatin1String("?"))
            return sqlite3_bind_parameter_index(stmt, token.toUtf8().constData());
        // A bare ? is numbered by those before it: in "UPDATE t SET a = ?, b = ?" the one of b has
        // one before it and is parameter 2.
        return int(sql.left(at).count(u'?')) + 1;
    };
    static const QRegularExpression::PatternOption ci = QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression set(QStringLiteral("(?:^|[\\s,(])\"?%1\"?\\s*=\\s*(\\?\\d*|[:@$]\\w+)").arg(name), ci);
    if (const QRegularExpressionMatch m = set.match(sql); m.hasMatch())
        return indexOf(m.captured(1), int(m.capturedStart(1)));
    static const QRegularExpression insert(
        QStringLiteral("INSERT\\s+(?:OR\\s+\\w+\\s+)?INTO\\s+\\S+\\s*\\(([^)]*)\\)\\s*VALUES\\s*\\(([^)]*)\\)"), ci);
    const QRegularExpressionMatch m = insert.match(sql);
    if (!m.hasMatch())
        return 0;
    const QStringList columns = m.captured(1).split(u',');
    const QStringList values = m.captured(2).split(u',');
    // Follows where each value starts in the whole statement, adding 1 for the comma, so that
    // indexOf can count the question marks before it.
    int at = int(m.capturedStart(2));
    for (int i = 0; i < columns.size() && i < values.size(); ++i) {
        QString c = columns[i].trimmed();
        if (c.startsWith(u'"') && c.endsWith(u'"'))
            c = c.mid(1, c.size() - 2);
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return indexOf(values[i].trimmed(), at);
        at += int(values[i].size()) + 1;
    }
    return 0;
}

} // namespace

// Explains a refused number check by table, column and value; any other error gets SQLite's own
// text. The value is the one kept for the column's parameter.
QString SqlStatement::failureText() const
{
    QString table, column;
    if (sqlite3_extended_errcode(db_) != SQLITE_CONSTRAINT_CHECK
        || !NumberCheckOf(QString::fromUtf8(sqlite3_errmsg(db_)), &table, &column))
        return SqliteErrorText(db_);
    const int parameter = parameterOfColumn(stmt_, sql_, column);
    const QVariant* value = nullptr;
    int candidates = 0;
    for (const auto& g : given_) {
        if (g.second.isNull())
            continue;
        ++candidates;
        // With the parameter unknown, a value is named only when it is the sole one kept; with two
        // kept texts either could be the culprit, and none is named.
        if (g.first == parameter || (parameter == 0 && candidates == 1))
            value = &g.second;
    }
    if (parameter == 0 && candidates != 1)
        value = nullptr;
    return NumberRuleText(table, column, value);
}

// Bindings survive the reset, so a loop needs to bind only the parameters that change.
void SqlStatement::reset()
{
    sqlite3_reset(stmt_);
}

int SqlStatement::exec()
{
    while (step()) { }
    // SQLite counts the rows of the last finished INSERT, UPDATE or DELETE: after another kind of
    // statement, such as BEGIN, this is still the earlier count.
    const int n = sqlite3_changes(db_);
    sqlite3_reset(stmt_);
    return n;
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString SqlStatement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, i));
}

// The type follows the value stored in this row, not the column's declaration, so it may differ
// from row to row. Texts and blobs are copied and outlive the next step; NULL gives an invalid
// QVariant, which bind() writes as NULL again.
QVariant SqlStatement::value(int i) const
{
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                                          sqlite3_column_bytes(stmt_, i)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, i)), sqlite3_column_bytes(stmt_, i)));
    default:
        return QVariant();
    }
}

std::optional<double> SqlStatement::number(int i) const
{
    return StoredNumber(stmt_, i);
}

// NULL reads as 0 here; ask isNull() where the two must be told apart.
qint64 SqlStatement::int64(int i) const
{
    return sqlite3_column_int64(stmt_, i);
}

bool SqlStatement::isNull(int i) const
{
    return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

int ExecSql(sqlite3* db, const QString& sql, const QVariantList& values)
{
    SqlStatement st(db, sql);
    st.bindAll(values);
    return st.exec();
}

int ExecSql(StatementCache* cache, sqlite3* db, const QString& sql, const QVariantList& values)
{
    SqlStatement st(cache, db, sql);
    st.bindAll(values);
    return st.exec();
}

// No row and a NULL in the first column both give an invalid QVariant. Further rows are not read.
QVariant QueryValue(sqlite3* db, const QString& sql, const QVariantList& values)
{
    SqlStatement st(db, sql);
    st.bindAll(values);
    return st.step() ? st.value(0) : QVariant();
}

QString QuoteIdent(const QString& name)
{
    if (!name.contains(u'"')) {
        QString quoted;
        quoted.reserve(name.size() + 2);
        quoted += u'"';
        quoted += name;
        quoted += u'"';
        return quoted;
    }
    QString n = name;
    // An inner quote is doubled: a"b becomes "a""b".
    n.replace(u'"', QStringLiteral("\"\""));
    return u'"' + n + u'"';
}

Savepoint::Savepoint(sqlite3* db, StatementCache* cache) : db_(db), cache_(cache)
{
    // Outside a transaction the savepoint starts one that writes from the
    // start: it waits for another writer of the file, where a transaction
    // that reads first and then must write fails at once. A connection that
    // may not write keeps a plain savepoint (it may still read in one).
    if (sqlite3_get_autocommit(db_) && sqlite3_db_readonly(db_, "main") == 0) {
        static const QString begin = QStringLiteral("BEGIN IMMEDIATE");
        // If this throws, the constructor has not finished and the destructor does not run, so no
        // rollback is tried on a transaction that never began.
        ExecSql(cache_, db_, begin);
        outermost_ = true;
        return;
    }
    // Savepoints of one name nest (the innermost answers to it), so those
    // of a run share one name and with it their prepared statements.
    static std::atomic<int> counter{0};
    static const QString cachedName = QStringLiteral("sp_cached");
    static const QString cachedBegin = QStringLiteral("SAVEPOINT sp_cached");
    // Without a cache each savepoint gets a number of its own, sp1, sp2 and so on; the counter is
    // atomic because connections may be used on several threads.
    name_ = cache ? cachedName : QStringLiteral("sp%1").arg(++counter);
    ExecSql(cache_, db_, cache ? cachedBegin : QStringLiteral("SAVEPOINT ") + name_);
}

Savepoint::~Savepoint()
{
    if (done_)
        return;
    // ROLLBACK TO undoes the changes but leaves the savepoint standing, so RELEASE must follow to
    // take it off. The transaction around it stays open.
    const QByteArray rb = outermost_
        ? QByteArray("ROLLBACK")
        : (QStringLiteral("ROLLBACK TO ") + name_ + QStringLiteral("; RELEASE ") + name_).toUtf8();
    // The result is not looked at, as a destructor must not throw.
    sqlite3_exec(db_, rb.constData(), nullptr, nullptr, nullptr);
}

void Savepoint::release()
{
    static const QString commit = QStringLiteral("COMMIT");
    static const QString cachedRelease = QStringLiteral("RELEASE sp_cached");
    ExecSql(cache_, db_, outermost_ ? commit : cache_ ? cachedRelease : QStringLiteral("RELEASE ") + name_);
    // Set only after the command succeeded: when a COMMIT fails, the exception leaves this unset
    // and the destructor rolls back.
    done_ = true;
}
