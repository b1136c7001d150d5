#pragma once
// The windows over the current soil variety of the soil list: the protocol
// of the yield calculation, the humus balance with the cost of keeping it,
// and the economic indicators per crop.
#include "soil_valuation/kind1/HumusBalance.h"
#include "soil_valuation/values/EconomicIndicators.h"

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class SoilValues;
class TPexDBGrid;

// "Данные, использовавшиеся для расчета урожайности культур".
class TfrmKoefData : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKoefData(QWidget* parent = nullptr);
    QPlainTextEdit* mLog = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* bbSave = nullptr;
    // The file to write ("Расчетные данные.txt" proposed); empty: cancelled.
    // Replaceable by tests; by default the save dialog.
    std::function<QString(const QString& proposed)> AskFileName;
    // Writes the protocol (CR LF) through a temporary file. Throws TextFileError.
    void SaveTo(const QString& path) const;
    void bbSaveClick();
};

// A window over the current soil: code, description, the four moves.
class SoilWindow : public QWidget {
    Q_OBJECT
public:
    SoilWindow(SoilValues& values, const QString& title, QWidget* parent);
    QToolButton *tbHome = nullptr, *tbPrew = nullptr, *tbNext = nullptr, *tbEnd = nullptr, *tbExportExcel = nullptr;
    QLineEdit* DBEdit1 = nullptr; // code
    QLineEdit* DBEdit2 = nullptr; // description
    TPexDBGrid* Grid = nullptr;
    QStatusBar* StatusBar = nullptr; // the reason when nothing could be computed
    // Recomputes for the current soil and shows it.
    virtual void Calculate() = 0;
    // The export of the window, set by the program (one workbook per soil).
    std::function<void(SoilWindow& window)> Export;

signals:
    void visibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void addToolWidget(QWidget* widget);
    void updateMoves();
    int currentRow() const;
    SoilValues& values_;
    class QToolBar* toolBar_ = nullptr;
    class QVBoxLayout* layout_ = nullptr;
};

// "Затраты на поддержание плодородия почвы".
class TfrmBalansG : public SoilWindow {
    Q_OBJECT
public:
    TfrmBalansG(SoilValues& values, QWidget* parent = nullptr);
    QCheckBox* cbAgroZoneCrops = nullptr; // "Опорный севооборот"
    void Calculate() override;
    const kind1::HumusBalance& Balance() const { return balance_; }
    QString Message() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The grid over the crops of Vegetables, once a project is connected.
    void buildGrid();
    kind1::HumusBalance balance_;
    std::array<std::vector<double>, 35> columns_; // column number k: one value per crop 1..14
    QString message_;
};

// "Экономические показатели по почвенной разновидности".
class TfrmEcoInd : public SoilWindow {
    Q_OBJECT
public:
    TfrmEcoInd(SoilValues& values, QWidget* parent = nullptr);
    QCheckBox* cbCrop = nullptr; // "По севообороту"
    QToolButton* tbShowUPZR = nullptr;
    void Calculate() override;
    const soilvalues::Indicators& Result() const { return result_; }
    // The summary of the last computation.
    QString Summary() const;
    void tbShowUPZRClick();

private:
    soilvalues::Indicators result_;
    std::array<std::vector<double>, soilvalues::icColumnCount> columns_; // one value per crop 1..16
    double pp_ = 0;
};
