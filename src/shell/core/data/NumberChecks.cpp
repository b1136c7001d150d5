#include "shell/data/NumberChecks.h"

#include <QFile>
#include <memory>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>
#include <sqlite3.h>

#include "platform/Feedback.h"
#include "platform/NumberFormat.h"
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

// The columns of a table with their kinds. A declared type of no known kind
// is refused naming the column, or, where `unknown` is given, read as text
// (left without a check) and noted there.
std::vector<ColumnInfo> columnsOf(sqlite3* db, const QString& table, QStringList* unknown = nullptr)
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
        if (rowNumber)
            continue;
        try {
            c.kind = DeclaredColumnKind(c.type);
        } catch (const DatabaseError&) {
            const QString type = c.type.isEmpty() ? QStringLiteral("без типа") : QStringLiteral("«%1»").arg(c.type);
            if (!unknown)
                throw DatabaseError(QStringLiteral("Тип столбца %1 таблицы %2 (%3) не известен программе: нельзя "
                                                   "сказать, число ли в нём")
                                        .arg(c.name, table, type));
            *unknown << QStringLiteral("Столбец %1 таблицы %2 (%3) программе не известен: оставлен как есть")
                            .arg(c.name, table, type);
        }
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
        return QStringLiteral("двоичные данные (%1)").arg(BytesText(v.toByteArray().size()));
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

// The CREATE TABLE text with the checks (WithNumberChecks); a column of no
// known kind is noted in `unknown` where it is given, else refused.
QString withChecks(sqlite3* db, const QString& table, const QString& createSql, QStringList* unknown)
{
    std::vector<ColumnInfo> columns = columnsOf(db, table, unknown);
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
        // Only the whole check counts: a constraint of that name testing
        // something else is no number check.
        if (createSql.contains(constraint))
            continue;
        sql.insert(d->end, u' ' + constraint);
    }
    return sql;
}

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
    return withChecks(db, table, createSql, nullptr);
}

// A database in memory holding the schema script, closed when it goes.
static std::unique_ptr<sqlite3, int (*)(sqlite3*)> schemaInMemory(const QString& schemaScript)
{
    sqlite3* h = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(h, sqlite3_close);
    if (rc != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удалось создать базу данных в памяти"));
    exec(db.get(), schemaScript);
    return db;
}

QString CheckedSchemaScript(const QString& schemaScript)
{
    const auto db = schemaInMemory(schemaScript);
    QString script;
    SqlStatement st(db.get(), QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                             "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    while (st.step()) {
        const QString sql = st.value(2).toString();
        script += (st.value(0).toString() == QLatin1String("table")
                       ? WithNumberChecks(db.get(), st.value(1).toString(), sql)
                       : sql)
            + QStringLiteral(";\n");
    }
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
    const QString where = QStringLiteral("Таблица %1, строка %2, столбец %3: %4").arg(value.table, value.key, value.column, value.value);
    switch (value.by) {
    case ReplacedBy::ReadNumber:
        return where + QStringLiteral(" — прочитано как %1").arg(FormatFloat(u"", value.read));
    case ReplacedBy::Zero:
        return where + QStringLiteral(" — не число; столбец обязательный, записан 0: исправьте значение");
    case ReplacedBy::Null:
        break;
    }
    return where + QStringLiteral(" — не число, записано пустое значение");
}

const QStringList& ProgramTables()
{
    static const QStringList tables = [] {
        QFile file(QStringLiteral(":/schema/schema.sql"));
        if (!file.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Описание таблиц проекта не найдено в программе"));
        const auto db = schemaInMemory(QString::fromUtf8(file.readAll()));
        QStringList names;
        SqlStatement st(db.get(), QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table' "
                                                 "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (st.step())
            names << st.value(0).toString();
        return names;
    }();
    return tables;
}

NumberCheckGaps MissingNumberChecks(sqlite3* db)
{
    NumberCheckGaps gaps;
    const QStringList& known = ProgramTables();
    SqlStatement st(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    while (st.step()) {
        const QString name = st.value(0).toString();
        const QString sql = st.value(1).toString();
        if (!known.contains(name.toLower())) {
            gaps.notes << QStringLiteral("Таблица %1 программе не известна: оставлена как есть").arg(name);
            continue;
        }
        if (withChecks(db, name, sql, &gaps.notes) != sql)
            gaps.tables << name;
    }
    return gaps;
}

namespace {

struct TablePlan {
    QString name;
    QString sql; // as it is
    QString checkedSql; // with the checks
    std::vector<ColumnInfo> columns;
    qint64 rows = 0; // the largest row number: the weight of its steps
};

// The number a text reads as when read as a user types one ("12,5",
// " 12 ", "1 000"); none for any other value, nor a number a whole-number
// column cannot hold.
std::optional<double> readAsNumber(const QVariant& value, ColumnKind kind)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<double> d = ParseDisplayNumber(value.toString());
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    if (kind == ColumnKind::Integer && (std::trunc(*d) != *d || std::fabs(*d) >= 9.2e18))
        return std::nullopt;
    return d;
}

// The program's tables to be made anew, in the schema's order.
std::vector<TablePlan> planTables(sqlite3* db, NumberCheckConversion& out)
{
    const NumberCheckGaps gaps = MissingNumberChecks(db);
    out.notes = gaps.notes;
    std::vector<TablePlan> plans;
    for (const QString& name : gaps.tables) {
        TablePlan p;
        p.name = name;
        p.sql = QueryValue(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {name})
                    .toString();
        QStringList unknown; // noted by MissingNumberChecks
        p.columns = columnsOf(db, name, &unknown);
        p.checkedSql = withChecks(db, name, p.sql, &unknown);
        p.rows = QueryValue(db, QStringLiteral("SELECT MAX(rowid) FROM ") + quotedName(name)).toLongLong();
        plans.push_back(p);
    }
    return plans;
}

// Every value of the table that is no number, with what replaces it.
void findNonNumbers(sqlite3* db, const TablePlan& p, std::vector<ClearedValue>& out)
{
    QStringList keys, selected, broken;
    std::vector<const ColumnInfo*> numeric;
    for (const ColumnInfo& c : p.columns)
        if (c.pk > 0)
            keys << c.name;
    if (keys.isEmpty())
        keys << QStringLiteral("rowid");
    selected << QStringLiteral("rowid");
    for (const QString& k : keys)
        selected << quotedName(k);
    for (const ColumnInfo& c : p.columns)
        if (c.kind != ColumnKind::Text) {
            numeric.push_back(&c);
            const QString test = QStringLiteral("NOT (%1)").arg(checkExpression(c.name, c.kind));
            selected << test << quotedName(c.name);
            broken << test;
        }
    if (numeric.empty())
        return;
    SqlStatement scan(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                              .arg(selected.join(QStringLiteral(", ")), quotedName(p.name), broken.join(QStringLiteral(" OR "))));
    while (scan.step()) {
        QStringList key;
        for (int k = 0; k < keys.size(); ++k)
            key << keys[k] + QStringLiteral(" = ") + scan.value(1 + k).toString();
        for (size_t c = 0; c < numeric.size(); ++c) {
            const int at = int(1 + keys.size() + 2 * c);
            if (scan.int64(at) == 0)
                continue;
            const QVariant raw = scan.value(at + 1);
            ClearedValue v{p.name, key.join(QStringLiteral(", ")), numeric[c]->name, describedValue(raw)};
            v.rowid = scan.int64(0);
            if (const std::optional<double> n = readAsNumber(raw, numeric[c]->kind)) {
                v.by = ReplacedBy::ReadNumber;
                v.read = *n;
            } else if (numeric[c]->notNull) {
                v.by = ReplacedBy::Zero;
            }
            out.push_back(v);
        }
    }
}

// The numbers read from the table's texts, written into its new table
// over what the copy gave them (before its triggers are made again).
void writeReadNumbers(sqlite3* db, const QString& table, const QString& into, const std::vector<ClearedValue>& values)
{
    StatementCache cache(db);
    for (const ClearedValue& v : values) {
        if (v.by != ReplacedBy::ReadNumber || v.table != table)
            continue;
        SqlStatement st(&cache, db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(quotedName(into), quotedName(v.column)));
        const bool whole = std::fabs(v.read) < 9.2e18 && std::trunc(v.read) == v.read;
        st.bind(1, whole ? QVariant(qint64(v.read)) : QVariant(v.read));
        st.bind(2, v.rowid);
        st.step();
    }
}

// The table made anew with its checks: a value that is no number copied as
// NULL (as 0 in a required column) or as the number its text reads as, its
// indexes and triggers made again, its AUTOINCREMENT counter kept.
qint64 rebuildTable(sqlite3* db, const TablePlan& p, bool sequences, const std::vector<ClearedValue>& found)
{
    QStringList dependents;
    {
        SqlStatement st(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN "
                                           "('index', 'trigger') AND sql IS NOT NULL ORDER BY rowid"));
        st.bind(1, p.name);
        while (st.step())
            dependents << st.value(0).toString();
    }
    const QVariant sequence
        = sequences ? QueryValue(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {p.name}) : QVariant();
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
        values << (c.kind == ColumnKind::Text ? quotedName(c.name)
                                              : QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END")
                                                    .arg(checkExpression(c.name, c.kind), quotedName(c.name),
                                                         c.notNull ? QStringLiteral("0") : QStringLiteral("NULL")));
    }
    const qint64 copied = ExecSql(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY rowid")
                                          .arg(quotedName(fresh), names.join(QStringLiteral(", ")),
                                               values.join(QStringLiteral(", ")), quotedName(p.name)));
    writeReadNumbers(db, p.name, fresh, found);
    exec(db, QStringLiteral("DROP TABLE ") + quotedName(p.name));
    // The old rules of renaming (set by the caller): the views and triggers
    // that name the table are left as they are, and name it again once the
    // new table has its name.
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
    return copied;
}

// The connection's settings for the conversion, as they were after it.
class ConversionSettings {
public:
    explicit ConversionSettings(sqlite3* db) : db_(db)
    {
        // A table made anew is dropped: with the foreign keys on, its rows
        // would go with it (or take the rows of other tables along).
        exec(db_, QStringLiteral("PRAGMA foreign_keys = OFF"));
        exec(db_, QStringLiteral("PRAGMA legacy_alter_table = ON"));
    }
    ~ConversionSettings()
    {
        sqlite3_exec(db_, "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    }
    ConversionSettings(const ConversionSettings&) = delete;
    ConversionSettings& operator=(const ConversionSettings&) = delete;

private:
    sqlite3* db_;
};

} // namespace

NumberCheckConversion AddNumberChecks(sqlite3* db, Feedback* feedback, const ConversionCommit& commit)
{
    if (sqlite3_get_autocommit(db) == 0)
        throw DatabaseError(QStringLiteral("Преобразование проекта начато внутри транзакции"));
    NumberCheckConversion out;
    const ConversionSettings settings(db);
    bool begun = false, committed = false;
    try {
        CancelWatch cancel(db, feedback);
        exec(db, QStringLiteral("BEGIN IMMEDIATE"));
        begun = true;
        const std::vector<TablePlan> plans = planTables(db, out);
        qint64 total = 0;
        for (const TablePlan& p : plans)
            total += 2 * (p.rows + 1);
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
        for (const TablePlan& p : plans) {
            step(QStringLiteral("Проверка чисел таблицы %1...").arg(p.name), p.rows + 1);
            findNonNumbers(db, p, out.cleared);
        }
        const bool sequences
            = !QueryValue(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")).isNull();
        for (const TablePlan& p : plans) {
            step(QStringLiteral("Преобразование таблицы %1...").arg(p.name), p.rows + 1);
            out.rows += rebuildTable(db, p, sequences, out.cleared);
            ++out.tables;
        }
        cancel.check();
        exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kCurrentProjectFormat));
        const auto commitNow = [&] {
            cancel.check();
            exec(db, QStringLiteral("COMMIT"));
            committed = true;
        };
        if (commit)
            commit(out, commitNow);
        else
            commitNow();
        if (!committed)
            throw DatabaseError(QStringLiteral("Преобразование проекта не завершено: проект не изменён"));
        if (feedback)
            feedback->SetProgress(total, total);
    } catch (...) {
        if (begun && !committed)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (feedback && feedback->IsCanceled() && !committed)
            throw DatabaseError(QStringLiteral("Преобразование проекта отменено: проект не изменён"));
        throw;
    }
    return out;
}
