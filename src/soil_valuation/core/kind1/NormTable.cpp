/*
 * Holds normative rows in memory and answers lookups by a pair of integer keys and a column. The
 * rows sit in a sorted map, and their doubles follow one shared column list, so each change to the
 * columns or rows keeps every row as long as that list. Lookups report absence in two ways: find,
 * nth and column return nullptr or -1, while value throws a NormativeError.
 */
#include "soil_valuation/kind1/NormTable.h"

namespace kind1 {

namespace {

// Matches capitals only: indexColumn upper-cases a name's first letter before asking, while
// column(char, int) passes its letter on unchanged.
int LetterSlot(char letter)
{
    switch (letter) {
    case 'V':
        return 0;
    case 'P':
        return 1;
    case 'L':
        return 2;
    default:
        return -1;
    }
}

} // namespace

NormTable::NormTable(QString name, QStringList keyColumns) : name_(std::move(name)), keyColumns_(std::move(keyColumns))
{
    for (auto& slot : letterColumns_)
        slot.fill(-1);
}

void NormTable::indexColumn(int index)
{
    const QString& c = valueColumns_[index];
    if (c.compare(QLatin1String("VAll"), Qt::CaseInsensitive) == 0) {
        vAll_ = index;
        return;
    }
    if (c.size() < 2)
        return;
    const int slot = LetterSlot(c[0].toUpper().toLatin1());
    bool ok = false;
    const int number = c.mid(1).toInt(&ok);
    // Comparing with QString::number admits only the plain spelling: "V5" is stored in slot 0
    // under 5, while "V05" also parses to 5 but differs from "5" and can be found by name only.
    if (slot >= 0 && ok && number >= 0 && number < 100 && c.mid(1) == QString::number(number))
        letterColumns_[slot][number] = index;
}

int NormTable::addColumn(const QString& column)
{
    const int existing = this->column(column);
    if (existing >= 0)
        return existing;
    valueColumns_.append(column);
    // Gives existing rows a 0 for the new column, so its index is valid in them too. The vectors
    // may reallocate, so pointers obtained earlier from find or nth must not be kept across this
    // call.
    for (auto& [key, row] : rows_)
        row.push_back(0.0);
    const int index = static_cast<int>(valueColumns_.size()) - 1;
    indexColumn(index);
    return index;
}

void NormTable::set(int key1, int key2, const QString& column, double value)
{
    const int index = addColumn(column);
    auto& row = rows_[{key1, key2}];
    row.resize(valueColumns_.size(), 0.0);
    row[index] = value;
}

void NormTable::setRow(int key1, int key2, std::vector<double> values)
{
    // Short input is padded with zeros and surplus values are dropped.
    values.resize(valueColumns_.size(), 0.0);
    rows_[{key1, key2}] = std::move(values);
}

int NormTable::column(const QString& column) const
{
    for (int i = 0; i < valueColumns_.size(); ++i)
        if (valueColumns_[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int NormTable::column(char letter, int number) const
{
    const int slot = LetterSlot(letter);
    if (slot >= 0 && number >= 0 && number < 100)
        return letterColumns_[slot][number];
    return -1;
}

const double* NormTable::find(int key1, int key2) const
{
    const auto it = rows_.find({key1, key2});
    return it == rows_.end() ? nullptr : it->second.data();
}

const double* NormTable::nth(int n) const
{
    if (n < 1 || n > rowCount())
        return nullptr;
    auto it = rows_.begin();
    std::advance(it, n - 1);
    return it->second.data();
}

QString NormTable::keyText(int key1, int key2) const
{
    QString text;
    for (int i = 0; i < keyColumns_.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += keyColumns_[i] + QStringLiteral(" = ") + QString::number(i == 0 ? key1 : key2);
    }
    return text;
}

void NormTable::throwMissingRow(const QString& keyText, int k4Table) const
{
    throw NormativeError(QStringLiteral("в нормативной таблице %1 нет строки с %2").arg(name_, keyText), k4Table);
}

void NormTable::throwMissingColumn(const QString& column, int k4Table) const
{
    throw NormativeError(QStringLiteral("в нормативной таблице %1 нет поля %2").arg(name_, column), k4Table);
}

double NormTable::value(int key1, int key2, int column, const QString& columnName, int k4Table) const
{
    const double* row = find(key1, key2);
    // The row is tested before the column, so when both are missing the error names the key.
    if (!row)
        throwMissingRow(keyText(key1, key2), k4Table);
    if (column < 0)
        throwMissingColumn(columnName, k4Table);
    return row[column];
}

double NormTable::value(int key1, int key2, const QString& columnName, int k4Table) const
{
    const int index = columnName.compare(QLatin1String("VAll"), Qt::CaseInsensitive) == 0 ? vAll_ : column(columnName);
    return value(key1, key2, index, columnName, k4Table);
}

} // namespace kind1
