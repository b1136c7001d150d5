#pragma once
// The one place that opens an SQLite connection: every connection of the
// program (the user-interface one, each worker's own, the build tools) goes
// through here so that all of them see the same pragmas, functions and
// collations.
#include <QSqlDatabase>
#include <QString>
#include <stdexcept>

struct sqlite3;

// A refused database operation. `field` names the field whose value was
// refused, when there is one: the grid that made the edit shows the text and
// makes that field's column current.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message, const QString& fieldName = QString())
        : std::runtime_error(message.toStdString()), text(message), field(fieldName)
    { }
    QString text;
    QString field;
};

// Existing: the file must be there. Create: made when missing. ReadOnly: an
// existing file opened for reading only; its journal mode is left as it is,
// so nothing is written beside it (the classifier may sit in a read-only
// folder).
enum class OpenMode { Existing, Create, ReadOnly };

// Opens (or, with OpenMode::Create, creates) the database file under the given
// Qt connection name. Throws DatabaseError when the file is missing or cannot
// be opened.
QSqlDatabase OpenConnection(const QString& filePath, const QString& connectionName, OpenMode mode = OpenMode::Existing);

// Closes and removes the named Qt connection.
void CloseConnection(const QString& connectionName);

// Pragmas, the Unicode-aware like(), the collation "RU" (case folding through
// QString), round() half away from zero. Called for every raw handle too;
// a read-only handle keeps its journal mode.
void ConfigureSqliteHandle(sqlite3* handle, bool readOnly = false);

// The raw handle under a Qt connection.
sqlite3* SqliteHandle(const QSqlDatabase& db);

// Round half away from zero at the given number of decimals: the rule of the
// whole program, in C++ as in SQL.
double RoundHalfAway(double value, int decimals = 0);
