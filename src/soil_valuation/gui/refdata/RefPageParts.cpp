/*
 * Builds the common skeleton of the reference grids in steps that a caller runs in order: make the
 * grid, bind its columns and pick lists, finish it. Finishing comes last because it reads the
 * widths set while binding and then attaches the dataset. The export dialog is the one object
 * shared between callers.
 */
#include "soil_valuation/refdata/RefPageParts.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "shell/data/DataSet.h"

#include <QPointer>

TPexDBGrid* MakeReferenceGrid(QWidget* parent, const QString& name, int columns, int headerRows, int captionRow,
                              int captionHeight, int fixedCols)
{
    auto* grid = new TPexDBGrid(parent);
    grid->setObjectName(name);
    grid->SetColCount(columns);
    grid->SetFixedRows(headerRows);
    grid->SetDefaultRowHeight(18);
    grid->SetFixedCols(fixedCols);
    grid->Header.CaptionRow = captionRow;
    grid->SetRowHeight(captionRow, captionHeight);
    // The mask is applied after the additions, so range selection is off even when the requested
    // options contain it.
    grid->SetOptions((grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    TPexField& number = grid->GetColumn(0).Field;
    number.SetKind(TPexField::KindRowNumber);
    number.Caption = QStringLiteral("№ п/п");
    number.Width = 8;
    return grid;
}

void BindReferenceColumn(TPexDBGrid* grid, int column, DataSet* ds, const QString& field, const QString& caption,
                         int width, const QString& displayFormat)
{
    TPexField& f = grid->GetColumn(column).Field;
    f.BindField(ds->fieldByName(field));
    f.Caption = QString(caption).replace(QStringLiteral("||"), QStringLiteral("\r\n"));
    // A width of 0 leaves the width the field has once it is bound.
    if (width > 0)
        f.Width = width;
    if (!displayFormat.isEmpty())
        f.DisplayFormat = displayFormat;
}

void MakePickColumn(TPexDBGrid* grid, int column, const QString& keyField, const QString& sql)
{
    TPexDataColumn& c = grid->GetColumn(column);
    c.KeyFieldName = keyField;
    c.PickListSQL = sql;
    c.CreatePickList();
}

void FinishReferenceGrid(TPexDBGrid* grid, DataSet* ds)
{
    NumberGridColumns(grid, grid->GetFixedRows() - 1);
    for (int c = 0; c < grid->GetColCount(); ++c) {
        const int width = grid->GetColumn(c).Field.Width;
        // Widths count characters and are scaled by the width of a zero: the row-number column of
        // 8 becomes 8 zeros wide, a column without a width 10.
        grid->SetColWidth(c, grid->ZeroWidth() * (width > 0 ? width : 10));
    }
    grid->SetDataSource(ds);
}

TfrmWhatToExcel* frmWhatPRToExcel(QWidget* parent)
{
    // One dialog per program, as the exports of several pages share it.
    static QPointer<TfrmWhatToExcel> dialog;
    // The QPointer turns null when the dialog is destroyed with its parent, and the next call then
    // makes a new one. The parent argument matters only on such a call.
    if (!dialog)
        dialog = new TfrmWhatToExcel(QStringLiteral("frmWhatPRToExcel"),
                                     {QStringLiteral("Текущую ПР"), QStringLiteral("Все ПР по землепользованию"),
                                      QStringLiteral("Все ПР по району"), QStringLiteral("Все ПР по региону")},
                                     parent);
    return dialog;
}
