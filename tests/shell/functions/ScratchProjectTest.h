/*
 * Gives each test its own project database in a temporary folder, with an empty settings table,
 * and helpers to run a statement or read one value.
 */
#pragma once
// A scratch project database with the tables the helpers read.
#include "shell/Database.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ScratchProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = OpenConnection(dir.filePath(QStringLiteral("project.nuva")), connectionName(), OpenMode::Create);
        exec("CREATE TABLE ProjectData2 (VarName TEXT(255) NOT NULL PRIMARY KEY, VarValue TEXT(255))");
    }
    void TearDown() override
    {
        // Drops the member's handle first: Qt wants no QSqlDatabase copy left when its connection
        // is removed.
        db = QSqlDatabase();
        CloseConnection(connectionName());
    }
    static QString connectionName()
    {
        return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void exec(const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(db);
        // A failed query and an empty result both give an invalid QVariant.
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    QTemporaryDir dir;
    QSqlDatabase db;
};
