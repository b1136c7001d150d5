#pragma once
// One write transaction on a connection: BEGIN IMMEDIATE at construction,
// rolled back by the destructor unless committed.
#include "shell/data/SqlStatement.h"

#include <sqlite3.h>

class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : db_(db) { ExecSql(db_, QStringLiteral("BEGIN IMMEDIATE")); }
    ~WriteTransaction()
    {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit()
    {
        ExecSql(db_, QStringLiteral("COMMIT"));
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};
