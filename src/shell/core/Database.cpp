#include "shell/Database.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sqlite3.h>

double RoundHalfAway(double value, int decimals)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    decimals = std::clamp(decimals, -30, 30);
    // The shortest decimal form of the value (the digits a person would have
    // typed: 1.005, not 1.00499999...) is rounded as decimal digits, so that
    // a value of any size is moved only by the rounding itself.
    char sci[40];
    const char* sciEnd = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
    char digits[24];
    int count = 0;
    const char* p = sci;
    for (; p < sciEnd && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+'), sciEnd, exp10);
    const int keep = exp10 + 1 + decimals; // significant digits left after rounding
    if (keep >= count)
        return value; // no more decimals than asked for
    if (keep < 0 || (keep == 0 && digits[0] < '5'))
        return 0.0;
    // Round half away from zero: the dropped part starts with digits[keep].
    int last = keep - 1;
    const bool up = digits[keep] >= '5';
    if (up) {
        while (last >= 0 && digits[last] == '9')
            --last;
        if (last < 0) { // 999.. becomes 1000..: one more digit in front
            digits[0] = '1';
            last = 0;
            ++exp10;
        } else {
            ++digits[last];
        }
    }
    // The kept digits D1 D2 .. Dn stand for 0.D1D2..Dn x 10^(exp10 + 1).
    char text[48];
    char* out = text;
    for (int i = 0; i <= last; ++i)
        *out++ = digits[i];
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, exp10 - last).ptr;
    double result = 0;
    std::from_chars(text, out, result);
    return value < 0 ? -result : result;
}

namespace {

QString textArg(sqlite3_value* v)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return bytes ? QString::fromUtf8(bytes, sqlite3_value_bytes(v)) : QString();
}

// LIKE with % and _ wildcards, case folded through QString so that Cyrillic
// letters match regardless of case. An optional escape character as in SQL.
bool likeMatch(const QString& pattern, const QString& text, QChar escape)
{
    const QString p = pattern.toCaseFolded();
    const QString t = text.toCaseFolded();
    // Iterative matcher with backtracking to the last '%'.
    qsizetype pi = 0, ti = 0, starP = -1, starT = -1;
    while (ti < t.size()) {
        if (pi < p.size()) {
            QChar pc = p[pi];
            if (!escape.isNull() && pattern[pi] == escape) { // the escape itself is exact
                // the next character literally; an escape at the end matches nothing
                if (pi + 1 < p.size() && p[pi + 1] == t[ti]) {
                    pi += 2;
                    ++ti;
                    continue;
                }
            } else if (pc == u'%') {
                starP = pi++;
                starT = ti;
                continue;
            } else if (pc == u'_' || pc == t[ti]) {
                ++pi;
                ++ti;
                continue;
            }
        }
        if (starP < 0)
            return false;
        pi = starP + 1;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QChar escape;
    if (argc == 3) {
        const QString e = textArg(argv[2]);
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    sqlite3_result_int(ctx, likeMatch(textArg(argv[0]), textArg(argv[1]), escape) ? 1 : 0);
}

void roundFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    int decimals = 0;
    if (argc == 2) {
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        decimals = sqlite3_value_int(argv[1]);
    }
    sqlite3_result_double(ctx, RoundHalfAway(sqlite3_value_double(argv[0]), decimals));
}

// Case-folded, with "ё" sorted as "е" the way Russian dictionaries do; the
// folded texts with "ё" kept decide between otherwise equal words.
QString ruSortKey(const QString& folded)
{
    QString key = folded;
    key.replace(QChar(0x0451), QChar(0x0435));
    return key;
}

int ruCollation(void*, int len1, const void* s1, int len2, const void* s2)
{
    const QString a = QString::fromUtf8(static_cast<const char*>(s1), len1).toCaseFolded();
    const QString b = QString::fromUtf8(static_cast<const char*>(s2), len2).toCaseFolded();
    int c = QString::compare(ruSortKey(a), ruSortKey(b), Qt::CaseSensitive);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void execPragma(sqlite3* handle, const char* sql)
{
    sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
}

} // namespace

void ConfigureSqliteHandle(sqlite3* handle, bool readOnly)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(handle, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "round", 1, flags, nullptr, roundFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "round", 2, flags, nullptr, roundFunction, nullptr, nullptr);
    sqlite3_create_collation(handle, "RU", SQLITE_UTF8, nullptr, ruCollation);
    execPragma(handle, "PRAGMA foreign_keys = ON");
    if (!readOnly) {
        execPragma(handle, "PRAGMA journal_mode = WAL");
        execPragma(handle, "PRAGMA synchronous = NORMAL");
    }
    sqlite3_busy_timeout(handle, 10000);
}

sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

QSqlDatabase OpenConnection(const QString& filePath, const QString& connectionName, OpenMode mode)
{
    if (mode != OpenMode::Create && !QFileInfo(filePath).isFile())
        throw DatabaseError(QStringLiteral("Отсутствует файл %1").arg(filePath));
    if (QSqlDatabase::contains(connectionName))
        CloseConnection(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(filePath);
    if (mode == OpenMode::ReadOnly)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        const QString err = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(QStringLiteral("Ошибка при открытии базы данных %1: %2").arg(filePath, err));
    }
    sqlite3* handle = SqliteHandle(db);
    if (!handle) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(QStringLiteral("Драйвер SQLite недоступен"));
    }
    ConfigureSqliteHandle(handle, mode == OpenMode::ReadOnly);
    // A file that is not a database shows itself on the first read.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QString err = probe.lastError().text();
        probe = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(QStringLiteral("Файл %1 не является базой данных: %2").arg(filePath, err));
    }
    return db;
}

void CloseConnection(const QString& connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}
