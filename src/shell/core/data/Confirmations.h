#pragma once
// Dependent results: before a change to the inputs of stored values is
// stored, the user is asked (through the module's UserPrompt) whether those
// values may be deleted, when the file holds some. A Yes does not delete
// anything yet: the deletion is made pending and is carried out in the
// transaction that writes the change (the post of the dataset that asked,
// StoreWithDependentReset, or the job a command hands it to), so a change
// the user cancels, or that a check refuses, leaves the stored results
// intact, and the results never go without the change.
//
// Which results a change makes stale is read from the file, never from a
// record of this copy: at the question, and again in the change's write
// transaction, with the write lock held (ApplyDependentReset). Values stored
// meanwhile (by another copy, or by a run of this one) go with the change
// when the user agreed to delete them; otherwise they are asked about then,
// while the other copies wait for the lock.
//
// A pending deletion belongs to the command that asked: a dataset's post
// carries it out or its cancel drops it; a command that stores its change
// in a job takes it (Tdm::takePendingReset) into the job's request, and the
// job runs ApplyDependentReset in its own transaction only when it writes.
// Whatever the command does not carry out is dropped when it ends.
#include <QString>
#include <functional>

#include "shell/Database.h"
#include "shell/data/Session.h"

class Tdm;
struct sqlite3;

// The stored results a part declares under the id (and the results computed
// from them): asked when the file holds some and the command has not agreed
// yet; a Yes makes their deletion pending and agreed, no value stored makes
// it pending to be looked at again when the change is written. False for a No.
bool ConfirmReset(Tdm& module, const QString& resultsId);

// Whether the file holds some value of the results (the declared statement
// that finds one).
bool ResultsStored(sqlite3* db, const StoredResults& results);

// Runs the change and the pending deletions in one transaction, which holds
// the write lock from its start; the change is given the connection to
// write on (under the program's runner a job's, the window never walking
// the parcels: ResultsDeletion.h). A user of the module's session who may
// not change the project is refused (DatabaseError) before anything runs.
void StoreWithDependentReset(Tdm& module, const std::function<void(sqlite3* db)>& change);

// The answer No to a question put in the change's transaction: the change
// is not stored.
class ChangeDeclined : public DatabaseError {
public:
    ChangeDeclined();
};

// Inside the caller's write transaction (any connection, any thread): for
// each of the reset's results the file holds, asks the user when it has not
// agreed yet (on the window thread; off it while the running job waits, its
// «Отмена» answering nothing) and deletes them. A No throws ChangeDeclined,
// a cancel DatabaseError: the caller rolls back.
void ApplyDependentReset(sqlite3* db, const DependentReset& reset);
