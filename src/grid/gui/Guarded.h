#pragma once
// How a button, menu item or key of any window runs its command: one rule for
// the program. A database error (a refused post, a rule's message) is shown
// with its text, the wait cursor taken back first; the silent abort
// (AbortOperation: the user said no, a rule stopped the post and has spoken)
// ends the command without a word; any other failure is shown in Russian
// (platform/ErrorText.h). Nothing a command throws reaches the event loop.
#include <functional>

void RunGuarded(const std::function<void()>& command);
