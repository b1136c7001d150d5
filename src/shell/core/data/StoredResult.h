#pragma once
// Every value a calculation stores (a cost, a specific cost, a correction, a
// soil value) is checked here before it is written: only a finite number is
// ever stored as a result. A parcel whose result is not finite (an overflow
// of finite inputs, a division by a tiny area) is left without a value, and
// the calculation names it with the column in its protocol.
//  - NonFiniteResult({{"SCCost", v}, {"Cost", w}}) for values computed in C++
//    before they are bound;
//  - ClearNonFiniteResults(...) after a statement that computes its values in
//    SQL (a set-based write): the rows left with a value that is no finite
//    number lose all their result columns and are named.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <initializer_list>
#include <optional>

struct sqlite3;

struct ResultValue {
    const char* column;
    double value;
};

// The column of the first value that is not a finite number, if any.
std::optional<QString> NonFiniteResult(std::initializer_list<ResultValue> values);

// The protocol line of a parcel (or other object) left without a value.
QString NonFiniteResultLine(const QString& object, const QString& column);

// After a write that computed `columns` of `table` in SQL: every row matching
// `where` (with `values` bound) whose result is not a finite number gets NULL
// in all `columns`; returns a line per row, naming it by `nameExpression`.
QStringList ClearNonFiniteResults(sqlite3* db, const QString& table, const QStringList& columns,
                                  const QString& nameExpression, const QString& where,
                                  const QVariantList& values = {});
