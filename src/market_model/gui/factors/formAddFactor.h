#pragma once
// The dialog of one value factor: its name, numeric or qualitative kind,
// unit, data source, modelling and use flags and, for a qualitative factor,
// its values with their codes. The dialog only collects and checks the
// input; the factor page stores it all in one transaction.
#include "market_model/factors/FactorChange.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

class TfrmAddFactor : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddFactor(QWidget* parent = nullptr);

    QLineEdit* edName = nullptr;
    QCheckBox *cbModeling = nullptr, *cbUse = nullptr, *cbNumeric = nullptr;
    QLabel *Label2 = nullptr, *Label3 = nullptr;
    QLineEdit* edDimention = nullptr;
    QComboBox* cbDataSource = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QTableWidget* DBFQValues = nullptr;
    QToolButton *btAdd = nullptr, *btDel = nullptr;
    QPushButton *bbOk = nullptr, *bbCancel = nullptr;

    bool Adding = true;
    qint64 FactorID = 0;
    QString DataSourceText = QStringLiteral("User");

    // The factor (its row and values) into the controls; the caption by
    // Adding and the row's Standart.
    void FormShow(const FactorRecord& factor, const std::vector<FactorValue>& values);
    // The factor as the controls hold it (Standart is the caller's) and
    // the values as edited (texts as typed, codes nullopt when not whole numbers).
    FactorRecord Factor() const;
    std::vector<FactorValue> Values() const;
    // The check at OK: false with the message shown.
    bool ValidateInput();

    void cbNumericClick();
    void cbDataSourceSelect();
    void btAddClick();
    void btDelClick();

    void accept() override;

private:
    void updateEnabling();
};
