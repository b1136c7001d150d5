/*
 * Edits the table that links cadastral districts to administrative ones and applies it to the
 * parcels. The steps build on each other: the first button fills the districts, the address tree
 * then gives a row its code, and the second button runs the job that processes the parcels. Both
 * commands run as jobs under the dialog's title, while a picked code is posted to the table at
 * once.
 */
#include "parcels/formCadastrToKLADR.h"

#include "grid/PexDBGrid.h"
#include "parcels/CadastrToKLADR.h"
#include "parcels/ListPageParts.h"
#include "parcels/ParcelsData.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QPushButton>

TfrmCadastrToKLADR::TfrmCadastrToKLADR(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent)
    : TSmallTableDialog(module, {false, true}, parent), tree_(tree)
{
    setObjectName(QStringLiteral("frmCadastrToKLADR"));
    setWindowTitle(QStringLiteral("Соответствие районов"));
    resize(398, 372);
    bbFillCadastr = AddBottomButton(QStringLiteral("Заполнить"), [this] { bbFillCadastrClick(); });
    bbProcess = AddBottomButton(QStringLiteral("Обработать участки"), [this] { bbProcessClick(); });
}

DataSet* TfrmCadastrToKLADR::TableDataSet() const
{
    return ParcelData(module()).adtCadastrToKLADR;
}

void TfrmCadastrToKLADR::BuildGrid()
{
    DataSet* ds = TableDataSet();
    Field* district = ds->fieldByName(QStringLiteral("CADASTR"));
    district->setDisplayLabel(QStringLiteral("Номер||кадастрового||района"));
    district->setDisplayWidth(20);
    district->setAlignment(Qt::AlignCenter);
    Field* address = ds->fieldByName(QStringLiteral("KLADRAddress"));
    address->setDisplayLabel(QStringLiteral("Административный||район"));
    address->setDisplayWidth(40);
    // The district number is the fixed column; the address is picked in place.
    Grid = NewTableGrid(QStringLiteral("DBCadastrToKLADR"), 2, 1, 50);
    // The editor stays open in the current cell, which keeps the address button at hand; selecting
    // a range of cells is switched off.
    Grid->SetOptions((Grid->RequestedOptions | goEditing | goAlwaysShowEditor) & ~goRangeSelect);
    Grid->GetColumn(0).Field.BindField(district);
    Grid->GetColumn(1).Field.BindField(address);
    Grid->GetColumn(1).ButtonStyle = 1;
    // Widths are counted in digits: a display width of 20 with a zero 7 pixels wide gives a column
    // of 140 pixels.
    for (int c = 0; c < 2; ++c)
        Grid->SetColWidth(c, Grid->ZeroWidth() * Grid->GetColumn(c).Field.GetWidth());
    Grid->SetDataSource(ds);
    connect(Grid, &TPexDBGrid::editButtonClicked, this, [this] { guarded([this] { KLADRButtonClick(); }); });
}

void TfrmCadastrToKLADR::bbFillCadastrClick()
{
    FillCadastrDistricts(module(), pageJobs());
    // The rows were added past the dataset, so an open one must be read again to show them; a
    // closed one is left closed.
    if (TableDataSet()->isActive())
        ReopenDataSet(TableDataSet());
}

void TfrmCadastrToKLADR::bbProcessClick()
{
    DataSet* cadastr = TableDataSet();
    // The job gets the module and not this dataset, so a row still being edited is posted first or
    // its values would be missed.
    if (cadastr->isActive() && (cadastr->state() == DataSetState::Edit || cadastr->state() == DataSetState::Insert))
        PostDataSet(*cadastr);
    // Every page listing the parcels reads them again (shell/TableWrites.h);
    // the districts passed over are the job's protocol.
    ProcessCadastrDistricts(module(), nullptr, pageJobs());
}

JobRun TfrmCadastrToKLADR::pageJobs() const
{
    return module().jobs().under(windowTitle());
}

void TfrmCadastrToKLADR::KLADRButtonClick()
{
    DataSet* ds = TableDataSet();
    if (!tree_ || !Grid || !ds->isActive() || ds->isEmpty())
        return;
    DropAddressTree(*Grid, *tree_, ds->fieldByName(QStringLiteral("KLADR"))->asString(),
                    [this](const QString& code) { guarded([this, code] { KLADRSelected(code); }); });
}

void TfrmCadastrToKLADR::KLADRSelected(const QString& code)
{
    DataSet* ds = TableDataSet();
    if (!ds->isActive() || ds->isEmpty())
        return;
    // A refusal is thrown before edit() is called, so the row is not left in the edit state.
    const QString refusal = module().changeRefusal();
    if (!refusal.isEmpty())
        throw DatabaseError(refusal);
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    ds->fieldByName(QStringLiteral("KLADR"))->setValue(code);
    // Unlike the parcel page, the dialog stores the choice right away, so the second button finds
    // it in the table.
    PostDataSet(*ds);
}
