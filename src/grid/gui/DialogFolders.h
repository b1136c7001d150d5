#pragma once
// Where a file dialog opens when its caller names no folder: the folder last
// used for that kind of file in this run, else the open project's folder,
// else the user's home folder (never the program's folder).
//
// OpenFileOfKind (grid/FileDialogs.h) opens a file of a kind this way.
#include <QString>

// The open project's folder (the main window sets it when a project opens).
void SetDialogProjectFolder(const QString& folder);
// The start of a dialog for a kind of file: `proposed` as it stands when it
// names a folder; a bare file name is put into the folder of the kind.
QString DialogStart(const QString& kind, const QString& proposed = QString());
// Remembers the folder of a chosen file (none: nothing) and returns the path.
QString RememberDialogFile(const QString& kind, const QString& path);
