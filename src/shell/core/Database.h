#pragma once
// The one place that opens an SQLite connection: every connection of the
// program (the user-interface one, each worker's own, the build tools) goes
// through here so that all of them see the same pragmas, functions and
// collations.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <atomic>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
class Feedback;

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
// Qt connection name. Before anything is written into the file, the file is
// checked: its header, and a first read of its schema (which waits for the
// busy timeout while another program holds the file locked). An existing file
// that the user may not write (the file or its folder) is opened read only.
// Throws DatabaseError with a Russian text naming the file and the cause (no
// file, empty, not a database, damaged, locked, no access); the file is left
// as it was.
QSqlDatabase OpenConnection(const QString& filePath, const QString& connectionName, OpenMode mode = OpenMode::Existing);

// Opens a file that only is read and that nobody writes while the program
// runs (the address classifier) for reading, as an unchanging file: no lock,
// no journal or log beside it, and no hold (shell/hold/FileHolders.h), so that a
// hard link of it or a second installation's copy another program reads
// does not stop it. Throws DatabaseError naming the file and the cause.
QSqlDatabase OpenUnchangingFile(const QString& filePath, const QString& connectionName);

// Checks an existing file as OpenConnection does, and that every statement
// compiles against its schema (so that the tables they read are there),
// without writing anything into it. Throws DatabaseError naming the file and
// the first missing table. With a feedback (a job's), it hears the
// statements compiled, and its cancel stops the check (the first read of the
// schema included) with an error.
void CheckDatabaseFile(const QString& filePath, const QStringList& statements, Feedback* feedback = nullptr);

// Who else has the file at path open, asked before anything opens it (see
// shell/hold/FileHolders.h): throws DatabaseError with the refusal when another
// program holds the file under another name, or the log beside the name is
// another program's, of the file that was under the name before; true when
// another copy of the program has the file open under this very name (the
// open routine asks the user first). Every connection is opened only after
// the same look, with this program's hold on the file taken.
bool CheckFileHolders(const QString& path);

// A raw handle on a project file, opened as every connection is (the holders
// looked at first, the hold taken, configured as a read-only handle, which
// keeps its journal mode): SQLite's result code; a refusal for
// what others hold is SQLITE_CANTOPEN with *refusal set and no handle.
int OpenSqliteHandle(const QString& path, int flags, sqlite3** handle, QString* refusal);

// Why the user may not write the file at path: empty when the file and its
// folder are writable, else a Russian clause ("нет прав на запись в файл").
QString ReadOnlyReason(const QString& path);
// Replaces the rights check of ReadOnlyReason (tests run with rights a user
// has not); an empty function restores it.
void SetReadOnlyReasonCheck(std::function<QString(const QString& path)> check);
// Whether a read-only open reads the file at path as unchanging (SQLite's
// "immutable"): a file in write-ahead-log mode that this program may not
// write (ReadOnlyReason: its rights, its folder's, a file made unchangeable)
// with no log beside it. SQLite would otherwise leave a log and its index
// beside it; nobody here writes it, and another program that starts to shows
// itself by the log it makes.
bool ReadAsUnchanging(const QString& path);

// What keeps the file at path from being read as an SQLite database, as a
// Russian clause («файл пуст», «это именованный канал, а не обычный файл»),
// judged by what the name holds, its length and its first 100 bytes; empty
// when they are sound (what lies beyond is SQLite's to judge). Nothing is
// read from a name that holds no regular file.
QString DatabaseFileProblem(const QString& path);

// The connection was opened read only (the file could not be written).
bool IsReadOnlyConnection(const QSqlDatabase& db);

// How long a connection waits for a file locked by another connection before
// it gives up (10 s unless changed).
int BusyTimeoutMs();
void SetBusyTimeoutMs(int ms);

// Closes and removes the named Qt connection.
void CloseConnection(const QString& connectionName);

// Whether a connection other than the named one still has open a file that
// another program has since replaced under the named connection's file name
// (a job that was running then): until it is closed, no connection is opened
// on the new file, so the named one is opened again only afterwards.
bool OldFileStillOpen(const QString& connectionName);

// A read-only connection to a file in a folder this user may not write, with
// no write-ahead log beside it, reads the file as unchanging. Whether that
// file has changed since (another user who may write the folder has started
// changing it): the connection must then be opened again, and reads it again
// with the writer's log and locks. False for every other connection.
bool ReadSnapshotChanged(const QString& connectionName);

// What the openers above give each connection (pragmas, a Unicode-aware
// like(), the collation "RU", round() half away from zero, the news of its
// committed writes: shell/TableWrites.h), for a handle a test or a benchmark
// opens itself, which takes no hold; a read-only handle keeps its journal mode.
void ConfigureSqliteHandle(sqlite3* handle, bool readOnly = false);
// The same with the handle's share in the hold of its file, recorded with the
// file the handle has open (shell/hold/HeldHandles.h).
class FileHold;
void ConfigureSqliteHandle(sqlite3* handle, bool readOnly, std::shared_ptr<FileHold> hold);
// The connection's share in the hold of its file (null: none).
std::shared_ptr<FileHold> ConnectionFileHold(sqlite3* handle);

// The raw handle under a Qt connection.
sqlite3* SqliteHandle(const QSqlDatabase& db);

// The last failure on a connection, in Russian for the causes a user can
// meet (a damaged file, a project opened for reading, a value already
// present, a required value missing, a full disk, no access, too little
// memory, a file held by another program); SQLite's own text follows in
// brackets, so the names of tables and columns stay in it. A table or column
// the project lacks and a query of too many columns are told in Russian with
// the names; any other failure (a fault of a statement) keeps SQLite's text.
QString SqliteErrorText(sqlite3* handle);
QString SqliteErrorText(int extendedCode, const QString& detail);
// The same for a failure Qt's driver reports.
QString SqlErrorText(const QSqlError& error);
// A connection whose file another program replaced (renamed a new file over
// it, as a compaction does) fails every write: each commit first checks that
// the name still holds the connection's file, and that it is the file the
// program's other connections on that name have. No connection is opened on
// a file under a name while another connection of the program has a
// different file open under it (each would read the other's log): the open
// fails with «Файл проекта … заменён другой программой …». When a failure says so, or a
// read of a file read as unchanging failed because another program changed
// it, its text tells the user and the handler is called (the main window's
// opens the project again; it may be called from a worker's thread). An empty
// function removes it.
void SetFileReplacedHandler(std::function<void()> handler);

// Round half away from zero at the given number of decimals: the rule of the
// whole program, in C++ as in SQL.
double RoundHalfAway(double value, int decimals = 0);
// The same rounding done on the decimal digits of the value's shortest form
// (what RoundHalfAway falls back to near a tie).
double RoundHalfAwayByDigits(double value, int decimals = 0);
// Round half to even: a tie is a value whose shortest decimal form ends in
// that half (2.675 is one, as typed; 2.67500001 is not), never a value that
// is merely close to it.
double RoundHalfToEven(double value, int decimals = 0);
