#pragma once
// The grid's link to its dataset: gives the dataset to the grid's model and
// keeps the grid's current row and painting in step with the dataset's
// current record and state.
#include <QMetaObject>
#include <QObject>
#include <vector>

class DataSet;
class TPexDBGrid;
class TPexTableModel;

class TPexDataLink : public QObject {
    Q_OBJECT
public:
    TPexDataLink(TPexDBGrid* grid, TPexTableModel* model);
    ~TPexDataLink() override;
    void SetDataSet(DataSet* dataSet);
    DataSet* GetDataSet() const;
    bool Active() const;
    int RecordCount() const;
    int ActiveRecord() const; // current row, or -1 without records
    void Edit(); // puts the dataset into editing when it is not

    TPexDBGrid* Grid;

private:
    void Disconnect();
    TPexTableModel* model_;
    std::vector<QMetaObject::Connection> connections_;
};
