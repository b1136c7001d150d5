#pragma once
// Dependent results: before a change to the inputs of stored values is
// stored, the user is asked once (through the module's UserPrompt) whether
// those values may be deleted. A Yes does not delete anything yet: the
// deletion is made pending and is carried out when the change is written
// (the post of the dataset that asked, or StoreWithDependentReset), so a
// change the user cancels, or that a check refuses, leaves the stored
// results intact. In the window the deletion runs as a job of its own just
// before the change's transaction (ResultsDeletion.h: the window never walks
// the parcels); elsewhere, and without the program's runner, in that
// transaction.
//
// A pending deletion belongs to the command that asked: a dataset's post
// carries it out or its cancel drops it; a command that stores its change
// in a job takes it (Tdm::takePendingReset) into the job's request, and the
// job runs ApplyDependentReset in its own transaction only when it writes.
// Whatever the command does not carry out is dropped when it ends.
#include <QString>
#include <functional>

#include "shell/data/Session.h"

class Tdm;
struct sqlite3;

// The stored results a part declares under the id (and the results computed
// from them): asked when some are stored and not yet agreed to; a Yes makes
// their deletion pending. False for a No.
bool ConfirmReset(Tdm& module, const QString& resultsId);

// Runs the change and the pending deletions in one transaction; the flags
// follow only when it commits. Without anything pending it just runs the
// change in a transaction. A user of the module's session who may not change
// the project is refused (DatabaseError) before anything runs.
void StoreWithDependentReset(Tdm& module, const std::function<void()>& change);

// Deletes the values of the reset, inside the caller's transaction (any
// connection, any thread); the caller's session forgets them after its commit
// (Session::forgetResults).
void ApplyDependentReset(sqlite3* db, const DependentReset& reset);
