/*
 * Fills the kind-1 normative tables in three steps: small helpers build the key rows, FillTable
 * appends a random factor per column to each, and Writer inserts the result. The factors come from
 * the caller's one generator, so the order of the FillTable calls decides which value lands where.
 * Nothing here opens a transaction or clears a table, and an SQL error ends the process.
 */
#pragma once
// Synthetic normative tables of the kind-1 calculation for the generated
// projects of the soil benchmarks: every table of the right shape with
// random factors, the humus equations and coefficients; and a writer of rows
// through one prepared statement per table.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace bench {

class Writer {
public:
    explicit Writer(const QSqlDatabase& db) : db_(db) { }
    void exec(const QString& sql)
    {
        QSqlQuery q(db_);
        if (!q.exec(sql))
            fail(sql, q);
    }
    // INSERT INTO table (columns) VALUES (?, ...): one prepared statement per table.
    void insert(const QString& table, const QStringList& columns, const std::vector<QVariantList>& rows)
    {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << "?";
        QSqlQuery q(db_);
        // Table and column names go into the text itself because placeholders can stand only for
        // values; they must therefore be valid SQL as given.
        const QString sql
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(", "), marks.join(", "));
        if (!q.prepare(sql))
            fail(sql, q);
        for (const QVariantList& row : rows) {
            // Positions count from 0 and follow the column list, so a row needs one value per
            // column, in the same order.
            for (int i = 0; i < row.size(); ++i)
                q.bindValue(i, row[i]);
            if (!q.exec())
                fail(sql, q);
        }
    }

private:
    QSqlDatabase db_;
    // Prints the statement with the driver's error and exits with status 1. std::exit does not
    // unwind the stack, so destructors of the callers' locals do not run.
    [[noreturn]] static void fail(const QString& sql, const QSqlQuery& q)
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        std::exit(1);
    }
};

// Both ends are included: Numbered("P", 8, 10) gives P8, P9, P10. A range with to below from gives
// an empty list.
inline QStringList Numbered(const char* prefix, int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QString::fromLatin1(prefix) + QString::number(i);
    return list;
}

// Rows of key values followed by one value per column.
inline void FillTable(Writer& w, const QString& table, const QStringList& keys,
                      const std::vector<std::vector<int>>& keyRows, const QStringList& columns, std::mt19937& rng)
{
    std::uniform_real_distribution<double> factor(0.6, 1.1);
    std::vector<QVariantList> rows;
    for (const auto& k : keyRows) {
        QVariantList row;
        for (int v : k)
            row << v;
        for (int i = 0; i < columns.size(); ++i)
            row << factor(rng);
        rows.push_back(row);
    }
    // The column list is joined in the order the rows were built, keys first; changing one without
    // the other would put factors into key columns.
    w.insert(table, keys + columns, rows);
}

// Single-column keys, both ends included: Range(5, 7) gives {5}, {6}, {7}.
inline std::vector<std::vector<int>> Range(int from, int to)
{
    std::vector<std::vector<int>> keys;
    for (int i = from; i <= to; ++i)
        keys.push_back({i});
    return keys;
}

// Every value of a with every value of b, a varying slowest: Pairs({1, 2}, {5, 6}) gives {1, 5},
// {1, 6}, {2, 5}, {2, 6}.
inline std::vector<std::vector<int>> Pairs(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<std::vector<int>> keys;
    for (int x : a)
        for (int y : b)
            keys.push_back({x, y});
    return keys;
}

inline void GenerateNormativeTables(Writer& w, std::mt19937& rng)
{
    const QStringList cropColumns = QStringList{"V1"} + Numbered("V", 5, 13);
    const QStringList lithColumns = Numbered("L", 1, 30);
    const std::vector<int> groups = {341, 342, 371, 372, 711};
    const std::vector<int> lithologies = {2, 3, 4, 5, 6, 12, 21, 24, 27, 28, 29, 30};
    FillTable(w, "KoefK1", {"PercentG"}, Range(10, 80), {"VAll"}, rng);
    FillTable(w, "KoefK11", {"PercentG"}, Range(5, 9), {"V1", "V5", "V6", "V9", "V12", "VAll"}, rng);
    FillTable(w, "KoefK2", {"HeightG"}, Range(1, 160), {"VAll"}, rng);
    FillTable(w, "KoefK3", {"PercentGl"}, Range(1, 80), {"VAll"}, rng);
    FillTable(w, "KoefK5", {"VegetableID"}, Range(1, 13), {"VAll"}, rng);
    FillTable(w, "KoefK6", {"PochvaID", "PriznakDopID"}, Pairs({67, 68, 69, 87}, {48, 49, 50}), {"VAll"}, rng);
    FillTable(w, "T5_1", {"VegetableID"}, Range(1, 13), Numbered("P", 8, 14), rng);
    FillTable(w, "T5_2", {"VegetableID"}, Range(1, 13), Numbered("P", 15, 20), rng);
    FillTable(w, "T5_3", {"PriznakDopID"}, Range(44, 47), cropColumns, rng);
    FillTable(w, "T5_4_5_6", {"LitologyID"}, Range(1, 30), cropColumns, rng);
    // Five groups by twelve lithologies make 60 rows in each of these tables.
    for (const char* t : {"T5_7", "T5_15"})
        FillTable(w, t, {"PochvaID", "LitologyID"}, Pairs(groups, lithologies), cropColumns, rng);
    FillTable(w, "T5_17", {"PochvaID", "LitologyID"}, Pairs(groups, lithologies), {"V6"}, rng);
    std::vector<std::vector<int>> byGroup;
    for (int g : groups)
        byGroup.push_back({g});
    for (const char* t : {"T5_8", "T5_14"})
        FillTable(w, t, {"PochvaID"}, byGroup, cropColumns, rng);
    FillTable(w, "T5_18", {"PochvaID"}, byGroup, {"V6"}, rng);
    const std::vector<int> features = {0, 25, 26, 27, 28, 29, 30};
    for (const char* t : {"T5_9", "T5_13"})
        FillTable(w, t, {"VegetableID", "PriznakDopID"}, Pairs({1, 5, 6, 7, 8, 10, 11}, features), lithColumns, rng);
    std::vector<std::vector<int>> byFeature;
    for (int f : features)
        byFeature.push_back({f});
    FillTable(w, "T5_16", {"PriznakDopID"}, byFeature, lithColumns, rng);
    // The keys are listed by hand because they are no full product: lithology 2 has two rows, with
    // minimum heights 0 and 41, and the others one row from 0.
    FillTable(w, "T5_10", {"LitologyID", "HeightGMin"}, {{2, 0}, {2, 41}, {3, 0}, {9, 0}, {12, 0}, {13, 0}},
              Numbered("P", 1, 5), rng);
    // Three single features and the run 32 to 43 make 15; paired with three melioration values
    // they give 45 rows.
    std::vector<int> t511 = {21, 57, 83};
    for (int f = 32; f <= 43; ++f)
        t511.push_back(f);
    FillTable(w, "T5_11", {"PriznakDopID", "PriznakMelioratID"}, Pairs(t511, {0, 1, 3}), {"V5", "VAll"}, rng);
    FillTable(w, "T5_12", {"LitologyID"}, Range(15, 20), cropColumns, rng);

    // Two rows per crop, 28 in all, whose ranges meet at 40, so that no yield between 0 and 100000
    // falls into a gap.
    std::vector<QVariantList> equations;
    for (int crop = 1; crop <= 14; ++crop) {
        equations.push_back({crop, 0, 40, 0.9, 2, 0.1, 1, 0.3, 4});
        equations.push_back({crop, 40, 100000, 0.8, 5, 0.12, 1, 0.25, 6});
    }
    w.insert("Uravnenia", {"VegetableID", "Ymin", "Ymax", "a1", "b1", "a2", "b2", "a3", "b3"}, equations);
    w.insert("MSostav", {"ID", "K"}, {{1, 1.3}, {2, 1.2}, {3, 1.1}, {4, 1.0}, {5, 0.9}});
    // With no WHERE clause, every row already in Vegetables gets the same coefficients. The rows
    // must exist beforehand: on an empty table the statement succeeds and changes nothing.
    w.exec("UPDATE Vegetables SET G8 = 2.1, G9 = 0.6, G10 = 0.8, G11 = 1.2, G17 = 0.7, G20 = 0.4, G22 = 5, "
           "G25 = 0.9, G31 = 0.2");
}

} // namespace bench
