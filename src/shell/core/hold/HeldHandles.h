#pragma once
// What the hold's raw handles share with the connections of Database.cpp:
// the hold taken before SQLite opens a file, and the configuration that
// keeps that hold for as long as the handle is open.
#include "shell/FileHolders.h"

#include <QString>

struct sqlite3;

// This process's share in the hold of the file at path, taken before any
// connection is opened on it; throws the refusal (DatabaseError) when others
// hold the file under another name, or the log beside the name is of another
// file.
FileHoldShare HoldFileToOpen(const QString& path);

// Configures a handle opened under that share as a read-only handle (it
// keeps its journal mode); the share goes when SQLite closes the handle.
void ConfigureHeldSqliteHandle(sqlite3* handle, FileHoldShare hold);
