#pragma once
// DatabaseJob: a job that works on the project database through a connection
// of its own. The connection is opened in the job's pool thread through
// OpenConnection (so it has the program's pragmas, functions and collations)
// under a name no other thread uses, and is closed and removed when the job
// returns, however it returns. The job sees what the window thread has
// committed before it started; what it writes is committed by the job itself
// and reloaded by the window thread when the finished result arrives.
#include "platform/Job.h"
#include "shell/Database.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

class Savepoint;
struct sqlite3;

class DatabaseJob : public Job {
public:
    explicit DatabaseJob(const QString& databasePath, OpenMode mode = OpenMode::Existing)
        : path_(databasePath), mode_(mode)
    { }

    JobResult Run(Feedback& feedback) final;

    // A connection name not used by any other thread or job.
    static QString UniqueConnectionName();

protected:
    // The work, on the job's own open connection.
    virtual JobResult RunOn(QSqlDatabase& db, Feedback& feedback) = 0;

private:
    QString path_;
    OpenMode mode_;
};

// The opening of a job that writes: its transaction begun on `db`, the write
// lock taken first (its wait shown as every job's), so the job reads
// nothing another program may change before it writes. False when the job
// was cancelled while it waited (nothing begun): the job returns its
// cancel's result. Any other failure throws DatabaseError.
bool BeginWriting(std::optional<Savepoint>& transaction, sqlite3* db, const Feedback& feedback);
