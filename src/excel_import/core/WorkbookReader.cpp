#include "excel_import/WorkbookReader.h"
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
    if (const QString refusal = reader ? QString() : OpenProjectRefusal(path); !refusal.isEmpty())
        throw WorkbookError(refusal);
    if (!reader)
        throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": формат файла не поддерживается "
                                           "(читаются файлы .xlsx, .xlsm, .ods и .xls).")
                                .arg(path));
    try {
        return reader->readFirstSheet(path, options);
    } catch (const CellBlockFull& full) {
        throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, full.cause));
    }
}
