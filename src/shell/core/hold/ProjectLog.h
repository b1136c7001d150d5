#pragma once
// Whether the write-ahead log beside a project's name is the log of the file
// now under that name, decided from the file and the log themselves, before
// SQLite reads either.
//
// Every project carries a token in its database header (the application id,
// 32 bits), and every log the program starts carries a token no earlier copy
// of the file holds. A copy of the program that opens the project for
// writing gives it a fresh random token (whoever else reads it): the new one
// committed, the whole log taken into the file and the new one written
// again, so that the file as it lies holds the new token and the new log
// starts with it. The same renewal follows each checkpoint that takes the
// whole log in (the next log starts afresh), and each commit of a log that
// does not start with the token the file holds (another program's
// checkpoint let it start afresh, or a reader kept the renewal's checkpoint
// from taking the log in): until one does. A log belongs to the file when
// the file holds a token the log gave itself (a write of the token alone
// that starts the log or changes the token): a copy of the file taken at any
// moment matches only the log that was being written then, which replayed
// over it gives the state it was written to. A token the log only carries
// over (in the images of ordinary commits, or of a log whose renewal a
// reader blocked) ties nothing: an older copy may hold it too. The token
// travels with the file and its log: a folder copied or moved, the owner
// file removed or left behind, change nothing. A backup made before, or
// another project, holds another token.
//
// What no evidence in the two files tells apart: a copy made by SQLite
// itself while the log was written (VACUUM INTO, the backup interface: it
// carries the token, with pages laid out anew or not), and a log that
// carries no token (written by another program, an SQLite shell, or by a
// version of this program before the token, or cut by a kill in the moment
// between a checkpoint and the token's write), or a file without one: for
// those the owner files of gone copies are the evidence left
// (shell/hold/ProjectOwners.h), and where they do not name this very file,
// the user decides (shell/hold/HeldHandles.h).
#include <QString>
#include <QtGlobal>

struct sqlite3;

enum class LogVerdict {
    NoLog, // no log, an empty one, or one without a committed transaction: nothing is replayed
    Belongs, // the file holds a token the log gave itself
    NotThisFiles, // the program wrote the log on another state of the file (or another file, or pages of another size)
    Silent, // the log gives no token (another program wrote it), or the file holds none: it tells nothing
};

// Reads the log beside path ("-wal") and the file's header, both read-only,
// the log's frames checked as SQLite checks them (salts, checksums, commits).
LogVerdict JudgeLog(const QString& path);

// Whether the log beside path changes nothing of the file as it lies: every
// page's last committed image is the file's page already (the first page but
// for the counters SQLite keeps in its header and the token), and the file is
// as long as the log's last commit says. So is a log of token writes alone
// (an open killed before it wrote any change), and one an open took into a
// private copy and was killed before it removed. Replayed or not, nothing of
// the file changes but its token: such a log is neither asked about nor set
// aside.
bool LogChangesNothing(const QString& path);

// A fresh token written into the database of handle (a copy just made).
void GiveNewLogToken(sqlite3* handle);

// Run on a connection that has just opened the project for writing (the
// first of this program on the file): a fresh token committed, the log taken
// whole into the file where no reader keeps it (never waiting for one), the
// fresh token written again as the new log's first commit. Nothing where
// the connection cannot write.
void RenewLogToken(sqlite3* handle);

// The connection (one of the program's writers of the project, opened for
// writing) keeps the log's token: should a commit of it find a log that does
// not start with the token the file holds, it renews the token
// (LogCommitted). Other handles (a look, a hold of a file about to be
// replaced) never do.
void KeepLogToken(sqlite3* handle);

// Whether this thread is writing the token now (its commit writes no table).
bool WritingLogToken();

// After each commit of the connection (its log hook): the log checkpointed
// once it holds a thousand frames, and the token renewed where that took the
// whole log in, or, for a connection that keeps the token, where the log
// does not start with the token the file holds.
void LogCommitted(sqlite3* handle, const char* database, int frames);
