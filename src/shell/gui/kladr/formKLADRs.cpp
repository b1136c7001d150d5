/*
 * Lists the addresses of the tree with their codes in a read-only table and writes the same list
 * to a file. The table is refilled from the tree's model at each showing, so it follows a tree
 * reloaded in between. Saving doesn't read the table but asks the model again. Without a tree the
 * table stays empty and saving does nothing.
 */
#include "shell/kladr/formKLADRs.h"
#include "grid/ProtocolFile.h"

#include "grid/FileDialogs.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/kladr/KladrList.h"
#include "shell/kladr/formTreeKLADR.h"

TfrmKLADRs::TfrmKLADRs(QWidget* parent, TfrmTreeKLADR* tree) : QDialog(parent), tree_(tree)
{
    setObjectName(QStringLiteral("frmKLADRs"));
    setWindowTitle(QStringLiteral("КЛАДР адресных объектов"));
    resize(360, 438);

    vle = new QTableWidget(0, 2, this);
    vle->setObjectName(QStringLiteral("vle"));
    vle->setHorizontalHeaderLabels({QStringLiteral("Регион/Район/Город"), QStringLiteral("КЛАДР")});
    vle->setColumnWidth(0, 196);
    vle->setColumnWidth(1, 159);
    vle->verticalHeader()->hide();
    // The list is only read.
    vle->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vle->setSelectionBehavior(QAbstractItemView::SelectRows);

    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"), this);
    btSave = new QPushButton(QStringLiteral("Сохранить..."), this);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(btSave, &QPushButton::clicked, this, &TfrmKLADRs::btSaveClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btSave);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(vle);
    layout->addLayout(buttons);
}

TfrmKLADRs::~TfrmKLADRs() = default;

TfrmTreeKLADR* TfrmKLADRs::tree() const
{
    return tree_;
}

void TfrmKLADRs::showEvent(QShowEvent* event)
{
    // Filled before the base class handles the event, so the rows are in place when the dialog
    // appears.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmKLADRs::FormShow()
{
    // Dropping the rows also deletes their items, and it comes before the tree check so that no
    // old rows remain when there is no tree.
    vle->setRowCount(0);
    if (!tree())
        return;
    const QVector<KladrListLine> lines = KLADRListLines(tree()->Model());
    // The rows must exist before the items are set, as QTableWidget doesn't add rows for setItem.
    // The table then owns the items.
    vle->setRowCount(int(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        vle->setItem(row, 0, new QTableWidgetItem(lines[row].first));
        vle->setItem(row, 1, new QTableWidgetItem(lines[row].second));
    }
}

QString TfrmKLADRs::askFileName(const QString& suggested)
{
    // AskFileName, when set, replaces the dialog entirely, and its answer is used as given.
    return AskFileName ? AskFileName(suggested) : AskProtocolFile(this, QStringLiteral("Сохранить"), suggested);
}

void TfrmKLADRs::btSaveClick()
{
    if (!tree())
        return;
    // The suggested name is derived from the tree's contents; an empty answer ends the save before
    // anything is written.
    const QString path = askFileName(KLADRListFileStem(tree()->Model()));
    if (path.isEmpty())
        return;
    // The list shown is the tree's list: one line per address.
    const auto lines = KLADRListLines(tree()->Model());
    SaveProtocolFile(path, [&lines](const QString& file) { WriteKLADRListFile(file, lines); });
}
