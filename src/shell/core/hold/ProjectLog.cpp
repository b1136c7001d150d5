#include "shell/hold/ProjectLog.h"
#include "shell/WriteLock.h"

#include "shell/Database.h"
#include "shell/hold/FileHolders.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLogHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
// Where the database header keeps the application id: the token.
constexpr int kTokenOffset = 68;
// A log of this many frames is checkpointed after a commit (SQLite's own
// hook, which this replaces, does the same).
constexpr int kCheckpointFrames = 1000;

quint32 bigEndian(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint32 littleEndian(const uchar* p)
{
    return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | quint32(p[0]);
}

// SQLite's checksum of a log: over 32-bit words of the byte order the log's
// magic number names, continued from (s0, s1).
void checksum(const uchar* data, qsizetype bytes, bool big, quint32* s0, quint32* s1)
{
    quint32 a = *s0, b = *s1;
    for (qsizetype i = 0; i + 8 <= bytes; i += 8) {
        a += (big ? bigEndian(data + i) : littleEndian(data + i)) + b;
        b += (big ? bigEndian(data + i + 4) : littleEndian(data + i + 4)) + a;
    }
    *s0 = a;
    *s1 = b;
}

// What the committed transactions of a log say of the tokens, read as
// SQLite's recovery reads it.
struct LogTokens {
    bool committed = false; // a committed transaction at all
    quint32 pageSize = 0;
    std::set<quint32> carried; // the tokens of every committed image of the first page
    // The tokens the log gives itself: a transaction of the first page
    // alone (a token's write) that starts the log, or that changes the token
    // the image before it carried. A token carried over from before the log
    // started (an image of an ordinary commit, written on the file as it was
    // then) is none of these: an older copy of the file may hold it too.
    std::set<quint32> given;
    // Where the last committed image of each page lies in the log, and the
    // pages of the database at the last commit.
    std::map<quint32, off_t> images;
    quint32 pages = 0;
};

LogTokens committedTokens(const QString& logPath)
{
    LogTokens out;
    const int fd = ::open(QFile::encodeName(logPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st {};
    uchar header[kLogHeaderBytes];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLogHeaderBytes
        && ReadAt(fd, header, kLogHeaderBytes, 0) == kLogHeaderBytes) {
        const quint32 magic = bigEndian(header);
        const bool big = magic == 0x377f0683;
        const quint32 size = bigEndian(header + 8);
        quint32 s0 = 0, s1 = 0;
        checksum(header, 24, big, &s0, &s1);
        const bool valid = (magic & 0xfffffffe) == 0x377f0682 && bigEndian(header + 4) == 3007000 && size >= 512
            && size <= 65536 && (size & (size - 1)) == 0 && s0 == bigEndian(header + 24) && s1 == bigEndian(header + 28);
        if (valid) {
            out.pageSize = size;
            const qsizetype frameBytes = kFrameHeaderBytes + qsizetype(size);
            std::vector<uchar> frame(static_cast<size_t>(frameBytes));
            // The transaction under way: its images of the first page, and
            // whether it wrote any other page.
            std::vector<quint32> pending;
            std::map<quint32, off_t> pendingImages;
            bool otherPages = false;
            bool first = true; // no transaction committed before it
            std::optional<quint32> before; // the token of the last committed image of the first page
            for (off_t at = kLogHeaderBytes; at + frameBytes <= st.st_size; at += frameBytes) {
                if (ReadAt(fd, frame.data(), frameBytes, at) != frameBytes)
                    break;
                const uchar* f = frame.data();
                if (bigEndian(f) == 0 || bigEndian(f + 8) != bigEndian(header + 16)
                    || bigEndian(f + 12) != bigEndian(header + 20))
                    break;
                checksum(f, 8, big, &s0, &s1);
                checksum(f + kFrameHeaderBytes, qsizetype(size), big, &s0, &s1);
                if (s0 != bigEndian(f + 16) || s1 != bigEndian(f + 20))
                    break;
                if (bigEndian(f) == 1)
                    pending.push_back(bigEndian(f + kFrameHeaderBytes + kTokenOffset));
                else
                    otherPages = true;
                pendingImages[bigEndian(f)] = at + kFrameHeaderBytes;
                if (bigEndian(f + 4) == 0)
                    continue;
                // A commit: what came before it holds.
                out.committed = true;
                out.pages = bigEndian(f + 4);
                for (const auto& [page, image] : pendingImages)
                    out.images[page] = image;
                pendingImages.clear();
                out.carried.insert(pending.begin(), pending.end());
                if (!pending.empty()) {
                    const quint32 token = pending.back();
                    if (!otherPages && token != 0 && (first || (before && *before != token)))
                        out.given.insert(token);
                    before = token;
                }
                first = false;
                pending.clear();
                otherPages = false;
            }
        }
    }
    ::close(fd);
    return out;
}

// The token the file holds as it lies (its header, the log aside); nullopt
// where the header cannot be read.
std::optional<quint32> fileToken(const QString& path)
{
    const std::optional<QByteArray> head = ReadFileHead(path, 100);
    if (!head || head->size() < 100)
        return std::nullopt;
    return bigEndian(reinterpret_cast<const uchar*>(head->constData()) + kTokenOffset);
}

quint32 tokenOf(sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    quint32 token = 0;
    if (sqlite3_prepare_v2(handle, "PRAGMA main.application_id", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        token = quint32(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return token;
}

bool writeToken(sqlite3* handle, quint32 token)
{
    const QByteArray sql = "PRAGMA main.application_id = " + QByteArray::number(qint32(token));
    return sqlite3_exec(handle, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool writable(sqlite3* handle)
{
    return sqlite3_db_readonly(handle, "main") == 0 && sqlite3_get_autocommit(handle) != 0;
}


// The log beside the connection's database.
QString logOf(sqlite3* handle)
{
    return QString::fromUtf8(sqlite3_db_filename(handle, "main")) + QStringLiteral("-wal");
}

// What the start of a log says of it: its salts (they change each time
// the log starts afresh), and the first frame's token where that frame is
// a committed image of the first page alone (how a token's write starts a
// log); 0 where it is not.
struct LogStart {
    QByteArray salts;
    quint32 firstToken = 0;
};

LogStart logStart(const QString& logPath)
{
    LogStart start;
    const int fd = ::open(QFile::encodeName(logPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return start;
    uchar head[kLogHeaderBytes + kFrameHeaderBytes + kTokenOffset + 4];
    const qsizetype got = ReadAt(fd, head, sizeof head, 0);
    ::close(fd);
    if (got < kLogHeaderBytes)
        return start;
    start.salts = QByteArray(reinterpret_cast<const char*>(head + 16), 8);
    const uchar* frame = head + kLogHeaderBytes;
    if (got == qsizetype(sizeof head) && bigEndian(frame) == 1 && bigEndian(frame + 4) != 0
        && std::memcmp(frame + 8, head + 16, 8) == 0)
        start.firstToken = bigEndian(frame + kFrameHeaderBytes + kTokenOffset);
    return start;
}

// Per log: the salts of the log last seen to say whose it is.
QMutex provenMutex;
std::map<QString, QByteArray> provenLogs; // under provenMutex

// Whether the log beside the connection's file says whose it is: it starts
// with the write of the token the file holds as it lies (a renewal whose
// checkpoint took the log before it in whole, this copy's or another's), so
// that the file is the state the log was started on, or one it has taken
// in since. A log started by an ordinary commit (after another program's
// checkpoint took the log in), or whose first token is not yet in the file
// (a reader kept the renewal's checkpoint from taking it in), does not:
// an older copy of the file can hold the token the file holds.
bool logSaysWhose(sqlite3* handle)
{
    const QString log = logOf(handle);
    const LogStart start = logStart(log);
    if (start.salts.isEmpty())
        return true; // no log: nothing to tell
    {
        const QMutexLocker lock(&provenMutex);
        if (provenLogs[log] == start.salts)
            return true;
    }
    if (start.firstToken == 0 || fileToken(QString::fromUtf8(sqlite3_db_filename(handle, "main"))) != start.firstToken)
        return false;
    const QMutexLocker lock(&provenMutex);
    provenLogs[log] = start.salts;
    return true;
}

// The connections that keep the log's token: the program's writers of the
// project (KeepLogToken), each until SQLite closes it.
QMutex keepersMutex;
std::set<sqlite3*> keepers; // under keepersMutex

void forgetKeeper(void* handle)
{
    const QMutexLocker lock(&keepersMutex);
    keepers.erase(static_cast<sqlite3*>(handle));
}

bool keepsToken(sqlite3* handle)
{
    const QMutexLocker lock(&keepersMutex);
    return keepers.count(handle) > 0;
}

void keeperMarker(sqlite3_context* ctx, int, sqlite3_value**)
{
    sqlite3_result_null(ctx);
}

// The token's own writes are not checkpointed again from within themselves.
thread_local bool writingToken = false;

// See LogChangesNothing.
bool changesNothing(const QString& path, const LogTokens& log)
{
    if (log.pageSize == 0 || log.images.empty())
        return false;
    const int size = int(log.pageSize);
    const QString logPath = path + QStringLiteral("-wal");
    const int fd = ::open(QFile::encodeName(logPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray image(size, '\0');
    bool same = true;
    for (const auto& [page, at] : log.images) {
        const std::optional<QByteArray> filePage = ReadFilePart(path, qint64(page - 1) * size, size);
        if (!filePage || filePage->size() != size || ReadAt(fd, image.data(), size, at) != size) {
            same = false;
            break;
        }
        // The change counter (24), the token (68), the version the counter
        // belongs to and SQLite's own (92).
        const auto differs = [&](int from, int to) {
            return std::memcmp(image.constData() + from, filePage->constData() + from, size_t(to - from)) != 0;
        };
        if (page == 1 ? differs(0, 24) || differs(28, 68) || differs(72, 92) || differs(100, size) : differs(0, size)) {
            same = false;
            break;
        }
    }
    ::close(fd);
    const std::optional<QByteArray> beyond = ReadFilePart(path, qint64(log.pages) * size, 1);
    const std::optional<QByteArray> last = ReadFilePart(path, qint64(log.pages) * size - 1, 1);
    return same && beyond && beyond->isEmpty() && last && last->size() == 1;
}

} // namespace

LogVerdict JudgeLog(const QString& path)
{
    const LogTokens log = committedTokens(path + QStringLiteral("-wal"));
    if (!log.committed)
        return LogVerdict::NoLog;
    const std::optional<QByteArray> head = ReadFileHead(path, 100);
    if (!head || head->size() < 100)
        return LogVerdict::Silent;
    const auto* h = reinterpret_cast<const uchar*>(head->constData());
    const quint32 filePageSize = (quint32(h[16]) << 8 | h[17]) == 1 ? 65536 : (quint32(h[16]) << 8 | h[17]);
    if (filePageSize != log.pageSize)
        return LogVerdict::NotThisFiles;
    if (log.carried.empty() || (log.carried.size() == 1 && *log.carried.begin() == 0))
        return LogVerdict::Silent;
    // A file without a token (0: made before the token, or by another
    // program) holds none the log gave: it is matched only as another
    // program's file, below.
    const quint32 fileToken = bigEndian(h + kTokenOffset);
    // Only a token the log gave itself ties the file to the state the log
    // was written on.
    if (log.given.count(fileToken))
        return LogVerdict::Belongs;
    // The program wrote the log (it gave tokens) on a state of the file that
    // no token in the file shows: an older copy holding a token carried over
    // cannot be told from the file it was written on.
    if (!log.given.empty())
        return LogVerdict::NotThisFiles;
    // Another program's log: its images carry the token of the file it was
    // written on.
    return log.carried.count(fileToken) ? LogVerdict::Silent : LogVerdict::NotThisFiles;
}

bool LogChangesNothing(const QString& path)
{
    const LogTokens log = committedTokens(path + QStringLiteral("-wal"));
    return log.committed && changesNothing(path, log);
}

void GiveNewLogToken(sqlite3* handle)
{
    quint32 token = 0;
    while (token == 0)
        token = QRandomGenerator::system()->generate();
    writeToken(handle, token);
}

void RenewLogToken(sqlite3* handle)
{
    if (!writable(handle))
        return;
    const quint32 old = tokenOf(handle);
    quint32 token = 0;
    while (token == 0 || token == old)
        token = QRandomGenerator::system()->generate();
    writingToken = true;
    // Only the new token: the old one, written into the log, would match
    // every older copy of the file that holds it too. Kept out by another's
    // write lock (or cancelled), it is renewed at a later commit instead.
    if (!writeToken(handle, token)) {
        writingToken = false;
        return;
    }
    // Never waiting for another program's reader: a log it keeps is not
    // taken in now, and the next commit renews the token again
    // (logSaysWhose).
    NeverWaitForLocks(handle);
    sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    WaitForLocksTheProgramsWay(handle);
    // The new log's first commit, where the checkpoint took the old one in.
    writeToken(handle, token);
    writingToken = false;
}

void KeepLogToken(sqlite3* handle)
{
    {
        const QMutexLocker lock(&keepersMutex);
        keepers.insert(handle);
    }
    // Forgotten as SQLite closes the connection (the destructor of a
    // function only it holds).
    sqlite3_create_function_v2(handle, "nuva_keeps_log_token", 0, SQLITE_UTF8, handle, keeperMarker, nullptr, nullptr,
                               forgetKeeper);
}

bool WritingLogToken()
{
    return writingToken;
}

void LogCommitted(sqlite3* handle, const char* database, int frames)
{
    if (writingToken)
        return;
    const bool main = qstrcmp(database, "main") == 0;
    // The log does not say whose it is (another program's checkpoint let it
    // start afresh with an ordinary commit, or a reader kept the renewal's
    // checkpoint from taking the log in): renewed until it does.
    if (main && keepsToken(handle) && writable(handle) && !logSaysWhose(handle)) {
        RenewLogToken(handle);
        return;
    }
    if (frames < kCheckpointFrames)
        return;
    int inLog = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(handle, database, SQLITE_CHECKPOINT_PASSIVE, &inLog, &copied);
    // The whole log taken in: the next one starts with a token of its own.
    if (rc == SQLITE_OK && inLog == copied && main)
        RenewLogToken(handle);
}
