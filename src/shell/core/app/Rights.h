#pragma once
// The one check every command that changes the project makes before it
// changes anything: the administrator is logged in and the project is open
// for writing. The enabling of the commands only shows the user the same.
#include <QSqlDatabase>
#include <QString>

#include "shell/data/Session.h" // ChangeRefusal

// Shows the refusal, if there is one; true when the command may go on.
bool MayChangeProject(const Session& session, const QSqlDatabase& project);
