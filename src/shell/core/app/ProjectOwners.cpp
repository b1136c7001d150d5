/*
 * Announces an open project to other programs through small key=value files beside it.
 * ClaimProject writes this process's file, ReleaseProject deletes it, and OtherProjectOwners reads
 * the rest and clears out those of dead local processes. All of them derive this process's file
 * name from ownerFile, so the host name and process tag must stay the same between claim and
 * release.
 */
#include "shell/app/ProjectOwners.h"

#include "platform/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace {

QString thisComputer()
{
    // The "?" stands in the computer= line as is, while nameSafe turns it into "_" in the file
    // name.
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

// Characters a file name may not hold become "_".
QString nameSafe(const QString& text)
{
    QString safe = text;
    static const QRegularExpression bad(QStringLiteral("[/\\\\:*?\"<>|\\s]"));
    safe.replace(bad, QStringLiteral("_"));
    return safe;
}

QString ownerFile(const QString& path)
{
    const QFileInfo info(path);
    // The several-argument form of arg substitutes in one pass, so a "%1" inside a project's name
    // is left alone.
    return info.dir().filePath(
        QStringLiteral(".%1.%2.%3.owner").arg(info.fileName(), nameSafe(thisComputer()), ProcessTag()));
}

} // namespace

QString OwnOwnerFilePath(const QString& path)
{
    return ownerFile(path);
}

QString ProcessOwnerName()
{
    // Goes by the effective user; the environment is asked only if the password database has no
    // entry.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QList<ProjectOwner> OtherProjectOwners(const QString& path)
{
    const QFileInfo info(path);
    const QDir dir = info.dir();
    const QString prefix = u'.' + info.fileName() + u'.';
    const QString own = QFileInfo(ownerFile(path)).fileName();
    QList<ProjectOwner> owners;
    // Owner files start with a dot, so they are not listed without QDir::Hidden.
    const QStringList names = dir.entryList({prefix + QStringLiteral("*.owner")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (name == own)
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ProjectOwner owner;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Splits at the first "=", so a value may contain more of them. The empty piece after
            // the last newline matches no key.
            const qsizetype eq = line.indexOf('=');
            const QByteArray key = line.left(eq);
            const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
            if (key == "user")
                owner.user = value;
            else if (key == "computer")
                owner.computer = value;
            else if (key == "pid")
                owner.pid = value.toLongLong();
            else if (key == "since")
                owner.since = QDateTime::fromString(value, Qt::ISODate);
        }
        file.close();
        // A pid can be checked only on its own computer, so files from other computers are
        // reported as they are.
        if (owner.computer == thisComputer() && !ProcessIsAlive(owner.pid)) {
            QFile::remove(dir.filePath(name)); // left by a program that is gone
            continue;
        }
        owners << owner;
    }
    return owners;
}

void ClaimProject(const QString& path)
{
    // QSaveFile renames a temporary into place on commit, so a reader does not meet a half-written
    // file.
    QSaveFile file(ownerFile(path));
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QString text = QStringLiteral("user=%1\ncomputer=%2\npid=%3\nsince=%4\n")
                             .arg(ProcessOwnerName(), thisComputer(), ProcessTag(),
                                  QDateTime::currentDateTime().toString(Qt::ISODate));
    file.write(text.toUtf8());
    file.commit();
}

void ReleaseProject(const QString& path)
{
    QFile::remove(ownerFile(path));
}

QString ProjectOwnersText(const QList<ProjectOwner>& owners)
{
    QStringList lines;
    for (const ProjectOwner& o : owners) {
        QString line = QStringLiteral("пользователь %1 на компьютере %2").arg(o.user, o.computer);
        // A missing or unreadable since= line leaves the date invalid, and the line then ends
        // after the computer.
        if (o.since.isValid())
            line += QStringLiteral(" (с %1)").arg(o.since.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
        lines << line;
    }
    return lines.join(u'\n');
}
