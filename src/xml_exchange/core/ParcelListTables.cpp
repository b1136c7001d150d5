/*
 * Answers code lookups in two ways: the short tables written here are scanned row by row, while
 * the two land-use classifiers are copied into a hash at their first lookup. The classifiers' raw
 * rows also stay reachable by index, past the hash.
 */
#include "xml_exchange/ParcelListTables.h"

#include <QHash>

// An array declared without a bound carries no size, so each comes with its count.
extern const ClassifierRow kLandUseRows[];
extern const int kLandUseRowsCount;
extern const ClassifierRow kPermittedUseRows[];
extern const int kPermittedUseRowsCount;

namespace {

struct Factor {
    const char* code;
    double factor;
};

constexpr ClassifierRow kKinds[] = {
    {"01", "Землепользование"}, {"02", "Единое землепользование"}, {"03", "Обособленный участок"},
    {"04", "Условный участок"}, {"05", "Многоконтурный участок"},  {"06", "Значение отсутствует"},
};

// Multiply by the factor to get square metres: 2.5 in unit "059" is 2.5 * 10000 = 25000.
constexpr Factor kAreaUnits[] = {
    {"055", 1}, {"050", 0.000001}, {"051", 0.0001}, {"053", 0.01}, {"058", 1000}, {"059", 10000}, {"061", 1000000},
};

constexpr Factor kCostUnits[] = {{"383", 1}, {"384", 1000}, {"385", 1000000}, {"386", 1000000000}};

// Code -> name of a classifier; the first row of a code wins.
QHash<QString, QString> index(const ClassifierRow* rows, int count)
{
    QHash<QString, QString> h;
    h.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString code = QString::fromUtf8(rows[i].code);
        // insert() replaces the value of a key already present, so without this test the last row
        // of a code would win.
        if (!h.contains(code))
            h.insert(code, QString::fromUtf8(rows[i].name));
    }
    return h;
}

std::optional<QString> find(const QHash<QString, QString>& h, QStringView code)
{
    const auto it = h.constFind(code.toString());
    // nullopt keeps a missing code apart from a code whose name is empty.
    if (it == h.constEnd())
        return std::nullopt;
    return *it;
}

// N is deduced from the array itself, so the scan cannot run past a table when rows are added.
template <size_t N> std::optional<double> factor(const Factor (&table)[N], QStringView code)
{
    for (const Factor& f : table)
        if (code == QLatin1String(f.code))
            return f.factor;
    return std::nullopt;
}

} // namespace

QString ParcelKindName(QStringView code)
{
    for (const ClassifierRow& k : kKinds)
        if (code == QLatin1String(k.code))
            return QString::fromUtf8(k.name);
    return {};
}

std::optional<double> AreaUnitFactor(QStringView code)
{
    return factor(kAreaUnits, code);
}
std::optional<double> CostUnitFactor(QStringView code)
{
    return factor(kCostUnits, code);
}

std::optional<QString> LandUseName(QStringView code)
{
    // Built once, even when several threads make the first call together, and only read
    // afterwards.
    static const QHash<QString, QString> h = index(kLandUseRows, kLandUseRowsCount);
    return find(h, code);
}

std::optional<QString> PermittedUseName(QStringView code)
{
    static const QHash<QString, QString> h = index(kPermittedUseRows, kPermittedUseRowsCount);
    return find(h, code);
}

int LandUseRowCount()
{
    return kLandUseRowsCount;
}
const ClassifierRow& LandUseRow(int i)
{
    // The index is not checked: i must be from 0 to LandUseRowCount() - 1. Rows with a repeated
    // code, which the hash drops, are still seen here.
    return kLandUseRows[i];
}
int PermittedUseRowCount()
{
    return kPermittedUseRowsCount;
}
const ClassifierRow& PermittedUseRow(int i)
{
    return kPermittedUseRows[i];
}
