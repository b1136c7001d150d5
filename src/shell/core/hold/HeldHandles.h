#pragma once
// The one place every open of a project file passes (the program's
// connections, the read-only ones, the raw handles of the conversion, the
// compaction and the writers of a whole file): the hold taken before SQLite
// opens the file, and, when no other connection anywhere has the file, the
// log beside its name judged before SQLite reads it (shell/hold/ProjectLog.h).
#include "shell/FileHolders.h"

#include <QString>

struct sqlite3;

// How a file may be opened once held.
struct HeldOpen {
    FileHoldShare hold;
    // No other connection has the file, in this program or another: the
    // log beside the name, if any, was left by a copy that has gone.
    bool alone = false;
    // The log beside the name is not the file's and stays where it lies (an
    // open for reading only): the file is read without it, as it lies.
    bool asItLies = false;
    // A log to be read by a connection that must leave it, and the file, as
    // they are until the open is accepted.
    bool logToInspect = false;
};

// This process's share in the hold of the file at path, taken before any
// connection is opened on it; throws the refusal (DatabaseError) when others
// hold the file under another name, or the log beside the name is of another
// file and held. Alone on the file, a log beside it that is not the file's is
// set aside where the open may write (mayWrite), the open refused when that
// fails; an open for reading reads the file as it lies.
HeldOpen HoldFileToOpen(const QString& path, bool mayWrite);

// Configures a handle opened under that share as a read-only handle (it
// keeps its journal mode); the share goes when SQLite closes the handle.
void ConfigureHeldSqliteHandle(sqlite3* handle, FileHoldShare hold);

// A connection that reads the file and its log leaving both as they are:
// the log's index kept in the process (the "-shm" never touched), the log
// never taken into the file at the close. The connection holds the file to
// itself while open. Called before its first read.
void InspectWithoutChanging(sqlite3* handle);
