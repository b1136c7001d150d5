/*
 * Keeps the two row numbers consistent, works out which area a parcels import covers, and runs a
 * list of workbooks in order. RunImports copies the pattern request for each file, hands it to
 * runOne and gathers the results into one summary.
 */
#include "excel_import/ImportSession.h"

#include <QFileInfo>

#include "platform/Feedback.h"
#include "shell/data/SqlStatement.h"

void RowNumbers::setHeader(int row)
{
    // The header stops at 98 to leave room for a first row of at most 99. A header of 120 becomes
    // 98 and moves a first row of 2 to 99; a header of 5 leaves a first row of 10 alone.
    header_ = std::clamp(row, 1, 98);
    if (first_ <= header_)
        first_ = header_ + 1;
}

bool RowNumbers::setFirst(int row)
{
    if (row <= header_ || row > 99)
        return false;
    first_ = row;
    return true;
}

ParcelsLaunch PrepareParcelsLaunch(sqlite3* db, const QString& frameCode)
{
    ParcelsLaunch l;
    // Two characters followed by eleven zeros name a region and nothing below it, so such a code
    // counts as no area chosen.
    const bool regionOnly = frameCode.size() == 13 && frameCode.mid(2) == QLatin1String("00000000000");
    l.kladrCode = frameCode.isEmpty() || regionOnly ? QString() : frameCode;
    l.wholeRegion = l.kladrCode.isEmpty();
    // One row looked for, never a count of them.
    l.dataExists = l.wholeRegion
        ? QueryValue(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels)")).toInt() != 0
        : QueryValue(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels WHERE KLADR = ?)"), {l.kladrCode}).toInt()
            != 0;
    return l;
}

ImportRunSummary RunImports(const QStringList& files, const ImportRequest& pattern, bool dataExists,
                            const std::function<LoadChoice()>& ask,
                            const std::function<ImportResult(const ImportRequest&)>& runOne, Feedback& feedback)
{
    ImportRunSummary summary;
    bool replace = false;
    // With nothing stored or no files there is nothing to ask, and the load only adds.
    if (dataExists && !files.isEmpty()) {
        const LoadChoice choice = ask();
        if (choice == LoadChoice::Cancel) {
            summary.canceled = true;
            return summary;
        }
        replace = choice == LoadChoice::Replace;
    }
    for (const QString& file : files) {
        feedback.AddProtocolLine(QStringLiteral("*** Загрузка файла: ") + QFileInfo(file).fileName());
        ImportRequest request = pattern;
        request.workbookPath = file;
        // The count rises after each run, so it is 0 for the first workbook only; deleting again
        // would remove what the earlier workbooks loaded.
        request.deleteFirst = replace && summary.workbooks == 0;
        const ImportResult result = runOne(request);
        ++summary.workbooks;
        summary.storedRows += result.storedRows;
        if (!result.refusal.isEmpty())
            summary.errors << result.refusal;
        else if (!result.error.isEmpty())
            summary.errors << result.error;
        // A refusal ends the whole run, while a plain error is noted and the next workbook still
        // gets its turn.
        if (result.canceled || !result.refusal.isEmpty()) {
            summary.canceled = result.canceled;
            break;
        }
    }
    return summary;
}
