#include "shell/forms/formLogin.h"

#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/ProjectBackend.h"
#include "shell/app/Rights.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* addButtons(QDialog* dialog, QVBoxLayout* layout, QPushButton** cancel = nullptr)
{
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* no = box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(box);
    if (cancel)
        *cancel = no;
    return ok;
}

QLineEdit* passwordEdit(QWidget* parent, int maxLength = 0)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

} // namespace

TfrmLogin::TfrmLogin(ProjectBackend* backend, QWidget* parent) : QDialog(parent), backend_(backend)
{
    setWindowTitle(QStringLiteral("Вход в базу данных"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edUser = new QLineEdit(QStringLiteral("admin"), this);
    edPassword = passwordEdit(this);
    form->addRow(QStringLiteral("Пользователь"), edUser);
    form->addRow(QStringLiteral("Пароль"), edPassword);
    layout->addLayout(form);
    bbOk = addButtons(this, layout, &bbCancel);
    connect(bbOk, &QPushButton::clicked, this, &TfrmLogin::bbOkClick);
}

void TfrmLogin::showEvent(QShowEvent* event)
{
    attempts_.Reset();
    QDialog::showEvent(event);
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
        accept();
        break;
    case LoginResult::Exhausted:
        reject();
        break;
    case LoginResult::Rejected:
        ShowMessageBox(QStringLiteral("Введите правильно имя пользователя и пароль!!!"), MSG_INFO);
        break;
    }
}

TfrmPass::TfrmPass(ProjectBackend* backend, QWidget* parent) : QDialog(parent), backend_(backend)
{
    setWindowTitle(QStringLiteral("Смена пароля"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbUser = new QComboBox(this);
    cbUser->addItems({QStringLiteral("admin"), QStringLiteral("user")});
    cbUser->setCurrentIndex(-1);
    edCurPass = passwordEdit(this, 20);
    edNewPass = passwordEdit(this, 20);
    edNewPass2 = passwordEdit(this, 20);
    Label2 = new QLabel(QStringLiteral("Текущий пароль:"), this);
    form->addRow(QStringLiteral("Пользователь:"), cbUser);
    form->addRow(Label2, edCurPass);
    form->addRow(QStringLiteral("Новый пароль:"), edNewPass);
    form->addRow(QStringLiteral("Повтор пароля:"), edNewPass2);
    layout->addLayout(form);
    bbOk = addButtons(this, layout);
    connect(bbOk, &QPushButton::clicked, this, &TfrmPass::bbOkClick);
    connect(cbUser, &QComboBox::activated, this, &TfrmPass::cbUserSelect);
}

void TfrmPass::showEvent(QShowEvent* event)
{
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
