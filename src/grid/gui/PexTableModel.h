#pragma once
// The table model of the data grid: rows are the records of a dataset (read
// only when a row is asked for), or a count of rows set by the page for a
// grid on arrays in memory; columns are the column definitions of a header
// (TPexHeader). The model knows no view: the current row's colours, the
// grid's own cell texts and the editors belong to the grid and its delegate.
// It is checked with QAbstractItemModelTester.
#include <QAbstractTableModel>
#include <QMetaObject>
#include <vector>

class DataSet;
class Field;
class TPexDataColumn;
class TPexHeader;

class TPexTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The model reads and writes the columns of `columns`; that header must
    // outlive it, and changes of its column count go between
    // BeginColumnsChange and EndColumnsChange.
    explicit TPexTableModel(TPexHeader& columns, QObject* parent = nullptr);
    ~TPexTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes the text of a cell (Qt::EditRole): the record's field (the
    // dataset moves to the record and goes into editing), or the element of
    // an array. A pick-list column writes its item's text, its key field and
    // the sibling columns of that key. False when refused; LastError() then
    // tells why (empty for a silent abort).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The dataset whose records are the rows (none: the page's row count).
    // A dataset without records shows one empty row.
    void SetDataSet(DataSet* dataSet);
    DataSet* GetDataSet() const { return dataSet_; }
    bool Active() const;
    int RecordCount() const;
    // The rows of a model without dataset.
    void SetPlainRowCount(int rows);

    // The text shown in data row `row` of a column, for any row number.
    QString DisplayText(int column, int row) const;
    // The field a lookup column's list writes: the dataset field named by
    // the lookup's key fields, when it exists and can be changed through an
    // active, writable dataset; else none.
    Field* LookupKeyField(const TPexDataColumn& column) const;
    // Applies pick-list item `item` of a column to the record of data row
    // `row` (the element of an array): the column's field, its key field and
    // the siblings of that key. Errors throw.
    void ChoosePickItem(int column, int row, int item);
    QString LastError() const { return lastError_; }

    void BeginColumnsChange();
    void EndColumnsChange();
    // Bound columns find their fields again by name (a dataset drops the
    // fields it made at open when it closes).
    void RebindFields();
    // Tells the views that a row's values changed outside the dataset's
    // signals (an edit buffer written through a field).
    void RowChanged(int row);
    void RowsChanged(int first, int last);

private:
    int CountRows() const;
    // The dataset row shown in model row `row` (differs from it only while
    // an insertion or removal is being announced); -1 for none.
    int SourceRow(int row) const;
    void WriteText(TPexDataColumn& column, int row, const QString& text);
    void WriteColumn(TPexDataColumn& column, int row, const QString& text, bool clear = false);
    void SetKeyFieldFromChoice(const TPexDataColumn& column, qint64 id);
    void OnRowsInserted(int first, int last);
    void OnRowsRemoved(int first, int last);
    void RowNumbersChanged(int first);
    void Disconnect();

    TPexHeader& columns_;
    DataSet* dataSet_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;
    int rows_ = 0; // the count the views were told of
    int plainRows_ = 0;
    int shiftFrom_ = -1; // first row of a pending insertion (shift > 0) or removal (< 0)
    int shift_ = 0;
    QString lastError_;
};
