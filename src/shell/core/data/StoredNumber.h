#pragma once
// The readers of a stored number that take what is no number as missing.
// SQLite holds a number column of the project as an integer, a finite real or
// NULL only (the columns' checks refuse anything else from every writer), so a
// bare read, ORDER BY, a bare aggregate and SQL arithmetic are right as they
// stand. These stay as the readers that also take NULL as a missing value, and
// a text, a blob or an infinity (of a file or a table without the checks)
// with it:
//  - StoredNumber(value) for a value read from a query or a statement;
//  - StoredNumber(statement, column) for a column of a raw statement, and
//    StoredNumber(value) for a value SQLite hands over (RowVisit.h);
//  - NUM(x) in SQL, registered on every connection of the program when it is
//    configured: x when it is a stored finite number, else NULL.
#include <QString>
#include <QVariant>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

std::optional<double> StoredNumber(const QVariant& value);
std::optional<double> StoredNumber(sqlite3_stmt* statement, int column);
std::optional<double> StoredNumber(sqlite3_value* value);

// A stored yes or no (a flag column): yes for a number other than 0; no for
// 0, nothing, and what is no number (taken as missing, as nothing is).
bool StoredFlag(const QVariant& value);

// True when the value is there (not NULL) but is no finite number: the
// cases a calculation names in its protocol as "не число".
bool IsStoredNotNumber(const QVariant& value);
bool IsStoredNotNumber(sqlite3_stmt* statement, int column);

// The sum (or the mean) of an SQL expression's finite values over a group,
// scaled down by 2^32 so that no sum of them overflows (a division by a
// power of two is exact), and the figure it stands for.
QString ScaledSum(const QString& expression);
QString ScaledAverage(const QString& expression);
long double FromScaledSum(std::optional<double> scaled);

// Registers NUM(x) on a connection (done for every connection of the
// program when it is configured).
void RegisterStoredNumberFunction(sqlite3* handle);
