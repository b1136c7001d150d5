/*
 * Gathers the requisites of a fund export in one dialog and runs the export as a job under a
 * second, modal one. The requisites are read from the project when the dialog is shown and written
 * back when it is hidden or an export starts, if something changed. Change is tracked in two ways:
 * each QLineEdit keeps its own modified mark, while dates, executor choice and staff grid share
 * changed_, which loading_ protects while code fills the controls. An export copies the controls
 * into an FdExportInput and hands it to TfrmProgressFD::Run, which returns once the job has ended
 * and its window is closed.
 */
#include "xml_exchange/export/FundExportDialog.h"
#include "grid/PlainText.h"
#include "grid/ProtocolFile.h"
#include "platform/JobResultOf.h"

#include "grid/FileDialogs.h"
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Job.h"
#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

// ---- Progress ------------------------------------------------------------------

TfrmProgressFD::TfrmProgressFD(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProgressFD"));
    setWindowTitle(QStringLiteral("Выгрузка в FD XML"));
    // CustomizeWindowHint with the title hint alone leaves out the close button, so the window is
    // normally left through bt, which cancels first while a job runs.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    resize(560, 400);
    auto* layout = new QVBoxLayout(this);
    Animate = new QProgressBar(this);
    Animate->setTextVisible(false);
    // A range of 0 to 1 keeps this bar still. Run switches it to 0 to 0, which QProgressBar draws
    // as a busy indicator, and the end of the job switches it back.
    Animate->setRange(0, 1);
    layout->addWidget(Animate);
    pb = new QProgressBar(this);
    layout->addWidget(pb);
    Label = PlainLabel(this);
    Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(Label);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    layout->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout;
    btSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bt = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(btSave);
    buttons->addStretch();
    buttons->addWidget(bt);
    layout->addLayout(buttons);
    connect(bt, &QPushButton::clicked, this, &TfrmProgressFD::btClick);
    connect(btSave, &QPushButton::clicked, this, &TfrmProgressFD::btSaveClick);
    // Held in a function object so that the question for the file can be replaced without touching
    // btSaveClick.
    chooseProtocolFile = [this] { return AskProtocolFile(this, QStringLiteral("Сохранение результатов выгрузки")); };
}

// Connected to the job's feedback during a run and called once more by the finished handler with
// the final counts. Both bar and label work from the clamped maximum, so they agree with each
// other.
void TfrmProgressFD::showProgress(qint64 done, qint64 total)
{
    // The job counts the parcels in its own read: the bar takes the total it reports.
    pb->setRange(0, int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max())));
    // QProgressBar counts in int. A total of 3000000000 is cut to 2147483647 above, and done is
    // held to the same maximum, so the narrowing casts cannot overflow upwards.
    pb->setValue(int(std::min<qint64>(done, pb->maximum())));
    Label->setText(FdProgressText(done, pb->maximum()));
}

// Resets the window, starts the job and blocks in exec() until the user closes it. The feedback,
// the runner and the result are locals that the signal handlers refer to, so the job has to be
// over before this method returns.
FdExportResult TfrmProgressFD::Run(Tdm& module, const FdExportInput& input)
{
    // The window is reused between runs: bar, label, protocol and buttons still show the previous
    // export until they are reset here.
    pb->setRange(0, 1);
    pb->setValue(0);
    Label->clear();
    Memo->clear();
    btSave->setEnabled(false);
    bt->setText(QStringLiteral("Отмена"));
    bt->setEnabled(true);
    Animate->setRange(0, 0);

    FdExportResult result;
    Feedback feedback;
    // Lets btClick reach the feedback of the current run. It points to a local, so each way out
    // after this line sets it back to null.
    feedback_ = &feedback;
    connect(&feedback, &Feedback::progressChanged, this, &TfrmProgressFD::showProgress);
    connect(&feedback, &Feedback::protocolLine, Memo, &QPlainTextEdit::appendPlainText);
    JobRunner runner;
    // Set before Start so that the window already refuses to close when the job begins.
    running_ = true;
    // Fills the result that Run returns. The references it captures stay valid because Run is
    // still inside exec() or waiting for the runner when the job ends.
    connect(&runner, &JobRunner::finished, this, [this, &module, &result](const JobResult& finished) {
        // Cleared first, since btClick and reject both refuse to close the window while it is set.
        running_ = false;
        result = JobResultOf<FdExportResult>(finished);
        Animate->setRange(0, 1);
        // The total is raised to the number of objects if it is smaller. With 5 objects and a
        // reported total of 0 the bar shows 5 of 5; with 40 objects out of 100 parcels it stays at
        // 40 of 100.
        showProgress(result.objects, std::max<qint64>(result.totalParcels, result.objects));
        RecordFdExport(module, result);
        if (result.Failed())
            ShowMessageBox(result.error, MSG_ERROR);
        else if (const QString message = FdCountMessage(result); !message.isEmpty())
            ShowMessageBox(message, MSG_INFO);
        // The button changes its meaning after the messages above have been answered. It is
        // enabled again here because a cancel had disabled it.
        bt->setText(QStringLiteral("Закрыть"));
        bt->setEnabled(true);
        // An empty protocol leaves nothing to save, so the button stays off.
        btSave->setEnabled(!Memo->document()->isEmpty());
    });
    // The runner may refuse to start. Then the window is not opened at all, and the refusal
    // reaches the caller in result.error.
    if (!runner.Start(std::make_unique<FdExportJob>(module.session().projectPath(), input), &feedback)) {
        running_ = false;
        feedback_ = nullptr;
        result.error = QStringLiteral("Другая операция еще выполняется.");
        return result;
    }
    // The zero timer fires once exec() below has started its event loop, so the callback meets a
    // window that is already up.
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
    exec();
    runner.WaitForFinished(); // the feedback must outlive the job
    feedback_ = nullptr;
    return result;
}

// One button with two roles: during a run it asks the job to stop and leaves the window open,
// afterwards it closes the window.
void TfrmProgressFD::btClick()
{
    if (running_) {
        // Disabled at once so that a cancel is asked for a single time. The finished handler
        // enables the button again when the job has really stopped.
        bt->setEnabled(false);
        if (feedback_)
            feedback_->Cancel();
        return;
    }
    accept();
}

// Hands the protocol to SaveProtocolFile as separate lines, cut at the line feeds that toPlainText
// puts between the blocks.
void TfrmProgressFD::btSaveClick()
{
    const QString file = chooseProtocolFile ? chooseProtocolFile() : QString();
    SaveProtocolFile(file, Memo->toPlainText().split(u'\n'));
}

// Escape and a window close both arrive here through QDialog, so this one test keeps exec() from
// returning while the job still uses the locals of Run.
void TfrmProgressFD::reject()
{
    if (!running_)
        QDialog::reject();
}

// ---- Requisites ------------------------------------------------------------------

namespace {

QDateEdit* datePicker(QWidget* parent)
{
    auto* picker = new QDateEdit(parent);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

// Makes a line edit with an object name. A maxLength of 0 leaves the limit that QLineEdit has by
// default.
QLineEdit* edit(QWidget* parent, const char* name, int maxLength = 0)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

} // namespace

TfrmExportXMLFD::TfrmExportXMLFD(Tdm& module, TfrmProgress& progress, TfrmProgressFD& exportProgress,
                                 QWidget* parent)
    : RegisterExportDialog(module, progress, parent), exportProgress_(exportProgress)
{
    setObjectName(QStringLiteral("frmExportXMLFD"));
    setWindowTitle(QStringLiteral("Выгрузка в Фонд данных ГКО"));
    // The requisites scroll; the valuation date and the export stay in view.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* box = new QWidget(scroll);
    auto* layout = new QVBoxLayout(box);
    scroll->setWidget(box);
    outer->addWidget(scroll, 1);
    resize(900, 680);

    auto* gbProcedure = new QGroupBox(QStringLiteral("Сведения о процедуре ГКО"), box);
    auto* procedure = new QVBoxLayout(gbProcedure);
    auto* gbAct = new QGroupBox(QStringLiteral("Сведения об акте о проведении ГКО"), gbProcedure);
    auto* act = new QFormLayout(gbAct);
    dtpDateDoc = datePicker(gbAct);
    edNDoc = edit(gbAct, "edNDoc");
    edNameDoc = edit(gbAct, "edNameDoc");
    dtpStarted = datePicker(gbAct);
    dtpStopped = datePicker(gbAct);
    act->addRow(QStringLiteral("Дата принятия Акта  *"), dtpDateDoc);
    act->addRow(QStringLiteral("Номер Акта *"), edNDoc);
    act->addRow(QStringLiteral("Наименование Акта"), edNameDoc);
    act->addRow(QStringLiteral("Дата начала (01.01.Год проведения работ)"), dtpStarted);
    act->addRow(QStringLiteral("Дата завершения (31.12.Год проведения работ)"), dtpStopped);
    procedure->addWidget(gbAct);

    auto* gbCustomer = new QGroupBox(QStringLiteral("Заказчик"), gbProcedure);
    auto* customer = new QFormLayout(gbCustomer);
    edCustomerName = edit(gbCustomer, "edCustomerName");
    // At most 13 characters are kept. The limit also cuts text set by code, so a longer stored
    // value is shown shortened.
    edCustomerCodeOGRN = edit(gbCustomer, "edCustomerCodeOGRN", 13);
    edCustomerAddress = edit(gbCustomer, "edCustomerAddress");
    customer->addRow(QStringLiteral("Полное наименование *"), edCustomerName);
    customer->addRow(QStringLiteral("Код ОГРН *"), edCustomerCodeOGRN);
    customer->addRow(QStringLiteral("Местонахождение (адрес) *"), edCustomerAddress);
    procedure->addWidget(gbCustomer);

    auto* gbExecutor = new QGroupBox(QStringLiteral("Исполнитель"), gbProcedure);
    auto* executor = new QGridLayout(gbExecutor);
    // The two buttons share one parent, which makes Qt treat them as exclusive: checking one
    // clears the other.
    rbJuridic = new QRadioButton(QStringLiteral("Юридическое лицо"), gbExecutor);
    rbIndividual = new QRadioButton(QStringLiteral("Индивидуальный предприниматель"), gbExecutor);
    rbJuridic->setChecked(true);
    gbUr = new QGroupBox(QStringLiteral("Юридическое лицо"), gbExecutor);
    auto* ur = new QFormLayout(gbUr);
    edJuridicName = edit(gbUr, "edJuridicName");
    edJuridicCodeOGRN = edit(gbUr, "edJuridicCodeOGRN", 13);
    edJuridicAddress = edit(gbUr, "edJuridicAddress");
    ur->addRow(QStringLiteral("Полное наименование *"), edJuridicName);
    ur->addRow(QStringLiteral("Код ОГРН *"), edJuridicCodeOGRN);
    ur->addRow(QStringLiteral("Местонахождение (адрес) *"), edJuridicAddress);
    gbInd = new QGroupBox(QStringLiteral("Индивидуальный предприниматель"), gbExecutor);
    auto* ind = new QFormLayout(gbInd);
    edIndividualSurname = edit(gbInd, "edIndividualSurname");
    edIndividualFirst = edit(gbInd, "edIndividualFirst");
    edIndividualPatronymic = edit(gbInd, "edIndividualPatronymic");
    edIndividualAddress = edit(gbInd, "edIndividualAddress");
    ind->addRow(QStringLiteral("Фамилия *"), edIndividualSurname);
    ind->addRow(QStringLiteral("Имя *"), edIndividualFirst);
    ind->addRow(QStringLiteral("Отчество"), edIndividualPatronymic);
    ind->addRow(QStringLiteral("Местонахождение (адрес) *"), edIndividualAddress);
    executor->addWidget(rbJuridic, 0, 0);
    executor->addWidget(rbIndividual, 0, 1);
    executor->addWidget(gbUr, 1, 0);
    executor->addWidget(gbInd, 1, 1);
    procedure->addWidget(gbExecutor);
    layout->addWidget(gbProcedure);

    auto* gbReport = new QGroupBox(QStringLiteral("Реквизиты отчета"), box);
    auto* report = new QFormLayout(gbReport);
    dtpReportDate = datePicker(gbReport);
    edReportNumber = edit(gbReport, "edReportNumber");
    report->addRow(QStringLiteral("Дата создания отчета  *"), dtpReportDate);
    report->addRow(QStringLiteral("Номер отчета *"), edReportNumber);
    layout->addWidget(gbReport);

    auto* gbStaff = new QGroupBox(QStringLiteral("Сотрудники ГБУ"), box);
    auto* staff = new QGridLayout(gbStaff);
    // Column 0 holds the row number written by numberRows; columns 1 to 4 hold the surname, first
    // name, patronymic and organisation that Requisites reads.
    sgO = new QTableWidget(1, 5, gbStaff);
    sgO->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Фамилия *"), QStringLiteral("Имя *"),
                                    QStringLiteral("Отчество"), QStringLiteral("Наименование ГБУ *")});
    const int widths[5] = {20, 100, 100, 100, 200};
    for (int c = 0; c < 5; ++c)
        sgO->setColumnWidth(c, widths[c]);
    sgO->verticalHeader()->setVisible(false);
    sgO->verticalHeader()->setDefaultSectionSize(18);
    sgO->setMinimumHeight(90);
    btAddO = new QPushButton(QStringLiteral("+"), gbStaff);
    btDelO = new QPushButton(QStringLiteral("-"), gbStaff);
    staff->addWidget(sgO, 0, 0, 2, 1);
    staff->addWidget(btAddO, 0, 1);
    staff->addWidget(btDelO, 1, 1);
    layout->addWidget(gbStaff);

    auto* valuation = new QFormLayout;
    // Parented to the dialog and laid out in outer rather than in the scrolled box, which is what
    // keeps the date and the button in view.
    dtpDateValuation = datePicker(this);
    valuation->addRow(QStringLiteral("Дата, на которую определена кадастровая стоимость ОН *"), dtpDateValuation);
    outer->addLayout(valuation);
    btExport = new QPushButton(QStringLiteral("Выгрузить в XML"), this);
    outer->addWidget(btExport, 0, Qt::AlignRight);

    // Starts with the single blank, locked row. It has to follow the creation of sgO, which it
    // fills with items.
    setGridFilled(false);
    // clicked is sent for the user's action and not for setChecked, so LoadRequisites can select a
    // button without marking a change. It therefore calls UpdateExecutorControls itself.
    for (QRadioButton* rb : {rbJuridic, rbIndividual})
        connect(rb, &QRadioButton::clicked, this, [this] {
            changed_ = true;
            UpdateExecutorControls();
        });
    // dateChanged is also sent when code sets a date, hence the test of loading_.
    for (QDateEdit* picker : {dtpDateDoc, dtpStarted, dtpStopped, dtpReportDate, dtpDateValuation})
        connect(picker, &QDateEdit::dateChanged, this, [this] {
            if (!loading_)
                changed_ = true;
        });
    // setItem raises itemChanged as well, so filling or renumbering the grid has to run under
    // loading_. The line edits need no connection here, as IsChanged asks them directly.
    connect(sgO, &QTableWidget::itemChanged, this, [this] {
        if (!loading_)
            changed_ = true;
    });
    connect(btAddO, &QPushButton::clicked, this, &TfrmExportXMLFD::btAddOClick);
    connect(btDelO, &QPushButton::clicked, this, &TfrmExportXMLFD::btDelOClick);
    connect(btExport, &QPushButton::clicked, this, &TfrmExportXMLFD::btExportClick);
    UpdateExecutorControls();
}

// The order is part of the contract: LoadRequisites pairs this list by index with its array of 13
// texts. A field added here needs its text at the same place there.
QList<QLineEdit*> TfrmExportXMLFD::edits() const
{
    return {edNDoc,          edNameDoc,           edCustomerName,      edCustomerCodeOGRN,
            edCustomerAddress, edJuridicName,     edJuridicCodeOGRN,   edJuridicAddress,
            edIndividualSurname, edIndividualFirst, edIndividualPatronymic, edIndividualAddress,
            edReportNumber};
}

// Loads before the base class handles the event, so the project's current values are in place at
// each showing.
void TfrmExportXMLFD::showEvent(QShowEvent* event)
{
    LoadRequisites();
    RegisterExportDialog::showEvent(event);
}

// Stores what was typed whichever way the dialog is closed. Without a change nothing is written to
// the project.
void TfrmExportXMLFD::hideEvent(QHideEvent* event)
{
    if (IsChanged())
        SaveRequisites();
    RegisterExportDialog::hideEvent(event);
}

// Enables the fields of the chosen executor and disables the other set. The disabled fields keep
// their text, and Requisites still returns it, so switching back and forth loses nothing.
void TfrmExportXMLFD::UpdateExecutorControls()
{
    const bool juridic = rbJuridic->isChecked();
    for (QWidget* w : gbUr->findChildren<QWidget*>())
        w->setEnabled(juridic);
    for (QWidget* w : gbInd->findChildren<QWidget*>())
        w->setEnabled(!juridic);
}

// Joins the two ways of tracking a change: changed_ for dates, executor and grid, and the modified
// mark of each line edit. Without an open project the answer is false, as there is nowhere to
// store a change.
bool TfrmExportXMLFD::IsChanged() const
{
    if (!module_.isConnected())
        return false;
    if (changed_)
        return true;
    for (const QLineEdit* e : edits())
        if (e->isModified())
            return true;
    return false;
}

// Switches between a grid with entered staff and one that stands for none entered. In the second
// state a single blank row remains and cannot be edited; the flag tells it apart from an entered
// row that happens to be blank.
void TfrmExportXMLFD::setGridFilled(bool filled)
{
    gridFilled_ = filled;
    sgO->setEditTriggers(filled ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    if (!filled) {
        // The old value is put back rather than false, because LoadRequisites calls this in the
        // middle of its own loading.
        const bool wasLoading = loading_;
        loading_ = true;
        sgO->setRowCount(1);
        for (int c = 0; c < 5; ++c)
            sgO->setItem(0, c, new QTableWidgetItem);
        loading_ = wasLoading;
    }
}

// Rewrites column 0 after each change of the row count. With rows 1, 2 and 3, removing the second
// leaves 1 and 2; a grid with no staff entered gets an empty number.
void TfrmExportXMLFD::numberRows()
{
    const bool wasLoading = loading_;
    loading_ = true;
    for (int r = 0; r < sgO->rowCount(); ++r) {
        auto* item = new QTableWidgetItem(gridFilled_ ? QString::number(r + 1) : QString());
        // The edit triggers apply to the whole table, so the number cells are locked one by one.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        sgO->setItem(r, 0, item);
    }
    loading_ = wasLoading;
}

// Puts the project's stored fields into the controls and makes that state the baseline for
// IsChanged. Without a project the controls are left as they are.
void TfrmExportXMLFD::LoadRequisites()
{
    UpdateExecutorControls();
    if (!module_.isConnected())
        return;
    // From here the setters below raise change signals that do not come from the user.
    loading_ = true;
    FdRequisites r;
    try {
        r = FdRequisitesFrom(ReadFdFields(module_.handle()), FdDefaultRequisites(QDate::currentDate()));
    } catch (const DatabaseError& e) {
        // A failed read leaves the controls with their former contents, and the guard has to be
        // lifted so that later input is noticed.
        loading_ = false;
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    dtpDateDoc->setDate(r.dateDoc);
    dtpStarted->setDate(r.started);
    dtpStopped->setDate(r.stopped);
    dtpReportDate->setDate(r.reportDate);
    dtpDateValuation->setDate(r.dateValuation);
    const QString texts[13] = {r.nDoc,         r.nameDoc,         r.customerName,       r.customerOGRN,
                               r.customerAddress, r.juridicName,   r.juridicOGRN,        r.juridicAddress,
                               r.individualSurname, r.individualFirst, r.individualPatronymic, r.individualAddress,
                               r.reportNumber};
    // Matched by position with texts above, so both need the same length and order.
    const QList<QLineEdit*> list = edits();
    for (int i = 0; i < list.size(); ++i) {
        list[i]->setText(texts[i]);
        // Later typing sets the mark again, which is how IsChanged recognises an edited field.
        list[i]->setModified(false);
    }
    (r.juridic ? rbJuridic : rbIndividual)->setChecked(true);
    UpdateExecutorControls();
    // Must come before the rows are filled: for false it resets the grid to one blank row, for
    // true it leaves the rows to the code below.
    setGridFilled(r.appraisersEntered);
    if (r.appraisersEntered) {
        sgO->setRowCount(int(r.appraisers.size()));
        for (int row = 0; row < sgO->rowCount(); ++row) {
            const FdAppraiser& a = r.appraisers[std::size_t(row)];
            const QString cells[4] = {a.surname, a.first, a.patronymic, a.organisation};
            for (int c = 1; c <= 4; ++c)
                sgO->setItem(row, c, new QTableWidgetItem(cells[c - 1]));
        }
    }
    // Numbers depend on the final row count and on gridFilled_, so this comes after both are
    // settled.
    numberRows();
    loading_ = false;
    changed_ = false;
}

// Copies the controls as they stand, without checking or trimming them. Both SaveRequisites and
// the export take their values from here.
FdRequisites TfrmExportXMLFD::Requisites() const
{
    FdRequisites r;
    r.dateDoc = dtpDateDoc->date();
    r.started = dtpStarted->date();
    r.stopped = dtpStopped->date();
    r.reportDate = dtpReportDate->date();
    r.dateValuation = dtpDateValuation->date();
    r.nDoc = edNDoc->text();
    r.nameDoc = edNameDoc->text();
    r.customerName = edCustomerName->text();
    r.customerOGRN = edCustomerCodeOGRN->text();
    r.customerAddress = edCustomerAddress->text();
    // Asks for the other button, so the legal entity is also the answer if neither were checked.
    r.juridic = !rbIndividual->isChecked();
    r.juridicName = edJuridicName->text();
    r.juridicOGRN = edJuridicCodeOGRN->text();
    r.juridicAddress = edJuridicAddress->text();
    r.individualSurname = edIndividualSurname->text();
    r.individualFirst = edIndividualFirst->text();
    r.individualPatronymic = edIndividualPatronymic->text();
    r.individualAddress = edIndividualAddress->text();
    r.reportNumber = edReportNumber->text();
    r.appraisersEntered = gridFilled_;
    r.appraisers.clear();
    // Rows added through setRowCount have no items until a cell is filled in, so a missing item is
    // read as empty text.
    auto cell = [this](int row, int column) {
        const QTableWidgetItem* item = sgO->item(row, column);
        return item ? item->text() : QString();
    };
    for (int row = 0; row < sgO->rowCount(); ++row)
        r.appraisers.push_back({cell(row, 1), cell(row, 2), cell(row, 3), cell(row, 4)});
    // The list keeps at least one entry even if the grid has no rows, which happens when the
    // stored staff were marked as entered but the list was empty.
    if (r.appraisers.empty())
        r.appraisers.push_back({});
    return r;
}

// Writes the controls to the project if it may be changed. When it may not, or when the write
// fails, the change marks stay set and the next hide tries again.
void TfrmExportXMLFD::SaveRequisites()
{
    if (!MayStoreSettings())
        return;
    try {
        WriteFdFields(module_.handle(), module_.session(), FdFieldsOf(Requisites()));
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    // Cleared only after the write succeeded, for the fields and changed_ together.
    for (QLineEdit* e : edits())
        e->setModified(false);
    changed_ = false;
}

// The first press unlocks the blank row that is already there instead of adding one: the grid goes
// from one locked row to row 1, and the second press gives rows 1 and 2.
void TfrmExportXMLFD::btAddOClick()
{
    if (gridFilled_)
        sgO->setRowCount(sgO->rowCount() + 1);
    else
        setGridFilled(true);
    numberRows();
    changed_ = true;
}

void TfrmExportXMLFD::btDelOClick()
{
    if (!gridFilled_)
        return;
    // Removing the last row returns to the state with no staff entered, so the grid still shows
    // one blank row.
    if (sgO->rowCount() <= 1)
        setGridFilled(false);
    else
        sgO->removeRow(std::max(sgO->currentRow(), 0));
    numberRows();
    changed_ = true;
}

// Asks for the target, stores changed requisites and runs the export. Cancelling the file question
// ends it before anything is written.
void TfrmExportXMLFD::btExportClick()
{
    if (!module_.isConnected())
        return;
    const QString projectPath = module_.session().projectPath();
    const QString chosen
        = chooseFile(QDir(QFileInfo(projectPath).absolutePath()).filePath(QStringLiteral("FD_GKO_..._.xml")));
    if (chosen.isEmpty())
        return;
    if (IsChanged())
        SaveRequisites();
    FdExportInput input;
    // Only the folder of the chosen path goes into the input: for D:/out/a.xml that is D:/out, and
    // the name a.xml is not passed on.
    input.folder = QFileInfo(chosen).absolutePath();
    input.projectFileName = QFileInfo(projectPath).fileName();
    // Taken from the controls and not from the project, so the export carries what is on screen
    // even where SaveRequisites could not store it.
    input.requisites = Requisites();
    fdResult_ = exportProgress_.Run(module_, input);
}
