/*
 * Sends a test's rows through an .xlsx file on disk and the import worker, and returns the
 * protocol lines of that load alone.
 */
#include "WorkbookLoad.h"

#include "WorkbookFixtures.h"

QStringList WorkbookLoad::load(int kind, const QList<QVariantList>& rows, const std::vector<Relation>& relations,
                               const std::function<void(ImportRequest&)>& tweak)
{
    ImportRequest request;
    request.kind = kind;
    request.workbookPath = files.filePath(QStringLiteral("kind%1.xlsx").arg(kind));
    request.relations = relations;
    // The tweak runs before the file is written, so a workbookPath it changes is used for writing
    // and reading alike.
    if (tweak)
        tweak(request);
    WriteSheetXlsx(request.workbookPath, rows);
    const qsizetype before = feedback.Protocol().size();
    result = RunImport(path, session(), request, feedback);
    return feedback.Protocol().mid(before);
}
