#include "shell/Database.h"
#include "shell/hold/HeldHandles.h"

#include <QFile>
#include <sqlite3.h>

int OpenSqliteHandle(const QString& path, int flags, sqlite3** handle, QString* refusal)
{
    *handle = nullptr;
    FileHoldShare hold;
    try {
        hold = HoldFileToOpen(path);
    } catch (const DatabaseError& e) {
        *refusal = e.text;
        return SQLITE_CANTOPEN;
    }
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), handle, flags, nullptr);
    if (rc == SQLITE_OK)
        ConfigureHeldSqliteHandle(*handle, std::move(hold));
    return rc;
}
