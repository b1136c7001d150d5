#pragma once
// The deletion of stored results a change makes stale, as a job of its own:
// their statements (DependentReset::statements) in one transaction on the
// job's own connection, the write lock taken first (its wait shown as every
// job's), «Отмена» heard inside a statement. A cancel or a failure deletes
// nothing.
//
// A change made in the window (a cell's post, a command's store) has the
// results deleted this way just before its own write, so that the window
// never walks the parcels: the deletion commits first and the change
// follows at once. A change refused after it leaves the results deleted,
// which the user agreed to; no change is ever stored beside results computed
// before it.
#include "platform/Job.h"
#include "shell/data/Session.h"

#include <QString>
#include <functional>
#include <memory>

class JobHost;
struct sqlite3;

std::unique_ptr<Job> MakeResultsDeletionJob(const QString& projectPath, const QStringList& statements);

// Deletes the reset's results as a job run by `jobs` (the data module's
// host) before the change on the window's connection `db` (of the project at
// `projectPath`) is written, and empties the statements of the reset (its
// results stay named, for the flags of the session). Nothing is done, the
// statements left for the change's own transaction, when `db` is inside a
// transaction (the job would wait for its own connection's lock) or off the
// window thread. A cancel or a failure throws DatabaseError: the change is
// not stored.
void DeleteResultsBeforeChange(const JobHost& jobs, const QString& projectPath, sqlite3* db, DependentReset& reset);
