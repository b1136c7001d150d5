#pragma once
// "Импорт данных по участкам из Excel": the one import dialog of the list
// pages. The user picks a workbook (or, with "Все файлы из папки", the folder
// it lies in), sees the first rows of its first sheet, chooses the row of
// column titles and the first data row, pairs columns with fields in the
// column map and loads. Each workbook runs as a job under the program's
// progress window; rejected rows and the workbooks' lines go to the
// protocol, which can be saved. A page that had data in its area is asked
// once per load whether to add to it or replace it.
#include <QDialog>
#include <functional>
#include <optional>

#include "excel_import/CellBlock.h"
#include "excel_import/ColumnMapping.h"
#include "excel_import/ImportSession.h"
#include "grid/CountBox.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTabWidget;
class Tdm;
class TfrmProgress;
class TfrmRelationExcel;
class WorkbookPreviewModel;

// "Загрузка данных": add to the stored rows or replace them.
class TfrmLoadQuestion : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoadQuestion(QWidget* parent = nullptr);
    QRadioButton* rbDel = nullptr;
    QRadioButton* rbAdd = nullptr;
};

class TfrmImportExcel : public QDialog {
    Q_OBJECT
public:
    TfrmImportExcel(Tdm& module, TfrmProgress& progress, QWidget* parent = nullptr);
    ~TfrmImportExcel() override;

    // What the opening page gives. The parcels (kind 1) find their area and
    // whether it holds parcels themselves.
    struct Launch {
        int kind = 0;
        QString kladrCode;
        QString addressText;
        bool dataExists = false;
        DependentReset dependentReset; // agreed to by the page's command before the dialog
        // Told after each load, while the dialog stays open on its protocol:
        // the page behind reads what was stored.
        std::function<void()> loaded;
    };
    // Shows the dialog modally; true when a load ran (the column map ended
    // with "Загрузить"), so that the page reloads.
    bool Execute(const Launch& launch);

    // Replaceable by tests: the showing of this dialog and of the column
    // map, the file choosers and the add-or-replace question.
    std::function<int(QDialog&)> RunDialog;
    std::function<QString(const QString& current)> ChooseWorkbook;
    std::function<QString()> ChooseProtocolFile;
    std::function<LoadChoice()> AskLoadChoice;

    // Opens the workbook for the preview, read as a job under the progress
    // window; false (after a message) when it cannot be read, or when the
    // user cancelled the read.
    bool OpenPreview(const QString& path);
    const ColumnMapping& ColumnMap() const { return mapping_; }

    QLineEdit* edPath = nullptr;
    QPushButton* btGetPath = nullptr;
    QRadioButton* rbFile = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    CountBox* udRowHeader = nullptr;
    CountBox* udRowLoad = nullptr;
    QCheckBox* cbAllDoc = nullptr;
    QPushButton* btFormLoad = nullptr;
    QTabWidget* PageControl = nullptr;
    QTableView* ExcelData = nullptr;
    QListWidget* lbProtocol = nullptr;
    QPushButton* bbSaveProtocol = nullptr;
    QPushButton* bbClose = nullptr;
    QPushButton* btClosePreview = nullptr;

public slots:
    void btGetPathClick();
    void btFormLoadClick();
    void bbSaveProtocolClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateCaption();
    void headerChanged(int row);
    void firstChanged(int row);
    void selectPreviewRow(int row);
    // The first rows of a workbook for the preview (WorkbookPreviewModel::RowReader).
    std::optional<CellBlock> readFirstRows(const QString& path, int rows, QString* error);
    // One workbook under the progress window; the history row is written here.
    ImportResult runWorkbook(const ImportRequest& request);

    Tdm& module_;
    TfrmProgress& progress_;
    QString baseCaption_;
    Launch launch_;
    ImportTarget target_;
    WorkbookPreviewModel* preview_ = nullptr;
    RowNumbers rows_;
    ColumnMapping mapping_;
    QStringList mappedFields_; // the fields of the target the map was made for
    TfrmRelationExcel* relation_ = nullptr;
    bool loaded_ = false;
};
