/*
 * Decides how a held project file may be opened: others' holds can refuse it, and only a file had
 * alone gets the log beside it judged. The verdict goes back to the caller as flags, and
 * InspectWithoutChanging readies a connection to read a log left as it is. Call places and
 * messages gather in two lists under one mutex until a Take function empties them.
 */
#include "shell/hold/HeldHandles.h"

#include "shell/Database.h"
#include "shell/app/ProjectOwners.h"
#include "shell/hold/ProjectLog.h"

#include <QMutex>
#include <sqlite3.h>

namespace {

QMutex toldMutex;
QStringList toldAtOpen; // under toldMutex
QStringList placesHeld; // under toldMutex

// The place as the program's sources name it, from the folder src/ on.
QString sourcePlace(const std::source_location& from)
{
    // The last "src/" counts, so a parent folder of that name does not lengthen the place; without
    // one the whole path stays.
    const QString file = QString::fromUtf8(from.file_name());
    const qsizetype src = file.lastIndexOf(QLatin1String("src/"));
    return (src < 0 ? file : file.mid(src + 4)) + u':' + QString::number(from.line());
}

} // namespace

HeldOpen HoldFileToOpen(const QString& path, bool mayWrite, std::source_location from)
{
    {
        const QString place = sourcePlace(from);
        const QMutexLocker lock(&toldMutex);
        if (!placesHeld.contains(place))
            placesHeld << place;
    }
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
        // told carries the refusal on failure, but on success a message for the user, queued only
        // if not empty.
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

QStringList TakePlacesThatHeldAFileToOpen()
{
    const QMutexLocker lock(&toldMutex);
    return std::exchange(placesHeld, {});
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
    // Set before the first read: only then does SQLite keep the log's index in its own memory.
    sqlite3_exec(handle, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(handle, 0);
    // The mask cuts an extended code to its primary one: SQLITE_BUSY_RECOVERY, 261, becomes 5,
    // SQLITE_BUSY.
    if ((sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) & 0xff) == SQLITE_BUSY)
        sqlite3_exec(handle, "PRAGMA locking_mode = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(handle, BusyTimeoutMs());
}
