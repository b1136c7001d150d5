#pragma once
// The register XML export dialogs.
//  - TfrmExportXML "Выгрузка данных в XML": the requisites of the documents
//    (kept in the project settings), the choice of blocks and of a file
//    series per region, and the export of the LandValuation documents (or,
//    opened with mode 2, of the cost dictionary);
//  - TfrmExportIerXml "Выгрузка в IER XML": the valuation date and the export
//    of the realty entry documents into a folder named by a new GUID.
// Each run goes through the program's progress window and ends with a result:
// a failure or a cancel is shown with the files written.
#include <QDialog>
#include <QString>
#include <functional>

#include "xml_exchange/export/RegisterExport.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tdm;
class TfrmProgress;

// What both dialogs share: the save dialog (replaced by tests) and the run.
class RegisterExportDialog : public QDialog {
    Q_OBJECT
public:
    RegisterExportDialog(Tdm& module, TfrmProgress& progress, QWidget* parent);

    // The save dialog: the chosen file for the proposed name, empty when
    // cancelled.
    std::function<QString(const QString& proposedPath)> chooseFile;
    // The result of the last run.
    const RegisterExportResult& LastResult() const { return last_; }

protected:
    // The questions on parcels of kinds 1 and 3 without a specific value;
    // false when the user stops.
    bool AskUnvaluedParcels();
    // Runs the export under the progress window, writes its history row and
    // shows a failure or a cancel with the files written.
    void RunExport(const RegisterExportInput& input, const QString& caption);
    // The settings may be changed by this user in this project.
    bool MayStoreSettings() const;
    // The date picker moves to 1 January of its year.
    void SnapDate(QDateEdit* picker);
    // The folder of the last choice, for the next proposal.
    QString folder_;

    Tdm& module_;
    TfrmProgress& progress_;
    bool updating_ = false;
    RegisterExportResult last_;
};

class TfrmExportXML : public RegisterExportDialog {
    Q_OBJECT
public:
    TfrmExportXML(Tdm& module, TfrmProgress& progress, QWidget* parent = nullptr);

    // 0 and 1: LandValuation (the radio buttons decide), 2: the dictionary.
    int Mode = 0;
    // The folder dialog of the district files (modes 0 and 1): the chosen
    // folder, empty when cancelled.
    std::function<QString(const QString& startFolder)> chooseFolder;
    // The rows of the dictionary: the statistics by segment as their page
    // shows them (none when not computed for the project that is open).
    std::function<std::vector<DictionaryStatsRow>()> DictionaryRows;

    QLineEdit* edDocumentN_doc = nullptr;
    QLineEdit* edDocumentName_Doc = nullptr;
    QLabel* Label6 = nullptr;
    QDateEdit* dtpDocumentDate_Doc = nullptr;
    QDateEdit* dtpDocumentDate = nullptr;
    QLineEdit* edSenderKod = nullptr;
    QLineEdit* edSenderName = nullptr;
    QLineEdit* edSenderAppointment = nullptr;
    QLineEdit* edSenderFIO = nullptr;
    QLineEdit* edSenderE_Mail = nullptr;
    QLineEdit* edSenderTelephone = nullptr;
    QLineEdit* edRecipientKod = nullptr;
    QLineEdit* edRecipientName = nullptr;
    QCheckBox* cbDivXMLReg = nullptr;
    QRadioButton* rbDivideBlock = nullptr;
    QRadioButton* rbNotDivideBlock = nullptr;
    QPushButton* bbExport = nullptr;
    QPushButton* bbClose = nullptr;

    void LoadSettings();
    void SaveSettings();
    // The requisites as the controls show them.
    RegisterRequisites Requisites() const;

public slots:
    void bbExportClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void documentChanged();
    void divideByRegionClicked();
    bool divideReadable_ = false; // cbDivXMLReg was shown and enabled when loaded
};

class TfrmExportIerXml : public RegisterExportDialog {
    Q_OBJECT
public:
    TfrmExportIerXml(Tdm& module, TfrmProgress& progress, QWidget* parent = nullptr);

    QLabel* Label8 = nullptr;
    QDateEdit* dtpDocumentDate = nullptr;
    QPushButton* btExport = nullptr;

    // A new GUID as text: lower case, without braces.
    std::function<QString()> newGuid;

public slots:
    void btExportClick();

protected:
    void showEvent(QShowEvent* event) override;
};
