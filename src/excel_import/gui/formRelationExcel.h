#pragma once
// "Загрузка данных из Excel": the column map of an import. The workbook
// columns with a title in the header row, the fields of the target, and the
// pairs made. A button is enabled only when it can act: "Добавить
// соответствие" with a column and a field chosen, "Удалить" with a pair
// chosen, "Загрузить" when there is a pair and every required field (red) is
// paired. Fields the import could not write are never offered: the target
// lists only columns the project has.
#include <QDialog>
#include <functional>

#include "excel_import/ColumnMapping.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

class TfrmRelationExcel : public QDialog {
    Q_OBJECT
public:
    // The map lives with the import dialog, so that it stays between loads.
    TfrmRelationExcel(ColumnMapping& mapping, QWidget* parent = nullptr);

    // What the lists are built from: the preview's cells, the header row and
    // the target. An empty map is built afresh; the pairs of an earlier
    // workbook stay only where this one has their column titles.
    void Prepare(const CellBlock& preview, int headerRow, const ImportTarget& target);

    // Asked when "Загрузить" is pressed; false keeps the dialog open (the
    // parcels ask whether the kind-3 values may be cleared).
    std::function<bool()> ConfirmLoad;

    QListWidget* lbExcel = nullptr;
    QListWidget* lbBase = nullptr;
    QListWidget* lbExcelBase = nullptr;
    QPushButton* btAdd = nullptr;
    QPushButton* btDel = nullptr;
    QPushButton* btRefesh = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbCancel = nullptr;
    QCheckBox* cbNotDelExcel = nullptr;

    int MissingRequired() const { return mapping_.missingRequired(); }

public slots:
    void btAddClick();
    void btDelClick();
    void btRefeshClick();
    void bbOkClick();
    // The enabled state of the buttons, after every change of the lists.
    void UpdateButtons();

private:
    void fillLists(int pairRow = -1);

    ColumnMapping& mapping_;
    const CellBlock* preview_ = nullptr;
    int headerRow_ = 1;
    ImportTarget target_;
};
