/*
 * Takes one export from a grid snapshot to files: it settles folder, stem and type, asks about
 * existing files, runs the job and turns its outcome into an ExportStepResult. ExportToExcel wraps
 * this for a grid, taking the snapshot and showing the error that ExportToExcelFile only returns.
 * Not ok with an empty error means the user stopped the export, and callers rely on that
 * difference to stay silent.
 */
#include "grid/ExportToExcel.h"

#include "grid/ExcelExport.h"
#include "grid/GridExport.h"
#include "shell/data/Tdm.h"
#include "grid/PexDBGrid.h"
#include "platform/Registry.h"
#include "shell/Functions.h"
#include "shell/data/ChangeHistory.h"

#include "grid/FileDialogs.h"
#include <QDir>
#include <QFileInfo>
#include <optional>

namespace {

QString DialogFile(QWidget* parent, const QString& suggested, const QStringList& extensions)
{
    ProgramFileDialog dialog(parent, QStringLiteral("Сохранить как"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The export asks itself before it replaces a file (every file of a
    // numbered export, not only the chosen one).
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = ExportFileFilter().split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    const QString suggestedType = u'.' + QFileInfo(suggested).suffix().toLower();
    // Filters and extensions are paired by index, so both lists must keep the same order. An
    // unknown type gives -1, which max() turns into the first entry.
    const int selected = std::max(0, int(extensions.indexOf(suggestedType)));
    if (selected < filters.size())
        dialog.selectNameFilter(filters[selected]);
    dialog.setDirectory(QFileInfo(suggested).absolutePath());
    dialog.selectFile(QFileInfo(suggested).fileName());
    QString path = ChosenFile(dialog);
    if (path.isEmpty())
        return {};
    const int chosen = int(filters.indexOf(dialog.selectedNameFilter()));
    // A name typed without an offered type gets that of the selected filter: "report.v2" keeps its
    // ".v2" and the extension is added after it. If the filter is not found, the first extension
    // is used.
    if (!extensions.contains(u'.' + QFileInfo(path).suffix().toLower()))
        path += extensions.value(chosen, extensions.value(0));
    return path;
}

// The type last chosen, when it is still offered; else .xlsx.
QString RememberedType(const QStringList& extensions)
{
    const QString type = ReadUserRegistryValue(QString::fromLatin1(kExportTypeSetting)).toLower();
    return extensions.contains(type) ? type : extensions.value(0);
}

QString RememberedFolder()
{
    const QString folder = ReadUserRegistryValue(QString::fromLatin1(kExportFolderSetting));
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

// Yes when no file of the export exists or the user lets them be replaced.
bool MayReplace(const std::vector<ExportFilePart>& parts)
{
    QStringList existing;
    for (const ExportFilePart& part : parts)
        if (QFileInfo::exists(part.filePath))
            existing << QDir::toNativeSeparators(part.filePath);
    if (existing.isEmpty())
        return true;
    QString text = QStringLiteral("Файл \"%1\" уже существует.").arg(existing.constFirst());
    // With three existing files the text names the first and counts 2 more.
    if (existing.size() > 1)
        text = QStringLiteral("Файлы \"%1\" и еще %2 уже существуют.")
                   .arg(existing.constFirst(), QString::number(existing.size() - 1));
    return ShowMessageBox(text + QStringLiteral("\nЗаменить?"), MSG_QUESTION) == IDYES;
}

} // namespace

ExcelExportWindows& ExcelExportUi()
{
    // Returned by reference, so a function assigned to saveFile serves all later exports.
    static ExcelExportWindows windows{DialogFile};
    return windows;
}

ExportStepResult ExportToExcelFile(const GridExportSnapshot& snapshot, const QString& stemIn, const QString& folderIn,
                                   const SheetPageSetup* pageSetup, QWidget* parent)
{
    // dataRows counts only for a snapshot with a statement; without one the export goes ahead
    // whatever the number is.
    if (snapshot.hasStatement() && snapshot.dataRows <= 0)
        return {true, {}, {}};
    const QStringList extensions = ExportFileExtensions();
    QString stem = stemIn;
    QString folder = folderIn;
    QString extension = RememberedType(extensions);
    if (folder.isEmpty()) {
        const ExcelExportWindows& ui = ExcelExportUi();
        const QString suggested = QDir(RememberedFolder()).filePath(stem + extension);
        // An unset saveFile acts like a cancelled dialog.
        const QString chosen = ui.saveFile ? ui.saveFile(parent, suggested, extensions) : QString();
        if (chosen.isEmpty())
            return {false, {}, {}};
        const QFileInfo info(chosen);
        const QString type = u'.' + info.suffix().toLower();
        // Checked here as well because a replaced saveFile can return any name.
        if (!extensions.contains(type))
            return {false,
                    {},
                    QStringLiteral("Файл \"%1\": такой тип файла не записывается. Выберите один из типов: %2.")
                        .arg(QDir::toNativeSeparators(chosen), extensions.join(QStringLiteral(", ")))};
        extension = type;
        folder = info.absolutePath();
        // Only the last suffix is dropped: "report.v2.xlsx" gives the stem "report.v2" and the
        // type ".xlsx".
        stem = info.completeBaseName();
        // Kept for the next exports; a store that cannot be written only
        // loses the suggestion.
        WriteUserRegistryValue(QString::fromLatin1(kExportFolderSetting), folder);
        WriteUserRegistryValue(QString::fromLatin1(kExportTypeSetting), extension);
    }
    if (!QFileInfo(folder).isDir())
        return {false, {}, QStringLiteral("Папка \"%1\" не найдена.").arg(QDir::toNativeSeparators(folder))};
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // The planned names depend on the row counts, so the question covers each part of a split
    // export. A "no" is returned like a cancel, without an error.
    if (!MayReplace(PlanExportFiles(folder, stem, extension, snapshot.dataRows, snapshot.headerRows(),
                                    snapshot.footerRows(), snapshot.hasStatement())))
        return {false, {}, {}};

    std::optional<SheetPageSetup> setup;
    // The job is handed a copy, not the caller's pointer.
    if (pageSetup)
        setup = *pageSetup;
    auto job = MakeGridExportJob(snapshot, folder, stem, extension, setup);
    const JobHost standalone; // a grid of no data module: the job waited for
    const JobHost& jobs = snapshot.history ? snapshot.history->jobs() : standalone;
    const JobResult result = jobs.run(std::move(job), QStringLiteral("Выгрузка в файл: ") + stem + extension);
    // Called before the outcome is looked at, so canceled and failed jobs pass through it too.
    if (snapshot.history)
        WriteJobHistory(*snapshot.history, result);
    const ExportWritten written = result.Value<ExportWritten>();
    switch (result.outcome) {
    case JobResult::Outcome::Done:
        // Of several files the last is reported. With an empty list the index is -1, and value()
        // falls back to the folder.
        return {true, written.files.value(written.files.size() - 1, folder), {}};
    case JobResult::Outcome::Canceled:
        ShowMessageBox(ExportCanceledText(written), MSG_INFO);
        return {false, {}, {}};
    case JobResult::Outcome::Failed:
        break;
    }
    // Only a failure gets here. If the job gave no reason, a general text names the file as asked
    // for, without any part number.
    return {false,
            {},
            result.error.isEmpty() ? QStringLiteral("Не удалось выгрузить таблицу в файл \"%1\".")
                                         .arg(QDir::toNativeSeparators(folder + stem + extension))
                                   : result.error};
}

bool ExportToExcel(TPexDBGrid& grid, const QString& stem, const QString& folder, const SheetPageSetup* pageSetup)
{
    const ExportStepResult result = ExportToExcelFile(GridExportSnapshotOf(grid), stem, folder, pageSetup, &grid);
    // A cancel has no error text and therefore shows nothing here.
    if (!result.ok && !result.error.isEmpty())
        ShowMessageBox(result.error, MSG_ERROR);
    return result.ok;
}
