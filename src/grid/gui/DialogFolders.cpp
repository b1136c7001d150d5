/*
 * Picks the folder a file dialog opens in, from state shared by the whole process: the project
 * folder and a hash of last folders by kind. RememberDialogFile fills the hash after a dialog, and
 * DialogStart reads it before the next.
 */
#include "grid/DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

QString& projectFolder()
{
    static QString folder;
    return folder;
}

QHash<QString, QString>& lastFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

void SetDialogProjectFolder(const QString& folder)
{
    projectFolder() = folder;
}

QString DialogStart(const QString& kind, const QString& proposed)
{
    // "docs/a.xml" is returned unchanged; "a.xml" goes on to get a folder.
    if (!proposed.isEmpty() && (QFileInfo(proposed).isAbsolute() || proposed.contains(u'/')))
        return proposed;
    QString folder = lastFolders().value(kind);
    // A remembered folder may have been deleted or unmounted since.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = projectFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return proposed.isEmpty() ? folder : QDir(folder).filePath(proposed);
}

QString RememberDialogFile(const QString& kind, const QString& path)
{
    if (!path.isEmpty())
        lastFolders().insert(kind, QFileInfo(path).absolutePath());
    return path;
}
