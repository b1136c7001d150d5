/*
 * Sorts the files of one folder into workbooks to load and protocol lines for those left out.
 * ListFolderWorkbooks does the work and can run directly without a feedback;
 * MakeFolderWorkbooksJob wraps it as a job that passes its feedback in and hands back the result,
 * partial if cancelled.
 */
#include "excel_import/FolderWorkbooks.h"

#include <QDir>
#include <QFileInfo>

#include "excel_import/WorkbookReader.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "platform/ProjectFileGuard.h"

FolderWorkbooks ListFolderWorkbooks(const QString& folder, Feedback* feedback)
{
    FolderWorkbooks out;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    // Each entry is reported, and a cancel given at a report stops the
    // listing before the next (also after the last).
    const auto stopped = [&](qsizetype done) {
        // With three entries the reported progress runs 0, 1, 2, 3: the count is of entries
        // finished before the report.
        if (!feedback)
            return false;
        feedback->SetProgress(done, entries.size());
        return feedback->IsCanceled();
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if ((out.canceled = stopped(i)))
            break;
        const QFileInfo& f = entries[i];
        const QString name = f.fileName();
        const QString lower = name.toLower();
        // The test is "contains" and not "ends with", so that "a.xlsb" and the lock file
        // ".~lock.a.xlsx#" get this far and receive a line saying why they are skipped. Other
        // files are passed over silently.
        const bool spreadsheetLike = lower.contains(QLatin1String(".xls")) || lower.contains(QLatin1String(".ods"));
        if (!spreadsheetLike || !FileKindRefusal(f.filePath()).isEmpty()) // a link to a pipe or a device too
            continue;
        // Lock files are tested before hidden ones, because ".~lock." also begins with a dot and
        // would otherwise get the hidden-file line.
        if (name.startsWith(QLatin1String("~$")) || name.startsWith(QLatin1String(".~lock."))) {
            out.skipped << QStringLiteral("Файл пропущен: %1 (файл блокировки открытой книги)").arg(name);
        } else if (name.startsWith(u'.') || f.isHidden()) {
            out.skipped << QStringLiteral("Файл пропущен: %1 (скрытый файл)").arg(name);
        } else if (!ReaderForFile(f.filePath())) {
            out.skipped << QStringLiteral("Файл пропущен: %1 (формат файла не поддерживается)").arg(name);
        } else {
            out.files << f.filePath();
        }
    }
    // Reports the full count after the last entry; skipped when the loop already stopped at a
    // cancel.
    if (!out.canceled)
        out.canceled = stopped(entries.size());
    return out;
}

std::unique_ptr<Job> MakeFolderWorkbooksJob(const QString& folder)
{
    // The folder is captured by value, since the job may run after the caller's string is gone.
    return std::make_unique<FunctionJob>([folder](Feedback& feedback) {
        feedback.SetStatus(QStringLiteral("Поиск книг в папке"));
        const FolderWorkbooks found = ListFolderWorkbooks(folder, &feedback);
        return found.canceled ? JobResult::Canceled(found) : JobResult::Done(found);
    });
}
