#include "shell/FileHolders.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// SQLite locks bytes 0x40000000..0x400001FF of a database, and the first
// bytes of its "-shm"; the hold's bytes lie far above, past the end of any
// file: "held" at kHeldByte (of the database, and of the "-shm" whose log a
// connection of the holder reads), "held under a name" at kHeldByte + 1 + the
// name's hash.
constexpr off_t kHeldByte = off_t(1) << 62;
constexpr quint64 kNameHashMask = (quint64(1) << 40) - 1;

// FNV-1a over the name's bytes: the same in every copy of the program.
off_t nameByte(const QString& name)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char c : QFile::encodeName(name)) {
        hash ^= quint8(c);
        hash *= 0x100000001b3ULL;
    }
    return kHeldByte + 1 + off_t(hash & kNameHashMask);
}

bool setLock(int fd, short type, off_t byte)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether an open file description other than fd's holds a lock that a write
// lock on the byte would meet (a process's own locks, SQLite's, included).
bool lockedElsewhere(int fd, off_t byte)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

int openForLook(const QString& path)
{
    // Never waits (a pipe under a project's name), never follows a link.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator<(const FileKey& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

// This process's hold of one file: the descriptor with the locks (and any
// further descriptor of the file opened meanwhile, closed only with it), the
// names it is held under, each with its number of shares, and the descriptor
// of the "-shm" beside a name with its lock, once a connection reads the log.
struct Held {
    std::vector<int> descriptors;
    std::map<QString, int> names;
    std::map<QString, int> logs;
};

QMutex heldMutex;
std::map<FileKey, Held> held;

std::optional<FileKey> keyOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileKey {st.st_dev, st.st_ino};
}

bool nameHeldHere(const QString& name)
{
    for (const auto& [key, file] : held)
        if (file.names.count(name))
            return true;
    return false;
}

// Whether another copy of the program reads the log beside the name.
// Asked only while no connection of this process is under the name (`here`
// false): the "-shm" is then none of this process's files, and its
// descriptor may be closed again.
bool logHeldElsewhere(const QString& name, bool here)
{
    if (here)
        return false;
    const int fd = openForLook(name + QStringLiteral("-shm"));
    if (fd < 0)
        return false;
    struct stat st {};
    const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockedElsewhere(fd, kHeldByte);
    ::close(fd);
    return held;
}

// What the others hold, seen through fd (this process's hold of the file, or
// a descriptor opened for the look); `nameHere`: this process had a
// connection under the name before.
Holders classify(int fd, const QString& name, bool heldHereUnderAnotherName, bool nameHere)
{
    if (heldHereUnderAnotherName)
        return Holders::UnderAnotherName;
    if (lockedElsewhere(fd, nameByte(name)))
        return Holders::UnderThisName;
    if (logHeldElsewhere(name, nameHere))
        return Holders::LogOfAnotherFile;
    // Another copy takes its name's lock before the file's and lets it go
    // only as it lets go of the file, but a look may fall between the two:
    // "held, not under this name" counts once it has lasted a moment.
    for (int i = 0; i < 20 && lockedElsewhere(fd, kHeldByte) && !lockedElsewhere(fd, nameByte(name)); ++i)
        ::usleep(10000);
    if (lockedElsewhere(fd, nameByte(name)))
        return Holders::UnderThisName;
    return lockedElsewhere(fd, kHeldByte) ? Holders::UnderAnotherName : Holders::None;
}

// The file under the name as this process sees it: its hold here, when it
// has one (under any name), else a descriptor opened for the look.
struct Look {
    FileKey key;
    Held* here = nullptr;
    int fd = -1;
    bool opened = false; // fd opened for the look, the file not held here
};

// Called with heldMutex locked.
std::optional<Look> lookAt(const QString& name)
{
    const std::optional<FileKey> key = keyOf(name);
    if (!key)
        return std::nullopt;
    if (const auto it = held.find(*key); it != held.end())
        return Look {*key, &it->second, it->second.descriptors.front(), false};
    const int fd = openForLook(name);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const FileKey opened {st.st_dev, st.st_ino};
    if (const auto it = held.find(opened); it != held.end()) {
        // Another file came under the name meanwhile, one held here: the
        // descriptor stays open with the hold (closing it would end the
        // locks this process's connections have on it).
        it->second.descriptors.push_back(fd);
        return Look {opened, &it->second, it->second.descriptors.front(), false};
    }
    return Look {opened, nullptr, fd, true};
}

void releaseShare(const FileKey& key, const QString& name)
{
    const QMutexLocker lock(&heldMutex);
    const auto it = held.find(key);
    if (it == held.end())
        return;
    Held& file = it->second;
    if (const auto n = file.names.find(name); n != file.names.end() && --n->second == 0) {
        file.names.erase(n);
        // The last name's lock goes with the descriptor, when the file's does.
        if (!file.names.empty())
            setLock(file.descriptors.front(), F_UNLCK, nameByte(name));
        // No connection of this process reads the log beside the name now.
        if (const auto log = file.logs.find(name); log != file.logs.end()) {
            ::close(log->second);
            file.logs.erase(log);
        }
    }
    if (!file.names.empty())
        return;
    // The last connection of this process on the file has closed.
    for (const int fd : file.descriptors)
        ::close(fd);
    held.erase(it);
}

} // namespace

class FileHold {
public:
    FileHold(const FileKey& key, const QString& name) : key_(key), name_(name) { }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    ~FileHold() { releaseShare(key_, name_); }
    const FileKey& key() const { return key_; }
    const QString& name() const { return name_; }

private:
    FileKey key_;
    QString name_;
};

FileHoldShare HoldFile(const QString& name, Holders* others)
{
    const QMutexLocker lock(&heldMutex);
    const bool nameHere = nameHeldHere(name);
    std::optional<Look> look = lookAt(name);
    if (!look) {
        *others = logHeldElsewhere(name, nameHere) ? Holders::LogOfAnotherFile : Holders::None;
        return nullptr;
    }
    const bool underAnotherName = look->here && !look->here->names.count(name);
    if (look->opened) {
        // The name's lock first: no other copy sees the file held by this one
        // and not under its name.
        if (!setLock(look->fd, F_RDLCK, nameByte(name)) || !setLock(look->fd, F_RDLCK, kHeldByte)) {
            // A file system without such locks: nothing can be told.
            ::close(look->fd);
            *others = logHeldElsewhere(name, nameHere) ? Holders::LogOfAnotherFile : Holders::None;
            return nullptr;
        }
        look->here = &held[look->key];
        look->here->descriptors.push_back(look->fd);
    }
    if (look->here->names[name]++ == 0)
        setLock(look->fd, F_RDLCK, nameByte(name));
    // The share exists before the look: the locks are taken first.
    auto share = std::make_shared<FileHold>(look->key, name);
    *others = classify(look->fd, name, underAnotherName, nameHere);
    return share;
}

void HoldLog(const FileHoldShare& share)
{
    if (!share)
        return;
    const QMutexLocker lock(&heldMutex);
    const auto it = held.find(share->key());
    if (it == held.end() || it->second.logs.count(share->name()))
        return;
    const int fd = openForLook(share->name() + QStringLiteral("-shm"));
    if (fd < 0)
        return; // no log (a file read as unchanging, or not in write-ahead-log mode)
    // Kept whatever it is: it may be the "-shm" SQLite has open here.
    it->second.logs[share->name()] = fd;
    setLock(fd, F_RDLCK, kHeldByte);
}

Holders OtherHolders(const QString& name)
{
    const QMutexLocker lock(&heldMutex);
    const bool nameHere = nameHeldHere(name);
    const std::optional<Look> look = lookAt(name);
    if (!look)
        return logHeldElsewhere(name, nameHere) ? Holders::LogOfAnotherFile : Holders::None;
    const Holders others = classify(look->fd, name, look->here && !look->here->names.count(name), nameHere);
    if (look->opened)
        ::close(look->fd);
    return others;
}

QString HoldersRefusal(const QString& name, Holders others)
{
    const QString file = QDir::toNativeSeparators(name);
    switch (others) {
    case Holders::UnderAnotherName:
        return QStringLiteral("Файл проекта %1 уже открыт под другим именем (файл переименован или перемещён, "
                              "у него есть жёсткая ссылка или он подключён в другую папку). Открытый под двумя "
                              "именами, он вёл бы два журнала изменений, и записанное терялось бы. Откройте его "
                              "под тем именем, под которым он открыт, или закройте его там.")
            .arg(file);
    case Holders::LogOfAnotherFile:
        return QStringLiteral("Рядом с файлом %1 лежит журнал изменений другой копии программы, у которой открыт "
                              "прежний файл под этим именем (файл заменён, например восстановлен из резервной "
                              "копии). Открытый сейчас, файл прочёл бы чужой журнал. Закройте проект в той "
                              "программе и повторите.")
            .arg(file);
    case Holders::None:
    case Holders::UnderThisName:
        break;
    }
    return {};
}
