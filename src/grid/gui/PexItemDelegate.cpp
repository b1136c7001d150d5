#include "grid/PexItemDelegate.h"

#include "grid/PexDBGrid.h"
#include "grid/PexGridText.h"
#include "grid/PexInplaceEdit.h"
#include "grid/PexTableModel.h"
#include "shell/data/DataSet.h"
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

TPexItemDelegate::TPexItemDelegate(TPexDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid)
{ }

QWidget* TPexItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    TPexDataColumn& column = grid_->GetColumn(index.column());
    auto* editor = new TPexInplaceEdit(grid_, parent);
    bool lookupMode = false;
    editor->SetStyle(static_cast<TPexInplaceEdit::Style>(grid_->GetEditStyle(column, &lookupMode)));
    editor->LookupMode = lookupMode;
    editor->setAlignment(PexHorizontalAlignment(column.Field.Alignment) | Qt::AlignVCenter);
    editor->setReadOnly(column.Field.ReadOnly);
    grid_->Editor = editor;
    return editor;
}

void TPexItemDelegate::setEditorData(QWidget* widget, const QModelIndex& index) const
{
    auto* editor = qobject_cast<TPexInplaceEdit*>(widget);
    if (editor == nullptr)
        return;
    if (editor->Modified())
        return; // keep what the user typed
    grid_->Guard(
        [&] { grid_->EditText = grid_->CellDisplayText(index.column(), index.row() + grid_->GetFixedRows()); });
    editor->setText(grid_->EditText);
    editor->SetModified(false);
}

void TPexItemDelegate::setModelData(QWidget* widget, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* editor = qobject_cast<TPexInplaceEdit*>(widget);
    if (editor == nullptr || !editor->Modified())
        return;
    grid_->EditText = editor->text();
    grid_->Guard([&] { grid_->UpdateData(index.row(), index.column()); });
    grid_->TableModel()->RowChanged(index.row());
}

void TPexItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (grid_->DrawingSuppressed)
        return;
    const int saved = grid_->ActiveRecordIndex;
    grid_->ActiveRecordIndex = index.row();
    QStyledItemDelegate::paint(painter, option, index);
    if (grid_->WatchesPaintedCells()) {
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        emit grid_->dataCellPainted(painter, shown.text, index.column(), index.row() + grid_->GetFixedRows(),
                                    option.rect, option.state & QStyle::State_Selected);
    }
    grid_->ActiveRecordIndex = saved;
}

void TPexItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The grid's own text of a cell stands over the model's.
    const QString own = grid_->Cell(index.column(), index.row() + grid_->GetFixedRows());
    if (!own.isEmpty()) {
        option->text = own;
        option->features |= QStyleOptionViewItem::HasDisplay;
    }
    // The current row in the hint colours.
    const QModelIndex current = grid_->currentIndex();
    if (current.isValid() && current.row() == index.row()) {
        option->backgroundBrush = grid_->palette().brush(QPalette::ToolTipBase);
        option->palette.setBrush(QPalette::Text, grid_->palette().brush(QPalette::ToolTipText));
    }
}

bool TPexItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Esc leaves the editor and cancels the record's edit or insert.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* editor = qobject_cast<TPexInplaceEdit*>(object);
        if (editor != nullptr && editor->ListVisible())
            return false;
        const bool handled = QStyledItemDelegate::eventFilter(object, event);
        DataSet* ds = grid_->GetDataSource();
        grid_->Guard([ds] {
            if (ds != nullptr && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert))
                ds->cancel();
        });
        // An editor asked to be always shown comes back with the field's text.
        if (grid_->GetOptions() & goAlwaysShowEditor) {
            QPointer<TPexDBGrid> grid = grid_;
            QTimer::singleShot(0, grid_, [grid] {
                if (grid && (!grid->Editor || !grid->Editor->isVisible()))
                    grid->EditCurrent();
            });
        }
        return handled;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void TPexItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
