// Builds the template project Kadastr.mdb: the schema script, the reference
// rows, and the normative tables from CSV files of the data folder (a file
// named after its table, the first line naming the columns).
#include <iostream>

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
        if (fs::is_directory(argv[3])) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(argv[3]))
                if (entry.path().extension() == ".csv")
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files)
                loadCsvTable(db, f);
        }
        tool::exec(db, "COMMIT", "commit");
        out.commitFile();
    } catch (const std::exception& e) {
        std::cerr << "make_template: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
