/*
 * Takes an Excel import from the choice of a workbook to the protocol of its load. Execute picks
 * the target for the given launch and shows the dialog; OpenPreview fills the preview and fits the
 * two row numbers to it; btFormLoadClick then gets the column map, gathers the files and passes
 * RunImports two callbacks, the add-or-replace question and runWorkbook. Execute sets launch_ and
 * target_ for each showing, while rows_ and mapping_ carry over between loads. Loading needs an
 * open preview, because the column map is built from its cells.
 */
#include "excel_import/formImportExcel.h"
#include "grid/DialogFolders.h"
#include "grid/PlainText.h"
#include "grid/ProtocolFile.h"

#include "grid/CountBox.h"
#include "grid/FileDialogs.h"
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "excel_import/FolderWorkbooks.h"
#include "excel_import/ImportWorker.h"
#include "excel_import/WorkbookPreviewModel.h"
#include "excel_import/WorkbookReader.h"
#include "excel_import/formRelationExcel.h"
#include "market_model/MarketModelData.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/app/Rights.h"
#include "shell/data/Confirmations.h"
#include "shell/data/Tdm.h"
#include "shell/forms/formProgress.h"

// Adding is preselected and OK is the default button, so pressing Enter at once keeps the stored
// rows. The caller reads rbDel only after the dialog was accepted.
TfrmLoadQuestion::TfrmLoadQuestion(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLoadQuestion"));
    setWindowTitle(QStringLiteral("Загрузка данных"));
    rbDel = new QRadioButton(QStringLiteral("Удалить данные перед загрузкой"), this);
    rbAdd = new QRadioButton(QStringLiteral("Добавить к имеющимся данным"), this);
    rbAdd->setChecked(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rbDel);
    layout->addWidget(rbAdd);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

TfrmImportExcel::TfrmImportExcel(Tdm& module, TfrmProgress& progress, QWidget* parent)
    : QDialog(parent), module_(module), progress_(progress)
{
    setObjectName(QStringLiteral("frmImportExcel"));
    baseCaption_ = QStringLiteral("Импорт данных по участкам из Excel");
    setWindowTitle(baseCaption_);
    resize(760, 540);

    auto* group = new QGroupBox(QStringLiteral("Импортировать"), this);
    edPath = new QLineEdit(group);
    edPath->setReadOnly(true);
    btGetPath = new QPushButton(QStringLiteral("..."), group);
    btGetPath->setFixedWidth(32);
    rbFile = new QRadioButton(QStringLiteral("Один файл"), group);
    rbFile->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("Все файлы из папки"), group);
    udRowHeader = new CountBox(group);
    // Ranges of a single value hold the boxes at header row 1 and first data row 2 until
    // OpenPreview sets bounds from the real row count.
    udRowHeader->setRange(1, 1);
    udRowHeader->setEnabled(false);
    udRowLoad = new CountBox(group);
    udRowLoad->setRange(2, 2);
    udRowLoad->setEnabled(false);
    cbAllDoc = new QCheckBox(QStringLiteral("Отобразить всю таблицу"), group);
    btFormLoad = new QPushButton(QStringLiteral("Загрузить данные..."), group);
    btFormLoad->setEnabled(false);

    auto* g = new QGridLayout(group);
    g->addWidget(PlainLabel(QStringLiteral("Расположение данных"), group), 0, 0);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edPath);
    pathRow->addWidget(btGetPath);
    g->addLayout(pathRow, 0, 1, 1, 3);
    g->addWidget(rbFile, 1, 0);
    g->addWidget(RadioButton2, 1, 1);
    g->addWidget(PlainLabel(QStringLiteral("Названия столбцов в строке №"), group), 2, 0);
    g->addWidget(udRowHeader, 2, 1);
    g->addWidget(cbAllDoc, 2, 3);
    g->addWidget(PlainLabel(QStringLiteral("Загружать со строки №"), group), 3, 0);
    g->addWidget(udRowLoad, 3, 1);
    g->addWidget(btFormLoad, 3, 3);
    g->setColumnStretch(2, 1);

    PageControl = new QTabWidget(this);
    auto* dataPage = new QWidget(PageControl);
    // The model asks for rows through this callback, so its reads go through readFirstRows and run
    // under the progress window.
    preview_ = new WorkbookPreviewModel(
        [this](const QString& path, int rows, QString* error) { return readFirstRows(path, rows, error); }, this);
    ExcelData = new QTableView(dataPage);
    ExcelData->setObjectName(QStringLiteral("ExcelData"));
    ExcelData->setModel(preview_);
    ExcelData->setSelectionBehavior(QAbstractItemView::SelectRows);
    ExcelData->setSelectionMode(QAbstractItemView::SingleSelection);
    ExcelData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ExcelData->verticalHeader()->setDefaultSectionSize(18);
    ExcelData->horizontalHeader()->setDefaultSectionSize(80);
    btClosePreview = new QPushButton(QStringLiteral("Закрыть"), dataPage);
    auto* d = new QVBoxLayout(dataPage);
    d->addWidget(ExcelData);
    auto* dButtons = new QHBoxLayout;
    dButtons->addStretch();
    dButtons->addWidget(btClosePreview);
    d->addLayout(dButtons);
    PageControl->addTab(dataPage, QStringLiteral("Данные в таблице Excel"));

    auto* protocolPage = new QWidget(PageControl);
    lbProtocol = new QListWidget(protocolPage);
    lbProtocol->setObjectName(QStringLiteral("lbProtocol"));
    bbSaveProtocol = new QPushButton(QStringLiteral("Сохранить протокол..."), protocolPage);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), protocolPage);
    auto* p = new QVBoxLayout(protocolPage);
    p->addWidget(lbProtocol);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(bbSaveProtocol);
    pButtons->addStretch();
    pButtons->addWidget(bbClose);
    p->addLayout(pButtons);
    PageControl->addTab(protocolPage, QStringLiteral("Протокол загрузки"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(PageControl, 1);

    // The map dialog gets mapping_ by reference: the pairs made there are the ones btFormLoadClick
    // reads, and they survive from one load to the next.
    relation_ = new TfrmRelationExcel(mapping_, this);

    connect(btGetPath, &QPushButton::clicked, this, &TfrmImportExcel::btGetPathClick);
    connect(btFormLoad, &QPushButton::clicked, this, &TfrmImportExcel::btFormLoadClick);
    connect(bbSaveProtocol, &QPushButton::clicked, this, &TfrmImportExcel::bbSaveProtocolClick);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btClosePreview, &QPushButton::clicked, this, &QDialog::reject);
    connect(udRowHeader, &QSpinBox::valueChanged, this, &TfrmImportExcel::headerChanged);
    connect(udRowLoad, &QSpinBox::valueChanged, this, &TfrmImportExcel::firstChanged);
    // The whole table comes in while the preview is scrolled, never at once.
    connect(cbAllDoc, &QCheckBox::toggled, preview_, &WorkbookPreviewModel::setWholeTable);
}

TfrmImportExcel::~TfrmImportExcel() = default;

// One dialog can serve many calls: launch_, target_ and loaded_ are set anew, the column map and
// row numbers stay. True means the map was accepted during this call, even if no row was stored.
bool TfrmImportExcel::Execute(const Launch& launch)
{
    launch_ = launch;
    bool wholeRegion = true;
    if (launch.kind == 1) {
        // Only the region chosen: no area, and the workbook may carry the KLADR codes.
        const ParcelsLaunch parcels = PrepareParcelsLaunch(module_.handle(), launch.kladrCode);
        launch_.kladrCode = parcels.kladrCode;
        launch_.dataExists = parcels.dataExists;
        wholeRegion = parcels.wholeRegion;
    }
    // Outside kind 1 wholeRegion stays true. A target without fields leaves nothing to map, so the
    // dialog is not shown.
    target_ = TargetForKind(launch.kind, module_.handle(), wholeRegion);
    if (target_.fields.empty()) {
        ShowMessageBox(QStringLiteral("Загрузка этих данных из Excel не предусмотрена."), MSG_ERROR);
        return false;
    }
    loaded_ = false;
    if (RunDialog)
        RunDialog(*this);
    else
        exec();
    launch_.addressText.clear();
    return loaded_;
}

// Each showing starts on the preview tab, with the protocol's buttons disabled until a load leaves
// lines to read.
void TfrmImportExcel::showEvent(QShowEvent* event)
{
    updateCaption();
    PageControl->setCurrentIndex(0);
    bbClose->setEnabled(false);
    bbSaveProtocol->setEnabled(false);
    QDialog::showEvent(event);
}

void TfrmImportExcel::updateCaption()
{
    setWindowTitle(launch_.addressText.isEmpty() ? baseCaption_
                                                 : baseCaption_ + QStringLiteral(" [") + launch_.addressText + u']');
}

void TfrmImportExcel::btGetPathClick()
{
    const QString path = ChooseWorkbook
        ? ChooseWorkbook(edPath->text())
        : OpenFileOfKind(this, QStringLiteral("workbook"), QStringLiteral("Открыть"),
                         QStringLiteral("Файлы Excel (*.xls *.xlsx *.xlsm *.ods)"), edPath->text());
    if (path.isEmpty())
        return;
    edPath->setText(path);
    OpenPreview(path);
    PageControl->setCurrentIndex(0);
}

// Ends in one of three ways. After a read the controls are enabled and the row numbers fitted;
// after a WorkbookError the preview is emptied, the controls disabled and a message shown; when
// open answers false, the controls stay as they were.
bool TfrmImportExcel::OpenPreview(const QString& path)
{
    if (path.isEmpty())
        return false;
    try {
        if (!preview_->open(path, cbAllDoc->isChecked()))
            return false;
    } catch (const WorkbookError& e) {
        // No rows of the workbook chosen before stay on show as if they were this one's.
        preview_->clear();
        udRowHeader->setEnabled(false);
        udRowLoad->setEnabled(false);
        btFormLoad->setEnabled(false);
        ShowMessageBox(e.text, MSG_ERROR);
        return false;
    }
    edPath->setText(path);
    const int rows = preview_->cells().rowCount();
    // Both numbers have two digits; the header leaves a row for the data.
    udRowHeader->setRange(1, std::clamp(rows - 1, 1, 98));
    // The header's new range may have moved its value, and headerChanged then stored it, so the
    // lower bound follows the current header. A sheet of 1 row gives header 1 to 1 and first row 2
    // to 2; 200 rows allow a header up to 98 and a first row up to 99.
    udRowLoad->setRange(rows_.header() + 1, std::clamp(rows, 2, 99));
    udRowHeader->setEnabled(true);
    udRowLoad->setEnabled(true);
    btFormLoad->setEnabled(true);
    // The boxes clamp what they are given, so both values are read back into rows_. A first row of
    // 40 kept from a longer workbook becomes 10 in one of ten rows.
    udRowHeader->setValue(rows_.header());
    udRowLoad->setValue(rows_.first());
    rows_.setHeader(udRowHeader->value());
    rows_.setFirst(udRowLoad->value());
    selectPreviewRow(rows_.header());
    return true;
}

// A failed job gives no value and fills *error; a cancelled one gives no value and leaves *error
// alone, which lets the caller tell them apart. The pointer must not be null.
std::optional<CellBlock> TfrmImportExcel::readFirstRows(const QString& path, int rows, QString* error)
{
    JobRunner runner;
    const QString caption = QStringLiteral("Чтение книги: ") + QFileInfo(path).fileName();
    const JobResult result = progress_.Run(runner, MakeFirstRowsJob(path, rows), caption);
    module_.jobs().showProtocol(caption, result.protocol);
    if (result.outcome == JobResult::Outcome::Failed)
        *error = result.error;
    if (!result.Succeeded())
        return std::nullopt;
    return result.Value<CellBlock>();
}

void TfrmImportExcel::headerChanged(int row)
{
    rows_.setHeader(row);
    // Raising the minimum can push the value up, as from 2 to 6 when the header goes from 1 to 5.
    // Unblocked, that would call firstChanged and select the data row; blocked, the selection ends
    // on the header, and rows_ is updated here instead.
    const QSignalBlocker block(udRowLoad);
    udRowLoad->setMinimum(rows_.header() + 1);
    udRowLoad->setValue(rows_.first());
    rows_.setFirst(udRowLoad->value());
    selectPreviewRow(rows_.header());
}

void TfrmImportExcel::firstChanged(int row)
{
    if (rows_.setFirst(row))
        selectPreviewRow(row);
}

// The boxes count rows from 1 and the view from 0, so row 5 selects index 4; numbers outside the
// model are ignored.
void TfrmImportExcel::selectPreviewRow(int row)
{
    if (row >= 1 && row <= preview_->rowCount())
        ExcelData->selectRow(row - 1);
}

void TfrmImportExcel::btFormLoadClick()
{
    if (!preview_->isOpen() || !MayChangeProject(module_.session(), module_.database()))
        return;
    // A row number typed past its bounds is refused, not replaced by the last one.
    const std::pair<CountBox*, QString> counts[] = {{udRowHeader, QStringLiteral("Названия столбцов в строке №")},
                                                    {udRowLoad, QStringLiteral("Загружать со строки №")}};
    for (const auto& [box, title] : counts)
        if (const QString refusal = box->Refusal(title); !refusal.isEmpty()) {
            ShowMessageBox(refusal, MSG_INFO);
            box->setFocus();
            box->selectAll();
            return;
        }
    // The map belongs to the fields it was made for.
    QStringList fields;
    for (const TargetField& f : target_.fields)
        fields << f.name;
    // Names and their order are compared. While they match, the pairs survive; one field more or
    // less empties the map, and Prepare then builds a new one.
    if (fields != mappedFields_)
        mapping_.clear();
    relation_->Prepare(preview_->cells(), rows_.header(), target_);
    // Set before the map is shown, since the map dialog calls it on its load button. Only kind 1
    // asks; a refusal keeps the map open.
    relation_->ConfirmLoad = [this] { return launch_.kind != 1 || ConfirmReset(module_, kKind3Results); };
    const int answer = RunDialog ? RunDialog(*relation_) : relation_->exec();
    // The answer of the map's question belongs to this load: it runs with it or is dropped.
    DependentReset reset = module_.takePendingReset();
    if (answer != QDialog::Accepted)
        return;
    // A cancelled map does not get here, so after a change of fields its pairs are cleared again
    // at the next press.
    mappedFields_ = fields;
    // Set before the files are gathered, so Execute answers true even when the folder listing is
    // then cancelled.
    loaded_ = true;

    QStringList files;
    QStringList skipped;
    if (rbFile->isChecked()) {
        files << edPath->text();
    } else {
        // The folder is listed off the window thread, under the progress
        // window and its «Отмена»: a cancelled listing loads nothing.
        JobRunner runner;
        const QString caption = QStringLiteral("Поиск книг в папке");
        const JobResult listed
            = progress_.Run(runner, MakeFolderWorkbooksJob(QFileInfo(edPath->text()).absolutePath()), caption);
        module_.jobs().showProtocol(caption, listed.protocol);
        if (!listed.Succeeded()) {
            if (!listed.WasCanceled())
                ShowMessageBox(listed.error, MSG_ERROR);
            return;
        }
        const FolderWorkbooks folder = listed.Value<FolderWorkbooks>();
        files = folder.files;
        skipped = folder.skipped;
    }

    // startProtocol empties the list at most once per load and puts the skipped files first. It
    // waits until the load is settled: answering the question with a cancel leaves the previous
    // protocol readable.
    bool cleared = false;
    auto startProtocol = [&] {
        if (cleared)
            return;
        cleared = true;
        lbProtocol->clear();
        lbProtocol->addItems(skipped);
    };
    // Cancel is the starting value, so closing the question by other means than OK counts as a
    // cancel.
    auto ask = [&] {
        LoadChoice choice = LoadChoice::Cancel;
        if (AskLoadChoice) {
            choice = AskLoadChoice();
        } else {
            TfrmLoadQuestion question(this);
            if (question.exec() == QDialog::Accepted)
                choice = question.rbDel->isChecked() ? LoadChoice::Replace : LoadChoice::Add;
        }
        if (choice != LoadChoice::Cancel)
            startProtocol();
        return choice;
    };
    // With no stored data or no files there is no choice to wait for, so the protocol starts here;
    // otherwise ask starts it after the user's answer.
    if (!launch_.dataExists || files.isEmpty())
        startProtocol();

    ImportRequest pattern;
    pattern.kind = launch_.kind;
    pattern.relations = mapping_.relations();
    pattern.headerRow = rows_.header();
    pattern.firstRow = rows_.first();
    pattern.kladrCode = launch_.kladrCode;
    pattern.dependentReset = launch_.dependentReset;
    // Joins the consent the page brought in launch_ with the one given in the map dialog; neither
    // replaces the other.
    pattern.dependentReset |= reset;

    Feedback lines; // the workbooks' own lines
    connect(&lines, &Feedback::protocolLine, lbProtocol, [this](const QString& line) {
        lbProtocol->addItem(line);
        PageControl->setCurrentIndex(1);
    });
    RunImports(
        files, pattern, launch_.dataExists, ask, [this](const ImportRequest& request) { return runWorkbook(request); },
        lines);
    // Called before the dialog decides whether to close, so the page is told in both cases.
    if (launch_.loaded)
        launch_.loaded();

    // With nothing in the protocol the dialog closes itself; otherwise it stays open on the last
    // line until the user closes it.
    if (lbProtocol->count() == 0) {
        accept();
        return;
    }
    lbProtocol->setCurrentRow(lbProtocol->count() - 1);
    PageControl->setCurrentIndex(1);
    bbClose->setEnabled(true);
    bbSaveProtocol->setEnabled(true);
}

ImportResult TfrmImportExcel::runWorkbook(const ImportRequest& request)
{
    // This is a copy, so clearing its data set pointer leaves the module's session alone while the
    // job is started without one.
    Session session = module_.session();
    session.currentDataSet = nullptr;

    Feedback feedback;
    connect(&feedback, &Feedback::protocolLine, lbProtocol, [this](const QString& line) { lbProtocol->addItem(line); });
    JobRunner runner;
    progress_.Begin(&feedback, QStringLiteral("Загрузка файла: ") + QFileInfo(request.workbookPath).fileName());
    feedback.SetProgress(0, 3);
    feedback.SetStatus(QStringLiteral("Инициализация... Может потребоваться несколько минут."));
    // Connected before Start, so that a job ending at once still reaches the progress window.
    // After exec, WaitForFinished makes sure the runner is done before its result is read.
    connect(&runner, &JobRunner::finished, &progress_, &TfrmProgress::Finish);
    runner.Start(MakeImportJob(session.projectPath(), session, request), &feedback);
    progress_.exec();
    runner.WaitForFinished();

    const JobResult job = runner.LastResult();
    ImportResult result = job.Value<ImportResult>();
    if (job.outcome == JobResult::Outcome::Failed) {
        // Thrown past the worker's own guards: the run is reported, never taken for a success.
        result.error = QStringLiteral("Загрузка прервана: ") + job.error;
        lbProtocol->addItem(result.error);
    }
    if (feedback.IsCanceled())
        result.canceled = true;
    // Must follow the error and cancel marks above, because the history row is made from result.
    RecordImportHistory(module_, result);
    if (!result.refusal.isEmpty())
        ShowMessageBox(result.refusal, MSG_ERROR);
    return result;
}

// Writes the list from top to bottom, one text per item; an empty path saves nothing.
void TfrmImportExcel::bbSaveProtocolClick()
{
    const QString path = ChooseProtocolFile ? ChooseProtocolFile()
                                            : AskProtocolFile(this, QStringLiteral("Сохранить протокол"));
    if (path.isEmpty())
        return;
    QStringList text;
    for (int i = 0; i < lbProtocol->count(); ++i)
        text << lbProtocol->item(i)->text();
    SaveProtocolFile(path, text);
}
