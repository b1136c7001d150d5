#include "ProgramPages.h"

#include "shell/forms/HistoryGrid.h"

#include "market_model/FactorPages.h"
#include "market_model/model/ModelPage.h"
#include "market_model/model/ReferenceParcelPage.h"
#include "parcels/ParcelsPage.h"
#include "parcels/kind1/formType1.h"
#include "parcels/kinds/formKindPages.h"
#include "parcels/kinds/formMejCosts.h"
#include "parcels/oks/formLoadOKS.h"
#include "parcels/statistics/StatisticsPages.h"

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
#include "shell/forms/formMsgLog.h"
#include "shell/forms/formProgress.h"
#include "shell/forms/formProperty.h"
#include "shell/forms/formUpdateData.h"
#include "shell/kladr/TablePageKLADR.h"
#include "shell/kladr/formKLADRs.h"
#include "shell/kladr/formTreeKLADR.h"
#include "soil_valuation/refdata/EmptyTablesNotice.h"
#include "soil_valuation/refdata/ReferencePages.h"
#include "soil_valuation/values/SoilMatrixPage.h"
#include "soil_valuation/values/SoilValuePages.h"
#include "soil_valuation/varieties/SoilVarietiesPage.h"
#include "xml_exchange/export/StatisticsExport.h"
#include "xml_exchange/export/FundExportDialog.h"
#include "xml_exchange/export/formExportXML.h"
#include "xml_exchange/formLoadXML.h"

#include <QPlainTextEdit>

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
    if (TfrmKLADRs* kladrList = objects.kladrList)
        QObject::connect(page, &TfrmParcels::kladrListRequested, kladrList, [kladrList] { kladrList->exec(); });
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
    // The capital construction objects: one dialog (it keeps its path and
    // protocol between showings).
    auto* loadOKS = new TfrmLoadOKS(*module, window);
    page->LoadOKS = [loadOKS, page] {
        loadOKS->exec();
        if (loadOKS->Changed() > 0)
            page->ReloadKeepingParcel();
    };
    objects.main->RegisterPage(QStringLiteral("frmParcels"), page);
}

// The pages of kinds 2, 4, 5, 6 and 7; the kind-5 valuation under the small
// progress window; the land-survey cost scale from the project properties.
void JoinKindPages(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    Tdm& module = *backend->Module();
    TWndMain* main = objects.main.get();
    auto* type5 = new TfrmType5(module, objects.tree, main);
    const std::vector<TKindPage*> pages{
        new TfrmAppraisalPage(module, objects.tree, 2, main), new TfrmAppraisalPage(module, objects.tree, 4, main),
        type5, new TfrmType6(module, objects.tree, main), new TfrmType7(module, objects.tree, main)};
    for (TKindPage* page : pages) {
        page->hide();
        page->GridMenu = main->PopupMenu();
        main->RegisterPage(page->objectName(), page);
    }
    if (TfrmUpdateData* updateData = objects.updateData) {
        auto* runner = new JobRunner(type5);
        type5->RunValuation = [updateData, runner](std::unique_ptr<Job> job) {
            return updateData->Run(*runner, std::move(job), QStringLiteral("Рассчет УПКС"));
        };
    }
    if (objects.property) {
        auto* scale = new TfrmMejCosts(module, objects.property);
        objects.property->ShowSurveyCosts = [scale] { scale->exec(); };
    }
}

// The kind-1 page docked in the main window; its valuation and the gathered
// export run under the program's progress window.
void JoinKind1Page(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    auto* page = new TfrmType1(*backend->Module(), objects.tree, objects.main.get());
    page->hide();
    page->GridMenu = objects.main->PopupMenu();
    objects.main->RegisterPage(QStringLiteral("frmType1"), page);
}

// The kind-1 reference pages of the soil-based valuation.
void JoinReferencePages(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    const ReferencePages p = MakeReferencePages(*backend->Module(), objects.tree, objects.main.get());
    const std::pair<const char*, TTablePage*> pages[] = {{"frmZors", p.zors},
                                                         {"frmRegPochvy", p.regPochvy},
                                                         {"frmVegetableCost", p.vegetableCost},
                                                         {"frmAgroZone", p.agroZone},
                                                         {"frmZatraty", p.zatraty}};
    for (const auto& [name, page] : pages)
        objects.main->RegisterPage(QString::fromLatin1(name), page);
}

// The register XML export: the district export, the data fund's package and
// the realty entry of the ribbon's "Выгрузка данных в XML" tab, each a dialog
// of its own made once;
// the cost dictionary from tbSaveXML of the statistics pages (joined before).
void JoinRegisterExport(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main || !objects.progress)
        return;
    Tdm* module = backend->Module();
    auto* exportXML = new TfrmExportXML(*module, *objects.progress, objects.main.get());
    auto* exportIer = new TfrmExportIerXml(*module, *objects.progress, objects.main.get());
    objects.main->RegisterCommand(QStringLiteral("aDistrSCCostXML"), [exportXML] {
        exportXML->setWindowTitle(QStringLiteral("Экспорт данных участков в XML по районам"));
        exportXML->Mode = 0;
        exportXML->exec();
    });
    objects.main->RegisterCommand(QStringLiteral("aIerXml"), [exportIer] { exportIer->exec(); });
    // The data fund's package: its requisites dialog and its own progress window.
    auto* fdProgress = new TfrmProgressFD(objects.main.get());
    auto* exportFD = new TfrmExportXMLFD(*module, *objects.progress, *fdProgress, objects.main.get());
    objects.main->RegisterCommand(QStringLiteral("aFdXML"), [exportFD] { exportFD->exec(); });
    if (auto* segments = dynamic_cast<TfrmStatInfo*>(objects.main->Page(QStringLiteral("frmStatInfo")))) {
        std::vector<TStatisticsPage*> pages;
        for (const char* name : {"frmStatInfo", "frmStatInfo2", "frmStatInfo3"})
            if (auto* page = dynamic_cast<TStatisticsPage*>(objects.main->Page(QString::fromLatin1(name))))
                pages.push_back(page);
        JoinStatisticsExport(*module, *exportXML, *segments, pages);
    }
}

// The soil varieties of the land-use units in their four views, with the
// calculation of their specific cadastral value; its protocol goes to the
// message log.
void JoinSoilVarietiesPage(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    auto* page = new TfrmZorPochvy(*backend->Module(), objects.main.get());
    AttachKLADRFrame(*page, objects.tree);
    page->msgLog = objects.msgLog;
    page->AreaTree = objects.tree;
    page->hide();
    objects.main->RegisterPage(QStringLiteral("frmZorPochvy"), page);
}

// The soil value pages of the kind-1 valuation (yields, gross income,
// specific costs) with their humus balance, economic indicators and charts.
// The charts open from the soil varieties page, so that page comes first.
void JoinSoilValuePages(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    const SoilValuePages p = MakeSoilValuePages(*objects.main, *backend->Module(), objects.tree, objects.msgLog);
    for (TfrmSoilMatrix* page : {p.yields, p.income, p.costs})
        objects.main->RegisterPage(page->objectName(), page);
}

// The statistics of the results by segment, by kind and by kind-3 subgroup:
// their calculations under the progress window, their messages in the log
// window, the header line and the decimals of the main window.
void JoinStatisticsPages(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    Tdm& module = *backend->Module();
    TWndMain* main = objects.main.get();
    TfrmTreeKLADR* tree = objects.tree;
    TfrmMsgLog* log = objects.msgLog;
    std::vector<TStatisticsPage*> pages{new TfrmStatInfo(module, main), new TfrmStatInfo2(module, main),
                                        new TfrmStatInfo3(module, main)};
    for (TStatisticsPage* page : pages) {
        page->hide();
        if (tree)
            page->Nodes = [tree] {
                std::vector<StatisticsNode> nodes;
                for (int i = 0; i < tree->Model().Count(); ++i)
                    nodes.push_back({tree->Model().NodeAt(i).text, tree->Model().NodeAt(i).code});
                return nodes;
            };
        QObject::connect(page, &TStatisticsPage::headerChanged, main, &TWndMain::SetHeaderText);
        if (log)
            page->ShowLog = [log](const QStringList& lines) {
                log->DefaultFileName = QStringLiteral("Статистика");
                log->mLog->setPlainText(lines.join(u'\n'));
                log->exec();
            };
        main->RegisterPage(page->objectName(), page);
    }
    std::function<void()> previous = main->SetDisplayFormats;
    main->SetDisplayFormats = [previous, pages] {
        if (previous)
            previous();
        for (TStatisticsPage* page : pages)
            page->RefreshFormats();
    };
}

// The pages of the market model: the factor list, the kind-3 parcels, the
// analogs and the groupings.
void JoinFactorPages(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    const FactorPages pages = MakeFactorPages(*objects.main, *backend->Module(), objects.tree);
    for (const auto& [name, page] : pages.Named())
        objects.main->RegisterPage(name, page);
    TfrmParcels3St* model = MakeModelPage(*objects.main, *backend->Module(), objects.msgLog, pages.factors);
    objects.main->RegisterPage(QStringLiteral("frmParcels3St"), model);
}

// The workbook import: one dialog for the program, opened by the import
// button of every page whose kind it loads (the pages are made by then).
void JoinWorkbookImport(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main || !objects.progress)
        return;
    Tdm* module = backend->Module();
    auto* dialog = new TfrmImportExcel(*module, *objects.progress, objects.main.get());
    for (TTablePage* page : objects.main->findChildren<TTablePage*>())
        AttachWorkbookImport(*page, *dialog);
}

// The soil pages say which soil classifiers and normative tables of the
// opened project are empty.
void JoinEmptyTablesNotice(ProgramObjects& objects)
{
    auto* backend = dynamic_cast<DataModuleBackend*>(objects.backend.get());
    if (!backend || !objects.main)
        return;
    for (const char* name : {"frmRegPochvy", "frmZorPochvy", "frmYields", "frmValDoxod", "frmZatrVU"})
        if (DockedPage* page = objects.main->Page(QString::fromLatin1(name)))
            AttachEmptyTablesNotice(*backend->Module(), page->PageWidget());
}

// The grids a project's opening builds, in order.
void JoinGridLoads(ProgramObjects& objects)
{
    objects.main->SetGridLoads({
        {"frmZors"},         {"frmRegPochvy"},      {"frmZatraty"},   {"frmYields"},
        {"frmVegetableCost", 1}, {"frmCadastrToKLADR"}, {"frmZorPochvy"}, {"frmBalansG"},
        {"frmValDoxod"},     {"frmZatrVU"},         {"frmEcoInd"},    {"frmParcels3St"},
        {"frmAnalogs", 6},   {"frmAgroZone"},       {"frmFactors"},   {"frmSegments"},
    });
}

} // namespace

void JoinProgram(ProgramObjects& objects)
{
    JoinGridLoads(objects);
    JoinHistoryWindow(objects);
    JoinParcelsPage(objects);
    JoinKind1Page(objects);
    JoinKindPages(objects);
    JoinReferencePages(objects);
    JoinSoilVarietiesPage(objects);
    JoinSoilValuePages(objects);
    JoinEmptyTablesNotice(objects);
    JoinStatisticsPages(objects);
    JoinRegisterExport(objects);
    JoinFactorPages(objects);
    JoinWorkbookImport(objects);
}

const QStringList& PendingHooks()
{
    static const QStringList pending;
    return pending;
}

QStringList UnsetPageHooks(const TWndMain& main)
{
    QStringList unset;
    for (const QString& name : main.PageNames())
        if (DockedPage* page = main.Page(name))
            for (const QString& part : page->UnsetHooks())
                if (!PendingHooks().contains(name + u':' + part))
                    unset << name + u':' + part;
    return unset;
}
