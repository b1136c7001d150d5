#pragma once
// The kind-3 parcels page. In its list view: the kind-3 parcels of the
// KLADR area (and the user's filter) with their cost columns and the values
// of the value factors, which are typed or picked here and loaded from
// workbooks; exported by district. In its calculation view: the tree of a
// grouping with the valuation marks selects the rows (the parcels of the
// selected group), the kind-3 valuation runs for the selected group, and
// the export writes the group, or every final group from it on. Its columns
// follow the factor set: the factor commands make the page let go of its
// factor fields before they change the columns and build them again after.
// The list steps every parcel page shares come from parcels/ParcelListPage.h.
#include "market_model/FactorColumnsPage.h"
#include "parcels/ParcelListPage.h"

#include <QHash>
#include <functional>
#include <memory>

class QComboBox;
class QSplitter;
class TGroupTree;
class TfrmWhatToExcel;

class TfrmType3 : public TParcelListPageOf<TFactorColumnsPage> {
    Q_OBJECT
public:
    TfrmType3(Tdm& module, TfrmTreeKLADR* tree, QWidget* parent = nullptr);
    ~TfrmType3() override;

    // The calculation view's parts.
    QToolBar* ToolBar2 = nullptr;
    QComboBox* cbGroups = nullptr;
    TGroupTree* tv = nullptr;
    QSplitter* Splitter1 = nullptr;
    QToolButton *tbCalcCost = nullptr, *tbFind2 = nullptr, *tbGridView2 = nullptr, *tbExportExcel2 = nullptr;
    // "Текущую группу" / "Все, начиная с текущей группы".
    TfrmWhatToExcel* frmWhatGroupToExcel = nullptr;

    DataSet* PageDataSet() const override;
    // The grid right of the group tree.
    void CreateGrid() override;
    void BuildGrid() override;
    QString BaseSql() const override;
    // The KLADR area (its pattern bound to the dataset), or in the
    // calculation view the selected group.
    QString OwnCondition() const override;
    bool FilterApplies() const override { return !CalculationView(); }
    bool CalculationView() const;
    QString KeyTable() const override { return QStringLiteral("Type3"); }
    int ImportKind() const override { return 5; }
    bool ImportDataExists() const override { return false; }
    bool ConfirmImport() override;
    std::optional<ExportChoice> AskExportChoice() override;
    ExportUnits& ExportUnitsSource() override;
    ExportStepResult ExportFile(const ExportStep& step) override;
    void ProjectLoaded(bool isCurrent) override;
    void ModeChanged(const QString& action, const QString& header) override;
    void SetPartVisible(const QString& name, bool visible) override;
    quint32 IdleState() const override;

    // The groupings again, the chosen one kept by its name.
    void FillGroupings();
    // The tree of the chosen grouping, its first node selected, its rows.
    void cbGroupsSelect();
    // The kind-3 valuation of the final groups under the selected node.
    void tbCalcCostClick();

protected:
    // The mode's columns again on rebuilt columns.
    void GridColumnsSet() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Shown again: the calculation view its groupings, the list its rows
    // when they changed or were never read.
    bool ReadsAgainOnShow() const override;
    void ReloadOnShow() override;

private:
    struct ViewState {
        QHash<QString, int> widths; // by field name
        qint64 parcelId = -1;
        QString column; // field name of the current column
    };
    QHash<QString, ViewState> views_; // by the ribbon command of the view
    std::unique_ptr<ExportUnits> exportLeaves_;
};
