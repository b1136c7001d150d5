#include "platform/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/types.h>

QString ProcessTag()
{
    return QString::number(QCoreApplication::applicationPid());
}

bool ProcessIsAlive(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void RemoveTempFilesOfGoneProcesses(const QString& folder, const QString& nameFilter, const QRegularExpression& pattern)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({nameFilter}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qint64 pid = m.captured(QStringLiteral("pid")).toLongLong(&ok);
        if (ok && !ProcessIsAlive(pid))
            QFile::remove(dir.filePath(name));
    }
}
