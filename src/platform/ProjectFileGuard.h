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

// Opens file for reading at path unless the guard refuses it. False when not
// opened: *refusal holds the guard's refusal, or is empty when the open
// itself failed (the file's error tells why).
bool OpenForReading(QFile& file, const QString& path, QString* refusal);
