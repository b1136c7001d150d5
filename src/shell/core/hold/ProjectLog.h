#pragma once
// Whether the write-ahead log beside a project's name is the log of the file
// now under that name, decided from the file and the log themselves, before
// SQLite reads either.
//
// Every project carries a token in its database header (the application id,
// 32 bits): a copy of the program that opens the project alone gives it a
// fresh random token, commits it, takes the whole log into the file and then
// writes the token again, so that the file as it lies holds the token and the
// new log starts with it; after each of its checkpoints that takes the whole
// log in, it writes the token again, so that every log the program starts
// carries it from its first commit. A log belongs to the file when a
// committed image of the first page in it carries the token the file holds.
// The token travels with the file and its log: a folder copied or moved, the
// owner file removed or left behind, change nothing. A backup made before the
// copy opened the project, or another project, holds another token.
//
// What no evidence in the two files tells apart: a byte-for-byte copy of the
// file taken while the copy that wrote the log had it open, put back under
// the name (it holds the same token: the log is applied, as it would have
// been to the file); and a log that carries no token (written by another
// program, an SQLite shell, or by a version of this program before the
// token, or cut by a kill in the moment between a checkpoint and the token's
// write): for those the owner files of gone copies are the only evidence
// (shell/hold/ProjectOwners.h).
#include <QString>
#include <QtGlobal>

struct sqlite3;

enum class LogVerdict {
    NoLog, // no log, an empty one, or one without a committed transaction: nothing is replayed
    Belongs, // the log carries the file's token
    NotThisFiles, // the log carries tokens, none of them the file's (or pages of another size)
    Silent, // the log carries no token: it tells nothing
};

// Reads the log beside path ("-wal") and the file's header, both read-only,
// the log's frames checked as SQLite checks them (salts, checksums, commits).
LogVerdict JudgeLog(const QString& path);

// The log's verdict, with the evidence of the gone copies' owner files where
// the log carries none: NotThisFiles when a gone copy of this computer said
// it held another file under the name; Silent otherwise.
LogVerdict LogVerdictWithOwners(const QString& path);

// A fresh token written into the database of handle (a copy just made).
void GiveNewLogToken(sqlite3* handle);

// Run on a connection that has just opened the project, alone, for writing:
// a fresh token committed, the log taken whole into the file, the token
// written again as the new log's first commit. Nothing where the connection
// cannot write.
void RenewLogToken(sqlite3* handle);

// Whether this thread is writing the token now (its commit writes no table).
bool WritingLogToken();

// After a checkpoint of the connection's log: where it took the whole log
// in, the token is written again so that the log started next carries it.
void CheckpointLog(sqlite3* handle, const char* database);
