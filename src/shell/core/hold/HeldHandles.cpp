#include "shell/hold/HeldHandles.h"

#include "platform/ErrorText.h"
#include "platform/ReplaceFile.h"
#include "shell/Database.h"
#include "shell/hold/ProjectLog.h"
#include "shell/hold/ProjectOwners.h"

#include <QFile>
#include <QMutex>
#include <QUrl>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QMutex toldMutex;
QStringList toldAtOpen; // under toldMutex

// The whole of the file from, written to the new file to.
bool copyWhole(const QString& from, const QString& to, QString* reason)
{
    QFile source(from), copy(to);
    if (!source.open(QIODevice::ReadOnly)) {
        *reason = FileErrorText(source);
        return false;
    }
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *reason = FileErrorText(copy);
        return false;
    }
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(piece.data(), piece.size());
        if (got < 0) {
            *reason = FileErrorText(source);
            return false;
        }
        if (got == 0)
            break;
        if (copy.write(piece.constData(), got) != got) {
            *reason = FileErrorText(copy);
            return false;
        }
    }
    if (!copy.flush()) {
        *reason = FileErrorText(copy);
        return false;
    }
    return true;
}

} // namespace


HeldOpen HoldFileToOpen(const QString& path, bool mayWrite)
{
    Holders others = Holders::None;
    HeldOpen open;
    open.hold = HoldFile(ResolvedFileName(path), &others);
    if (const QString refusal = HoldersRefusal(path, others); !refusal.isEmpty())
        throw DatabaseError(refusal);
    // A program of another kind that reads the log makes it a live one.
    open.alone = others == Holders::None && SoleShare(open.hold) && !LogIndexInUse(ResolvedFileName(path));
    if (!open.alone)
        return open; // the log, if any, is a live holder's, or this program's own
    switch (LogVerdictWithOwners(path)) {
    case LogVerdict::NoLog:
        break;
    case LogVerdict::Belongs:
    case LogVerdict::Silent:
        open.logToInspect = true;
        break;
    case LogVerdict::NotThisFiles:
        if (!mayWrite) {
            open.asItLies = true;
            break;
        }
        if (QString told; !SetAsideLogOfAnotherFile(path, &told)) {
            throw DatabaseError(told);
        } else if (!told.isEmpty()) {
            const QMutexLocker lock(&toldMutex);
            toldAtOpen << told;
        }
        break;
    }
    return open;
}

QStringList TakeLogsSetAsideAtOpen()
{
    const QMutexLocker lock(&toldMutex);
    return std::exchange(toldAtOpen, {});
}

void InspectWithoutChanging(sqlite3* handle)
{
    int set = 0;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set);
    sqlite3_exec(handle, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(handle, 0);
    if ((sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) & 0xff) == SQLITE_BUSY)
        sqlite3_exec(handle, "PRAGMA locking_mode = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(handle, BusyTimeoutMs());
}

namespace {

// A handle opened under the hold; inspect: a gone copy's log that belongs
// to the file read leaving it as it is.
int openHeld(const QString& path, int flags, bool inspect, sqlite3** handle, QString* refusal)
{
    *handle = nullptr;
    HeldOpen held;
    try {
        held = HoldFileToOpen(path, (flags & SQLITE_OPEN_READWRITE) != 0);
    } catch (const DatabaseError& e) {
        *refusal = e.text;
        return SQLITE_CANTOPEN;
    }
    int rc = SQLITE_OK;
    const auto openUri = [&](const char* query) {
        const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + query;
        return sqlite3_open_v2(uri.constData(), handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    };
    const bool readOnly = (flags & SQLITE_OPEN_READWRITE) == 0;
    if (held.asItLies) {
        // The log beside the name is another file's: the file is read as it
        // lies, the log left where it is.
        rc = openUri("?immutable=1");
    } else if (readOnly && held.logToInspect && QFile::exists(path + QStringLiteral("-shm"))) {
        // A gone copy's log that belongs to the file is read with its index
        // left as it is (read, never written).
        rc = openUri("?readonly_shm=1");
    } else {
        rc = sqlite3_open_v2(QFile::encodeName(path).constData(), handle, flags, nullptr);
    }
    if (rc != SQLITE_OK)
        return rc;
    ConfigureHeldSqliteHandle(*handle, std::move(held.hold));
    if (inspect && held.logToInspect && sqlite3_db_readonly(*handle, "main") == 0)
        InspectWithoutChanging(*handle);
    return SQLITE_OK;
}

} // namespace

int OpenSqliteHandle(const QString& path, int flags, sqlite3** handle, QString* refusal)
{
    return openHeld(path, flags, false, handle, refusal);
}

int OpenSqliteHandleToInspect(const QString& path, sqlite3** handle, QString* refusal)
{
    return openHeld(path, SQLITE_OPEN_READWRITE, true, handle, refusal);
}

void ConfigureHeldSqliteHandle(sqlite3* handle, FileHoldShare hold)
{
    ConfigureSqliteHandle(handle, true, std::move(hold));
}

PrivateCopy ChangeThroughPrivateCopy(const QString& path, const std::function<void(sqlite3* handle)>& change,
                                     QString* reason)
{
    const HeldOpen held = HoldFileToOpen(path, true);
    if (!held.alone || !held.logToInspect)
        return PrivateCopy::NotNeeded;
    const QString log = path + QStringLiteral("-wal");
    ReplaceError failure;
    const bool made = ReplaceFile(
        path,
        [&](const ReplacementTemporary& temp, QString* why) {
            const QString copy = temp.temporaryPath();
            if (!copyWhole(path, copy, why) || !copyWhole(log, copy + QStringLiteral("-wal"), why))
                return false;
            sqlite3* handle = nullptr;
            const struct Close {
                sqlite3*& handle;
                ~Close() { sqlite3_close(handle); }
            } close{handle};
            QString refusal;
            if (const int rc = OpenSqliteHandle(copy, SQLITE_OPEN_READWRITE, &handle, &refusal); rc != SQLITE_OK) {
                *why = !refusal.isEmpty() ? refusal : QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
                return false;
            }
            change(handle);
            // A file of its own from now on: the gone copy's log, should it
            // outlive the rename, is never replayed into it.
            GiveNewLogToken(handle);
            if (sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
                *why = QString::fromUtf8(sqlite3_errmsg(handle));
                return false;
            }
            return true;
        },
        &failure);
    if (!made) {
        *reason = failure.Reason(path);
        return PrivateCopy::Failed;
    }
    // The changed file holds all the old log held.
    for (const char* companion : {"-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(companion)).constData());
    return PrivateCopy::Made;
}
