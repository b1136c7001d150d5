#include "excel_import/WorkbookImportLaunch.h"

#include "excel_import/ImportTarget.h"
#include "excel_import/formImportExcel.h"
#include "grid/TablePage.h"

void AttachWorkbookImport(TTablePage& page, TfrmImportExcel& dialog)
{
    if (!KindHasImport(page.ImportKind()))
        return;
    page.RunImport = [&dialog](TTablePage& shown, const TTablePage::ImportRequest& request) {
        TfrmImportExcel::Launch launch;
        launch.kind = request.kind;
        launch.kladrCode = request.kladrCode;
        launch.addressText = request.addressText;
        launch.dataExists = request.dataExists;
        launch.dependentReset = request.dependentReset;
        // The page behind the dialog, still open on its protocol, shows the rows
        // loaded as soon as they are stored.
        launch.loaded = [&shown] { shown.ImportDone(); };
        return dialog.Execute(launch);
    };
}
