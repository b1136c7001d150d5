#pragma once
// The page "Определение стоимости": for every group of a grouping the user
// chooses how its kind-3 parcels are valued, by a reference parcel with a
// known market value or by one of three regression models fitted on the
// group's analogs. The tree marks every group whose valuation is set.
// Showing a leaf group loads its factors, lists its parcels as candidates,
// fits the models, shows them and writes the group's choice again, so the
// stored model is always the last fit's: a chosen model the fit left without
// coefficients is stored without a model, its choice cleared on the page and
// the group's mark in the tree with it. A group whose figures cannot be
// computed (not split into ranges, without factors or analogs) says why
// above its factors and shows no figure.
//
// Every command that changes data checks the user's rights itself; the
// displays write the choice again only when the user may change the project.
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "market_model/Modelling.h"
#include "shell/app/PageContracts.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QRadioButton;
class QSplitter;
class QStringListModel;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TGroupTree;
class TPexDBGrid;
class Tdm;
class TfrmAnalogs2;
class TfrmMsgLog;
class TfrmModelGraph;
class TfrmFactorGraph;
class ViewFollow;

class TfrmParcels3St : public QWidget, public DockedPage {
    Q_OBJECT
public:
    TfrmParcels3St(Tdm& module, QWidget* parent = nullptr);
    ~TfrmParcels3St() override;

    // ---- parts ----------------------------------------------------------------
    QComboBox* cbGroups = nullptr;
    TGroupTree* tv = nullptr;
    QTabWidget *PageControl = nullptr, *PageControl2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox *cbEtalon = nullptr, *cbStatModeling = nullptr;
    QListView* lbParcels = nullptr;
    QStringListModel* parcelItems = nullptr;
    std::vector<qint64> parcelIds; // the object of every item of lbParcels
    QTableWidget* vle = nullptr;
    QGroupBox* gbMarketCost = nullptr;
    QLineEdit *DBCost = nullptr, *DBArea = nullptr, *DBDocNo = nullptr, *DBDocDate = nullptr;
    QLineEdit *DBAppraisersFIO = nullptr, *DBAppraisersAddr = nullptr, *DBFile = nullptr, *DBFileName = nullptr;
    QDateEdit* DateTimePicker2 = nullptr;
    QToolButton *btGetFile = nullptr, *tbModelGraph = nullptr, *tbExportExcel = nullptr;
    QLabel* lbErr = nullptr;
    QLabel* lbNoFigures = nullptr; // why the group's figures were not computed
    TPexDBGrid* DBFKorel = nullptr; // the factors of the group
    QTableWidget* sg2Korel = nullptr; // correlations between them
    QRadioButton *rbLinModel = nullptr, *rbMulModel = nullptr, *rbExpModel = nullptr;
    QLabel *pbLin = nullptr, *pbMul = nullptr, *pbExp = nullptr;
    TPexDBGrid* DBModelInfo = nullptr;
    QTimer* Timer = nullptr;
    TfrmAnalogs2* frmAnalogs2 = nullptr;

    // ---- state ----------------------------------------------------------------
    GroupModelling Modelling;
    qint64 CurrentGroupID = 0;
    int HoverRow = -1;
    bool IconPressed = false;
    TfrmMsgLog* MsgLog = nullptr; // the program's message log (set by the program)
    // Replaceable by tests: the report's save dialog (empty: cancelled), the
    // file picker, the showing of a modal window (the message log, the charts).
    std::function<QString(const QString& proposed, const QString& filter)> AskReportFile;
    std::function<QString(const QString& current)> AskDocumentFile;
    std::function<void(QDialog& dialog)> ShowModal;

    // ---- DockedPage -------------------------------------------------------------
    QWidget* PageWidget() override { return this; }
    void CreateGrid() override;
    bool HasGrid() const override { return DBFKorel != nullptr; }
    QWidget* Part(const QString& name) const override;
    void SetPartVisible(const QString& name, bool visible) override;
    void ModeChanged(const QString& action, const QString& header) override;
    void ProjectLoaded(bool isCurrent) override;
    int RecordCount() const override;
    void PostPendingEdit() override;

    // ---- the page's operations ------------------------------------------------------
    void FormShow();
    void FormHide();
    void cbGroupsSelect();
    // Shows the group of the selected node (0: none).
    void tvChange();
    void LoadCandidateParcels(qint64 groupId);
    void ShowEtalonFactorValues(qint64 parcelId);
    void lbParcelsDblClick(int item);
    void cbEtalonClick();
    void cbStatModelingClick();
    void EnableEtalonControls(bool enabled);
    void EnableStatModelingControls(bool enabled);
    // The models of the group again and their display.
    void CalculateModels();
    void ShowModelInfo();
    void RepaintFormulaBoxes();
    // Writes the choice of the boxes into the group's record; silent is the
    // display's writing (nothing when the user may not change the project).
    void SaveGroupValuation(bool silent = true);
    void FactorGridClick();
    void ShowFactorInfo(int index);
    void tbModelGraphClick();
    void tbExportExcelClick();
    void btGetFileClick();
    // Switches the exclusion of an analog (the model chart), models the
    // group again and saves its choice; false when refused.
    bool ToggleAnalog(qint64 analogId);
    // The model the radio buttons choose: 1..3, 0 none.
    int ChosenModel() const;
    void UncheckModels(); // none of the three models chosen
    // The factor of a row of the factor grid (data row from 0); -1 none.
    int FactorOfRow(int dataRow) const;
    // The formula box texts (rich text) of a model kind.
    QString FormulaBoxText(int kind) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // The steps of building the page.
    void buildFrame();
    void buildReferenceTab();
    QGroupBox* buildMarketCostBox(QWidget* parent);
    void buildModelTab();
    QToolBar* buildModelBar(QWidget* parent);
    QSplitter* buildModelPanes(QWidget* parent);
    void connectControls();
    void buildFactorGrid();
    void registerPart(const QString& name, QWidget* widget);
    void bindEdits();
    void loadEdits();
    // Writes a changed edit box's text into its field (Enter, or leaving the group).
    void commitEdit(QLineEdit* edit, const QString& field);
    void commitEdits();
    // Writes one field of the group's record from its edit box and posts it.
    void writeField(const QString& field, const QVariant& value);
    void postRow();
    void remarkGroup(qint64 groupId);
    void mapFactorRows();
    void paintFactorCell(QPainter* painter, const QString& text, int column, int row, const QRect& rect, bool selected);
    void paintModelInfoCell(QPainter* painter, const QString& text, int column, int row, const QRect& rect,
                            bool selected);
    void bindModelInfo();
    bool locateRow(qint64 groupId);
    void showDialog(QDialog& dialog);

    Tdm& module_;
    // The group on display follows the commits (its own writes aside).
    ViewFollow* follow_ = nullptr;
    QHash<QString, QWidget*> parts_;
    QString header_;
    bool suspendClicks_ = false;
    bool displaying_ = false;
    std::vector<int> rowFactor_; // factor grid data row -> index into Modelling.Factors
    std::vector<std::pair<QLineEdit*, QString>> edits_;
    std::vector<char16_t> modelNames_;
    std::vector<std::vector<double>> modelColumns_;
};
