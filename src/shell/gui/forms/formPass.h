/*
 * A dialog whose public widgets are wired to two slots: one adapts the fields to the chosen user,
 * the other checks and stores the password.
 */
#pragma once
// "Смена пароля": the administrator changes the password of a user.
#include <QDialog>

class ProjectBackend;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmPass : public QDialog {
    Q_OBJECT
public:
    TfrmPass(ProjectBackend* backend, QWidget* parent = nullptr);

    QComboBox* cbUser = nullptr;
    // Caption of edCurPass, kept as a member because cbUserSelect hides both together.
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
