#pragma once
// The item delegate of the data grid: the in-place editors, the marking of
// the current row, and the grid's own cell texts over the model's.
#include <QStyledItemDelegate>

class TPexDBGrid;

// Draws the cells of the grid and of its frozen columns, and makes their
// in-place editors.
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
    // The grid's own cell text and the current row's colours over what the
    // model gives.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TPexDBGrid* grid_;
};
