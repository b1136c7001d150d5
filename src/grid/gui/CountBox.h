#pragma once
// The box of a whole number within bounds that every dialog of the program
// uses. A plain spin box puts its last value back in place of a number typed
// past its bounds as soon as the typing ends (Enter, the focus moving away),
// so a dialog's OK would store that value without a word. This box keeps
// what was typed until its dialog judges it: Enter goes on to the dialog's
// default button, the focus leaves the text as it is, and Refusal() names
// the bounds; its value stays the last one within them.
#include <QSpinBox>

class CountBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
    // Empty when the box shows a whole number within its bounds; else why it
    // may not take what it shows, naming `title` and the bounds.
    QString Refusal(const QString& title) const;
    // Whether the box shows something other than a number within its bounds.
    bool TypedPastBounds() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
