#include "parcels/formCadastrToKLADR.h"
#include "grid/Guarded.h"

#include "grid/PexDBGrid.h"
#include "parcels/CadastrToKLADR.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/formTreeKLADR.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmCadastrToKLADR::TfrmCadastrToKLADR(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : QDialog(parent), module_(module), tree_(tree)
{
    setObjectName(QStringLiteral("frmCadastrToKLADR"));
    setWindowTitle(QStringLiteral("Соответствие районов"));
    resize(398, 372);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    bbFillCadastr = new QPushButton(QStringLiteral("Заполнить"), this);
    bbProcess = new QPushButton(QStringLiteral("Обработать участки"), this);
    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(bbFillCadastr);
    buttons->addWidget(bbProcess);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    connect(bbFillCadastr, &QPushButton::clicked, this, [this] { guarded(&TfrmCadastrToKLADR::bbFillCadastrClick); });
    connect(bbProcess, &QPushButton::clicked, this, [this] { guarded(&TfrmCadastrToKLADR::bbProcessClick); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmCadastrToKLADR::guarded(void (TfrmCadastrToKLADR::*command)())
{
    RunGuarded([this, command] { (this->*command)(); });
}

void TfrmCadastrToKLADR::CreateGrid()
{
    DataSet* ds = module_.adtCadastrToKLADR;
    if (Grid || !module_.isConnected())
        return;
    if (!ds->isActive())
        ds->open();
    Field* district = ds->fieldByName(QStringLiteral("CADASTR"));
    district->setDisplayLabel(QStringLiteral("Номер||кадастрового||района"));
    district->setDisplayWidth(20);
    district->setAlignment(Qt::AlignCenter);
    Field* address = ds->fieldByName(QStringLiteral("KLADRAddress"));
    address->setDisplayLabel(QStringLiteral("Административный||район"));
    address->setDisplayWidth(40);
    Grid = new TPexDBGrid(this);
    Grid->setObjectName(QStringLiteral("DBCadastrToKLADR"));
    Grid->SetColCount(2);
    Grid->SetFixedRows(1);
    Grid->SetFixedCols(1);
    Grid->Header.CaptionRow = 0;
    Grid->SetDefaultRowHeight(18);
    Grid->SetRowHeight(0, 50);
    Grid->SetOptions(
        (Grid->RequestedOptions | goTabs | goEditing | goAlwaysShowEditor | goDrawFocusSelected | goColSizing)
        & ~goRangeSelect);
    Grid->GetColumn(0).Field.BindField(district);
    Grid->GetColumn(1).Field.BindField(address);
    Grid->GetColumn(1).ButtonStyle = 1;
    for (int c = 0; c < 2; ++c)
        Grid->SetColWidth(c, Grid->ZeroWidth() * Grid->GetColumn(c).Field.GetWidth());
    Grid->SetDataSource(ds);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, Grid, 1);
    connect(Grid, &TPexDBGrid::editButtonClicked, this, [this] { guarded(&TfrmCadastrToKLADR::KLADRButtonClick); });
}

void TfrmCadastrToKLADR::bbFillCadastrClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FillCadastrDistricts(module_);
    if (module_.adtCadastrToKLADR->isActive())
        ReopenDataSet(module_.adtCadastrToKLADR);
    QApplication::restoreOverrideCursor();
}

void TfrmCadastrToKLADR::bbProcessClick()
{
    DataSet* cadastr = module_.adtCadastrToKLADR;
    if (cadastr->isActive() && (cadastr->state() == DataSetState::Edit || cadastr->state() == DataSetState::Insert))
        PostDataSet(*cadastr);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProcessCadastrDistricts(module_);
    DataSet* parcels = module_.adsParcels;
    if (parcels->isActive()) {
        const qint64 id = parcels->isEmpty() ? 0 : parcels->currentKey();
        parcels->close();
        parcels->open();
        if (id > 0)
            parcels->locate(QStringLiteral("ID"), {id});
    }
    QApplication::restoreOverrideCursor();
}

void TfrmCadastrToKLADR::KLADRButtonClick()
{
    DataSet* ds = module_.adtCadastrToKLADR;
    if (!tree_ || !Grid || !ds->isActive() || ds->isEmpty())
        return;
    const QRect cell = Grid->visualRect(Grid->currentIndex());
    QPoint topLeft = Grid->viewport()->mapToGlobal(cell.bottomLeft());
    const int height = 300;
    const QScreen* screen = Grid->screen() ? Grid->screen() : QGuiApplication::primaryScreen();
    if (screen && screen->availableGeometry().bottom() < topLeft.y() + height)
        topLeft.setY(Grid->viewport()->mapToGlobal(cell.topLeft()).y() - height);
    tree_->setGeometry(QRect(topLeft, QSize(std::max(cell.width(), 200), height)));
    tree_->OnSelectAddress = [this](const QString& code, const QString&) {
        try {
            KLADRSelected(code);
        } catch (const DatabaseError& e) {
            ShowMessageBox(e.text, MSG_ERROR);
        }
    };
    tree_->SelectByCode(ds->fieldByName(QStringLiteral("KLADR"))->asString());
    tree_->show();
}

void TfrmCadastrToKLADR::KLADRSelected(const QString& code)
{
    DataSet* ds = module_.adtCadastrToKLADR;
    if (!ds->isActive() || ds->isEmpty())
        return;
    const QString refusal = module_.changeRefusal();
    if (!refusal.isEmpty())
        throw DatabaseError(refusal);
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    ds->fieldByName(QStringLiteral("KLADR"))->setValue(code);
    PostDataSet(*ds);
}
