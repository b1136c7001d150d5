#include "shell/data/NumberChecks.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

namespace {

QString quotedName(const QString& name)
{
    return QuoteIdent(name);
}

// The check of one column: NULL, or an integer, or (for a real kind) a real
// strictly between the infinities (9e999 is SQLite's infinity).
QString checkExpression(const QString& column, ColumnKind kind)
{
    const QString c = quotedName(column);
    if (kind == ColumnKind::Integer)
        return QStringLiteral("%1 IS NULL OR typeof(%1) = 'integer'").arg(c);
    return QStringLiteral("%1 IS NULL OR typeof(%1) = 'integer' OR (typeof(%1) = 'real' AND %1 > -9e999 AND %1 < 9e999)")
        .arg(c);
}

struct ColumnInfo {
    QString name;
    QString type;
    ColumnKind kind = ColumnKind::Text;
    bool notNull = false;
    int pk = 0;
};

std::vector<ColumnInfo> columnsOf(sqlite3* db, const QString& table)
{
    std::vector<ColumnInfo> out;
    SqlStatement st(db, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?) ORDER BY cid"));
    st.bind(1, table);
    while (st.step())
        out.push_back({st.value(0).toString(), st.value(1).toString(), ColumnKind::Text, st.int64(2) != 0,
                       int(st.int64(3))});
    const int keys = int(std::count_if(out.begin(), out.end(), [](const ColumnInfo& c) { return c.pk > 0; }));
    for (ColumnInfo& c : out) {
        // INTEGER PRIMARY KEY is the row's number itself.
        const bool rowNumber = keys == 1 && c.pk == 1 && c.type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        c.kind = rowNumber ? ColumnKind::Text : DeclaredColumnKind(c.type);
    }
    return out;
}

bool isRowNumberKey(const std::vector<ColumnInfo>& columns)
{
    int keys = 0;
    bool integerKey = false;
    for (const ColumnInfo& c : columns)
        if (c.pk > 0) {
            ++keys;
            integerKey = c.type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
    return keys == 1 && integerKey;
}

// A part of a CREATE TABLE text between top-level commas: where its last
// word ends (before trailing blanks and comments) and its first word.
struct Definition {
    int end = 0;
    QString first; // unquoted
    bool quoted = false;
};

// Skips a quoted run or a comment starting at i; returns the index after it,
// or i when none starts there.
int skipQuotedOrComment(const QString& s, int i)
{
    const QChar c = s[i];
    auto closing = [&](QChar close) {
        int j = i + 1;
        while (j < s.size()) {
            if (s[j] == close) {
                if (close != u']' && j + 1 < s.size() && s[j + 1] == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return int(s.size());
    };
    if (c == u'\'' || c == u'"' || c == u'`')
        return closing(c);
    if (c == u'[')
        return closing(u']');
    if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
        const int nl = s.indexOf(u'\n', i);
        return nl < 0 ? int(s.size()) : nl;
    }
    if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
        const int close = s.indexOf(QLatin1String("*/"), i + 2);
        return close < 0 ? int(s.size()) : close + 2;
    }
    return i;
}

bool isComment(const QString& s, int i)
{
    return (s[i] == u'-' && i + 1 < s.size() && s[i + 1] == u'-')
        || (s[i] == u'/' && i + 1 < s.size() && s[i + 1] == u'*');
}

QString unquote(const QString& word)
{
    if (word.size() >= 2) {
        const QChar open = word.front();
        const QChar close = open == u'[' ? u']' : open;
        if ((open == u'"' || open == u'`' || open == u'[') && word.back() == close) {
            QString inner = word.mid(1, word.size() - 2);
            if (open != u'[')
                inner.replace(QString(2, close), QString(close));
            return inner;
        }
    }
    return word;
}

// The definitions of a CREATE TABLE text, in order.
std::vector<Definition> definitionsOf(const QString& sql)
{
    std::vector<Definition> out;
    int depth = 0;
    Definition current;
    bool wordSeen = false;
    for (int i = 0; i < sql.size();) {
        const int skipped = skipQuotedOrComment(sql, i);
        if (skipped != i) {
            if (depth == 1 && !isComment(sql, i)) {
                if (!wordSeen) {
                    current.first = unquote(sql.mid(i, skipped - i));
                    current.quoted = true;
                    wordSeen = true;
                }
                current.end = skipped;
            }
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        if (c == u'(') {
            ++depth;
            if (depth > 1)
                current.end = i + 1;
            ++i;
            continue;
        }
        if (c == u')') {
            --depth;
            if (depth == 0) {
                out.push_back(current);
                break;
            }
            current.end = i + 1;
            ++i;
            continue;
        }
        if (depth == 1 && c == u',') {
            out.push_back(current);
            current = Definition();
            wordSeen = false;
            ++i;
            continue;
        }
        if (depth >= 1 && !c.isSpace()) {
            if (depth == 1 && !wordSeen) {
                int j = i;
                while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                    ++j;
                current.first = sql.mid(i, std::max(j - i, 1));
                wordSeen = true;
                current.end = std::max(j, i + 1);
                i = std::max(j, i + 1);
                continue;
            }
            current.end = i + 1;
        }
        ++i;
    }
    return out;
}

bool isTableConstraint(const Definition& d)
{
    if (d.quoted)
        return false;
    static const QStringList words = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
    return words.contains(d.first.toUpper());
}

void exec(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        sqlite3_free(error);
        throw DatabaseError(SqliteErrorText(db));
    }
}

QString describedValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("двоичные данные (%1 байт)").arg(v.toByteArray().size());
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("бесконечность") : QStringLiteral("минус бесконечность");
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QString: {
        const QString text = v.toString();
        return u'«' + (text.size() > 60 ? text.left(60) + QStringLiteral("…") : text) + u'»';
    }
    default:
        return v.toString();
    }
}

struct TablePlan {
    QString name;
    QString sql; // as it is
    QString checkedSql; // with the checks
    std::vector<ColumnInfo> columns;
    qint64 rows = 0; // the largest row number: the weight of its steps
};

// Cancels the running statement once the feedback is cancelled.
class CancelWatch {
public:
    CancelWatch(sqlite3* db, Feedback* feedback) : db_(db), feedback_(feedback)
    {
        if (feedback_)
            sqlite3_progress_handler(db_, 10000, &CancelWatch::tick, this);
    }
    ~CancelWatch()
    {
        if (feedback_)
            sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;
    void check() const
    {
        if (feedback_ && feedback_->IsCanceled())
            throw DatabaseError(QStringLiteral("Преобразование проекта отменено: проект не изменён"));
    }

private:
    static int tick(void* self) { return static_cast<CancelWatch*>(self)->feedback_->IsCanceled() ? 1 : 0; }
    sqlite3* db_;
    Feedback* feedback_;
};

} // namespace

ColumnKind DeclaredColumnKind(const QString& declaredType)
{
    const QString word = declaredType.trimmed().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0).toUpper();
    static const QStringList integers = {"INTEGER", "SMALLINT", "TINYINT", "BOOLEAN", "INT"};
    static const QStringList reals = {"REAL", "CURRENCY", "DOUBLE"};
    static const QStringList texts = {"TEXT", "MEMO", "DATETIME", "OLEOBJECT"};
    if (integers.contains(word))
        return ColumnKind::Integer;
    if (reals.contains(word))
        return ColumnKind::Real;
    if (texts.contains(word))
        return ColumnKind::Text;
    throw DatabaseError(QStringLiteral("Тип столбца \"%1\" не известен программе: нельзя сказать, число ли в нём")
                            .arg(declaredType));
}

QString NumberConstraint(const QString& table, const QString& column, ColumnKind kind)
{
    if (kind == ColumnKind::Text)
        return {};
    return QStringLiteral("CONSTRAINT %1 CHECK (%2)")
        .arg(quotedName(table + u'.' + column), checkExpression(column, kind));
}

QString NumberColumnDefinition(const QString& table, const QString& column, const QString& declaredType)
{
    const QString constraint = NumberConstraint(table, column, DeclaredColumnKind(declaredType));
    return column + u' ' + declaredType + (constraint.isEmpty() ? QString() : u' ' + constraint);
}

bool NumberCheckOf(const QString& sqliteMessage, QString* table, QString* column)
{
    static const QRegularExpression failed(QStringLiteral("CHECK constraint failed: ([^.\\s]+)\\.(\\S+)"));
    const QRegularExpressionMatch m = failed.match(sqliteMessage);
    if (!m.hasMatch())
        return false;
    if (table)
        *table = m.captured(1);
    if (column)
        *column = m.captured(2);
    return true;
}

QString WithNumberChecks(sqlite3* db, const QString& table, const QString& createSql)
{
    std::vector<ColumnInfo> columns = columnsOf(db, table);
    QString sql = createSql;
    const std::vector<Definition> definitions = definitionsOf(createSql);
    // From the last definition back, so that the earlier positions hold.
    for (auto d = definitions.rbegin(); d != definitions.rend(); ++d) {
        if (isTableConstraint(*d))
            continue;
        const auto c = std::find_if(columns.begin(), columns.end(), [&](const ColumnInfo& col) {
            return col.name.compare(d->first, Qt::CaseInsensitive) == 0;
        });
        if (c == columns.end() || c->kind == ColumnKind::Text)
            continue;
        const QString constraint = NumberConstraint(table, c->name, c->kind);
        if (createSql.contains(QStringLiteral("CONSTRAINT ") + quotedName(table + u'.' + c->name)))
            continue;
        sql.insert(d->end, u' ' + constraint);
    }
    return sql;
}

QString CheckedSchemaScript(const QString& schemaScript)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw DatabaseError(QStringLiteral("Не удалось создать базу данных в памяти"));
    }
    QString script;
    try {
        exec(db, schemaScript);
        SqlStatement st(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
        while (st.step()) {
            const QString sql = st.value(2).toString();
            script += (st.value(0).toString() == QLatin1String("table") ? WithNumberChecks(db, st.value(1).toString(), sql)
                                                                         : sql)
                + QStringLiteral(";\n");
        }
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return script + QStringLiteral("PRAGMA user_version = %1;\n").arg(kCurrentProjectFormat);
}

QString NumberRuleText(const QString& table, const QString& column, const QVariant* value)
{
    return QStringLiteral("В столбец %1 таблицы %2 записывается не число%3: в нём может быть только число или пустое "
                          "значение")
        .arg(column, table, value ? QStringLiteral(" (%1)").arg(NonNumberText(*value)) : QString());
}

QString NonNumberText(const QVariant& value)
{
    return describedValue(value);
}

int ProjectFormat(sqlite3* db)
{
    return QueryValue(db, QStringLiteral("PRAGMA user_version")).toInt();
}

QString ClearedValueLine(const ClearedValue& value)
{
    return QStringLiteral("Таблица %1, строка %2, столбец %3: %4 — не число, записано пустое значение")
        .arg(value.table, value.key, value.column, value.value);
}

NumberCheckConversion AddNumberChecks(sqlite3* db, Feedback* feedback,
                                      const std::function<void(const NumberCheckConversion&)>& beforeCommit)
{
    if (sqlite3_get_autocommit(db) == 0)
        throw DatabaseError(QStringLiteral("Преобразование проекта начато внутри транзакции"));
    NumberCheckConversion out;
    // A table made anew is dropped: with the foreign keys on, its rows
    // would go with it (or take the rows of other tables along).
    exec(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
    bool begun = false;
    try {
        CancelWatch cancel(db, feedback);
        exec(db, QStringLiteral("BEGIN IMMEDIATE"));
        begun = true;
        std::vector<TablePlan> plans;
        {
            SqlStatement st(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                               "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
            while (st.step()) {
                TablePlan p;
                p.name = st.value(0).toString();
                p.sql = st.value(1).toString();
                plans.push_back(p);
            }
        }
        qint64 total = 0;
        for (TablePlan& p : plans) {
            p.columns = columnsOf(db, p.name);
            p.checkedSql = WithNumberChecks(db, p.name, p.sql);
            if (p.checkedSql != p.sql) {
                p.rows = QueryValue(db, QStringLiteral("SELECT MAX(rowid) FROM ") + quotedName(p.name)).toLongLong();
                total += 2 * (p.rows + 1);
            }
        }
        qint64 done = 0;
        auto step = [&](const QString& status, qint64 weight) {
            cancel.check();
            if (feedback) {
                feedback->SetStatus(status);
                feedback->SetProgress(done, total);
            }
            done += weight;
        };

        // The values that are no number, found before anything changes.
        QStringList required;
        for (const TablePlan& p : plans) {
            if (p.checkedSql == p.sql)
                continue;
            step(QStringLiteral("Проверка чисел таблицы %1...").arg(p.name), p.rows + 1);
            QStringList keys, selected, broken;
            std::vector<const ColumnInfo*> numeric;
            for (const ColumnInfo& c : p.columns)
                if (c.pk > 0)
                    keys << c.name;
            if (keys.isEmpty())
                keys << QStringLiteral("rowid");
            for (const QString& k : keys)
                selected << quotedName(k);
            for (const ColumnInfo& c : p.columns)
                if (c.kind != ColumnKind::Text) {
                    numeric.push_back(&c);
                    const QString test = QStringLiteral("NOT (%1)").arg(checkExpression(c.name, c.kind));
                    selected << test << quotedName(c.name);
                    broken << test;
                }
            SqlStatement scan(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                      .arg(selected.join(QStringLiteral(", ")), quotedName(p.name),
                                           broken.join(QStringLiteral(" OR "))));
            while (scan.step()) {
                QStringList key;
                for (int k = 0; k < keys.size(); ++k)
                    key << keys[k] + QStringLiteral(" = ") + scan.value(k).toString();
                for (size_t c = 0; c < numeric.size(); ++c) {
                    const int at = int(keys.size() + 2 * c);
                    if (scan.int64(at) == 0)
                        continue;
                    const ClearedValue v{p.name, key.join(QStringLiteral(", ")), numeric[c]->name,
                                         describedValue(scan.value(at + 1))};
                    if (numeric[c]->notNull)
                        required << QStringLiteral("Таблица %1, строка %2, столбец %3: %4").arg(v.table, v.key, v.column, v.value);
                    else
                        out.cleared.push_back(v);
                }
            }
        }
        if (!required.isEmpty())
            throw DatabaseError(QStringLiteral("Проект записан прежней версией программы, и в обязательных числовых "
                                               "столбцах у него записаны не числа:\n%1\nПустое значение в них "
                                               "записать нельзя; проект не изменён.")
                                    .arg(required.join(u'\n')));

        // Each table made anew with its checks.
        const bool sequences
            = !QueryValue(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")).isNull();
        for (const TablePlan& p : plans) {
            if (p.checkedSql == p.sql)
                continue;
            step(QStringLiteral("Преобразование таблицы %1...").arg(p.name), p.rows + 1);
            QStringList dependents;
            {
                SqlStatement st(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN "
                                                   "('index', 'trigger') AND sql IS NOT NULL ORDER BY rowid"));
                st.bind(1, p.name);
                while (st.step())
                    dependents << st.value(0).toString();
            }
            const QVariant sequence
                = sequences ? QueryValue(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {p.name})
                            : QVariant();
            const QString fresh = QStringLiteral("nuva_checked_") + p.name;
            const int open = int(definitionsOf(p.checkedSql).empty() ? -1 : p.checkedSql.indexOf(u'('));
            if (open < 0)
                throw DatabaseError(QStringLiteral("Не удалось прочитать описание таблицы %1").arg(p.name));
            // The body's first "(" follows the name: names here hold no parentheses.
            exec(db, QStringLiteral("CREATE TABLE ") + quotedName(fresh) + u' ' + p.checkedSql.mid(open));
            QStringList names, values;
            if (!isRowNumberKey(p.columns)) {
                names << QStringLiteral("rowid");
                values << QStringLiteral("rowid");
            }
            for (const ColumnInfo& c : p.columns) {
                names << quotedName(c.name);
                values << (c.kind == ColumnKind::Text
                               ? quotedName(c.name)
                               : QStringLiteral("CASE WHEN %1 THEN %2 END").arg(checkExpression(c.name, c.kind), quotedName(c.name)));
            }
            const int copied = ExecSql(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY rowid")
                                               .arg(quotedName(fresh), names.join(QStringLiteral(", ")),
                                                    values.join(QStringLiteral(", ")), quotedName(p.name)));
            out.rows += copied;
            exec(db, QStringLiteral("DROP TABLE ") + quotedName(p.name));
            exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quotedName(fresh), quotedName(p.name)));
            for (const QString& sql : std::as_const(dependents))
                exec(db, sql);
            if (!sequence.isNull()) {
                ExecSql(db, QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {p.name});
                ExecSql(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, MAX(?, "
                                           "COALESCE((SELECT MAX(rowid) FROM %1), 0))")
                                .arg(quotedName(p.name)),
                        {p.name, sequence});
            }
            ++out.tables;
        }
        cancel.check();
        exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kCurrentProjectFormat));
        if (beforeCommit)
            beforeCommit(out);
        exec(db, QStringLiteral("COMMIT"));
        begun = false;
        if (feedback)
            feedback->SetProgress(total, total);
    } catch (...) {
        if (begun)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        if (feedback && feedback->IsCanceled())
            throw DatabaseError(QStringLiteral("Преобразование проекта отменено: проект не изменён"));
        throw;
    }
    exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    return out;
}
