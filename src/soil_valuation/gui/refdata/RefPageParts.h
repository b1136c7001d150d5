#pragma once
// Parts shared by the kind-1 reference pages: the grid set-up they have in
// common and the choice of the soil-survey units' export (the other export
// choices are shell/kladr/DistrictExport.h).
#include "shell/kladr/DistrictExport.h"

#include <QString>
#include <QStringList>

class DataSet;
class TPexDBGrid;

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

// "Текущую ПР", "Все ПР по землепользованию", "Все ПР по району", "Все ПР по региону".
TfrmWhatToExcel* frmWhatPRToExcel(QWidget* parent = nullptr);
