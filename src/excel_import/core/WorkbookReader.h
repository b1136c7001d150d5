#pragma once
// Reading the first worksheet of a workbook into a CellBlock: .xlsx and .ods
// by readers of their own that inflate and scan the sheet as a stream (the
// sheet's XML is never held whole), .xls through freexl. Only cell values are
// kept: the stored result of a formula, shared and inline texts, and dates
// recognised by their number format (.ods cells name their type).
//
// Whatever the file, what a reader holds is bounded: a cell outside
// XFD1048576, a cell text longer than 32,767 characters, a part read whole
// (workbook, relationships, styles) above 32 MB, one tag or comment above
// 4 MB and repeat counts of an .ods that would fill more than 16,777,216
// cells are errors of the workbook, told with the limit (ZipXml.h); a sheet
// whose cells and texts would take more than CellBlock::kMaxBytes is refused
// by ReadFirstSheet, whichever the format. An .xls is read in a process of
// its own whose memory is bounded (XlsWorkbook.h); one whose sheets together
// declare more than kMaxXlsDeclaredCells cells, or a value cell outside the
// grid its sheet declares, is refused before freexl opens it, naming the
// sheet and the size it declares.
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "excel_import/CellBlock.h"

class Job;

// A workbook that could not be read; the text is for the user, in Russian.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString& message) : std::runtime_error(message.toStdString()), text(message) { }
    QString text;
};

struct WorkbookReadOptions {
    int maxRows = 0; // rows to read from the top (0: the whole sheet); the reader stops after them
    std::function<bool()> canceled; // polled while reading; a cancel throws WorkbookCanceled
};

class WorkbookCanceled : public std::exception {
public:
    const char* what() const noexcept override { return "canceled"; }
};

class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    // The cells of the first sheet (whichever sheet was active when the
    // workbook was saved). Throws WorkbookError or WorkbookCanceled.
    virtual CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) = 0;
};

std::unique_ptr<WorkbookReader> MakeXlsxReader();
std::unique_ptr<WorkbookReader> MakeOdsReader();
std::unique_ptr<WorkbookReader> MakeXlsReader();

// The reader for a file by its extension (.xlsx, .xlsm, .ods, .xls); none for
// any other file.
std::unique_ptr<WorkbookReader> ReaderForFile(const QString& path);

// Reads the first sheet of the file with the reader its extension calls for.
// Throws WorkbookError (an unknown kind of file among the causes) or
// WorkbookCanceled.
CellBlock ReadFirstSheet(const QString& path, const WorkbookReadOptions& options = {});

// The first maxRows rows of the file's first sheet read as a job (the
// preview of the import dialog): Done with the CellBlock, Failed with the
// reader's message, or Canceled.
std::unique_ptr<Job> MakeFirstRowsJob(const QString& path, int maxRows);
