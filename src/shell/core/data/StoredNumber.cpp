/*
 * Turns stored values into finite doubles or reports them missing, with one reader for a QVariant
 * and one for a raw SQLite value; the reader for a statement's column passes its value on to the
 * latter. The flag test and the "there but no number" tests are built on these readers, so all
 * agree on what a number is. NUM applies the same rule inside SQL, and the scaled sum and average
 * wrap it, so their texts run only on a connection where NUM was registered first.
 */
#include "shell/data/StoredNumber.h"

#include <cmath>
#include <sqlite3.h>

// The variant's own type decides and nothing is parsed: a text "12" gives none, and so does a
// bool. An integer beyond 2^53 may be rounded by the conversion to double.
std::optional<double> StoredNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
        return double(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return double(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> StoredNumber(sqlite3_stmt* statement, int column)
{
    // One call into the statement per column (each sqlite3_column_* call
    // takes the connection's lock); its value is read at once, on the thread
    // that steps the statement.
    return StoredNumber(sqlite3_column_value(statement, column));
}

std::optional<double> StoredNumber(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return double(sqlite3_value_int64(value));
    case SQLITE_FLOAT: {
        const double v = sqlite3_value_double(value);
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// A number such as 0.5 or -1 counts as yes, while the text "1" counts as no.
bool StoredFlag(const QVariant& value)
{
    const std::optional<double> number = StoredNumber(value);
    return number && *number != 0;
}

bool IsStoredNotNumber(const QVariant& value)
{
    // The null test comes first because StoredNumber gives none both for NULL and for a text, a
    // blob or an infinity.
    return !value.isNull() && !StoredNumber(value);
}

bool IsStoredNotNumber(sqlite3_stmt* statement, int column)
{
    return sqlite3_column_type(statement, column) != SQLITE_NULL && !StoredNumber(statement, column);
}

namespace {

void numFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    switch (sqlite3_value_type(argv[0])) {
    // An integer goes back as an integer, so large values keep the digits that a double would
    // lose.
    case SQLITE_INTEGER:
        sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
        return;
    case SQLITE_FLOAT: {
        const double v = sqlite3_value_double(argv[0]);
        if (std::isfinite(v))
            sqlite3_result_double(ctx, v);
        else
            sqlite3_result_null(ctx);
        return;
    }
    default:
        sqlite3_result_null(ctx);
        return;
    }
}

} // namespace

void RegisterStoredNumberFunction(sqlite3* handle)
{
    sqlite3_create_function(handle, "NUM", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            numFunction, nullptr, nullptr);
}

QString ScaledSum(const QString& expression)
{
    // The divisor is written as a real, so an integer column is not cut by integer division: 3
    // becomes a small fraction, not 0.
    return QStringLiteral("SUM(NUM(%1) / 4294967296.0)").arg(expression);
}

QString ScaledAverage(const QString& expression)
{
    return QStringLiteral("AVG(NUM(%1) / 4294967296.0)").arg(expression);
}

long double FromScaledSum(std::optional<double> scaled)
{
    // A sum over no numbers is NULL in SQL, arrives here as none and counts as 0. A scaled 2.0
    // gives 8589934592.
    return scaled ? static_cast<long double>(*scaled) * 4294967296.0L : 0.0L;
}
