/*
 * Reads a file's identity from the system with statx. The four lookups differ only in the folder,
 * name and flags they give to one helper, so their results can be compared with each other.
 */
#include "platform/FileIdentity.h"

#include <QFile>
#include <QStringList>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

std::optional<FileIdentity> identity(int dirFd, const char* name, int flags)
{
    struct statx st {};
    // Every failure gives nothing, not only a missing file: a folder without access does too.
    if (::statx(dirFd, name, flags, STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    // The call can succeed without a birth time; the returned mask tells whether it was filled in.
    const bool born = st.stx_mask & STATX_BTIME;
    return FileIdentity {quint64(makedev(st.stx_dev_major, st.stx_dev_minor)), quint64(st.stx_ino),
                         born ? qint64(st.stx_btime.tv_sec) : 0, born ? quint32(st.stx_btime.tv_nsec) : 0};
}

} // namespace

QString FileIdentity::text() const
{
    // The device is written as two numbers, major and minor: "8:1:42:0:0" is inode 42 on device
    // 8:1 without a birth time.
    return QStringList {QString::number(major(dev_t(device))), QString::number(minor(dev_t(device))),
                        QString::number(inode), QString::number(bornSeconds), QString::number(bornNanoseconds)}
        .join(u':');
}

std::optional<FileIdentity> IdentityOf(const QString& path)
{
    return identity(AT_FDCWD, QFile::encodeName(path).constData(), 0);
}

std::optional<FileIdentity> IdentityOfName(const QString& path)
{
    return identity(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW);
}

std::optional<FileIdentity> IdentityAt(int dirFd, const char* name)
{
    return identity(dirFd, name, AT_SYMLINK_NOFOLLOW);
}

std::optional<FileIdentity> IdentityOf(int fd)
{
    // AT_EMPTY_PATH makes statx describe the descriptor itself.
    return identity(fd, "", AT_EMPTY_PATH);
}
