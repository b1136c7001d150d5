#pragma once
// The per-crop pages of the soil varieties: normative yields (ц/га), specific
// gross income and specific cultivation costs (руб./га), one class in three
// settings over the one soil list of SoilValues. A unit chosen on any of them
// (or an area without a unit) reopens the list and recalculates; a header
// click sorts the list and recalculates, so each row keeps its own values.
#include "grid/TablePage.h"
#include "shell/kladr/DistrictExport.h"

#include <memory>
#include <optional>

class QComboBox;
class SoilValues;
class TfrmKLADR;
class TfrmTreeKLADR;

class TfrmSoilMatrix : public TTablePage {
    Q_OBJECT
public:
    enum class Matrix { Yields, Income, Costs };
    TfrmSoilMatrix(Tdm& module, SoilValues& values, Matrix matrix, TfrmTreeKLADR* tree, QWidget* parent = nullptr);
    ~TfrmSoilMatrix() override;

    Matrix Kind() const { return matrix_; }
    QComboBox* cbZors = nullptr;
    TfrmKLADR* frmKLADR = nullptr;
    QToolButton* tbViewBalansG = nullptr;
    QToolButton* tbViewEcoInd = nullptr;
    QToolButton* tbCalcData = nullptr; // yields page only

    // The unit chosen in the combo (0: none).
    int SelectedZorId() const;
    // The combo's unit: reopens the list and recalculates.
    void cbZorsSelect();
    // The units of the frame's area, none chosen (no calculation).
    void FillUnits();

    // The export's question "Что выгружать?" (0 current table, 1 the
    // district's units from the chosen one, 2 the region from it on);
    // nullopt: cancelled. Replaceable by tests.
    std::function<std::optional<int>(bool districtEnabled)> AskWhatToExport;

    DataSet* PageDataSet() const override;
    // A project was opened: the units listed are its own, none chosen.
    void ProjectLoaded(bool isCurrent) override;
    void BuildGrid() override;
    std::optional<ExportChoice> AskExportChoice() override;
    ExportUnits& ExportUnitsSource() override;
    ExportStepResult ExportFile(const ExportStep& step) override;
    const SheetPageSetup* ExportPageSetup() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void areaChanged(const QString& code);
    SoilValues& values_;
    Matrix matrix_;
    TfrmTreeKLADR* tree_ = nullptr;
    std::unique_ptr<DistrictWalk> units_;
    bool filled_ = false;
};
