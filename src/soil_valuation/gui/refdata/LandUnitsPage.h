#pragma once
// The land-use units of the region: name, district (picked in the address
// tree dropped down under the cell) and the calculation correction.
#include "grid/TablePage.h"

class TfrmTreeKLADR;
class TfrmWhatToExcel;

class TfrmZors : public TTablePage {
    Q_OBJECT
public:
    // tree: the program's address tree (none: no address is picked).
    TfrmZors(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);

    QToolButton* tbDelBreakLinks = nullptr;

    DataSet* PageDataSet() const override;
    void CreateGrid() override;
    // The units of the chosen area (every unit without one); the current
    // unit stays current when it is among them.
    void LoadData();
    void BuildGrid() override;
    QString BaseSql() const override { return QStringLiteral("SELECT * FROM Zors"); }
    QString OwnCondition() const override;
    QString DeleteQuestion() const override;
    void DeleteCurrent() override;
    void InitNewRecord(DataSet& ds) override;
    QString AddRefusal() const override;
    std::optional<ExportChoice> AskExportChoice() override;
    ExportUnits& ExportUnitsSource() override;
    // One workbook of the units of the step's district; a district without
    // units is passed over; the correction column is not exported.
    ExportStepResult ExportFile(const ExportStep& step) override;

    // Deletes every unit of the project that has no kind-1 parcel.
    void tbDelBreakLinksClick();
    // Drops the address tree down under the current cell.
    void PickAddress();
    // A picked address: the current unit's district.
    void AddressPicked(const QString& code);

    // The export's choice (replaceable by tests).
    TfrmWhatToExcel* whatToExcel = nullptr;

private:
    TfrmTreeKLADR* tree_;
    std::unique_ptr<ExportUnits> districts_;
    std::optional<QString> exportArea_; // the district being exported
};
