#include "shell/Database.h"
#include "shell/hold/HeldHandles.h"

#include <QFile>
#include <QUrl>
#include <sqlite3.h>

int OpenSqliteHandle(const QString& path, int flags, sqlite3** handle, QString* refusal)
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
    if (held.asItLies) {
        // The log beside the name is another file's: the file is read as it
        // lies, the log left where it is.
        const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?immutable=1";
        rc = sqlite3_open_v2(uri.constData(), handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    } else {
        rc = sqlite3_open_v2(QFile::encodeName(path).constData(), handle, flags, nullptr);
    }
    if (rc == SQLITE_OK)
        ConfigureHeldSqliteHandle(*handle, std::move(held.hold));
    return rc;
}
