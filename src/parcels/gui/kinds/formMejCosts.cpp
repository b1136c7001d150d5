/*
 * Edits the land-survey cost scale in a small dialog, whose base class is given the data set and
 * the grid by two overrides. BuildGrid() binds four fields to a new grid, and hideEvent() settles
 * an open edit and then destroys that grid, so no code may rely on a grid from an earlier showing.
 */
#include "parcels/kinds/formMejCosts.h"

#include "grid/PexDBGrid.h"
#include "parcels/ParcelsData.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QToolButton>

TfrmMejCosts::TfrmMejCosts(Tdm& module, QWidget* parent) : TSmallTableDialog(module, {}, parent)
{
    setObjectName(QStringLiteral("frmMejCosts"));
    setWindowTitle(QStringLiteral("Стоимость межевания"));
    resize(460, 300);
}

DataSet* TfrmMejCosts::TableDataSet() const
{
    return ParcelData(module()).adtMejCosts;
}

void TfrmMejCosts::BuildGrid()
{
    DataSet* ds = TableDataSet();
    const struct {
        const char *field, *caption;
    } defs[] = {{"Ot", "От||(га)"}, {"Do", "До||(га)"}, {"Cost", "Стоимость||(руб.)"}, {"PerGa", "За 1 га"}};
    Grid = NewTableGrid(QStringLiteral("DBCosts"), 5, 1, 35);
    NumberRows(*Grid);
    for (int c = 1; c <= 4; ++c) {
        // Grid column 0 is not bound to a field, so column c takes defs[c - 1]: column 3 shows
        // Cost.
        Field* f = ds->fieldByName(QString::fromLatin1(defs[c - 1].field));
        f->setDisplayLabel(QString::fromUtf8(defs[c - 1].caption));
        Grid->GetColumn(c).Field.BindField(f);
        Grid->SetColWidth(c, Grid->ZeroWidth() * 12);
    }
    TPexPickList& yesNo = Grid->GetColumn(4).CreatePickList();
    yesNo.Add(QStringLiteral("Да"), 1);
    yesNo.Add(QStringLiteral("Нет"), 0);
    Grid->SetDataSource(ds);
}

void TfrmMejCosts::hideEvent(QHideEvent* event)
{
    // An unfinished band is stored or refused before the dialog goes.
    DataSet* ds = TableDataSet();
    if (ds->isActive() && ds->state() != DataSetState::Browse) {
        try {
            PostDataSet(*ds);
        } catch (const DatabaseError& e) {
            // Cancelling first returns the data set to browsing, so the dialog can go; the refused
            // input is lost.
            ds->cancel();
            ShowMessageBox(e.text, MSG_ERROR);
        }
    }
    tbEdit->setChecked(false);
    // Cleared at once after the delete, so that no dead pointer is left for later code.
    delete Grid;
    Grid = nullptr;
    TSmallTableDialog::hideEvent(event);
}
