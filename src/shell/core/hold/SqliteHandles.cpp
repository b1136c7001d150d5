#include "shell/Database.h"
#include "shell/hold/HeldHandles.h"

#include <QFile>
#include <QUrl>
#include <sqlite3.h>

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
    } else if (readOnly && ReadAsUnchanging(path)) {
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
