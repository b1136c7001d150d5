#include "platform/TempFiles.h"
#include "platform/NumberFormat.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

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
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A process that has ended but is not yet reaped by its parent (a
    // zombie: killed, its parent not yet told) still answers the signal;
    // its state, after the name in parentheses, says so.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    const QByteArray line = stat.read(4096);
    const qsizetype name = line.lastIndexOf(')');
    const char state = name >= 0 && name + 2 < line.size() ? line[name + 2] : 'R';
    return state != 'Z' && state != 'X';
}

int FileNameLimit(const QString& folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 && limit < 65536 ? int(limit) : 255;
}

int PathLimit(const QString& folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_PATH_MAX);
    return limit > 1 && limit < 1048576 ? int(limit) - 1 : 4095;
}

namespace {

// text: the phrase with %1 (what), %2 (its bytes) and %3 (the most allowed).
QString tooLong(const QString& text, const QString& what, qsizetype bytes, int allowed)
{
    return text.arg(what, BytesText(bytes), QString::number(std::max(allowed, 0)));
}

} // namespace

QString FolderPathRefusal(const QString& folder, int deeperBytes)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const qsizetype bytes = QFile::encodeName(absolute).size();
    const int allowed = PathLimit(absolute) - 1 - FileNameLimit(absolute) - deeperBytes;
    if (bytes <= allowed)
        return {};
    return tooLong(QStringLiteral("путь к папке \"%1\" слишком длинный: %2 (допускается не больше %3)"),
                   QDir::toNativeSeparators(absolute), bytes, allowed);
}

QString NameLengthRefusal(const QString& path, int suffixBytes)
{
    const QFileInfo info(path);
    const qsizetype bytes = QFile::encodeName(info.fileName()).size();
    const int allowed = FileNameLimit(info.absolutePath()) - suffixBytes;
    if (bytes > allowed)
        return tooLong(QStringLiteral("имя \"%1\" слишком длинное: %2 (допускается не больше %3)"),
                       info.fileName(), bytes, allowed);
    return FolderPathRefusal(info.absolutePath());
}

QString CutToBytes(const QString& text, int bytes)
{
    qsizetype end = 0;
    for (int used = 0; end < text.size();) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const char16_t unit = text.at(end).unicode();
        // A lone surrogate is written as U+FFFD, three bytes.
        const int size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (used + size > bytes)
            break;
        used += size;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

QString FittedName(const QString& name, const QString& tail, int limit)
{
    const int room = limit - int(tail.toUtf8().size());
    if (name.toUtf8().size() <= room)
        return name + tail;
    // "~" and the first 8 hexadecimal digits of the whole name's SHA-256:
    // names cut to one start stay apart.
    const QString hash = u'~'
        + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    return CutToBytes(name, room - int(hash.size())) + hash + tail;
}

QString TemporaryName(const QString& name, const QString& tail, int limit, int reserve)
{
    return u'.' + FittedName(name, tail, limit - reserve - 1);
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
