/*
 * Loads capital construction objects from a chosen file into the parcels and lists the outcome as
 * a protocol. The path goes from the file chooser into edPath, whose text enables the load button;
 * btFormLoadClick() then posts a pending parcel edit, runs OksImportJob and collects its lines.
 * The protocol lives in a string list model, from which both the view and the saving command read.
 * changed_ holds the result of the last load and decides whether the dialog stays open.
 */
#include "parcels/oks/formLoadOKS.h"
#include "grid/DialogFolders.h"
#include "grid/PlainText.h"
#include "grid/ProtocolFile.h"

#include "parcels/ParcelsData.h"
#include "parcels/oks/OksImport.h"
#include "platform/TextFile.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/DataSet.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Tdm.h"

#include "grid/FileDialogs.h"
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

TfrmLoadOKS::TfrmLoadOKS(Tdm& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("frmLoadOKS"));
    setWindowTitle(QStringLiteral("Загрузка данных из базы ОКС"));
    resize(560, 420);
    auto* layout = new QGridLayout(this);
    layout->addWidget(PlainLabel(QStringLiteral("Файл базы данных"), this), 0, 0, 1, 3);
    edPath = new QLineEdit(this);
    edPath->setReadOnly(true);
    layout->addWidget(edPath, 1, 0, 1, 2);
    btGetPath = new QPushButton(QStringLiteral("..."), this);
    btGetPath->setFixedWidth(30);
    layout->addWidget(btGetPath, 1, 2);
    btFormLoad = new QPushButton(QStringLiteral("Загрузить данные..."), this);
    // Off while there is no path; the textChanged link below switches it with the text.
    btFormLoad->setEnabled(false);
    layout->addWidget(btFormLoad, 2, 0);
    lbProtocol = new QListView(this);
    lbProtocol->setUniformItemSizes(true); // a protocol of many parcels
    lbProtocol->setEditTriggers(QAbstractItemView::NoEditTriggers);
    protocol_ = new QStringListModel(this);
    lbProtocol->setModel(protocol_);
    layout->addWidget(lbProtocol, 3, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    bbSaveProtocol = new QPushButton(QStringLiteral("Сохранить протокол..."), this);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(bbSaveProtocol);
    buttons->addStretch();
    buttons->addWidget(bbClose);
    layout->addLayout(buttons, 4, 0, 1, 3);
    layout->setColumnStretch(0, 1);

    connect(edPath, &QLineEdit::textChanged, this, [this](const QString& text) { btFormLoad->setEnabled(!text.isEmpty()); });
    connect(btGetPath, &QPushButton::clicked, this, &TfrmLoadOKS::btGetPathClick);
    connect(btFormLoad, &QPushButton::clicked, this, &TfrmLoadOKS::btFormLoadClick);
    connect(bbSaveProtocol, &QPushButton::clicked, this, &TfrmLoadOKS::bbSaveProtocolClick);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);

    ChooseObjectsFile = [this](const QString& current) {
        return OpenFileOfKind(this, QStringLiteral("oks"), QStringLiteral("Открыть"),
                              QStringLiteral("Файлы баз ОКС (*.oks)"), current);
    };
    ChooseProtocolFile = [this] { return AskProtocolFile(this, QStringLiteral("Сохранить")); };
}

QStringList TfrmLoadOKS::Protocol() const
{
    return protocol_->stringList();
}

void TfrmLoadOKS::setProtocol(const QStringList& lines)
{
    protocol_->setStringList(lines);
    // The last line is made current, which scrolls a long protocol to its end: of 3 lines that is
    // index 2. An empty list has no such line and is left without one.
    if (!lines.isEmpty())
        lbProtocol->setCurrentIndex(protocol_->index(int(lines.size()) - 1));
}

void TfrmLoadOKS::btGetPathClick()
{
    const QString path = ChooseObjectsFile ? ChooseObjectsFile(edPath->text()) : QString();
    // A cancelled choice keeps the path chosen before.
    if (!path.isEmpty())
        edPath->setText(path);
}

void TfrmLoadOKS::btFormLoadClick()
{
    const QString path = edPath->text();
    if (path.isEmpty())
        return;
    // Closing or saving half-way would act on an unfinished protocol, so both buttons wait for the
    // result.
    bbClose->setEnabled(false);
    bbSaveProtocol->setEnabled(false);
    QStringList lines{QStringLiteral("Загрузка данных из файла: ") + QFileInfo(path).fileName()};
    setProtocol(lines);
    // Reset before anything can fail, so a refused, failed or cancelled load counts as 0 and not
    // as the number of an earlier run.
    changed_ = 0;
    try {
        // A refusal, a rejected post and a failed job all arrive as DatabaseError, so the one
        // handler below shows their text.
        if (const QString refusal = module_.changeRefusal(); !refusal.isEmpty())
            throw DatabaseError(refusal);
        // The parcel list's unsaved edit goes in first.
        DataSet* parcels = ParcelData(module_).adsParcels;
        // A value still in edit is not yet in the database that the import works on. If the post
        // is refused, it throws and the import does not start.
        if (parcels->isActive() && parcels->state() != DataSetState::Browse)
            PostDataSet(*parcels);
        BASE_OPERATION& operation = module_.session().currentOperation;
        operation.Start(NowTDateTime());
        auto job = std::make_unique<OksImportJob>(module_.session(), path);
        const JobResult result = module_.jobs().run(std::move(job), QStringLiteral("Загрузка ОКС"));
        if (result.outcome == JobResult::Outcome::Failed)
            throw DatabaseError(result.error);
        if (result.Succeeded()) {
            // The outcome is taken from the result only after success; it carries both the count
            // of changes and the lines for the protocol.
            const OksImportOutcome loaded = result.Value<OksImportOutcome>();
            changed_ = loaded.changed;
            lines += loaded.lines;
            operation.Finish(QString(), HistoryOp::LoadOKS, 0, 0, changed_);
        } else {
            // The job neither failed nor succeeded. changed_ is still 0, so the dialog closes
            // below with this line left in the protocol.
            lines << QStringLiteral("Загрузка отменена: участки не изменены");
        }
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
    // After an error the list still holds just its first line, the one with the file name.
    setProtocol(lines);
    bbClose->setEnabled(true);
    bbSaveProtocol->setEnabled(true);
    // With 12 parcels changed the dialog stays open so that the protocol can be read; with 0 it
    // closes. reject() hides the dialog without destroying its widgets, so the path and the lines
    // are there at the next showing.
    if (changed_ <= 0)
        reject();
}

void TfrmLoadOKS::bbSaveProtocolClick()
{
    const QString path = ChooseProtocolFile ? ChooseProtocolFile() : QString();
    SaveProtocolFile(path, Protocol());
}
