#pragma once
// A normative table of the soil-based valuation held in memory: rows keyed by
// one or two integer key columns, each row a vector of named double values.
// The tables are template data; a calculation that needs a row that is not
// there gets a NormativeError naming the table and the key, never a value of
// some other row.
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kind1 {

// A failed lookup in a normative table (missing row or missing column). When
// the lookup belonged to the K4 computation, k4Table carries the number of
// that correction table (1, 2, 3, 456, 7 to 18), else 0.
class NormativeError : public std::runtime_error {
public:
    NormativeError(const QString& message, int k4Table = 0)
        : std::runtime_error(message.toStdString()), text(message), k4Table(k4Table)
    { }
    QString text;
    int k4Table;
};

class NormTable {
public:
    NormTable() : NormTable(QString(), QStringList()) { }
    NormTable(QString name, QStringList keyColumns);

    const QString& name() const { return name_; }
    const QStringList& keyColumns() const { return keyColumns_; }
    const QStringList& valueColumns() const { return valueColumns_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }

    // Declares a value column (no-op when it exists); returns its index.
    int addColumn(const QString& column);
    // Sets one value, creating the row (all values 0) when it is new.
    void set(int key1, int key2, const QString& column, double value);
    void set(int key1, const QString& column, double value) { set(key1, 0, column, value); }
    // Replaces a whole row; values follow valueColumns().
    void setRow(int key1, int key2, std::vector<double> values);
    void clear() { rows_.clear(); }

    // Index of a value column, -1 when the table has none of that name.
    int column(const QString& column) const;
    // Fast path for the columns named by a letter and a number ("V5", "P14", "L12").
    int column(char letter, int number) const;

    // The row of the key, nullptr when the table holds none.
    const double* find(int key1, int key2 = 0) const;
    // The n-th row (1-based) in key order, nullptr when there are fewer rows.
    const double* nth(int n) const;

    // The value of the row and column, or a NormativeError naming both.
    double value(int key1, int key2, int column, const QString& columnName, int k4Table = 0) const;
    double value(int key1, int key2, const QString& columnName, int k4Table = 0) const;

    QString keyText(int key1, int key2) const;
    [[noreturn]] void throwMissingRow(const QString& keyText, int k4Table) const;
    [[noreturn]] void throwMissingColumn(const QString& column, int k4Table) const;

private:
    QString name_;
    QStringList keyColumns_;
    QStringList valueColumns_;
    std::map<std::pair<int, int>, std::vector<double>> rows_;
    // Column index by letter (V, P, L) and number 0..99.
    std::array<std::array<int, 100>, 3> letterColumns_{};
    int vAll_ = -1;
    void indexColumn(int index);
};

} // namespace kind1
