/*
 * Runs one user command behind a set of catch clauses, so that a failure ends this command with a
 * message, or silently after an abort, instead of unwinding further.
 */
#include "grid/Guarded.h"

#include "platform/ErrorText.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/AbortOperation.h"

#include <QApplication>

void RunGuarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const DatabaseError& e) {
        QApplication::restoreOverrideCursor();
        ShowMessageBox(e.text, MSG_ERROR);
    } catch (const AbortOperation&) {
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ShowMessageBox(ExceptionText(e), MSG_ERROR);
    }
}
