#pragma once
// The kind-1 results of several project files gathered into one workbook:
// the project files of a folder (and its subfolders), and the sheet of the
// kind-1 page's visible columns with one more column naming the project of
// each row. Each project is read through the page's statement built from
// that project's own settings, on a read-only connection of its own; the
// project open in the program is not touched.
#include "grid/ExcelExport.h"
#include "grid/GridExportSnapshot.h"
#include "grid/SheetFormats.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Feedback;
class Job;

struct ProjectFile {
    QString path;
    bool inSubfolder = false;
};

struct ProjectFileList {
    std::vector<ProjectFile> files; // the folder's own first, then the subfolders' as they are met
    int count = 0; // files directly in the folder
    int subCount = 0; // files in its subfolders (at any depth)
    bool canceled = false; // the walk was stopped: the list is incomplete
};

// The project files (extension ".nuva" in any case; regular files only) of
// the folder and its subfolders; hidden entries are not searched. The walk
// stays under the folder: a symbolic link is followed only where it leads
// (its path with every link resolved) to the folder itself or below it, and
// each folder is searched once, whatever the names it is reached by. So a
// link to "/" or to a folder above never takes the walk out, and a link loop
// ends. canceled, polled between entries and once the walk has ended, stops
// the walk (the list then has canceled set); progress is told the entries of
// the folder itself done out of their number.
ProjectFileList FindProjectFiles(const QString& folder, const std::function<bool()>& canceled = {},
                                 const std::function<void(int done, int total)>& progress = {});
// The walk as a job: Done and Canceled carry the ProjectFileList.
std::unique_ptr<Job> MakeProjectFilesJob(const QString& folder);

// The page's choice the gathered export keeps: its area and filter and its
// order. A land-use unit chosen on the page is not used: its number means
// another unit in another project.
struct Kind1GatherRequest {
    GridExportSnapshot layout; // the page grid's columns and header rows
    QString likePattern; // the page's KLADR area ("" : every parcel)
    QString filter; // the page's filter condition
    QString sortField;
    bool sortAscending = true;
    std::vector<ProjectFile> files;
    QString target; // the workbook (.xlsx, .xls, .ods; the extension in any case)
};

// The caption of the column naming the project.
QString Kind1ProjectColumnCaption();
// The file name of a project without its extension.
QString Kind1ProjectLabel(const QString& path);
// The message for more rows than the target's sheet may hold.
QString Kind1TooManyRowsMessage(const QString& target);

// The snapshot of the gathered sheet: the layout's columns and header rows
// with the project column after them, and a row source for each project
// (its statement from its own settings). Throws DatabaseError naming a
// project that cannot be read.
GridExportSnapshot Kind1GatherSnapshot(const Kind1GatherRequest& request);

// Writes the workbook in one pass over the projects.
ExportOutcome ExportKind1Projects(const Kind1GatherRequest& request, Feedback* feedback = nullptr);
// The export as a job: Done and Canceled carry the ExportWritten (a cancel
// keeps the rows written before it in the target); Failed the reason.
std::unique_ptr<Job> MakeKind1GatherJob(const Kind1GatherRequest& request);
