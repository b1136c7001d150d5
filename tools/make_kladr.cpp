// Builds the address classifier KLADR.mdb from the classifier extracts kept
// in the project (CSV with the header "level,type,code,name"; level 1 region,
// 2 district, 3 town directly under the region, 4 settlement).
#include <iostream>

#include "ToolSupport.h"

namespace {

// The extracts carry no abbreviations: those of districts and towns follow
// from the level, a republic's from its name; the kind of another region or
// of a settlement is not known.
std::string socrForLevel(const std::string& level)
{
    if (level == "2")
        return "р-н";
    if (level == "3")
        return "г";
    return "";
}

bool isCode(const std::string& code)
{
    if (code.size() != 13)
        return false;
    for (const char c : code)
        if (c < '0' || c > '9')
            return false;
    return true;
}

void loadExtract(tool::Statement& ins, const std::string& path)
{
    const std::string text = tool::withoutBom(tool::readFile(path));
    tool::requireUtf8(text, path);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    const auto header = tool::splitCsv(line, path + ":1: ");
    if (header.size() != 4 || header[0] != "level" || header[2] != "code" || header[3] != "name")
        throw std::runtime_error(path + ":1: первая строка должна быть \"level,type,code,name\"");
    int number = 1;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line == "\r")
            continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        const auto f = tool::splitCsv(line, where);
        // A name with a comma must be in quotes: a fifth field would cut it.
        if (f.size() != 4)
            throw std::runtime_error(where + "полей " + std::to_string(f.size())
                                     + ", а должно быть четыре (название с запятой берут в кавычки): " + line);
        const std::string& level = f[0];
        if (level != "1" && level != "2" && level != "3" && level != "4")
            throw std::runtime_error(where + "уровень должен быть от 1 до 4: " + level);
        if (!isCode(f[2]))
            throw std::runtime_error(where + "код должен состоять из 13 цифр: " + f[2]);
        std::string name = f[3];
        std::string socr = socrForLevel(level);
        // The region row names a republic in full; the classifier keeps the
        // bare name with its abbreviation.
        const std::string prefix = "Республика ";
        if (level == "1" && name.rfind(prefix, 0) == 0) {
            name = name.substr(prefix.size());
            socr = "Респ";
        }
        if (name.empty())
            throw std::runtime_error(where + "пустое название");
        ins.bindText(1, name);
        ins.bindText(2, socr);
        ins.bindText(3, f[2]);
        try {
            ins.run();
        } catch (const std::exception& e) {
            throw std::runtime_error(where + e.what());
        }
    }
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
                   "\"INDEX\" TEXT(6), OCATD TEXT(11), STATUS TEXT(1));"
                   // A code appears once: a repeated one is reported with its line.
                   "CREATE UNIQUE INDEX KLADR_CODE ON KLADR (CODE);",
                   "schema");
        tool::exec(db, "BEGIN", "begin");
        {
            // Finalized before the file is closed.
            tool::Statement ins(db, "INSERT INTO KLADR (NAME, SOCR, CODE) VALUES (?, ?, ?)");
            for (int a = 2; a < argc; ++a)
                loadExtract(ins, argv[a]);
        }
        tool::exec(db, "COMMIT", "commit");
        out.commitFile();
    } catch (const std::exception& e) {
        std::cerr << "make_kladr: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
