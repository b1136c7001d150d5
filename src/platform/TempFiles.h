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
