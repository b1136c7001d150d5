#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "shell/Database.h"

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
