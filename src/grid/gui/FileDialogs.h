#pragma once
// Every file dialog of the program is made here. Its list of files tells the
// type and icon of a file by the name alone: the usual look-up reads the
// start of each file, and opening and closing the open project would end the
// locks SQLite holds on it (another program could then take its write-ahead
// log for a stale one and delete it). The dialogs are the program's own, not
// the desktop's, which would read the files just the same.
//
//   QString path = OpenFileOfKind(this, QStringLiteral("xml"), title, filter, current);
#include <QFileDialog>
#include <functional>

class ProgramFileDialog : public QFileDialog {
public:
    explicit ProgramFileDialog(QWidget* parent = nullptr, const QString& caption = QString(),
                               const QString& directory = QString(), const QString& filter = QString());
};

// The counterparts of QFileDialog's getOpenFileName, getSaveFileName (the
// overwrite confirmed) and getExistingDirectory: the chosen path, or empty.
QString OpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
QString SaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                     QString* selectedFilter = nullptr);
QString ExistingFolder(QWidget* parent, const QString& caption, const QString& start);
// An existing file of a kind of files (grid/DialogFolders.h): the dialog
// starts at `current`, else in the folder last used for that kind, and the
// folder of the chosen file is remembered for it. Empty when cancelled.
QString OpenFileOfKind(QWidget* parent, const QString& kind, const QString& caption, const QString& filter,
                       const QString& current = QString());

// Runs a dialog made here; the first chosen path, or empty when it was
// closed without a choice.
QString ChosenFile(QFileDialog& dialog);
// Runs a dialog made here: exec(), or the hook when one is set (tests).
int RunFileDialog(QFileDialog& dialog);
// The hook gets every dialog these functions run, in place of exec(); an
// empty function removes it.
void SetFileDialogHook(std::function<int(QFileDialog&)> hook);
