#pragma once
// Parts shared by the login and password dialogs.
class QDialog;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Adds the OK (and, when cancel is given, Cancel) buttons under the layout;
// returns OK.
QPushButton* AddDialogButtons(QDialog* dialog, QVBoxLayout* layout, QPushButton** cancel = nullptr);
// A password field (characters hidden), limited to maxLength when positive.
QLineEdit* PasswordEdit(QWidget* parent, int maxLength = 0);
