/*
 * Builds the docked pages for kinds 2, 4, 5, 6 and 7 on top of TKindPage, which receives the kind
 * number, the toolbar setup and the column list from the constructors. The pages differ mainly in
 * what they add to that base: a document picker for kinds 2 and 4, a valuation job for kind 5 and
 * a post on hiding for kind 7. Work that needs the grid's columns waits for GridBuilt(). The
 * picker and the valuation both ask mayChange() before they write, and their signals reach them
 * through guarded().
 */
#include "parcels/kinds/formKindPages.h"
#include "grid/DialogFolders.h"
#include "grid/PlainText.h"

#include "grid/PexDBGrid.h"
#include "parcels/ParcelsData.h"
#include "parcels/kinds/Kind5Valuation.h"
#include "parcels/kinds/KindColumns.h"
#include "parcels/kinds/KindPages.h"
#include "shell/Functions.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Tdm.h"

#include "grid/FileDialogs.h"
#include <QStyle>
#include <QToolButton>

namespace {

TTablePage::Setup kindSetup(unsigned buttons, const QString& loadHint)
{
    TTablePage::Setup s;
    s.buttons = buttons;
    s.loadHint = loadHint;
    return s;
}

// The tools shared by the pages here. Editing buttons are added by the constructors, so kind 7,
// which passes this set alone, asks for none.
constexpr unsigned kListTools = TTablePage::btFind | TTablePage::btFilter | TTablePage::btGridView
    | TTablePage::btLoadExcel | TTablePage::btExportExcel;

void setExportHint(TTablePage& page, const QString& hint)
{
    // Without an export button there is nothing to label, and the call does nothing.
    if (page.tbExportExcel)
        page.tbExportExcel->setToolTip(PlainTip(hint));
}

} // namespace

// ---- kinds 2 and 4 ----------------------------------------------------------

TfrmAppraisalPage::TfrmAppraisalPage(Tdm& module, TfrmTreeKLADR* tree, int kind, QWidget* parent)
    : TKindPage(module, tree, kind,
                kindSetup(kListTools | btEdit | btModify,
                          kind == 2 ? QStringLiteral("Загрузить стоимости участков из Excel")
                                    : QStringLiteral("Загрузка стоимости участков из Excel")),
                AppraisalPageColumns(kind), parent)
{
    setExportHint(*this, kind == 2 ? QStringLiteral("Выгрузить данные в Excel")
                                   : QStringLiteral("Выгрузка данных в Excel"));
    // Row 0 is left free for the group titles that GridBuilt() merges in, so the column captions
    // go to row 1.
    headerRows_ = 3;
    captionRow_ = 1;
    captionHeight_ = 40;
    ChooseDocumentFile = [this] {
        return OpenFileOfKind(this, QStringLiteral("document"), QStringLiteral("Открыть"), QStringLiteral("Все файлы (*)"));
    };
}

// Columns are looked up by field name, so the titles and the button follow a changed column order,
// provided that the first field of a group still stands left of its last one.
void TfrmAppraisalPage::GridBuilt()
{
    const struct {
        const char *first, *last, *text;
    } groups[] = {
        {"DocNo", "DocDate", "Данные отчета"},
        {"AppraisersFIO", "AppraisersAddr", "Оценщики"},
        {"File", "FileName", "Приложенные документы"},
    };
    for (const auto& g : groups) {
        const int first = ColumnOf(g.first);
        // The third argument counts the columns joined to the first one, not the total width: with
        // DocNo in column 5 and DocDate in column 6 it is 6 - 5 = 1, and the title spans both. The
        // text belongs to the leftmost cell.
        Grid->Header.MergeCells(first, 0, ColumnOf(g.last) - first, 0);
        Grid->GetHeaderCell(first, 0).Text = QString::fromUtf8(g.text);
    }
    Grid->GetColumn(ColumnOf("File")).ButtonStyle = 1;
    connect(Grid, &TPexDBGrid::editButtonClicked, this, [this] { guarded([this] { SelectDocumentFile(); }); });
}

void TfrmAppraisalPage::SelectDocumentFile()
{
    DataSet* ds = PageDataSet();
    if (!Grid || !ds->isActive() || ds->isEmpty())
        return;
    // The command acts on the current cell, so it must stand in the File column; in another column
    // it does nothing.
    const Field* field = Grid->GetColumn(Grid->GetCol()).Field.GetField();
    if (!field || field->fieldName() != QLatin1String("File"))
        return;
    const QString path = ChooseDocumentFile ? ChooseDocumentFile() : QString();
    // An empty path means the choice was cancelled. Permission is asked after the dialog and
    // before the row is touched.
    if (path.isEmpty() || !mayChange())
        return;
    const DocumentPath parts = SplitDocumentPath(path);
    // A row already being edited or inserted is left in its state, so its other unsaved values are
    // kept and go in with the same post() below.
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    ds->fieldByName(QStringLiteral("File"))->setValue(parts.folder);
    ds->fieldByName(QStringLiteral("FileName"))->setValue(parts.fileName);
    ds->post();
}

// ---- kind 5 -----------------------------------------------------------------

TfrmType5::TfrmType5(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TKindPage(module, tree, 5, kindSetup(kListTools | btEdit, QStringLiteral("Загрузка данных из Excel")),
                Kind5PageColumns(), parent)
{
    setExportHint(*this, QStringLiteral("Выгрузка данных в Excel"));
    tbCalcSCCost = AddToolButton(QStringLiteral("tbCalcSCCost"),
                                 QStringLiteral("Рассчитать удельный показатель стоимости"), QStringLiteral("tbFind"));
    tbCalcSCCost->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(tbCalcSCCost, &QToolButton::clicked, this, [this] { guarded([this] { tbCalcSCCostClick(); }); });
}

// Runs the valuation over the rows of the page's query, then reads the list again. An open edit is
// posted before the job is made, because an unposted value exists only in the data set.
void TfrmType5::tbCalcSCCostClick()
{
    DataSet* ds = PageDataSet();
    if (!module().isConnected() || !ds->isActive() || ds->isEmpty() || !mayChange())
        return;
    PostPendingEdit();
    BASE_OPERATION& operation = module().session().currentOperation;
    operation.Start(NowTDateTime());
    // The job takes the statement together with its current parameters, so it covers the rows of
    // the list as queried.
    auto job = std::make_unique<Kind5ValuationJob>(module().session(), ds->rowsStatement(),
                                                   ds->params());
    const JobResult result = RunValuation ? RunValuation(std::move(job))
                                                : RunJob(std::move(job), QStringLiteral("Расчёт УПКС и КС"));
    // The history entry is completed only after a success, with the job's integer result as its
    // last argument.
    if (result.Succeeded())
        operation.Finish(QString(), HistoryOp::CalcSCCost, 0, 0, result.value.toInt());
    // The list is read again whatever the outcome, and the cursor goes to the first row if there
    // is one.
    OpenQuery();
    if (!PageDataSet()->isEmpty())
        PageDataSet()->first();
    // Reported last, once the list is refreshed. A run that neither succeeded nor failed, such as
    // a cancelled one, ends without a message.
    if (result.outcome == JobResult::Outcome::Failed)
        ShowMessageBox(result.error, MSG_ERROR);
}

// ---- kind 6 -----------------------------------------------------------------

TfrmType6::TfrmType6(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TKindPage(module, tree, 6, kindSetup(kListTools | btEdit, QStringLiteral("Загрузка данных из Excel")),
                Kind6PageColumns(), parent)
{
    setExportHint(*this, QStringLiteral("Выгрузка данных в Excel"));
}

// ---- kind 7 -----------------------------------------------------------------

TfrmType7::TfrmType7(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TKindPage(module, tree, 7, kindSetup(kListTools, QStringLiteral("Загрузка данных из Excel")),
                Kind7PageColumns(), parent)
{
    setExportHint(*this, QStringLiteral("Выгрузка данных в Excel"));
}

void TfrmType7::hideEvent(QHideEvent* event)
{
    TKindPage::hideEvent(event);
    // With the project closed there is nothing to post to. The post may throw, and Qt does not
    // support exceptions leaving an event handler, hence guarded().
    if (module().isConnected())
        guarded([this] { PostPendingEdit(); });
}
