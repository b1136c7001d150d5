#pragma once
// The group modification dialog of the table pages ("Изменение записей"):
// one column set to one value on every record the page shows, with
// progress and "Отмена", a change-history row "tbModify" for the records
// changed, and the page back at the record it was on.
#include <QDialog>
#include <QPointer>
#include <functional>

#include "grid/GroupModify.h"
#include "shell/data/Tdm.h"

class AddressPicker;
class DataSet;
class Feedback;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TPexDBGrid;

class TfrmModify : public QDialog {
    Q_OBJECT
public:
    TfrmModify(TPexDBGrid* grid, DataSet* dataSet, QWidget* parent = nullptr);

    // The column choice is kept for the same grid.
    void SetGrid(TPexDBGrid* grid, DataSet* dataSet);
    // The run; false when the value is not complete (the dialog stays open).
    bool ModifyRecords();
    bool IsRunning() const { return feedback_ != nullptr; }
    // The data module whose rights and change history apply (by default the
    // one that owns the dataset).
    void SetModule(Tdm* module) { module_ = module; }

    // Writes the history row of a run that changed records; by default the
    // data module's current operation, finished as "tbModify".
    std::function<void(TDateTime start, int count)> writeHistory;

    QComboBox* cbFields = nullptr;
    QComboBox* cbValue = nullptr;
    QComboBox* cbLinkValue = nullptr;
    AddressPicker* frmKLADR = nullptr;
    QProgressBar* pb = nullptr;
    QLabel* lbStatus = nullptr; // what the run waits for, under the bar
    QPushButton* bbOk = nullptr;
    QPushButton* BitBtn2 = nullptr; // "Отмена"
    GroupModifyResult LastResult; // of the last run

public slots:
    void reject() override;

private:
    void FillFieldList();
    void cbFieldsSelect();
    void bbOkClick();
    void setIdle(bool idle);
    int chosenColumn() const;

    QPointer<TPexDBGrid> grid_;
    QPointer<DataSet> dataSet_;
    QPointer<Tdm> module_;
    Feedback* feedback_ = nullptr; // while a run goes on
};
