// The check every commit makes of the project's log before it is reported
// saved (the log and its index still the ones the hold locked, whole, the
// log's header carrying its index's salts): many small commits (one row
// each, 20,000) through the program's connection, which checks, and through
// a bare SQLite handle on the same kind of file with the same journal mode
// and synchronous setting, which does not; and the check alone, 100,000 times.
// Checked: every row is there; else error= and a non-zero exit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

#include "shell/Database.h"
#include "shell/hold/FileHolders.h"

namespace {

constexpr int kCommits = 20000;
constexpr int kChecks = 100000;

double commitsMs(sqlite3* h)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO T (X) VALUES (?)", -1, &insert, nullptr);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kCommits; ++i) {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_finalize(insert);
    return ms;
}

int rows(sqlite3* h)
{
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT count(*) FROM T", -1, &s, nullptr);
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString checked = dir.filePath(QStringLiteral("checked.nuva")), bare = dir.filePath(QStringLiteral("bare.db"));
    {
        QSqlDatabase db = OpenConnection(checked, QStringLiteral("checked"), OpenMode::Create);
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE T (X INTEGER)"));
        // The file's own header says "write-ahead log" (as a project's does).
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    CloseConnection(QStringLiteral("checked"));
    QSqlDatabase db = OpenConnection(checked, QStringLiteral("checked")); // a project opened
    sqlite3* program = SqliteHandle(db);
    sqlite3* plain = nullptr;
    sqlite3_open(QFile::encodeName(bare).constData(), &plain);
    sqlite3_exec(plain, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE T (X INTEGER)", nullptr,
                 nullptr, nullptr);
    const double bareMs = commitsMs(plain);
    const double checkedMs = commitsMs(program);
    Holders others = Holders::None;
    const FileHoldShare share = HoldFile(ResolvedFileName(checked), &others);
    QElapsedTimer t;
    t.start();
    int asLocked = 0;
    for (int i = 0; i < kChecks; ++i)
        asLocked += HeldLogState(share) == HeldLog::AsLocked;
    const double checkNs = double(t.nsecsElapsed()) / kChecks;
    const int checkedRows = rows(program), bareRows = rows(plain);
    // The check looked at the program's log: it sees it cut.
    ::truncate(QFile::encodeName(checked + QStringLiteral("-wal")).constData(), 0);
    const bool seesCut = HeldLogState(share) == HeldLog::Cut;
    sqlite3_close(plain);
    std::printf("commits=%d\nbare_commit_us=%.2f\nchecked_commit_us=%.2f\nlog_check_ns=%.0f\n", kCommits,
                bareMs * 1000 / kCommits, checkedMs * 1000 / kCommits, checkNs);
    if (checkedRows != kCommits || bareRows != kCommits || asLocked != kChecks || !seesCut) {
        std::printf("error=rows %d and %d, checks as locked %d, cut seen %d\n", checkedRows, bareRows, asLocked,
                    int(seesCut));
        return 1;
    }
    return 0;
}
