#pragma once
// The spreadsheet export of a grid: the rows of the page's statement, read on
// the export's own connection, streamed in one pass into a workbook written
// by libxlsxwriter in constant-memory mode. The layout (merged header and
// footer blocks, formats, column widths, number formats) is decided before the
// first row is written, since a row cannot be changed once the next one has
// begun.
//
// Every file replaces the old one whole (ReplaceFile, platform/ReplaceFile.h).
// .xls and .ods are converted from the written workbook by LibreOffice
// (soffice --headless --convert-to) when it is installed; without it only
// .xlsx is offered.
//
// A cancel stops the rows: what was written is saved, without the footer, the
// AutoFilter, the page header and the page setup, and the result is not ok; a
// cancel before the first row writes no file (the target stays as it was).
// Only a completed file writes the history row of the export.
#include "platform/Job.h"
#include "grid/ExportFileNames.h"
#include "grid/GridExportSnapshot.h"
#include "grid/SheetFormats.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ReplacementTemporary;

class Feedback;

struct ExportOutcome {
    bool ok = false;
    bool canceled = false;
    QString error; // the reason of a failure, in Russian; empty after a cancel
    int dataRows = 0; // data rows written (over every file)
    QStringList files; // files written, a cancelled .xlsx included (a cancel stops a conversion: nothing placed)
    // The change-history row of each completed file when the snapshot names a
    // data module; the window thread writes them (WriteJobHistory).
    std::vector<JobHistoryRow> history;
};

// Writes one file: the header rows, the part's data rows, the footer rows.
ExportOutcome ExportGridFile(const GridExportSnapshot& snapshot, const ExportFilePart& part,
                             const SheetPageSetup* pageSetup = nullptr, Feedback* feedback = nullptr);

// The whole export into folder + stem + extension: the files of
// PlanExportFiles in turn, stopping at the first that fails or is cancelled.
// No record: nothing written, ok.
ExportOutcome ExportGrid(const GridExportSnapshot& snapshot, const QString& folder, const QString& stem,
                         const QString& extension, const SheetPageSetup* pageSetup = nullptr,
                         Feedback* feedback = nullptr);

// What an export's job keeps of a run: the files written (a cancelled one
// included) and the data rows in them.
struct ExportWritten {
    QStringList files;
    int dataRows = 0;
};
Q_DECLARE_METATYPE(ExportWritten)

// The export of ExportGrid as a job. Done and Canceled carry the
// ExportWritten; Failed the reason. The history rows of the completed files
// travel in the result.
std::unique_ptr<Job> MakeGridExportJob(const GridExportSnapshot& snapshot, const QString& folder, const QString& stem,
                                       const QString& extension, std::optional<SheetPageSetup> pageSetup = {});
// The job's result made of an export's outcome (a cancel also says on the
// feedback's status line how many rows were written).
JobResult ExportJobResult(const ExportOutcome& out, Feedback& feedback);
// What the user is told of a cancelled export: no file, or the file that
// keeps the rows written before the cancel.
QString ExportCanceledText(const ExportWritten& written);

// Whether LibreOffice is there to write .xls and .ods.
bool SpreadsheetConverterAvailable();
// ".xlsx", and ".xls" and ".ods" when they can be written.
QStringList ExportFileExtensions();
// The save dialog's filter of those extensions.
QString ExportFileFilter();
// Why only .xlsx is offered (empty when the converter is there).
QString ExportFormatsNote();

// A workbook of another writer placed as the file target the way the export
// places its own: write (given the temporary .xlsx to write; false with the
// reason in error) writes beside the target under a temporary name, or for
// .xls and .ods in a working folder of the replacement's from which
// LibreOffice converts it; the result is then renamed over the old file,
// which stays whole until then. False with the reason in Russian; no
// temporary file is left. The conversion looks at the feedback's cancel
// (null: nobody cancels): cancelled, it is stopped at once and nothing is
// placed (false with no reason).
bool WriteWorkbookFile(const QString& target,
                       const std::function<bool(const ReplacementTemporary& xlsx, QString& error)>& write,
                       QString& error, const Feedback* feedback);
// The reason of a failure of the workbook writer (its error code) in Russian.
QString WorkbookWriterError(int code);
