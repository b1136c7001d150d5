/*
 * Searches one grid column and moves the dataset to the row found. FindNext() gathers the request
 * into find_ and search() takes the first way that applies: the rows kept in matches_, a
 * background pass (searchAsJob, then passFinished), or timer slices (runSlice). These ways meet in
 * finish(), which moves the cursor and emits searchFinished. Two pieces of state decide what can
 * be reused: changed_ asks for a new request, and rowsVersion_ tells whether the rows are still
 * those a pass has read.
 */
#include "grid/FindDialog.h"
#include "grid/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "grid/AddressPicker.h"
#include "grid/FindJob.h"
#include "grid/PexDBGrid.h"
#include "grid/TableDialogColumns.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"

namespace {

constexpr int kSliceMs = 40; // the longest the window waits for one slice of the search

} // namespace

TfrmFind::TfrmFind(TPexDBGrid* grid, DataSet* dataSet, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("Поиск и замена"));
    setModal(false);

    TabControl = new QTabBar(this);
    TabControl->addTab(QStringLiteral("          Поиск          "));

    cbWhere = new QComboBox(this);
    cbWhere->setMaxVisibleItems(12);
    cbFind = new QComboBox(this);
    cbFind->setEditable(true);
    cbFind->setInsertPolicy(QComboBox::NoInsert);
    cbLinkFind = new QComboBox(this);
    cbLinkFind->setEditable(true);
    cbLinkFind->setInsertPolicy(QComboBox::NoInsert);
    frmKLADRFind = MakeAddressPicker(this);
    cbCompare = new QComboBox(this);
    cbCompare->addItems(
        {QStringLiteral("С любой частью поля"), QStringLiteral("Поля целиком"), QStringLiteral("С начала поля")});
    cbWatch = new QComboBox(this);
    cbWatch->addItems({QStringLiteral("Все"), QStringLiteral("Вниз"), QStringLiteral("Вверх")});
    cbCaseSens = new QCheckBox(QStringLiteral("С учетом регистра"), this);
    btFind = new QPushButton(QStringLiteral("Найти далее"), this);
    btFind->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    pb = new QProgressBar(this);
    pb->setTextVisible(false);

    auto* form = new QGridLayout;
    form->addWidget(PlainLabel(QStringLiteral("Поиск в"), this), 0, 0);
    form->addWidget(cbWhere, 0, 1);
    form->addWidget(PlainLabel(QStringLiteral("Что искать"), this), 1, 0);
    auto* value = new QVBoxLayout;
    value->setContentsMargins(0, 0, 0, 0);
    value->addWidget(cbFind);
    value->addWidget(cbLinkFind);
    value->addWidget(frmKLADRFind);
    form->addLayout(value, 1, 1);
    lbCompare = PlainLabel(QStringLiteral("Совпадение"), this);
    form->addWidget(lbCompare, 2, 0);
    form->addWidget(cbCompare, 2, 1);
    form->addWidget(PlainLabel(QStringLiteral("Просмотр"), this), 3, 0);
    form->addWidget(cbWatch, 3, 1);
    form->addWidget(cbCaseSens, 4, 1);
    form->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btFind);
    buttons->addWidget(btCancel);
    buttons->addStretch();
    auto* body = new QHBoxLayout;
    body->addLayout(form, 1);
    body->addLayout(buttons);
    auto* top = new QVBoxLayout(this);
    top->addWidget(TabControl);
    top->addLayout(body);
    top->addWidget(pb);
    resize(557, 206);

    timer_ = new QTimer(this);
    // A zero interval fires whenever the event loop has handled its waiting events, so slices
    // alternate with painting and input.
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &TfrmFind::runSlice);
    runner_ = new JobRunner(this);
    connect(runner_, &JobRunner::finished, this, &TfrmFind::passFinished);
    connect(cbWhere, &QComboBox::activated, this, &TfrmFind::TabControlChange);
    for (QComboBox* box : {cbFind, cbLinkFind}) {
        // Picking an entry with the text already shown changes no text, so activated is connected
        // as well.
        connect(box, &QComboBox::editTextChanged, this, &TfrmFind::cbFindChange);
        connect(box, &QComboBox::activated, this, &TfrmFind::cbFindChange);
    }
    connect(frmKLADRFind, &AddressPicker::codeChanged, this, &TfrmFind::cbFindChange);
    connect(cbCompare, &QComboBox::currentIndexChanged, this, &TfrmFind::cbFindChange);
    connect(cbWatch, &QComboBox::currentIndexChanged, this, &TfrmFind::cbFindChange);
    connect(cbCaseSens, &QCheckBox::toggled, this, &TfrmFind::cbFindChange);
    connect(btFind, &QPushButton::clicked, this, &TfrmFind::FindNext);
    connect(btCancel, &QPushButton::clicked, this, &TfrmFind::reject);

    // Needs the controls, timer_ and runner_: it asks IsSearching() and refreshes the whole form.
    SetGrid(grid, dataSet);
}

// The running job was given feedback_, so the runner goes first and feedback_ after it.
// IsSearching() tests runner_, hence the null.
TfrmFind::~TfrmFind()
{
    delete runner_; // cancels a pass and waits for it
    runner_ = nullptr;
    delete feedback_;
}

void TfrmFind::SetGrid(TPexDBGrid* grid, DataSet* dataSet)
{
    if (IsSearching())
        feedback_->Cancel();
    // Without this, changes in the previous dataset would go on discarding the matches of the new
    // one.
    for (const QMetaObject::Connection& c : watched_)
        disconnect(c);
    watched_.clear();
    grid_ = grid;
    dataSet_ = dataSet ? dataSet : (grid ? grid->GetDataSource() : nullptr);
    // The kept matches are row numbers of the previous dataset and mean nothing in the new one.
    rowsChanged();
    if (dataSet_) {
        // The rows a pass found hold while the rows stay as it read them.
        watched_ = {connect(dataSet_.data(), &DataSet::rowsReset, this, &TfrmFind::rowsChanged),
                    connect(dataSet_.data(), &DataSet::rowChanged, this, &TfrmFind::rowsChanged),
                    connect(dataSet_.data(), &DataSet::rowsInserted, this, &TfrmFind::rowsChanged),
                    connect(dataSet_.data(), &DataSet::rowsRemoved, this, &TfrmFind::rowsChanged),
                    connect(dataSet_.data(), &DataSet::rowsChanged, this, &TfrmFind::rowsChanged)};
    }
    TabControlChange();
}

// A counter rather than a flag, so that a pass can compare its start with its end: started at
// version 5, one edit makes it 6, and passFinished sees the difference.
void TfrmFind::rowsChanged()
{
    ++rowsVersion_;
    matches_.reset();
}

bool TfrmFind::IsSearching() const
{
    return timer_->isActive() || (runner_ && runner_->IsRunning());
}

void TfrmFind::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The grid's columns may have changed while the window was hidden. This also sets changed_, so
    // the next FindNext() sets up its request anew.
    TabControlChange();
}

void TfrmFind::reject()
{
    // "Отмена" during a search stops the search; otherwise it closes.
    if (IsSearching()) {
        // The window stays open; the search ends later, when passFinished or the next slice sees
        // the request. Esc and the window's close button come through here too.
        feedback_->Cancel();
        return;
    }
    QDialog::reject();
}

// Gives the grid column stored with the item, not the position in the combo box, or -1 when the
// list is empty.
int TfrmFind::searchedColumn() const
{
    return cbWhere->currentIndex() < 0 ? -1 : cbWhere->currentData().toInt();
}

void TfrmFind::FillColumnList()
{
    const QString remembered = cbWhere->currentText();
    QSignalBlocker block(cbWhere);
    cbWhere->clear();
    if (!grid_)
        return;
    for (int c = 0; c < grid_->GetColCount(); ++c) {
        const ToolColumn column = ToolColumnOf(*grid_, c);
        if (FindOffersColumn(column))
            cbWhere->addItem(ToolColumnText(column.label), c);
    }
    if (cbWhere->count() == 0)
        return;
    // The choice is kept by its text, so it survives a shift of the columns; a text no longer
    // listed falls back to the first entry.
    const int i = remembered.isEmpty() ? -1 : cbWhere->findText(remembered);
    cbWhere->setCurrentIndex(i < 0 ? 0 : i);
    const int c = searchedColumn();
    if (grid_->GetColumn(c).PickList) {
        // Refilling the choices may replace the text in the edit line, so the typed text is put
        // back; blocked signals keep this from counting as a user's change.
        QSignalBlocker blockLink(cbLinkFind);
        const QString typed = cbLinkFind->currentText();
        FillPickListCombo(cbLinkFind, RefreshPickList(*grid_, c));
        cbLinkFind->setEditText(typed);
    }
}

void TfrmFind::TabControlChange()
{
    FillColumnList();
    const int c = searchedColumn();
    ToolValueInput input = ToolValueInput::Typed;
    // A column number means FillColumnList has just filled the list from a live grid, so grid_
    // needs no test here.
    if (c >= 0)
        input = ToolValueInputOf(ToolColumnOf(*grid_, c));
    // One of the three editors is visible at a time. GetSearchText, updateFindButton and FindNext
    // read these hidden flags to learn which kind of value is being searched.
    frmKLADRFind->setVisible(input == ToolValueInput::Kladr);
    cbLinkFind->setVisible(input == ToolValueInput::PickList);
    const bool typed = input == ToolValueInput::Typed;
    cbFind->setVisible(typed);
    lbCompare->setVisible(typed);
    cbCompare->setVisible(typed);
    cbCaseSens->setVisible(typed);
    cbFindChange();
}

void TfrmFind::cbFindChange()
{
    changed_ = true;
    updateFindButton();
}

void TfrmFind::updateFindButton()
{
    // An empty pick-list text leaves the button enabled: GetSearchText then gives an empty string
    // to search for.
    bool enabled = searchedColumn() >= 0 && !IsSearching();
    // A text typed into a pick-list column that is none of its choices.
    if (!cbLinkFind->isHidden() && !ChosenPickListEntry(cbLinkFind) && !cbLinkFind->currentText().trimmed().isEmpty())
        enabled = false;
    btFind->setEnabled(enabled);
}

QString TfrmFind::GetSearchText()
{
    if (!cbFind->isHidden()) {
        const QString text = cbFind->currentText();
        // RememberTyped works on this combo box; with signals on, the search itself could set
        // changed_ and so never continue from its last request.
        QSignalBlocker block(cbFind);
        RememberTyped(cbFind, text);
        return text;
    }
    if (!cbLinkFind->isHidden()) {
        const auto entry = ChosenPickListEntry(cbLinkFind);
        return entry ? entry->text : QString();
    }
    return frmKLADRFind->addressText();
}

// Locks the controls while a search runs, so that the request and column_ stay in step with what
// is shown; btCancel stays usable to stop it. For true, the search must have ended already, since
// updateFindButton asks IsSearching().
void TfrmFind::setIdle(bool idle)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbWhere, cbFind, cbLinkFind, frmKLADRFind, cbCompare, cbWatch, cbCaseSens})
        w->setEnabled(idle);
    if (idle)
        updateFindButton();
    else
        btFind->setEnabled(false);
}

void TfrmFind::FindNext()
{
    if (IsSearching() || !grid_ || !dataSet_)
        return;
    const int c = searchedColumn();
    if (c < 0)
        return;
    const Field* field = grid_->GetColumn(c).Field.GetField();
    if (!field)
        return;
    const bool keepChanged = changed_;
    FindRequest request;
    request.text = GetSearchText();
    // The combo box indexes are cast straight to the enums, so the items added in the constructor
    // must keep the order of the enum values.
    request.mode = FindMatchMode(cbCompare->currentIndex());
    request.direction = FindDirection(cbWatch->currentIndex());
    // Pick-list and address columns hide the check box and are compared with case.
    request.caseSensitive = cbCaseSens->isHidden() || cbCaseSens->isChecked();
    // A change of a control, of the column or of the dataset's fields (the
    // page read its rows again) starts a new search.
    if (keepChanged || c != column_ || field != field_) {
        find_.setSource(TableFind::ColumnOf(*dataSet_, field));
        find_.setRequest(request);
        // Kept for the end of the search: passFinished reads field_, finish() selects column_.
        column_ = c;
        field_ = field;
        matches_.reset();
    }
    changed_ = false;
    grid_->SetCol(c);
    search();
}

void TfrmFind::search()
{
    // A new object for each search, so that an earlier cancel does not stop this one. Nothing uses
    // the old one, as FindNext() leaves while a search is running.
    delete feedback_;
    feedback_ = new Feedback;
    connect(feedback_, &Feedback::progressChanged, pb, [this](qint64 done, qint64 total) {
        // At least 1, because Qt shows a range of 0 to 0 as a busy indicator.
        pb->setMaximum(int(std::max<qint64>(total, 1)));
        pb->setValue(int(done));
    });
    pb->setRange(0, std::max(dataSet_->recordCount(), 1));
    pb->setValue(std::max(dataSet_->recNo() - 1, 0));
    // A record being edited is stored first, as the move to another record
    // would store it; a refusal (shown) ends the search.
    if (dataSet_->state() != DataSetState::Browse && !grid_->Guard([this] { dataSet_->checkBrowseMode(); })) {
        pb->setValue(0);
        emit searchFinished(TableFindResult::Canceled);
        return;
    }
    // Tested after the record is stored: if that reports a row change, rowsChanged() has dropped
    // the matches and the column is read again.
    if (matches_) {
        finish(find_.findAmong(*matches_, dataSet_->currentRow()));
        return;
    }
    if (searchAsJob())
        return;
    // Starts at the current row. A result other than Running is final and needs no timer.
    const TableFindResult r = find_.begin(dataSet_->currentRow());
    if (r.status != TableFindResult::Running) {
        finish(r);
        return;
    }
    timer_->start();
    setIdle(false);
}

bool TfrmFind::searchAsJob()
{
    // No query means the column cannot be read by a job; search() then goes on with slices.
    std::optional<ColumnFindQuery> query = ColumnFindQueryOf(*dataSet_, field_, find_.request());
    if (!query)
        return false;
    // Noted before the start, so that a change during the pass shows up as a different version.
    passVersion_ = rowsVersion_;
    runner_->Start(MakeColumnFindJob(std::move(*query)), feedback_);
    setIdle(false);
    return true;
}

void TfrmFind::passFinished(const JobResult& result)
{
    setIdle(true);
    // The second test catches a cancel that came when the job had already completed. Cancel is
    // checked first so that it is not reported as an error.
    if (result.WasCanceled() || feedback_->IsCanceled()) {
        finish(TableFindResult{TableFindResult::Canceled});
        return;
    }
    if (!result.Succeeded() || !dataSet_ || !grid_) {
        pb->setValue(0);
        if (!result.Succeeded())
            ShowMessageBox(result.error, MSG_ERROR);
        emit searchFinished(TableFindResult::Canceled);
        return;
    }
    if (rowsVersion_ != passVersion_) {
        FindNext(); // the rows changed while the pass read them: read them again
        return;
    }
    // Kept for the following calls: search() then picks the next match without another pass.
    matches_ = MatchingRows(*field_, find_.request(), result.Value<ColumnFindPass>());
    finish(find_.findAmong(*matches_, dataSet_->currentRow()));
}

void TfrmFind::runSlice()
{
    TableFindResult r;
    try {
        r = find_.stepFor(kSliceMs, feedback_);
    } catch (const std::exception& e) {
        // Stopped before setIdle(true), which would otherwise see a search still running and leave
        // the button disabled; it also keeps slices from firing behind the message.
        timer_->stop();
        setIdle(true);
        ShowMessageBox(QString::fromUtf8(e.what()), MSG_ERROR);
        return;
    }
    if (r.status == TableFindResult::Running) {
        if (!dataSet_) { // the page went away
            timer_->stop();
            setIdle(true);
        }
        return;
    }
    timer_->stop();
    setIdle(true);
    finish(r);
}

void TfrmFind::finish(const TableFindResult& result)
{
    if (result.status == TableFindResult::Found && dataSet_ && grid_) {
        // Rows count from 0 and record numbers from 1: row 4 becomes record 5. Guard is there
        // because leaving the current record can fail.
        grid_->Guard([&] { dataSet_->setRecNo(result.row + 1); });
        grid_->SetCol(column_);
    }
    pb->setValue(0);
    if (result.status == TableFindResult::NotFound)
        ShowMessageBox(result.message, MSG_INFO);
    emit searchFinished(result.status);
}
