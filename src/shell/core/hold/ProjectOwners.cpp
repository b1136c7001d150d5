#include "shell/hold/ProjectOwners.h"

#include "platform/ErrorText.h"
#include "platform/FileIdentity.h"
#include "platform/TempFiles.h"
#include "shell/hold/FileHolders.h"
#include "shell/hold/ProjectLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The most of an owner file that is read; the program's own are far smaller.
constexpr qsizetype MaxOwnerFileBytes = 4096;
// The longest user or computer name taken from a file.
constexpr qsizetype MaxNameLength = 256;
// How many holders the question names one by one.
constexpr qsizetype MaxOwnersNamed = 5;

QString thisComputer()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

// Characters a file name may not hold become "_"; so do dots, which divide
// the parts of an owner file's name.
QString nameSafe(const QString& text)
{
    QString safe = text;
    static const QRegularExpression bad(QStringLiteral("[/\\\\:*?\"<>|.\\s]"));
    safe.replace(bad, QStringLiteral("_"));
    return safe;
}

// The computer's part of an owner file's name: at most 64 bytes (a host
// name is no longer).
constexpr int kComputerPartBytes = 64;

QString computerPart()
{
    return CutToBytes(nameSafe(thisComputer()), kComputerPartBytes);
}

// The project's part of its owner files' names: its name, fitted (FittedName)
// so that the whole name, ".NAME.COMPUTER.PID.owner" with the temporary's
// ".new-" and 16 digits after it, fits whatever the computer and the process;
// the same for every copy, which finds the others' by it.
QString ownerStem(const QFileInfo& info)
{
    constexpr int kAround = 1 + 1 + kComputerPartBytes + 1 + 10 + int(sizeof ".owner" - 1) + int(sizeof ".new-" - 1) + 16;
    return FittedName(info.fileName(), QString(), FileNameLimit(info.absolutePath()) - kAround);
}

QString ownerFile(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + u'/'
        + QStringLiteral(".%1.%2.%3.owner").arg(ownerStem(info), computerPart(), ProcessTag());
}

// The computer and process parts of name where it is an owner file's name
// of the project named fileName: the project's part exactly, then the two
// parts (the computer's as the program writes it: no dot, no space, nothing
// unprintable).
bool ownerNameParts(const QString& name, const QFileInfo& project, QString* computer, qint64* pid)
{
    const QString prefix = u'.' + ownerStem(project) + u'.';
    const QLatin1String suffix(".owner");
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QStringList parts = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).split(u'.');
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty() || parts[0].size() > MaxNameLength
        || nameSafe(parts[0]) != parts[0]
        || !std::all_of(parts[0].begin(), parts[0].end(), [](QChar c) { return c.isPrint(); })
        || !std::all_of(parts[1].begin(), parts[1].end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    *computer = parts[0];
    *pid = parts[1].toLongLong(&ok);
    return ok && *pid > 0;
}

using FileId = FileIdentity;

// The files the open project consists of, as they are now.
std::vector<FileId> projectFiles(const QString& path)
{
    std::vector<FileId> ids;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (const std::optional<FileId> id = IdentityOf(path + QLatin1String(suffix)))
            ids.push_back(*id);
    return ids;
}

bool isOneOf(const std::optional<FileId>& file, const std::vector<FileId>& files)
{
    return file && std::find(files.begin(), files.end(), *file) != files.end();
}

enum class OwnerFileRead {
    NotOwnerFile, // a link, a folder, a device, one of the project's files, or gone
    Unreadable,
    Read,
};

// Reads the owner file `name` of the folder dirFd: only a regular file of
// one name that is none of the project's files, at most MaxOwnerFileBytes,
// and never through a link.
// *written is when the file was last written.
OwnerFileRead readOwnerFile(int dirFd, const QByteArray& name, const std::vector<FileId>& project, QByteArray* text,
                            qint64* written)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return OwnerFileRead::NotOwnerFile;
    const std::optional<FileId> id = IdentityAt(dirFd, name.constData());
    if (isOneOf(id, project))
        return OwnerFileRead::NotOwnerFile;
    *written = st.st_mtim.tv_sec;
    if (st.st_nlink != 1 || st.st_size > MaxOwnerFileBytes)
        return OwnerFileRead::Unreadable; // never a file this program writes
    // A descriptor that only names the file: closing it keeps every lock of
    // the process, whatever the file turns out to be by now. The file is
    // opened for reading through it only when it is still the one seen.
    const int pathFd = ::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0)
        return OwnerFileRead::NotOwnerFile;
    OwnerFileRead result = OwnerFileRead::Unreadable;
    struct stat now {};
    if (::fstat(pathFd, &now) == 0 && id && IdentityOf(pathFd) == id && S_ISREG(now.st_mode) && now.st_nlink == 1) {
        const QByteArray opened = "/proc/self/fd/" + QByteArray::number(pathFd);
        const int fd = ::open(opened.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            text->resize(MaxOwnerFileBytes + 1);
            const qsizetype got = std::max<qsizetype>(ReadAt(fd, text->data(), text->size(), 0), 0);
            text->resize(got);
            if (got <= MaxOwnerFileBytes)
                result = OwnerFileRead::Read;
            ::close(fd);
        }
    }
    ::close(pathFd);
    return result;
}

// The user, computer, time and process start of an owner file's text; false
// where the text is not one the program writes (binary, overlong, no user).
bool parseOwner(const QByteArray& text, ProjectOwner* owner, quint64* started, QString* heldFile = nullptr)
{
    const QString decoded = QString::fromUtf8(text);
    for (const QChar c : decoded)
        if (c == QChar::ReplacementCharacter || (!c.isPrint() && c != u'\n' && c != u'\r'))
            return false;
    ProjectOwner read;
    for (const QString& line : decoded.split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1).trimmed();
        if (value.size() > MaxNameLength)
            return false;
        if (key == QLatin1String("user"))
            read.user = value;
        else if (key == QLatin1String("computer"))
            read.computer = value;
        else if (key == QLatin1String("since"))
            read.since = QDateTime::fromString(value, Qt::ISODate);
        else if (key == QLatin1String("login"))
            read.programUser = value;
        else if (key == QLatin1String("runs"))
            read.command = value;
        else if (key == QLatin1String("runsSince"))
            read.commandSince = QDateTime::fromString(value, Qt::ISODate);
        else if (key == QLatin1String("started"))
            *started = value.toULongLong();
        else if (key == QLatin1String("file") && heldFile)
            *heldFile = value;
    }
    if (read.user.isEmpty() || read.computer.isEmpty())
        return false;
    owner->user = read.user;
    owner->computer = read.computer;
    owner->since = read.since;
    owner->programUser = read.programUser;
    owner->command = read.command;
    owner->commandSince = read.commandSince;
    return true;
}

// When a process of this computer started (clock ticks after boot, the
// 22nd field of its stat line); 0 where that cannot be told.
quint64 processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.read(4096);
    // The command's name, in parentheses, may hold anything; the fields
    // after it start with the third.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    constexpr int StartTimeField = 22 - 3;
    return fields.size() > StartTimeField ? fields[StartTimeField].toULongLong() : 0;
}

// When the system started, in seconds since 1970; 0 where that cannot be told.
qint64 bootTime()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : stat.read(64 * 1024).split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

// How far the start of a process (whole clock ticks after a boot time of
// whole seconds) and the time of a file may seem apart when the process
// wrote the file at once.
constexpr qint64 StartTimeSlackSeconds = 2;

// Whether the process pid of this computer is the one that wrote a file
// saying it started at `started`. A file that does not say (written by an
// earlier version of the program, or unreadable) is the process's only if
// the process had started by the time the file was last written (`written`,
// seconds since 1970): an id given to a new process after the writer has gone
// belongs to a process younger than the file.
bool stillHolds(qint64 pid, quint64 started, qint64 written)
{
    if (!ProcessIsAlive(pid))
        return false;
    const quint64 now = processStartTime(pid);
    if (now == 0)
        return true; // cannot be told: a holder
    if (started)
        return now == started;
    const qint64 boot = bootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (boot == 0 || ticks <= 0)
        return true;
    return boot + qint64(now / quint64(ticks)) <= written + StartTimeSlackSeconds;
}

// What tells the file at path from any other, as the owner file records it.
QString fileIdentity(const QString& path)
{
    const std::optional<FileIdentity> id = IdentityOf(path);
    return id ? id->text() : QString();
}

QStringList folderEntries(int dirFd)
{
    QStringList names;
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        names << QFile::decodeName(entry->d_name);
    ::closedir(dir);
    names.sort();
    return names;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString OwnOwnerFilePath(const QString& path)
{
    return ownerFile(path);
}

QString OwnOwnerFileTemporaryPath(const QString& path, quint64 id)
{
    return ownerFile(path) + QStringLiteral(".new-") + QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0'));
}

QString ProcessOwnerName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

namespace {

// The other programs' owner files beside the project at path; with
// removeGone, those left by a process of this computer that is gone are
// removed (they are never told).
QList<ProjectOwner> ownersOf(const QString& path, bool removeGone)
{
    const QFileInfo info(path);
    const QString own = QFileInfo(ownerFile(path)).fileName();
    const QString here = computerPart();
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return {};
    const std::vector<FileId> project = projectFiles(path);
    QList<ProjectOwner> owners;
    for (const QString& name : folderEntries(dirFd)) {
        ProjectOwner owner;
        QString computer; // as the name says
        if (name == own || !ownerNameParts(name, info, &computer, &owner.pid))
            continue;
        owner.computer = computer;
        const QByteArray fileName = QFile::encodeName(name);
        QByteArray text;
        qint64 written = 0;
        const OwnerFileRead read = readOwnerFile(dirFd, fileName, project, &text, &written);
        if (read == OwnerFileRead::NotOwnerFile)
            continue;
        quint64 started = 0;
        if (read == OwnerFileRead::Read)
            parseOwner(text, &owner, &started);
        if (computer == here && !stillHolds(owner.pid, started, written)) {
            if (removeGone)
                ::unlinkat(dirFd, fileName.constData(), 0); // left by a program that is gone
            continue;
        }
        owners << owner;
    }
    ::close(dirFd);
    return owners;
}

} // namespace

QList<ProjectOwner> OtherProjectOwners(const QString& path)
{
    return ownersOf(path, false);
}

void ForgetGoneCopies(const QString& path)
{
    ownersOf(path, true);
}

namespace {

// What this copy says of itself beside every project it has claimed.
struct OwnRecord {
    QString claimedSince; // of the first claim
    QString programUser;
    QString command;
    QString commandSince;
};
QMutex ownMutex;
OwnRecord ownRecord;
std::map<QString, QString> claimed; // path: when claimed

// One line of an owner file: no line break, no longer than a reader takes.
QString recordValue(const QString& text)
{
    QString value = text.simplified();
    return value.left(MaxNameLength);
}

// Writes the own file beside the project at path (under ownMutex).
QString writeOwnFile(const QString& path, const QString& since)
{
    const QString ownPath = ownerFile(path);
    const QByteArray own = QFile::encodeName(ownPath);
    // "file": the file held, which the log beside the name is of while the
    // program writes it (read again should the program die with it there).
    QString text = QStringLiteral("user=%1\ncomputer=%2\npid=%3\nstarted=%4\nsince=%5\nfile=%6\n")
                       .arg(ProcessOwnerName(), thisComputer(), ProcessTag(),
                            QString::number(processStartTime(QCoreApplication::applicationPid())), since,
                            fileIdentity(path));
    if (!ownRecord.programUser.isEmpty())
        text += QStringLiteral("login=%1\n").arg(recordValue(ownRecord.programUser));
    if (!ownRecord.command.isEmpty())
        text += QStringLiteral("runs=%1\nrunsSince=%2\n").arg(recordValue(ownRecord.command), ownRecord.commandSince);
    const auto failed = [&](const QString& cause) {
        return QStringLiteral("Не удалось записать файл %1, по которому другие копии программы узнают, что проект "
                              "открыт: %2. Проект открыт, но другие пользователи не будут предупреждены о нём.")
            .arg(QDir::toNativeSeparators(ownPath), cause);
    };
    // A new file of a name no one else has chosen: whatever lies in the
    // folder under any name, nothing is written through it.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(OwnOwnerFileTemporaryPath(path, QRandomGenerator::global()->generate64()));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return failed(SystemErrorText(errno));
    }
    if (fd < 0)
        return failed(SystemErrorText(EEXIST));
    bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, text.toUtf8());
    const int writeError = errno;
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(temporary.constData());
        return failed(SystemErrorText(writeError));
    }
    // The rename replaces whatever has the own name, a link included, and
    // never writes through it; a folder there is removed first where it is
    // empty, a folder that holds anything is left alone.
    struct stat st { };
    if (::lstat(own.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(own.constData()) != 0) {
        const int folderError = errno;
        ::unlink(temporary.constData());
        return failed(folderError == ENOTEMPTY || folderError == EEXIST
                          ? QStringLiteral("под этим именем лежит папка с файлами")
                          : QStringLiteral("под этим именем лежит папка (%1)").arg(SystemErrorText(folderError)));
    }
    if (::rename(temporary.constData(), own.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        return failed(SystemErrorText(renameError));
    }
    return {};
}

void rewriteOwnFiles()
{
    for (const auto& [path, since] : claimed)
        writeOwnFile(path, since);
}

} // namespace

QString ClaimProject(const QString& path)
{
    const QMutexLocker lock(&ownMutex);
    const QString since = QDateTime::currentDateTime().toString(Qt::ISODate);
    const QString refusal = writeOwnFile(path, since);
    if (refusal.isEmpty())
        claimed[path] = since;
    return refusal;
}

void NoteOwnProgramUser(const QString& user)
{
    const QMutexLocker lock(&ownMutex);
    ownRecord.programUser = user;
    rewriteOwnFiles();
}

void NoteOwnCommand(const QString& command)
{
    const QMutexLocker lock(&ownMutex);
    if (command == ownRecord.command && command.isEmpty())
        return;
    ownRecord.command = command;
    ownRecord.commandSince = command.isEmpty() ? QString() : QDateTime::currentDateTime().toString(Qt::ISODate);
    rewriteOwnFiles();
}

namespace {

// The files a copy of this computer that is gone said it held under the
// name: the "file" lines of its owner files left beside the project.
QStringList filesOfGoneCopies(const QString& path)
{
    const QFileInfo info(path);
    const QString here = computerPart();
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return {};
    const std::vector<FileId> project = projectFiles(path);
    QStringList files;
    for (const QString& name : folderEntries(dirFd)) {
        ProjectOwner owner;
        QString computer;
        if (!ownerNameParts(name, info, &computer, &owner.pid) || computer != here)
            continue;
        QByteArray text;
        qint64 written = 0;
        if (readOwnerFile(dirFd, QFile::encodeName(name), project, &text, &written) != OwnerFileRead::Read)
            continue;
        quint64 started = 0;
        QString file;
        // The computer the file names, and the one its name says: both this one.
        if (parseOwner(text, &owner, &started, &file) && owner.computer == thisComputer() && !file.isEmpty()
            && !stillHolds(owner.pid, started, written))
            files << file;
    }
    ::close(dirFd);
    return files;
}

} // namespace

GoneRecord GoneCopysRecord(const QString& path)
{
    const QStringList gone = filesOfGoneCopies(path);
    const QString now = fileIdentity(path);
    if (!now.isEmpty() && gone.contains(now))
        return GoneRecord::ThisFile;
    return gone.isEmpty() ? GoneRecord::None : GoneRecord::AnotherFile;
}

void ReleaseProject(const QString& path)
{
    const QMutexLocker lock(&ownMutex);
    claimed.erase(path);
    ::unlink(QFile::encodeName(ownerFile(path)).constData());
}

namespace {

// Who has the project open, as every text about the owners says it: the
// program's user where one has logged in, the system's user and computer.
QString ownerText(const ProjectOwner& owner)
{
    if (!owner.known())
        return QStringLiteral("неизвестный пользователь на компьютере %1").arg(owner.computer);
    if (owner.programUser.isEmpty())
        return QStringLiteral("пользователь %1 на компьютере %2").arg(owner.user, owner.computer);
    return QStringLiteral("пользователь программы «%1» (%2 на компьютере %3)")
        .arg(owner.programUser, owner.user, owner.computer);
}

} // namespace

QString ProjectOwnersText(const QList<ProjectOwner>& owners)
{
    if (owners.isEmpty())
        return QStringLiteral("программа, не оставившая рядом с проектом записки о себе");
    QStringList lines;
    for (const ProjectOwner& o : owners.mid(0, MaxOwnersNamed)) {
        QString line = ownerText(o);
        if (o.known() && o.since.isValid())
            line += QStringLiteral(" (с %1)").arg(o.since.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
        lines << line;
    }
    if (owners.size() > MaxOwnersNamed)
        lines << QStringLiteral("и ещё %1").arg(owners.size() - MaxOwnersNamed);
    return lines.join(u'\n');
}

QString ProjectOwnerActivityText(const ProjectOwner& owner)
{
    const QString who = ownerText(owner);
    if (owner.command.isEmpty())
        return who;
    QString text = who + QStringLiteral(", выполняет «%1»").arg(owner.command);
    if (owner.commandSince.isValid()) {
        const bool today = owner.commandSince.date() == QDate::currentDate();
        text += QStringLiteral(" с %1").arg(
            owner.commandSince.toString(today ? QStringLiteral("hh:mm") : QStringLiteral("dd.MM.yyyy hh:mm")));
    }
    return text;
}
