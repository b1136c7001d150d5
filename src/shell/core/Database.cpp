#include "shell/Database.h"
#include "platform/Feedback.h"
#include "platform/FileIdentity.h"
#include "shell/SqliteBounds.h"
#include "platform/NumberFormat.h"
#include "platform/ProjectFileGuard.h"
#include "shell/hold/FileHolders.h"
#include "shell/TableWrites.h"
#include "shell/WriteLock.h"
#include "shell/hold/HeldHandles.h"
#include "shell/hold/ProjectLog.h"
#include "shell/data/NumberChecks.h"
#include "shell/data/RowVisit.h"
#include "shell/data/StoredNumber.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <optional>
#include <QMutex>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Rounds a value that is not near a tie by scaled binary arithmetic: the
// scaled value differs from the scaled decimal form by less than two units in
// its last place, so away from a tie it rounds the same way, and n / 10^d is
// the double nearest to the decimal result (both exact, the division
// correctly rounded). Empty near a tie and for large values: the digits decide.
std::optional<double> roundAwayFromTie(double value, int decimals)
{
    static constexpr double powers[]
        = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimals < 0 || decimals > 15)
        return std::nullopt;
    const double scaled = std::fabs(value) * powers[decimals];
    if (scaled >= 1e15)
        return std::nullopt;
    // The whole part by a conversion (0 <= scaled < 1e15 fits an integer):
    // the same as floor, without a call per value.
    const double whole = double(qint64(scaled));
    const double rest = scaled - whole;
    if (std::fabs(rest - 0.5) <= scaled * 1e-15 + 1e-300)
        return std::nullopt;
    const double n = rest > 0.5 ? whole + 1 : whole;
    if (n == 0)
        return 0.0;
    const double result = n / powers[decimals];
    return value < 0 ? -result : result;
}

// The shortest decimal form of the value (the digits a person would have
// typed: 1.005, not 1.00499999...) rounded as decimal digits, so that a value
// of any size is moved only by the rounding itself. A tie is a form that ends
// in the dropped 5 (that form has no trailing zeros).
double roundByDigits(double value, int decimals, bool halfEven)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    decimals = std::clamp(decimals, -30, 30);
    char sci[40];
    const char* sciEnd = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
    char digits[24];
    int count = 0;
    const char* p = sci;
    for (; p < sciEnd && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exp10 = 0;
    FromCharsC(p + 1 + (p[1] == '+'), sciEnd, exp10);
    const int keep = exp10 + 1 + decimals; // significant digits left after rounding
    if (keep >= count)
        return value; // no more decimals than asked for
    if (keep < 0)
        return 0.0;
    // The dropped part starts with digits[keep].
    const bool tie = digits[keep] == '5' && count == keep + 1;
    bool up = digits[keep] >= '5';
    if (tie && halfEven)
        up = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
    if (keep == 0 && !up)
        return 0.0;
    int last = keep - 1;
    if (up) {
        while (last >= 0 && digits[last] == '9')
            --last;
        if (last < 0) { // 999.. becomes 1000..: one more digit in front
            digits[0] = '1';
            last = 0;
            ++exp10;
        } else {
            ++digits[last];
        }
    }
    // The kept digits D1 D2 .. Dn stand for 0.D1D2..Dn x 10^(exp10 + 1).
    char text[48];
    char* out = text;
    for (int i = 0; i <= last; ++i)
        *out++ = digits[i];
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, exp10 - last).ptr;
    double result = 0;
    FromCharsC(text, out, result);
    return value < 0 ? -result : result;
}

double roundNearest(double value, int decimals, bool halfEven)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    if (const std::optional<double> r = roundAwayFromTie(value, decimals))
        return *r;
    return roundByDigits(value, decimals, halfEven);
}

} // namespace

double RoundHalfAway(double value, int decimals)
{
    return roundNearest(value, decimals, false);
}

double RoundHalfAwayByDigits(double value, int decimals)
{
    return roundByDigits(value, decimals, false);
}

double RoundHalfToEven(double value, int decimals)
{
    return roundNearest(value, decimals, true);
}

namespace {

QString textArg(sqlite3_value* v)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return bytes ? QString::fromUtf8(bytes, sqlite3_value_bytes(v)) : QString();
}

// Code points of a text, each case folded on its own so that a position in
// the folded text is the same character in the text as written.
std::vector<char32_t> foldedCodePoints(const QString& text, std::vector<char32_t>* asWritten = nullptr)
{
    std::vector<char32_t> out;
    out.reserve(size_t(text.size()));
    for (const uint u : text.toUcs4()) {
        const auto c = char32_t(u);
        if (asWritten)
            asWritten->push_back(c);
        out.push_back(QChar::toCaseFolded(c));
    }
    return out;
}

// LIKE with % and _ wildcards over characters (code points: "_" stands for
// one "𝔸" as for one "а"), case folded so that Cyrillic letters match
// regardless of case. An optional escape character as in SQL.
bool likeMatch(const QString& pattern, const QString& text, std::optional<char32_t> escape)
{
    std::vector<char32_t> written;
    const std::vector<char32_t> p = foldedCodePoints(pattern, &written);
    const std::vector<char32_t> t = foldedCodePoints(text);
    // Iterative matcher with backtracking to the last '%'.
    size_t pi = 0, ti = 0;
    std::optional<size_t> starP, starT;
    while (ti < t.size()) {
        if (pi < p.size()) {
            const char32_t pc = p[pi];
            if (escape && written[pi] == *escape) { // the escape itself is exact
                // the next character literally; an escape at the end matches nothing
                if (pi + 1 < p.size() && p[pi + 1] == t[ti]) {
                    pi += 2;
                    ++ti;
                    continue;
                }
            } else if (pc == U'%') {
                starP = pi++;
                starT = ti;
                continue;
            } else if (pc == U'_' || pc == t[ti]) {
                ++pi;
                ++ti;
                continue;
            }
        }
        if (!starP)
            return false;
        pi = *starP + 1;
        ti = ++*starT;
    }
    while (pi < p.size() && p[pi] == U'%')
        ++pi;
    return pi == p.size();
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::optional<char32_t> escape;
    if (argc == 3) {
        const QList<uint> e = textArg(argv[2]).toUcs4();
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = char32_t(e[0]);
    }
    sqlite3_result_int(ctx, likeMatch(textArg(argv[0]), textArg(argv[1]), escape) ? 1 : 0);
}

void roundFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    int decimals = 0;
    if (argc == 2) {
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        decimals = sqlite3_value_int(argv[1]);
    }
    sqlite3_result_double(ctx, RoundHalfAway(sqlite3_value_double(argv[0]), decimals));
}

// Case-folded, with "ё" sorted as "е" the way Russian dictionaries do; the
// folded texts with "ё" kept decide between otherwise equal words.
QString ruSortKey(const QString& folded)
{
    QString key = folded;
    key.replace(QChar(0x0451), QChar(0x0435));
    return key;
}

int ruCollation(void*, int len1, const void* s1, int len2, const void* s2)
{
    const QString a = QString::fromUtf8(static_cast<const char*>(s1), len1).toCaseFolded();
    const QString b = QString::fromUtf8(static_cast<const char*>(s2), len2).toCaseFolded();
    int c = QString::compare(ruSortKey(a), ruSortKey(b), Qt::CaseSensitive);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void execPragma(sqlite3* handle, const char* sql)
{
    sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
}

int busyTimeout = 10000;
std::function<QString(const QString&)> readOnlyCheck;
std::function<void()> fileReplacedHandler;

// A file read as unchanging (a read-only copy in a folder nobody here may
// write, with no write-ahead log beside it): how it was when it was opened.
// Another user who may write the folder can still start changing it; then
// the connection's reads are no longer of one file, and it must be opened
// again (with the log, and the locks, that the writer made).
struct Snapshot {
    QString path;
    FileIdentity id;
    off_t size = 0;
    timespec modified {};
};
QMutex snapshotsMutex;
std::map<QString, Snapshot> snapshots; // by connection name

std::optional<Snapshot> snapshotOf(const QString& path)
{
    struct stat st {};
    const std::optional<FileIdentity> id = IdentityOf(path);
    if (!id || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Snapshot {path, *id, st.st_size, st.st_mtim};
}

// Whether the file is no longer as it was, or a writer has started on it
// (its write-ahead log is there).
bool snapshotChanged(const Snapshot& then)
{
    const std::optional<Snapshot> now = snapshotOf(then.path);
    if (!now || now->id != then.id || now->size != then.size
        || now->modified.tv_sec != then.modified.tv_sec || now->modified.tv_nsec != then.modified.tv_nsec)
        return true;
    struct stat st {};
    return ::stat(QFile::encodeName(then.path + QStringLiteral("-wal")).constData(), &st) == 0;
}

bool anySnapshotChanged()
{
    QMutexLocker lock(&snapshotsMutex);
    return std::any_of(snapshots.begin(), snapshots.end(), [](const auto& s) { return snapshotChanged(s.second); });
}

// Whether another program renamed a new file over the connection's one (or
// removed or renamed the file the connection has open).
bool fileReplaced(sqlite3* handle)
{
    int moved = 0;
    return sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

// The file each open connection of this program has open. A database's
// write-ahead log and shared memory are found by the database's name, so two
// connections on one name read one log: a connection opened on a file
// another program renamed over the project, while a connection on the old
// file is still open, would read the new file through the old file's log
// (and, when it closed, copy that log into the new file). Every connection is
// therefore opened only on the file the open connections on its name have,
// and commits only while that holds.
using FileId = FileIdentity;
struct OpenFile {
    QString name; // the file's name with its links resolved, as SQLite names its log
    std::optional<FileId> id; // none: the file had already left its name when opened
    FileHoldShare hold; // the connection's share in the program's hold of the file
};
QMutex openFilesMutex;
std::map<const sqlite3*, OpenFile> openFiles;

std::optional<FileId> fileIdOf(const QString& path)
{
    return IdentityOf(path);
}

QString resolvedName(const QString& path)
{
    return ResolvedFileName(path);
}

// Whether a connection of this program other than `except` has open a file
// under `name` that is not `id` (the file now under the name).
bool otherFileOpenUnder(const QString& name, const std::optional<FileId>& id, const sqlite3* except)
{
    QMutexLocker lock(&openFilesMutex);
    return std::any_of(openFiles.begin(), openFiles.end(), [&](const auto& entry) {
        return entry.first != except && entry.second.name == name && (!id || entry.second.id != id);
    });
}

// The file at path is not the one the open connections on its name have.
bool replacedUnderOpenConnections(const QString& path)
{
    return otherFileOpenUnder(resolvedName(path), fileIdOf(path), nullptr);
}

// The connection's file is not the one the other connections on its name
// have (or no longer under its name).
bool notTheProjectsFile(sqlite3* handle)
{
    OpenFile own;
    {
        QMutexLocker lock(&openFilesMutex);
        const auto it = openFiles.find(handle);
        if (it == openFiles.end())
            return false;
        own = it->second;
    }
    return !own.id || otherFileOpenUnder(own.name, own.id, handle);
}

void forgetOpenFile(void* handle)
{
    QMutexLocker lock(&openFilesMutex);
    openFiles.erase(static_cast<const sqlite3*>(handle));
}

void openFileMarker(sqlite3_context* ctx, int, sqlite3_value**)
{
    sqlite3_result_null(ctx);
}

// Records the file the connection has open, with its share in the hold of
// the file (taken before the open; for a handle opened elsewhere, now); the
// record goes when SQLite closes the connection (the destructor of a function
// only it holds), after SQLite has closed its descriptors.
void recordOpenFile(sqlite3* handle, FileHoldShare hold)
{
    const char* file = sqlite3_db_filename(handle, "main");
    if (!file || !*file)
        return; // a database in memory
    sqlite3_create_function_v2(handle, "nuva_open_file", 0, SQLITE_UTF8, handle, openFileMarker, nullptr, nullptr,
                               forgetOpenFile);
    OpenFile open {resolvedName(QString::fromUtf8(file)), fileIdOf(QString::fromUtf8(file)), std::move(hold)};
    if (!open.hold) {
        Holders others = Holders::None;
        open.hold = HoldFile(open.name, &others);
    }
    // The name still holds the connection's file after the stat: the id is
    // that file's.
    if (fileReplaced(handle))
        open.id.reset();
    QMutexLocker lock(&openFilesMutex);
    openFiles[handle] = open;
}

} // namespace

FileHoldShare ConnectionFileHold(sqlite3* handle)
{
    QMutexLocker lock(&openFilesMutex);
    const auto it = openFiles.find(handle);
    return it == openFiles.end() ? nullptr : it->second.hold;
}

namespace {

// The log or its index cut short.
bool logCut(HeldLog log)
{
    return log == HeldLog::Cut || log == HeldLog::IndexCut;
}

// The log the connection reads, as the hold finds it now (HeldLogState).
HeldLog heldLogOf(sqlite3* handle)
{
    FileHoldShare hold;
    {
        QMutexLocker lock(&openFilesMutex);
        const auto it = openFiles.find(handle);
        if (it == openFiles.end())
            return HeldLog::AsLocked;
        hold = it->second.hold;
    }
    return HeldLogState(hold);
}

// Whether the log of any connection of this process was found cut short.
bool anyLogCut()
{
    std::vector<FileHoldShare> holds;
    {
        QMutexLocker lock(&openFilesMutex);
        for (const auto& [handle, open] : openFiles)
            holds.push_back(open.hold);
    }
    return std::any_of(holds.begin(), holds.end(),
                       [](const FileHoldShare& hold) { return logCut(HeldLogState(hold)); });
}

// A log cut short by another program is never checkpointed: the frames it
// lost are zeros now, and copied into the file they would destroy it. The
// connection's close leaves it as it is (SQLite's next open finds it short
// and reads the file as it was last checkpointed). Nor is a whole log whose
// index was cut: the next open builds the index again from it.
HeldLog keepCutLog(sqlite3* handle)
{
    const HeldLog log = heldLogOf(handle);
    if (logCut(log))
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return log;
}

// Why this thread's last commit was refused: the log, or (AsLocked) the file.
thread_local HeldLog commitRefusedForLog = HeldLog::AsLocked;

// Every write is committed only while the connection's file is still the one
// under its name, and the one the program's other connections on that name
// have: in write-ahead-log mode SQLite itself would commit into a file
// another program has replaced, and the change would be lost with it. Nor
// while the log beside the name is not the one the hold locked: removed or
// replaced (another copy would build a second log of the file), or cut short
// (the commit would write its frames after a hole of zeros). A refused
// commit is rolled back and fails as SQLITE_CONSTRAINT_COMMITHOOK.
int refuseCommitToReplacedFile(void* handle)
{
    auto* h = static_cast<sqlite3*>(handle);
    commitRefusedForLog = HeldLog::AsLocked;
    if (fileReplaced(h) || notTheProjectsFile(h))
        return 1;
    commitRefusedForLog = keepCutLog(h);
    return commitRefusedForLog == HeldLog::AsLocked ? 0 : 1;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString sqliteText(int code, const QString& message)
{
    return message.isEmpty() ? QString::fromUtf8(sqlite3_errstr(code)) : message;
}

// The text of a failure of SQLite on the file, by its result code.
QString failureText(const QString& path, int code, const QString& message)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Файл %1 заблокирован другой программой (она держит его открытым для записи). "
                              "Повторите попытку позже.")
            .arg(shown(path));
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return QStringLiteral("Файл проекта %1 повреждён: %2").arg(shown(path), sqliteText(code, message));
    case SQLITE_READONLY:
        return QStringLiteral("Файл %1 доступен только для чтения.").arg(shown(path));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("Нет доступа к файлу %1 или к его папке: %2").arg(shown(path), sqliteText(code, message));
    case SQLITE_IOERR:
        return QStringLiteral("Ошибка чтения файла %1: %2").arg(shown(path), sqliteText(code, message));
    case SQLITE_INTERRUPT:
        if (const QString bound = SqliteBoundsStop(); !bound.isEmpty())
            return QStringLiteral("Файл %1 не открыт: %2.").arg(shown(path), bound);
        return QStringLiteral("Открытие файла %1 прервано.").arg(shown(path));
    default:
        return QStringLiteral("Ошибка при открытии базы данных %1: %2").arg(shown(path), sqliteText(code, message));
    }
}

int nativeCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : SQLITE_ERROR;
}

// The first 100 bytes of an SQLite file: "SQLite format 3", the page size, the
// file format versions (2 for a write-ahead log).
struct FileHeader {
    bool walMode = false;
};

const QByteArray kSqliteMagic("SQLite format 3", 16); // with its terminating zero

quint64 headerByte(const QByteArray& head, int i)
{
    return uchar(head[i]);
}

// The page size a database header of 100 bytes declares; 0 when it is no
// valid one (or the header is shorter).
quint64 headerPageSize(const QByteArray& head)
{
    if (head.size() < 100)
        return 0;
    const quint64 size = headerByte(head, 16) << 8 | headerByte(head, 17);
    if (size == 1)
        return 65536;
    return size >= 512 && (size & (size - 1)) == 0 ? size : 0;
}

// Throws when the file at path cannot be an SQLite database; nothing is
// opened through SQLite before this.
FileHeader checkHeader(const QString& path)
{
    if (const QString refusal = FileKindRefusal(path); !refusal.isEmpty())
        throw DatabaseError(refusal);
    const std::optional<QByteArray> read = ReadFileHead(path, 100);
    if (!read)
        throw DatabaseError(QStringLiteral("Нет прав на чтение файла %1").arg(shown(path)));
    const QByteArray& head = *read;
    if (head.isEmpty())
        throw DatabaseError(QStringLiteral("Файл %1 пуст: это не файл проекта.").arg(shown(path)));
    if (!head.startsWith(kSqliteMagic))
        throw DatabaseError(
            QStringLiteral("Файл %1 не является файлом проекта: в нём нет базы данных SQLite.").arg(shown(path)));
    if (headerPageSize(head) == 0)
        throw DatabaseError(
            QStringLiteral("Файл проекта %1 повреждён: заголовок базы данных неполон или испорчен.").arg(shown(path)));
    FileHeader header;
    header.walMode = headerByte(head, 18) == 2 || headerByte(head, 19) == 2;
    return header;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

bool folderWritable(const QString& path)
{
    return ::access(QFile::encodeName(folderOf(path)).constData(), W_OK) == 0;
}

// A name SQLite reads as a URI: "file:" and the path with the characters
// that mean something in a URI escaped.
QString fileUri(const QString& path, const char* query)
{
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) + QLatin1Char('?')
        + QLatin1String(query);
}

void dropConnection(QSqlDatabase& db, const QString& connectionName)
{
    if (db.isOpen())
        db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

// Every statement must compile: the first that names a missing table (or any
// other fault of the schema) is reported.
// With a feedback: the statements compiled are its progress (the file's
// first read is the first step), and its cancel stops the check between two.
void checkStatements(sqlite3* handle, const QString& path, const QStringList& statements, Feedback* feedback)
{
    const qint64 total = statements.size() + 1;
    qint64 done = 0;
    for (const QString& sql : statements) {
        if (feedback) {
            if (feedback->IsCanceled())
                throw DatabaseError(QStringLiteral("Проверка файла %1 отменена").arg(shown(path)));
            feedback->SetProgress(++done, total);
        }
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &statement, nullptr);
        sqlite3_finalize(statement);
        if (rc == SQLITE_OK)
            continue;
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
        static const QString missing = QStringLiteral("no such table: ");
        static const QString missingColumn = QStringLiteral("no such column: ");
        if (message.startsWith(missingColumn))
            throw DatabaseError(QStringLiteral("В файле проекта %1 нет столбца %2.")
                                    .arg(shown(path), message.mid(missingColumn.size())));
        if (message.startsWith(missing)) {
            QString table = message.mid(missing.size());
            if (table.startsWith(QLatin1String("main.")))
                table = table.mid(5);
            throw DatabaseError(QStringLiteral("В файле проекта %1 нет таблицы %2.").arg(shown(path), table));
        }
        if ((rc & 0xff) == SQLITE_ERROR)
            throw DatabaseError(QStringLiteral("Файл %1 не подходит программе: %2").arg(shown(path), message));
        throw DatabaseError(failureText(path, rc, message));
    }
}

enum class Writes { Allowed, None };

// A connection refused because another program replaced the file under the
// project's name while this program has the old file open: the program opens
// the project again first (the failed write's way), then the action is
// repeated on the new file.
DatabaseError replacedOnOpen(const QString& path)
{
    if (fileReplacedHandler)
        fileReplacedHandler();
    return DatabaseError(QStringLiteral("Файл проекта %1 заменён другой программой: действие не выполнено; проект "
                                        "открывается заново, повторите действие.")
                             .arg(shown(path)));
}

void configureHandle(sqlite3* handle, bool readOnly, FileHoldShare hold);

// Opens the connection on the database `name` says (the file's path or its
// address) and gives its SQLite handle; a failure drops the connection and
// throws naming the file.
sqlite3* openedHandle(QSqlDatabase& db, const QString& name, const QString& filePath, const QString& connectionName)
{
    if (!OpenSqlConnection(db, name)) {
        const QSqlError error = db.lastError();
        dropConnection(db, connectionName);
        throw DatabaseError(failureText(filePath, nativeCode(error), error.databaseText()));
    }
    sqlite3* handle = SqliteHandle(db);
    if (!handle) {
        dropConnection(db, connectionName);
        throw DatabaseError(QStringLiteral("Драйвер SQLite недоступен"));
    }
    return handle;
}

QSqlDatabase openChecked(const QString& filePath, const QString& connectionName, OpenMode mode, Writes writes,
                         const QStringList& statements, Feedback* feedback = nullptr, int attempt = 0)
{
    // Why nothing may be written to the file (its rights, its folder's, a
    // file made unchangeable): empty where it may.
    const QString cannotWrite = mode == OpenMode::Create ? QString() : ReadOnlyReason(filePath);
    const bool mayWrite = mode != OpenMode::ReadOnly && cannotWrite.isEmpty();
    // Who else holds the file, and whether the log beside it is the file's,
    // before anything here opens it: the hold is this connection's from now
    // on.
    HeldOpen held = HoldFileToOpen(filePath, mayWrite && writes == Writes::Allowed);
    const FileHoldShare& hold = held.hold;
    const QFileInfo info(filePath);
    if (mode != OpenMode::Create && !info.exists())
        throw DatabaseError(QStringLiteral("Отсутствует файл %1").arg(shown(filePath)));
    // A name that holds no regular file is refused saying what it holds.
    FileHeader header;
    if (info.exists() && (mode != OpenMode::Create || !info.isFile() || info.size() > 0))
        header = checkHeader(filePath);
    const bool readOnly = !mayWrite || held.asItLies;
    // A file this open makes is had by nobody else: it gets its token now,
    // so that its first session's log is known as its own.
    const bool made = mode == OpenMode::Create && (!info.exists() || (info.isFile() && info.size() == 0));

    if (QSqlDatabase::contains(connectionName))
        CloseConnection(connectionName);
    if (replacedUnderOpenConnections(filePath))
        throw replacedOnOpen(filePath);
    std::optional<Snapshot> snapshot;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    // The busy timeout is the first thing the driver sets on the handle.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout);
    QString name = filePath; // the database the connection opens: the file, or its address
    if (readOnly) {
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        // A database with a write-ahead log that this program may not write
        // (its folder or the file itself), with no log beside it, is read as
        // an unchanging file: SQLite would otherwise leave a log and its index
        // beside a file nobody here writes. Should its writer start (another
        // user's program), the read notices (ReadSnapshotChanged).
        // So is a file whose log is another file's (left where it lies).
        const bool immutable = held.asItLies || ReadAsUnchanging(filePath);
        if (immutable) {
            if (!held.asItLies)
                snapshot = snapshotOf(filePath);
            options += QStringLiteral(";QSQLITE_OPEN_URI");
            name = fileUri(QFileInfo(filePath).absoluteFilePath(), "immutable=1");
        } else if (held.logToInspect && QFileInfo::exists(filePath + QStringLiteral("-shm"))) {
            // A gone copy's log that belongs to the file is read with its
            // index left as it is (read, never written).
            options += QStringLiteral(";QSQLITE_OPEN_URI");
            name = fileUri(QFileInfo(filePath).absoluteFilePath(), "readonly_shm=1");
        }
    }
    db.setConnectOptions(options);
    sqlite3* handle = openedHandle(db, name, filePath, connectionName);
    // Functions and collations only: nothing written yet, nothing read (the
    // log is first read by the probe below).
    configureHandle(handle, true, hold);
    // A check before the open is accepted reads a gone copy's log, leaving
    // it and the file as they are.
    if (held.logToInspect && writes == Writes::None && !readOnly)
        InspectWithoutChanging(handle);
    if (!fileReplaced(handle) && notTheProjectsFile(handle)) {
        dropConnection(db, connectionName);
        throw replacedOnOpen(filePath);
    }
    // Read from a file that has been replaced meanwhile: opened again on
    // the file now under the name (checked before the first read, which
    // reads the log under the name, and after it, which may have waited for
    // another program's lock).
    bool replaced = fileReplaced(handle);
    try {
        // A damaged or locked file shows itself on the first read.
        if (!replaced) {
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                throw DatabaseError(
                    failureText(filePath, nativeCode(probe.lastError()), probe.lastError().databaseText()));
        }
        // The log is read: another copy's open may look at this one now.
        held.turn.reset();
        if (replaced || fileReplaced(handle)) {
            if (attempt >= 2)
                throw DatabaseError(QStringLiteral("Файл %1 заменяется другой программой. Повторите попытку позже.")
                                        .arg(shown(filePath)));
            replaced = true;
        }
        if (!replaced)
            checkStatements(handle, filePath, statements, feedback);
        if (!replaced && !readOnly && writes == Writes::Allowed) {
            const int rc = sqlite3_exec(handle, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
            if ((rc & 0xff) == SQLITE_BUSY)
                throw DatabaseError(failureText(filePath, rc, QString()));
            execPragma(handle, "PRAGMA synchronous = NORMAL");
            // The log is this connection's to read from now on: a wait for
            // another program's write lock below sees who holds it.
            HoldLog(hold);
            // The program's first connection on the file, whoever else reads
            // it: the project's token renewed, so that the log written from
            // now on is known as this file's and no earlier copy's.
            if (held.first || made) {
                RenewLogToken(handle);
                LogTokenRenewed(filePath);
            }
            KeepLogToken(handle);
        }
    } catch (...) {
        dropConnection(db, connectionName);
        throw;
    }
    if (replaced) {
        dropConnection(db, connectionName);
        return openChecked(filePath, connectionName, mode, writes, statements, feedback, attempt + 1);
    }
    if (snapshot) {
        QMutexLocker lock(&snapshotsMutex);
        snapshots[connectionName] = *snapshot;
    }
    // The log has been read: it is marked as this program's.
    HoldLog(hold);
    NoteFileVersion(handle);
    SqliteOpenEnded(handle);
    return db;
}

} // namespace

namespace {

void configureHandle(sqlite3* handle, bool readOnly, FileHoldShare hold)
{
    BoundSqliteHandle(handle); // before anything reads the schema
    WaitForLocksTheProgramsWay(handle);
    // Failures carry their extended codes (a file replaced under the
    // connection is one kind of "read only").
    sqlite3_extended_result_codes(handle, 1);
    recordOpenFile(handle, std::move(hold));
    // The commit hook refuses a commit to a replaced file; every committed
    // write names its tables to the pages.
    WatchTableWrites(handle, refuseCommitToReplacedFile);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(handle, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "round", 1, flags, nullptr, roundFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "round", 2, flags, nullptr, roundFunction, nullptr, nullptr);
    RegisterStoredNumberFunction(handle);
    RegisterRowVisitFunction(handle);
    sqlite3_create_collation(handle, "RU", SQLITE_UTF8, nullptr, ruCollation);
    execPragma(handle, "PRAGMA foreign_keys = ON");
    if (!readOnly) {
        execPragma(handle, "PRAGMA journal_mode = WAL");
        execPragma(handle, "PRAGMA synchronous = NORMAL");
    }
}

} // namespace

void ConfigureSqliteHandle(sqlite3* handle, bool readOnly)
{
    configureHandle(handle, readOnly, nullptr);
}

void ConfigureSqliteHandle(sqlite3* handle, bool readOnly, std::shared_ptr<FileHold> hold)
{
    configureHandle(handle, readOnly, std::move(hold));
}

bool CheckFileHolders(const QString& path)
{
    const QString name = resolvedName(path);
    const Holders others = OtherHolders(name);
    if (const QString refusal = HoldersRefusal(path, others); !refusal.isEmpty())
        throw DatabaseError(refusal);
    return others == Holders::UnderThisName;
}

sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

QSqlDatabase OpenConnection(const QString& filePath, const QString& connectionName, OpenMode mode)
{
    return openChecked(filePath, connectionName, mode, Writes::Allowed, {});
}

void CheckDatabaseFile(const QString& filePath, const QStringList& statements, Feedback* feedback)
{
    static QAtomicInt counter;
    const QString name = QStringLiteral("check") + QString::number(counter.fetchAndAddRelaxed(1));
    // The check's statements, the first read of a large schema included,
    // stop at its «Отмена».
    const SqliteOpenCancel cancel([feedback] { return feedback && feedback->IsCanceled(); });
    const qint64 steps = statements.size() + 1;
    if (feedback)
        feedback->SetProgress(0, steps);
    {
        QSqlDatabase db = openChecked(filePath, name, OpenMode::Existing, Writes::None, statements, feedback);
    }
    CloseConnection(name);
    if (feedback)
        feedback->SetProgress(steps, steps);
}

QSqlDatabase OpenUnchangingFile(const QString& filePath, const QString& connectionName)
{
    if (!QFileInfo::exists(filePath))
        throw DatabaseError(QStringLiteral("Отсутствует файл %1").arg(shown(filePath)));
    checkHeader(filePath);
    if (QSqlDatabase::contains(connectionName))
        CloseConnection(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI").arg(busyTimeout));
    sqlite3* handle
        = openedHandle(db, fileUri(QFileInfo(filePath).absoluteFilePath(), "immutable=1"), filePath, connectionName);
    configureHandle(handle, true, nullptr);
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QString text = failureText(filePath, nativeCode(probe.lastError()), probe.lastError().databaseText());
        probe = QSqlQuery();
        dropConnection(db, connectionName);
        throw DatabaseError(text);
    }
    SqliteOpenEnded(handle);
    return db;
}

QString ReadOnlyReason(const QString& path)
{
    if (readOnlyCheck)
        return readOnlyCheck(path);
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return QStringLiteral("нет прав на запись в файл");
    if (!folderWritable(path))
        return QStringLiteral("нет прав на запись в папку %1").arg(shown(folderOf(path)));
    return {};
}

void SetReadOnlyReasonCheck(std::function<QString(const QString& path)> check)
{
    readOnlyCheck = std::move(check);
}

bool ReadAsUnchanging(const QString& path)
{
    if (ReadOnlyReason(path).isEmpty() || QFileInfo::exists(path + QStringLiteral("-wal")))
        return false;
    const std::optional<QByteArray> head = ReadFileHead(path, 20);
    return head && head->size() == 20 && (headerByte(*head, 18) == 2 || headerByte(*head, 19) == 2);
}

bool IsReadOnlyConnection(const QSqlDatabase& db)
{
    sqlite3* handle = db.isOpen() ? SqliteHandle(db) : nullptr;
    return handle && sqlite3_db_readonly(handle, "main") == 1;
}

int BusyTimeoutMs()
{
    return busyTimeout;
}

void SetBusyTimeoutMs(int ms)
{
    busyTimeout = ms;
}

void CloseConnection(const QString& connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen()) {
            // A file replaced under the connection: what the connection
            // committed before goes into the file it belongs to, and the
            // log under the name is emptied, so that the new file is never
            // read through the old file's log.
            sqlite3* handle = SqliteHandle(db);
            if (handle && !logCut(keepCutLog(handle)) && fileReplaced(handle))
                sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            db.close();
        }
    }
    {
        QMutexLocker lock(&snapshotsMutex);
        snapshots.erase(connectionName);
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool OldFileStillOpen(const QString& connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    sqlite3* handle = db.isOpen() ? SqliteHandle(db) : nullptr;
    const char* file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    if (!file || !*file)
        return false;
    const QString path = QString::fromUtf8(file);
    return otherFileOpenUnder(resolvedName(path), fileIdOf(path), handle);
}

bool ReadSnapshotChanged(const QString& connectionName)
{
    QMutexLocker lock(&snapshotsMutex);
    const auto it = snapshots.find(connectionName);
    return it != snapshots.end() && snapshotChanged(it->second);
}

namespace {

// The faults of a statement a user can meet (a table or column the project
// lacks, a query of more columns than SQLite takes) in Russian, the names
// kept; empty for any other text.
QString statementFaultText(const QString& detail)
{
    static const QString noColumn = QStringLiteral("no such column: ");
    static const QString noTable = QStringLiteral("no such table: ");
    static const QRegularExpression tableColumn(QStringLiteral("^table (\\S+) has no column named (\\S+)$"));
    if (detail.startsWith(noColumn))
        return QStringLiteral("в проекте нет столбца %1").arg(detail.mid(noColumn.size()));
    if (detail.startsWith(noTable)) {
        QString table = detail.mid(noTable.size());
        if (table.startsWith(QLatin1String("main.")))
            table = table.mid(5);
        return QStringLiteral("в проекте нет таблицы %1").arg(table);
    }
    if (const QRegularExpressionMatch m = tableColumn.match(detail); m.hasMatch())
        return QStringLiteral("в таблице %1 нет столбца %2").arg(m.captured(1), m.captured(2));
    if (detail.startsWith(QLatin1String("too many columns")))
        return QStringLiteral("в запросе больше столбцов, чем может прочитать база данных");
    return {};
}

// A write refused because the file under the project's name is no longer the
// one the connection has open; the program opens the project again.
QString fileReplacedText(const QString& detail)
{
    if (fileReplacedHandler)
        fileReplacedHandler();
    const QString cause = QStringLiteral("файл проекта заменён другой программой (например, сжат в другой копии "
                                         "программы): изменение не записано; проект открывается заново, повторите "
                                         "изменение");
    return detail.isEmpty() ? cause : cause + QStringLiteral(" (") + detail + u')';
}

// A write refused because the log beside the project is not the one this
// program locked; the program opens the project again.
QString logNotAsLockedText(HeldLog log)
{
    if (fileReplacedHandler)
        fileReplacedHandler();
    if (log == HeldLog::Cut)
        return QStringLiteral("журнал изменений проекта (файл «-wal» рядом с ним) укорочен другой программой: "
                              "изменение не записано, и журнал не переносится в файл проекта, чтобы не испортить его; "
                              "изменения, ещё не перенесённые из журнала в файл, утрачены. Проект открывается заново, "
                              "повторите изменение");
    if (log == HeldLog::IndexCut)
        return QStringLiteral("индекс журнала изменений проекта (файл «-shm» рядом с ним) укорочен другой программой: "
                              "это изменение не записано, но всё записанное раньше цело в журнале (файл «-wal») и "
                              "не утрачено — оно будет прочитано при следующем открытии. Проект открывается заново, "
                              "повторите изменение");
    return QStringLiteral("журнал изменений проекта (файл «-wal» или «-shm» рядом с ним) удалён или заменён другой "
                          "программой: изменение не записано, записанное раньше сохраняется в файле проекта; проект "
                          "открывается заново, повторите изменение");
}

} // namespace

QString SqliteErrorText(int extendedCode, const QString& detail)
{
    QString cause;
    switch (extendedCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        if (anyLogCut()) {
            // The log's index cut short while a statement read through it.
            cause = QStringLiteral("журнал изменений проекта (файл «-wal» или «-shm» рядом с ним) укорочен другой "
                                   "программой: прочитанное неполно; проект открывается заново, повторите действие");
            if (fileReplacedHandler)
                fileReplacedHandler();
            break;
        }
        if (anySnapshotChanged()) {
            // Read as unchanging, and another program has started changing
            // it: the file is whole, the reads were not of one state.
            cause = QStringLiteral("проект изменяется другой программой: прочитанное неполно; проект открывается "
                                   "заново, повторите действие");
            if (fileReplacedHandler)
                fileReplacedHandler();
            break;
        }
        cause = QStringLiteral("файл проекта повреждён");
        break;
    case SQLITE_READONLY:
        if (extendedCode == SQLITE_READONLY_DBMOVED)
            return fileReplacedText(detail);
        // SQLite's own words add nothing the user can act on.
        return QStringLiteral("проект открыт только для чтения: изменения не записываются");
    case SQLITE_CONSTRAINT:
        if (extendedCode == SQLITE_CONSTRAINT_COMMITHOOK) {
            if (const HeldLog log = std::exchange(commitRefusedForLog, HeldLog::AsLocked); log != HeldLog::AsLocked)
                return logNotAsLockedText(log);
            return fileReplacedText(QString());
        }
        if (QString table, column; extendedCode == SQLITE_CONSTRAINT_CHECK && NumberCheckOf(detail, &table, &column))
            return NumberRuleText(table, column);
        if (extendedCode == SQLITE_CONSTRAINT_UNIQUE || extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY)
            cause = QStringLiteral("такое значение уже есть");
        else if (extendedCode == SQLITE_CONSTRAINT_NOTNULL)
            cause = QStringLiteral("не заполнено обязательное поле");
        else
            cause = QStringLiteral("значение нарушает правило данных");
        break;
    case SQLITE_FULL:
        cause = QStringLiteral("на диске нет места");
        break;
    case SQLITE_NOMEM:
        cause = QStringLiteral("недостаточно памяти");
        break;
    case SQLITE_IOERR:
        cause = QStringLiteral("ошибка чтения или записи файла проекта");
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        cause = QStringLiteral("нет доступа к файлу проекта или к его папке");
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Who holds the project, as the wait for its lock found it.
        if (const QString refusal = TakeWriteLockRefusal(); !refusal.isEmpty())
            return refusal;
        return QStringLiteral("Проект сейчас изменяет другая программа или другое действие этой программы. Изменение "
                              "не записано: повторите его, когда там закончат.");
    case SQLITE_ERROR:
        if (const QString fault = statementFaultText(detail); !fault.isEmpty())
            return fault;
        return detail;
    default:
        return detail;
    }
    return detail.isEmpty() ? cause : cause + QStringLiteral(" (") + detail + u')';
}

void SetFileReplacedHandler(std::function<void()> handler)
{
    fileReplacedHandler = std::move(handler);
}

QString SqliteErrorText(sqlite3* handle)
{
    return SqliteErrorText(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)));
}

QString SqlErrorText(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok)
        return error.text();
    return SqliteErrorText(code, error.databaseText());
}

QString DatabaseFileProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("файл отсутствует");
    if (const QString kind = FileKindText(path); !kind.isEmpty())
        return QStringLiteral("это %1, а не обычный файл").arg(kind);
    const std::optional<QByteArray> head = ReadFileHead(path, 100);
    if (!head)
        return QStringLiteral("нет прав на чтение файла");
    if (head->isEmpty())
        return QStringLiteral("файл пуст");
    if (!head->startsWith(kSqliteMagic))
        return QStringLiteral("в файле нет базы данных SQLite");
    const quint64 pageSize = headerPageSize(*head);
    if (pageSize == 0)
        return QStringLiteral("заголовок базы данных неполон или испорчен");
    // A file written with a rollback journal keeps its length in pages in
    // the header, valid while the number beside it matches the change
    // counter.
    const auto word = [&](int at) {
        return headerByte(*head, at) << 24 | headerByte(*head, at + 1) << 16 | headerByte(*head, at + 2) << 8
            | headerByte(*head, at + 3);
    };
    const bool rollback = headerByte(*head, 18) == 1 && headerByte(*head, 19) == 1;
    const quint64 declaredPages = word(28);
    const quint64 length = quint64(info.size());
    if (length % pageSize != 0
        || (rollback && declaredPages > 0 && word(92) == word(24) && declaredPages * pageSize != length))
        return QStringLiteral("файл неполон или испорчен: его длина не та, что записана в заголовке базы данных");
    return {};
}
