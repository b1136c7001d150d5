/*
 * Reads the project database into the plain structures of the calculation chain. Each SELECT goes
 * through one helper that turns a failure into a DatabaseError, and numbers go through one reader
 * that counts a non-number as empty and, where the caller passes a list, adds a line naming its
 * table, field and row. The keyed normative tables are read by column name; the other reads go by
 * position, so a SELECT list and the indexes below it must change together. LoadCalcInputs gathers
 * everything but the soil rows, which LoadSoilRows reads for a chosen selection.
 */
#include "soil_valuation/kind1/Kind1Loader.h"

#include "shell/Database.h"
#include "shell/data/StoredNumber.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace kind1 {

namespace {

// Runs one prepared, forward-only SELECT; the statement text is ours, values are bound.
QSqlQuery Select(const QSqlDatabase& db, const QString& table, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    // Must be set before exec. It spares the driver from caching rows, which suits the readers
    // here because they walk a result once with next().
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DatabaseError(QStringLiteral("Ошибка чтения таблицы %1: %2").arg(table, SqlErrorText(q.lastError())));
    // Values are bound by position, so their order must match the question marks in the statement.
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DatabaseError(QStringLiteral("Ошибка чтения таблицы %1: %2").arg(table, SqlErrorText(q.lastError())));
    return q;
}

// "p1, p2, ..." for columns prefix+from .. prefix+to, each optionally qualified.
QString Columns(const QString& qualifier, const char* prefix, int from, int to)
{
    QStringList list;
    // Qualifier "z.", prefix VP and the range 1 to 3 give "z.VP1, z.VP2, z.VP3".
    for (int i = from; i <= to; ++i)
        list << qualifier + QString::fromLatin1(prefix) + QString::number(i);
    return list.join(QStringLiteral(", "));
}

// Where a stored value comes from, for the error that refuses it: the table
// and the key of its row.
struct Source {
    QString table;
    QString key; // "ID = 5", "AgroZoneNo = 1, VegetableID = 5"
};
// The rows of a read, and the lines naming the values that are no numbers.
struct Locate {
    // Takes the column index because in a joined read the columns of one row come from different
    // tables.
    std::function<Source(int column)> where;
    // When null, values that are not numbers still read as empty but are not reported.
    QStringList* notNumbers = nullptr;
};

// A stored number (shell/data/StoredNumber.h). Anything else counts as the
// empty value it stands for (0, or no bound); a value that is there but is
// no number is named with its table, column and row.
std::optional<double> StoredNumber(const QSqlQuery& q, int i, const Locate& locate)
{
    const QVariant v = q.value(i);
    if (IsStoredNotNumber(v) && locate.notNumbers) {
        const Source where = locate.where(i);
        // One arg call with four values fills the placeholders in a single pass, so stored text
        // that itself contains "%1" is not expanded.
        const QString line = QStringLiteral("В таблице %1 в поле %2 строки с %3 записано не число: \"%4\"; оно "
                                            "считается пустым.")
                                 .arg(where.table, q.record().fieldName(i), where.key, v.toString());
        if (!locate.notNumbers->contains(line)) // a row read by several soils is named once
            *locate.notNumbers << line;
    }
    return ::StoredNumber(v);
}

// NULL reads as 0.
double Real(const QSqlQuery& q, int i, const Locate& locate)
{
    return StoredNumber(q, i, locate).value_or(0.0);
}
int Int(const QSqlQuery& q, int i, const Locate& locate)
{
    const std::optional<double> n = StoredNumber(q, i, locate);
    // QVariant rounds to the nearest integer where a plain cast would truncate: a stored 2.6
    // becomes 3.
    return n ? QVariant(*n).toInt() : 0;
}
double RealOrNaN(const QSqlQuery& q, int i, const Locate& locate)
{
    // NaN keeps a missing bound apart from a bound of 0, since an ordering comparison with NaN is
    // false.
    return StoredNumber(q, i, locate).value_or(std::numeric_limits<double>::quiet_NaN());
}

// The rows of a table, named by the stored values of their key columns.
Locate KeyedBy(const QSqlQuery& q, const QString& table, std::vector<std::pair<QString, int>> key,
               QStringList* notNumbers)
{
    // Holds the query by reference and reads the key when a line is written, so it names the row
    // the query stands on then. The query variable must outlive the returned object.
    return {[&q, table, key = std::move(key)](int) {
                QStringList parts;
                for (const auto& [name, i] : key)
                    parts << name + QStringLiteral(" = ") + q.value(i).toString();
                return Source{table, parts.join(QStringLiteral(", "))};
            },
            notNumbers};
}

// A keyed normative table: key columns by name, every other column but ID is a
// value column. Where a key repeats, the first row in stored order counts.
void ReadKeyed(const QSqlDatabase& db, NormTable& table, QStringList* notNumbers)
{
    QSqlQuery q = Select(db, table.name(), QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table.name()));
    const QSqlRecord record = q.record();
    std::vector<int> keys;
    for (const QString& key : table.keyColumns()) {
        const int i = record.indexOf(key);
        // A missing key column stops the load; value columns are taken as found, so one that is
        // absent raises no error here.
        if (i < 0)
            throw DatabaseError(QStringLiteral("В таблице %1 нет поля %2").arg(table.name(), key));
        keys.push_back(i);
    }
    std::vector<std::pair<int, int>> values; // record index -> value column
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        if (std::find(keys.begin(), keys.end(), i) != keys.end() || name.compare("ID", Qt::CaseInsensitive) == 0)
            continue;
        // Pairs the position in the record with the position in the table, which differ because
        // key columns and ID are skipped.
        values.emplace_back(i, table.addColumn(name));
    }
    std::vector<std::pair<QString, int>> keyNames;
    for (size_t k = 0; k < keys.size(); ++k)
        keyNames.emplace_back(table.keyColumns()[k], keys[k]);
    const Locate at = KeyedBy(q, table.name(), std::move(keyNames), notNumbers);
    table.clear();
    while (q.next()) {
        const int k1 = Int(q, keys[0], at);
        // A table with a single key column stores 0 as the second key part.
        const int k2 = keys.size() > 1 ? Int(q, keys[1], at) : 0;
        if (table.find(k1, k2))
            continue;
        std::vector<double> row(table.valueColumns().size(), 0.0);
        for (const auto& [recordIndex, column] : values)
            row[column] = Real(q, recordIndex, at);
        table.setRow(k1, k2, std::move(row));
    }
}

} // namespace

SoilSelection SoilSelection::ForKladr(const QString& kladr)
{
    // A code of any other length selects unit 0, while the region query excludes that unit.
    if (kladr.size() != 13)
        return Unit(0); // no area chosen: no rows
    // Zeros from the third character on mean a region: 2200000000000 is one, while 2201200000000
    // gives the district prefix 22012. A code that goes deeper than the district is still cut to
    // those five characters.
    bool region = true;
    for (int i = 2; i < kladr.size(); ++i)
        if (kladr[i] != QChar('0'))
            region = false;
    if (region)
        return {Kind::Region, 0, {}};
    return {Kind::District, 0, kladr.left(5)};
}

NormativeTables LoadNormativeTables(const QSqlDatabase& db, QStringList* notNumbers)
{
    NormativeTables t;
    // The list holds pointers into t, so each table is filled in place.
    for (NormTable* table : t.keyedTables())
        ReadKeyed(db, *table, notNumbers);

    QSqlQuery q = Select(db, "Vegetables",
                         "SELECT ID, \"Name\", G8, G9, G10, G11, G17, G20, G22, G25, G31 FROM Vegetables ORDER BY ID");
    Locate at = KeyedBy(q, "Vegetables", {{"ID", 0}}, notNumbers);
    while (q.next()) {
        Vegetable v;
        v.id = Int(q, 0, at);
        v.name = q.value(1).toString();
        // The pointers stand in the order of the SELECT list, from G8 at index 2 to G31 at index
        // 10.
        double* g[] = {&v.g8, &v.g9, &v.g10, &v.g11, &v.g17, &v.g20, &v.g22, &v.g25, &v.g31};
        for (int i = 0; i < 9; ++i)
            *g[i] = Real(q, 2 + i, at);
        // A repeated ID overwrites the earlier row here, unlike in the keyed tables, where the
        // first one stays.
        t.vegetables[v.id] = v;
    }

    // A NULL bound never matches, as in a comparison in SQL.
    q = Select(db, "Uravnenia",
               "SELECT VegetableID, Ymin, Ymax, a1, b1, a2, b2, a3, b3, ID FROM Uravnenia "
               "ORDER BY VegetableID, Ymin, ID");
    // The lambda refers to the variable q, which now holds the new result, so the table name and
    // key columns must be renewed with it. ID is selected last, to name the row and to settle the
    // order of equal Ymin.
    at = KeyedBy(q, "Uravnenia", {{"ID", 9}}, notNumbers);
    while (q.next()) {
        // The braces fill Equation in declaration order, so the SELECT list must keep that order
        // as well.
        Equation e{RealOrNaN(q, 1, at), RealOrNaN(q, 2, at), Real(q, 3, at), Real(q, 4, at),
                   Real(q, 5, at),      Real(q, 6, at),      Real(q, 7, at), Real(q, 8, at)};
        // Appending in query order gives each crop its equations by rising Ymin, on which the
        // search for the first match relies.
        t.equations[Int(q, 0, at)].push_back(e);
    }

    q = Select(db, "MSostav", "SELECT ID, K FROM MSostav ORDER BY ID");
    at = KeyedBy(q, "MSostav", {{"ID", 0}}, notNumbers);
    while (q.next())
        t.msostav[Int(q, 0, at)] = Real(q, 1, at);
    return t;
}

std::map<int, AgroZone> LoadAgroZones(const QSqlDatabase& db, QStringList* notNumbers)
{
    QSqlQuery q = Select(db, "AgroZones",
                         QStringLiteral("SELECT \"No\", AP, G1T, MGP, Cena1T, %1, %2 FROM AgroZones ORDER BY \"No\"")
                             .arg(Columns({}, "VK", 5, 13), Columns({}, "VP", 1, 14)));
    const Locate at = KeyedBy(q, "AgroZones", {{"No", 0}}, notNumbers);
    std::map<int, AgroZone> zones;
    while (q.next()) {
        AgroZone z;
        z.no = Int(q, 0, at);
        z.ap = Real(q, 1, at);
        z.g1t = Real(q, 2, at);
        z.mgp = Real(q, 3, at);
        z.cena1t = Real(q, 4, at);
        // Nine VK columns fill indexes 5 to 13, so VP1 starts at 14 and VP14 ends at 27.
        for (int crop = 5; crop <= 13; ++crop)
            z.vk[crop] = Real(q, 5 + crop - 5, at);
        for (int crop = 1; crop <= 14; ++crop)
            z.vp[crop] = Real(q, 14 + crop - 1, at);
        zones[z.no] = z;
    }
    return zones;
}

std::map<int, PriceRow> LoadPrices(const QSqlDatabase& db, QStringList* notNumbers)
{
    QSqlQuery q = Select(db, "VegetableCosts",
                         "SELECT AgroZoneNo, VegetableID, CenaV FROM VegetableCosts ORDER BY AgroZoneNo, VegetableID");
    const Locate at = KeyedBy(q, "VegetableCosts", {{"AgroZoneNo", 0}, {"VegetableID", 1}}, notNumbers);
    std::map<int, PriceRow> prices;
    while (q.next()) {
        const int crop = Int(q, 1, at);
        // Creates the subzone's row on first sight and leaves an existing one untouched, so the
        // prices of several crops gather in it.
        PriceRow& row = prices.try_emplace(Int(q, 0, at), PriceRow{}).first->second;
        // The range check also keeps the array index in bounds. A NULL price is stored as 0 and
        // counts as present; only a crop with no row stays without a value, and CalcInputs::price
        // throws for it.
        if (crop >= 1 && crop <= 13)
            row[crop] = Real(q, 2, at);
    }
    return prices;
}

QHash<int, QString> LoadZorNames(const QSqlDatabase& db)
{
    QSqlQuery q = Select(db, "Zors", "SELECT ID, \"Name\" FROM Zors");
    // No list is passed, so an ID that is not a number reads as 0 without a report.
    const Locate at = KeyedBy(q, "Zors", {{"ID", 0}}, nullptr);
    QHash<int, QString> names;
    while (q.next())
        names.insert(Int(q, 0, at), q.value(1).toString());
    return names;
}

CalcInputs LoadCalcInputs(const QSqlDatabase& db, const QLocale& locale)
{
    CalcInputs in;
    // The three loaders share one list, so the report lines follow the order of these calls.
    in.tables = LoadNormativeTables(db, &in.notNumbers);
    in.zones = LoadAgroZones(db, &in.notNumbers);
    in.prices = LoadPrices(db, &in.notNumbers);
    in.zorNames = LoadZorNames(db);
    in.locale = locale;
    return in;
}

std::vector<SoilRow> LoadSoilRows(const QSqlDatabase& db, const SoilSelection& selection, QStringList* notNumbers)
{
    QString where;
    QVariantList values;
    // Each case must add exactly as many values as its condition has placeholders; the region has
    // none and takes every soil whose unit is not 0, whatever its code.
    switch (selection.kind) {
    case SoilSelection::Kind::Unit:
        where = QStringLiteral("z.ZorID = ?");
        values << selection.zorId;
        break;
    case SoilSelection::Kind::District:
        where = QStringLiteral("z.ZorID IN (SELECT ID FROM Zors WHERE substr(KLADR, 1, 5) = ?)");
        values << selection.districtPrefix;
        break;
    case SoilSelection::Kind::Region:
        where = QStringLiteral("z.ZorID <> 0");
        break;
    }
    // The left joins keep a soil whose register or cost row is missing; its columns are then NULL
    // and read as 0 or empty text. RU is not a collation built into SQLite, so it must be
    // registered on the connection before this runs.
    const QString sql = QStringLiteral("SELECT z.ZorID, z.RegPochvaID, z.AgroZoneNo, z.ZatratyID, z.Area, %1, "
                                       "r.Code, r.Description, r.PochvaID, r.LitologyID, r.PriznakPrigodnID, %2, "
                                       "r.PercentG, r.HeightG, r.PercentGl, r.ZI, r.ZO, %3, %4 "
                                       "FROM (ZorPochvy z LEFT JOIN RegPochvy r ON z.RegPochvaID = r.ID) "
                                       "LEFT JOIN Zatraty t ON z.ZatratyID = t.ID WHERE %5 ORDER BY r.Code COLLATE RU")
                            .arg(Columns("z.", "VP", 1, 14), Columns("r.", "PriznID", 1, 6), Columns("t.", "ZV", 1, 16),
                                 Columns("t.", "ZU", 1, 16), where);
    QSqlQuery q = Select(db, "ZorPochvy", sql, values);
    // Columns 0 to 18 come from ZorPochvy, then RegPochvy from r.Code, then Zatraty.
    constexpr int firstRegister = 19, firstCost = 35;
    const Locate at{[&q](int column) {
                        // The joined tables are named by the soil's own reference columns,
                        // ZatratyID at 3 and RegPochvaID at 1, because their ID columns are not
                        // selected.
                        if (column >= firstCost)
                            return Source{QStringLiteral("Zatraty"), QStringLiteral("ID = ") + q.value(3).toString()};
                        if (column >= firstRegister)
                            return Source{QStringLiteral("RegPochvy"), QStringLiteral("ID = ") + q.value(1).toString()};
                        return Source{QStringLiteral("ZorPochvy"), QStringLiteral("ZorID = %1, RegPochvaID = %2")
                                                                       .arg(q.value(0).toString(), q.value(1).toString())};
                    },
                    notNumbers};
    std::vector<SoilRow> rows;
    while (q.next()) {
        SoilRow s;
        s.zorId = Int(q, 0, at);
        s.regPochvaId = Int(q, 1, at);
        s.agroZoneNo = Int(q, 2, at);
        s.zatratyId = Int(q, 3, at);
        s.area = Real(q, 4, at);
        // From here a running index follows the SELECT list, so the reads must stay in its order:
        // one skipped or swapped shifts the fields after it.
        int i = 5;
        for (int crop = 1; crop <= 14; ++crop)
            s.vp[crop] = Real(q, i++, at);
        s.code = q.value(i++).toString();
        s.description = q.value(i++).toString();
        s.pochvaId = Int(q, i++, at);
        s.litologyId = Int(q, i++, at);
        s.priznakPrigodnId = Int(q, i++, at);
        for (int& f : s.prizn)
            f = Int(q, i++, at);
        s.percentG = Real(q, i++, at);
        s.heightG = Int(q, i++, at);
        s.percentGl = Int(q, i++, at);
        s.zi = Real(q, i++, at);
        s.zo = Real(q, i++, at);
        // Index 0 is left at 0, so that a crop number indexes the array directly.
        for (int crop = 1; crop <= 16; ++crop)
            s.zv[crop] = Real(q, i++, at);
        for (int crop = 1; crop <= 16; ++crop)
            s.zu[crop] = Real(q, i++, at);
        rows.push_back(std::move(s));
    }
    return rows;
}

} // namespace kind1
