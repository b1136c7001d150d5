#include "grid/PexLookupListBox.h"
#include "grid/PlainText.h"

#include "grid/PexInplaceEdit.h"
#include <QKeyEvent>
#include <QMouseEvent>

TPexDBLookupListBox::TPexDBLookupListBox(TPexInplaceEdit* editor) : QListWidget(editor), editor_(editor)
{
    setWindowFlags(Qt::Popup);
    setFocusProxy(nullptr);
    setMouseTracking(true);
    connect(this, &QListWidget::itemClicked, this, [this] { editor_->CloseUp(true); });
    connect(this, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        // The hint of an item wider than the list.
        setToolTip(
            PlainTip(fontMetrics().horizontalAdvance(item->text()) > viewport()->width() ? item->text() : QString()));
    });
}

void TPexDBLookupListBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        editor_->CloseUp(true);
        return;
    case Qt::Key_Escape:
        editor_->CloseUp(false);
        return;
    default:
        QListWidget::keyPressEvent(event);
    }
}

void TPexDBLookupListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The item under the pointer is the choice, as with a single click.
    if (QListWidgetItem* item = itemAt(event->position().toPoint())) {
        setCurrentItem(item);
        editor_->CloseUp(true);
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void TPexDBLookupListBox::hideEvent(QHideEvent* event)
{
    QListWidget::hideEvent(event);
}
