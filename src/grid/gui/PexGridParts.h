#pragma once
// The parts of TPexDBGrid behind the table view: the table model over the
// columns, the link to the dataset, the band header, the footer, the item
// delegate with its in-place editor and drop-down lists.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QStyledItemDelegate>
#include <QWidget>
#include <vector>

class DataSet;
class TPexDBGrid;

// Rows of the model are the grid's data rows: the dataset's records (asked
// for only when a row is shown), or the page-set rows of a grid without data
// source. Columns are the grid's columns.
class TPexTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPexTableModel(TPexDBGrid* grid);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Reset();
    void RowsInserted(int first, int last);
    void RowsRemoved(int first, int last);
    void RowChanged(int row);
    void CellChanged(int column, int row);

private:
    TPexDBGrid* grid_;
};

// Forwards the dataset's signals to the grid.
class TPexDataLink : public QObject {
    Q_OBJECT
public:
    explicit TPexDataLink(TPexDBGrid* grid);
    ~TPexDataLink() override;
    void SetDataSet(DataSet* dataSet);
    DataSet* GetDataSet() const { return dataSet_; }
    bool Active() const;
    int RecordCount() const;
    int ActiveRecord() const; // current row, or -1 without records
    void Edit(); // puts the dataset into editing when it is not

    TPexDBGrid* Grid;

private:
    void Disconnect();
    DataSet* dataSet_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;
};

// The header of several rows with merged blocks, vertical texts and the sort
// mark; frozen columns are painted at fixed places.
class TPexHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit TPexHeaderView(TPexDBGrid* grid);
    QSize sizeHint() const override;
    // Client rectangle of the block of columns left..right, header rows
    // top..bottom (empty when no column of it is shown).
    QRect BlockRect(int left, int top, int right, int bottom) const;
    // Column and header row under a point, or -1.
    int ColumnAt(int x) const;
    int HeaderRowAt(int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void PaintBlock(QPainter& painter, int column, int row);
    // The column whose right border lies under x (where column sizing is
    // on), or -1.
    int BorderAt(int x) const;
    TPexDBGrid* grid_;
    int resizing_ = -1; // the column being sized by a drag
    int resizeFrom_ = 0;
    int resizeWidth_ = 0;
    bool pressed_ = false;
};

// The footer rows under the data rows: merged, bold blocks.
class TPexFooterView : public QWidget {
    Q_OBJECT
public:
    explicit TPexFooterView(TPexDBGrid* grid);
    QRect BlockRect(int left, int top, int right, int bottom) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPexDBGrid* grid_;
};

class TPexDBLookupListBox;

// The in-place editor: a line edit that checks typed characters, with a
// drop-down list (pick list or lookup list) or an ellipsis button.
class TPexInplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    enum class Style { Simple = 0, Ellipsis = 1, PickList = 2 };
    TPexInplaceEdit(TPexDBGrid* grid, QWidget* parent);
    void SetStyle(Style style);
    Style GetStyle() const { return style_; }
    void DropDown();
    void CloseUp(bool accept);
    bool ListVisible() const;
    bool Modified() const { return modified_; }
    void SetModified(bool m) { modified_ = m; }

    TPexDBGrid* Grid;
    TPexDBLookupListBox* LookupList = nullptr;
    bool LookupMode = false; // the list is the lookup dataset's of a lookup column

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    Style style_ = Style::Simple;
    QAction* button_ = nullptr;
    bool modified_ = false;
};

// The drop-down list of choices of the editor.
class TPexDBLookupListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TPexDBLookupListBox(TPexInplaceEdit* editor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TPexInplaceEdit* editor_;
};

class TPexItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPexItemDelegate(TPexDBGrid* grid);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TPexDBGrid* grid_;
};
