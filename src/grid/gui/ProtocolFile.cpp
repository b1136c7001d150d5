/*
 * Asks where to save a protocol and writes it as a text file, reporting a failed write in a
 * message box. The path from AskProtocolFile goes to SaveProtocolFile, which completes it through
 * ProtocolFilePath.
 */
#include "grid/ProtocolFile.h"

#include "grid/DialogFolders.h"
#include "grid/FileDialogs.h"
#include "platform/TextFile.h"
#include "shell/Functions.h"

#include <QFileInfo>

QString AskProtocolFile(QWidget* parent, const QString& title, const QString& proposed)
{
    const QString kind = QStringLiteral("text");
    ProgramFileDialog dialog(parent, title, DialogStart(kind, proposed), QStringLiteral("Текстовые файлы (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    return RememberDialogFile(kind, ChosenFile(dialog));
}

QString ProtocolFilePath(const QString& path)
{
    // "list" becomes "list.txt", while "list.csv" stays; "a.b/list" has an empty suffix too and
    // becomes "a.b/list.txt".
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QStringLiteral(".txt");
}

bool SaveProtocolFile(const QString& path, const std::function<void(const QString& file)>& write)
{
    // An empty path is a cancelled dialog, so no message is shown.
    if (path.isEmpty())
        return false;
    try {
        write(ProtocolFilePath(path));
        return true;
    } catch (const TextFileError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return false;
    }
}

bool SaveProtocolFile(const QString& path, const QStringList& lines)
{
    return SaveProtocolFile(path, [&lines](const QString& file) { WriteTextLines(file, lines); });
}
