#include "platform/ProjectFileGuard.h"

#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/ErrorText.h"
#include "platform/FileIdentity.h"

namespace {

using FileId = FileIdentity;

std::optional<FileId> fileId(const QString& path)
{
    return IdentityOf(path);
}

// One name of a project's file: its folder and file name, and the file it
// names once it exists.
struct GuardedName {
    QString path;
    QString fileName;
    std::optional<FileId> folder;
    std::optional<FileId> file;
};

struct GuardedProject {
    QString path; // absolute
    int count = 0;
    std::vector<GuardedName> names; // the project first
};

QMutex guardLock;
std::vector<GuardedProject> projects;
// Read without the lock on the fast path: nothing is guarded.
std::atomic<bool> anyGuarded{false};

GuardedName guardedName(const QString& path)
{
    const QFileInfo info(path);
    return {info.absoluteFilePath(), info.fileName(), fileId(info.absolutePath()), fileId(path)};
}

// The files the names hold now: a name that did not exist when registered
// may have come into being since (SQLite makes its journals when it needs
// them), and a journal removed and made again is another file.
void refresh(GuardedProject& project)
{
    for (GuardedName& name : project.names)
        name.file = fileId(name.path);
}

// Names the file asked about as the user knows it: by its name, or, for a
// symbolic link ("/proc/self/fd/4" too), by the full path it leads to.
QString refusal(const QString& path, const GuardedProject& project)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    const bool link = !resolved.isEmpty() && resolved != info.absoluteFilePath()
        && QFileInfo(resolved).fileName() != info.fileName();
    const QString asked = link ? resolved : info.fileName();
    const QString own = QFileInfo(project.path).fileName();
    if (asked == own || (link && resolved == QFileInfo(project.path).canonicalFilePath()))
        return QStringLiteral("Файл \"%1\" — открытый проект. Выберите другой файл.").arg(asked);
    return QStringLiteral("Файл \"%1\" — файл открытого проекта \"%2\". Выберите другой файл.").arg(asked, own);
}

} // namespace

int DatabaseJournalSuffixBytes()
{
    std::size_t longest = 0;
    for (const char* suffix : kDatabaseJournalSuffixes)
        longest = std::max(longest, qstrlen(suffix));
    return int(longest);
}

void GuardProjectFiles(const QString& path, const QStringList& otherNames)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QMutexLocker lock(&guardLock);
    for (GuardedProject& project : projects) {
        if (project.path == absolute) {
            ++project.count;
            refresh(project);
            return;
        }
    }
    GuardedProject project{absolute, 1, {}};
    project.names.push_back(guardedName(absolute));
    for (const char* suffix : kDatabaseJournalSuffixes)
        project.names.push_back(guardedName(absolute + QLatin1String(suffix)));
    for (const QString& other : otherNames)
        project.names.push_back(guardedName(other));
    projects.push_back(std::move(project));
    anyGuarded = true;
}

void UnguardProjectFiles(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QMutexLocker lock(&guardLock);
    for (auto it = projects.begin(); it != projects.end(); ++it) {
        if (it->path == absolute && --it->count == 0) {
            projects.erase(it);
            break;
        }
    }
    anyGuarded = !projects.empty();
}

QString OpenProjectRefusal(const QString& path)
{
    if (!anyGuarded || path.isEmpty())
        return {};
    struct stat st = {};
    const std::optional<FileId> id = fileId(path);
    const bool exists = id && ::stat(QFile::encodeName(path).constData(), &st) == 0;
    const FileId asked = id.value_or(FileId {});
    const QString fileName = QFileInfo(path).fileName();
    const QMutexLocker lock(&guardLock);
    for (GuardedProject& project : projects) {
        // A hard link made to a journal that came into being (or was made
        // again) after the project was registered.
        if (exists && st.st_nlink > 1)
            refresh(project);
        for (GuardedName& name : project.names) {
            if (exists && name.file == asked) {
                // Only while the name still holds that file: SQLite removes
                // and makes its journals again, and a removed file's inode
                // number may be given to any new file.
                name.file = fileId(name.path);
                if (name.file == asked)
                    return refusal(path, project);
            }
            // The name itself, whether or not the file exists: its folder
            // is asked about only when the file names agree.
            if (name.fileName == fileName && name.folder && fileId(QFileInfo(path).absolutePath()) == name.folder)
                return refusal(path, project);
        }
    }
    return {};
}

namespace {

// What a name holds instead of a regular file, for a refusal; empty for a
// regular file.
QString kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return {};
    case S_IFDIR:
        return QStringLiteral("папка");
    case S_IFIFO:
        return QStringLiteral("именованный канал");
    case S_IFCHR:
        return QStringLiteral("символьное устройство");
    case S_IFBLK:
        return QStringLiteral("блочное устройство");
    case S_IFSOCK:
        return QStringLiteral("сокет");
    default:
        return QStringLiteral("не файл");
    }
}

QString kindRefusal(const QString& path, const QString& kind)
{
    return QStringLiteral("Файл \"%1\" — %2, а не обычный файл. Выберите другой файл.").arg(path, kind);
}

} // namespace

QString FileKindText(const QString& path)
{
    struct stat st = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return kindOf(st.st_mode);
}

QString FileKindRefusal(const QString& path)
{
    const QString kind = FileKindText(path);
    return kind.isEmpty() ? QString() : kindRefusal(path, kind);
}

QString ReadRefusal(const QString& path)
{
    const QString refusal = OpenProjectRefusal(path);
    return refusal.isEmpty() ? FileKindRefusal(path) : refusal;
}

bool OpenForReading(QFile& file, const QString& path, QString* refusal, QString* cause)
{
    cause->clear();
    *refusal = ReadRefusal(path);
    if (!refusal->isEmpty())
        return false;
    // The name may be given another file between the look and the open: the
    // open itself does not wait, and the descriptor is asked again.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *cause = SystemErrorText(errno);
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *cause = SystemErrorText(errno);
        ::close(fd);
        return false;
    }
    if (const QString kind = kindOf(st.st_mode); !kind.isEmpty()) {
        ::close(fd);
        *refusal = kindRefusal(path, kind);
        return false;
    }
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *cause = FileErrorText(file);
        return false;
    }
    return true;
}
