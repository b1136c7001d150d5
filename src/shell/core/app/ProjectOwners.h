#pragma once
// Who has a project open. While a copy of the program holds a project it
// keeps a small file beside it, ".NAME.COMPUTER.PID.owner" (written under a
// temporary name and renamed), naming the user and the computer; the file is
// removed when the project closes. A copy that opens the project reads the
// files of the others and tells its user before anything is changed. The
// file of a process of this computer that is gone (killed, or a crash) is
// ignored and removed.
#include <QDateTime>
#include <QList>
#include <QString>

struct ProjectOwner {
    QString user;
    QString computer;
    qint64 pid = 0;
    QDateTime since;
};

// The login name of the owner of this process.
QString ProcessOwnerName();

// The other programs that have the project at path open.
QList<ProjectOwner> OtherProjectOwners(const QString& path);
// This program has the project open / has closed it. Claiming a project in a
// folder that cannot be written does nothing.
void ClaimProject(const QString& path);
void ReleaseProject(const QString& path);
// The name of this program's own file beside the project at path.
QString OwnOwnerFilePath(const QString& path);
// "пользователь ivanov на компьютере OTDEL-3 (с 12.12.2026 09:15)", one line
// per owner.
QString ProjectOwnersText(const QList<ProjectOwner>& owners);
