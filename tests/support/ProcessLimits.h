#pragma once
// The limits a running process has, as /proc shows them.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstring>
#include <sys/types.h>
#include <utility>

// A line of /proc/<pid>/limits ("Max cpu time  7  8  seconds"): its soft and
// hard values; empty when the process is gone.
inline std::pair<QByteArray, QByteArray> ProcessLimit(pid_t pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name)) {
            const QList<QByteArray> values = line.mid(qsizetype(std::strlen(name))).simplified().split(' ');
            return {values.value(0), values.value(1)};
        }
    return {};
}
