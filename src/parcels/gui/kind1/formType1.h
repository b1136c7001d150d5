#pragma once
// The kind-1 page: the agricultural parcels valued from the soil values of
// their land-use unit, listed by the unit chosen in the page's combo, else by
// the KLADR area of its address picker. In the data mode the rows are edited
// and loaded from workbooks; in the calculation mode the parcels of a unit,
// of the units of a district or of the whole region are valued, the values
// are shown as a chart, and the results of every project file of the
// project's folder may be gathered into one workbook. The list steps every
// parcel page shares come from parcels/ParcelListPage.h.
#include "parcels/ParcelListPage.h"
#include "parcels/kind1/Kind1ProjectFiles.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "platform/Job.h"

#include <functional>
#include <memory>
#include <optional>

class DistrictWalk;
class QComboBox;
class TfrmType1Graph;

class TfrmType1 : public TParcelListPage {
    Q_OBJECT
public:
    TfrmType1(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);
    ~TfrmType1() override;

    QComboBox* cbZors = nullptr;
    QToolButton *tbCalcSpecificCost = nullptr, *tbCalcSpecificDescCost = nullptr, *tbCalcAll = nullptr;
    QToolButton* tbGraph = nullptr;
    TfrmType1Graph* frmType1Graph = nullptr;

    // Replaceable by tests: the export's questions (nullopt: cancelled) and
    // the gathered workbook's file (empty: cancelled).
    // 0 the current project, 1 every project of the folder, 2 of the folder and its subfolders.
    std::function<std::optional<int>(bool folder, bool subfolders)> AskProjectsChoice;
    // 0 the current table, 1 every unit of the district from the current
    // one on, 2 every district from the current one on.
    std::function<std::optional<int>(bool unitChosen)> AskTablesChoice;
    std::function<QString(const QString& stem)> AskGatheredFile;

    Tdm& Module() const { return module(); }
    // The unit chosen in the combo (0: none).
    qint64 CurrentUnitId() const;
    QString CurrentUnitName() const;
    // Chooses the unit by its ID (0: none) and shows its parcels.
    void SelectUnit(qint64 unitId);
    // The units of the area's code into the combo, the chosen one kept when
    // the new area has a unit of the same name.
    void FillUnits();

    DataSet* PageDataSet() const override;
    void BuildGrid() override;
    QString BaseSql() const override;
    QString LoadWarning() const override;
    // The unit, else the area; the chosen values are bound to the dataset.
    QString OwnCondition() const override;
    QString KeyTable() const override { return QStringLiteral("Type1"); }
    int ImportKind() const override { return 11; }
    bool ImportDataExists() const override { return false; }
    // The import asks about the kind-1 values first and sends the parcel
    // page to read its rows again.
    bool ConfirmImport() override;
    quint32 IdleState() const override;
    // Another project: its units in the combo (none chosen), its rows when on show.
    void ProjectLoaded(bool isCurrent) override;
    std::optional<ExportChoice> AskExportChoice() override;
    ExportUnits& ExportUnitsSource() override;
    ExportStepResult ExportFile(const ExportStep& step) override;

    // The commands of the calculation mode.
    void tbCalcSpecificCostClick();
    void tbCalcSpecificDescCostClick();
    void tbCalcAllClick();
    void tbGraphClick();
    // Every project file of the list (those of subfolders too) into one workbook.
    void ExportProjectFiles(const ProjectFileList& files, bool withSubfolders);

    // The address tree's nodes after the region, in order (the districts of a region run).
    QStringList RegionAreaCodes() const;

protected:
    void showEvent(QShowEvent* event) override;
    // The chart follows the rows when it is shown.
    void ListRead() override;

private:
    // Runs the units' valuation as a job and shows what became of it.
    void valueUnits(Kind1Request request);
    void gridPickListNeeded();
    void gridEditButtonClick();
    void areaChanged();

    std::unique_ptr<DistrictWalk> exportUnits_;
};
