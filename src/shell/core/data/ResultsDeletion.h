#pragma once
// A change made in the window (a cell's post, a command's store) and the
// deletion of the stored results it makes stale, as one job: one
// transaction on the job's own connection, the write lock taken first (its
// wait shown as every job's); in it the file is read for the results
// (ApplyDependentReset: a question not yet answered is put on the window
// thread while the job holds the lock, the other copies waiting), their
// statements run with «Отмена» heard inside a statement, and the change is
// written on the job's connection (run on the window thread, the job
// waiting); then the commit. So the window never walks the parcels, no
// other writer commits between the deletion and the change, and «Отмена»,
// a No or a failure stores neither.
#include "platform/Job.h"
#include "shell/data/Session.h"

#include <QMetaType>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class JobHost;
struct sqlite3;

// The change on the connection it is given, inside that connection's
// transaction; returns what the caller needs back (a post: the row's id).
using ChangeOnConnection = std::function<qint64(sqlite3* db)>;

// What the job returns when it ends without a cancel or a failure: the
// change's return, or that the user answered No (nothing stored).
struct ChangeWithResults {
    bool declined = false;
    qint64 value = 0;
};
Q_DECLARE_METATYPE(ChangeWithResults)

// `origin`: the dataset whose views hold the row as written (or null).
std::unique_ptr<Job> MakeResultsDeletionJob(const QString& projectPath, const DependentReset& reset,
                                            ChangeOnConnection change = {}, const void* origin = nullptr);

// Writes the change and the reset's results by the job, run by `jobs` (the
// data module's host), for the window's connection `db` (of the project at
// `projectPath`); returns the change's return. Nothing is done (nullopt: the
// caller writes both in its own transaction) when there are no results to
// delete, when `db` is inside a transaction (the job would wait for its own
// connection's lock) or off the window thread. A No throws ChangeDeclined;
// «Отмена» or a failure DatabaseError saying that nothing was stored.
std::optional<qint64> WriteChangeWithResults(const JobHost& jobs, const QString& projectPath, sqlite3* db,
                                             const DependentReset& reset, const ChangeOnConnection& change,
                                             const void* origin = nullptr);
