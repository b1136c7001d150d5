#pragma once
// What one connection to a database file may take, set on its handle right
// after the open, before its first statement (the first reads the schema):
// one value (a text, a blob, a row) at most kMaxSqliteValueBytes, one
// statement's text at most kMaxSqliteStatementBytes (so is every object of
// the schema), and the schema as the connection holds it at most
// kMaxSqliteSchemaBytes; a statement, the schema's read included, stops at
// the cancel of the job running on its thread.
#include <QString>
#include <functional>

struct sqlite3;

constexpr int kMaxSqliteValueBytes = 64 * 1024 * 1024;
constexpr int kMaxSqliteStatementBytes = 8 * 1024 * 1024;
constexpr int kMaxSqliteSchemaBytes = 32 * 1024 * 1024;

// Statements this often call the handler: the schema's read is looked at
// every dozen or so of its objects.
constexpr int kSqliteProgressOps = 100;

void BoundSqliteHandle(sqlite3* handle);

// The work the statements of bounded connections have done on the calling
// thread since it started, in steps of SQLite's machine (counted
// kSqliteProgressOps at a time): what the window thread spent in SQL.
quint64 SqliteStepsOnThisThread();

// The connection is open (its schema read): from now on the running job's
// cancel no longer stops its statements; the job polls it itself.
void SqliteOpenEnded(sqlite3* handle);

// A check of a job's own added to a bounded connection's progress handler
// while this object lives: the bounds' handler keeps running first on every
// call, then this check, every `ops` steps of the statement (rounded to
// kSqliteProgressOps), then the checks added before it on the connection;
// true from any of them stops the statement. When it ends, the handler is
// again the one before it (the bounds' alone, or the check added before).
// The one way the program sets a progress handler: nothing else calls
// sqlite3_progress_handler.
class SqliteProgressCheck {
public:
    SqliteProgressCheck(sqlite3* handle, int ops, std::function<bool()> stop);
    ~SqliteProgressCheck();
    SqliteProgressCheck(const SqliteProgressCheck&) = delete;
    SqliteProgressCheck& operator=(const SqliteProgressCheck&) = delete;

private:
    static int progress(void* self);
    void install();
    sqlite3* handle_;
    int every_; // calls of the handler between two checks
    int calls_ = 0;
    std::function<bool()> stop_;
    SqliteProgressCheck* before_; // the check added before this one on this thread
};

// While it lives, `canceled` stops the statements of the connection this
// thread is opening (until SqliteOpenEnded), as the running job's cancel
// does: the cancel of a check that opens a file outside any job.
class SqliteOpenCancel {
public:
    explicit SqliteOpenCancel(std::function<bool()> canceled);
    ~SqliteOpenCancel();
    SqliteOpenCancel(const SqliteOpenCancel&) = delete;
    SqliteOpenCancel& operator=(const SqliteOpenCancel&) = delete;

private:
    std::function<bool()> canceled_;
    const SqliteOpenCancel* outer_;
    friend int SqliteOpenCanceled();
};

// Why the last statement on this thread's bounded connections stopped: the
// schema's size in Russian ("схема базы данных больше 32 МБ"), or empty (a
// cancel, or nothing stopped it).
QString SqliteBoundsStop();
