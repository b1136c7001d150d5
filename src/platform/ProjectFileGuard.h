#pragma once
// The files of the projects this process has open are touched only through
// SQLite. Closing any other descriptor of such a file ends every lock SQLite
// holds on it, and writing over it destroys it; so every reader and writer
// of the program that opens a file itself asks here first and refuses what
// is refused.
//
// A project's files are the database, its "-wal", "-shm" and "-journal", and
// the names its owner registers beside them (the state before compaction,
// the program's own owner file). Each is known by its device and inode, so a
// typed path, a symbolic link or a hard link to it is recognised; a name that
// does not exist yet is known by its folder (device and inode too) and file
// name, so that no writer creates a stray "-wal" beside the project. A check
// costs one stat of the file asked about (none while no project is open).
#include <QFile>
#include <QString>
#include <QStringList>

// What SQLite adds to a database's name for the files it keeps beside it.
inline constexpr const char* kDatabaseJournalSuffixes[] = {"-wal", "-shm", "-journal"};
// The longest of them, in bytes: the room a database's name leaves.
int DatabaseJournalSuffixBytes();

// Registers the files of the project at path, now open; otherNames are
// further files (full paths) that belong to it. A project registered twice
// stays guarded until unregistered as often.
void GuardProjectFiles(const QString& path, const QStringList& otherNames = {});
void UnguardProjectFiles(const QString& path);

// Empty when path names none of the open projects' files; otherwise the
// refusal in Russian naming the file, e.g. «Файл "p.nuva" — открытый проект.
// Выберите другой файл.»
QString OpenProjectRefusal(const QString& path);

// Empty when path names a regular file (through symbolic links) or nothing
// at all; otherwise the refusal in Russian naming it and what it is, e.g.
// «Файл "in.xls" — именованный канал, а не обычный файл. Выберите другой
// файл.» A named pipe without a writer, a device or a socket may never end
// or never let its reader go: nothing is read from one of them.
QString FileKindRefusal(const QString& path);
// What path holds instead of a regular file (through symbolic links), as
// the refusals name it: «именованный канал», «папка»; empty for a regular
// file or nothing at all.
QString FileKindText(const QString& path);

// The refusal of a file a reader opens by its name in a library that
// opens it itself (SQLite): the guard's (OpenProjectRefusal), or
// what the name holds instead of a file (FileKindRefusal); empty when it
// may be read.
QString ReadRefusal(const QString& path);

// Opens file for reading at path: the one open of every file the user
// names. A name the guard refuses or that holds no regular file is refused
// before anything is opened that could wait: the file is opened without
// waiting (O_NONBLOCK), its descriptor checked to hold a regular file, and
// only then read as usual. False when not opened: *refusal holds the
// refusal (a whole sentence naming the file), or is empty when the open
// itself failed and *cause tells why (a Russian clause: "нет такого файла").
bool OpenForReading(QFile& file, const QString& path, QString* refusal, QString* cause);
