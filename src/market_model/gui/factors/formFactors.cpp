/*
 * Shows the value factors in a read-only grid and turns the add, edit and delete buttons into
 * change requests. One dataset serves both views: applyView switches its filter on Standart
 * according to whether tbAddSt is pressed. A command checks the connection and the right to
 * change, posts a pending edit, asks the user and passes a FactorChangeRequest to runCommand. That
 * method runs the job between factorColumnsChanging and factorColumnsChanged, reopens the dataset
 * and puts the cursor back on a sensible row.
 */
#include "market_model/factors/formFactors.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "market_model/factors/formAddFactor.h"
#include "market_model/MarketModelData.h"
#include "shell/Functions.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Tdm.h"

#include <QCheckBox>
#include <QStyle>
#include <QToolButton>

namespace {

TTablePage::Setup factorsSetup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btLoadExcel | TTablePage::btExportExcel;
    s.loadHint = QStringLiteral("Загрузить факторы стоимости из Excel");
    s.exportName = QStringLiteral("tbImportExcel");
    return s;
}

struct FactorColumn {
    const char* field;
    const char* caption;
    int width;
};
// The order here is the order of the grid columns, shifted by one because column 0 holds the row
// number.
const FactorColumn kColumns[] = {
    {"Name", "Название фактора стоимости", 60},
    {"Numeric", "Количественный||фактор", 16},
    {"EdIzm", "Единица||измерения", 14},
    {"Modeling", "Для||модели", 8},
    {"Standart", "Типовой", 10},
    {"DataSource", "Источник||информации", 16},
};
// Standart is entry 4 of kColumns, hence grid column 4 + 1 = 5. Adding or moving an entry before
// it means changing this number too, or applyView will rename the wrong column.
constexpr int kStandartColumn = 5;

} // namespace

TfrmFactors::TfrmFactors(Tdm& module, QWidget* parent) : TTablePage(module, factorsSetup(), parent)
{
    setObjectName(QStringLiteral("frmFactors"));
    setWindowTitle(QStringLiteral("Факторы стоимости"));
    if (tbExportExcel)
        tbExportExcel->setToolTip(QStringLiteral("Выгрузить факторы стоимости в Excel"));
    auto add = [this](const char* name, const QString& hint, void (TfrmFactors::*handler)(),
                      QStyle::StandardPixmap icon) {
        QToolButton* b = AddToolButton(QString::fromLatin1(name), hint, QStringLiteral("tbLoadExcel"));
        b->setIcon(style()->standardIcon(icon));
        // Each handler runs inside guarded, so the buttons share one way of dealing with errors.
        connect(b, &QToolButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        return b;
    };
    tbAddFactor
        = add("tbAdd", QStringLiteral("Добавить новый фактор"), &TfrmFactors::tbAddFactorClick, QStyle::SP_FileIcon);
    tbEditFactor = add("tbEdit", QStringLiteral("Изменить фактор"), &TfrmFactors::tbEditFactorClick,
                       QStyle::SP_FileDialogDetailedView);
    tbDelFactor
        = add("tbDelete", QStringLiteral("Удалить фактор"), &TfrmFactors::tbDelFactorClick, QStyle::SP_TrashIcon);
    tbAddSt = add("tbAddSt", QStringLiteral("Типовые факторы стоимости"), &TfrmFactors::tbAddStClick,
                  QStyle::SP_FileDialogListView);
    // A checkable button changes state before it emits clicked, so tbAddStClick already finds the
    // new view in TypicalView.
    tbAddSt->setCheckable(true);
    frmAddFactor = new TfrmAddFactor(this);
    // The page opens with tbAddSt released, and the import button belongs to the typical view;
    // applyView shows it there.
    SetPartVisible(QStringLiteral("tbLoadExcel"), false);
}

TfrmFactors::~TfrmFactors() = default;

DataSet* TfrmFactors::PageDataSet() const
{
    return MarketData(module()).adtFactors;
}

bool TfrmFactors::TypicalView() const
{
    return tbAddSt->isChecked();
}

void TfrmFactors::BuildGrid()
{
    DataSet* ds = PageDataSet();
    Grid = new TPexDBGrid(this);
    Grid->setObjectName(QStringLiteral("DBFactors"));
    const int count = int(std::size(kColumns));
    Grid->SetColCount(count + 1);
    Grid->SetFixedRows(2);
    Grid->SetFixedCols(1);
    Grid->Header.CaptionRow = 0;
    Grid->SetDefaultRowHeight(18);
    Grid->SetRowHeight(0, 40);
    Grid->SetOptions((Grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    Grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    Grid->GetColumn(0).Field.SetCaption(QStringLiteral("№ п/п"));
    Grid->SetColWidth(0, Grid->ZeroWidth() * 8);
    for (int c = 1; c <= count; ++c) {
        Field* f = ds->findField(QString::fromLatin1(kColumns[c - 1].field));
        // A field the dataset lacks leaves its column unbound, and the columns after it keep their
        // positions.
        if (!f)
            continue;
        f->setDisplayLabel(QString::fromUtf8(kColumns[c - 1].caption));
        f->setVisible(true);
        // The cells cannot be edited in place: a change has to go through the dialog and
        // runCommand, which also deal with the factor's values and columns.
        f->setReadOnly(true);
        TPexDataColumn& column = Grid->GetColumn(c);
        column.Field.BindField(f);
        Grid->SetColWidth(c, Grid->ZeroWidth() * kColumns[c - 1].width);
    }
    NumberGridColumns(Grid, 1);
    Grid->SetDataSource(ds);
    connect(Grid, &TPexDBGrid::cellDoubleClicked, this, [this] { guarded([this] { tbEditFactorClick(); }); });
    // Needs the grid and its columns in place, as it sets the caption of the Standart column along
    // with the first filter.
    applyView();
}

// The two filters overlap at Standart 1: a typical factor in use appears in both views, while 0
// shows only among the typical ones and 2 only among those in use.
void TfrmFactors::applyView()
{
    const bool typical = TypicalView();
    SetPartVisible(QStringLiteral("tbLoadExcel"), typical);
    if (Grid) {
        Grid->GetColumn(kStandartColumn)
            .Field.SetCaption(typical ? QStringLiteral("Задейст-||вовать") : QStringLiteral("Типовой"));
        Grid->Invalidate();
    }
    DataSet* ds = PageDataSet();
    // The filter is switched off while its text changes, then on again so that the new condition
    // takes effect.
    ds->setFiltered(false);
    ds->setFilter(typical ? QStringLiteral("Standart < 2") : QStringLiteral("Standart > 0"));
    ds->setFiltered(true);
}

void TfrmFactors::tbAddStClick()
{
    applyView();
}

void TfrmFactors::showEvent(QShowEvent* event)
{
    TTablePage::showEvent(event);
    if (module().isConnected())
        guarded([this] { applyView(); });
}

// Returns the page to the factors in use, so it never reopens on the typical ones while connected.
// The pending edit is posted first, before the filter can move the cursor off its row. setChecked
// does not emit clicked, hence the direct call to applyView.
void TfrmFactors::hideEvent(QHideEvent* event)
{
    TTablePage::hideEvent(event);
    if (!module().isConnected())
        return;
    guarded([this] {
        PostPendingEdit();
        tbAddSt->setChecked(false);
        applyView();
    });
}

void TfrmFactors::ImportDone()
{
    ReopenDataSet(PageDataSet());
}

// The dataset supplies just the ID; the record itself is read from the database, so the command
// starts from what is stored and not from what the grid shows.
std::optional<FactorRecord> TfrmFactors::currentFactor() const
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive() || ds->isEmpty())
        return std::nullopt;
    return ReadFactor(module().handle(), ds->fieldByName(QStringLiteral("ID"))->asLargeInt());
}

std::optional<FactorRecord> TfrmFactors::commandFactor()
{
    if (!module().isConnected() || !mayChange())
        return std::nullopt;
    // Posted before the read below, so the record includes the edit.
    PostPendingEdit();
    return currentFactor();
}

std::optional<TfrmFactors::DialogResult> TfrmFactors::showDialog(bool adding, const FactorRecord& factor,
                                                                 const std::vector<FactorValue>& values,
                                                                 bool useVisible)
{
    if (RunDialog)
        return RunDialog(adding, factor, values, useVisible);
    // Adding goes first because FormShow picks the caption by it.
    frmAddFactor->Adding = adding;
    frmAddFactor->cbUse->setVisible(useVisible);
    frmAddFactor->FormShow(factor, values);
    if (frmAddFactor->exec() != QDialog::Accepted)
        return std::nullopt;
    DialogResult r;
    r.factor = frmAddFactor->Factor();
    // Read even when cbUse is hidden; it then holds what FormShow derived from Standart, and the
    // callers decide whether it counts.
    r.use = frmAddFactor->cbUse->isChecked();
    r.values = frmAddFactor->Values();
    return r;
}

// Does not go through commandFactor, because adding needs no current factor and must also work on
// an empty list.
void TfrmFactors::tbAddFactorClick()
{
    if (!module().isConnected() || !mayChange())
        return;
    PostPendingEdit();
    FactorRecord blank;
    blank.standart = TypicalView() ? StandartTypicalUnused : StandartUser;
    const std::optional<DialogResult> r = showDialog(true, blank, {}, TypicalView());
    if (!r)
        return;
    const TDateTime start = NowTDateTime();
    FactorChangeRequest request;
    request.kind = FactorChangeRequest::Kind::Add;
    request.factor = r->factor;
    // The view decides the kind: outside the typical view the new factor is the user's own,
    // whatever cbUse holds.
    request.factor.standart = !TypicalView() ? StandartUser : (r->use ? StandartTypicalUsed : StandartTypicalUnused);
    request.values = r->values;
    runCommand(request, HistoryOp::Add, start);
}

// cbUse is offered for a typical factor in use even outside the typical view. Unticking it there
// stores StandartTypicalUnused, which takes the factor out of that view's filter.
void TfrmFactors::tbEditFactorClick()
{
    const std::optional<FactorRecord> old = commandFactor();
    if (!old)
        return;
    const TDateTime start = NowTDateTime();
    const std::optional<DialogResult> r
        = showDialog(false, *old, ReadFactorValues(module().handle(), old->id), TypicalView() || old->standart == 1);
    if (!r)
        return;
    FactorChangeRequest request;
    request.kind = FactorChangeRequest::Kind::Change;
    request.factor = r->factor;
    request.factor.id = old->id;
    // A user's factor (Standart above 1) stays one; only typical factors follow cbUse.
    request.factor.standart = old->standart > 1 ? StandartUser : (r->use ? StandartTypicalUsed : StandartTypicalUnused);
    request.values = r->values;
    runCommand(request, HistoryOp::Edit, start);
}

void TfrmFactors::tbDelFactorClick()
{
    const std::optional<FactorRecord> old = commandFactor();
    if (!old)
        return;
    const QString question = old->standart == 1
        ? QStringLiteral("Это типовой фактор!!! Вы действительно хотите удалить его?")
        : QStringLiteral("Вы действительно хотите удалить выделенную запись?");
    if (ShowMessageBox(question, MSG_QUESTION) != IDYES)
        return;
    FactorChangeRequest request;
    request.kind = FactorChangeRequest::Kind::Delete;
    request.factor = *old;
    runCommand(request, HistoryOp::Delete, NowTDateTime());
}

bool TfrmFactors::runCommand(const FactorChangeRequest& request, const QString& operation, TDateTime start)
{
    DataSet* ds = PageDataSet();
    // Taken before the signal and the reopening, both of which can lose the position; 0 means
    // there is none to restore.
    const int recNo = ds->isActive() ? ds->recNo() : 0;
    emit factorColumnsChanging();
    auto job = std::make_unique<FactorChangeJob>(module().session(), request);
    const JobResult result = RunJob(std::move(job), QStringLiteral("Изменение факторов"));
    // The factors again, and the columns as they now are (also after a failure).
    ReopenDataSet(ds);
    emit factorColumnsChanged();
    if (!result.Succeeded()) {
        // A cancelled job ends here without a message. The bounds check below covers a list that
        // has become shorter.
        if (result.outcome == JobResult::Outcome::Failed)
            ShowMessageBox(result.error, MSG_ERROR);
        if (recNo > 0 && recNo <= ds->recordCount())
            ds->setRecNo(recNo);
        return false;
    }
    const auto out = result.Value<FactorChangeOutcome>();
    module().session().currentOperation.Finish(QString(), operation, NowTDateTime(), start, 1);
    if (request.kind == FactorChangeRequest::Kind::Delete) {
        // After a deletion the cursor keeps its number and so lands on the next factor: deleting
        // row 3 of 5 stays on 3, deleting row 5 of 5 goes to 4. An emptied list gives 0 and no
        // move.
        const int n = std::min(recNo, ds->recordCount());
        if (n > 0)
            ds->setRecNo(n);
    } else if (!ds->locate(QStringLiteral("ID"), {out.factorId}) && recNo > 0 && recNo <= ds->recordCount()) {
        // Reached when the factor cannot be found, for instance because its new Standart no longer
        // passes the filter; the old position is used if it still exists.
        ds->setRecNo(recNo);
    }
    // Reopened only if it is in use and the job reports changed group ranges.
    if (MarketData(module()).adsGroupFactors->isActive() && out.groupRanges > 0)
        ReopenDataSet(MarketData(module()).adsGroupFactors);
    if (!out.information.isEmpty())
        ShowMessageBox(out.information, MSG_INFO);
    focusGrid();
    return true;
}
