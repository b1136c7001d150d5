#pragma once
// The soil varieties of the land-use units: the rows of one unit chosen in
// the unit list, or of every unit of the area chosen in the KLADR picker,
// shown in four views (data, rotation structure, calculated rotations, the
// value calculation), with adding, deleting, the workbook import and export
// and the calculation of the specific cadastral value for the chosen unit,
// the units of the area or the whole region.
#include "grid/TablePage.h"
#include "platform/Job.h"
#include "shell/kladr/DistrictExport.h"
#include "soil_valuation/driver/SoilValues.h"
#include "soil_valuation/driver/SoilVarieties.h"

#include <optional>

class QComboBox;
class TfrmMsgLog;
class TfrmProgressCalcUPKS;
class TfrmTreeKLADR;

class TfrmZorPochvy : public TTablePage {
    Q_OBJECT
public:
    TfrmZorPochvy(Tdm& module, QWidget* parent = nullptr);
    ~TfrmZorPochvy() override;

    QComboBox* cbZors = nullptr;
    QToolButton *tbCalcSpecificCost = nullptr, *tbCalcSpecificCost2 = nullptr, *tbCalcSpecificCost3 = nullptr;
    // "Диаграммы": the program joins it to the chart window of the rows shown.
    QToolButton* tbGraph = nullptr;
    // The address tree whose districts an export "по региону" walks (none: that choice is off).
    TfrmTreeKLADR* AreaTree = nullptr;

    // Where the protocol of a calculation is shown (none: not shown).
    TfrmMsgLog* msgLog = nullptr;

    DataSet* PageDataSet() const override;
    void CreateGrid() override;
    // A project was opened: the units listed are its own, none chosen.
    void ProjectLoaded(bool isCurrent) override;
    void BuildGrid() override;
    QString BaseSql() const override;
    QString OwnCondition() const override;
    QString SortField() const override { return QStringLiteral("RegPochvy.Code"); }
    FilterColumns FilterSourceColumns() const override;
    QString AddRefusal() const override;
    bool PostsNewRecordAtOnce() const override { return false; }
    void InitNewRecord(DataSet& ds) override;
    void DeleteCurrent() override;
    int ImportKind() const override { return 3; }
    // Replacing concerns the varieties of every unit of the chosen area, not
    // only those of the chosen unit.
    bool ImportDataExists() const override;
    // The export: the current table, or with a unit chosen also one workbook
    // per unit of the area (or of the region's districts) from the chosen one on.
    std::optional<ExportChoice> AskExportChoice() override;
    ExportUnits& ExportUnitsSource() override;
    ExportStepResult ExportFile(const ExportStep& step) override;
    // The export's choice (none: the program's frmWhatZPToExcel; tests put their own).
    TfrmWhatZPToExcel* whatToExcel = nullptr;
    quint32 IdleState() const override;

    // The unit chosen in the list (0: none, the whole area).
    int ChosenUnit() const;
    // Fills the unit list with the units of the area (no unit chosen).
    void FillUnits();
    // Chooses a unit of the list by its ID (0: none) and shows its rows.
    void ChooseUnit(int zorId);

    // The calculations: the chosen unit, the units of the area, the region.
    void tbCalcSpecificCostClick();
    void tbCalcSpecificCost2Click();
    void tbCalcSpecificCost3Click();
    // The report of the last calculation.
    const soilvalue::SoilValueReport& LastReport() const { return lastReport_; }
    TfrmProgressCalcUPKS* ProgressForm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runCalculation(soilvalue::RunScope scope);
    // The rows again with the same row and column current.
    void reloadKeepingPlace();
    void fillZorsPickList();
    mutable std::optional<soilvalue::SoilPair> freePair_;
    JobRunner runner_;
    TfrmProgressCalcUPKS* progress_ = nullptr;
    std::unique_ptr<DistrictWalk> exportUnits_;
    TfrmTreeKLADR* exportTree_ = nullptr; // the tree exportUnits_ walks
    soilvalue::SoilValueReport lastReport_;
};
