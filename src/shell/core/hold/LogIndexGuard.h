#pragma once
// SQLite's index of a project's write-ahead log (the "-shm") is mapped into
// memory, shared by every reader of the log. Another program cutting it short
// (a clean-up of "temporary" files) would end this process at its next read of
// the index (SIGBUS). Every connection of the process is made through a
// file layer of SQLite's that guards the index's mappings
// (platform/GuardedMappings.h): cut short, the index is read as never
// written, and the hold finds the log cut (HeldLogState), so that nothing more
// is committed and the log is never copied into the file.

// Makes the guarding layer SQLite's default, once; before the first
// connection on a project is opened.
void GuardLogIndexes();
