#pragma once
// The end the system asks for: SIGTERM (a shutdown, the session ending),
// SIGHUP (the terminal or the session gone). The handlers only write a byte
// to a pipe (all a handler may safely do); the window thread reads it and
// calls `end`, which ends the program as the user would. A second request
// while the first is being served calls `end` again; and should the end
// itself not come within `boundSeconds`, the system's alarm ends the process.
#include <QObject>
#include <functional>

// Installs the handlers once; `end` runs in the thread of `context`, and no
// more once `context` is gone.
void EndOnSystemRequest(QObject* context, std::function<void()> end, unsigned boundSeconds = 30);
