#include "grid/FileDialogs.h"
#include "grid/DialogFolders.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace {

// Icons and types told by the file's name (and whether it is a folder),
// never by its contents.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return icon(Folder);
        const QMimeType mime = byName(info);
        return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), icon(File)));
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QAbstractFileIconProvider::type(info);
        const QMimeType mime = byName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeType byName(const QFileInfo& info) const
    {
        const QList<QMimeType> types = mimes_.mimeTypesForFileName(info.fileName());
        return types.isEmpty() ? mimes_.mimeTypeForName(QStringLiteral("application/octet-stream")) : types.first();
    }
    QMimeDatabase mimes_;
};

QAbstractFileIconProvider* nameOnlyIcons()
{
    // Shared by every dialog and never destroyed before them: a dialog's
    // listing thread may still ask it while the dialog closes.
    static NameOnlyIconProvider provider;
    return &provider;
}

std::function<int(QFileDialog&)>& dialogHook()
{
    static std::function<int(QFileDialog&)> hook;
    return hook;
}

} // namespace

// The dialog is made on the root folder: its list starts at once, with
// Qt's own provider, before this one can be set. The folder asked for is
// listed after, by the provider that reads nothing.
ProgramFileDialog::ProgramFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                                     const QString& filter)
    : QFileDialog(parent, caption, QDir::rootPath(), filter)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setIconProvider(nameOnlyIcons());
    const QString start = directory.isEmpty() ? DialogStart(QStringLiteral("file")) : directory;
    const QFileInfo info(start);
    if (info.isDir()) {
        setDirectory(start);
    } else {
        setDirectory(info.absolutePath());
        selectFile(info.fileName());
    }
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    ProgramFileDialog dialog(parent, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return ChosenFile(dialog);
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                     QString* selectedFilter)
{
    ProgramFileDialog dialog(parent, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    const QString path = ChosenFile(dialog);
    if (!path.isEmpty() && selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return path;
}

QString OpenFileOfKind(QWidget* parent, const QString& kind, const QString& caption, const QString& filter,
                       const QString& current)
{
    return RememberDialogFile(kind, OpenFileName(parent, caption, DialogStart(kind, current), filter));
}

QString ExistingFolder(QWidget* parent, const QString& caption, const QString& start)
{
    ProgramFileDialog dialog(parent, caption, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return ChosenFile(dialog);
}

QString ChosenFile(QFileDialog& dialog)
{
    if (RunFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

int RunFileDialog(QFileDialog& dialog)
{
    return dialogHook() ? dialogHook()(dialog) : dialog.exec();
}

void SetFileDialogHook(std::function<int(QFileDialog&)> hook)
{
    dialogHook() = std::move(hook);
}
