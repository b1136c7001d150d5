#pragma once
// A small project file for the data-module tests: the project schema and
// reference rows, opened through the data module.
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <functional>
#include <memory>
#include <sqlite3.h>

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

struct ProjectFixture {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Tdm> module;
    QStringList messages; // every box shown
    int answer = IDYES; // answer to the questions
    QString focused; // last column focused by a rule

    explicit ProjectFixture(const std::function<void(sqlite3*)>& prepare = {});
    ~ProjectFixture();
    sqlite3* h() const { return module->handle(); }
    QVariant value(const QString& sql, const QVariantList& values = {}) const { return QueryValue(h(), sql, values); }
    int exec(const QString& sql, const QVariantList& values = {}) const { return ExecSql(h(), sql, values); }
    int questions() const;
};

// Writes an empty project with the schema and reference rows.
void WriteFixtureProject(const QString& path, const std::function<void(sqlite3*)>& prepare = {});
