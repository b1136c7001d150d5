#pragma once
// The analogs of the group on display on the model page's tab "Объекты-
// аналоги": the whole list, the training or the control sample, in the
// order the modelling uses them, read by a statement of its own; sorted by a
// click on a column's header (a third click restores the modelling's
// order); Exclude switched by a double click on its cell and stored by the
// analog's ID; exported to a workbook under the history object "aAnalogs3".
// The list is a snapshot until the next CreateGrid.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "market_model/GroupAnalogs.h"

class QComboBox;
class QToolButton;
class TPexDBGrid;
class Tdm;

class TfrmAnalogs2 : public QWidget {
    Q_OBJECT
public:
    TfrmAnalogs2(Tdm& module, QWidget* parent = nullptr);
    ~TfrmAnalogs2() override;

    // The group on display (0: none) and the text of its tree node.
    std::function<qint64()> CurrentGroupID;
    std::function<QString()> GroupNodeText;

    QComboBox* cbSelect = nullptr;
    QToolButton* tbImportExcel = nullptr;
    TPexDBGrid* DBAnalogs2 = nullptr;

    std::vector<AnalogRow> Rows;
    int RowCapacity = 1;
    int AnalogCount = 0;
    QStringList FactorColumns;

    // The list again and the grid for it (nothing while no project is open).
    void CreateGrid();
    void LoadAnalogs();
    void cbSelectSelect();
    void tbImportExcelClick();
    // Exclude of the analog of data row `row` inverted and stored.
    void ToggleExclude(int row);
    // The sort cycle of a header click on a column.
    void SortByColumn(int column);

signals:
    // An analog's exclusion changed in the table.
    void analogExcluded(qint64 analogId);

private:
    void bindRows();
    Tdm& module_;
    std::vector<std::vector<char16_t>> texts_; // per text column, fixed width per row
    std::vector<std::vector<double>> numbers_; // per number column
    std::vector<int> textWidth_;
    std::vector<std::vector<std::pair<qint64, QString>>> valueTexts_; // per factor column (VID)
};
