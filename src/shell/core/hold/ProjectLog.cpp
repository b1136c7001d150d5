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

// The tokens of the committed images of the first page in the log at
// logPath, read as SQLite's recovery reads it; false when the log holds no
// committed transaction. *pageSize: the log's page size.
bool committedTokens(const QString& logPath, std::set<quint32>* tokens, quint32* pageSize)
{
    const int fd = ::open(QFile::encodeName(logPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    uchar header[kLogHeaderBytes];
    bool committed = false;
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
            *pageSize = size;
            const qsizetype frameBytes = kFrameHeaderBytes + qsizetype(size);
            std::vector<uchar> frame(static_cast<size_t>(frameBytes));
            std::set<quint32> pending;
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
                    pending.insert(bigEndian(f + kFrameHeaderBytes + kTokenOffset));
                if (bigEndian(f + 4) != 0) { // a commit: what came before it holds
                    committed = true;
                    tokens->insert(pending.begin(), pending.end());
                    pending.clear();
                }
            }
        }
    }
    ::close(fd);
    return committed;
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

void writeToken(sqlite3* handle, quint32 token)
{
    const QByteArray sql = "PRAGMA main.application_id = " + QByteArray::number(qint32(token));
    sqlite3_exec(handle, sql.constData(), nullptr, nullptr, nullptr);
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

// Per log: where it stood when this program last wrote its token into it.
struct TokenWritten {
    QByteArray salts;
    quint32 token = 0;
};
QMutex tokensMutex;
std::map<QString, TokenWritten> tokensWritten; // under tokensMutex

void noteTokenWritten(sqlite3* handle, quint32 token)
{
    const QString log = logOf(handle);
    const LogStart start = logStart(log);
    const QMutexLocker lock(&tokensMutex);
    tokensWritten[log] = {start.salts, token};
}

// Whether the log has started afresh since this program last wrote its
// token into it, without a token no earlier copy of the file holds (a token
// another copy of the program gave it at its start is one).
bool startedWithoutToken(sqlite3* handle)
{
    const QString log = logOf(handle);
    const LogStart start = logStart(log);
    const QMutexLocker lock(&tokensMutex);
    TokenWritten& written = tokensWritten[log];
    if (start.salts.isEmpty() || start.salts == written.salts)
        return false;
    if (start.firstToken != 0 && start.firstToken != written.token) {
        written = {start.salts, start.firstToken};
        return false;
    }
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

} // namespace

LogVerdict JudgeLog(const QString& path)
{
    std::set<quint32> tokens;
    quint32 logPageSize = 0;
    if (!committedTokens(path + QStringLiteral("-wal"), &tokens, &logPageSize))
        return LogVerdict::NoLog;
    const std::optional<QByteArray> head = ReadFileHead(path, 100);
    if (!head || head->size() < 100)
        return LogVerdict::Silent;
    const auto* h = reinterpret_cast<const uchar*>(head->constData());
    const quint32 filePageSize = (quint32(h[16]) << 8 | h[17]) == 1 ? 65536 : (quint32(h[16]) << 8 | h[17]);
    if (filePageSize != logPageSize)
        return LogVerdict::NotThisFiles;
    if (tokens.empty() || (tokens.size() == 1 && *tokens.begin() == 0))
        return LogVerdict::Silent;
    // A file without a token (made before the token, or by another program)
    // is matched by no token: a log that also holds images without one tells
    // nothing (only the owner files can tell); one whose images all carry a
    // token was written on another file.
    const quint32 fileToken = bigEndian(h + kTokenOffset);
    if (fileToken == 0)
        return tokens.count(0) ? LogVerdict::Silent : LogVerdict::NotThisFiles;
    return tokens.count(fileToken) ? LogVerdict::Belongs : LogVerdict::NotThisFiles;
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
    // The old token first: should the log not be taken in whole (a reader
    // keeps it), the file as it lies still has its match in the log.
    writeToken(handle, old);
    writeToken(handle, token);
    // Never waiting for another program's reader: a log it keeps is taken
    // in at a later checkpoint, which renews the token then.
    NeverWaitForLocks(handle);
    sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    WaitForLocksTheProgramsWay(handle);
    writeToken(handle, token);
    writingToken = false;
    noteTokenWritten(handle, token);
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
    // Another program's checkpoint let the log start afresh, and a commit
    // (this one, or that program's) started it without a token.
    if (main && keepsToken(handle) && writable(handle) && startedWithoutToken(handle)) {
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
