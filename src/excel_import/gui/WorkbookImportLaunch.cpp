#include "excel_import/WorkbookImportLaunch.h"

#include "excel_import/ImportTarget.h"
#include "excel_import/formImportExcel.h"
#include "grid/TablePage.h"

void AttachWorkbookImport(TTablePage& page, TfrmImportExcel& dialog)
{
    if (!KindHasImport(page.ImportKind()))
        return;
    page.RunImport = [&dialog](TTablePage&, const TTablePage::ImportRequest& request) {
        TfrmImportExcel::Launch launch;
        launch.kind = request.kind;
        launch.kladrCode = request.kladrCode;
        launch.addressText = request.addressText;
        launch.dataExists = request.dataExists;
        launch.dependentReset = request.dependentReset;
        return dialog.Execute(launch);
    };
}
