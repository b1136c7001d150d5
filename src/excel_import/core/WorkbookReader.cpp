/*
 * Picks a workbook reader by file extension and runs it, either directly or as a job with progress
 * and cancel. ReadFirstSheet turns a missing file, an unsupported format and a full CellBlock into
 * a WorkbookError with a text for the user. MakeFirstRowsJob wraps that call and maps its
 * exceptions to job results.
 */
#include "excel_import/WorkbookReader.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "platform/ProjectFileGuard.h"

#include <QFileInfo>

std::unique_ptr<WorkbookReader> ReaderForFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm"))
        return MakeXlsxReader();
    if (suffix == QLatin1String("ods"))
        return MakeOdsReader();
    if (suffix == QLatin1String("xls"))
        return MakeXlsReader();
    return nullptr;
}

CellBlock ReadFirstSheet(const QString& path, const WorkbookReadOptions& options)
{
    if (!QFileInfo::exists(path))
        throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": файл не найден.").arg(path));
    // Each reader asks the guard of the open project's files.
    std::unique_ptr<WorkbookReader> reader = ReaderForFile(path);
    // ReadRefusal is asked only when no reader fits the extension; an empty answer falls through
    // to the unsupported-format error.
    if (const QString refusal = reader ? QString() : ReadRefusal(path); !refusal.isEmpty())
        throw WorkbookError(refusal);
    if (!reader)
        throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": формат файла не поддерживается "
                                           "(читаются файлы .xlsx, .xlsm, .ods и .xls).")
                                .arg(path));
    try {
        return reader->readFirstSheet(path, options);
    } catch (const CellBlockFull& full) {
        // Callers such as the job below catch WorkbookError, not CellBlockFull, so the cause is
        // rewrapped with the path.
        throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, full.cause));
    }
}

std::unique_ptr<Job> MakeFirstRowsJob(const QString& path, int maxRows)
{
    return std::make_unique<FunctionJob>([path, maxRows](Feedback& feedback) {
        feedback.SetStatus(QStringLiteral("Чтение книги: ") + QFileInfo(path).fileName());
        // The read is one step: its start and its end are reported, and the
        // reader polls the cancel in between.
        feedback.SetProgress(0, 1);
        WorkbookReadOptions options;
        options.maxRows = maxRows;
        // Holding feedback by reference is enough: options does not outlive this call.
        options.canceled = [&feedback] { return feedback.IsCanceled(); };
        try {
            CellBlock rows = ReadFirstSheet(path, options);
            // A cancel that came after the reader's last poll still drops the rows.
            if (feedback.IsCanceled())
                return JobResult::Canceled();
            feedback.SetProgress(1, 1);
            return JobResult::Done(std::move(rows));
        } catch (const WorkbookCanceled&) {
            return JobResult::Canceled();
        } catch (const WorkbookError& e) {
            return JobResult::Failed(e.text);
        }
    });
}
