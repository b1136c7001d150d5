/*
 * The page of analogs: it hands its fixed columns to the factor-column base and adds what is
 * particular to analogs. Exclude gets a yes/no list and is toggled by a double click, a new record
 * gets a name, and one command deletes all the rows shown. That command and the toggle do nothing
 * unless mayChange() agrees, and both run through guarded.
 */
#include "market_model/analogs/formAnalogs.h"

#include "grid/PexDBGrid.h"
#include "market_model/FactorGrid.h"
#include "market_model/FactorHelpers.h"
#include "market_model/MarketModelData.h"
#include "market_model/analogs/AnalogRules.h"
#include "shell/Functions.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Tdm.h"

#include <QApplication>
#include <QStyle>
#include <QToolButton>

namespace {

// The order here is the order in the grid after the row number. Exclude must stay first, since
// GridColumnsSet addresses it as column 1.
const ListColumnDef kColumns[] = {
    {"Exclude", "Исклю-||чение", 10, false},
    {"Name", "Наименование", 40, false},
    {"CadastralNo", "Кадастровый номер", 20, false},
    {"Area", "Площадь||участка||(м2)", 12, false},
    {"Source", "Источник информации", 40, false},
    {"PromoText", "Текст объявления", 40, false},
    {"SCCost", "Удельная||стоимость||(руб./м2)", 16, false},
    {"Cost", "Стоимость||(руб.)", 16, false},
    {"Category", "Категория", 8, false},
    {"Elaboration", "Местоположение||(свободное описание)", 40, false},
};

TTablePage::Setup analogsSetup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btAll;
    s.addHint = QStringLiteral("Добавить новый земельный участок");
    s.editHint = QStringLiteral("Редактировать таблицу участков");
    s.deleteHint = QStringLiteral("Удалить запись");
    s.loadHint = QStringLiteral("Загрузить аналоги из Excel");
    s.exportName = QStringLiteral("tbImportExcel");
    return s;
}

} // namespace

TfrmAnalogs::TfrmAnalogs(Tdm& module, QWidget* parent)
    : TFactorColumnsPage(module, analogsSetup(), kColumns, int(std::size(kColumns)), parent)
{
    setObjectName(QStringLiteral("frmAnalogs"));
    setWindowTitle(QStringLiteral("Объекты-аналоги"));
    tbDeleteAll = AddToolButton(QStringLiteral("tbDeleteAll"), QStringLiteral("Удалить все отображаемые аналоги"),
                                QStringLiteral("tbFind"));
    tbDeleteAll->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    connect(tbDeleteAll, &QToolButton::clicked, this, [this] { guarded([this] { tbDeleteAllClick(); }); });
    if (tbExportExcel)
        tbExportExcel->setToolTip(QStringLiteral("Выгрузить все аналоги в Excel"));
}

TfrmAnalogs::~TfrmAnalogs() = default;

DataSet* TfrmAnalogs::PageDataSet() const
{
    return MarketData(module()).adsAnalogs;
}

void TfrmAnalogs::BuildGrid()
{
    TFactorColumnsPage::BuildGrid();
    Grid->setObjectName(QStringLiteral("DBAnalogs"));
    // Connected here and not in GridColumnsSet, which runs at every rebuild and would add a
    // further connection each time, so that one double click would toggle repeatedly.
    connect(Grid, &TPexDBGrid::cellDoubleClicked, this, [this] { guarded([this] { GridDblClick(); }); });
}

void TfrmAnalogs::GridColumnsSet()
{
    // The layout drops all pick lists, so this one is made again after each.
    TPexDataColumn& exclude = Grid->GetColumn(1);
    if (!exclude.Field.GetField())
        return;
    TPexPickList& list = exclude.CreatePickList();
    list.Clear();
    list.Add(QStringLiteral("Да"), 1);
    list.Add(QStringLiteral("Нет"), 0);
}

void TfrmAnalogs::InitNewRecord(DataSet& dataSet)
{
    dataSet.fieldByName(QStringLiteral("Name"))->setValue(NextAnalogName(module().handle(), dataSet.recordCount() - 1));
    dataSet.fieldByName(QStringLiteral("Exclude"))->setValue(false);
    // The focus moves only once control is back in the event loop, after the insertion under way
    // has run its course. The grid is checked again because the call runs later, and Qt drops the
    // call if the page is destroyed first.
    if (Grid)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Grid)
                    Grid->FocusField(QStringLiteral("Name"));
            },
            Qt::QueuedConnection);
}

void TfrmAnalogs::tbDeleteAllClick()
{
    DataSet* ds = PageDataSet();
    // Checked before the question, so that nobody is asked about a deletion that could not run.
    if (!module().isConnected() || !ds->isActive() || !mayChange())
        return;
    if (!module().ask(QStringLiteral("Вы действительно хотите удалить все отображаемые аналоги?")))
        return;
    SetEditMode(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, including an exception.
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    BASE_OPERATION& operation = module().session().currentOperation;
    operation.Start(NowTDateTime());
    ds->disableControls();
    int n = 0;
    try {
        // The rows to delete are described by the dataset's own statement and parameters, not by a
        // list of IDs, so the deletion follows what the page has selected.
        n = DeleteShownAnalogs(module().session(), module().handle(), ds->rowsStatement(), ds->params());
    } catch (...) {
        // An exception skips the enableControls below, so the controls are switched on here before
        // it is passed on.
        ds->enableControls();
        throw;
    }
    ReopenDataSet(ds);
    ds->enableControls();
    // Reached only once the deletion and the reopening have succeeded; n is the count the deletion
    // returned.
    operation.Finish(QString(), HistoryOp::DeleteAll, NowTDateTime(), 0, n);
    focusGrid();
}

void TfrmAnalogs::GridDblClick()
{
    DataSet* ds = PageDataSet();
    if (!Grid || !ds->isActive() || ds->isEmpty())
        return;
    // Only a double click in the Exclude column toggles; in other columns it changes nothing.
    const Field* f = Grid->GetColumn(Grid->GetCol()).Field.GetField();
    if (!f || f->fieldName() != QLatin1String("Exclude") || !mayChange())
        return;
    // A record already being edited or inserted stays in that state, so the toggle is posted
    // together with its other pending changes.
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    Field* exclude = ds->fieldByName(QStringLiteral("Exclude"));
    exclude->setValue(!exclude->asBoolean());
    try {
        PostDataSet(*ds);
    } catch (...) {
        // A failed post can leave the record in edit state. Cancelling drops the toggle, and any
        // other pending change of the record, before the error is passed on.
        if (ds->state() != DataSetState::Browse)
            ds->cancel();
        throw;
    }
}

void TfrmAnalogs::ImportDone()
{
    // The import changes the table outside this dataset, so its rows are read again.
    Reload();
    focusGrid();
}

void TfrmAnalogs::showEvent(QShowEvent* event)
{
    // Read before the base call, which may itself build the grid. Only a page built earlier whose
    // dataset has since been closed is reloaded here.
    const bool built = HasGrid();
    TFactorColumnsPage::showEvent(event);
    if (built && module().isConnected() && !PageDataSet()->isActive())
        guarded([this] { Reload(); });
}
