/*
 * Sets one column to one value over the records of a dataset. SetGrid takes the grid and fills the
 * list of columns; choosing one shows the input that suits it, a text, a pick list or an address,
 * and enables OK. OK runs ModifyRecords, which resolves the input to a value, lets the group
 * engine prepare a job and waits for it. While the job runs, feedback_ points to its feedback:
 * this makes the cancel button stop the job instead of closing the dialog, and makes OK do
 * nothing.
 */
#include "grid/ModifyDialog.h"
#include "grid/PlainText.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "grid/AddressPicker.h"
#include "grid/PexDBGrid.h"
#include "grid/TableDialogColumns.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Tdm.h"
#include "shell/hold/ProjectOwners.h"

namespace {

// The data module whose dataset the page shows; none for a dataset of its own.
Tdm* moduleOf(const DataSet* ds)
{
    // Gives null when the dataset has no parent or one of another type.
    return ds ? qobject_cast<Tdm*>(ds->parent()) : nullptr;
}

} // namespace

TfrmModify::TfrmModify(TPexDBGrid* grid, DataSet* dataSet, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmModify"));
    setWindowTitle(QStringLiteral("Изменение записей"));
    setModal(true);

    cbFields = new QComboBox(this);
    cbFields->setMaxVisibleItems(12);
    cbFields->setMinimumWidth(260);
    cbValue = new QComboBox(this);
    cbValue->setEditable(true);
    // Enter must not add the text to the list by itself; ModifyRecords does that through
    // RememberTyped when the value is used.
    cbValue->setInsertPolicy(QComboBox::NoInsert);
    cbLinkValue = new QComboBox(this);
    cbLinkValue->hide();
    frmKLADR = MakeAddressPicker(this);
    frmKLADR->hide();
    pb = new QProgressBar(this);
    pb->hide();
    lbStatus = PlainLabel(this);
    lbStatus->setWordWrap(true);
    lbStatus->hide();
    bbOk = new QPushButton(QStringLiteral("OK"), this);
    bbOk->setDefault(true);
    bbOk->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);

    auto* form = new QGridLayout;
    form->addWidget(PlainLabel(QStringLiteral("Полю"), this), 0, 0);
    form->addWidget(cbFields, 0, 1);
    form->addWidget(PlainLabel(QStringLiteral("Задать значение"), this), 1, 0);
    auto* value = new QVBoxLayout;
    value->setContentsMargins(0, 0, 0, 0);
    value->addWidget(cbValue);
    value->addWidget(cbLinkValue);
    value->addWidget(frmKLADR);
    form->addLayout(value, 1, 1);
    auto* panel = new QHBoxLayout;
    panel->addWidget(pb, 1);
    panel->addWidget(bbOk);
    panel->addWidget(BitBtn2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(lbStatus);
    top->addLayout(panel);

    // activated comes from a choice by the user and not from setCurrentIndex, which is why SetGrid
    // calls cbFieldsSelect itself.
    connect(cbFields, &QComboBox::activated, this, &TfrmModify::cbFieldsSelect);
    connect(bbOk, &QPushButton::clicked, this, &TfrmModify::bbOkClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmModify::reject);

    // module_ is read when the row is written, not here, so a module given later through SetModule
    // is the one that counts. Without a module no row is written.
    writeHistory = [this](TDateTime start, int count) {
        if (module_)
            module_->session().currentOperation.Finish(QString(), HistoryOp::Modify, NowTDateTime(), start,
                                                       count);
    };
    // Must come before the module is looked up: SetGrid settles dataSet_, which is the grid's own
    // dataset when none was passed.
    SetGrid(grid, dataSet);
    module_ = moduleOf(dataSet_);
}

int TfrmModify::chosenColumn() const
{
    // The place in the list is not the column's index, because FillFieldList leaves columns out.
    // The index travels as item data; -1 means nothing is chosen.
    return cbFields->currentIndex() < 0 ? -1 : cbFields->currentData().toInt();
}

void TfrmModify::SetGrid(TPexDBGrid* grid, DataSet* dataSet)
{
    // Read before FillFieldList clears the list. The place is taken up again only for the same
    // grid and while the new list is long enough.
    const int remembered = cbFields->currentIndex();
    const bool sameGrid = grid == grid_;
    grid_ = grid;
    dataSet_ = dataSet ? dataSet : (grid ? grid->GetDataSource() : nullptr);
    FillFieldList();
    if (sameGrid && remembered >= 0 && remembered < cbFields->count()) {
        cbFields->setCurrentIndex(remembered);
        cbFieldsSelect();
    } else {
        cbFields->setCurrentIndex(-1);
        bbOk->setEnabled(false);
    }
}

void TfrmModify::FillFieldList()
{
    cbFields->clear();
    if (!grid_)
        return;
    cbValue->setEnabled(true);
    cbValue->clearEditText();
    for (int c = 0; c < grid_->GetColCount(); ++c) {
        const ToolColumn column = ToolColumnOf(*grid_, c);
        if (ModifyOffersColumn(column, grid_->objectName()))
            cbFields->addItem(ToolColumnText(column.label), c);
    }
}

void TfrmModify::cbFieldsSelect()
{
    const int c = chosenColumn();
    bbOk->setEnabled(c >= 0);
    if (c < 0)
        return;
    const ToolValueInput input = ToolValueInputOf(ToolColumnOf(*grid_, c));
    cbValue->setVisible(input == ToolValueInput::Typed);
    cbLinkValue->setVisible(input == ToolValueInput::PickList);
    frmKLADR->setVisible(input == ToolValueInput::Kladr);
    if (input == ToolValueInput::PickList) {
        // The list is read anew at each choice of the column, then sorted by its text and left
        // without a chosen entry.
        FillPickListCombo(cbLinkValue, RefreshPickList(*grid_, c));
        cbLinkValue->model()->sort(0);
        cbLinkValue->setCurrentIndex(-1);
    }
}

void TfrmModify::setIdle(bool idle)
{
    // The cancel button is not in this list, because it has to stay usable during a run.
    for (QWidget* w : std::initializer_list<QWidget*>{cbFields, cbValue, cbLinkValue, frmKLADR, bbOk})
        w->setEnabled(idle);
    pb->setVisible(!idle);
}

void TfrmModify::reject()
{
    // "Отмена" during a run ends it before the next record.
    if (feedback_) {
        feedback_->Cancel();
        return;
    }
    QDialog::reject();
}

void TfrmModify::bbOkClick()
{
    if (feedback_ || !ModifyRecords())
        return;
    QDialog::accept();
}

// Checks column and rights, resolves the value, runs the job and shows the outcome. Also returns
// true after a run that was refused, failed or canceled, so the dialog closes then too; which of
// these it was stands in LastResult.
bool TfrmModify::ModifyRecords()
{
    const int c = chosenColumn();
    if (c < 0 || !grid_ || !dataSet_)
        return false;
    const TPexDataColumn& column = grid_->GetColumn(c);
    const Field* field = column.Field.GetField();
    if (!field)
        return false;
    if (module_) {
        const QString refusal = module_->changeRefusal();
        if (!refusal.isEmpty()) {
            ShowMessageBox(refusal, MSG_ERROR);
            return false;
        }
    }

    GroupModifyRequest request;
    request.fieldName = field->fieldName();
    switch (ToolValueInputOf(ToolColumnOf(*grid_, c))) {
    case ToolValueInput::Typed:
        request.input = GroupModifyRequest::Input::Typed;
        request.typed = cbValue->currentText();
        // The list remembers the trimmed text, while the request carries the text exactly as
        // typed.
        RememberTyped(cbValue, request.typed.trimmed());
        break;
    case ToolValueInput::PickList:
        request.input = GroupModifyRequest::Input::PickList;
        request.keyFieldName = column.KeyFieldName;
        request.entry = ChosenPickListEntry(cbLinkValue);
        break;
    case ToolValueInput::Kladr:
        request.input = GroupModifyRequest::Input::Kladr;
        request.kladrCode = frmKLADR->code();
        break;
    }
    // Whatever the kind of input, one value comes out here. An incomplete input brings an error
    // text instead, and nothing has been changed yet.
    const ModifyValueResult value = ResolveModifyValue(SqliteHandle(dataSet_->database()), request);
    if (!value.ok()) {
        ShowMessageBox(value.error, MSG_INFO);
        return false;
    }

    GroupModify engine;
    engine.writeHistory = writeHistory;
    // No job means that the engine refused; its reason is fetched through Refusal below.
    std::unique_ptr<Job> job = engine.Prepare(*dataSet_, *value.value);
    if (job) {
        // The records are changed by a job on its own connection; the
        // dialog shows its progress and "Отмена" cancels it.
        Feedback feedback;
        // The object is local to this block, so the pointer is set back to null after the wait,
        // before the object is gone.
        feedback_ = &feedback;
        connect(&feedback, &Feedback::progressChanged, pb, [this](qint64 done, qint64 total) {
            // A total of 0 is raised to 1, because a progress bar with the range 0 to 0 shows a
            // busy animation instead of progress.
            pb->setMaximum(int(std::max<qint64>(total, 1)));
            pb->setValue(int(done));
        });
        pb->setRange(0, std::max(dataSet_->recordCount(), 1));
        pb->setValue(0);
        setIdle(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // What it waits for (another copy's write lock) under the bar.
        connect(&feedback, &Feedback::statusChanged, lbStatus, [this](const QString& text) {
            lbStatus->setText(text);
            lbStatus->setVisible(!text.isEmpty());
        });
        NoteOwnCommand(windowTitle());
        JobRunner runner;
        runner.Start(std::move(job), &feedback);
        runner.WaitForFinished();
        NoteOwnCommand(QString());
        lbStatus->hide();
        QApplication::restoreOverrideCursor();
        feedback_ = nullptr;
        // Taken after the wait, when the job's own result is final; the engine turns it into the
        // status and message shown at the end.
        LastResult = engine.Finish(runner.LastResult());
        setIdle(true);
        // Why records were refused: one line each.
        if (module_)
            module_->jobs().showProtocol(windowTitle(), runner.LastResult().protocol);
    } else {
        LastResult = engine.Refusal();
    }
    // A canceled run is what the user asked for, so it is told as information, like a finished
    // one.
    if (!LastResult.message.isEmpty())
        ShowMessageBox(LastResult.message,
                       LastResult.status == GroupModifyResult::Done || LastResult.status == GroupModifyResult::Canceled
                           ? MSG_INFO
                           : MSG_ERROR);
    return true;
}
