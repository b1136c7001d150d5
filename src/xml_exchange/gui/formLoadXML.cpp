/*
 * Collects a path and a choice of one file or its folder, runs the load as a job under the
 * progress window, and shows what it reported. The change signal of the path edit governs the load
 * button. Protocol lines, load records and the loaded flag are taken over only after the job has
 * ended. A new showing resets the protocol and the flag.
 */
#include "xml_exchange/formLoadXML.h"
#include "grid/DialogFolders.h"
#include "grid/PlainText.h"
#include "grid/ProtocolFile.h"

#include "grid/FileDialogs.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "platform/Job.h"
#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/app/Rights.h"
#include "shell/data/Tdm.h"
#include "shell/forms/formProgress.h"
#include "xml_exchange/ParcelListRun.h"

TfrmLoadXML::TfrmLoadXML(Tdm& module, TfrmProgress& progress, std::function<QSet<QString>()> kladrCodes,
                         QWidget* parent)
    : QDialog(parent), module_(module), progress_(progress), kladrCodes_(std::move(kladrCodes))
{
    setWindowTitle(QStringLiteral("Загрузка данных из XML файлов"));
    auto* layout = new QVBoxLayout(this);

    auto* gbLoad = new QGroupBox(QStringLiteral("Загрузить"), this);
    auto* choice = new QVBoxLayout(gbLoad);
    auto* kinds = new QHBoxLayout;
    rbFile = new QRadioButton(QStringLiteral("Один файл"), gbLoad);
    rbFolder = new QRadioButton(QStringLiteral("Все файлы из папки"), gbLoad);
    rbFile->setChecked(true);
    kinds->addWidget(rbFile);
    kinds->addWidget(rbFolder);
    kinds->addStretch();
    choice->addLayout(kinds);
    choice->addWidget(PlainLabel(QStringLiteral("Расположение файлов"), gbLoad));
    auto* pathRow = new QHBoxLayout;
    edPath = new QLineEdit(gbLoad);
    edPath->setReadOnly(true);
    btGetPath = new QPushButton(QStringLiteral("..."), gbLoad);
    pathRow->addWidget(edPath, 1);
    pathRow->addWidget(btGetPath);
    choice->addLayout(pathRow);
    btFormLoad = new QPushButton(QStringLiteral("Загрузить данные..."), gbLoad);
    choice->addWidget(btFormLoad, 0, Qt::AlignRight);
    layout->addWidget(gbLoad);

    gbProtocol = new QGroupBox(QStringLiteral("Протокол"), this);
    auto* protocol = new QVBoxLayout(gbProtocol);
    lbProtocol = new QListWidget(gbProtocol);
    protocol->addWidget(lbProtocol);
    layout->addWidget(gbProtocol, 1);

    auto* buttons = new QHBoxLayout;
    bbSaveProtocol = new QPushButton(QStringLiteral("Сохранить протокол..."), this);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(bbSaveProtocol);
    buttons->addStretch();
    buttons->addWidget(bbClose);
    layout->addLayout(buttons);

    // The click handlers call both choosers through these members, so a replacement set after
    // construction takes effect without touching the connections.
    chooseListFile = [this](const QString& current) {
        return OpenFileOfKind(this, QStringLiteral("xml"), QStringLiteral("Список участков"),
                              QStringLiteral("Файлы XML (*.xml)"), current);
    };
    chooseProtocolFile = [this] { return AskProtocolFile(this, QStringLiteral("Сохранить протокол")); };

    connect(edPath, &QLineEdit::textChanged, this, [this] { edPathChange(); });
    connect(btGetPath, &QPushButton::clicked, this, &TfrmLoadXML::btGetPathClick);
    connect(btFormLoad, &QPushButton::clicked, this, &TfrmLoadXML::btFormLoadClick);
    connect(bbSaveProtocol, &QPushButton::clicked, this, &TfrmLoadXML::bbSaveProtocolClick);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 440);
}

void TfrmLoadXML::showEvent(QShowEvent* event)
{
    // Each showing starts with an empty protocol; the path of the last time stays.
    lbProtocol->clear();
    bbSaveProtocol->setEnabled(false);
    loaded_ = false;
    // Called directly, because a path kept from the last showing raises no textChanged.
    edPathChange();
    QDialog::showEvent(event);
}

void TfrmLoadXML::edPathChange()
{
    btFormLoad->setEnabled(!edPath->text().isEmpty());
}

void TfrmLoadXML::btGetPathClick()
{
    // A file is picked in folder mode too; wholeFolder later tells the job to take its folder. An
    // empty answer leaves the earlier path in place.
    const QString chosen = chooseListFile(edPath->text());
    if (!chosen.isEmpty())
        edPath->setText(chosen);
}

void TfrmLoadXML::btFormLoadClick()
{
    // The right is checked before the list is cleared, so a refused click keeps the previous
    // protocol.
    if (!MayChangeProject(module_.session(), module_.database()))
        return;
    lbProtocol->clear();

    ParcelListRunInput in;
    // The folder is listed by the job, under its «Отмена».
    in.path = edPath->text();
    in.wholeFolder = rbFolder->isChecked();
    in.projectPath = module_.session().projectPath();
    // Calling an empty std::function throws, so a dialog made without a code source passes an
    // empty set.
    in.kladrCodes = kladrCodes_ ? kladrCodes_() : QSet<QString>();
    in.isAdmin = module_.session().isAdmin;

    // The job works through a pointer to this local, so the function must not return before the
    // job ends. The runner is declared second and so destroyed first, while the feedback still
    // exists.
    Feedback feedback;
    JobRunner runner;
    progress_.Begin(&feedback, QStringLiteral("Загрузка файлов"));
    feedback.SetStatus(QStringLiteral("Инициализация... Может потребоваться несколько минут."));
    connect(&runner, &JobRunner::finished, &progress_, &TfrmProgress::Finish);
    runner.Start(std::make_unique<ParcelListLoadJob>(in), &feedback);
    progress_.exec();
    // The return of exec tells only that the window closed; the wait makes sure the job is done
    // before its protocol and result are read.
    runner.WaitForFinished();

    lbProtocol->addItems(feedback.Protocol());
    if (lbProtocol->count() > 0)
        lbProtocol->setCurrentRow(lbProtocol->count() - 1);
    bbSaveProtocol->setEnabled(lbProtocol->count() > 0);
    // A cancelled run keeps the files it loaded before the cancel.
    const ParcelListRunResult run = runner.LastResult().Value<ParcelListRunResult>();
    // What the result lists is recorded even after a cancel. loaded_ is raised here and lowered
    // only in showEvent, so a later run that stores nothing does not hide an earlier successful
    // one of the same showing.
    for (const ParcelListLoadResult& r : run.loads)
        RecordParcelListLoad(module_, r);
    if (run.AnyStored())
        loaded_ = true;
}

void TfrmLoadXML::bbSaveProtocolClick()
{
    const QString path = chooseProtocolFile();
    if (path.isEmpty())
        return;
    // Read from the list, because the feedback that supplied the lines ended with btFormLoadClick.
    QStringList lines;
    for (int i = 0; i < lbProtocol->count(); ++i)
        lines << lbProtocol->item(i)->text();
    SaveProtocolFile(path, lines);
}
