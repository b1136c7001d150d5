#pragma once
// The export for the data fund of state cadastral valuation.
//  - TfrmExportXMLFD "Выгрузка в Фонд данных ГКО": the requisites every
//    document carries (the act, the customer, the executor, the report and
//    its staff, the valuation date), kept in the project's FdFields from one
//    showing to the next, and the export;
//  - TfrmProgressFD "Выгрузка в FD XML": runs the export as a job on its own
//    connection (the requisites copied into it), shows its progress and
//    protocol, cancels it, and saves the protocol.
#include <QDialog>
#include <functional>

#include "xml_exchange/export/FundExport.h"
#include "xml_exchange/export/formExportXML.h"

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

class TfrmProgressFD : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgressFD(QWidget* parent = nullptr);

    QProgressBar* Animate = nullptr; // busy while the export runs
    QProgressBar* pb = nullptr;
    QLabel* Label = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* bt = nullptr; // "Отмена" while running, then "Закрыть"
    QPushButton* btSave = nullptr;

    // The protocol's file (replaced by tests): empty when cancelled.
    std::function<QString()> chooseProtocolFile;
    // Tests: called once the window is shown and the export started.
    std::function<void(TfrmProgressFD&)> OnShown;

    // Runs the export over the project while the window is shown, writes
    // the change-history row, tells the user what the run's end needs, and
    // returns the result once the user has closed the window.
    FdExportResult Run(Tdm& module, const FdExportInput& input);
    bool Running() const { return running_; }

public slots:
    void btClick();
    void btSaveClick();
    void reject() override; // refused while the export runs

private:
    void showProgress(qint64 done, qint64 total);
    Feedback* feedback_ = nullptr;
    bool running_ = false;
};

class TfrmExportXMLFD : public RegisterExportDialog {
    Q_OBJECT
public:
    TfrmExportXMLFD(Tdm& module, TfrmProgress& progress, TfrmProgressFD& exportProgress, QWidget* parent = nullptr);

    QDateEdit *dtpDateDoc = nullptr, *dtpStarted = nullptr, *dtpStopped = nullptr;
    QLineEdit *edNDoc = nullptr, *edNameDoc = nullptr;
    QLineEdit *edCustomerName = nullptr, *edCustomerCodeOGRN = nullptr, *edCustomerAddress = nullptr;
    QRadioButton *rbJuridic = nullptr, *rbIndividual = nullptr;
    QGroupBox *gbUr = nullptr, *gbInd = nullptr;
    QLineEdit *edJuridicName = nullptr, *edJuridicCodeOGRN = nullptr, *edJuridicAddress = nullptr;
    QLineEdit *edIndividualSurname = nullptr, *edIndividualFirst = nullptr, *edIndividualPatronymic = nullptr,
              *edIndividualAddress = nullptr;
    QDateEdit* dtpReportDate = nullptr;
    QLineEdit* edReportNumber = nullptr;
    QTableWidget* sgO = nullptr;
    QPushButton *btAddO = nullptr, *btDelO = nullptr;
    QDateEdit* dtpDateValuation = nullptr;
    QPushButton* btExport = nullptr;

    void LoadRequisites();
    void SaveRequisites();
    void UpdateExecutorControls();
    bool IsChanged() const;
    // The requisites as the controls show them.
    FdRequisites Requisites() const;
    // The result of the last export.
    const FdExportResult& LastFdResult() const { return fdResult_; }

public slots:
    void btAddOClick();
    void btDelOClick();
    void btExportClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setGridFilled(bool filled);
    void numberRows();
    QList<QLineEdit*> edits() const;
    TfrmProgressFD& exportProgress_;
    bool changed_ = false;
    bool gridFilled_ = false;
    bool loading_ = false;
    FdExportResult fdResult_;
};
