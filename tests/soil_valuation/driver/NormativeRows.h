#pragma once
// Soil varieties whose yield correction goes through every normative table of
// the soil valuation (salinity, solonetz, lithology, peat, slope, stones,
// carbonates, compaction, waterlogging without, after and under melioration,
// the humus coefficient of the poor soils and the peat factor), and rows of
// those tables for exactly the keys they look up. The key tuples are named
// here; the value columns are every column of the table but its keys and ID,
// read from the project's schema, so a column added to a table is filled too.
// Added to SeedValueProject: the soils go to the unit of the second district
// (ID 3), which has none there; tables it already fills are left as they are.
#include "ProjectFixture.h"
#include "soil_valuation/kind1/Kind1Data.h"

#include <QHash>
#include <vector>

// Copies of the rows of a table whose key is `from`, keyed `first` to `last`.
inline void CopyRows(sqlite3* h, const QString& table, const QString& key, int from, int first, int last)
{
    ExecSql(h, QStringLiteral("CREATE TEMP TABLE copied AS SELECT * FROM %1 WHERE %2 = %3").arg(table, key).arg(from));
    for (int k = first; k <= last; ++k) {
        ExecSql(h, QStringLiteral("UPDATE temp.copied SET %1 = %2").arg(key).arg(k));
        ExecSql(h, QStringLiteral("INSERT INTO %1 SELECT * FROM temp.copied").arg(table));
    }
    ExecSql(h, "DROP TABLE temp.copied");
}

inline void AddCorrectedSoils(sqlite3* h)
{
    // Subzones 3 to 30, copies of subzone 2 with its crop prices, and cost
    // sets 2 to 40, copies of set 1, the soils each in one of them: a test
    // that empties a few rows of each column leaves each soil a subzone and
    // a cost set with most of their values.
    CopyRows(h, "AgroZones", "\"No\"", 2, 3, 30);
    CopyRows(h, "VegetableCosts", "AgroZoneNo", 2, 3, 30);
    CopyRows(h, "Zatraty", "ID", 1, 2, 40);
    struct Soil {
        int id, pochva, lithology;
        std::vector<int> features;
        double humus;
        int height, clay = 20;
    };
    const Soil soils[] = {
        {11, 751, 7, {44}, 0.7, 30}, // solonetz (5.2, 5.3), lithology (5.4-5.6), poor humus by crop (K11)
        {12, 341, 2, {1, 36, 51, 32}, 0.5, 30}, // slope (5.10), stones and compaction (5.11), waterlogging (5.7)
        {13, 342, 12, {99, 33}, 0.6, 30}, // under melioration (5.14), compaction of meliorated soil (5.11)
        {14, 711, 21, {98, 57, 21}, 0.8, 30}, // after melioration (5.18), carbonates and solonetzicity (5.11)
        {15, 671, 15, {48}, 3.0, 30}, // peat: lithology (5.12), K6
        {16, 201, 3, {25, 2}, 2.0, 30}, // waterlogging by feature (5.9), slope class 3 (5.10)
        {17, 201, 27, {99, 26}, 2.0, 50}, // by feature under melioration (5.13)
        {18, 201, 28, {98, 27}, 2.0, 30}, // by feature after melioration (5.16)
        {19, 341, 27, {99, 54}, 2.0, 30}, // by group under melioration (5.15)
        {20, 341, 28, {98, 55}, 2.0, 30}, // by group after melioration (5.17)
        {21, 201, 1, {10}, 1.2, 30}, // salinity (5.1), waterlogging of its group (5.9), the first rows of K1
        {22, 342, 24, {}, 2.0, 3, 3}, // waterlogging by group (5.8), the first rows of K2 and K3
    };
    for (const Soil& s : soils) {
        QVariantList values{s.id, QStringLiteral("Д-%1").arg(s.id), s.pochva, s.lithology};
        for (size_t i = 0; i < 6; ++i)
            values << (i < s.features.size() ? QVariant(s.features[i]) : QVariant());
        values << s.humus << s.height << s.clay;
        ExecSql(h,
                "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID, PriznID1, PriznID2, "
                "PriznID3, PriznID4, PriznID5, PriznID6, PercentG, HeightG, PercentGl) "
                "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                values);
        ExecSql(h, "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID) VALUES (3, ?, ?, ?, ?)",
                {s.id, 6 + 2 * (s.id - 11), 2 + s.id % 5, 2 + 3 * (s.id - 11)});
    }
}

// The key tuples the soils above look up, by table.
inline QHash<QString, std::vector<std::vector<int>>> NormativeKeys()
{
    std::vector<std::vector<int>> crops, byFeature25, byFeature26;
    for (int crop : {1, 5, 6, 7, 8, 9, 10, 11, 12, 13})
        crops.push_back({crop});
    for (int column : {1, 5, 6, 7, 10, 11}) { // crop columns of the waterlogging by feature
        byFeature25.push_back({column, 0});
        byFeature25.push_back({column, 25});
        byFeature26.push_back({column, 26});
    }
    std::vector<std::vector<int>> everyCrop;
    for (int crop = 1; crop <= 13; ++crop)
        everyCrop.push_back({crop});
    return {
        {"KoefK11", {{5}, {6}, {7}, {8}}},
        {"KoefK5", everyCrop},
        {"KoefK6", {{67, 48}}},
        {"T5_2", crops},
        {"T5_3", {{44}}},
        {"T5_4_5_6", {{7}, {12}, {21}, {24}}},
        {"T5_7", {{341, 2}}},
        {"T5_8", {{342}}},
        {"T5_9", byFeature25},
        // Read by slope class as the row number: the six classes.
        {"T5_10", {{2, 0}, {2, 41}, {3, 0}, {9, 0}, {12, 0}, {13, 0}}},
        {"T5_11", {{21, 0}, {32, 1}, {33, 3}, {36, 0}, {57, 0}}},
        {"T5_12", {{15}}},
        {"T5_13", byFeature26},
        {"T5_14", {{342}}},
        {"T5_15", {{341, 27}}},
        {"T5_16", {{27}}},
        {"T5_17", {{341, 28}}},
        {"T5_18", {{711}}},
    };
}

// Rows of every keyed normative table the calculation reads that the project
// leaves empty, for the keys above, each cell a different value near 1; then
// rows of keys no soil looks up, up to five per value column, so that a test
// that empties a few cells of each column leaves the rows the soils read
// most of their values. T5_10 is read by row number and keeps its six rows.
// A table with no keys named here stays empty.
inline void FillNormativeRows(sqlite3* h)
{
    const QHash<QString, std::vector<std::vector<int>>> keys = NormativeKeys();
    kind1::NormativeTables tables;
    for (const kind1::NormTable* table : tables.keyedTables()) {
        if (!keys.contains(table->name())
            || QueryValue(h, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table->name())).toInt() > 0)
            continue;
        QStringList columns = table->keyColumns();
        SqlStatement info(h, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table->name()));
        while (info.step()) {
            const QString name = info.value(1).toString();
            if (!columns.contains(name, Qt::CaseInsensitive) && name.compare("ID", Qt::CaseInsensitive) != 0)
                columns << name;
        }
        const QString marks = QStringLiteral("?, ").repeated(columns.size()).chopped(2);
        const QString sql = QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES (%3)")
                                .arg(table->name(), columns.join(QStringLiteral("\", \"")), marks);
        std::vector<std::vector<int>> rows = keys.value(table->name());
        const int valueColumns = int(columns.size() - table->keyColumns().size());
        for (int unread = 1000; table->name() != QLatin1String("T5_10") && int(rows.size()) < 5 * valueColumns;)
            rows.push_back(std::vector<int>(size_t(table->keyColumns().size()), unread++));
        for (size_t row = 0; row < rows.size(); ++row) {
            QVariantList values;
            for (const int k : rows[row])
                values << k;
            for (int c = int(rows[row].size()); c < columns.size(); ++c)
                values << 0.85 + ((int(row) * 7 + c) % 23) / 100.0;
            ExecSql(h, sql, values);
        }
    }
}
