/*
 * Builds the button row and the password field for dialogs that hand in their own layout; the
 * widgets get Qt parents, which delete them.
 */
#include "shell/forms/DialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton* AddDialogButtons(QDialog* dialog, QVBoxLayout* layout, QPushButton** cancel)
{
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* no = box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // Cancel is wired to reject here, but OK is connected to nothing: the caller must connect the
    // returned button.
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(box);
    if (cancel)
        *cancel = no;
    return ok;
}

QLineEdit* PasswordEdit(QWidget* parent, int maxLength)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}
