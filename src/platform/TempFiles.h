#pragma once
// Files written beside their target under a temporary name carry the id of
// the process that writes them, so that a later run can tell the ones a
// killed process left behind and remove them.
#include <QRegularExpression>
#include <QString>

// The id of this process, as temporary names carry it.
QString ProcessTag();
// The name of this computer as a file name may hold it ("_" for characters it
// may not). Names written into a folder other computers share carry it
// beside the process id: an id is this computer's only.
QString ComputerTag();
// Whether a process of that id is running.
bool ProcessIsAlive(qint64 pid);
// The most bytes the file system of folder allows in a name (255 where it
// does not say).
int FileNameLimit(const QString& folder);
// The most bytes a path may have there, the one the system adds to end it
// not counted (4095 where it does not say).
int PathLimit(const QString& folder);

// The one rule every name the program writes is asked of before anything is
// written. Empty when the name of path (its last part) fits in what the file
// system of its folder allows with suffixBytes bytes more (the longest
// suffix kept whole that the program or SQLite adds to it beside it: a
// journal's "-journal", a number), and the folder's path leaves room for a
// name of the longest kind, so that every name written beside it, a
// temporary one included, fits in a path; otherwise the refusal in Russian
// naming the name or the folder and its length.
QString NameLengthRefusal(const QString& path, int suffixBytes = 0);
// The part of that rule about the folder: empty when a path of it, with
// deeperBytes bytes of folders the writer makes in it and a name of the
// longest kind, fits.
QString FolderPathRefusal(const QString& folder, int deeperBytes = 0);
// The longest start of text, in whole characters, of at most bytes bytes of
// UTF-8.
QString CutToBytes(const QString& text, int bytes);
// The one way a name made from another (a project's) is fitted to the
// file-name limit: name + tail, where that fits in limit bytes; else name is
// cut (by whole characters) and "~" with 8 hexadecimal digits of the whole
// name's SHA-256 put after it, so that it fits and two names cut to one
// start still make two names; tail, which says what the name is (whose
// temporary, which number of a series), stays whole.
QString FittedName(const QString& name, const QString& tail, int limit);
// The temporary name of a file or folder called name: "." + name + tail, cut
// as FittedName cuts it to leave reserve bytes (what SQLite adds to a
// database's name for its journals) of limit free. So every name the file
// system takes can be written under a temporary one.
QString TemporaryName(const QString& name, const QString& tail, int limit, int reserve = 0);
// Removes from folder the files that match nameFilter (a wildcard such as
// "*.part") and pattern, whose capture group "pid" names a process that is
// gone. The folder is listed once: a run that writes many files calls it
// once, before the first.
void RemoveTempFilesOfGoneProcesses(const QString& folder, const QString& nameFilter,
                                    const QRegularExpression& pattern);
// The same for folders written under a temporary name (and renamed when
// complete): each such folder of a gone process is removed with all it holds.
// Where pattern has a capture group "computer", only the folders whose group
// is ComputerTag() are this computer's to judge; the others are left alone.
void RemoveTempFoldersOfGoneProcesses(const QString& folder, const QString& nameFilter,
                                      const QRegularExpression& pattern);
