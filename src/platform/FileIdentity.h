#pragma once
// Which file a name or a descriptor leads to: the one identity every part
// of the program compares files by (the guard, the hold, the owner files,
// the record of the file each connection has open, the replacements). A
// file is its device and inode, and its birth time where the file system
// keeps one: an inode number is given again to a file made after the old
// one went, and the birth time tells the two apart.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <tuple>

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bornSeconds = 0; // 0 where the file system keeps no birth time
    quint32 bornNanoseconds = 0;

    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && bornSeconds == o.bornSeconds
            && bornNanoseconds == o.bornNanoseconds;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
    bool operator<(const FileIdentity& o) const
    {
        return std::tie(device, inode, bornSeconds, bornNanoseconds)
            < std::tie(o.device, o.inode, o.bornSeconds, o.bornNanoseconds);
    }
    // As a line of text ("DEVICE:INODE:BORN:NANOSECONDS"), for a file that records it.
    QString text() const;
};

// The file a name leads to, through symbolic links; nothing where there is none.
std::optional<FileIdentity> IdentityOf(const QString& path);
// The file the name itself is, a symbolic link not followed.
std::optional<FileIdentity> IdentityOfName(const QString& path);
// The file `name` is in the folder open as dirFd, a symbolic link not followed.
std::optional<FileIdentity> IdentityAt(int dirFd, const char* name);
// The file an open descriptor has.
std::optional<FileIdentity> IdentityOf(int fd);
