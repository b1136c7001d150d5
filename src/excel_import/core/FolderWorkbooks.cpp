#include "excel_import/FolderWorkbooks.h"

#include <QDir>
#include <QFileInfo>

#include "excel_import/WorkbookReader.h"
#include "platform/Feedback.h"
#include "platform/ProjectFileGuard.h"

FolderWorkbooks ListFolderWorkbooks(const QString& folder, const Feedback* feedback)
{
    FolderWorkbooks out;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& f : entries) {
        if (feedback && feedback->IsCanceled()) {
            out.canceled = true;
            break;
        }
        const QString name = f.fileName();
        const QString lower = name.toLower();
        const bool spreadsheetLike = lower.contains(QLatin1String(".xls")) || lower.contains(QLatin1String(".ods"));
        if (!spreadsheetLike || !FileKindRefusal(f.filePath()).isEmpty()) // a link to a pipe or a device too
            continue;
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
    return out;
}
