#pragma once
// Who has a project open. While a copy of the program holds a project it
// keeps a small file beside it, ".NAME.COMPUTER.PID.owner", naming the user,
// the computer and the start time of the process; the file is removed when
// the project closes. A copy that opens the project reads the files of the
// others and tells its user before anything is changed. The file of a
// process of this computer that is gone (killed, or a crash), or whose id now
// belongs to another process, is ignored, and removed once what that copy
// left beside the project is dealt with (ForgetGoneCopies).
//
// The folder of a project is shared by every user of it, so anything may lie
// there under such a name. The files are read without following a link and
// without waiting: only a regular file of one name is opened, never one of
// the project's own files (closing a descriptor of the project would end the
// locks SQLite holds on it), and only its first few kilobytes are read. A
// file that cannot be read still names a holder: an unknown one. The own
// file is written as a new file and renamed over its name, never through a
// link found at either name, and is readable by every user of the folder.
#include <QDateTime>
#include <QList>
#include <QString>

struct ProjectOwner {
    QString user; // empty where the file could not be read
    QString computer;
    qint64 pid = 0;
    QDateTime since;
    QString programUser; // who logged in to the program (empty: nobody yet)
    QString command; // what the copy runs now (empty: nothing)
    QDateTime commandSince;
    bool known() const { return !user.isEmpty(); }
};

// The login name of the owner of this process.
QString ProcessOwnerName();

// The other programs that have the project at path open, in the order of
// their files' names (the files of gone copies are passed over, and left).
QList<ProjectOwner> OtherProjectOwners(const QString& path);
// Removes the owner files of gone copies beside the project at path: only
// once their log is taken into the file or set aside, since the file of a
// copy that died is what tells its log from another file's (GoneCopysRecord).
void ForgetGoneCopies(const QString& path);
// This program has the project open / has closed it. Claiming answers why
// the own file could not be written (in Russian; empty when written): a
// folder that cannot be written, a folder holding files under its name. An
// empty folder under its name is removed, anything else there replaced.
QString ClaimProject(const QString& path);
void ReleaseProject(const QString& path);
// What this copy's files beside the projects it has claimed say besides who
// runs it: the user logged in to the program, and the command it runs now
// with its start (empty: none), so that another copy waiting for the project
// tells its user who holds it and why. Each call writes the files anew.
void NoteOwnProgramUser(const QString& user);
void NoteOwnCommand(const QString& command);

// A copy of this computer that died with the project open (killed, a crash)
// leaves its log beside the name; its owner file says which file it held
// (by its identity, platform/FileIdentity.h): this very file (a plain
// crash), another (a file put under the name since: a backup restored,
// another project, or the folder copied), or no such file is left. A file
// written over in place keeps its identity: that replacement cannot be told
// from here.
enum class GoneRecord { ThisFile, AnotherFile, None };
GoneRecord GoneCopysRecord(const QString& path);
// The name of this program's own file beside the project at path.
QString OwnOwnerFilePath(const QString& path);
// The name it is first written under (id: 16 hexadecimal digits of its own).
QString OwnOwnerFileTemporaryPath(const QString& path, quint64 id);
// "пользователь ivanov на компьютере OTDEL-3 (с 12.12.2026 09:15)", one line
// per owner, the first few of them, then "и ещё N"; for none (a holder that
// left no file) a line saying so.
QString ProjectOwnersText(const QList<ProjectOwner>& owners);
// "пользователь программы «admin» (ivanov на компьютере OTDEL-3), выполняет
// «Групповая модификация» с 18:20": one holder, as its file tells it.
QString ProjectOwnerActivityText(const ProjectOwner& owner);
