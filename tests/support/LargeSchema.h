#pragma once
// A database whose schema, as a connection holds it, is larger than the
// program takes (about 45 MB) though its file is small: 400 tables of 1,000
// columns, each with a default.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>

inline void WriteLargeSchema(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QByteArray columns = "c0 DEFAULT 0";
    for (int c = 1; c < 1000; ++c)
        columns += ", c" + QByteArray::number(c) + " DEFAULT 0";
    QByteArray script = "BEGIN;";
    for (int t = 0; t < 400; ++t)
        script += "CREATE TABLE t" + QByteArray::number(t) + "(" + columns + ");";
    script += "COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}
