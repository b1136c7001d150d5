#include "platform/ReplaceFile.h"
#include "platform/FileIdentity.h"
#include "platform/ErrorText.h"
#include "platform/ProjectFileGuard.h"
#include "platform/TempFiles.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex hookLock;
FileStepHook stepHook;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// ".NAME.COMPUTER.PID-N.part" beside target; N counts the replacements of
// the process. The computer's name keeps a process of another computer that
// writes into a shared folder from taking this one's temporary for a leftover.
// NAME is cut where the whole would not fit, the journals' suffixes included.
QString ReplacementTemporaryPath(const QString& target)
{
    static QAtomicInteger<quint32> counter;
    const QFileInfo info(target);
    const QString tail = u'.' + ComputerTag() + u'.' + ProcessTag() + u'-' + QString::number(counter.fetchAndAddRelaxed(1))
        + QStringLiteral(".part");
    return info.absolutePath() + u'/'
        + TemporaryName(info.fileName(), tail, FileNameLimit(info.absolutePath()), DatabaseJournalSuffixBytes());
}

namespace {

// A temporary file of ours with whatever SQLite kept beside it.
void removeTemporary(const QString& path)
{
    const QByteArray file = nativePath(path);
    ::unlink(file.constData());
    for (const char* suffix : kDatabaseJournalSuffixes)
        ::unlink((file + suffix).constData());
}

// The hook sees each flush as it is made, as step (with the file or folder);
// no step: not shown to the hook.
bool syncPath(const QString& path, int flags, const char* step)
{
    const int fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = (!step || FileStepAllowed(step, path)) && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// Flushes the folder that holds path (its names).
bool syncFolder(const QString& path, const char* step)
{
    return syncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY, step);
}

// The new file gets the permissions of the one it replaces (a new target
// keeps those it was made with). Where the file system has none, nothing.
void keepPermissions(const QString& target, const QString& temporary)
{
    struct stat st = {};
    if (::stat(nativePath(target).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(nativePath(temporary).constData(), st.st_mode & 07777);
}

bool writeAll(int fd, QByteArrayView bytes, int* error)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n == 0) {
            *error = EIO;
            return false;
        } else if (errno != EINTR) {
            *error = errno;
            return false;
        }
    }
    return true;
}

} // namespace

struct ReplacementTemporary::WorkFolder {
    std::optional<QTemporaryDir> folder;
};

ReplacementTemporary::ReplacementTemporary(QString path, std::shared_ptr<WorkFolder> work)
    : path_(std::move(path)), work_(std::move(work))
{
}

QByteArray ReplacementTemporary::temporaryNativeName() const
{
    return nativePath(path_);
}

ReplacementTemporary ReplacementTemporary::workFile(const QString& name) const
{
    if (!work_->folder)
        work_->folder.emplace();
    return ReplacementTemporary(work_->folder->filePath(name), work_);
}

bool SyncToDisk(const QString& path, bool folder, const char* step)
{
    return syncPath(path, folder ? O_RDONLY | O_DIRECTORY : O_RDONLY, step);
}

bool SameInode(const QString& a, const QString& b)
{
    const std::optional<FileIdentity> ia = IdentityOf(a);
    return ia && ia == IdentityOf(b);
}

QString ReplaceError::Reason(const QString& target) const
{
    switch (step) {
    case ReplaceStep::Sync:
        return QStringLiteral("не удалось записать на диск файл %1: %2").arg(shown(temporary), cause);
    case ReplaceStep::Rename:
        return QStringLiteral("не удалось переименовать файл %1 в %2: %3").arg(shown(temporary), shown(target), cause);
    case ReplaceStep::Refused:
    case ReplaceStep::Create:
    case ReplaceStep::Write:
        break;
    }
    return cause;
}

void SetFileStepHook(FileStepHook hook)
{
    const QMutexLocker lock(&hookLock);
    stepHook = std::move(hook);
}

bool FileStepAllowed(const char* step, const QString& path)
{
    FileStepHook hook;
    {
        const QMutexLocker lock(&hookLock);
        hook = stepHook;
    }
    if (!hook || hook(step, path))
        return true;
    errno = EIO;
    return false;
}

void RemoveReplaceTemporaries(const QString& folder)
{
    // Only this computer's: whether another computer's process is gone
    // cannot be seen from here.
    const QRegularExpression kind(QStringLiteral("^\\..*\\.") + QRegularExpression::escape(ComputerTag())
                                  + QStringLiteral("\\.(?<pid>\\d+)-\\d+\\.part(-journal|-wal|-shm)?$"));
    RemoveTempFilesOfGoneProcesses(folder, QStringLiteral(".*.part*"), kind);
}

bool ReplaceFile(const QString& target, const ReplaceWriter& write, ReplaceError* error, const ReplaceOptions& options)
{
    if (QString refusal = OpenProjectRefusal(target); !refusal.isEmpty()) {
        if (error)
            *error = {ReplaceStep::Refused, QString(), refusal};
        return false;
    }
    if (QString refusal = NameLengthRefusal(target); !refusal.isEmpty()) {
        if (error)
            *error = {ReplaceStep::Refused, QString(), refusal};
        return false;
    }
    if (!options.folderCleaned)
        RemoveReplaceTemporaries(QFileInfo(target).absolutePath());
    ReplaceError failure;
    failure.temporary = ReplacementTemporaryPath(target);
    const QString& temporary = failure.temporary;
    removeTemporary(temporary); // a leftover of a gone process that had this one's id
    struct RemoveUnlessRenamed {
        const QString& path;
        bool renamed = false;
        ~RemoveUnlessRenamed()
        {
            if (!renamed)
                removeTemporary(path);
        }
    } guard{temporary};
    const auto fail = [&](ReplaceStep step, const QString& cause) {
        failure.step = step;
        failure.cause = cause;
        if (error)
            *error = failure;
        return false;
    };

    if (!FileStepAllowed("write", temporary))
        return fail(ReplaceStep::Write, SystemErrorText(errno));
    QString reason;
    if (!write(ReplacementTemporary(temporary, std::make_shared<ReplacementTemporary::WorkFolder>()), &reason))
        return fail(ReplaceStep::Write, reason);
    const bool secondName = !options.held.isEmpty() && SameInode(temporary, options.held);
    if (!secondName)
        keepPermissions(target, temporary);
    if (!(secondName ? syncFolder(temporary, "fsync") : syncPath(temporary, O_RDONLY, "fsync")))
        return fail(ReplaceStep::Sync, SystemErrorText(errno));
    if (options.beforePlacing && !options.beforePlacing(&reason))
        return fail(ReplaceStep::Write, reason);
    if (!FileStepAllowed("rename", target)
        || ::rename(nativePath(temporary).constData(), nativePath(target).constData()) != 0)
        return fail(ReplaceStep::Rename, SystemErrorText(errno));
    guard.renamed = true;
    // Two names of one file: the rename did nothing, and the temporary name
    // is still there.
    struct stat st = {};
    if (::lstat(nativePath(temporary).constData(), &st) == 0)
        ::unlink(nativePath(temporary).constData());
    syncFolder(target, "fsync-folder");
    return true;
}

bool ReplaceFileContents(const QString& target, QByteArrayView bytes, ReplaceError* error,
                         const ReplaceOptions& options)
{
    bool created = true;
    const bool ok = ReplaceFile(
        target,
        [&](const ReplacementTemporary& temporary, QString* reason) {
            const int fd = ::open(temporary.temporaryNativeName().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) {
                created = false;
                *reason = SystemErrorText(errno);
                return false;
            }
            int failure = 0;
            writeAll(fd, bytes, &failure);
            if (::close(fd) != 0 && failure == 0)
                failure = errno;
            if (failure != 0)
                *reason = SystemErrorText(failure);
            return failure == 0;
        },
        error, options);
    if (!ok && !created && error)
        error->step = ReplaceStep::Create;
    return ok;
}
