#pragma once
// The row loop of every import kind: each kind says only how it handles one
// row (find it, check and convert its cells, write it, say its protocol
// line); the loop runs the rows, polls the cancel, skips the rows with an
// error value in a mapped cell, and shows the progress, and StoreImportRow
// keeps each row whole or not at all.
#include <QString>
#include <functional>

class ImportRun;

// What became of a row: shown (it was handled; the label counts it),
// passed over without a word on the label (refused before its write), or
// the last one of the run (nothing after it can be loaded).
enum class RowEnd { Passed, Shown, Stop };

// Whether the loop skips a row with an error value (#N/A) in a mapped cell,
// its protocol line said, or the kind reads such cells itself.
enum class ErrorCells { Skip, Read };

// Runs handle over the rows from the request's first row on, while below the
// sheet's last row and the user has not canceled; each row is the run's
// current one first. At the end the label shows the row the loop stopped at.
void ImportRowLoop(ImportRun& run, ErrorCells errorCells, const std::function<RowEnd(int row)>& handle);
inline void ImportRowLoop(ImportRun& run, const std::function<RowEnd(int row)>& handle)
{
    ImportRowLoop(run, ErrorCells::Skip, handle);
}

// Stores a row whole or not at all: write runs in the row's savepoint (see
// ImportRun::beginRow for addsOnly), which is released after it; the row is
// counted as stored. When write throws DatabaseError, what the row wrote is
// undone and refused gets the error's text (to say the row's protocol line).
// Returns whether the row was stored.
bool StoreImportRow(ImportRun& run, bool addsOnly, const std::function<void()>& write,
                    const std::function<void(const QString& error)>& refused);
