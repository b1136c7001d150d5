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
