#include "shell/data/NumberChecks.h"

#include <QFile>
#include <QHash>
#include <memory>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>
#include <sqlite3.h>

#include "platform/Feedback.h"
#include "shell/SqliteBounds.h"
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
    CancelWatch(sqlite3* db, Feedback* feedback) : feedback_(feedback)
    {
        if (feedback_)
            watch_.emplace(db, 10000, [feedback] { return feedback->IsCanceled(); });
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;
    void check() const
    {
        if (feedback_ && feedback_->IsCanceled())
            throw ConversionCanceled();
    }

private:
    Feedback* feedback_;
    std::optional<SqliteProgressCheck> watch_;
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
    const QString kept = value.kept.isNull() ? QStringLiteral("пустое значение") : value.kept.toString();
    if (value.by == ReplacedBy::Parent || value.by == ReplacedBy::BrokenLink) {
        const QString link = value.by == ReplacedBy::Parent
            ? QStringLiteral(" — ключ строки %1, на которую указывает значение, заменён").arg(value.link)
            : QStringLiteral(" — ссылка на строку %1, которой нет (связь нарушена и прежде)").arg(value.link);
        if (!value.clash.isEmpty())
            return where + link
                + QStringLiteral(", но так строка совпала бы с другой (%1): записано %2, связь нарушена — исправьте "
                                 "значение")
                      .arg(value.clash, kept);
        return where + link
            + (value.by == ReplacedBy::Parent ? QStringLiteral(": записан новый ключ %1").arg(kept)
                                              : QStringLiteral(": записано %1, ни с одной строкой не связанное — "
                                                               "исправьте значение")
                                                    .arg(kept));
    }
    if (!value.heldBy.isEmpty() && value.clash.isEmpty()) {
        if (value.by == ReplacedBy::Null)
            return where + QStringLiteral(" — не число; на эту строку ссылаются строки %1: записан новый ключ %2, "
                                          "ссылки следуют за ним")
                               .arg(value.heldBy, kept);
        const QString would = value.by == ReplacedBy::ReadNumber ? FormatFloat(u"", value.read) : QStringLiteral("0");
        return where
            + QStringLiteral(" — %1, но значение %2 уже записано в ссылках %3, не указывающих ни на одну строку: записан "
                             "новый ключ %4, ссылки на эту строку следуют за ним")
                  .arg(value.by == ReplacedBy::ReadNumber ? QStringLiteral("прочитано как %1").arg(would)
                                                          : QStringLiteral("не число, вместо него 0"),
                       would, value.heldBy, kept);
    }
    if (!value.clash.isEmpty()) {
        const QString would = value.by == ReplacedBy::ReadNumber
            ? QStringLiteral("прочитано как %1").arg(FormatFloat(u"", value.read))
            : QStringLiteral("не число, вместо него %1")
                  .arg(value.by == ReplacedBy::Zero ? QStringLiteral("0") : QStringLiteral("пустое значение"));
        return where + QStringLiteral(" — %1, но так строка совпала бы с другой (%2): записано %3, обе строки "
                                      "сохранены — исправьте значение")
                           .arg(would, value.clash, kept);
    }
    switch (value.by) {
    case ReplacedBy::ReadNumber:
        return where + QStringLiteral(" — прочитано как %1").arg(FormatFloat(u"", value.read));
    case ReplacedBy::Zero:
        return where + QStringLiteral(" — не число; столбец обязательный, записан 0: исправьте значение");
    case ReplacedBy::Null:
    case ReplacedBy::Parent:
    case ReplacedBy::BrokenLink:
        break;
    }
    return where + QStringLiteral(" — не число, записано пустое значение");
}

namespace {

// The program's own tables: lower-case name -> CREATE TABLE text.
const QHash<QString, QString>& programTableDefinitions()
{
    static const QHash<QString, QString> tables = [] {
        QFile file(QStringLiteral(":/schema/schema.sql"));
        if (!file.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Описание таблиц проекта не найдено в программе"));
        const auto db = schemaInMemory(QString::fromUtf8(file.readAll()));
        QHash<QString, QString> out;
        SqlStatement st(db.get(), QStringLiteral("SELECT lower(name), sql FROM sqlite_master WHERE type = 'table' "
                                                 "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (st.step())
            out.insert(st.value(0).toString(), st.value(1).toString());
        return out;
    }();
    return tables;
}

} // namespace

const QStringList& ProgramTables()
{
    static const QStringList tables = programTableDefinitions().keys();
    return tables;
}

QString ProgramTableDefinition(const QString& table)
{
    return programTableDefinitions().value(table.toLower());
}

namespace {

// Every pair of columns of every foreign key of the database's tables; a
// key that names no parent column is of the parent's primary key.
std::vector<TableLink> foreignKeysOf(sqlite3* db)
{
    std::vector<TableLink> out;
    SqlStatement tables(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    SqlStatement keys(db, QStringLiteral("SELECT \"table\", \"from\", \"to\", seq FROM pragma_foreign_key_list(?) "
                                         "ORDER BY id, seq"));
    SqlStatement primary(db, QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"));
    while (tables.step()) {
        const QString child = tables.value(0).toString();
        keys.reset();
        keys.bind(1, child);
        while (keys.step()) {
            const QString parent = keys.value(0).toString();
            QString to = keys.value(2).toString();
            if (keys.value(2).isNull()) {
                primary.reset();
                primary.bind(1, parent);
                QStringList columns;
                while (primary.step())
                    columns << primary.value(0).toString();
                to = columns.value(int(keys.int64(3)));
            }
            out.push_back({child, keys.value(1).toString(), parent, to});
        }
    }
    return out;
}

} // namespace

namespace {

// The links a table's definition notes without a foreign key: a column
// whose line ends with "-- -> Table (Column)" holds that table's key.
std::vector<TableLink> notedLinksOf(const QString& table, const QString& createSql)
{
    static const QRegularExpression noted(
        QStringLiteral("^[ \\t]*\"?(\\w+)\"?[ \\t][^,\\n]*,?[ \\t]*--[ \\t]*->[ \\t]*(\\w+)[ \\t]*\\([ \\t]*\"?(\\w+)\"?[ \\t]*\\)[ \\t]*$"),
        QRegularExpression::MultilineOption);
    std::vector<TableLink> out;
    for (auto m = noted.globalMatch(createSql); m.hasNext();) {
        const QRegularExpressionMatch line = m.next();
        out.push_back({table, line.captured(1), line.captured(2), line.captured(3)});
    }
    return out;
}

} // namespace

const std::vector<TableLink>& ProgramTableLinks()
{
    static const std::vector<TableLink> links = [] {
        QFile file(QStringLiteral(":/schema/schema.sql"));
        if (!file.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Описание таблиц проекта не найдено в программе"));
        const auto db = schemaInMemory(QString::fromUtf8(file.readAll()));
        std::vector<TableLink> out = foreignKeysOf(db.get());
        SqlStatement st(db.get(), QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                                 "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
        while (st.step())
            for (const TableLink& l : notedLinksOf(st.value(0).toString(), st.value(1).toString()))
                out.push_back(l);
        return out;
    }();
    return links;
}

std::vector<TableLink> ConversionLinks(sqlite3* db)
{
    std::vector<TableLink> candidates = ProgramTableLinks();
    const std::vector<TableLink> declared = foreignKeysOf(db);
    candidates.insert(candidates.end(), declared.begin(), declared.end());
    SqlStatement table(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"));
    SqlStatement column(db, QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE lower(name) = lower(?)"));
    // A table and a column as the project names them; empty when it lacks one.
    const auto named = [&](const QString& t, const QString& c) -> std::pair<QString, QString> {
        table.reset();
        table.bind(1, t);
        if (c.isEmpty() || !table.step())
            return {};
        const QString name = table.value(0).toString();
        column.reset();
        column.bindAll({name, c});
        return column.step() ? std::pair{name, column.value(0).toString()} : std::pair<QString, QString>{};
    };
    std::vector<TableLink> out;
    for (const TableLink& l : candidates) {
        const auto child = named(l.childTable, l.childColumn);
        const auto parent = named(l.parentTable, l.parentColumn);
        if (child.first.isEmpty() || parent.first.isEmpty())
            continue;
        const TableLink link{child.first, child.second, parent.first, parent.second};
        if (std::find(out.begin(), out.end(), link) == out.end())
            out.push_back(link);
    }
    return out;
}

namespace {

// The note of a table the program does not know; `linksFollowed`: the
// values of its links to replaced keys were changed (the lines above).
QString unknownTableNote(const QString& table, bool linksFollowed)
{
    return linksFollowed ? QStringLiteral("Таблица %1 программе не известна: оставлена как есть, кроме значений ссылок "
                                          "на ключи таблиц программы, изменённых в строках выше")
                               .arg(table)
                         : QStringLiteral("Таблица %1 программе не известна: оставлена как есть").arg(table);
}

} // namespace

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
            gaps.notes << unknownTableNote(name, false);
            continue;
        }
        if (withChecks(db, name, sql, &gaps.notes) != sql)
            gaps.tables << name;
    }
    return gaps;
}

namespace {

// A rule of a table that no two rows may break: its primary key or a
// unique index (written in the table's definition or made by CREATE UNIQUE
// INDEX, the program's or the user's).
struct UniqueRule {
    QString name;
    QString origin; // "pk", "u" or "c"
    QStringList columns;
    bool wholeRow = false; // an expression or a WHERE: every numeric column may matter
};

struct TablePlan {
    QString name;
    QString sql; // as it is
    QString checkedSql; // with the checks
    std::vector<ColumnInfo> columns;
    qint64 rows = 0; // the largest row number: the weight of its steps
    std::vector<UniqueRule> rules; // its keys and unique indexes
    QStringList keyed; // its numeric columns a unique rule holds
    std::vector<TableLink> links; // its numeric columns that hold a key of a table (its own too)
    QStringList later; // those of its links to a table made after it, or to itself (followLaterLinks)
    QStringList referenced; // its numeric columns whose values other columns hold
    std::vector<TableLink> referencedBy; // the links to them
    QHash<QString, QVariant> broken; // per linked column: what a link to no row becomes
    const TableLink* linkOf(const QString& column) const
    {
        for (const TableLink& l : links)
            if (l.childColumn == column)
                return &l;
        return nullptr;
    }
};

// The values that are no number of the links to a table made later (or to
// the same table), kept by row until every table is made.
constexpr const char* kLaterLinks = "temp.nuva_later_links";

// The replaced values of referenced columns, old and new, as the tables
// are made anew: a temporary table of the conversion's connection.
constexpr const char* kReplacedKeys = "temp.nuva_replaced_keys";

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

bool isWholeNumber(double d)
{
    return std::fabs(d) < 9.2e18 && std::trunc(d) == d;
}

// nuva_read_number(x, whole): the number the text x reads as (readAsNumber),
// NULL for anything else; registered for the conversion's copy, so that the
// numbers read are written by the copy itself and no list of them is held.
void readNumberFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                           sqlite3_value_bytes(argv[0]));
    const std::optional<double> d
        = readAsNumber(text, sqlite3_value_int(argv[1]) != 0 ? ColumnKind::Integer : ColumnKind::Real);
    if (!d)
        sqlite3_result_null(context);
    else if (isWholeNumber(*d))
        sqlite3_result_int64(context, sqlite3_int64(*d));
    else
        sqlite3_result_double(context, *d);
}

// What the copy writes for a numeric column: the value when it is a number,
// else the number its text reads as, else NULL (0 in a required column).
QString replacementExpression(const ColumnInfo& c)
{
    const QString read = QStringLiteral("nuva_read_number(%1, %2)")
                             .arg(quotedName(c.name), c.kind == ColumnKind::Integer ? QStringLiteral("1") : QStringLiteral("0"));
    return QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END")
        .arg(checkExpression(c.name, c.kind), quotedName(c.name),
             c.notNull ? QStringLiteral("COALESCE(%1, 0)").arg(read) : read);
}

// A name no object of the schema has: base, else base_2, base_3...
QString freeObjectName(sqlite3* db, const QString& base)
{
    QString name = base;
    for (int n = 2; !QueryValue(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE lower(name) = lower(?)"), {name}).isNull(); ++n)
        name = base + u'_' + QString::number(n);
    return name;
}

std::vector<UniqueRule> uniqueRulesOf(sqlite3* db, const QString& table)
{
    std::vector<UniqueRule> out;
    SqlStatement list(db, QStringLiteral("SELECT name, origin, partial FROM pragma_index_list(?) WHERE \"unique\""));
    list.bind(1, table);
    while (list.step()) {
        UniqueRule r{list.value(0).toString(), list.value(1).toString(), {}, list.int64(2) != 0};
        SqlStatement info(db, QStringLiteral("SELECT cid, name FROM pragma_index_xinfo(?) WHERE key ORDER BY seqno"));
        info.bind(1, r.name);
        while (info.step()) {
            if (info.int64(0) == -2)
                r.wholeRow = true;
            else if (info.int64(0) >= 0)
                r.columns << info.value(1).toString();
        }
        out.push_back(r);
    }
    return out;
}

// The rule in Russian, as a refusal of SQLite names it ("UNIQUE constraint
// failed: T.a, T.b" or "... index 'name'").
QString ruleText(const std::vector<UniqueRule>& rules, const QString& table, const QString& sqliteMessage)
{
    const int at = int(sqliteMessage.indexOf(QLatin1String("failed: ")));
    const QString named = at < 0 ? QString() : sqliteMessage.mid(at + 8);
    QStringList columns;
    for (const QString& part : named.split(QStringLiteral(", ")))
        columns << (part.startsWith(table + u'.') ? part.mid(table.size() + 1) : part);
    for (const UniqueRule& r : rules) {
        const bool byName = named == QStringLiteral("index '%1'").arg(r.name);
        if (!byName && r.columns != columns)
            continue;
        const QString list = r.columns.join(QStringLiteral(", "));
        if (r.origin == QLatin1String("pk"))
            return QStringLiteral("ключ таблицы (%1)").arg(list);
        if (r.origin == QLatin1String("u"))
            return QStringLiteral("неповторяющиеся значения столбцов %1").arg(list);
        return QStringLiteral("уникальный индекс %1%2").arg(r.name, list.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(list));
    }
    return QStringLiteral("неповторяющиеся значения %1").arg(columns.join(QStringLiteral(", ")));
}

// The lines of the protocol, written into the project's protocol table as
// they are found, counted, the first few kept for the message.
class ProtocolSink {
public:
    static constexpr int kFirstLines = 5;
    ProtocolSink(sqlite3* db, NumberCheckConversion& out) : db_(db), out_(out), cache_(db) { }
    void add(const ClearedValue& v)
    {
        if (v.by == ReplacedBy::BrokenLink || (v.by == ReplacedBy::Parent && !v.clash.isEmpty()))
            ++out_.broken;
        else if (v.by == ReplacedBy::Parent)
            ++out_.followed;
        else if (!v.clash.isEmpty() || !v.heldBy.isEmpty())
            ++out_.moved;
        else
            ++(v.by == ReplacedBy::ReadNumber ? out_.read : v.by == ReplacedBy::Zero ? out_.zeroed : out_.nulled);
        const QString line = ClearedValueLine(v);
        if (out_.first.size() < kFirstLines)
            out_.first << line;
        write(line);
    }
    void write(const QString& line)
    {
        SqlStatement st(&cache_, db_, QStringLiteral("INSERT INTO %1 (Line) VALUES (?)").arg(quotedName(QLatin1String(kConversionProtocolTable))));
        st.bind(1, line);
        st.step();
    }

private:
    sqlite3* db_;
    NumberCheckConversion& out_;
    StatementCache cache_;
};

// The numeric columns of a table a unique rule holds: a value replaced
// there may make two rows equal.
QStringList keyedColumns(const TablePlan& p, const std::vector<UniqueRule>& rules)
{
    QStringList out;
    for (const ColumnInfo& c : p.columns) {
        if (c.kind == ColumnKind::Text)
            continue;
        for (const UniqueRule& r : rules)
            if (r.wholeRow || r.columns.contains(c.name, Qt::CaseInsensitive)) {
                out << c.name;
                break;
            }
    }
    return out;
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
        // The copy names each row by its number: a table without one (made
        // anew WITHOUT ROWID by another program) cannot be copied.
        if (QueryValue(db, QStringLiteral("SELECT wr FROM pragma_table_list WHERE name = ? AND schema = 'main'"), {name})
                .toInt()
            != 0)
            throw DatabaseError(QStringLiteral("Таблица %1 переделана другой программой как таблица без номеров строк "
                                               "(WITHOUT ROWID), а программа переносит строки по их номерам. Сделайте "
                                               "таблицу %1 снова обычной (без WITHOUT ROWID) в программе, которой она "
                                               "переделана, или откройте копию проекта, сделанную до этого.")
                                    .arg(name));
        p.rows = QueryValue(db, QStringLiteral("SELECT MAX(rowid) FROM ") + quotedName(name)).toLongLong();
        p.rules = uniqueRulesOf(db, name);
        p.keyed = keyedColumns(p, p.rules);
        plans.push_back(p);
    }
    // The links: a linked column is listed and copied as its parent's key
    // is replaced where the parent is made anew before its child; a link to
    // a table made later (the project's order of tables is kept) or to its
    // own table is followed once every table is made.
    const std::vector<TableLink> links = ConversionLinks(db);
    const auto numeric = [](const TablePlan& p, const QString& column) {
        return std::any_of(p.columns.begin(), p.columns.end(), [&](const ColumnInfo& c) {
            return c.name == column && c.kind != ColumnKind::Text;
        });
    };
    for (TablePlan& p : plans)
        for (const TableLink& l : links) {
            if (l.childTable == p.name && numeric(p, l.childColumn) && !p.linkOf(l.childColumn))
                p.links.push_back(l);
            if (l.parentTable == p.name && numeric(p, l.parentColumn)) {
                p.referencedBy.push_back(l);
                if (!p.referenced.contains(l.parentColumn))
                    p.referenced << l.parentColumn;
            }
        }
    for (size_t i = 0; i < plans.size(); ++i) {
        TablePlan& p = plans[i];
        for (const TableLink& l : p.links)
            if (std::any_of(plans.begin() + qsizetype(i), plans.end(), [&](const TablePlan& q) { return q.name == l.parentTable; }))
                p.later << l.childColumn;
        // A replaced value that other rows refer to is given a key of its
        // own row by row (copyHeldRows), as a key's value is.
        for (const QString& c : std::as_const(p.referenced))
            if (!p.keyed.contains(c))
                p.keyed << c;
    }
    return plans;
}

const ColumnInfo& columnNamed(const TablePlan& p, const QString& name)
{
    return *std::find_if(p.columns.begin(), p.columns.end(), [&](const ColumnInfo& c) { return c.name == name; });
}

// The columns the protocol names a row by, and the select list of the row's
// key text.
QStringList keyColumns(const TablePlan& p)
{
    QStringList keys;
    for (const ColumnInfo& c : p.columns)
        if (c.pk > 0)
            keys << c.name;
    if (keys.isEmpty())
        keys << QStringLiteral("rowid");
    return keys;
}

QString keyText(const QStringList& keys, const SqlStatement& st, int first)
{
    QStringList key;
    for (int k = 0; k < keys.size(); ++k)
        key << keys[k] + QStringLiteral(" = ") + st.value(first + k).toString();
    return key.join(QStringLiteral(", "));
}

// A replaced value as the copy replaces it (before any clash).
ClearedValue clearedValue(const TablePlan& p, const QString& key, const ColumnInfo& c, const QVariant& raw, qint64 rowid)
{
    ClearedValue v{p.name, key, c.name, describedValue(raw)};
    v.rowid = rowid;
    if (const std::optional<double> n = readAsNumber(raw, c.kind)) {
        v.by = ReplacedBy::ReadNumber;
        v.read = *n;
    } else if (c.notNull) {
        v.by = ReplacedBy::Zero;
    }
    return v;
}

// Every value of the table that is no number, but those of `keyed`
// columns (listed as their rows are copied), into the protocol.
void findNonNumbers(sqlite3* db, const TablePlan& p, const QStringList& keyed, ProtocolSink& sink)
{
    QStringList selected, broken;
    std::vector<const ColumnInfo*> numeric;
    const QStringList keys = keyColumns(p);
    selected << QStringLiteral("rowid");
    for (const QString& k : keys)
        selected << quotedName(k);
    for (const ColumnInfo& c : p.columns)
        if (c.kind != ColumnKind::Text && !keyed.contains(c.name)) {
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
        const QString key = keyText(keys, scan, 1);
        for (size_t c = 0; c < numeric.size(); ++c) {
            const int at = int(1 + keys.size() + 2 * c);
            if (scan.int64(at) != 0)
                sink.add(clearedValue(p, key, *numeric[c], scan.value(at + 1), scan.int64(0)));
        }
    }
}

// The condition of a row with a value that is no number in a keyed column.
QString heldCondition(const TablePlan& p, const QStringList& keyed)
{
    QStringList broken;
    for (const QString& name : keyed) {
        const ColumnInfo& c = columnNamed(p, name);
        broken << QStringLiteral("NOT (%1)").arg(checkExpression(c.name, c.kind));
    }
    return broken.join(QStringLiteral(" OR "));
}

QString sqlText(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// A whole number no row holds in any of the columns (table, column): past
// the largest, else below the least, else the first one missing above a
// value (a column that holds the largest whole number still has free ones).
std::optional<qint64> freeNumber(sqlite3* db, const std::vector<std::pair<QString, QString>>& columns)
{
    QStringList parts;
    for (const auto& [table, column] : columns)
        parts << QStringLiteral("SELECT %1 AS x FROM %2 WHERE typeof(%1) IN ('integer', 'real')")
                     .arg(quotedName(column), quotedName(table));
    const QString values = QStringLiteral("(%1)").arg(parts.join(QStringLiteral(" UNION ALL ")));
    SqlStatement ends(db, QStringLiteral("SELECT MIN(x), MAX(x) FROM ") + values);
    if (!ends.step() || ends.value(1).isNull())
        return 1;
    const double largest = std::floor(ends.value(1).toDouble()), least = std::ceil(ends.value(0).toDouble());
    ends.reset();
    constexpr double kEnd = 9.2e18; // whole numbers of 64 bits this side of it
    if (largest < kEnd)
        return std::max<qint64>(qint64(largest), 0) + 1;
    if (least > -kEnd)
        return std::min<qint64>(qint64(least), 0) - 1;
    const QVariant gap = QueryValue(db, QStringLiteral("SELECT c FROM (SELECT CAST(x AS INTEGER) + 1 AS c FROM %1 "
                                                       "WHERE x > -9.2e18 AND x < 9.2e18) WHERE c NOT IN "
                                                       "(SELECT x FROM %1) LIMIT 1")
                                            .arg(values));
    if (gap.isNull())
        return std::nullopt;
    return gap.toLongLong();
}

// The columns a free number of a column is free in: its own, the parent's
// column it links to, and the columns that link to it (so that no child
// row finds a parent it had not).
std::vector<std::pair<QString, QString>> freeIn(const TablePlan& p, const QString& column)
{
    std::vector<std::pair<QString, QString>> columns{{p.name, column}};
    if (const TableLink* l = p.linkOf(column))
        columns.emplace_back(l->parentTable, l->parentColumn);
    for (const TableLink& l : p.referencedBy)
        if (l.parentColumn == column)
            columns.emplace_back(l.childTable, l.childColumn);
    return columns;
}

// The parent's new key for the value of a link (an SQL expression): the
// one its parent row's replaced key became, else NULL (no such parent row
// was replaced, or its key became NULL).
QString parentKeyExpression(const TableLink& l, const QString& value)
{
    return QStringLiteral("(SELECT CASE WHEN COUNT(*) = 1 THEN MAX(nuva_new) END FROM %1 WHERE nuva_table = %2 AND "
                          "nuva_column = %3 AND nuva_old IS %4)")
        .arg(QLatin1String(kReplacedKeys), sqlText(l.parentTable), sqlText(l.parentColumn), value);
}

// What the copy writes for a numeric column read from the table `from`: a
// linked column's value that is no number becomes its parent's new key, else
// what a link to no row becomes; any other column's, replacementExpression.
QString valueExpression(const TablePlan& p, const ColumnInfo& c, const QString& from)
{
    const TableLink* l = p.linkOf(c.name);
    if (!l)
        return replacementExpression(c);
    const QVariant broken = p.broken.value(c.name);
    return QStringLiteral("CASE WHEN %1 THEN %2 ELSE COALESCE(%3, %4) END")
        .arg(checkExpression(c.name, c.kind), quotedName(c.name),
             parentKeyExpression(*l, quotedName(from) + u'.' + quotedName(c.name)),
             broken.isNull() ? QStringLiteral("NULL") : QString::number(broken.toLongLong()));
}

// A linked value as the copy writes it: its parent's new key, or named as a
// link to no row.
void linkOutcome(ClearedValue& v, const TablePlan& p, const TableLink& l, const QVariant& parentKey)
{
    v.link = QStringLiteral("%1 (%2)").arg(l.parentTable, l.parentColumn);
    v.by = parentKey.isNull() ? ReplacedBy::BrokenLink : ReplacedBy::Parent;
    v.kept = parentKey.isNull() ? p.broken.value(l.childColumn) : parentKey;
}

// What a link to no row becomes in each linked column: NULL where the column
// may be empty, else a number no parent row holds (and no row of the column).
QHash<QString, QVariant> brokenLinkValues(sqlite3* db, const TablePlan& p)
{
    QHash<QString, QVariant> out;
    for (const TableLink& l : p.links) {
        if (!columnNamed(p, l.childColumn).notNull) {
            out.insert(l.childColumn, QVariant());
            continue;
        }
        const std::optional<qint64> free = freeNumber(db, freeIn(p, l.childColumn));
        if (!free)
            throw DatabaseError(QStringLiteral("В таблице %1 столбце %2 не нашлось числа, которого нет ни в нём, ни в "
                                               "столбце %3 таблицы %4, для ссылок на несуществующие строки. Исправьте "
                                               "эти ссылки в программе, которой записан проект, и откройте его снова.")
                                    .arg(p.name, l.childColumn, l.parentColumn, l.parentTable));
        out.insert(l.childColumn, *free);
    }
    return out;
}

// The linked values of the table that are no number, but those of `keyed`
// columns (listed as their rows are copied), into the protocol, with what
// each becomes.
void listLinkedValues(sqlite3* db, const TablePlan& p, ProtocolSink& sink)
{
    const QStringList keys = keyColumns(p);
    for (const TableLink& l : p.links) {
        if (p.keyed.contains(l.childColumn) || p.later.contains(l.childColumn))
            continue;
        const ColumnInfo& c = columnNamed(p, l.childColumn);
        QStringList selected{QStringLiteral("rowid")};
        for (const QString& k : keys)
            selected << quotedName(k);
        selected << quotedName(c.name) << parentKeyExpression(l, quotedName(p.name) + u'.' + quotedName(c.name));
        SqlStatement st(db, QStringLiteral("SELECT %1 FROM %2 WHERE NOT (%3)")
                                .arg(selected.join(QStringLiteral(", ")), quotedName(p.name), checkExpression(c.name, c.kind)));
        while (st.step()) {
            ClearedValue v{p.name, keyText(keys, st, 1), c.name, describedValue(st.value(1 + int(keys.size())))};
            v.rowid = st.int64(0);
            linkOutcome(v, p, l, st.value(2 + int(keys.size())));
            sink.add(v);
        }
    }
}

// The replaced values of the table's referenced columns, old and new (rows
// of `from`, as it was, and `to`, made anew, by their numbers), for the
// links to them.
void recordReplacedKeys(sqlite3* db, const TablePlan& p, const QString& from, const QString& to)
{
    for (const QString& column : p.referenced)
        ExecSql(db,
                QStringLiteral("INSERT INTO %1 (nuva_table, nuva_column, nuva_old, nuva_new) SELECT DISTINCT ?, ?, o.v, "
                               "n.%2 FROM (SELECT rowid AS r, %2 AS v FROM %3 WHERE NOT (%4)) o JOIN %5 n ON n.rowid = o.r")
                    .arg(QLatin1String(kReplacedKeys), quotedName(column), quotedName(from),
                         checkExpression(column, columnNamed(p, column).kind), quotedName(to)),
                {p.name, column});
}

// The values that are no number of the table's links to a table made later
// (or to itself), with the key of their rows as it was, kept aside.
void keepLaterLinks(sqlite3* db, const TablePlan& p)
{
    const QStringList keys = keyColumns(p);
    QStringList selected{QStringLiteral("rowid")};
    for (const QString& k : keys)
        selected << quotedName(k);
    SqlStatement keep(db, QStringLiteral("INSERT INTO %1 (nuva_table, nuva_column, nuva_row, nuva_key, nuva_old) VALUES "
                                         "(?, ?, ?, ?, ?)")
                              .arg(QLatin1String(kLaterLinks)));
    for (const QString& column : p.later) {
        SqlStatement rows(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE NOT (%4)")
                                  .arg(selected.join(QStringLiteral(", ")), quotedName(column), quotedName(p.name),
                                       checkExpression(column, columnNamed(p, column).kind)));
        while (rows.step()) {
            keep.reset();
            keep.bindAll({p.name, column, rows.int64(0), keyText(keys, rows, 1), rows.value(1 + int(keys.size()))});
            keep.step();
        }
    }
}

// The links to a table made after their own, or to their own table, whose
// values were no number (kept aside as the table was made): each follows
// its parent's new key now that every key is in place, and is listed; a
// link to no row keeps what the copy wrote for one, and so does a link that
// would make its row equal to another (the rule is named).
void followLaterLinks(sqlite3* db, const std::vector<TablePlan>& plans, ProtocolSink& sink)
{
    for (const TablePlan& p : plans)
        for (const QString& column : p.later) {
            const TableLink& l = *p.linkOf(column);
            SqlStatement rows(db, QStringLiteral("SELECT d.nuva_row, d.nuva_old, %1, d.nuva_key FROM %2 d WHERE "
                                                 "d.nuva_table = ? AND d.nuva_column = ? ORDER BY d.nuva_row")
                                      .arg(parentKeyExpression(l, QStringLiteral("d.nuva_old")), QLatin1String(kLaterLinks)));
            rows.bindAll({p.name, column});
            SqlStatement update(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(quotedName(p.name), quotedName(column)));
            while (rows.step()) {
                ClearedValue v{p.name, rows.value(3).toString(), column, describedValue(rows.value(1))};
                v.rowid = rows.int64(0);
                const QVariant parentKey = rows.value(2);
                linkOutcome(v, p, l, parentKey);
                if (!parentKey.isNull()) {
                    update.reset();
                    update.bindAll({parentKey, v.rowid});
                    if (sqlite3_step(update.handle()) != SQLITE_DONE) {
                        const int code = sqlite3_extended_errcode(db);
                        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
                        const QString text = SqliteErrorText(db);
                        sqlite3_reset(update.handle());
                        if (code != SQLITE_CONSTRAINT_UNIQUE && code != SQLITE_CONSTRAINT_PRIMARYKEY)
                            throw DatabaseError(text + QStringLiteral(" (таблица %1, строка %2)").arg(p.name, v.key));
                        v.clash = ruleText(p.rules, p.name, message);
                        v.kept = QueryValue(db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(quotedName(column), quotedName(p.name)),
                                            {v.rowid});
                    }
                }
                sink.add(v);
            }
        }
}

// The links from tables the conversion leaves as they are (the user's, or
// the program's already in the current format) to a replaced key: their
// values follow the parent's new key, or are named as links to no row.
// Returns the tables whose values it changed.
QStringList followInTablesKept(sqlite3* db, const std::vector<TablePlan>& plans, ProtocolSink& sink)
{
    QStringList changed;
    for (const TablePlan& parent : plans)
        for (const TableLink& l : parent.referencedBy) {
            if (std::any_of(plans.begin(), plans.end(), [&](const TablePlan& q) { return q.name == l.childTable; }))
                continue;
            TablePlan child;
            child.name = l.childTable;
            QStringList unknown;
            child.columns = columnsOf(db, child.name, &unknown);
            const QStringList keys = keyColumns(child);
            const QString value = quotedName(child.name) + u'.' + quotedName(l.childColumn);
            const QString held = QStringLiteral("%1 IN (SELECT nuva_old FROM %2 WHERE nuva_table = %3 AND nuva_column = %4)")
                                     .arg(quotedName(l.childColumn), QLatin1String(kReplacedKeys), sqlText(l.parentTable),
                                          sqlText(l.parentColumn));
            QStringList selected;
            for (const QString& k : keys)
                selected << quotedName(k);
            selected << quotedName(l.childColumn) << parentKeyExpression(l, value);
            SqlStatement st(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                    .arg(selected.join(QStringLiteral(", ")), quotedName(child.name), held));
            while (st.step()) {
                ClearedValue v{child.name, keyText(keys, st, 0), l.childColumn, describedValue(st.value(int(keys.size())))};
                linkOutcome(v, child, l, st.value(int(keys.size()) + 1));
                if (v.by == ReplacedBy::BrokenLink)
                    v.kept = st.value(int(keys.size())); // left as it is
                sink.add(v);
            }
            if (ExecSql(db, QStringLiteral("UPDATE %1 SET %2 = COALESCE(%3, %2) WHERE %4")
                                .arg(quotedName(child.name), quotedName(l.childColumn), parentKeyExpression(l, value),
                                     held))
                    > 0
                && !changed.contains(child.name))
                changed << child.name;
        }
    return changed;
}

// A replaced value of a column other rows refer to (v, its raw value as
// it was): where the value the copy would write is one a row of a linked
// column already holds and no row of this column does (a link to no row
// that would find this one), or where it would be empty while rows refer to
// the value as it was, the row is given a free number instead (heldBy names
// those links), which the rows that referred to it follow.
void keyOfItsOwn(sqlite3* db, const TablePlan& p, const QString& from, ClearedValue& v, const QVariant& raw)
{
    const QVariant first = v.by == ReplacedBy::ReadNumber
        ? (isWholeNumber(v.read) ? QVariant(qint64(v.read)) : QVariant(v.read))
        : v.by == ReplacedBy::Zero ? QVariant(qint64(0))
                                   : QVariant();
    if (!first.isNull()
        && !QueryValue(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND typeof(%2) IN ('integer', 'real') LIMIT 1")
                               .arg(quotedName(from), quotedName(v.column)),
                       {first})
                .isNull())
        return; // a row of its own holds it: the key's rule decides
    QStringList holders;
    std::vector<std::pair<QString, QString>> columns = freeIn(p, v.column);
    columns.emplace_back(from, v.column);
    for (const TableLink& l : p.referencedBy) {
        if (l.parentColumn != v.column)
            continue;
        const QString table = l.childTable == p.name ? from : l.childTable;
        columns.emplace_back(table, l.childColumn);
        // A table made already keeps the values of its links to this one
        // that were no number aside (kLaterLinks).
        const bool holds
            = !QueryValue(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(quotedName(table), quotedName(l.childColumn)),
                          {first.isNull() ? raw : first})
                   .isNull()
            || (first.isNull()
                && !QueryValue(db, QStringLiteral("SELECT 1 FROM %1 WHERE nuva_table = ? AND nuva_column = ? AND nuva_old = ? LIMIT 1")
                                       .arg(QLatin1String(kLaterLinks)),
                               {l.childTable, l.childColumn, raw})
                        .isNull());
        if (holds)
            holders << QStringLiteral("%1 (%2)").arg(l.childTable, l.childColumn);
    }
    if (holders.isEmpty())
        return;
    if (const std::optional<qint64> free = freeNumber(db, columns)) {
        v.heldBy = holders.join(QStringLiteral(", "));
        v.kept = *free;
    }
}

// The rows held back from the bulk copy (a value that is no number in a
// keyed column), copied one by one into the new table, whose keys and
// unique indexes are in place: a row its replaced values would make equal
// to another keeps a value that makes it equal to none (NULL where the
// column may be empty, else a free number; then free numbers in every
// replaced keyed column), and is listed with the rule it met.
void copyHeldRows(sqlite3* db, const TablePlan& p, const QString& from, const QStringList& keyed,
                  const std::vector<UniqueRule>& rules, const QStringList& names, ProtocolSink& sink)
{
    const QStringList keys = keyColumns(p);
    QStringList selected{QStringLiteral("rowid")};
    for (const QString& k : keys)
        selected << quotedName(k);
    for (const QString& k : keyed)
        selected << QStringLiteral("NOT (%1)").arg(checkExpression(k, columnNamed(p, k).kind)) << quotedName(k);
    // Each keyed column's value given by two parameters: whether it is set
    // here, and the value set.
    QStringList values;
    if (names.first() == QLatin1String("rowid"))
        values << QStringLiteral("rowid");
    int parameter = 2;
    for (const ColumnInfo& c : p.columns) {
        if (c.kind == ColumnKind::Text) {
            values << quotedName(c.name);
        } else if (keyed.contains(c.name)) {
            values << QStringLiteral("CASE WHEN ?%1 THEN ?%2 ELSE %3 END")
                          .arg(QString::number(parameter), QString::number(parameter + 1), valueExpression(p, c, from));
            parameter += 2;
        } else {
            values << valueExpression(p, c, from);
        }
    }
    SqlStatement insert(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE rowid = ?1")
                                .arg(quotedName(p.name), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
                                     quotedName(from)));
    SqlStatement rows(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY rowid")
                              .arg(selected.join(QStringLiteral(", ")), quotedName(from), heldCondition(p, keyed)));
    while (rows.step()) {
        const qint64 rowid = rows.int64(0);
        const QString key = keyText(keys, rows, 1);
        std::vector<ClearedValue> found; // of this row: a few
        std::vector<int> at; // their keyed column
        for (int k = 0; k < keyed.size(); ++k) {
            const int column = int(1 + keys.size() + 2 * k);
            if (rows.int64(column) == 0)
                continue;
            found.push_back(clearedValue(p, key, columnNamed(p, keyed[k]), rows.value(column + 1), rowid));
            if (const TableLink* l = p.linkOf(keyed[k]))
                linkOutcome(found.back(), p, *l,
                            p.later.contains(l->childColumn)
                                ? QVariant()
                                : QueryValue(db, QStringLiteral("SELECT ") + parentKeyExpression(*l, QStringLiteral("?")),
                                             {rows.value(column + 1)}));
            else if (p.referenced.contains(keyed[k]))
                keyOfItsOwn(db, p, from, found.back(), rows.value(column + 1));
            at.push_back(k);
        }
        QString clash;
        const auto refuse = [&] {
            QStringList cells;
            for (const ClearedValue& v : found)
                cells << QStringLiteral("%1 = %2").arg(v.column, v.value);
            return DatabaseError(QStringLiteral("В таблице %1 строка %2 (%3, не числа) совпала бы с другой строкой "
                                                "(%4), и значения, с которым она ни с одной не совпадает, подобрать "
                                                "не удалось. Запишите в этой строке числа (или удалите её) в "
                                                "программе, которой записан проект, и откройте его снова.")
                                     .arg(p.name, key, cells.join(QStringLiteral(", ")), clash));
        };
        // Tried as the copy replaces the values; then with NULL where the
        // column may be empty and free numbers elsewhere; then with free
        // numbers in every replaced keyed column.
        for (int attempt = 0;; ++attempt) {
            insert.reset();
            insert.bind(1, rowid);
            for (int k = 0; k < keyed.size(); ++k)
                insert.bind(2 + 2 * k, 0);
            for (size_t i = 0; i < found.size(); ++i)
                if (attempt > 0 || !found[i].heldBy.isEmpty()) {
                    insert.bind(2 + 2 * at[i], 1);
                    insert.bind(3 + 2 * at[i], found[i].kept);
                }
            const int rc = sqlite3_step(insert.handle());
            if (rc == SQLITE_DONE)
                break;
            const int code = sqlite3_extended_errcode(db);
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            const QString text = SqliteErrorText(db);
            sqlite3_reset(insert.handle());
            if (code != SQLITE_CONSTRAINT_UNIQUE && code != SQLITE_CONSTRAINT_PRIMARYKEY)
                throw DatabaseError(text + QStringLiteral(" (таблица %1, строка %2)").arg(p.name, key));
            if (attempt == 0)
                clash = ruleText(rules, p.name, message);
            if (attempt == 2)
                throw refuse();
            for (ClearedValue& v : found) {
                const ColumnInfo& c = columnNamed(p, v.column);
                // A key other rows refer to keeps a number they can follow.
                if (attempt == 0 && !c.notNull && !p.referenced.contains(c.name)) {
                    v.kept = QVariant();
                    continue;
                }
                const std::optional<qint64> free = freeNumber(db, freeIn(p, c.name));
                if (!free)
                    throw refuse();
                v.kept = *free;
            }
        }
        for (ClearedValue& v : found) {
            v.clash = clash;
            if (!clash.isEmpty())
                v.heldBy.clear();
            if (!p.later.contains(v.column)) // listed once every table is made
                sink.add(v);
        }
    }
}

// The table made anew with its checks: a value that is no number copied as
// NULL (as 0 in a required column) or as the number its text reads as, its
// indexes and triggers made again, its AUTOINCREMENT counter kept. The
// names it is built under are names no object of the schema has (a user's
// view may be called anything).
qint64 rebuildTable(sqlite3* db, const TablePlan& p, bool sequences, ProtocolSink& sink)
{
    listLinkedValues(db, p, sink);
    keepLaterLinks(db, p);
    const std::vector<UniqueRule>& rules = p.rules;
    const QStringList& keyed = p.keyed;
    QStringList indexes, triggers, ownIndexes;
    {
        SqlStatement st(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? AND type IN "
                                           "('index', 'trigger') AND sql IS NOT NULL ORDER BY rowid"));
        st.bind(1, p.name);
        while (st.step()) {
            const bool index = st.value(0).toString() == QLatin1String("index");
            (index ? indexes : triggers) << st.value(2).toString();
            if (index)
                ownIndexes << st.value(1).toString();
        }
    }
    const QVariant sequence
        = sequences ? QueryValue(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {p.name}) : QVariant();
    const QString fresh = freeObjectName(db, QStringLiteral("nuva_checked_") + p.name);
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
        values << (c.kind == ColumnKind::Text ? quotedName(c.name) : valueExpression(p, c, p.name));
    }
    const QString held = heldCondition(p, keyed);
    qint64 copied = ExecSql(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4%5 ORDER BY rowid")
                                    .arg(quotedName(fresh), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
                                         quotedName(p.name), held.isEmpty() ? QString() : QStringLiteral(" WHERE NOT (%1)").arg(held)));
    // The old rules of renaming (set by the caller): the views and triggers
    // that name the table are left as they are, and name it again once the
    // new table has its name.
    QString previous;
    if (held.isEmpty()) {
        recordReplacedKeys(db, p, p.name, fresh);
        exec(db, QStringLiteral("DROP TABLE ") + quotedName(p.name));
    } else {
        // The rows held back are copied once the new table has its keys
        // and indexes, from the old table kept under another name.
        previous = freeObjectName(db, QStringLiteral("nuva_previous_") + p.name);
        exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quotedName(p.name), quotedName(previous)));
        for (const QString& index : std::as_const(ownIndexes))
            exec(db, QStringLiteral("DROP INDEX ") + quotedName(index));
    }
    exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quotedName(fresh), quotedName(p.name)));
    for (const QString& sql : std::as_const(indexes))
        exec(db, sql);
    if (!held.isEmpty()) {
        const qint64 before = QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM ") + quotedName(p.name)).toLongLong();
        copyHeldRows(db, p, previous, keyed, rules, names, sink);
        copied += QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM ") + quotedName(p.name)).toLongLong() - before;
        recordReplacedKeys(db, p, previous, p.name);
        exec(db, QStringLiteral("DROP TABLE ") + quotedName(previous));
    }
    for (const QString& sql : std::as_const(triggers))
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
        exec(db_, QStringLiteral("DROP TABLE IF EXISTS temp.nuva_replaced_keys"));
        exec(db_, QStringLiteral("DROP TABLE IF EXISTS temp.nuva_later_links"));
        sqlite3_create_function(db_, "nuva_read_number", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                nullptr, readNumberFunction, nullptr, nullptr);
    }
    ~ConversionSettings()
    {
        sqlite3_exec(db_, "DROP TABLE IF EXISTS temp.nuva_replaced_keys", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "DROP TABLE IF EXISTS temp.nuva_later_links", nullptr, nullptr, nullptr);
        sqlite3_create_function(db_, "nuva_read_number", 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    }
    ConversionSettings(const ConversionSettings&) = delete;
    ConversionSettings& operator=(const ConversionSettings&) = delete;

private:
    sqlite3* db_;
};

// The protocol table as the program's schema makes it.
void makeProtocolTable(sqlite3* db)
{
    if (!QueryValue(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"),
                    {QString::fromLatin1(kConversionProtocolTable)})
             .isNull())
        return;
    exec(db, ProgramTableDefinition(QString::fromLatin1(kConversionProtocolTable)));
}

} // namespace

bool HasPendingConversionProtocol(sqlite3* db)
{
    if (QueryValue(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"),
                   {QString::fromLatin1(kConversionProtocolTable)})
            .isNull())
        return false;
    return !QueryValue(db, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(quotedName(QLatin1String(kConversionProtocolTable))))
                .isNull();
}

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
        makeProtocolTable(db);
        ProtocolSink sink(db, out);
        std::vector<TablePlan> plans = planTables(db, out);
        exec(db, QStringLiteral("CREATE TEMP TABLE %1 (nuva_table TEXT, nuva_column TEXT, nuva_old, nuva_new)")
                     .arg(QLatin1String(kReplacedKeys)));
        exec(db, QStringLiteral("CREATE INDEX temp.nuva_replaced_keys_old ON nuva_replaced_keys (nuva_table, "
                                "nuva_column, nuva_old)"));
        exec(db, QStringLiteral("CREATE TEMP TABLE %1 (nuva_table TEXT, nuva_column TEXT, nuva_row INTEGER, nuva_key TEXT, "
                                "nuva_old)")
                     .arg(QLatin1String(kLaterLinks)));
        exec(db, QStringLiteral("CREATE INDEX temp.nuva_later_links_old ON nuva_later_links (nuva_table, nuva_column, "
                                "nuva_old)"));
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
        // The values that are no number, listed before anything changes
        // (those of keys and unique indexes as their rows are copied).
        for (const TablePlan& p : plans) {
            step(QStringLiteral("Проверка чисел таблицы %1...").arg(p.name), p.rows + 1);
            QStringList elsewhere = p.keyed; // listed as they are copied
            for (const TableLink& l : p.links)
                elsewhere << l.childColumn;
            findNonNumbers(db, p, elsewhere, sink);
        }
        const bool sequences
            = !QueryValue(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")).isNull();
        for (TablePlan& p : plans) {
            step(QStringLiteral("Преобразование таблицы %1...").arg(p.name), p.rows + 1);
            p.broken = brokenLinkValues(db, p);
            out.rows += rebuildTable(db, p, sequences, sink);
            ++out.tables;
        }
        followLaterLinks(db, plans, sink);
        const QStringList followed = followInTablesKept(db, plans, sink);
        for (QString& note : out.notes)
            for (const QString& table : followed)
                if (note == unknownTableNote(table, false))
                    note = unknownTableNote(table, true);
        for (const QString& note : std::as_const(out.notes))
            sink.write(note);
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
            throw ConversionCanceled();
        throw;
    }
    return out;
}
