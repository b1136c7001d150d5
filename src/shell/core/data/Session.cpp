/*
 * Decides whether the session may change the project's data and gives the first reason against it,
 * checked in the order: no project, no administrator rights, file open for reading only. An empty
 * text means yes.
 */
#include "shell/data/Session.h"

#include <sqlite3.h>

#include "shell/Database.h"

QString ChangeRefusal(const Session& session, const QSqlDatabase& project)
{
    // A connection that is invalid or closed is passed on as null, so its handle is never asked
    // for.
    return ChangeRefusal(session, project.isValid() && project.isOpen() ? SqliteHandle(project) : nullptr);
}

QString ChangeRefusal(const Session& session, sqlite3* handle)
{
    if (!handle)
        return QStringLiteral("Проект не открыт.");
    if (!session.isAdmin)
        return QStringLiteral("Недостаточно прав: изменять данные проекта может только администратор (admin).");
    // SQLite gives 0 only for a writable database; 1 (read-only) and -1 (no such database) both
    // refuse.
    if (sqlite3_db_readonly(handle, "main") != 0)
        return QStringLiteral("Проект открыт только для чтения: изменить его данные нельзя.");
    return {};
}
