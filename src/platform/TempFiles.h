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
// Empty when the name of path (its last part) fits in what the file system
// of its folder allows; otherwise the refusal in Russian naming the name and
// its length.
QString NameLengthRefusal(const QString& path);
// The longest start of text, in whole characters, of at most bytes bytes of
// UTF-8.
QString CutToBytes(const QString& text, int bytes);
// The temporary name of a file or folder called name: "." + name + tail.
// Where that would not fit in limit bytes, with reserve bytes more (what
// SQLite adds to a database's name for its journals), name is cut (by whole
// characters): tail, which says whose the temporary is, stays whole. So
// every name the file system takes can be written under a temporary one.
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
