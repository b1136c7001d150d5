#pragma once
// Every value a calculation stores (a cost, a specific cost, a correction, a
// soil value) is checked here before it is written: only a finite number is
// ever stored as a result. A parcel whose result is not finite (an overflow
// of finite inputs, a division by a tiny area) is left without a value, and
// the calculation names it with the column in its protocol.
//  - NonFiniteResult({{"SCCost", v}, {"Cost", w}}) for values computed in C++
//    before they are bound;
//  - WriteFiniteResults(...) for values computed in SQL (a set-based write):
//    the rows whose values would not all be finite numbers get none in any of
//    the result columns and are named (the schema refuses a write of a value
//    that is no number, so the check comes before the write).
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <initializer_list>
#include <optional>
#include <vector>

struct sqlite3;

struct ResultValue {
    const char* column;
    double value;
};

// The column of the first value that is not a finite number, if any.
std::optional<QString> NonFiniteResult(std::initializer_list<ResultValue> values);

// The protocol line of a parcel (or other object) left without a value.
QString NonFiniteResultLine(const QString& object, const QString& column);

// Writes each column of `table` its SQL expression over the row (with
// `values` bound in order, the columns' in turn) in every row matching
// `where` (with `whereValues` bound); a row where any expression gives a
// value that is no finite number gets NULL in all the columns instead, and
// a line naming it by `nameExpression`. The table's key is its rowid.
struct ResultExpression {
    QString column;
    QString expression;
};
QStringList WriteFiniteResults(sqlite3* db, const QString& table, const std::vector<ResultExpression>& columns,
                               const QVariantList& values, const QString& nameExpression, const QString& where,
                               const QVariantList& whereValues = {});
