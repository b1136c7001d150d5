#pragma once
// What one connection to a database file may take, set on its handle right
// after the open, before its first statement (the first reads the schema):
// one value (a text, a blob, a row) at most kMaxSqliteValueBytes, one
// statement's text at most kMaxSqliteStatementBytes (so is every object of
// the schema), and the schema as the connection holds it at most
// kMaxSqliteSchemaBytes; a statement, the schema's read included, stops at
// the cancel of the job running on its thread.
#include <QString>

struct sqlite3;

constexpr int kMaxSqliteValueBytes = 64 * 1024 * 1024;
constexpr int kMaxSqliteStatementBytes = 8 * 1024 * 1024;
constexpr int kMaxSqliteSchemaBytes = 32 * 1024 * 1024;

// Statements this often call the handler: the schema's read is looked at
// every dozen or so of its objects.
constexpr int kSqliteProgressOps = 100;

void BoundSqliteHandle(sqlite3* handle);

// The connection is open (its schema read): from now on the running job's
// cancel no longer stops its statements; the job polls it itself.
void SqliteOpenEnded(sqlite3* handle);

// The progress handler BoundSqliteHandle sets, for one who sets another
// handler on the connection and still wants the bounds (handle: the
// connection): nonzero when the statement is to stop.
int SqliteBoundsProgress(void* handle);

// Why the last statement on this thread's bounded connections stopped: the
// schema's size in Russian ("схема базы данных больше 32 МБ"), or empty (a
// cancel, or nothing stopped it).
QString SqliteBoundsStop();
