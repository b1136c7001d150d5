#pragma once
// The filter dialog of the table pages ("Фильтр"): up to ten condition
// frames (column, operation, value), each joined to the next by И or ИЛИ. On
// OK the dialog announces the condition (without WHERE); the page puts it
// into its query and reads its rows again, and drops a filter the database
// refuses. "Снять фильтр" announces an empty condition: no filter.
#include <QDialog>
#include <QPointer>
#include <array>

#include "grid/FilterCondition.h"
#include "grid/FilterConditionFrame.h"

class DataSet;
class QPushButton;
class TPexDBGrid;

class TfrmFilter : public QDialog {
    Q_OBJECT
public:
    TfrmFilter(TPexDBGrid* grid, DataSet* dataSet, QWidget* parent = nullptr);

    void SetGrid(TPexDBGrid* grid, DataSet* dataSet);
    // The SQL text standing for a field in the page's query (an alias of a
    // joined column); by default the field's name.
    void SetColumns(const FilterColumns& columns) { columns_ = columns; }
    // The shown frames' condition; an error names the incomplete frame.
    FilterResult BuildCondition();

    std::array<TfrFilter*, kMaxFilterFrames> Frames{};
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // "Отмена"
    QPushButton* btClear = nullptr; // "Снять фильтр"
    QString WhereText; // the condition of the last OK

signals:
    void filterChanged(const QString& condition);

public slots:
    void accept() override;
    void UpdateOkButton();

private:
    void clearFilter();

    QPointer<TPexDBGrid> grid_;
    QPointer<DataSet> dataSet_;
    FilterColumns columns_;
};
