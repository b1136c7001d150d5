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

class TfrmPass : public QDialog {
    Q_OBJECT
public:
    TfrmPass(ProjectBackend* backend, QWidget* parent = nullptr);

    QComboBox* cbUser = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edCurPass = nullptr;
    QLineEdit* edNewPass = nullptr;
    QLineEdit* edNewPass2 = nullptr;
    QPushButton* bbOk = nullptr;

public slots:
    void cbUserSelect();
    void bbOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ProjectBackend* backend_;
};
