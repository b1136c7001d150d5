#pragma once
// The agro-climatic subzones: the upper grid their potential, humus and
// manure data and yield ratios, the lower grid their reference crop
// rotation (shares of 14 crops that sum to 100). A new subzone comes with
// its 13 crop-price rows.
#include "grid/TablePage.h"

class QSplitter;

class TfrmAgroZone : public TTablePage {
    Q_OBJECT
public:
    explicit TfrmAgroZone(Tdm& module, QWidget* parent = nullptr);

    // tbEditAgroZone and tbDelZone are the base's edit-mode and delete buttons.
    QToolButton *tbAddZone = nullptr, *tbEditAgroZone = nullptr, *tbDelZone = nullptr;
    QToolBar* ToolBar1 = nullptr; // the lower bar over the rotations
    QToolButton *tbEditCrops = nullptr, *tbExportExcel2 = nullptr;
    TPexDBGrid* DBCrops = nullptr;

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    void CreateGrid() override;
    QString DeleteRefusal() const override;
    void DeleteCurrent() override;
    // Each grid's export under its own name.
    std::optional<ExportChoice> AskExportChoice() override;

    void tbAddZoneClick();
    void tbEditCropsClick();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* lower_ = nullptr;
    QSplitter* splitter_ = nullptr;
};
