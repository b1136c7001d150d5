/*
 * Puts a finished temporary folder under its final name so that a crash leaves the whole folder or
 * nothing there. PlaceFolder flushes the tree first, then tries the names of the series in order,
 * asking the length rule and the caller's check before each rename. Failures are reported through
 * errno, so each cause is taken before another call can change it.
 */
#include "platform/ReplaceFolder.h"

#include "platform/ErrorText.h"
#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder's files and folders, then the folder itself.
bool syncTree(const QString& root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link is not opened, since a flush through it would reach its target, which may lie
        // outside the tree.
        if (info.isSymLink())
            continue;
        if (!SyncToDisk(info.filePath(), info.isDir()))
            return false;
    }
    return SyncToDisk(root, true);
}

// Renames without replacing; EEXIST when the name is taken.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    const int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS))
        return rc;
    // A file system without that rename.
    struct stat st;
    // lstat sees the link itself, so a dangling link also counts as a taken name.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

} // namespace

void DiscardFolder(const QString& temporary)
{
    QDir(temporary).removeRecursively();
}

PlaceFolderResult PlaceFolder(const QString& temporary, const std::function<QString(int)>& nameOf, int count,
                              const std::function<QString()>& check)
{
    PlaceFolderResult result;
    if (!FileStepAllowed("fsync", temporary) || !syncTree(temporary)) {
        result.cause = SystemErrorText(errno);
        return result;
    }
    const QByteArray from = QFile::encodeName(temporary);
    for (int n = 1; n <= count; ++n) {
        const QString target = nameOf(n);
        if (!FileStepAllowed("rename", target)) {
            result.cause = SystemErrorText(errno);
            return result;
        }
        result.cause = NameLengthRefusal(target);
        // The check is asked only when the length is accepted, so refused stays false for a name
        // that is too long.
        if (result.cause.isEmpty() && check)
            result.refused = !(result.cause = check()).isEmpty();
        if (!result.cause.isEmpty())
            return result;
        if (renameNoReplace(from, QFile::encodeName(target)) == 0) {
            SyncToDisk(QFileInfo(target).absolutePath(), true, "fsync-folder");
            result.placed = true;
            result.target = target;
            return result;
        }
        // Only a taken name moves on to the next n: with count 3 and the first name taken, n = 2
        // is tried. ENOTEMPTY is how a plain rename reports a folder with content.
        if (errno != EEXIST && errno != ENOTEMPTY) {
            result.cause = SystemErrorText(errno);
            return result;
        }
    }
    result.cause = SystemErrorText(EEXIST);
    return result;
}

int MakeFolder(const QString& path, bool orExisting, struct stat* made)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    if (::mkdir(name.constData(), 0777) != 0) {
        // Kept because the lstat below may overwrite errno, and the caller is to get mkdir's
        // error.
        const int error = errno;
        if (!orExisting || error != EEXIST || ::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return error;
    } else if (made && ::lstat(name.constData(), &st) != 0) {
        return errno;
    }
    if (made)
        *made = st;
    return 0;
}
