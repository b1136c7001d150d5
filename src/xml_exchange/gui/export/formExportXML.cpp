/*
 * Asks for the requisites of the register's XML exports and runs them as jobs.
 * RegisterExportDialog holds what the dialogs share: the question about unvalued parcels, the date
 * snapping, the right to store settings and the run itself. The derived dialogs fill a
 * RegisterExportInput step by step (requisites, date mask, naming, folder) and pass it to
 * RunExport, each step being able to stop the export. updating_ marks dates set by code, and
 * folder_ remembers the last folder chosen for the next proposal.
 */
#include "xml_exchange/export/formExportXML.h"
#include "grid/PlainText.h"

#include "shell/data/AbortOperation.h"
#include "platform/JobResultOf.h"
#include "platform/ReplaceFolder.h"

#include "grid/FileDialogs.h"
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>
#include <memory>

#include "platform/Job.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/data/Session.h"
#include "shell/data/Tdm.h"
#include "shell/forms/formProgress.h"

namespace {

QDateEdit* datePicker(QWidget* parent)
{
    auto* picker = new QDateEdit(parent);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

} // namespace

// ---------------------------------------------------------------------------

RegisterExportDialog::RegisterExportDialog(Tdm& module, TfrmProgress& progress, QWidget* parent)
    : QDialog(parent), module_(module), progress_(progress)
{
    // Held in a function object, so the question can be replaced. An empty answer is what the
    // export methods treat as a cancel.
    chooseFile = [this](const QString& proposed) {
        ProgramFileDialog dialog(this, QStringLiteral("Сохранить"), proposed, QStringLiteral("Файлы XML (*.xml)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets one: values becomes values.xml.
        dialog.setDefaultSuffix(QStringLiteral("xml"));
        return ChosenFile(dialog);
    };
}

// Returns true if there is nothing to ask or each question was answered with yes. The first other
// answer ends the loop, and the callers then give up the export.
bool RegisterExportDialog::AskUnvaluedParcels()
{
    try {
        // The parcels are looked at by a job: the window never waits on them.
        const QStringList questions = UnvaluedParcelQuestions(module_, [this](std::unique_ptr<Job> job) {
            return module_.jobs().run(std::move(job), windowTitle());
        });
        for (const QString& question : questions)
            if (ShowMessageBox(question, MSG_STOP_YESNO) != IDYES)
                return false;
    } catch (const AbortOperation&) {
        // An aborted operation ends the export quietly, whereas a database error is shown first.
        return false;
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return false;
    }
    return true;
}

// ChangeRefusal gives its reason as text, and an empty text means that changes are allowed. The
// connection is tested first, so the session and database are not consulted without one.
bool RegisterExportDialog::MayStoreSettings() const
{
    return module_.isConnected() && ChangeRefusal(module_.session(), module_.database()).isEmpty();
}

// Moves the picker to the date SnapToYearStart gives for it. setDate raises dateChanged, which
// leads back here; updating_ stops that second call. The loading code sets the same flag so that a
// stored date is shown as it was read.
void RegisterExportDialog::SnapDate(QDateEdit* picker)
{
    if (updating_)
        return;
    updating_ = true;
    picker->setDate(SnapToYearStart(picker->date()));
    updating_ = false;
}

// Runs the job under the progress window, then shows the protocol, keeps the result in last_,
// records it and reports a failure or a cancel. Success is left without a message here, so a
// caller that wants one adds it.
void RegisterExportDialog::RunExport(const RegisterExportInput& input, const QString& caption)
{
    JobRunner runner;
    const JobResult result
        = progress_.Run(runner, std::make_unique<RegisterExportJob>(module_.session().projectPath(), input), caption);
    // Shown before the outcome is examined, so the protocol is there for a failed or canceled run
    // as well.
    module_.jobs().showProtocol(caption, result.protocol);
    last_ = JobResultOf<RegisterExportResult>(result);
    // Recording is not tied to success; the function receives the result whatever its outcome.
    RecordRegisterExport(module_, last_);
    if (last_.Failed())
        ShowMessageBox(RegisterExportReport(last_), MSG_ERROR);
    else if (last_.canceled)
        ShowMessageBox(RegisterExportReport(last_), MSG_INFO);
}

// ---------------------------------------------------------------------------

TfrmExportXML::TfrmExportXML(Tdm& module, TfrmProgress& progress, QWidget* parent)
    : RegisterExportDialog(module, progress, parent)
{
    // Used for the district files, whose names follow from the naming data, so a folder is all
    // that has to be chosen.
    chooseFolder = [this](const QString& start) {
        return ExistingFolder(this, QStringLiteral("Папка для файлов XML"), start);
    };
    setWindowTitle(QStringLiteral("Выгрузка данных в XML"));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* box = new QWidget(scroll);
    auto* layout = new QVBoxLayout(box);
    scroll->setWidget(box);
    outer->addWidget(scroll, 1);

    auto* gbDocument = new QGroupBox(QStringLiteral("Документ, удостоверяющий кадастровую стоимость"), box);
    auto* document = new QFormLayout(gbDocument);
    edDocumentN_doc = new QLineEdit(gbDocument);
    edDocumentName_Doc = new QLineEdit(gbDocument);
    dtpDocumentDate_Doc = datePicker(gbDocument);
    Label6 = PlainLabel(QStringLiteral("Дата документа"), gbDocument);
    document->addRow(QStringLiteral("Номер документа"), edDocumentN_doc);
    document->addRow(QStringLiteral("Наименование документа"), edDocumentName_Doc);
    document->addRow(Label6, dtpDocumentDate_Doc);
    layout->addWidget(gbDocument);

    auto* gbDate = new QGroupBox(QStringLiteral("Дата определения кадастровой стоимости (01.01.20xx) *"), box);
    auto* dateRow = new QHBoxLayout(gbDate);
    dtpDocumentDate = datePicker(gbDate);
    dateRow->addWidget(dtpDocumentDate);
    dateRow->addStretch();
    layout->addWidget(gbDate);

    auto* gbSender = new QGroupBox(QStringLiteral("Отправитель информации"), box);
    auto* sender = new QFormLayout(gbSender);
    edSenderKod = new QLineEdit(gbSender);
    // Text beyond 12 characters is cut, whether typed, pasted or loaded from the project.
    edSenderKod->setMaxLength(12);
    edSenderName = new QLineEdit(gbSender);
    edSenderAppointment = new QLineEdit(gbSender);
    edSenderFIO = new QLineEdit(gbSender);
    edSenderE_Mail = new QLineEdit(gbSender);
    edSenderTelephone = new QLineEdit(gbSender);
    sender->addRow(QStringLiteral("Код"), edSenderKod);
    sender->addRow(QStringLiteral("Наименование организации *"), edSenderName);
    sender->addRow(QStringLiteral("Должность"), edSenderAppointment);
    sender->addRow(QStringLiteral("Фамилия Имя Отчество"), edSenderFIO);
    sender->addRow(QStringLiteral("Электронная почта"), edSenderE_Mail);
    sender->addRow(QStringLiteral("Телефон"), edSenderTelephone);
    layout->addWidget(gbSender);

    auto* gbRecipient = new QGroupBox(QStringLiteral("Получатель информации"), box);
    auto* recipient = new QFormLayout(gbRecipient);
    // No length limit: blanks pasted around the 12 characters are trimmed.
    edRecipientKod = new QLineEdit(gbRecipient);
    edRecipientName = new QLineEdit(gbRecipient);
    recipient->addRow(QStringLiteral("Код получателя *"), edRecipientKod);
    recipient->addRow(QStringLiteral("Наименование получателя"), edRecipientName);
    layout->addWidget(gbRecipient);

    cbDivXMLReg = new QCheckBox(QStringLiteral("Выгружать кадастровые округа в разные файлы"), box);
    rbDivideBlock = new QRadioButton(QStringLiteral("С разбивкой по кадастровым кварталам"), box);
    rbNotDivideBlock = new QRadioButton(QStringLiteral("Без разбивки по кадастровым кварталам"), box);
    // Both radio buttons share the parent box and exclude each other. This is the state before
    // LoadSettings chooses by Mode.
    rbDivideBlock->setChecked(true);
    layout->addWidget(cbDivXMLReg);
    layout->addWidget(rbDivideBlock);
    layout->addWidget(rbNotDivideBlock);
    layout->addStretch();

    bbExport = new QPushButton(QStringLiteral("Выгрузить в XML"), this);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbExport);
    buttons->addWidget(bbClose);
    outer->addLayout(buttons);

    connect(dtpDocumentDate, &QDateEdit::dateChanged, this, [this] { SnapDate(dtpDocumentDate); });
    connect(dtpDocumentDate_Doc, &QDateEdit::dateChanged, this, [this] { SnapDate(dtpDocumentDate); });
    // The document's date makes sense only with a number or a name, so each change of either text
    // re-evaluates whether it is enabled.
    connect(edDocumentN_doc, &QLineEdit::textChanged, this, &TfrmExportXML::documentChanged);
    connect(edDocumentName_Doc, &QLineEdit::textChanged, this, &TfrmExportXML::documentChanged);
    // clicked and not toggled: LoadSettings sets the box by code, and that must not write the
    // setting back.
    connect(cbDivXMLReg, &QCheckBox::clicked, this, &TfrmExportXML::divideByRegionClicked);
    connect(bbExport, &QPushButton::clicked, this, &TfrmExportXML::bbExportClick);
    // Rejecting hides the dialog, so hideEvent still stores the settings.
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 640);
}

// Reads the settings at each showing. Mode has to be set before that, since the choice of radio
// button and the visibility of the region box follow from it.
void TfrmExportXML::showEvent(QShowEvent* event)
{
    LoadSettings();
    RegisterExportDialog::showEvent(event);
}

// Stores the settings on each hide without asking whether something changed. A database error is
// caught here because an exception must not leave a Qt event handler.
void TfrmExportXML::hideEvent(QHideEvent* event)
{
    if (MayStoreSettings()) {
        try {
            SaveSettings();
        } catch (const DatabaseError& e) {
            ShowMessageBox(e.text, MSG_ERROR);
        }
    }
    RegisterExportDialog::hideEvent(event);
}

// Blanks alone count as no text: a number of two spaces with an empty name keeps the date
// disabled. The date keeps its value and is still returned by Requisites.
void TfrmExportXML::documentChanged()
{
    const bool on = !edDocumentN_doc->text().trimmed().isEmpty() || !edDocumentName_Doc->text().trimmed().isEmpty();
    dtpDocumentDate_Doc->setEnabled(on);
    Label6->setEnabled(on);
}

// Stores the choice at once as 1 or 0, ahead of the general save. Nothing is written while the
// dialog is hidden or the project may not be changed.
void TfrmExportXML::divideByRegionClicked()
{
    if (!isVisible() || !MayStoreSettings())
        return;
    try {
        WriteProjectSetting(module_.database(), QStringLiteral("DivideXMLReg"),
                            cbDivXMLReg->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
}

// Fills the controls from the project and adapts the splitting options to Mode: 1 divides by
// block, 0 does not, and 2 exports the cost dictionary.
void TfrmExportXML::LoadSettings()
{
    if (!module_.isConnected())
        return;
    // Keeps SnapDate from altering the dates while they are being set.
    updating_ = true;
    try {
        const QSqlDatabase db = module_.database();
        const RegisterRequisites r = ReadRegisterRequisites(db, QDate::currentDate());
        dtpDocumentDate->setDate(r.documentDate);
        edDocumentN_doc->setText(r.nDoc);
        edDocumentName_Doc->setText(r.nameDoc);
        dtpDocumentDate_Doc->setDate(r.documentDateDoc);
        edSenderKod->setText(r.senderKod);
        edSenderName->setText(r.senderName);
        edSenderAppointment->setText(r.senderAppointment);
        edSenderFIO->setText(r.senderFIO);
        edSenderE_Mail->setText(r.senderEMail);
        edSenderTelephone->setText(r.senderTelephone);
        edRecipientKod->setText(r.recipientKod);
        edRecipientName->setText(r.recipientName);
        // Separate files per region can be chosen only when the parcels lie in several regions.
        cbDivXMLReg->setEnabled(ParcelsSpanSeveralRegions(db));
        cbDivXMLReg->setChecked(r.divideByRegion);
        cbDivXMLReg->setVisible(Mode <= 1);
        // Remembers whether the box could be used at loading; SaveSettings passes this on with the
        // requisites. In mode 2, or with one region, it is false.
        divideReadable_ = Mode <= 1 && cbDivXMLReg->isEnabled();
        (Mode == 1 ? rbDivideBlock : rbNotDivideBlock)->setChecked(true);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
    // Called directly because textChanged is not sent when a text stays the same, and it also sets
    // the date's state after a failed read.
    documentChanged();
    updating_ = false;
}

// Copies the controls with blanks trimmed from the texts, so a code pasted as " 123 " is checked,
// stored and exported as 123.
RegisterRequisites TfrmExportXML::Requisites() const
{
    RegisterRequisites r;
    r.documentDate = dtpDocumentDate->date();
    r.nDoc = edDocumentN_doc->text().trimmed();
    r.nameDoc = edDocumentName_Doc->text().trimmed();
    r.documentDateDoc = dtpDocumentDate_Doc->date();
    r.senderKod = edSenderKod->text().trimmed();
    r.senderName = edSenderName->text().trimmed();
    r.senderAppointment = edSenderAppointment->text().trimmed();
    r.senderFIO = edSenderFIO->text().trimmed();
    r.senderEMail = edSenderE_Mail->text().trimmed();
    r.senderTelephone = edSenderTelephone->text().trimmed();
    r.recipientKod = edRecipientKod->text().trimmed();
    r.recipientName = edRecipientName->text().trimmed();
    r.divideByRegion = cbDivXMLReg->isChecked();
    r.divideByBlock = rbDivideBlock->isChecked();
    return r;
}

void TfrmExportXML::SaveSettings()
{
    if (!module_.isConnected())
        return;
    WriteRegisterRequisites(module_.database(), module_.session(), Requisites(), divideReadable_ && cbDivXMLReg->isVisible());
}

// Checks the requisites, settles the mode, collects the dictionary rows if needed, asks about
// unvalued parcels, stores the settings, asks for the target and runs. Any step may end the
// export, and the dialog then stays open.
void TfrmExportXML::bbExportClick()
{
    // The requisites the user typed are checked before any question.
    RegisterExportInput in;
    in.requisites = Requisites();
    if (const auto problem = CheckRegisterRequisites(in.requisites)) {
        ShowMessageBox(problem->message, MSG_ERROR);
        // Ties the field names that the check reports to their widgets, so the cursor lands on the
        // faulty entry. The names must be spelled as CheckRegisterRequisites spells them; an
        // unknown one leaves the focus where it is.
        const std::pair<const char*, QWidget*> fields[] = {
            {"DocumentDate", dtpDocumentDate},     {"DocumentN_doc", edDocumentN_doc},
            {"DocumentName_Doc", edDocumentName_Doc}, {"SenderKod", edSenderKod},
            {"SenderName", edSenderName},          {"SenderAppointment", edSenderAppointment},
            {"SenderFIO", edSenderFIO},            {"SenderE_Mail", edSenderE_Mail},
            {"SenderTelephone", edSenderTelephone}, {"RecipientKod", edRecipientKod},
            {"RecipientName", edRecipientName}};
        for (const auto& [name, widget] : fields)
            if (problem->field == QLatin1String(name))
                widget->setFocus();
        return;
    }
    // Modes 0 and 1 follow the radio buttons at the moment of export. Mode 2 was set by the caller
    // and is kept.
    if (Mode <= 1)
        Mode = rbDivideBlock->isChecked() ? 1 : 0;
    const QSqlDatabase db = module_.database();
    if (Mode == 2) {
        if (DictionaryRows)
            in.dictionary = DictionaryRows();
        // Covers both a dialog without a row source and a source that returned nothing; an export
        // of the dictionary needs at least one row.
        if (in.dictionary.empty()) {
            ShowMessageBox(CostDictionaryRefusal(), MSG_ERROR);
            return;
        }
    }
    try {
        in.dateMask = ReadProjectSetting(db, QStringLiteral("XMLDateFmt"));
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    // Placed after the checks above so that the job over the parcels is not started for input that
    // would be refused anyway.
    if (!AskUnvaluedParcels())
        return;
    QString region;
    try {
        // Stored before the target is asked for, so cancelling the file or folder question does
        // not undo it.
        if (MayStoreSettings())
            SaveSettings();
        // Takes the first two characters of the setting: 7700000000000 gives 77. The value is used
        // in the name proposed for the dictionary file.
        region = ReadProjectSetting(db, QStringLiteral("KLADR")).left(2);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    // The cast relies on Mode 0, 1 and 2 having the same numbers as the values of
    // RegisterExportMode.
    in.mode = static_cast<RegisterExportMode>(Mode);
    in.naming.kind = Mode == 2 ? ExportNaming::Kind::CostDictionary : ExportNaming::Kind::LandValuation;
    in.naming.sender = in.requisites.senderName;
    in.naming.recipient = in.requisites.recipientKod;
    in.naming.date = QDate::currentDate();
    // Starts from the folder chosen last in this dialog, or from the project's folder the first
    // time.
    const QString start = folder_.isEmpty() ? module_.session().projectFolder : folder_;
    if (Mode == 2) {
        const QString chosen = chooseFile(QDir(start).filePath(in.naming.Stem(region) + QStringLiteral("_0001.xml")));
        if (chosen.isEmpty())
            return;
        // The folder goes into the naming data and is remembered; the file name chosen appears in
        // the caption only.
        folder_ = in.naming.folder = QFileInfo(chosen).absolutePath();
        RunExport(in, QStringLiteral("Выгрузка в файл: ") + QFileInfo(chosen).fileName());
        return;
    }
    // The district files are named by the register's rule: only their folder
    // is asked for, and the run ends with what it wrote.
    const QString chosen = chooseFolder(start);
    if (chosen.isEmpty())
        return;
    // Stored as an absolute path, both for the naming and as the start of the next question.
    folder_ = in.naming.folder = QDir(chosen).absolutePath();
    RunExport(in, QStringLiteral("Выгрузка в папку: ") + QDir::toNativeSeparators(folder_));
    // RunExport has already reported a failure or a cancel, so this adds the message for the
    // remaining case.
    if (!last_.Failed() && !last_.canceled)
        ShowMessageBox(RegisterExportReport(last_), MSG_INFO);
}

// ---------------------------------------------------------------------------

TfrmExportIerXml::TfrmExportIerXml(Tdm& module, TfrmProgress& progress, QWidget* parent)
    : RegisterExportDialog(module, progress, parent)
{
    setWindowTitle(QStringLiteral("Выгрузка в IER XML"));
    auto* layout = new QVBoxLayout(this);
    Label8 = PlainLabel(QStringLiteral("Дата, на которую определена кадастровая стоимость ОН *"), this);
    dtpDocumentDate = datePicker(this);
    // Set before dateChanged is connected, so the date stays exactly as given. With a project
    // open, showEvent replaces it.
    dtpDocumentDate->setDate(QDate(2011, 7, 16));
    btExport = new QPushButton(QStringLiteral("Выгрузить в XML"), this);
    layout->addWidget(Label8);
    auto* row = new QHBoxLayout;
    row->addWidget(dtpDocumentDate);
    row->addStretch();
    row->addWidget(btExport);
    layout->addLayout(row);
    // Gives 36 lowercase characters, hyphens included and braces left out. As a function object it
    // can be replaced by one with a fixed result.
    newGuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); };
    connect(dtpDocumentDate, &QDateEdit::dateChanged, this, [this] { SnapDate(dtpDocumentDate); });
    connect(btExport, &QPushButton::clicked, this, &TfrmExportIerXml::btExportClick);
}

void TfrmExportIerXml::showEvent(QShowEvent* event)
{
    // The valuation date is the project's; the dialog shows it and writes it
    // only when an export starts.
    if (module_.isConnected()) {
        try {
            // Without this flag SnapDate would change the stored date as soon as it is shown.
            updating_ = true;
            dtpDocumentDate->setDate(ReadRegisterRequisites(module_.database(), QDate::currentDate()).documentDate);
        } catch (const DatabaseError& e) {
            ShowMessageBox(e.text, MSG_ERROR);
        }
        // Placed after the catch so that the flag is lifted after a failed read too; otherwise
        // later input would no longer be snapped.
        updating_ = false;
    }
    RegisterExportDialog::showEvent(event);
}

// Here the questions about unvalued parcels come before the check of the date. After both, the
// date is stored, the file is asked for, its folder is prepared and the job runs.
void TfrmExportIerXml::btExportClick()
{
    if (!AskUnvaluedParcels())
        return;
    if (const auto problem = CheckValuationDate(dtpDocumentDate->date())) {
        ShowMessageBox(problem->message, MSG_ERROR);
        dtpDocumentDate->setFocus();
        return;
    }
    const QSqlDatabase db = module_.database();
    RegisterExportInput in;
    in.mode = RegisterExportMode::RealtyEntry;
    try {
        // A project that may not be changed can still be exported: the date is then used without
        // being written.
        if (MayStoreSettings())
            WriteDocumentDate(db, module_.session(), dtpDocumentDate->date());
        in.dateMask = ReadProjectSetting(db, QStringLiteral("XMLDateFmt"));
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    // The valuation date is the one requisite this dialog sets; the others keep the defaults of
    // RegisterExportInput.
    in.requisites.documentDate = dtpDocumentDate->date();
    in.naming.kind = ExportNaming::Kind::RealtyEntry;
    // Drawn anew at each press, before the stem is built for the proposed name, so a repeated
    // attempt gets another identifier.
    in.naming.guid = newGuid();
    in.naming.date = QDate::currentDate();
    const QString proposed = QDir(folder_.isEmpty() ? module_.session().projectFolder : folder_)
                                 .filePath(in.naming.Stem() + QStringLiteral(".xml"));
    const QString chosen = chooseFile(proposed);
    if (chosen.isEmpty())
        return;
    // The naming needs its folder before FileFolder is asked for below, and the same path becomes
    // the next proposal.
    folder_ = in.naming.folder = QFileInfo(chosen).absolutePath();
    // The folder chosen is never made again: only a realty entry's own folder in it.
    if (!QFileInfo(in.naming.FileFolder()).isDir() && MakeFolder(in.naming.FileFolder(), false) != 0) {
        // Reached when the entry's folder did not exist and MakeFolder returned something other
        // than 0. An existing folder is used as it is.
        ShowMessageBox(
            QStringLiteral("Не удалось создать папку \"%1\".").arg(QDir::toNativeSeparators(in.naming.FileFolder())),
            MSG_ERROR);
        return;
    }
    // A run that ended, also by a cancel, closes the dialog; a failure leaves
    // it open.
    RunExport(in, QStringLiteral("Выгрузка в файл: ") + QFileInfo(chosen).fileName());
    // Closing through accept hides the dialog; the result stays available through LastResult.
    if (!LastResult().Failed())
        accept();
}
