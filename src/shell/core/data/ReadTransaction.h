#pragma once
// One read transaction around several reads of a connection: every read
// while it lives sees the file as it was at its first read, whatever other
// connections commit meanwhile (a list and the details read for each entry
// of it agree). Inside a transaction of the caller it adds nothing (the
// caller's snapshot holds). Ended when it goes; it writes nothing.
#include <sqlite3.h>

#include "shell/data/SqlStatement.h"

class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db)
    {
        if (!sqlite3_get_autocommit(db_))
            return;
        ExecSql(db_, QStringLiteral("BEGIN"));
        own_ = true;
        // The snapshot is taken at the first read, here, not at a later one.
        try {
            QueryValue(db_, QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
        } catch (...) {
            end();
            throw;
        }
    }
    ~ReadTransaction() { end(); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    void end()
    {
        // It wrote nothing: the end keeps the reads of the connection's
        // other statements going (a rollback would stop them).
        if (own_ && !sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3* db_;
    bool own_ = false;
};
