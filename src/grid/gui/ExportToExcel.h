#pragma once
// The spreadsheet export as the user meets it: the save dialog, the question
// before files are replaced, the progress window with its Cancel, the error
// of a failed export. The workbook itself is written by the export engine
// (grid/ExcelExport.h) in a job on its own connection, from a snapshot of the
// grid taken before it starts: the page's dataset is never moved and the
// window keeps running.
//
// The folder and the type of the last file chosen in the save dialog are kept
// in the user's settings; an export given a folder (the later files of an
// export over several districts) writes that type there without asking.
#include "grid/ExportLoop.h"
#include "grid/GridExportSnapshot.h"
#include "grid/SheetFormats.h"
#include "platform/Job.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class TPexDBGrid;

// The save dialog of the export, replaceable (tests answer it themselves).
// The export's job runs the way of every job of the grid's data module
// (shell/data/JobHost.h).
struct ExcelExportWindows {
    // The save dialog: the suggested file (folder, stem, the type last
    // chosen) and the types offered (".xlsx", ...). Returns the chosen file
    // with one of those types, or an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& suggested, const QStringList& extensions)> saveFile;
};
ExcelExportWindows& ExcelExportUi();

// The user-settings names of the remembered folder and type.
inline constexpr char kExportFolderSetting[] = "ExportExcelFolder";
inline constexpr char kExportTypeSetting[] = "ExportExcelExt";

// One export of a snapshot: the files of stem (in folder, or where the save
// dialog says when folder is empty), after the question when some of them
// exist. Shows nothing but the dialog, the question, the progress window and,
// after a cancel, what was kept; a failure comes back in the result's error
// (a cancel: not ok, no error). No record: nothing asked or written, ok.
ExportStepResult ExportToExcelFile(const GridExportSnapshot& snapshot, const QString& stem, const QString& folder,
                                   const SheetPageSetup* pageSetup = nullptr, QWidget* parent = nullptr);

// The grid's export (see ExportToExcelFile); a failure is shown. True when
// everything was written (or there was nothing to write).
bool ExportToExcel(TPexDBGrid& grid, const QString& stem, const QString& folder,
                   const SheetPageSetup* pageSetup = nullptr);
