#include "shell/forms/formLogin.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/ProjectBackend.h"
#include "shell/app/Rights.h"
#include "shell/forms/DialogParts.h"
#include "shell/hold/ProjectOwners.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmLogin::TfrmLogin(ProjectBackend* backend, QWidget* parent) : QDialog(parent), backend_(backend)
{
    setWindowTitle(QStringLiteral("Вход в базу данных"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edUser = new QLineEdit(QStringLiteral("admin"), this);
    edPassword = PasswordEdit(this);
    form->addRow(QStringLiteral("Пользователь"), edUser);
    form->addRow(QStringLiteral("Пароль"), edPassword);
    layout->addLayout(form);
    bbOk = AddDialogButtons(this, layout, &bbCancel);
    connect(bbOk, &QPushButton::clicked, this, &TfrmLogin::bbOkClick);
}

void TfrmLogin::showEvent(QShowEvent* event)
{
    attempts_.Reset();
    QDialog::showEvent(event);
    // The dialog is shown again for every project: each showing starts at an
    // empty password with OK the default, never on the «Отмена» a cancelled
    // showing left focused (its Enter would close the project just opened),
    // nor with the password typed for the project before (Enter would submit
    // it to this one).
    bbCancel->setDefault(false);
    bbOk->setDefault(true);
    edPassword->clear();
    edPassword->setFocus(Qt::OtherFocusReason);
}

void TfrmLogin::bbOkClick()
{
    const QString user = edUser->text();
    LoginResult result = LoginResult::Rejected;
    try {
        result = attempts_.Submit(backend_->Database(), user, edPassword->text());
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    switch (result) {
    case LoginResult::Accepted:
        backend_->State().isAdmin = user == QLatin1String("admin");
        backend_->State().programUserName = user;
        NoteOwnProgramUser(user); // named to another copy waiting for this one
        accept();
        break;
    case LoginResult::Exhausted:
        reject();
        break;
    case LoginResult::Rejected:
        ShowMessageBox(QStringLiteral("Введите правильно имя пользователя и пароль!!!"), MSG_INFO);
        // The refused password goes: the next one is typed afresh, not after it.
        edPassword->clear();
        edPassword->setFocus();
        break;
    }
}
