#pragma once
// The modal message boxes of the window program behind ShowMessageBox.

// Installs them as the handler of ShowMessageBox: a modal box with the
// application title as caption, owned by the active window. Only the
// user-interface thread shows them (see ShowMessageBox).
void InstallMessageBoxes();
