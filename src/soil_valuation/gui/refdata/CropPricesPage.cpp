/*
 * Shows crop prices with their sources and narrows them to one subzone through a choice box that
 * filters the dataset. Each time the page is shown it reloads the rows, refills the box and
 * applies the choice; opening a project repeats the last two steps for a visible page. FillZones
 * only fills the box, so cbAgroZonesSelect has to follow it for the filter to match. The price
 * matrix for the calculations is read separately from the database and does not depend on the
 * filter.
 */
#include "soil_valuation/refdata/CropPricesPage.h"
#include "grid/PlainText.h"

#include "grid/PexDBGrid.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/RefPageParts.h"

#include <QComboBox>
#include <QLabel>

namespace {

// Offers no add or delete button: the page edits and imports prices, but whole rows are not
// created or removed by hand.
TTablePage::Setup pricesSetup()
{
    TTablePage::Setup s;
    s.buttons = TTablePage::btEdit | TTablePage::btModify | TTablePage::btLoadExcel | TTablePage::btExportExcel;
    s.editHint = QStringLiteral("Редактировать таблицу");
    s.loadHint = QStringLiteral("Загрузить цены из Excel");
    return s;
}

} // namespace

TfrmVegetableCost::TfrmVegetableCost(Tdm& module, QWidget* parent) : TTablePage(module, pricesSetup(), parent)
{
    setObjectName(QStringLiteral("frmVegetableCost"));
    AddToolWidget(QStringLiteral("lbAgroZones"), PlainLabel(QStringLiteral("Агроклиматическая подзона"), this));
    cbAgroZones = new QComboBox(this);
    AddToolWidget(QStringLiteral("cbAgroZones"), cbAgroZones);
    // The activated signal comes only from a choice by the user, so refilling the box in code does
    // not set off the filter.
    connect(cbAgroZones, &QComboBox::activated, this, [this] { guarded([this] { cbAgroZonesSelect(); }); });
}

// Asks about the parcel results that depend on soils; a false answer is handed back as the refusal
// of the import.
bool TfrmVegetableCost::ConfirmImport()
{
    return ConfirmReset(module(), kParcelResultsOfSoils);
}

DataSet* TfrmVegetableCost::PageDataSet() const
{
    return SoilData(module()).adtVegetableCosts;
}

void TfrmVegetableCost::BuildGrid()
{
    DataSet* ds = PageDataSet();
    const QString price = QStringLiteral("0.##;-0.##;#");
    Grid = MakeReferenceGrid(this, QStringLiteral("DBVegetableCosts"), 7, 2, 0, 80);
    BindReferenceColumn(Grid, 1, ds, QStringLiteral("AgroZoneNo"), QStringLiteral("Агрозона"));
    BindReferenceColumn(Grid, 2, ds, QStringLiteral("VegetableName"), QStringLiteral("Сельскохозяйственная||культура"),
                        35);
    BindReferenceColumn(Grid, 3, ds, QStringLiteral("CenaV"),
                        QStringLiteral("Цена на продук-||цию сельско-||хозяйственной||культуры||(руб./ц)"), 16, price);
    BindReferenceColumn(Grid, 4, ds, QStringLiteral("SourceV"),
                        QStringLiteral("Источник информации||(цена на культуру)"), 40);
    BindReferenceColumn(Grid, 5, ds, QStringLiteral("CenaS"),
                        QStringLiteral("Цена на семена||сельскохозяй-||ственной||культуры||(руб./ц)"), 16, price);
    BindReferenceColumn(Grid, 6, ds, QStringLiteral("SourceS"), QStringLiteral("Источник информации||(цена на семена)"),
                        40);
    // Subzone and crop say which price a row holds, so only the prices and their sources can be
    // edited.
    Grid->GetColumn(1).Field.SetReadOnly(true);
    Grid->GetColumn(2).Field.SetReadOnly(true);
    FinishReferenceGrid(Grid, ds);
}

// Puts the entry for all subzones at index 0 and selects it, so an earlier choice of the user is
// lost on each refill.
void TfrmVegetableCost::FillZones()
{
    cbAgroZones->clear();
    cbAgroZones->addItem(QStringLiteral("Все"));
    SqlStatement st(module().handle(), QStringLiteral("SELECT \"No\" FROM AgroZones ORDER BY \"No\""));
    while (st.step())
        cbAgroZones->addItem(st.value(0).toString());
    cbAgroZones->setCurrentIndex(0);
}

void TfrmVegetableCost::cbAgroZonesSelect()
{
    DataSet* ds = PageDataSet();
    if (!ds->isActive())
        ds->open();
    // Index 0 is the entry for all subzones and -1 means nothing is selected; both remove the
    // filter.
    if (cbAgroZones->currentIndex() <= 0) {
        ds->setFilter(QString());
        ds->setFiltered(false);
        return;
    }
    // Filtering is switched off while the text changes and on again afterwards. Choosing 3, for
    // example, sets the filter to "AgroZoneNo = 3".
    ds->setFiltered(false);
    ds->setFilter(QStringLiteral("AgroZoneNo = %1").arg(cbAgroZones->currentText().toInt()));
    ds->setFiltered(true);
}

bool TfrmVegetableCost::LoadPriceMatrix()
{
    // The leading :: calls the free function; without it the name would mean this method itself.
    Prices = ::LoadPriceMatrix(module().handle());
    return Prices.complete();
}

std::optional<ExportChoice> TfrmVegetableCost::AskExportChoice()
{
    std::optional<ExportChoice> choice = TTablePage::AskExportChoice();
    const QString zone = cbAgroZones->currentIndex() <= 0 ? QStringLiteral("Все") : cbAgroZones->currentText();
    // Adds the chosen subzone to the heading, because the filtered rows are only part of the
    // prices.
    choice->headerText = HeaderText() + QStringLiteral(" (агрозона ") + zone + u')';
    return choice;
}

void TfrmVegetableCost::showEvent(QShowEvent* event)
{
    TTablePage::showEvent(event);
    if (!module().isConnected())
        return;
    guarded([this] {
        ReopenDataSet(PageDataSet());
        FillZones();
        cbAgroZonesSelect();
    });
}

void TfrmVegetableCost::ProjectLoaded(bool isCurrent)
{
    TTablePage::ProjectLoaded(isCurrent);
    // A hidden page does nothing here, since showEvent will reload it when it is next shown.
    if (!isVisible() || !module().isConnected())
        return;
    guarded([this] {
        FillZones();
        cbAgroZonesSelect();
    });
}
