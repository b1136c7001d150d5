/*
 * Builds the soil value pages and windows over one shared SoilValues object and joins them with
 * callbacks and signals. The pages and windows hold no list of their own: they read the list and
 * matrices of SoilValues, so a unit chosen in one place changes what the others show. The export
 * of a window relies on this too: it selects a unit, moves the list to a soil, has the window
 * calculate, and writes the window's grid to a workbook. The chart window is joined separately, to
 * a page looked up by name.
 */
#include "soil_valuation/values/SoilValuePages.h"

#include "grid/ExportToExcel.h"
#include "grid/GridExport.h"
#include "grid/PexDBGrid.h"
#include "grid/SheetFormats.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/forms/MainWindow.h"
#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/KladrTree.h"
#include "shell/kladr/formTreeKLADR.h"
#include "shell/kladr/frameKLADR.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"
#include "soil_valuation/values/SoilChartsWindow.h"
#include "soil_valuation/values/SoilMatrixPage.h"
#include "soil_valuation/values/SoilValues.h"
#include "soil_valuation/values/ValueWindows.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

// The workbooks of a soil window, one per soil variety: the current one, every
// soil of the unit shown, of the district's units from it on, or of the
// region's districts from it on. `take` tells which soils are exported.
void ExportSoilWindow(SoilWindow& window, SoilValues& values, TfrmSoilMatrix* source, TfrmTreeKLADR* tree,
                      const QString& stemTitle, const char* pageSetup, const QString& historyObject,
                      const std::function<bool(const kind1::SoilRow&, int row)>& take)
{
    TfrmWhatToExcel* dialog = frmWhatPRToExcel(&window);
    if (!dialog->Choose())
        return;
    // The choice is 0 for the current soil, 1 for every soil of the unit shown, 2 for its district
    // and 3 for the region. Below, "what >= 2" therefore means that units have to be selected one
    // after another.
    const int what = dialog->ItemIndex();
    Tdm& module = values.Module();
    DataSet* ds = SoilData(module).adsCalcPochvy;
    // A reference into the session, so assigning to it changes the current operation itself. The
    // old name is kept and put back after the loop; a new early return below this point would have
    // to restore it as well.
    QString& object = module.session().currentOperation.ObjectName;
    const QString savedObject = object;
    if (!historyObject.isEmpty())
        object = historyObject;
    // The units to walk: the one shown, then (choices 2, 3) the rest of its district and the districts after.
    struct Unit {
        QString area, address;
        int zorId;
        QString name;
    };
    // Choices 0 and 1 keep just this one entry, and the list already open serves it without being
    // reopened. Without a source page the address and the name in the file stem stay empty.
    std::vector<Unit> units{{values.Kladr(), source ? source->AreaAddressText() : QString(), values.ZorId(),
                             source ? source->cbZors->currentText() : QString()}};
    if (what >= 2 && module.isConnected()) {
        std::vector<std::pair<QString, QString>> areas{{values.Kladr(), units[0].address}};
        // The walk starts at the area after the current one: index 5 gives 6, 7 and so on up to
        // the end of the tree. An index of -1 gives 0, and the test i > 0 then ends the loop
        // before it adds an area.
        if (what == 3 && tree)
            for (int i = tree->Model().IndexOfCode(values.Kladr()) + 1; i > 0 && i < tree->Model().Count(); ++i)
                areas.emplace_back(tree->Model().NodeAt(i).code, tree->Model().GetNodeAddress(i));
        units.clear();
        for (size_t a = 0; a < areas.size(); ++a) {
            // In the first area units are skipped until the one shown is met: of 11, 12, 13 with
            // 12 shown, 12 and 13 are taken. With no unit chosen (0), and in each later area, all
            // units are taken.
            bool from = a > 0 || values.ZorId() == 0;
            for (const auto& [name, id] : LoadZors(module.database(), KLADRToLikePattern(areas[a].first))) {
                from = from || id == values.ZorId();
                if (from)
                    units.push_back({areas[a].first, areas[a].second, id, name});
            }
        }
    }
    // Empty until the first workbook is saved; from then on its folder is handed to the later
    // exports of the same walk.
    QString folder;
    bool stop = false;
    for (size_t u = 0; u < units.size() && !stop; ++u) {
        // Reopens the shared list and recalculates, so the row count and the matrices read below
        // belong to this unit.
        if (what >= 2)
            values.SelectLandUse(units[u].zorId, units[u].area);
        const int n = ds->isActive() ? ds->recordCount() : 0;
        // Choice 0 starts at the current row, the others at the first. The loop raises a negative
        // row to 0.
        const int start = what == 0 ? ds->currentRow() : 0;
        for (int r = std::max(start, 0); r < n && !stop; ++r) {
            // Rows for which the matrices hold no soil are skipped. `take` is not asked for choice
            // 0: the soil the user is looking at is exported even if a walk would leave it out.
            const kind1::SoilRow* soil = values.Matrices().Soil(r);
            if (!soil || (what != 0 && !take(*soil, r)))
                continue;
            // Record numbers start at 1 and matrix rows at 0. The move has to come before
            // Calculate, which reads the list's current row, and Calculate before the snapshot,
            // which takes what the grid then holds.
            ds->setRecNo(r + 1);
            window.Calculate();
            const QString stem
                = ExportFileStem(stemTitle + QStringLiteral(" (") + units[u].address + QStringLiteral(" - ")
                                 + units[u].name + QStringLiteral(" - Почва - ") + soil->code + u')');
            GridExportSnapshot snapshot = GridExportSnapshotOf(*window.Grid);
            snapshot.history = &module;
            const ExportStepResult r2
                = ExportToExcelFile(snapshot, stem, folder, PageSetupOf(QString::fromLatin1(pageSetup)), &window);
            // Any failed export ends the whole walk, not just this unit. A failure without an
            // error text ends it silently.
            if (!r2.ok) {
                if (!r2.error.isEmpty())
                    ShowMessageBox(r2.error, MSG_ERROR);
                stop = true;
            } else if (folder.isEmpty() && !r2.savedFile.isEmpty()) {
                folder = QFileInfo(r2.savedFile).absolutePath();
            }
            if (what == 0)
                stop = true;
        }
    }
    // The operation's name is restored first, then the window is drawn again for the row on which
    // the walk ended.
    object = savedObject;
    window.Calculate();
}

// The chart button of the soil variety page (registered before) opens the
// charts of what the page shows: its unit list "cbZors" and its area picker;
// a reload of the page's rows redraws them while they are shown.
void JoinSoilCharts(TfrmZPGraph& charts, TWndMain& main, Tdm& module)
{
    // Both the page and its button are looked up by name. If either is absent, the charts stay
    // unjoined and the function returns quietly.
    DockedPage* page = main.Page(QStringLiteral("frmZorPochvy"));
    auto* button = page ? qobject_cast<QAbstractButton*>(page->Part(QStringLiteral("tbGraph"))) : nullptr;
    if (!button)
        return;
    // Guarded pointers, because the selection is read long after this function has returned: if
    // the page's widgets are gone by then, the matching fields keep their defaults.
    QPointer<QComboBox> units = qobject_cast<QComboBox*>(page->Part(QStringLiteral("cbZors")));
    QPointer<TfrmKLADR> area = qobject_cast<TfrmKLADR*>(page->Part(QStringLiteral("frmKLADR")));
    charts.CurrentSelection = [units, area] {
        TfrmZPGraph::Selection s;
        if (units && units->currentIndex() >= 0) {
            s.zorId = units->currentData().toInt();
            s.unitName = units->currentText();
        }
        if (area) {
            s.kladr = area->GetKLADR();
            s.addressText = area->GetAddressText();
        }
        return s;
    };
    // The chart window is the context object of the connection, so the handler is dropped together
    // with the window and its captured reference stays valid.
    QObject::connect(button, &QAbstractButton::clicked, &charts, [&charts] {
        if (charts.isVisible())
            charts.RefreshChart();
        else
            charts.show(); // drawn on show
        charts.raise();
    });
    QObject::connect(SoilData(module).adsZorPochvy, &DataSet::rowsReset, &charts, [&charts] {
        if (charts.isVisible())
            charts.RefreshChart();
    });
}

} // namespace

// SoilValues is made first because the pages and both value windows take a reference to it.
// Everything is created with the main window as parent, which owns it; the returned struct holds
// plain pointers.
SoilValuePages MakeSoilValuePages(TWndMain& main, Tdm& module, TfrmTreeKLADR* tree, TfrmMsgLog* msgLog)
{
    SoilValuePages p;
    auto* values = new SoilValues(module, &main);
    values->SetMessageLog(msgLog);
    p.values = values;
    p.yields = new TfrmSoilMatrix(module, *values, TfrmSoilMatrix::Matrix::Yields, tree, &main);
    p.income = new TfrmSoilMatrix(module, *values, TfrmSoilMatrix::Matrix::Income, tree, &main);
    p.costs = new TfrmSoilMatrix(module, *values, TfrmSoilMatrix::Matrix::Costs, tree, &main);
    for (TfrmSoilMatrix* page : {p.yields, p.income, p.costs})
        page->hide();

    p.protocol = new TfrmKoefData(&main);
    // The dialog pointer is copied into the lambda, as `p` is a local that ends with this
    // function. The text is set before the dialog is shown, so a reopened dialog doesn't start
    // with an old protocol.
    values->ShowProtocol = [values, dialog = p.protocol] {
        dialog->mLog->setPlainText(values->DataProtocol());
        if (!dialog->isVisible())
            dialog->show();
    };
    QObject::connect(values, &SoilValues::protocolChanged, p.protocol, [values, dialog = p.protocol] {
        if (dialog->isVisible())
            dialog->mLog->setPlainText(values->DataProtocol());
    });

    p.balance = new TfrmBalansG(*values, &main);
    p.indicators = new TfrmEcoInd(*values, &main);
    // The callbacks only set visibility. The windows report the change through visibilityChanged,
    // so the signal also goes out when a window is closed by its own frame.
    values->ShowHumusWindow = [w = p.balance](bool show) { w->setVisible(show); };
    values->ShowEcoWindow = [w = p.indicators](bool show) { w->setVisible(show); };
    QObject::connect(p.balance, &SoilWindow::visibilityChanged, values, &SoilValues::humusWindowShown);
    QObject::connect(p.indicators, &SoilWindow::visibilityChanged, values, &SoilValues::ecoWindowShown);
    // The windows' exports walk the units of the page shown (the yields page, else the gross income page).
    const auto sourcePage = [p] {
        // Works on a copy of `p` taken here, so the three pages must be stored before this point.
        // The costs page is the fallback even when no page is visible, so the result is not null.
        return p.yields->isVisible() ? p.yields : p.income->isVisible() ? p.income : p.costs;
    };
    p.balance->Export = [values, sourcePage, tree, w = p.balance](SoilWindow&) {
        ExportSoilWindow(*w, *values, sourcePage(), tree, QStringLiteral("Баланс гумуса"), "TfrmBalansG", QString(),
                         [w, values](const kind1::SoilRow& soil, int row) {
                             // Decides which soils a walk exports. With the box ticked the soil's
                             // own priznakPrigodnId must be 1; otherwise the CalcPrigodn column of
                             // the same list row must be 1.
                             if (w->cbAgroZoneCrops->isChecked())
                                 return soil.priznakPrigodnId == 1;
                             DataSet* ds = SoilData(values->Module()).adsCalcPochvy;
                             return ds->valueAt(row, ds->fieldByName(QStringLiteral("CalcPrigodn"))).toInt() == 1;
                         });
    };
    // Takes every soil. Unlike the balance, it passes an object name of its own, which replaces
    // the session's for the length of the export.
    p.indicators->Export = [values, sourcePage, tree, w = p.indicators](SoilWindow&) {
        ExportSoilWindow(*w, *values, sourcePage(), tree, QStringLiteral("Экономические показатели"), "TfrmEcoInd",
                         QStringLiteral("frmEcoInd"), [](const kind1::SoilRow&, int) { return true; });
    };

    p.charts = new TfrmZPGraph(module, &main);
    JoinSoilCharts(*p.charts, main, module);
    return p;
}
