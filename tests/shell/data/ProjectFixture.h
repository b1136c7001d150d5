#pragma once
// A small project file for the data-module tests: the project schema and
// reference rows, opened through the data module.
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/data/UserPrompt.h"

// Answers the module's questions and records them.
struct RecordingPrompt : UserPrompt {
    QStringList* questions = nullptr;
    int answer = IDYES;
    bool confirm(const QString& question) override
    {
        *questions << question;
        return answer != IDNO;
    }
};

// The format a fixture project is written in: the current one (every
// numeric column checked), or the one before the checks, which the open
// converts (the values prepared that are no number become NULL).
enum class FixtureFormat { Current, Previous };

struct ProjectFixture {
    QTemporaryDir dir;
    QString path;
    RecordingPrompt prompt;
    std::unique_ptr<Tdm> module;
    QStringList messages; // every question asked and every box shown
    int& answer = prompt.answer; // answer to the questions

    explicit ProjectFixture(const std::function<void(sqlite3*)>& prepare = {},
                            FixtureFormat format = FixtureFormat::Current);
    ~ProjectFixture();
    sqlite3* h() const { return module->handle(); }
    QVariant value(const QString& sql, const QVariantList& values = {}) const { return QueryValue(h(), sql, values); }
    int exec(const QString& sql, const QVariantList& values = {}) const { return ExecSql(h(), sql, values); }
    int questions() const;
    Session& session() const { return module->session(); }
    // Whether the file holds some value of the results a part declares.
    bool resultsStored(const QString& resultsId) const;
    // Stores a value of the results in the rows there are (their deletion's
    // first column set to 1 where it would be emptied), as a run would.
    void storeResults(const QString& resultsId) const;
    // The error that refused the post of the dataset; none when it was stored.
    static std::optional<DatabaseError> refusal(DataSet* ds);
};

// The first column of every row of a statement, as text.
QStringList FirstColumn(sqlite3* h, const QString& sql, const QVariantList& values = {});
// The project's tables (SQLite's own left out), by name.
QStringList ProjectTables(sqlite3* h);

// Adds a factor column ("FF5 DOUBLE") to a table the way the program adds
// one: with its number check (NumberColumnDefinition); to a project of the
// format before the checks, bare, as the versions of that format did.
void AddFactorColumn(sqlite3* h, const QString& table, const QString& definition);

// Takes the number checks off every table of an open project (its schema
// rewritten in place), for the tests of the readers that still take a stored
// value that is no number as missing (NUM, StoredNumber): values planted
// afterwards reach them as they did in a project of the previous format
// that was never converted.
void WithoutNumberChecks(sqlite3* h);

// A plain connection of SQLite's to the file of a connection of the
// program's, as another program opens it (the program's own refuse to
// write the schema as text), closed with this object.
struct OtherProgramHandle {
    explicit OtherProgramHandle(sqlite3* program)
    {
        sqlite3_open_v2(sqlite3_db_filename(program, "main"), &h, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~OtherProgramHandle() { sqlite3_close(h); }
    OtherProgramHandle(const OtherProgramHandle&) = delete;
    OtherProgramHandle& operator=(const OtherProgramHandle&) = delete;
    sqlite3* h = nullptr;
};

// The whole project file as it reads: the schema and every row of every table.
QByteArray ProjectFingerprint(sqlite3* h);

// Writes an empty project with the schema and reference rows.
void WriteFixtureProject(const QString& path, const std::function<void(sqlite3*)>& prepare = {},
                         FixtureFormat format = FixtureFormat::Current);
