#pragma once
// A prepared SQLite statement on a connection's raw handle: binds QVariant
// values (numbers as numbers, text as text: nothing is formatted into SQL),
// steps, reads columns back as QVariant, and is finalised when it goes out of
// scope so that no read transaction stays open.
#include <QHash>
#include <QVarLengthArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// Statements kept prepared for a run that writes or reads many rows through
// the same few statements (a group modification): each text is prepared
// once and reused. Every statement is finalized when the cache goes, which
// must be before its connection closes; so a cache lives for one run.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) { }
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3* db() const { return db_; }
    // The statement of the text, prepared on first use; throws DatabaseError.
    sqlite3_stmt* get(const QString& sql);
    int size() const { return int(statements_.size()); }

private:
    sqlite3* db_;
    QHash<QString, sqlite3_stmt*> statements_;
};

class SqlStatement {
public:
    SqlStatement(sqlite3* db, const QString& sql);
    // The cache's statement of the text (prepared once), reset and its
    // values cleared when this object goes; the plain statement without a
    // cache.
    SqlStatement(StatementCache* cache, sqlite3* db, const QString& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    void bind(int index, const QVariant& value); // 1-based
    void bind(const QString& name, const QVariant& value); // ":name"; ignored when absent
    void bindAll(const QVariantList& values);
    bool step(); // true while a row is there; throws DatabaseError
    void reset();
    int exec(); // steps to the end; returns the changed row count
    int columnCount() const;
    QString columnName(int i) const;
    QVariant value(int i) const;
    // The column as a stored number: none unless an integer or a finite real
    // (shell/data/StoredNumber.h).
    std::optional<double> number(int i) const;
    qint64 int64(int i) const;
    bool isNull(int i) const;
    sqlite3_stmt* handle() const { return stmt_; }

private:
    void prepare();
    // The failure of the last step in Russian; a value refused by a
    // column's number check is named.
    QString failureText() const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    QString sql_;
    bool owned_ = true;
    // The values bound that could break a column's number check (texts,
    // bytes, infinities), by parameter: named when SQLite refuses one.
    QVarLengthArray<std::pair<int, QVariant>, 4> given_;
};

// Runs one statement with bound values; returns the changed row count.
int ExecSql(sqlite3* db, const QString& sql, const QVariantList& values = {});
// The same through a cache's statement (none: a statement of its own).
int ExecSql(StatementCache* cache, sqlite3* db, const QString& sql, const QVariantList& values = {});
// First column of the first row (null when no row).
QVariant QueryValue(sqlite3* db, const QString& sql, const QVariantList& values = {});
// Quotes an identifier for SQL ("Index" -> "\"Index\"").
QString QuoteIdent(const QString& name);

// A savepoint that is rolled back unless released (joins a transaction of
// the caller). Without one it begins the transaction itself, immediate (it
// takes the file's write lock at once, waiting for the busy timeout), and
// release() commits it.
class Savepoint {
public:
    explicit Savepoint(sqlite3* db, StatementCache* cache = nullptr);
    ~Savepoint();
    void release();

private:
    sqlite3* db_;
    StatementCache* cache_;
    QString name_;
    bool outermost_ = false;
    bool done_ = false;
};
