#pragma once
// The modal message boxes of the window program behind ShowMessageBox.

// Installs them as the handler of ShowMessageBox: a modal box with the
// application title as caption, owned by the active window. Called from a
// worker thread the box is shown in the user-interface thread while the
// worker waits.
void InstallMessageBoxes();
