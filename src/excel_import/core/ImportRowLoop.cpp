/*
 * Runs the rows of an import through a handler and brackets the write of one row with begin,
 * commit or rollback. A handler can pass its write step to StoreImportRow, which turns a
 * DatabaseError into a false result, so the loop can go on to the next row.
 */
#include "excel_import/ImportRowLoop.h"

#include "excel_import/ImportRun.h"
#include "shell/Database.h"

void ImportRowLoop(ImportRun& run, ErrorCells errorCells, const std::function<RowEnd(int row)>& handle)
{
    int row = run.request.firstRow;
    for (; row < run.lastRow() && !run.canceled(); ++row) {
        run.currentRow = row;
        // A row skipped here never reaches handle and leaves the progress label as it was.
        if (errorCells == ErrorCells::Skip && run.skipsErrorCell(row))
            continue;
        const RowEnd end = handle(row);
        if (end == RowEnd::Shown)
            run.showRow(row);
        else if (end == RowEnd::Stop)
            row = run.lastRow(); // the loop ends after this row
    }
    // The label ends on the row the loop stopped at.
    run.showRow(row, true);
}

bool StoreImportRow(ImportRun& run, bool addsOnly, const std::function<void()>& write,
                    const std::function<void(const QString& error)>& refused)
{
    run.beginRow(addsOnly);
    try {
        write();
        run.commitRow();
    } catch (const DatabaseError& e) {
        // The undo comes before refused, so the callback runs with the row already gone. Other
        // exceptions pass through with the row still open, and ~ImportRun undoes it.
        run.rollbackRow();
        refused(e.text);
        return false;
    }
    run.countStored();
    return true;
}
