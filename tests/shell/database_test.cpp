#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <random>

#include "BusyTimeout.h"
#include "ChildProcess.h"
#include "ProcessTrace.h"
#include "CaughtText.h"
#include "LargeSchema.h"
#include "platform/Job.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/TableWrites.h"
#include "shell/SqliteBounds.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Connection {
    QTemporaryDir dir;
    QSqlDatabase db;
    Connection() { db = OpenConnection(dir.filePath("t.db"), "dbtest", OpenMode::Create); }
    ~Connection()
    {
        db = QSqlDatabase();
        CloseConnection("dbtest");
    }
    QVariant value(const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
};

// A project in a folder only its owner may write (root, when the tests run
// as root), readable by others, in write-ahead-log mode with no log beside
// it: another user opens it as a read-only copy, read as unchanging. Without
// ownerWrites the owner may write neither the folder nor the file.
QString SharedProject(const QTemporaryDir& dir, bool ownerWrites = true)
{
    const QString folder = dir.filePath("shared");
    QDir().mkpath(folder);
    const QString path = folder + "/p.nuva";
    {
        QSqlDatabase db = OpenConnection(path, "make", OpenMode::Create);
        QSqlQuery(db).exec("CREATE TABLE T (X INTEGER, Pad TEXT)");
        QSqlQuery(db).exec("INSERT INTO T VALUES (0, 'x')");
    }
    CloseConnection("make");
    const QFileDevice::Permissions owner
        = ownerWrites ? QFileDevice::Permissions(QFileDevice::WriteOwner) : QFileDevice::Permissions();
    const auto others = QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | others);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | owner | QFileDevice::ExeOwner | others);
    QFile::setPermissions(path, QFileDevice::ReadOwner | owner | QFileDevice::ReadOther);
    return path;
}

} // namespace

TEST(Database, MissingFileIsRefused)
{
    QTemporaryDir dir;
    EXPECT_THROW(OpenConnection(dir.filePath("none.nuva"), "missing"), DatabaseError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.nuva")));
}

TEST(Database, PragmasAreSet)
{
    Connection c;
    EXPECT_EQ(c.value("PRAGMA foreign_keys").toInt(), 1);
    EXPECT_EQ(c.value("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(c.value("PRAGMA synchronous").toInt(), 1);
}

// Every connection reads its log's index through the layer that guards its
// mappings (shell/hold/LogIndexGuard.h), from the process's start on (this
// test may be the first of its process): SQLite's default, and the layer of
// every connection the program opens, in every mode.
TEST(Database, EveryConnectionReadsItsLogIndexThroughTheGuard)
{
    const sqlite3_vfs* guard = sqlite3_vfs_find(nullptr);
    ASSERT_NE(guard, nullptr);
    EXPECT_STRNE(guard->zName, "unix") << "SQLite's own layer is the default before any open";
    QTemporaryDir dir;
    const QString path = dir.filePath("t.db");
    for (const OpenMode mode : {OpenMode::Create, OpenMode::Existing, OpenMode::ReadOnly}) {
        SCOPED_TRACE(int(mode));
        {
            const QSqlDatabase db = OpenConnection(path, "guard", mode);
            QSqlQuery(db).exec("SELECT count(*) FROM sqlite_master");
            sqlite3_vfs* vfs = nullptr;
            ASSERT_EQ(sqlite3_file_control(SqliteHandle(db), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
            EXPECT_EQ(vfs, guard);
        }
        CloseConnection("guard");
    }
    sqlite3* raw = nullptr;
    QString refusal;
    ASSERT_EQ(OpenSqliteHandle(path, SQLITE_OPEN_READWRITE, &raw, &refusal), SQLITE_OK) << refusal.toStdString();
    sqlite3_vfs* vfs = nullptr;
    EXPECT_EQ(sqlite3_file_control(raw, "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
    EXPECT_EQ(vfs, guard) << "the raw handle";
    sqlite3_close(raw);
}

// No SQL reaches a file by a name it gives, on any connection the program
// opens (through OpenConnection, the file layer's handles, a handle
// configured as the program's): ATTACH, VACUUM INTO and load_extension are
// refused, typed or from the project's own views and triggers, and no file
// is made. A database in memory or a temporary one may be attached; a
// permit lets the file layer's compaction write its copy.
TEST(Database, NoSqlOpensAnotherFile)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p.nuva");
    {
        QSqlDatabase db = OpenConnection(project, "attach", OpenMode::Create);
        QSqlQuery(db).exec("CREATE TABLE T (X)");
        QSqlQuery(db).exec("INSERT INTO T VALUES (1)");
    }
    CloseConnection("attach");
    const QString other = dir.filePath("other.db");
    const QString ext = dir.filePath("ext.so");
    const QStringList refused = {
        QStringLiteral("ATTACH '%1' AS o").arg(other),
        QStringLiteral("ATTACH 'file:%1?mode=rwc' AS o").arg(other),
        QStringLiteral("VACUUM INTO '%1'").arg(other),
        QStringLiteral("VACUUM main INTO 'file:%1'").arg(other),
        QStringLiteral("SELECT load_extension('%1')").arg(ext),
        QStringLiteral("SELECT X FROM V"), // a view of the project's that loads an extension
        QStringLiteral("INSERT INTO T VALUES (2)"), // its trigger does
    };
    const auto check = [&](sqlite3* h, const char* how) {
        SCOPED_TRACE(how);
        for (const QString& sql : refused) {
            char* error = nullptr;
            const int rc = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &error);
            EXPECT_NE(rc, SQLITE_OK) << sql.toStdString();
            // (SQLite itself refuses the extension's loading from a view.)
            static const QRegularExpression refusal("not authorized|authorization denied|unsafe use of load_extension");
            EXPECT_TRUE(QString::fromUtf8(error ? error : "").contains(refusal))
                << sql.toStdString() << ": " << (error ? error : "");
            sqlite3_free(error);
            EXPECT_FALSE(QFileInfo::exists(other)) << sql.toStdString();
        }
        // The name in every other form SQL can give it: SQLite tells the
        // authorizer no name then.
        for (const char* form : {"ATTACH ? AS o", "ATTACH :name AS o", "ATTACH ? || '' AS o", "ATTACH '%1' || '' AS o",
                                 "ATTACH CAST('%1' AS TEXT) AS o", "ATTACH trim(' %1 ') AS o",
                                 "ATTACH coalesce(NULL, '%1') AS o", "VACUUM INTO ?", "VACUUM INTO '%1' || ''"}) {
            const QString sql = QString::fromLatin1(form).replace(QLatin1String("%1"), other);
            sqlite3_stmt* st = nullptr;
            int rc = sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
            if (rc == SQLITE_OK) {
                if (sqlite3_bind_parameter_count(st) > 0)
                    sqlite3_bind_text(st, 1, other.toUtf8().constData(), -1, SQLITE_TRANSIENT);
                rc = sqlite3_step(st);
            }
            sqlite3_finalize(st);
            EXPECT_TRUE(rc != SQLITE_OK && rc != SQLITE_DONE) << sql.toStdString();
            static const QRegularExpression denied("not authorized|authorization denied");
            EXPECT_TRUE(QString::fromUtf8(sqlite3_errmsg(h)).contains(denied)) << sql.toStdString() << ": " << sqlite3_errmsg(h);
            EXPECT_FALSE(QFileInfo::exists(other)) << sql.toStdString();
            sqlite3_exec(h, "DETACH o", nullptr, nullptr, nullptr);
        }
        EXPECT_EQ(sqlite3_exec(h, "ATTACH ':memory:' AS m; DETACH m; ATTACH '' AS t; DETACH t", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(QueryValue(h, "SELECT count(*) FROM T").toInt(), 1);
    };
    {
        // The views and trigger written by another program.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(project.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ExecSql(raw, QStringLiteral("CREATE VIEW V AS SELECT load_extension('%1') AS X").arg(ext));
        ExecSql(raw, QStringLiteral("CREATE TRIGGER G AFTER INSERT ON T BEGIN SELECT load_extension('%1'); END").arg(ext));
        sqlite3_close(raw);
    }
    {
        QSqlDatabase db = OpenConnection(project, "attach");
        check(SqliteHandle(db), "OpenConnection");
    }
    CloseConnection("attach");
    sqlite3* held = nullptr;
    QString refusal;
    ASSERT_EQ(OpenSqliteHandle(project, SQLITE_OPEN_READWRITE, &held, &refusal), SQLITE_OK) << refusal.toStdString();
    check(held, "the file layer's handle");
    {
        // The permit lets its connection write a copy, and only while it lives.
        const OtherFilePermit permit(held);
        EXPECT_EQ(sqlite3_exec(held, QStringLiteral("VACUUM INTO '%1'").arg(other).toUtf8().constData(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_TRUE(QFileInfo::exists(other));
    QFile::remove(other);
    check(held, "the file layer's handle after its permit");
    sqlite3_close(held);
    sqlite3* configured = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &configured, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ConfigureSqliteHandle(configured);
    ExecSql(configured, "CREATE TABLE T (X)");
    ExecSql(configured, "INSERT INTO T VALUES (1)");
    ExecSql(configured, QStringLiteral("CREATE VIEW V AS SELECT load_extension('%1') AS X").arg(ext));
    ExecSql(configured, QStringLiteral("CREATE TRIGGER G AFTER INSERT ON T BEGIN SELECT load_extension('%1'); END").arg(ext));
    check(configured, "a handle configured as the program's");
    sqlite3_close(configured);
}

// No SQL reaches the program's memory or files outside the project, on any
// connection the program opens: each function SQLite keeps out of schemas
// (its own list: the extension loader, the tokenizer function whose value
// is a native address), typed in any case and arity, and the pragmas that
// write the schema as text, move temporary files elsewhere, map the file or
// let a schema's functions run unchecked are refused; reading the harmless
// ones' values is not.
TEST(Database, NoSqlReachesTheProgramsMemoryOrFilesElsewhere)
{
    QStringList refused;
    {
        sqlite3* plain = nullptr;
        ASSERT_EQ(sqlite3_open_v2(":memory:", &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        SqlStatement st(plain, QStringLiteral("SELECT DISTINCT name, narg FROM pragma_function_list WHERE flags & %1")
                                   .arg(SQLITE_DIRECTONLY));
        QStringList names;
        while (st.step()) {
            const QString name = st.value(0).toString();
            QStringList arguments;
            for (int i = 0; i < std::max(1, st.value(1).toInt()); ++i)
                arguments << QStringLiteral("'simple'");
            names << name;
            refused << QStringLiteral("SELECT %1(%2)").arg(name, arguments.join(u','))
                    << QStringLiteral("SELECT \"%1\"(%2)").arg(name.toUpper(), arguments.join(u','));
        }
        EXPECT_TRUE(names.contains("fts3_tokenizer") && names.contains("load_extension")) << names.join(' ').toStdString();
        sqlite3_close_v2(plain); // once the statement above is finalized
    }
    for (const char* pragma : {"writable_schema", "temp_store_directory", "data_store_directory"})
        refused << QStringLiteral("PRAGMA %1").arg(pragma) << QStringLiteral("PRAGMA main.%1 = 1").arg(pragma);
    for (const char* pragma : {"writable_schema", "mmap_size", "trusted_schema", "schema_version"})
        refused << QStringLiteral("PRAGMA %1 = 1").arg(QString::fromLatin1(pragma).toUpper());
    refused << QStringLiteral("PRAGMA temp_store_directory = '%1'").arg(QDir::tempPath());
    const QStringList allowed{"PRAGMA mmap_size", "PRAGMA trusted_schema", "PRAGMA schema_version",
                              "SELECT count(*) FROM pragma_function_list"};
    const auto check = [&](sqlite3* h, const char* how) {
        SCOPED_TRACE(how);
        for (const QString& sql : refused) {
            char* error = nullptr;
            EXPECT_NE(sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK) << sql.toStdString();
            EXPECT_TRUE(QString::fromUtf8(error ? error : "").contains("not authorized"))
                << sql.toStdString() << ": " << (error ? error : "");
            sqlite3_free(error);
        }
        for (const QString& sql : allowed)
            EXPECT_EQ(sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sql.toStdString();
    };
    QTemporaryDir dir;
    const QString project = dir.filePath("p.nuva");
    {
        QSqlDatabase db = OpenConnection(project, "native", OpenMode::Create);
        check(SqliteHandle(db), "OpenConnection");
    }
    CloseConnection("native");
    sqlite3* held = nullptr;
    QString refusal;
    ASSERT_EQ(OpenSqliteHandle(project, SQLITE_OPEN_READWRITE, &held, &refusal), SQLITE_OK) << refusal.toStdString();
    check(held, "the file layer's handle");
    sqlite3_close(held);
    sqlite3* configured = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &configured, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ConfigureSqliteHandle(configured);
    check(configured, "a handle configured as the program's");
    sqlite3_close(configured);
}

TEST(Database, CyrillicLikeAndCollation)
{
    Connection c;
    struct Case {
        const char* sql;
        int expected;
    };
    const Case cases[] = {
        {"SELECT 'Фрунзе' LIKE 'ф%'", 1},
        {"SELECT 'фрунзе' LIKE 'ФРУН_Е'", 1},
        {"SELECT 'Майкоп' LIKE '%КОП'", 1},
        {"SELECT 'Майкоп' LIKE 'Май'", 0},
        {"SELECT '01001%' LIKE '01001!%' ESCAPE '!'", 1},
        {"SELECT 'abc' LIKE 'a%%c'", 1},
        {"SELECT 'ёлка' LIKE 'Ё%'", 1},
        {"SELECT 'ab%' LIKE 'abЖ%' ESCAPE 'Ж'", 1},
        {"SELECT 'abж' LIKE 'abЖ' ESCAPE 'ж'", 1},
        {"SELECT 'ab!' LIKE 'ab!' ESCAPE '!'", 0},
        // "_" stands for one character, also outside the Basic Multilingual Plane
        {"SELECT '𝔸б' LIKE '_Б'", 1},
        {"SELECT 'x😀y' LIKE 'x_y'", 1},
        {"SELECT '😀' LIKE '__'", 0},
        {"SELECT '𐐀𝔸' LIKE '𐐨%'", 1}, // case folded outside the plane too
        {"SELECT '𝔸%' LIKE '𝔸!%' ESCAPE '!'", 1},
        {"SELECT 'a%' LIKE 'a😀%' ESCAPE '😀'", 1},
    };
    for (const auto& cs : cases)
        EXPECT_EQ(c.value(QString::fromUtf8(cs.sql)).toInt(), cs.expected) << cs.sql;
    EXPECT_EQ(c.value(QString::fromUtf8("SELECT 'абв' = 'АБВ' COLLATE RU")).toInt(), 1);
    EXPECT_EQ(c.value(QString::fromUtf8("SELECT 'Б' < 'а' COLLATE RU")).toInt(), 0);
    // "ё" sorts with "е", before "ж", not after "я".
    EXPECT_EQ(c.value(QString::fromUtf8("SELECT 'Ёлкино' < 'Жуково' COLLATE RU")).toInt(), 1);
    EXPECT_EQ(c.value(QString::fromUtf8("SELECT 'елка' < 'ёлка' COLLATE RU")).toInt(), 1);
}

// A stored value is a number only when stored as an integer or a finite real;
// every other storage reads as missing, in SQL (NUM) and in C++ alike, and
// aggregates over NUM see the finite numbers only.
TEST(Database, OnlyStoredFiniteNumbersAreNumbers)
{
    Connection c;
    QSqlQuery q(c.db);
    ASSERT_TRUE(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    struct Case {
        const char* sql;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"12", 12},         {"-3.5", -3.5},  {"0", 0},          {"'12'", {}},   {"' 12 '", {}},
        {"'12,5'", {}},     {"'1e5'", {}},   {"'abc'", {}},     {"''", {}},     {"x'3132'", {}},
        {"9e999", {}},      {"-9e999", {}},  {"NULL", {}},      {"1e308", 1e308}, {"-1e308", -1e308},
    };
    for (const Case& k : cases)
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO t (v) VALUES (%1)").arg(k.sql))) << k.sql;
    SqlStatement st(SqliteHandle(c.db), "SELECT v, NUM(v) FROM t ORDER BY id");
    for (const Case& k : cases) {
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.number(0), k.expected) << k.sql;
        EXPECT_EQ(StoredNumber(st.value(0)), k.expected) << k.sql;
        EXPECT_EQ(st.number(1), k.expected) << k.sql << " through NUM";
        EXPECT_EQ(st.isNull(1), !k.expected) << k.sql << " through NUM";
        EXPECT_EQ(IsStoredNotNumber(st.value(0)), !k.expected && std::strcmp(k.sql, "NULL") != 0) << k.sql;
    }
    EXPECT_EQ(c.value("SELECT MAX(NUM(v)) FROM t").toDouble(), 1e308);
    EXPECT_EQ(c.value("SELECT MIN(NUM(v)) FROM t").toDouble(), -1e308);
    EXPECT_EQ(c.value("SELECT COUNT(NUM(v)) FROM t").toInt(), 5);
}

TEST(Database, RoundHalfAwayFromZero)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    const Case cases[] = {{2.5, 0, 3},
                          {-2.5, 0, -3},
                          {1.005, 2, 1.01},
                          {-1.005, 2, -1.01},
                          {0.125, 2, 0.13},
                          {1234.5678, 2, 1234.57},
                          {0.0, 2, 0.0},
                          {2.4999, 0, 2},
                          {9.9996, 3, 10},
                          {0.006, 2, 0.01},
                          {0.004, 2, 0},
                          {0.285, 2, 0.29},
                          {1250, -2, 1300},
                          {1e300, 2, 1e300},
                          // large values keep the half they lie in
                          {123456789012345.49, 0, 123456789012345.0},
                          {-123456789012345.49, 0, -123456789012345.0},
                          {12345678901234.549, 2, 12345678901234.55}};
    Connection c;
    for (const auto& cs : cases) {
        EXPECT_DOUBLE_EQ(RoundHalfAway(cs.value, cs.decimals), cs.expected) << cs.value;
        QSqlQuery q(c.db);
        q.prepare("SELECT round(?, ?)");
        q.addBindValue(cs.value);
        q.addBindValue(cs.decimals);
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_DOUBLE_EQ(q.value(0).toDouble(), cs.expected) << cs.value;
    }
}

// The quick binary path gives exactly what rounding the decimal digits gives:
// typed values (ties among them), values of every size, every decimals.
TEST(Database, RoundHalfAwayQuickPathMatchesDigits)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    int mismatches = 0;
    for (int i = 0; i < 400000; ++i) {
        const int decimals = int(rng() % 18) - 1;
        double value;
        if (i % 2 == 0) {
            // A typed number with up to one decimal more than kept.
            const int typed = std::max(0, decimals + int(rng() % 3) - 1);
            value = QString::number(unit(rng) * std::pow(10.0, double(rng() % 12)), 'f', typed).toDouble();
            if (i % 4 == 0) // a tie in the first dropped place
                value = QString::number(std::floor(value * std::pow(10.0, decimals)) + 0.5, 'f', 1).toDouble()
                    / std::pow(10.0, decimals);
        } else {
            value = std::ldexp(unit(rng), int(rng() % 120) - 60);
        }
        if (rng() % 2)
            value = -value;
        const double quick = RoundHalfAway(value, decimals);
        const double digits = RoundHalfAwayByDigits(value, decimals);
        if (std::memcmp(&quick, &digits, sizeof quick) != 0 && ++mismatches < 10)
            ADD_FAILURE() << QString::number(value, 'g', 17).toStdString() << " at " << decimals << ": "
                          << QString::number(quick, 'g', 17).toStdString() << " vs "
                          << QString::number(digits, 'g', 17).toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A database with one table in rollback mode (nothing beside it); an open
// that writes would switch it to the write-ahead log.
QByteArray smallDatabase(const QString& path)
{
    {
        QSqlDatabase db = OpenConnection(path, "small", OpenMode::Create);
        QSqlQuery(db).exec("CREATE TABLE T (X INTEGER)");
        QSqlQuery(db).exec("INSERT INTO T VALUES (1)");
        QSqlQuery(db).exec("PRAGMA journal_mode = DELETE");
    }
    CloseConnection("small");
    return fileBytes(path);
}

} // namespace

// A file that cannot be opened is named with the real cause, and the failed
// open leaves it as it was: nothing written into it, nothing made beside it.
TEST(Database, BadFilesAreRefusedWithTheirCauseAndLeftUnchanged)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.db");
    const QByteArray database = smallDatabase(good);
    QByteArray damaged = database;
    damaged.replace(100, 8, QByteArray(8, '\xee')); // the schema page's header
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* cause;
    };
    const Case cases[] = {
        {"empty.nuva", QByteArray(), "пуст"},
        {"text.nuva", QByteArray("Просто текст, а не проект.\n").repeated(200), "не является файлом проекта"},
        {"short.nuva", database.left(60), "повреждён"},
        {"damaged.nuva", damaged, "повреждён"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        writeBytes(path, c.bytes);
        try {
            OpenConnection(path, "bad");
            ADD_FAILURE() << c.name << " opened";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.text.contains(c.cause)) << c.name << ": " << e.text.toStdString();
            EXPECT_TRUE(e.text.contains(QDir::toNativeSeparators(path))) << e.text.toStdString();
        }
        EXPECT_EQ(fileBytes(path), c.bytes) << c.name;
        EXPECT_FALSE(QFileInfo::exists(path + "-wal") || QFileInfo::exists(path + "-shm")) << c.name;
    }

    // Locked by another program: refused after the busy timeout, not called
    // "not a database".
    BusyTimeout shortWait(200);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(good).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    try {
        OpenConnection(good, "locked");
        ADD_FAILURE() << "a locked file opened";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("заблокирован другой программой")) << e.text.toStdString();
    }
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(fileBytes(good), database);
}

// What SQLite refuses reaches the user in Russian for the causes a user can
// meet, with SQLite's text (and so the table's name) in brackets; a fault of
// a statement keeps SQLite's text.
TEST(Database, RefusalsAUserCanMeetAreToldInRussian)
{
    Connection c;
    sqlite3* h = SqliteHandle(c.db);
    ExecSql(h, "CREATE TABLE T (A TEXT UNIQUE NOT NULL)");
    ExecSql(h, "INSERT INTO T VALUES ('x')");
    const struct {
        const char* sql;
        const char* text;
    } cases[] = {
        {"INSERT INTO T VALUES ('x')", "такое значение уже есть (UNIQUE constraint failed: T.A)"},
        {"INSERT INTO T VALUES (NULL)", "не заполнено обязательное поле (NOT NULL constraint failed: T.A)"},
        {"SELECT * FROM Nope", "в проекте нет таблицы Nope"},
        {"SELECT T.B FROM T", "в проекте нет столбца T.B"},
        {"INSERT INTO T (B) VALUES (1)", "в таблице T нет столбца B"},
    };
    for (const auto& k : cases) {
        try {
            ExecSql(h, QString::fromUtf8(k.sql));
            ADD_FAILURE() << k.sql;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.text, QString::fromUtf8(k.text));
        }
    }
    // A query of more columns than SQLite takes.
    try {
        ExecSql(h, QStringLiteral("SELECT ") + QStringList(100000, QStringLiteral("A")).join(u',') + " FROM T");
        ADD_FAILURE() << "100,000 columns read";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text, QStringLiteral("в запросе больше столбцов, чем может прочитать база данных"));
    }
    sqlite3* readOnly = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(c.dir.filePath("t.db")).constData(), &readOnly, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    EXPECT_NE(sqlite3_exec(readOnly, "INSERT INTO T VALUES ('y')", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(SqliteErrorText(readOnly), QStringLiteral("проект открыт только для чтения: изменения не записываются"));
    sqlite3_close(readOnly);
    EXPECT_EQ(SqliteErrorText(SQLITE_CORRUPT, "database disk image is malformed"),
              QStringLiteral("файл проекта повреждён (database disk image is malformed)"));
    EXPECT_EQ(SqliteErrorText(SQLITE_NOMEM, "out of memory"), QStringLiteral("недостаточно памяти (out of memory)"));
}

// An open checks the statements it needs before it switches the file to its
// write-ahead log: a missing table is named and the file keeps its header.
TEST(Database, MissingTableIsNamedBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.nuva");
    const QByteArray before = smallDatabase(path);
    ASSERT_EQ(before[18], 1) << "the file should be in rollback mode";
    try {
        CheckDatabaseFile(path, {"SELECT * FROM T", "SELECT * FROM T JOIN Zors ON Zors.ID = T.X"});
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.text, QString("В файле проекта %1 нет таблицы Zors.").arg(QDir::toNativeSeparators(path)));
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_NO_THROW(CheckDatabaseFile(path, {"SELECT * FROM T"}));
    EXPECT_EQ(fileBytes(path), before);
}

// The check's «Отмена» reaches the engine: set, the check stops in the first
// read of the schema, however long that is, and leaves the file as it was
// and nothing beside it; not set, the same check passes.
TEST(Database, CheckStopsAtItsCancelInsideTheReadOfTheSchema)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wide.nuva");
    {
        QSqlDatabase db = OpenConnection(path, "wide", OpenMode::Create);
        QSqlQuery(db).exec("PRAGMA journal_mode = DELETE");
        QSqlQuery(db).exec("BEGIN");
        for (int i = 0; i < 400; ++i)
            QSqlQuery(db).exec(QString("CREATE TABLE T%1 (A INTEGER, B TEXT, C REAL)").arg(i));
        QSqlQuery(db).exec("COMMIT");
    }
    CloseConnection("wide");
    const QByteArray before = fileBytes(path);
    Feedback canceled;
    canceled.Cancel();
    EXPECT_THROW(CheckDatabaseFile(path, {"SELECT * FROM T1"}, &canceled), DatabaseError);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"wide.nuva"});
    Feedback going;
    EXPECT_NO_THROW(CheckDatabaseFile(path, {"SELECT * FROM T1"}, &going));
    EXPECT_EQ(going.Done(), 2) << "the file's read and its one statement";
}

// A project the user may not write, in a folder they may not write, or alone
// in a folder they may (what a file made unchangeable, chattr +i, is to the
// program): opened read only with real rights (as an unprivileged user when
// the tests run as root); it reads, it refuses writes, and nothing is made
// beside it (no log, no index).
TEST(Database, AProjectWithoutWriteRightsIsReadOnly)
{
    for (const bool folderWritable : {false, true}) {
        SCOPED_TRACE(folderWritable ? "the file alone may not be written" : "its folder may not be written");
        QTemporaryDir dir;
        const QString folder = dir.filePath("shared");
        QDir().mkpath(folder);
        const QString path = folder + "/p.nuva";
        {
            QSqlDatabase db = OpenConnection(path, "make", OpenMode::Create);
            QSqlQuery(db).exec("CREATE TABLE T (X INTEGER)");
            QSqlQuery(db).exec("INSERT INTO T VALUES (7)");
        }
        CloseConnection("make");
        ASSERT_EQ(fileBytes(path)[18], 2); // write-ahead log, nothing beside it
        const auto check = [&]() -> int {
            if (ReadOnlyReason(path).isEmpty())
                return 2;
            int result = 0;
            try {
                QSqlDatabase db = OpenConnection(path, "ro");
                QSqlQuery q(db);
                if (!IsReadOnlyConnection(db))
                    result = 3;
                else if (!q.exec("SELECT X FROM T") || !q.next() || q.value(0).toInt() != 7)
                    result = 4;
                else if (q.exec("INSERT INTO T VALUES (8)"))
                    result = 5;
                q = QSqlQuery();
                // The program's own read-only connections and raw handles too.
                QSqlDatabase job = OpenConnection(path, "job", OpenMode::ReadOnly);
                if (!QSqlQuery(job).exec("SELECT X FROM T"))
                    result = 7;
                sqlite3* raw = nullptr;
                QString refusal;
                if (OpenSqliteHandle(path, SQLITE_OPEN_READONLY, &raw, &refusal) != SQLITE_OK
                    || QueryValue(raw, "SELECT X FROM T").toInt() != 7)
                    result = 8;
                sqlite3_close(raw);
            } catch (const DatabaseError&) {
                result = 6;
            }
            CloseConnection("job");
            CloseConnection("ro");
            return result;
        };
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QFile::setPermissions(dir.path(), all & ~QFileDevice::WriteOther);
        QFile::setPermissions(folder, folderWritable ? all
                                                     : QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        int result = 0;
        if (::geteuid() != 0) {
            result = check();
        } else {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? check() : 1);
            int status = 0;
            ASSERT_EQ(WaitForChild(child, &status), child);
            ASSERT_TRUE(WIFEXITED(status));
            result = WEXITSTATUS(status);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"p.nuva"});
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// A project another user is changing, opened for reading by a user who may
// not write its folder: when it was opened nobody wrote it (it is read as
// unchanging); then its owner writes, many times over. The reading copy
// never calls the healthy file damaged: it notices the change, reads it
// again with the owner's log, and sees every row the owner wrote.
TEST(Database, AProjectAnotherUserChangesIsNeverCalledDamaged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: run as root";
    QTemporaryDir dir;
    const QString path = SharedProject(dir);
    constexpr int kBatches = 40;
    constexpr int kRows = 200;
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        // The reader: as the program does, it opens the project again when
        // the file it reads as unchanging has changed, or when a read or an
        // open failed for a cause other than damage (the file busy).
        const int expected = 1 + kBatches * kRows;
        int result = 13; // the last rows never seen
        QSqlDatabase db;
        const auto damaged = [](const QString& text) { return text.contains(QStringLiteral("повреждён")); };
        try {
            db = OpenConnection(path, "ro");
            QSqlQuery first(db);
            if (!IsReadOnlyConnection(db) || !first.exec("SELECT COUNT(*) FROM T") || !first.next()
                || first.value(0).toInt() != 1)
                ::_exit(11);
        } catch (const DatabaseError&) {
            ::_exit(12);
        }
        char c = 'r';
        (void)!::write(toParent[1], &c, 1);
        for (int pass = 0; pass < 4000 && result == 13; ++pass, ::usleep(2000)) {
            try {
                if (!db.isValid() || ReadSnapshotChanged("ro")) {
                    db = QSqlDatabase();
                    db = OpenConnection(path, "ro");
                }
            } catch (const DatabaseError& e) {
                if (damaged(e.text))
                    result = 14;
                continue;
            }
            QSqlQuery q(db);
            if (q.exec("SELECT COUNT(*), SUM(X), SUM(length(Pad)) FROM T") && q.next()) {
                if (q.value(0).toInt() == expected)
                    result = 0;
                continue;
            }
            if (damaged(SqlErrorText(q.lastError())))
                result = 15;
            q = QSqlQuery();
            db = QSqlDatabase();
            CloseConnection("ro");
        }
        db = QSqlDatabase();
        CloseConnection("ro");
        ::_exit(result);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    {
        // The owner writes, and its log is copied into the file again and again.
        QSqlDatabase db = OpenConnection(path, "owner");
        QSqlQuery q(db);
        for (int b = 0; b < kBatches; ++b) {
            ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));
            for (int i = 0; i < kRows; ++i)
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO T VALUES (%1, printf('%.*c', 300, 'y'))").arg(b)));
            ASSERT_TRUE(q.exec("COMMIT"));
            q.exec("PRAGMA wal_checkpoint(PASSIVE)");
            ::usleep(5000);
        }
    }
    CloseConnection("owner");
    int status = 0;
    ASSERT_EQ(WaitForChild(child, &status), child);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Databases of one table T (X INTEGER) at the paths.
void MakeFilesOfOneTable(const QStringList& paths)
{
    for (const QString& file : paths) {
        {
            QSqlDatabase db = OpenConnection(file, "make", OpenMode::Create);
            QSqlQuery(db).exec("CREATE TABLE T (X INTEGER)");
        }
        CloseConnection("make");
    }
}

// A connection on a file another program renamed over the file of an open
// connection: opened with OpenConnection it is refused before anything is
// read; opened around it (a raw handle, given the program's set-up) it may
// read, but none of its commits is taken, though its own name holds its file.
TEST(Database, NoConnectionWorksOnAFileReplacedUnderAnOpenOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva"), other = dir.filePath("other.nuva");
    MakeFilesOfOneTable({path, other});
    QSqlDatabase open = OpenConnection(path, "open");
    ASSERT_TRUE(QSqlQuery(open).exec("INSERT INTO T VALUES (1)"));
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    try {
        OpenConnection(path, "job");
        ADD_FAILURE() << "opened";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains(QStringLiteral("заменён другой программой"))) << e.text.toStdString();
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ConfigureSqliteHandle(raw, true);
    EXPECT_EQ(sqlite3_exec(raw, "INSERT INTO T VALUES (2)", nullptr, nullptr, nullptr), SQLITE_CONSTRAINT_COMMITHOOK);
    sqlite3_close(raw);
    open = QSqlDatabase();
    CloseConnection("open");
}

// Whether a traced call is SQLite's own open of the file for writing.
bool opensForWriting(const TracedCall& call, const QString& path)
{
    return (call.number == SYS_openat || call.number == SYS_open) && call.path == path
        && (call.arg & O_ACCMODE) == O_RDWR;
}

// Another program renames a file over the project just as a connection is
// opened, after the look before the open: SQLite opens the new file while
// another connection of the program has the old one. The look after the open
// refuses it, and the program's connection keeps its file's rows.
TEST(Database, AFileRenamedOverTheNameAsAConnectionOpensIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva"), other = dir.filePath("other.nuva");
    MakeFilesOfOneTable({path, other});
    int opens = 0;
    const TraceResult trace = TraceChild(
        [&] {
            QSqlDatabase open = OpenConnection(path, "open");
            if (!QSqlQuery(open).exec("INSERT INTO T VALUES (1)"))
                return 2;
            try {
                OpenConnection(path, "job");
            } catch (const DatabaseError& e) {
                return e.text.contains(QStringLiteral("заменён другой программой")) ? 0 : 3;
            }
            return 1;
        },
        [&](const TracedCall& call, int) {
            if (opensForWriting(call, path) && ++opens == 2) {
                EXPECT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
            }
            return false;
        });
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(trace.exitCode, 0);
}

// A handle opened on the project while its name already pointed at another
// file (renamed over it between SQLite's open and the program's set-up of
// the handle) never commits, not even once the name holds its file again:
// what it read at first may have been another file's log.
TEST(Database, AHandleOpenedAsItsNameLeftItNeverCommits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.nuva"), other = dir.filePath("other.nuva"), aside = dir.filePath("a.nuva");
    MakeFilesOfOneTable({path, other});
    const auto move = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    bool opened = false, moved = false;
    const TraceResult trace = TraceChild(
        [&] {
            sqlite3* raw = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                return 2;
            ConfigureSqliteHandle(raw, true);
            // The name holds the handle's file again.
            if (!move(path, other) || !move(aside, path))
                return 3;
            const int rc = sqlite3_exec(raw, "INSERT INTO T VALUES (2)", nullptr, nullptr, nullptr);
            sqlite3_close(raw);
            return rc == SQLITE_CONSTRAINT_COMMITHOOK ? 0 : 1;
        },
        [&](const TracedCall& call, int) {
            if (opened && !moved)
                moved = move(path, aside) && move(other, path); // right after SQLite's open
            opened = opened || opensForWriting(call, path);
            return false;
        });
    EXPECT_TRUE(moved);
    EXPECT_EQ(trace.exitCode, 0);
}

// The child as another user ("nobody").
bool BecomeNobody()
{
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// The read-only copy notices a change of its file that shows in one way
// only: another file of the same size and time renamed over it, or the same
// file grown with its time set back.
TEST(Database, AReadOnlyCopyNoticesEachKindOfChangeAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: run as root";
    for (const char* change : {"identity", "size"}) {
        SCOPED_TRACE(change);
        QTemporaryDir dir;
        const QString path = SharedProject(dir);
        Child reader([&](Child& self) {
            int result = 10;
            try {
                QSqlDatabase db;
                if (BecomeNobody())
                    db = OpenConnection(path, "ro");
                if (IsReadOnlyConnection(db) && !ReadSnapshotChanged("ro"))
                    result = 11;
                self.tellParent();
                self.waitForParent();
                if (result == 11)
                    result = ReadSnapshotChanged("ro") ? 0 : 12;
            } catch (const DatabaseError&) {
                result = 13;
            }
            CloseConnection("ro");
            return result;
        });
        reader.waitForChild();
        struct stat before {}, after {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        if (qstrcmp(change, "identity") == 0) {
            const QString twin = dir.filePath("twin.nuva");
            ASSERT_TRUE(QFile::copy(path, twin));
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(twin).constData(), times, 0), 0);
            ASSERT_EQ(::rename(QFile::encodeName(twin).constData(), QFile::encodeName(path).constData()), 0);
        } else {
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), before.st_size + 4096), 0);
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, qstrcmp(change, "identity") == 0);
        EXPECT_EQ(after.st_size != before.st_size, qstrcmp(change, "size") == 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
        reader.tellChild();
        EXPECT_EQ(reader.finish(), 0);
    }
}

// A read-only copy reading its unchanging file when the owner rebuilds the
// table it is reading and copies that into the file: the read fails before
// any look of the program at the file, says that the project is being changed
// (never that it is damaged), and asks for the project to be opened again.
TEST(Database, AReadCutByTheOwnersChangeSaysTheProjectIsBeingChanged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: run as root";
    QTemporaryDir dir;
    const QString path = SharedProject(dir);
    {
        QSqlDatabase db = OpenConnection(path, "owner");
        QSqlQuery(db).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO T SELECT i, printf('%.*c', 300, 'y') FROM n");
    }
    CloseConnection("owner");
    Child reader([&](Child& self) {
        bool reopenAsked = false;
        SetFileReplacedHandler([&] { reopenAsked = true; });
        QString text;
        {
            QSqlDatabase db;
            try {
                if (BecomeNobody())
                    db = OpenConnection(path, "ro");
            } catch (const DatabaseError&) { // not read: said below
            }
            QSqlQuery q(db);
            q.setForwardOnly(true);
            bool reading = IsReadOnlyConnection(db) && q.exec("SELECT X, Pad FROM T");
            for (int row = 0; row < 100 && reading; ++row)
                reading = q.next();
            self.tellParent();
            self.waitForParent();
            if (!reading)
                return 11;
            while (q.next()) { }
            if (!q.lastError().isValid())
                return 14; // read through
            text = SqlErrorText(q.lastError());
        }
        CloseConnection("ro");
        if (text.contains(QStringLiteral("повреждён")))
            return 15;
        if (!text.startsWith(QStringLiteral("проект изменяется другой программой: прочитанное неполно; проект "
                                            "открывается заново, повторите действие")))
            return 16;
        return reopenAsked ? 0 : 17;
    });
    reader.waitForChild();
    {
        // The table's pages become those of an index-ordered table.
        QSqlDatabase db = OpenConnection(path, "owner");
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("DROP TABLE T"));
        ASSERT_TRUE(q.exec("CREATE TABLE U (K TEXT PRIMARY KEY, Pad TEXT) WITHOUT ROWID"));
        ASSERT_TRUE(q.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO U SELECT printf('%08d', i), printf('%.*c', 300, 'z') FROM n"));
        ASSERT_TRUE(q.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    CloseConnection("owner");
    reader.tellChild();
    EXPECT_EQ(reader.finish(), 0);
}

// Every way of opening a database file has its bounds before the first
// statement: one value at most 64 MB, the schema as the connection holds it
// at most 32 MB (a larger one is refused as it is read, saying so), and the
// cancel of the job running the open stops the schema's read.
TEST(Database, EveryConnectionIsBoundedBeforeItsFirstStatement)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p.nuva");
    {
        QSqlDatabase db = OpenConnection(project, "bounds", OpenMode::Create);
        QSqlQuery(db).exec("CREATE TABLE T (X)");
    }
    CloseConnection("bounds");
    const QString large = dir.filePath("large.db");
    WriteLargeSchema(large);
    // Each way opens the file, reads its schema and says the value limit of
    // the connection; it throws DatabaseError when the open fails.
    const auto limitOf = [](const QSqlDatabase& db) {
        const int limit = sqlite3_limit(SqliteHandle(db), SQLITE_LIMIT_LENGTH, -1);
        CloseConnection("bounds");
        return limit;
    };
    const struct {
        const char* what;
        std::function<int(const QString& path)> open;
    } ways[] = {
        {"a project", [&](const QString& path) { return limitOf(OpenConnection(path, "bounds")); }},
        {"read only", [&](const QString& path) { return limitOf(OpenConnection(path, "bounds", OpenMode::ReadOnly)); }},
        {"a bare handle",
         [](const QString& path) {
             sqlite3* h = nullptr;
             QString refusal;
             const int rc = OpenSqliteHandle(path, SQLITE_OPEN_READONLY, &h, &refusal);
             const int limit = h ? sqlite3_limit(h, SQLITE_LIMIT_LENGTH, -1) : 0;
             const bool read = rc == SQLITE_OK && refusal.isEmpty()
                 && sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
             const QString error = h ? QString::fromUtf8(sqlite3_errmsg(h)) : refusal;
             sqlite3_close(h);
             if (!read)
                 throw DatabaseError(error + QStringLiteral(": ") + SqliteBoundsStop());
             return limit;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        EXPECT_EQ(way.open(project), 64 * 1024 * 1024);
        const QString said = CaughtText<DatabaseError>([&] { way.open(large); }, QStringLiteral("opened"));
        EXPECT_TRUE(said.contains(QStringLiteral("схема базы данных (описание её таблиц) больше 32 МБ")))
            << said.toStdString();
        CloseConnection("bounds");
    }

    // The open of a job that is canceled stops at the schema's read.
    // (A schema of a few objects is read before the first look at the cancel.)
    Feedback feedback;
    feedback.Cancel();
    QString said;
    RunJobAndWait(std::make_unique<FunctionJob>([&](Feedback&) {
                      said = CaughtText<DatabaseError>([&] { OpenConnection(large, "bounds"); },
                                                       QStringLiteral("opened"));
                      return JobResult::Done();
                  }),
                  &feedback);
    CloseConnection("bounds");
    EXPECT_TRUE(said.contains(QStringLiteral("прервано"))) << said.toStdString();
}

// A job's own check added to a connection's progress handler runs beside
// the bounds': while it is on (alone or within another's) and once it has
// ended (in any order), a schema read again after another connection made
// it larger is refused, and the cancel of the job opening the connection
// stops its statements; the check stops them when it says so, and not
// once it has ended.
TEST(Database, AJobsOwnProgressCheckKeepsTheBoundsOfItsConnection)
{
    QTemporaryDir dir;
    const char* const longStatement
        = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) SELECT count(*) FROM n";
    const struct {
        const char* what;
        int checks;
        bool ended;
    } cases[] = {
        {"the bounds alone", 0, false},
        {"a check on", 1, false},
        {"a check within another", 2, false},
        {"a check ended", 1, true},
        {"two checks ended, the first first", 2, true},
    };
    // The larger schema is written over the file in place, as another
    // connection would make it.
    const QString large = dir.filePath(QStringLiteral("large.db"));
    WriteLargeSchema(large);
    QFile largeFile(large);
    ASSERT_TRUE(largeFile.open(QIODevice::ReadOnly));
    const QByteArray largeBytes = largeFile.readAll();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        std::vector<std::unique_ptr<SqliteProgressCheck>> checks;
        const auto addChecks = [&](sqlite3* h) {
            for (int i = 0; i < c.checks; ++i)
                checks.push_back(std::make_unique<SqliteProgressCheck>(h, 100, [&calls] {
                    ++calls;
                    return false;
                }));
            if (c.ended)
                checks.clear();
        };

        const QString path = dir.filePath(QStringLiteral("%1.db").arg(++n));
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &h), SQLITE_OK);
        BoundSqliteHandle(h);
        ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE T (X)", nullptr, nullptr, nullptr), SQLITE_OK);
        SqliteOpenEnded(h);
        addChecks(h);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write(largeBytes), largeBytes.size());
        }
        EXPECT_EQ(sqlite3_exec(h, "SELECT count(*) FROM t0", nullptr, nullptr, nullptr), SQLITE_INTERRUPT);
        EXPECT_TRUE(SqliteBoundsStop().contains(QStringLiteral("больше 32 МБ"))) << SqliteBoundsStop().toStdString();
        EXPECT_EQ(calls > 0, c.checks > 0 && !c.ended) << calls;
        checks.clear();
        sqlite3_close(h);

        Feedback feedback;
        feedback.Cancel();
        int rc = SQLITE_OK;
        RunJobAndWait(std::make_unique<FunctionJob>([&](Feedback&) {
                          sqlite3* opened = nullptr;
                          sqlite3_open(":memory:", &opened);
                          BoundSqliteHandle(opened);
                          addChecks(opened);
                          rc = sqlite3_exec(opened, longStatement, nullptr, nullptr, nullptr);
                          checks.clear();
                          sqlite3_close(opened);
                          return JobResult::Done();
                      }),
                      &feedback);
        EXPECT_EQ(rc, SQLITE_INTERRUPT);
    }

    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &h), SQLITE_OK);
    BoundSqliteHandle(h);
    SqliteOpenEnded(h);
    {
        const SqliteProgressCheck stop(h, 1000, [] { return true; });
        EXPECT_EQ(sqlite3_exec(h, longStatement, nullptr, nullptr, nullptr), SQLITE_INTERRUPT);
    }
    EXPECT_EQ(sqlite3_exec(h, longStatement, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
}

