/*
 * Lets a new password be set for one of two fixed users. Choosing the user decides whether the
 * current password is asked for, and OK runs the checks in order: the right to change the project,
 * a chosen user, then the passwords themselves. Only when all pass is the new password written to
 * the project database and the dialog accepted; any refusal or database error leaves it open.
 */
#include "shell/forms/formPass.h"
#include "grid/PlainText.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/Login.h"
#include "shell/app/ProjectBackend.h"
#include "shell/app/Rights.h"
#include "shell/forms/DialogParts.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPass::TfrmPass(ProjectBackend* backend, QWidget* parent) : QDialog(parent), backend_(backend)
{
    setWindowTitle(QStringLiteral("Смена пароля"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbUser = new QComboBox(this);
    // The order matters: cbUserSelect takes index 0 for the administrator. The texts also go to
    // the password check and the stored setting as they stand, so they must not be translated.
    cbUser->addItems({QStringLiteral("admin"), QStringLiteral("user")});
    cbUser->setCurrentIndex(-1);
    edCurPass = PasswordEdit(this, 20);
    edNewPass = PasswordEdit(this, 20);
    edNewPass2 = PasswordEdit(this, 20);
    Label2 = PlainLabel(QStringLiteral("Текущий пароль:"), this);
    form->addRow(QStringLiteral("Пользователь:"), cbUser);
    form->addRow(Label2, edCurPass);
    form->addRow(QStringLiteral("Новый пароль:"), edNewPass);
    form->addRow(QStringLiteral("Повтор пароля:"), edNewPass2);
    layout->addLayout(form);
    bbOk = AddDialogButtons(this, layout);
    connect(bbOk, &QPushButton::clicked, this, &TfrmPass::bbOkClick);
    connect(cbUser, &QComboBox::activated, this, &TfrmPass::cbUserSelect);
}

void TfrmPass::showEvent(QShowEvent* event)
{
    // A dialog object shown again must not still hold passwords typed before; the chosen user is
    // kept.
    edCurPass->clear();
    edNewPass->clear();
    edNewPass2->clear();
    QDialog::showEvent(event);
}

void TfrmPass::cbUserSelect()
{
    const bool admin = cbUser->currentIndex() == 0;
    edCurPass->setVisible(admin);
    Label2->setVisible(admin);
}

void TfrmPass::bbOkClick()
{
    if (!MayChangeProject(backend_->State(), backend_->Database()))
        return;
    if (cbUser->currentIndex() < 0) {
        ShowMessageBox(QStringLiteral("Выберите пользователя!!!"), MSG_INFO);
        cbUser->setFocus();
        return;
    }
    const QString user = cbUser->currentText();
    try {
        // Set by the check when its message concerns the repeated password, so that the focus goes
        // to that field instead of the current password.
        bool aboutRepeat = false;
        const QString message = CheckPasswordChange(backend_->Database(), user, edCurPass->text(), edNewPass->text(),
                                                    edNewPass2->text(), &aboutRepeat);
        if (!message.isEmpty()) {
            ShowMessageBox(message, MSG_INFO);
            (aboutRepeat ? edNewPass2 : edCurPass)->setFocus();
            return;
        }
        WriteScrambledSetting(backend_->Database(), user, edNewPass->text());
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    accept();
}
