#include "grid/CountBox.h"

#include "shell/app/ProjectProperties.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

QString CountBox::Refusal(const QString& title) const
{
    return CountRefusal(title, cleanText(), minimum(), maximum());
}

bool CountBox::TypedPastBounds() const
{
    return !Refusal(QString()).isEmpty();
}

void CountBox::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && TypedPastBounds()) {
        event->ignore(); // to the dialog, which refuses the text
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void CountBox::focusOutEvent(QFocusEvent* event)
{
    if (TypedPastBounds()) {
        // The text stays: only the editor learns that the focus went.
        QCoreApplication::sendEvent(lineEdit(), event);
        QWidget::focusOutEvent(event);
        return;
    }
    QSpinBox::focusOutEvent(event);
}
