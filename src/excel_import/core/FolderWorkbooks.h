#pragma once
// The workbooks of a folder for a folder import: every regular file whose
// name ends in .xls, .xlsx, .xlsm or .ods, in name order (a named pipe, a
// device or a socket is no workbook and is not listed). Office lock files ("~$a.xlsx",
// ".~lock.a.xlsx#"), hidden files and other spreadsheet files (.xlsb) are
// left out, each with a line for the protocol saying why.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <memory>

class Feedback;
class Job;

struct FolderWorkbooks {
    QStringList files; // full paths
    QStringList skipped; // protocol lines
    bool canceled = false; // the listing stopped at the cancel: files and skipped hold what it had found
};
Q_DECLARE_METATYPE(FolderWorkbooks)

// A folder may hold very many files: the listing is run as a job, and with
// a feedback it reports the entries looked at and stops at its cancel.
FolderWorkbooks ListFolderWorkbooks(const QString& folder, Feedback* feedback = nullptr);
// The listing as a job: Done and Canceled carry the FolderWorkbooks (a
// cancelled listing loads nothing).
std::unique_ptr<Job> MakeFolderWorkbooksJob(const QString& folder);
