#pragma once
// The prices of the crops per agro-climatic subzone (product and seed, with
// their sources), and the price matrix the yield and income calculations read.
#include "grid/TablePage.h"
#include "soil_valuation/refdata/ReferenceData.h"

class QComboBox;

class TfrmVegetableCost : public TTablePage {
    Q_OBJECT
public:
    explicit TfrmVegetableCost(Tdm& module, QWidget* parent = nullptr);

    QComboBox* cbAgroZones = nullptr;
    // Filled by LoadPriceMatrix; its error says what is missing.
    PriceMatrix Prices;

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    int ImportKind() const override { return 18; }
    bool ImportDataExists() const override { return false; } // prices are added or updated, never replaced
    // New prices replace the values of the kind-1 parcels: asked before the import opens.
    bool ConfirmImport() override;
    std::optional<ExportChoice> AskExportChoice() override;

    // The subzones of the choice box ("Все" first) and their rows.
    void FillZones();
    void cbAgroZonesSelect();
    // Reads the prices of every subzone; false (and the reason in
    // Prices.error) when some crop of a subzone has no price or two.
    bool LoadPriceMatrix();
    // The subzones of the project just opened.
    void ProjectLoaded(bool isCurrent) override;

protected:
    void showEvent(QShowEvent* event) override;
};
