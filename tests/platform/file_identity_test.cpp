// A file is known by its device, inode and birth time: a name, a link or a
// descriptor of one file agree; a file made after another went, given the
// same inode number again, is another file.
#include "platform/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

ino_t makeFile(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    return st.st_ino;
}

TEST(FileIdentity, OneFileUnderEveryNameAndDescriptor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.nuva")), link = dir.filePath(QStringLiteral("b.nuva")),
                  symlink = dir.filePath(QStringLiteral("c.nuva"));
    makeFile(path);
    ASSERT_EQ(::link(native(path).constData(), native(link).constData()), 0);
    ASSERT_EQ(::symlink(native(path).constData(), native(symlink).constData()), 0);
    const std::optional<FileIdentity> id = IdentityOf(path);
    ASSERT_TRUE(id);
    EXPECT_EQ(IdentityOf(link), id);
    EXPECT_EQ(IdentityOf(symlink), id);
    EXPECT_NE(IdentityOfName(symlink), id) << "the link itself is another file";
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(IdentityOf(fd), id);
    ::close(fd);
    EXPECT_FALSE(IdentityOf(dir.filePath(QStringLiteral("none"))));
}

TEST(FileIdentity, AReusedInodeIsAnotherFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.nuva"));
    const ino_t first = makeFile(path);
    const std::optional<FileIdentity> old = IdentityOf(path);
    ASSERT_TRUE(old);
    // Asked of the file system itself, not of the identity under test.
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, native(path).constData(), 0, STATX_BTIME, &st), 0);
    if (!(st.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "the file system keeps no birth time: a reused inode cannot be told from the old file";
    ASSERT_EQ(::unlink(native(path).constData()), 0);
    // The file system gives a freed inode number to a new file, soon.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        ::usleep(1000);
        const QString name = dir.filePath(QStringLiteral("n%1").arg(attempt));
        if (makeFile(name) != first)
            continue;
        const std::optional<FileIdentity> now = IdentityOf(name);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->inode, old->inode);
        EXPECT_NE(*now, *old) << "a new file with the old inode number taken for the old file";
        return;
    }
    GTEST_SKIP() << "the file system gave the inode number to no new file";
}

} // namespace
