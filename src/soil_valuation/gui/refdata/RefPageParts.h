#pragma once
// Parts shared by the kind-1 reference pages: the grid set-up they have in
// common and the two choice dialogs of the spreadsheet exports.
#include "grid/ExportLoop.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class DataSet;
class QButtonGroup;
class TPexDBGrid;
class TfrmTreeKLADR;

// The common look of a reference grid: `headerRows` rows above the data, the
// captions in `captionRow`, the column numbers in the last header row, one
// row-number column 0 ("№ п/п").
TPexDBGrid* MakeReferenceGrid(QWidget* parent, const QString& name, int columns, int headerRows, int captionRow,
                              int captionHeight, int fixedCols = 1);
// Binds column c to a field of the dataset with its caption ("||" breaks the
// line), width in characters (0: the field's) and display format.
void BindReferenceColumn(TPexDBGrid* grid, int column, DataSet* ds, const QString& field, const QString& caption,
                         int width = 0, const QString& displayFormat = QString());
// A pick list: the chosen ID goes into the key field.
void MakePickColumn(TPexDBGrid* grid, int column, const QString& keyField, const QString& sql);
// Numbers the columns in the last header row, sizes them and binds the dataset.
void FinishReferenceGrid(TPexDBGrid* grid, DataSet* ds);

// "Что выгружать?": a modal choice that keeps its last item between exports
// (or, made with startsAtFirst, starts at the first item on every showing).
class TfrmWhatToExcel : public QDialog {
    Q_OBJECT
public:
    TfrmWhatToExcel(const QString& name, const QStringList& items, QWidget* parent = nullptr,
                    bool startsAtFirst = false);
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemEnabled(int index, bool enabled);
    bool ItemEnabled(int index) const;
    // Shows the dialog (or the test's stand-in); false: cancelled.
    bool Choose();
    std::function<bool(TfrmWhatToExcel& dialog)> RunModal;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* rgWhat_ = nullptr;
    bool startsAtFirst_ = false;
};

// "Текущий район", "Все, начиная с текущего района".
TfrmWhatToExcel* frmWhatDistrictToExcel(QWidget* parent = nullptr);
// "Текущую ПР", "Все ПР по землепользованию", "Все ПР по району", "Все ПР по региону".
TfrmWhatToExcel* frmWhatPRToExcel(QWidget* parent = nullptr);

// The districts after the one of the code, in the address tree's order, with
// their addresses (none without a tree).
std::vector<ExportArea> DistrictsAfter(const TfrmTreeKLADR* tree, const QString& code);
