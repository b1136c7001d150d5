// Builds the address classifier KLADR.mdb from the classifier extracts kept
// in the project (CSV: level,type,code,name).
#include <iostream>

#include "ToolSupport.h"

namespace {

// The extracts carry no abbreviations: they follow from the level.
std::string socrForLevel(const std::string& level)
{
    if (level == "1") return "Респ";
    if (level == "2") return "р-н";
    if (level == "3") return "г";
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: make_kladr OUT.mdb IN.csv...\n";
        return 2;
    }
    try {
        tool::NewDatabase out(argv[1]);
        sqlite3* db = out.handle();
        tool::exec(db,
                   "CREATE TABLE KLADR (NAME TEXT(40), SOCR TEXT(10), CODE TEXT(13) NOT NULL, "
                   "\"INDEX\" TEXT(6), OCATD TEXT(11), STATUS TEXT(1));",
                   "schema");
        tool::exec(db, "BEGIN", "begin");
        tool::Statement ins(db, "INSERT INTO KLADR (NAME, SOCR, CODE) VALUES (?, ?, ?)");
        for (int a = 2; a < argc; ++a) {
            std::istringstream lines(tool::readFile(argv[a]));
            std::string line;
            std::getline(lines, line); // header
            while (std::getline(lines, line)) {
                if (line.empty() || line == "\r")
                    continue;
                const auto f = tool::splitCsv(line);
                if (f.size() < 4)
                    throw std::runtime_error(std::string("bad line in ") + argv[a] + ": " + line);
                std::string name = f[3];
                // The region row names the republic in full; the classifier
                // keeps the bare name with its abbreviation.
                const std::string prefix = "Республика ";
                if (f[0] == "1" && name.rfind(prefix, 0) == 0)
                    name = name.substr(prefix.size());
                ins.bindText(1, name);
                ins.bindText(2, socrForLevel(f[0]));
                ins.bindText(3, f[2]);
                ins.run();
            }
        }
        tool::exec(db, "CREATE UNIQUE INDEX KLADR_CODE ON KLADR (CODE)", "index");
        tool::exec(db, "COMMIT", "commit");
        out.commitFile();
    } catch (const std::exception& e) {
        std::cerr << "make_kladr: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
