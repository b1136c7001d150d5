#pragma once
// The program's run from its objects' creation to the end of its message
// loop, with the exit status: 0 after a run the user ended, non-zero when
// the start failed (no address classifier, a file that cannot be opened, any
// other error), whose reason the user has been shown in Russian.
#include "shell/forms/StartUp.h"

int StartProgram(StartUpOptions options);

// The message shown for an error that reached the top of the start.
QString StartFailureMessage(const std::exception* e);
