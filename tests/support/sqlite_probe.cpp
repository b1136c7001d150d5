// Another program on a project file, for tests that need a second process:
// a plain SQLite connection that runs its arguments in order.
//
//   nuva_sqlite_probe FILE [--busy=MS] STEP...
//
// A step is SQL (each row of a result printed as its columns joined by '|'),
// "backup:FILE" (the database copied to FILE through SQLite's backup
// interface, as the shell's .backup does), "sleep:MS", "say:TEXT" (the text printed on its own line and flushed,
// so that the test knows how far the run has got), or "wait" (until the test writes a line to its input, or
// closes it). The first failing
// statement prints "error: CODE MESSAGE" (its extended result code) and ends
// the run with status 1.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

int printRow(void*, int columns, char** values, char**)
{
    for (int i = 0; i < columns; ++i)
        std::printf("%s%s", i ? "|" : "", values[i] ? values[i] : "");
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: nuva_sqlite_probe FILE [--busy=MS] STEP...\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::printf("error: %d %s\n", sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_extended_result_codes(db, 1);
    int status = 0;
    for (int i = 2; i < argc && status == 0; ++i) {
        const std::string step = argv[i];
        if (step.rfind("--busy=", 0) == 0) {
            sqlite3_busy_timeout(db, std::stoi(step.substr(7)));
        } else if (step.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.substr(6))));
        } else if (step.rfind("backup:", 0) == 0) {
            sqlite3* to = nullptr;
            sqlite3_backup* copy = sqlite3_open(step.c_str() + 7, &to) == SQLITE_OK
                ? sqlite3_backup_init(to, "main", db, "main")
                : nullptr;
            const int rc = copy ? sqlite3_backup_step(copy, -1) : SQLITE_ERROR;
            if (copy)
                sqlite3_backup_finish(copy);
            if (rc != SQLITE_DONE) {
                std::printf("error: %d %s\n", rc, sqlite3_errmsg(to));
                status = 1;
            }
            sqlite3_close(to);
        } else if (step == "wait") {
            for (int c = std::getchar(); c != EOF && c != '\n';)
                c = std::getchar();
        } else if (step.rfind("say:", 0) == 0) {
            std::printf("%s\n", step.c_str() + 4);
            std::fflush(stdout);
        } else if (sqlite3_exec(db, step.c_str(), printRow, nullptr, nullptr) != SQLITE_OK) {
            std::printf("error: %d %s\n", sqlite3_extended_errcode(db), sqlite3_errmsg(db));
            status = 1;
        }
    }
    std::fflush(stdout);
    sqlite3_close(db);
    return status;
}
