#include "shell/hold/FileHolders.h"
#include "shell/hold/LogIndexGuard.h"
#include "platform/GuardedMappings.h"
#include "platform/FileIdentity.h"
#include "platform/ProjectFileGuard.h"
#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"
#include "shell/Database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <sqlite3.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// SQLite locks bytes 0x40000000..0x400001FF of a database, and the first
// bytes of its "-shm"; the hold's bytes lie far above, past the end of any
// file: "held" at kHeldByte (of the database, and of the "-shm" and "-wal"
// whose log a connection of the holder reads); "held under a name" at two
// bytes, one in each of two ranges, chosen by two parts of the name's SHA-256;
// "reads the log under a name" at a third. A name is held under only when both
// of its bytes are: two names agree on 118 bits of the digest, which no search
// finds. "An open under way has the turn" at the byte after "held".
constexpr off_t kHeldByte = off_t(1) << 62;
constexpr off_t kTurnByte = kHeldByte + 1;
constexpr int kNameBits = 59;
constexpr off_t kNameRange = off_t(1) << kNameBits;

struct NameBytes {
    off_t first = 0;
    off_t second = 0;
    off_t log = 0;
};

// The same in every copy of the program.
NameBytes nameBytes(const QString& name)
{
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha256);
    const auto part = [&](int at) {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = value << 8 | quint8(digest[at + i]);
        return off_t(value & quint64(kNameRange - 1));
    };
    return {kHeldByte + kNameRange + part(0), kHeldByte + 2 * kNameRange + part(8),
            kHeldByte + 3 * kNameRange + part(0)};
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

// The name's two bytes, both taken or both let go.
bool setNameLock(int fd, short type, const QString& name)
{
    const NameBytes bytes = nameBytes(name);
    return setLock(fd, type, bytes.first) && setLock(fd, type, bytes.second);
}

bool heldElsewhereUnder(int fd, const QString& name)
{
    const NameBytes bytes = nameBytes(name);
    return lockedElsewhere(fd, bytes.first) && lockedElsewhere(fd, bytes.second);
}

int openForLook(const QString& path)
{
    // Never waits (a pipe under a project's name), never follows a link.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

using FileKey = FileIdentity;

// The log a connection of this process reads beside a name, as the hold
// locked it: the descriptors of its "-shm" and "-wal" (-1: not there then;
// they are the hold's, in `Held::logs`), the length of the "-shm" then, and
// what has been found of it since (once not as locked, it stays so).
struct LockedLog {
    int index = -1;
    int log = -1;
    off_t indexLength = 0;
    off_t indexed = 0; // the length of the log its index counted at the last look
    HeldLog state = HeldLog::AsLocked;
};

// This process's hold of one file: the descriptor with the locks (and any
// further descriptor of the file opened meanwhile, closed only with it), the
// names it is held under, each with its number of shares, and the
// descriptors of the "-shm" and "-wal" beside a name with their locks, once a
// connection reads the log.
struct Held {
    std::vector<int> descriptors;
    int turns = 0; // opens of this process under way that have the file's turn (its lock taken while any)
    std::map<QString, int> names;
    std::map<QString, int> logReaders; // the shares under a name whose connection read its log (HoldLog)
    std::map<QString, std::vector<int>> logs;
    std::map<QString, LockedLog> lockedLogs;
};

// The log's companions beside a name, which SQLite finds by the name.
const QLatin1String kLogFiles[] = {QLatin1String("-shm"), QLatin1String("-wal")};

QMutex heldMutex;
std::map<FileKey, Held> held;

std::optional<FileKey> keyOf(const QString& path)
{
    return IdentityOf(path);
}

bool nameHeldHere(const QString& name)
{
    for (const auto& [key, file] : held)
        if (file.names.count(name))
            return true;
    return false;
}

// SQLite's log index ("-shm") grows by pieces of 32 KB, the first written
// as the log is first read; it never shrinks while anyone reads the log.
constexpr off_t kIndexPiece = 32768;

// The length the frames of the log reach, as its index counts them: from
// the index's header (its first 48 bytes, in the byte order of the machine
// that wrote it, this one's): the page size at 14, the number of frames at
// 16; a log of n frames is a header of 32 bytes and n frames of a header of
// 24 bytes and a page. -1 when the index has no header.
off_t indexedLogLength(int index)
{
    unsigned char head[48];
    if (ReadAt(index, head, sizeof head, 0) != qsizetype(sizeof head))
        return -1;
    quint16 page = 0;
    quint32 frames = 0;
    std::memcpy(&page, head + 14, sizeof page);
    std::memcpy(&frames, head + 16, sizeof frames);
    if (head[12] == 0 || frames == 0)
        return 0; // not built yet, or no frames
    const off_t pageSize = page == 1 ? 65536 : page;
    return 32 + off_t(frames) * (24 + pageSize);
}

// Whether the log's content is whole: its index at least the first piece
// long (and `indexLength`), and its "-wal" (when given) as long as the
// frames the index counts reach. A log cut short (`truncate`) holds zeros
// where frames were: copied into the file, they would destroy it.
bool indexWhole(int index, off_t indexLength = kIndexPiece)
{
    struct stat st {};
    return index >= 0 && ::fstat(index, &st) == 0 && st.st_size >= std::max(indexLength, kIndexPiece);
}

// Whether the "-wal" (when given) reaches `indexed` bytes.
bool logReaches(int log, off_t indexed)
{
    struct stat st {};
    return log < 0 || (indexed >= 0 && ::fstat(log, &st) == 0 && st.st_size >= indexed);
}

// Whether the "-wal"'s header still carries the salts its index names (the
// index header's bytes 32..39, the log header's 16..23, as SQLite copies
// them). A log cut short and then written past (a commit under way when the
// cut came, its frames written at their place) is as long as its index
// counts again, and holds zeros from its start: its header no longer
// matches. Only a log whose index counts frames has its header written.
bool logHeaderMatches(int index, int log)
{
    if (index < 0 || log < 0)
        return true;
    unsigned char indexHead[40], logHead[24];
    if (::pread(index, indexHead, sizeof indexHead, 0) != ssize_t(sizeof indexHead))
        return false;
    quint32 frames = 0;
    std::memcpy(&frames, indexHead + 16, sizeof frames);
    if (indexHead[12] == 0 || frames == 0)
        return true;
    return ::pread(log, logHead, sizeof logHead, 0) == ssize_t(sizeof logHead)
        && std::memcmp(indexHead + 32, logHead + 16, 8) == 0;
}

bool logContentWhole(int index, int log, off_t indexLength = kIndexPiece)
{
    return indexWhole(index, indexLength) && logReaches(log, indexedLogLength(index));
}

// Whether a holder has the companion (a "-shm" or "-wal" opened for the
// look) locked as the log it reads.
bool companionHeldElsewhere(int fd)
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockedElsewhere(fd, kHeldByte);
}

// The "-shm" and "-wal" beside a name, opened for a look and closed with it.
struct CompanionsLook {
    int index = -1;
    int log = -1;
    explicit CompanionsLook(const QString& name)
        : index(openForLook(name + QStringLiteral("-shm"))), log(openForLook(name + QStringLiteral("-wal")))
    {
    }
    CompanionsLook(const CompanionsLook&) = delete;
    CompanionsLook& operator=(const CompanionsLook&) = delete;
    ~CompanionsLook()
    {
        for (const int fd : {index, log})
            if (fd >= 0)
                ::close(fd);
    }
};

// Whether another copy of the program reads the log beside the name: a
// holder's lock on its "-shm" or on its "-wal" (the "-shm" may have been
// removed or replaced, the "-wal" the holder writes is still its log).
// Asked only while no connection of this process is under the name (`here`
// false): the companions are then none of this process's files, and their
// descriptors may be closed again.
bool logHeldElsewhere(const QString& name, bool here)
{
    if (here)
        return false;
    const CompanionsLook look(name);
    return companionHeldElsewhere(look.index) || companionHeldElsewhere(look.log);
}

// Whether the log beside the name is still the one the holder under the
// name reads: its "-shm" and "-wal" there, locked by a holder, and whole (the
// "-wal" as long as its index counts). One removed, replaced or cut short by
// another program would give this copy a second log index (or a second log)
// of the file, or frames of zeros. Asked, like logHeldElsewhere, only while
// no connection of this process is under the name.
bool holdersLogInPlace(int fd, const QString& name, bool here)
{
    if (here || !lockedElsewhere(fd, nameBytes(name).log))
        return true; // no holder under the name reads a log yet
    const CompanionsLook look(name);
    return companionHeldElsewhere(look.index) && companionHeldElsewhere(look.log)
        && logContentWhole(look.index, look.log);
}

// What the others hold, seen through fd (this process's hold of the file, or
// a descriptor opened for the look); `nameHere`: this process had a
// connection under the name before.
Holders classify(int fd, const QString& name, bool heldHereUnderAnotherName, bool nameHere)
{
    if (heldHereUnderAnotherName)
        return Holders::UnderAnotherName;
    // Another copy takes its name's lock before the file's and lets it go
    // only as it lets go of the file; but a look may fall between its two
    // locks, or it may take both between the look here at the name and the
    // one at the file. So the name is looked at again before each look at the
    // file, and "held, not under this name" counts once it has lasted a moment.
    for (int looks = 0;; ++looks) {
        if (heldElsewhereUnder(fd, name))
            return holdersLogInPlace(fd, name, nameHere) ? Holders::UnderThisName : Holders::LogNotTheHolders;
        if (!lockedElsewhere(fd, kHeldByte))
            break;
        // The file held under another name comes before the log beside
        // this one: a folder mounted twice shows the holder's own log beside it.
        if (looks == 20)
            return Holders::UnderAnotherName;
        ::usleep(10000);
    }
    return logHeldElsewhere(name, nameHere) ? Holders::LogOfAnotherFile : Holders::None;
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
    const std::optional<FileKey> id = IdentityOf(fd);
    if (!id || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const FileKey opened = *id;
    if (const auto it = held.find(opened); it != held.end()) {
        // Another file came under the name meanwhile, one held here: the
        // descriptor stays open with the hold (closing it would end the
        // locks this process's connections have on it).
        it->second.descriptors.push_back(fd);
        return Look {opened, &it->second, it->second.descriptors.front(), false};
    }
    return Look {opened, nullptr, fd, true};
}

bool sameFile(int fd, const QString& path)
{
    const std::optional<FileIdentity> held = IdentityOf(fd);
    return held && held == IdentityOfName(path);
}

// The logs set aside at a release, under heldMutex, until taken.
std::vector<LogSetAside> logsSetAside;

// The log this process read beside the name, now of a file no longer under
// it (another file renamed over the name while the process had it open):
// SQLite leaves the log of a file that has moved where it was, and the next
// open of the name would replay it into the file now there. A log still
// holding frames is set aside.
void setAsideLogOfMovedFile(const FileKey& key, const QString& name, const std::vector<int>& companions)
{
    const std::optional<FileKey> now = keyOf(name);
    if (now == key)
        return; // still the file's: SQLite has taken it in, or another holder reads it
    const QString log = name + QStringLiteral("-wal");
    if (QFileInfo(log).size() > 0 // an empty log (taken into the old file at the close) replays nothing
        && std::any_of(companions.begin(), companions.end(), [&](int fd) { return sameFile(fd, log); })) {
        int error = 0;
        const QString aside = SetLogAside(name, &error);
        logsSetAside.push_back(LogSetAside {name, aside, error});
    }
}

// No connection of this process reads the log beside the name now (a
// share that holds the file without a connection, a main open's between its
// steps, reads none): its companions let go, the name's "reads the log"
// lock too while the descriptor stays.
void releaseLog(const FileKey& key, Held& file, const QString& name)
{
    file.logReaders.erase(name);
    if (!file.names.empty())
        setLock(file.descriptors.front(), F_UNLCK, nameBytes(name).log);
    if (const auto log = file.logs.find(name); log != file.logs.end()) {
        setAsideLogOfMovedFile(key, name, log->second);
        for (const int fd : log->second)
            ::close(fd);
        file.logs.erase(log);
        file.lockedLogs.erase(name);
    }
}

void releaseShare(const FileKey& key, const QString& name, bool readLog)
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
            setNameLock(file.descriptors.front(), F_UNLCK, name);
        releaseLog(key, file, name);
    } else if (const auto r = file.logReaders.find(name); readLog && r != file.logReaders.end() && --r->second == 0) {
        releaseLog(key, file, name);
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
    ~FileHold() { releaseShare(key_, name_, readLog_); }
    const FileKey& key() const { return key_; }
    const QString& name() const { return name_; }
    // Under heldMutex: its connection has read the log beside the name.
    bool readLog_ = false;

private:
    FileKey key_;
    QString name_;
};

namespace {

// Takes the file's turn for this copy: a read lock on the turn's byte (the
// hold's descriptor is open for reading only), kept only where no other copy
// holds one too. Each takes its lock before it looks for another's, so two
// never both keep theirs; two taking it at once both let go, and try again
// each after a moment of its own. False: another copy has the turn.
bool takeTurn(int fd)
{
    if (!setLock(fd, F_RDLCK, kTurnByte))
        return true; // a file system without such locks: no turns
    if (!lockedElsewhere(fd, kTurnByte))
        return true;
    setLock(fd, F_UNLCK, kTurnByte);
    return false;
}

} // namespace

class OpeningTurn {
public:
    explicit OpeningTurn(FileHoldShare share) : share_(std::move(share)) { }
    OpeningTurn(const OpeningTurn&) = delete;
    OpeningTurn& operator=(const OpeningTurn&) = delete;
    ~OpeningTurn()
    {
        const QMutexLocker lock(&heldMutex);
        const auto it = held.find(share_->key());
        if (it != held.end() && it->second.turns > 0 && --it->second.turns == 0)
            setLock(it->second.descriptors.front(), F_UNLCK, kTurnByte);
    }

private:
    FileHoldShare share_; // the hold outlives its turn
};

FileHoldShare HoldFile(const QString& name, Holders* others, OpeningTurnShare* turn, const std::function<void()>& waiting)
{
    GuardLogIndexes();
    const auto waitEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs());
    for (;;) {
        QMutexLocker lock(&heldMutex);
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
            if (!setNameLock(look->fd, F_RDLCK, name) || !setLock(look->fd, F_RDLCK, kHeldByte)) {
                // A file system without such locks: nothing can be told.
                ::close(look->fd);
                *others = logHeldElsewhere(name, nameHere) ? Holders::LogOfAnotherFile : Holders::None;
                return nullptr;
            }
            look->here = &held[look->key];
            look->here->descriptors.push_back(look->fd);
        }
        if (look->here->names[name]++ == 0)
            setNameLock(look->fd, F_RDLCK, name);
        // The share exists before the look: the locks are taken first.
        auto share = std::make_shared<FileHold>(look->key, name);
        if (turn) {
            // The turn before the look: another copy's open under way looks
            // and decides of the log first. Waited for without a share here,
            // and the file under the name looked at anew after the wait (that
            // open may have put another file there).
            if (look->here->turns == 0 && !takeTurn(look->fd)) {
                lock.unlock();
                share.reset();
                if (std::chrono::steady_clock::now() >= waitEnds) {
                    *others = Holders::Opening;
                    return nullptr;
                }
                if (waiting)
                    waiting();
                ::usleep(useconds_t(QRandomGenerator::global()->bounded(2000, 10000)));
                continue;
            }
            ++look->here->turns;
            *turn = std::make_shared<OpeningTurn>(share);
        }
        *others = classify(look->fd, name, underAnotherName, nameHere);
        return share;
    }
}

FileHoldShare HoldFileToBePlaced(const QString& temporary, const QString& name, OpeningTurnShare* turn)
{
    const QMutexLocker lock(&heldMutex);
    const int fd = openForLook(temporary);
    const std::optional<FileKey> key = fd < 0 ? std::nullopt : IdentityOf(fd);
    if (!key || held.count(*key) || !setNameLock(fd, F_RDLCK, name) || !setLock(fd, F_RDLCK, kHeldByte)) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    Held& file = held[*key];
    file.descriptors.push_back(fd);
    ++file.names[name];
    auto share = std::make_shared<FileHold>(*key, name);
    // Nobody else has the file yet: the turn is this copy's.
    if (takeTurn(fd)) {
        ++file.turns;
        *turn = std::make_shared<OpeningTurn>(share);
    }
    return share;
}

FileHoldShare AnotherShare(const FileHoldShare& share)
{
    if (!share)
        return nullptr;
    const QMutexLocker lock(&heldMutex);
    const auto it = held.find(share->key());
    if (it == held.end())
        return nullptr;
    ++it->second.names[share->name()];
    return std::make_shared<FileHold>(share->key(), share->name());
}

bool HeldFileUnderItsName(const FileHoldShare& share)
{
    return share && IdentityOfName(share->name()) == share->key();
}

void HoldLog(const FileHoldShare& share)
{
    if (!share)
        return;
    const QMutexLocker lock(&heldMutex);
    const auto it = held.find(share->key());
    if (it == held.end() || share->readLog_)
        return;
    share->readLog_ = true;
    if (it->second.logReaders[share->name()]++ > 0 || it->second.logs.count(share->name()))
        return;
    std::vector<int> companions;
    LockedLog locked;
    for (const QLatin1String& suffix : kLogFiles) {
        const int fd = openForLook(share->name() + suffix);
        if (fd >= 0)
            companions.push_back(fd);
        (suffix == kLogFiles[0] ? locked.index : locked.log) = fd;
    }
    if (companions.empty())
        return; // no log (a file read as unchanging, or not in write-ahead-log mode)
    struct stat st {};
    if (locked.index >= 0 && ::fstat(locked.index, &st) == 0)
        locked.indexLength = st.st_size;
    if (locked.index >= 0)
        locked.indexed = std::max<off_t>(0, indexedLogLength(locked.index));
    it->second.lockedLogs[share->name()] = locked;
    // Kept whatever they are: they may be the files SQLite has open here.
    for (const int fd : companions)
        setLock(fd, F_RDLCK, kHeldByte);
    // Only a log of both companions is one the others can check.
    if (companions.size() == std::size(kLogFiles))
        setLock(it->second.descriptors.front(), F_RDLCK, nameBytes(share->name()).log);
    it->second.logs[share->name()] = std::move(companions);
}

namespace {

// Whether the companion's descriptor is still the file under its name.
bool stillUnderItsName(int fd, const QString& name)
{
    return fd < 0 || sameFile(fd, name);
}

// Neither companion is under the name: SQLite leaving the write-ahead log
// removes both before the commit that says so in the file's header (and the
// holder's own close takes what its log holds into its file).
bool bothGone(const QString& name)
{
    struct stat st {};
    return std::none_of(std::begin(kLogFiles), std::end(kLogFiles), [&](const QLatin1String& suffix) {
        return ::lstat(QFile::encodeName(name + suffix).constData(), &st) == 0;
    });
}

// Whether the file the descriptor has open is in write-ahead-log mode (its
// header's bytes 18 and 19: SQLite changes them as it enters or leaves it).
bool writesALog(int fd)
{
    unsigned char versions[2] = {0, 0};
    return ReadAt(fd, versions, sizeof versions, 18) == qsizetype(sizeof versions) && versions[0] == 2
        && versions[1] == 2;
}

// Whether this process's mapping of the index met the index's end (the
// index cut short, maybe grown again since: see LogIndexGuard.h).
bool indexMappingCut(int index)
{
    const std::optional<FileIdentity> identity = IdentityOf(index);
    return identity && MappingCut(*identity);
}

} // namespace

qint64 LogWriterProcess(const FileHoldShare& share)
{
    if (!share)
        return -1;
    const QMutexLocker lock(&heldMutex);
    const auto it = held.find(share->key());
    if (it == held.end())
        return -1;
    const auto log = it->second.lockedLogs.find(share->name());
    if (log == it->second.lockedLogs.end() || log->second.index < 0)
        return -1;
    // SQLite's write lock of a log is its index's byte 120 (the first of its
    // lock bytes), a lock of the process that holds it: the look through an
    // open file description meets the locks of this process too.
    constexpr off_t kWriteLockByte = 120;
    struct flock look {};
    look.l_type = F_WRLCK;
    look.l_whence = SEEK_SET;
    look.l_start = kWriteLockByte;
    look.l_len = 1;
    if (::fcntl(log->second.index, F_OFD_GETLK, &look) != 0)
        return -1;
    if (look.l_type == F_UNLCK)
        return 0;
    return look.l_pid > 0 ? qint64(look.l_pid) : -1;
}

HeldLog HeldLogState(const FileHoldShare& share)
{
    if (!share)
        return HeldLog::AsLocked;
    const QMutexLocker lock(&heldMutex);
    const auto it = held.find(share->key());
    if (it == held.end())
        return HeldLog::AsLocked;
    const auto log = it->second.lockedLogs.find(share->name());
    if (log == it->second.lockedLogs.end())
        return HeldLog::AsLocked;
    LockedLog& locked = log->second;
    if (locked.state == HeldLog::Cut || locked.state == HeldLog::IndexCut)
        return locked.state;
    if (!writesALog(it->second.descriptors.front()))
        return locked.state; // the log was left (a compaction): SQLite removed it itself
    // The index cut short tells no longer how long the log is: the "-wal" is
    // judged by what the index counted at the look before.
    const bool indexCut = locked.index >= 0 && (!indexWhole(locked.index, locked.indexLength) || indexMappingCut(locked.index));
    if (locked.index >= 0 && !indexCut)
        locked.indexed = indexedLogLength(locked.index);
    if (locked.index >= 0
        && (!logReaches(locked.log, locked.indexed) || (!indexCut && !logHeaderMatches(locked.index, locked.log))))
        locked.state = HeldLog::Cut;
    else if (indexCut)
        locked.state = HeldLog::IndexCut;
    else if ((!stillUnderItsName(locked.index, share->name() + kLogFiles[0])
              || !stillUnderItsName(locked.log, share->name() + kLogFiles[1]))
             && !bothGone(share->name()))
        locked.state = HeldLog::Moved;
    return locked.state;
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

QString LogAsideName(const QString& name, const QDateTime& when, int n)
{
    const QFileInfo info(name);
    const QString tail = QStringLiteral(".журнал-другого-файла-") + when.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // Room for the number and ".wal" or ".shm" after the fitted part.
    const QString stem = info.absolutePath() + u'/'
        + FittedName(info.fileName(), tail, FileNameLimit(info.absolutePath()) - int(qstrlen("-99.wal")));
    return n == 0 ? stem : stem + QStringLiteral("-%1").arg(n);
}

QString SetLogAside(const QString& name, int* error)
{
    const QByteArray log = QFile::encodeName(name + QStringLiteral("-wal"));
    const QDateTime now = QDateTime::currentDateTime();
    *error = EEXIST;
    for (int n = 0; n < 100 && *error == EEXIST; ++n) {
        const QString aside = LogAsideName(name, now, n);
        if (!FileStepAllowed("rename", name + QStringLiteral("-wal"))) {
            *error = errno;
            break;
        }
        if (::renameat2(AT_FDCWD, log.constData(), AT_FDCWD, QFile::encodeName(aside + QStringLiteral(".wal")).constData(),
                        RENAME_NOREPLACE)
            != 0) {
            *error = errno;
            continue;
        }
        // Its index goes with it: it describes that log, not a log of the file.
        const QByteArray index = QFile::encodeName(name + QStringLiteral("-shm"));
        struct stat st {};
        if (::lstat(index.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::renameat2(AT_FDCWD, index.constData(), AT_FDCWD, QFile::encodeName(aside + QStringLiteral(".shm")).constData(),
                        RENAME_NOREPLACE);
        return aside + QStringLiteral(".wal");
    }
    return {};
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
    case Holders::LogNotTheHolders:
        return QStringLiteral("Журнал изменений рядом с файлом проекта %1 (файлы «-wal» и «-shm») удалён, "
                              "заменён или укорочен другой программой, пока проект открыт в другой копии программы. Открытый "
                              "сейчас, проект вёл бы второй журнал, и записанное терялось бы. Закройте проект в "
                              "той программе и откройте его снова.")
            .arg(file);
    case Holders::Opening:
        return QStringLiteral("Файл проекта %1 сейчас открывает другая копия программы (она может ждать ответа на "
                              "вопрос о нём). Повторите открытие, когда проект в ней откроется.")
            .arg(file);
    case Holders::None:
    case Holders::UnderThisName:
        break;
    }
    return {};
}

bool LogIndexInUse(const QString& name)
{
    // Every SQLite connection that has the "-shm" open holds a read lock on
    // its byte 128; the descriptor of the look is closed again, as no
    // connection of this process is under the name.
    const int fd = openForLook(name + QStringLiteral("-shm"));
    if (fd < 0)
        return false;
    const bool used = lockedElsewhere(fd, 128);
    ::close(fd);
    return used;
}

bool SoleShare(const FileHoldShare& share)
{
    if (!share)
        return false;
    const QMutexLocker lock(&heldMutex);
    const auto it = held.find(share->key());
    return it != held.end() && it->second.names.size() == 1 && it->second.names.begin()->second == 1
        && it->second.logs.empty();
}

QString ResolvedFileName(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

namespace {

// Bytes of the file from `at` through SQLite's own file layer, which keeps a
// descriptor it closes while SQLite connections of this process hold
// locks on the file (a connection of a program's part that takes no hold).
std::optional<QByteArray> partThroughSqlite(const QString& path, qint64 at, int size)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return std::nullopt;
    // The VFS keeps the name for as long as the file is open.
    const QByteArray name = QFile::encodeName(path);
    std::vector<sqlite3_int64> storage((size_t(vfs->szOsFile) + sizeof(sqlite3_int64) - 1) / sizeof(sqlite3_int64));
    auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
    int outFlags = 0;
    if (vfs->xOpen(vfs, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags) != SQLITE_OK) {
        if (file->pMethods)
            file->pMethods->xClose(file);
        return std::nullopt;
    }
    sqlite3_int64 fileSize = 0;
    std::optional<QByteArray> head;
    if (file->pMethods->xFileSize(file, &fileSize) == SQLITE_OK) {
        QByteArray bytes(int(std::clamp<sqlite3_int64>(fileSize - at, 0, size)), '\0');
        if (bytes.isEmpty() || file->pMethods->xRead(file, bytes.data(), int(bytes.size()), at) == SQLITE_OK)
            head = bytes;
    }
    file->pMethods->xClose(file);
    return head;
}

} // namespace

std::optional<QByteArray> ReadFileHead(const QString& path, int size)
{
    return ReadFilePart(path, 0, size);
}

std::optional<QByteArray> ReadFilePart(const QString& path, qint64 at, int size)
{
    if (!FileKindRefusal(path).isEmpty()) // a named pipe would keep the open waiting for its writer
        return std::nullopt;
    const QString name = ResolvedFileName(path);
    const QMutexLocker lock(&heldMutex);
    // The hold's own descriptor where the file is held here: closing any
    // other descriptor of it would end the locks of this process's
    // connections on it.
    const std::optional<FileKey> key = keyOf(name);
    const auto it = key ? held.find(*key) : held.end();
    if (it == held.end())
        return partThroughSqlite(name, at, size);
    QByteArray bytes(std::max(size, 0), '\0');
    const qsizetype got = ReadAt(it->second.descriptors.front(), bytes.data(), bytes.size(), at);
    if (got < 0)
        return std::nullopt;
    bytes.resize(got);
    return bytes;
}

qsizetype ReadAt(int fd, void* to, qsizetype bytes, qint64 at)
{
    qsizetype got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(fd, static_cast<char*>(to) + got, size_t(bytes - got), off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

std::vector<LogSetAside> TakeLogsSetAside()
{
    const QMutexLocker lock(&heldMutex);
    return std::exchange(logsSetAside, {});
}
