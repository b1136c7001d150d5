// Builds the template project Kadastr.mdb: the schema script, the reference
// rows, the critical values of Fisher's F, and the normative tables from CSV
// files of the data folder (a file named after its table, the first line
// naming the columns; a file replaces whatever rows its table already holds).
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>

#include "ToolSupport.h"

namespace fs = std::filesystem;

namespace {

void loadCsvTable(sqlite3* db, const fs::path& file)
{
    const std::string table = file.stem().string();
    std::istringstream lines(tool::readFile(file));
    std::string line;
    if (!std::getline(lines, line))
        return;
    const auto columns = tool::splitCsv(line);
    tool::exec(db, "DELETE FROM \"" + table + "\"", "clear " + table);
    std::string sql = "INSERT INTO \"" + table + "\" (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", \"" : "\"") + columns[i] + "\"";
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    tool::Statement ins(db, sql);
    while (std::getline(lines, line)) {
        if (line.empty() || line == "\r")
            continue;
        const auto f = tool::splitCsv(line);
        if (f.size() != columns.size())
            throw std::runtime_error(file.string() + ": wrong number of fields: " + line);
        for (size_t i = 0; i < f.size(); ++i)
            ins.bindText(static_cast<int>(i + 1), f[i]);
        ins.run();
    }
}

// Upper 5 % point of F with d1 and d2 degrees of freedom; 0 stands for
// infinitely many.
double fisherCritical(int d1, int d2)
{
    namespace bm = boost::math;
    constexpr double alpha = 0.05;
    if (d1 > 0 && d2 > 0)
        return bm::quantile(bm::complement(bm::fisher_f_distribution<double>(d1, d2), alpha));
    if (d1 > 0) // (chi-square with d1 / d1) as d2 grows without bound
        return bm::quantile(bm::complement(bm::chi_squared_distribution<double>(d1), alpha)) / d1;
    if (d2 > 0) // d2 / (chi-square with d2) as d1 grows without bound
        return d2 / bm::quantile(bm::chi_squared_distribution<double>(d2), alpha);
    return 1.0;
}

// Table Fisher: a row per denominator degrees of freedom NM1 (every value up
// to 1000, then a few larger ones, then the limit stored under the largest
// Long), a column per numerator degrees of freedom (K1..K8, K12, K24, and KM
// for infinitely many). The model statistics take the first row whose NM1 is
// at least the degrees of freedom they have.
void fillFisher(sqlite3* db)
{
    static constexpr int numerators[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 24, 0};
    std::vector<int> rows;
    for (int n = 1; n <= 1000; ++n)
        rows.push_back(n);
    for (int n : {1500, 2000, 3000, 5000, 10000, 100000})
        rows.push_back(n);
    rows.push_back(0);
    tool::Statement ins(db,
                        "INSERT INTO Fisher (NM1, K1, K2, K3, K4, K5, K6, K7, K8, K12, K24, KM) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int d2 : rows) {
        ins.bindInt(1, d2 > 0 ? d2 : std::numeric_limits<int32_t>::max());
        int col = 2;
        for (int d1 : numerators)
            ins.bindDouble(col++, fisherCritical(d1, d2));
        ins.run();
    }
}

// Refuses a template whose rows break a relation (for example a CSV file
// with codes its parent table lacks).
void checkRelations(sqlite3* db)
{
    tool::Statement check(db, "PRAGMA foreign_key_check");
    if (sqlite3_step(check.get()) == SQLITE_ROW)
        throw std::runtime_error(std::string("row ") + std::to_string(sqlite3_column_int64(check.get(), 1))
                                 + " of table " + reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))
                                 + " refers to a missing row of "
                                 + reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 2)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: make_template SCHEMA.sql REFERENCE.sql NORMATIVE_DIR OUT.mdb\n";
        return 2;
    }
    try {
        tool::NewDatabase out(argv[4]);
        sqlite3* db = out.handle();
        tool::exec(db, tool::readFile(argv[1]), "schema");
        tool::exec(db, "BEGIN", "begin");
        tool::exec(db, tool::readFile(argv[2]), "reference rows");
        fillFisher(db);
        if (fs::is_directory(argv[3])) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(argv[3]))
                if (entry.path().extension() == ".csv")
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files)
                loadCsvTable(db, f);
        }
        checkRelations(db);
        tool::exec(db, "COMMIT", "commit");
        out.commitFile();
    } catch (const std::exception& e) {
        std::cerr << "make_template: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
