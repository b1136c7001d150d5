#include "excel_import/WorkbookImportLaunch.h"

#include "excel_import/ImportTarget.h"
#include "excel_import/formImportExcel.h"
#include "grid/TablePage.h"
#include "parcels/ParcelsData.h"
#include "shell/data/Tdm.h"

void AttachWorkbookImport(TTablePage& page, TfrmImportExcel& dialog, Tdm& module)
{
    if (!KindHasImport(page.ImportKind()))
        return;
    page.RunImport = [&dialog, &module](TTablePage& shown, const TTablePage::ImportRequest& request) {
        TfrmImportExcel::Launch launch;
        launch.kind = request.kind;
        launch.kladrCode = request.kladrCode;
        launch.addressText = request.addressText;
        launch.dataExists = request.dataExists;
        launch.dependentReset = request.dependentReset;
        // The page behind the dialog shows the rows loaded as soon as they are stored.
        launch.loaded = [&shown] { shown.ImportDone(); };
        const bool ran = dialog.Execute(launch);
        if (ran && request.kind == 1)
            ParcelData(module).markAllStale(); // parcels feed every list of the kinds of calculation
        return ran;
    };
}
