#pragma once
// The one wait for the project's write lock. Every connection the program
// opens on a project (shell/Database.h, shell/hold/HeldHandles.h) waits for
// a lock another connection holds only here: SQLite calls this wait whenever
// a statement meets a lock (a transaction begun, an autocommit write, a
// commit), so no place that writes can wait in any other way.
//
//  - In a job (platform/RunningJob.h) the wait lasts until the lock is let
//    go or the job is cancelled, and the job's status line says what it
//    waits for and who holds the project: this program's other copy (its
//    user in the program and in the system, its computer, the command it
//    runs and since when, as its file beside the project tells:
//    shell/hold/ProjectOwners.h), another action of this copy, or another
//    program.
//  - On the window thread nothing waits: a write another program's lock
//    keeps out is refused at once, in the same words (a lock nobody else
//    holds, a blink of SQLite's own, is tried again a few times).
//  - Any other thread, and the window thread where the holder cannot be
//    seen from here (a connection whose open has not yet read the log beside
//    the file), waits up to BusyTimeoutMs.
// The refusal's words are the text of the failure (SqliteErrorText).
#include <QtGlobal>

struct sqlite3;
class QString;

// Sets the wait on a connection (replacing any busy timeout it had).
void WaitForLocksTheProgramsWay(sqlite3* handle);
// For a step that must never wait (a look at a gone copy's log, a checkpoint
// that leaves what a reader keeps): a lock held is told at once, until the
// wait is set again.
void NeverWaitForLocks(sqlite3* handle);

// While it lives, a job's wait on this thread ends without the lock once it
// has lasted `ms`, as a wait outside a job does (the open's renewal of the
// project's token, which a later commit makes where it cannot be made now).
class LockWaitBound {
public:
    explicit LockWaitBound(int ms);
    ~LockWaitBound();
    LockWaitBound(const LockWaitBound&) = delete;
    LockWaitBound& operator=(const LockWaitBound&) = delete;

private:
    int outer_;
};

// Who holds the write lock of the connection's project now, in Russian
// ("другая копия программы: пользователь программы «admin» (ivanov на
// компьютере OTDEL-3), выполняет «Групповая модификация» с 18:20", "другое
// действие этой программы", "другая программа").
QString WriteLockHolderText(sqlite3* handle);

// The words of the last wait on this thread that ended without the lock
// (refused on the window thread, cancelled, or past the timeout), taken once;
// empty when none.
QString TakeWriteLockRefusal();
// How many waits on this thread have ended without the lock so far: a
// caller that compares it before and after a write knows whether the write
// was kept out by another's lock.
quint64 WriteLockRefusals();
