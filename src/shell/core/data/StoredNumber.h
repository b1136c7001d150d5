#pragma once
// The one reading of a stored number. A value counts as a number only when
// SQLite holds it as an integer or as a finite real; a text (even "12,5" or
// " 12 "), a blob, NULL and an infinity all count as a missing value, exactly
// as NULL does where they are read. Every calculation and export reads its
// stored inputs through these, in C++ or in SQL:
//  - StoredNumber(value) for a value read from a query or a statement;
//  - StoredNumber(statement, column) for a column of a raw statement;
//  - NUM(x) in SQL, registered on every connection of the program
//    (ConfigureSqliteHandle): x when it is a stored finite number, else NULL.
//    Aggregates take it inside (MAX(NUM(FI2)), SUM(NUM(Area))) so that they
//    run over the finite numbers only.
#include <QString>
#include <QVariant>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

std::optional<double> StoredNumber(const QVariant& value);
std::optional<double> StoredNumber(sqlite3_stmt* statement, int column);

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

// Registers NUM(x) on a connection (done by ConfigureSqliteHandle for every
// connection of the program).
void RegisterStoredNumberFunction(sqlite3* handle);
