#pragma once
// "Настройки": the project settings of the calculations. OK stores them, with
// the kind-6 recalculation they call for, in one transaction.
#include "shell/app/ProjectProperties.h"

#include <QDialog>
#include <functional>
#include <utility>
#include <vector>

class ProjectBackend;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TfrmProperty : public QDialog {
    Q_OBJECT
public:
    TfrmProperty(ProjectBackend* backend, QWidget* parent = nullptr);

    // Loads the settings into the controls (also without showing the dialog).
    void FormShow();
    // The values the controls hold.
    ProjectProperties EditedProperties() const;
    int TypeCost6() const;

    // Opens the survey-cost scale (a dialog of the parcels subsystem); null: the
    // button stays disabled.
    std::function<void()> ShowSurveyCosts;
    // After stored values were recalculated from the settings (requery the pages).
    std::function<void()> ValuesRecalculated;
    // When the dialog is hidden: refresh the display formats of the cost fields.
    std::function<void()> SetDisplayFormats;

    QLineEdit* edPP = nullptr;
    QLineEdit* edKK = nullptr;
    QButtonGroup* rgTypeCost6 = nullptr;
    QLineEdit* edEnterCost6 = nullptr;
    QLineEdit* edEnterSCCost6 = nullptr;
    QPushButton* btSetCosts = nullptr;
    QSpinBox* udMinFields = nullptr;
    QSpinBox* udMaxFields = nullptr;
    QSpinBox* udLenUPKS = nullptr;
    QSpinBox* udLenKS = nullptr;
    QLineEdit* edXMLDateFmt = nullptr;
    QLabel* lbXMLDate = nullptr;
    QPushButton* btBeginProp = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbCancel = nullptr;
    // The box of each whole number of the settings (PropertyCounts).
    QSpinBox* CountBox(PropertyField field) const;

public slots:
    void rgTypeCost6Click();
    void btSetCostsClick();
    void btBeginPropClick();
    void edMinFieldsChange();
    void edXMLDateFmtChange();
    void bbOkClick();
    // The idle rule: the amount fields follow the choice.
    void UpdateAmountFields();
    // The text fields of the settings back to their stored values.
    void RestoreFields(const ProjectProperties& stored, const QStringList& keys);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSpinBox* spin(QWidget* parent, PropertyField field, int value);
    // The first count whose typed text is past its bounds, with the message.
    PropertyCheck TypedCountRefusal() const;

    ProjectBackend* backend_;
    QRadioButton* choices_[4] = {};
    std::vector<std::pair<PropertyField, QSpinBox*>> countBoxes_;
};
