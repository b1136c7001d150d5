/*
 * Puts a yes/no question in a message box; every answer except IDNO confirms.
 */
#include "shell/app/MessageBoxPrompt.h"

#include "shell/Functions.h"

bool MessageBoxPrompt::confirm(const QString& question)
{
    return ShowMessageBox(question, MSG_QUESTION) != IDNO;
}
