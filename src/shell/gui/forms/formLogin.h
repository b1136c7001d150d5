/*
 * Declares the login dialog: its OK slot passes the typed name and password to the attempt
 * counter, which every showing resets, so attempts count within one showing.
 */
#pragma once
// "Вход в базу данных" and "Смена пароля".
#include "shell/app/Login.h"

#include <QDialog>

class ProjectBackend;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    TfrmLogin(ProjectBackend* backend, QWidget* parent = nullptr);

    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbCancel = nullptr;

public slots:
    void bbOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ProjectBackend* backend_;
    LoginAttempts attempts_;
};
