#include "platform/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/types.h>

QString ProcessTag()
{
    return QString::number(QCoreApplication::applicationPid());
}

QString ComputerTag()
{
    QString name = QSysInfo::machineHostName();
    static const QRegularExpression bad(QStringLiteral("[/\\\\:*?\"<>|\\s]"));
    name.replace(bad, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("_") : name;
}

bool ProcessIsAlive(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

namespace {

// The entries of folder (of the given kind) whose name matches pattern and
// whose capture group "pid" names a process that is gone.
QStringList entriesOfGoneProcesses(const QDir& dir, const QString& nameFilter, const QRegularExpression& pattern,
                                   QDir::Filters kind)
{
    QStringList gone;
    const bool ofComputers = pattern.namedCaptureGroups().contains(QStringLiteral("computer"));
    for (const QString& name : dir.entryList({nameFilter}, kind | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        // A process id says nothing about a process of another computer.
        if (ofComputers && m.captured(QStringLiteral("computer")) != ComputerTag())
            continue;
        bool ok = false;
        const qint64 pid = m.captured(QStringLiteral("pid")).toLongLong(&ok);
        if (ok && !ProcessIsAlive(pid))
            gone << name;
    }
    return gone;
}

} // namespace

void RemoveTempFilesOfGoneProcesses(const QString& folder, const QString& nameFilter, const QRegularExpression& pattern)
{
    const QDir dir(folder);
    for (const QString& name : entriesOfGoneProcesses(dir, nameFilter, pattern, QDir::Files))
        QFile::remove(dir.filePath(name));
}

void RemoveTempFoldersOfGoneProcesses(const QString& folder, const QString& nameFilter,
                                      const QRegularExpression& pattern)
{
    const QDir dir(folder);
    for (const QString& name : entriesOfGoneProcesses(dir, nameFilter, pattern, QDir::Dirs | QDir::NoSymLinks))
        QDir(dir.filePath(name)).removeRecursively();
}
