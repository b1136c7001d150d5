// The program: brings the application up, creates every object of the
// program in its fixed order, joins the subsystems together and runs the message
// loop. Arguments are not read.
#include "shell/forms/HistoryGrid.h"

#include "parcels/ParcelsPage.h"

#include "excel_import/WorkbookImportLaunch.h"
#include "excel_import/formImportExcel.h"
#include "grid/TablePage.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/data/Tdm.h"
#include "shell/forms/MainWindow.h"
#include "shell/forms/MessageBoxes.h"
#include "shell/forms/ParcelPopupMenu.h"
#include "shell/forms/StartUp.h"
#include "shell/forms/formLogs.h"
#include "shell/forms/formProgress.h"
#include "shell/kladr/formKLADRs.h"
#include "shell/kladr/formTreeKLADR.h"
#include "soil_valuation/refdata/ReferencePages.h"
#include "xml_exchange/formLoadXML.h"

#include <QApplication>
#include <exception>

namespace {

// The history window shows the program's grid over the data module's history.
void JoinHistoryWindow(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.logs)
        return;
    Tdm* module = backend->Module();
    DeclareHistoryLookups(*module);
    objects.logs->CreateGrid = [module](QWidget* parent) { return BuildHistoryGrid(*module, parent); };
    objects.logs->NewestRow = [module] {
        if (module->adtLogs->isActive())
            module->adtLogs->last();
    };
}

// The parcel register docked in the main window; its ribbon commands come
// from the page-mode table.
void JoinParcelsPage(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    auto* page = new TfrmParcels(*backend->Module(), objects.tree, objects.main.get());
    page->hide();
    page->GridMenu = objects.main->PopupMenu(); // the map and the copy of the number
    TfrmKLADRs* kladrList = objects.kladrList;
    page->ShowKLADRList = [kladrList] {
        if (kladrList)
            kladrList->exec();
    };
    // The register's parcel lists: the load dialog over the program's
    // progress window, with the codes of the project's address tree.
    Tdm* module = backend->Module();
    TfrmProgress* progress = objects.progress;
    TfrmTreeKLADR* tree = objects.tree;
    QWidget* window = objects.main.get();
    page->LoadXML = [module, progress, tree, window](bool, const QString&) {
        if (!progress)
            return false;
        TfrmLoadXML dialog(
            *module, *progress,
            [tree] {
                QSet<QString> codes;
                if (tree)
                    for (int i = 0; i < tree->Model().Count(); ++i)
                        codes.insert(tree->Model().NodeAt(i).code);
                return codes;
            },
            window);
        dialog.exec();
        return dialog.Loaded();
    };
    objects.main->RegisterPage(QStringLiteral("frmParcels"), page);
}

// The kind-1 reference pages of the soil-based valuation.
void JoinReferencePages(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    RegisterReferencePages(*objects.main, *backend->Module(), objects.tree);
}

// The workbook import: one dialog for the program, opened by the import
// button of every page that has an import kind.
void JoinWorkbookImport(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main || !objects.progress)
        return;
    Tdm* module = backend->Module();
    auto* dialog = new TfrmImportExcel(*module, *objects.progress, objects.main.get());
    for (TTablePage* page : objects.main->findChildren<TTablePage*>())
        if (page->ImportKind() > 0)
            AttachWorkbookImport(*page, *dialog, *module);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("НУВА-С"));
    QApplication::setApplicationVersion(QStringLiteral(NUVA_VERSION));
    InstallQtTranslations();
    InstallMessageBoxes();
    try {
        std::unique_ptr<ProgramObjects> objects = CreateProgramObjects(StartUpOptions{});
        JoinHistoryWindow(*objects);
        JoinParcelsPage(*objects);
        JoinReferencePages(*objects);
        JoinWorkbookImport(*objects);
        return RunProgram(*objects);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromLocal8Bit(e.what()), MSG_ERROR);
    } catch (...) {
        ShowMessageBox(QString(), MSG_ERROR);
    }
    return 0;
}
