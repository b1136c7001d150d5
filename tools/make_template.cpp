// Builds the template project Kadastr.mdb: the schema script, the reference
// rows, the critical values of Fisher's F, and the normative tables from CSV
// files of the data folder (a file named after its table, the first line
// naming the columns; a file replaces whatever rows its table already holds).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>

#include "ToolSupport.h"
#include "shell/Database.h"
#include "shell/data/NumberChecks.h"

namespace fs = std::filesystem;

namespace {

struct Column {
    std::string name;
    ColumnKind kind; // how its values are read: dates and times as text
};

// The columns of a table by name (as SQLite compares names: ASCII letters in
// any case); empty when there is no such table.
std::vector<Column> tableColumns(sqlite3* db, const std::string& table)
{
    tool::Statement info(db, "SELECT name, type FROM pragma_table_info(?)");
    sqlite3_bind_text(info.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    std::vector<Column> out;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        const auto text = [&](int i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), i));
            return std::string(t ? t : "");
        };
        out.push_back({text(0), DeclaredColumnKind(QString::fromStdString(text(1)))});
    }
    return out;
}

bool sameName(const std::string& a, const std::string& b)
{
    return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

std::string trimmed(const std::string& s)
{
    const size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos)
        return {};
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

// Binds one field: empty is NULL; a number column takes a number in the C
// locale (a decimal point, never a comma) or refuses the file.
void bindField(tool::Statement& ins, int index, const Column& column, const std::string& field,
               const std::string& where)
{
    if (column.kind == ColumnKind::Text) {
        ins.bindText(index, field);
        return;
    }
    const std::string v = trimmed(field);
    if (v.empty()) {
        ins.bindText(index, v);
        return;
    }
    const char* first = v.c_str() + (v[0] == '+' ? 1 : 0);
    const char* last = v.c_str() + v.size();
    const std::string prefix = where + "столбец " + column.name + ": ";
    if (column.kind == ColumnKind::Integer) {
        long long n = 0;
        const auto [end, ec] = std::from_chars(first, last, n);
        if (ec == std::errc() && end == last) {
            ins.bindInt(index, n);
            return;
        }
    } else {
        double d = 0;
        const auto [end, ec] = std::from_chars(first, last, d);
        if (ec == std::errc() && end == last && std::isfinite(d)) {
            ins.bindDouble(index, d);
            return;
        }
    }
    std::string dotted = v;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    double d = 0;
    const char* dfirst = dotted.c_str() + (dotted[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(dfirst, dotted.c_str() + dotted.size(), d);
    if (v.find(',') != std::string::npos && ec == std::errc() && end == dotted.c_str() + dotted.size())
        throw std::runtime_error(prefix + "десятичная запятая в числе \"" + v + "\" (дробную часть отделяют точкой)");
    throw std::runtime_error(prefix + (column.kind == ColumnKind::Integer ? "не целое число: \"" : "не число: \"") + v
                             + "\"");
}

void loadCsvTable(sqlite3* db, const fs::path& file)
{
    const std::string path = file.string();
    const std::string table = file.stem().string();
    const std::string text = tool::withoutBom(tool::readFile(file));
    tool::requireUtf8(text, path);
    const std::vector<Column> known = tableColumns(db, table);
    if (known.empty())
        throw std::runtime_error(path + ": в шаблоне нет таблицы " + table);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line))
        return;
    std::vector<Column> columns;
    for (const std::string& name : tool::splitCsv(line, path + ":1: ")) {
        const auto it
            = std::find_if(known.begin(), known.end(), [&](const Column& c) { return sameName(c.name, name); });
        if (it == known.end())
            throw std::runtime_error(path + ":1: в таблице " + table + " нет столбца \"" + name + "\"");
        for (const Column& c : columns)
            if (sameName(c.name, name))
                throw std::runtime_error(path + ":1: столбец \"" + name + "\" назван дважды");
        columns.push_back(*it);
    }
    tool::exec(db, "DELETE FROM " + tool::quoteIdentifier(table), "clear " + table);
    std::string sql = "INSERT INTO " + tool::quoteIdentifier(table) + " (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", " : "") + tool::quoteIdentifier(columns[i].name);
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    tool::Statement ins(db, sql);
    int number = 1;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line == "\r")
            continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        const auto f = tool::splitCsv(line, where);
        if (f.size() != columns.size())
            throw std::runtime_error(where + "полей " + std::to_string(f.size()) + ", а столбцов "
                                     + std::to_string(columns.size()) + ": " + line);
        for (size_t i = 0; i < f.size(); ++i)
            bindField(ins, static_cast<int>(i + 1), columns[i], f[i], where);
        try {
            ins.run();
        } catch (const std::exception& e) {
            throw std::runtime_error(where + e.what());
        }
    }
}

bool isCsv(const fs::path& path)
{
    return sameName(path.extension().string(), ".csv");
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
        throw std::runtime_error(std::string("строка ") + std::to_string(sqlite3_column_int64(check.get(), 1))
                                 + " таблицы " + reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))
                                 + " ссылается на отсутствующую строку таблицы "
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
        // One transaction for everything: the file is written once.
        tool::exec(db, "BEGIN", "begin");
        // The tables with the checks of their numeric columns.
        tool::exec(db, CheckedSchemaScript(QString::fromStdString(tool::readFile(argv[1]))).toStdString(), "schema");
        tool::exec(db, tool::readFile(argv[2]), "reference rows");
        fillFisher(db);
        if (fs::is_directory(argv[3])) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(argv[3]))
                if (entry.is_regular_file() && isCsv(entry.path()))
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files)
                loadCsvTable(db, f);
        }
        checkRelations(db);
        tool::exec(db, "COMMIT", "commit");
        out.commitFile();
    } catch (const DatabaseError& e) {
        std::cerr << "make_template: " << e.text.toStdString() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "make_template: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
