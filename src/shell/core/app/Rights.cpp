/*
 * Asks ChangeRefusal whether the change is barred; a non-empty answer is shown and turned into
 * false.
 */
#include "shell/app/Rights.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/Session.h"

bool MayChangeProject(const Session& session, const QSqlDatabase& project)
{
    const QString refusal = ChangeRefusal(session, project);
    if (refusal.isEmpty())
        return true;
    ShowMessageBox(refusal, MSG_INFO);
    return false;
}
