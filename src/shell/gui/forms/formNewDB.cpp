/*
 * Collects a region, a folder and a file name and, on OK, puts the resulting path into the
 * backend's state as a folder and a file name; the file itself is not created or cleared here.
 * Showing the dialog fills the region list from the classifier, picking a region proposes its name
 * as the file name, and the folder button fills the path. SelectedRegionCode and TargetPath read
 * the widgets on demand, so a caller can still ask them after the dialog is accepted.
 */
#include "shell/forms/formNewDB.h"

#include "shell/Functions.h"
#include "shell/app/ProjectBackend.h"
#include "shell/app/ProjectFiles.h"
#include "shell/kladr/DataModeKLADR.h"

#include "grid/FileDialogs.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TfrmNewDB::TfrmNewDB(ProjectBackend* backend, Tdmk* kladr, QWidget* parent)
    : QDialog(parent), backend_(backend), kladr_(kladr)
{
    setWindowTitle(QStringLiteral("Новая база данных"));
    resize(364, 201);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    cbRegion = new QComboBox(this);
    form->addRow(QStringLiteral("Субъект Российской Федерации"), cbRegion);
    auto* pathRow = new QHBoxLayout;
    edPath = new QLineEdit(this);
    btGetPath = new QToolButton(this);
    btGetPath->setText(QStringLiteral("..."));
    pathRow->addWidget(edPath);
    pathRow->addWidget(btGetPath);
    form->addRow(QStringLiteral("Расположение базы данных"), pathRow);
    edName = new QLineEdit(this);
    form->addRow(QStringLiteral("Название файла базы данных"), edName);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbOk = new QPushButton(QStringLiteral("OK"), this);
    bbOk->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(bbOk);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    connect(cbRegion, &QComboBox::activated, this, &TfrmNewDB::cbRegionSelect);
    connect(btGetPath, &QToolButton::clicked, this, &TfrmNewDB::btGetPathClick);
    connect(bbOk, &QPushButton::clicked, this, &TfrmNewDB::bbOkClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmNewDB::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmNewDB::FormShow()
{
    cbRegion->setFocus();
    // The list is filled once; later showings keep the region chosen before. An empty list is
    // tried again at the next showing.
    if (cbRegion->count() > 0)
        return;
    Tdmk* kladr = kladr_;
    if (!kladr)
        return;
    // The classifier gives the regions by name in the program's collation.
    for (const KladrRegion& region : kladr->adqRegions()) {
        // The size is taken before the append, so the first region carries 0 and its code lands at
        // RegionCodes[0].
        cbRegion->addItem(region.RNAME, int(RegionCodes.size()));
        RegionCodes.append(region.CODE);
    }
    // A combo box selects its first item by itself when items are added; clearing that makes the
    // user choose, as CanAccept demands.
    cbRegion->setCurrentIndex(-1);
}

QString TfrmNewDB::SelectedRegionCode() const
{
    if (cbRegion->currentIndex() < 0)
        return {};
    const int index = cbRegion->currentData().toInt();
    return index >= 0 && index < RegionCodes.size() ? RegionCodes[index] : QString();
}

QString TfrmNewDB::TargetPath() const
{
    return NewProjectPath(edPath->text(), edName->text());
}

bool TfrmNewDB::CanAccept() const
{
    return cbRegion->currentIndex() >= 0 && !edPath->text().isEmpty() && !edName->text().isEmpty();
}

void TfrmNewDB::cbRegionSelect()
{
    // Runs on the user's choice only, not on setCurrentIndex, and replaces a name typed earlier.
    edName->setText(cbRegion->currentText());
}

void TfrmNewDB::btGetPathClick()
{
    const QString start = backend_->State().projectFolder;
    const QString folder
        = AskFolder ? AskFolder(start) : ExistingFolder(this, QStringLiteral("Расположение новой базы данных"), start);
    if (folder.isEmpty())
        return;
    // The field gets exactly one closing slash: "D:/data" becomes "D:/data/", while a root such as
    // "D:/" stays as it is.
    edPath->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void TfrmNewDB::bbOkClick()
{
    if (!CanAccept())
        return;
    const QString path = TargetPath();
    if (QFileInfo::exists(path)
        && ShowMessageBox(QStringLiteral("Файл ") + QDir::toNativeSeparators(path)
                              + QStringLiteral(" существует. Перезаписать имеющийся файл?"),
                          MSG_QUESTION)
            != IDYES)
        return;
    // The state changes only once an overwrite has been agreed to, so a refusal leaves the
    // previous project's folder and name in place.
    backend_->State().projectFolder = FolderOfPath(path);
    backend_->State().projectFileName = FileNameOfPath(path);
    accept();
}
