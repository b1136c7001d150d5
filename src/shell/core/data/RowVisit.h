#pragma once
// Reads every row of a select by one call per row: the row's values go to
// the caller's function as SQLite holds them, without a call into the
// statement for each column (every such call takes the connection's lock and
// leaves it). For a read of many columns over many rows, where those calls
// would cost more than the read itself.
#include <QString>
#include <QStringList>
#include <functional>

struct sqlite3;
struct sqlite3_value;

// Calls `row` with the values of `columns` (expressions of a select list) for
// every row of the FROM part (which may hold a WHERE, an ORDER BY, a LIMIT),
// in the order and within the limit the plain select of them gives, however
// many columns there are. The values are valid during the call only; read them with
// StoredNumber(value) or the sqlite3_value_* functions. An exception thrown
// by `row` ends the read and comes out of VisitRows; a failure of SQLite
// throws DatabaseError.
void VisitRows(sqlite3* db, const QStringList& columns, const QString& fromPart,
               const std::function<void(sqlite3_value* const* values)>& row);

// Registers the function VisitRows reads through (done for every connection
// of the program when it is configured).
void RegisterRowVisitFunction(sqlite3* handle);
