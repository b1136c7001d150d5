#pragma once
// The address control of the table dialogs (find, group modification) for
// an address column. The program installs its address picker frame, with
// the one address tree, at start-up; without one a dialog shows a plain
// field for the 13-digit code.
#include <QWidget>
#include <functional>

class QLineEdit;

class AddressPicker : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QString code() const = 0; // empty: nothing chosen
    virtual void setCode(const QString& code) = 0;
    // The chosen address as an address column shows it (with its ancestors).
    virtual QString addressText() const;

signals:
    void codeChanged();
};

using AddressPickerFactory = std::function<AddressPicker*(QWidget* parent)>;
void SetAddressPickerFactory(AddressPickerFactory factory);
AddressPicker* MakeAddressPicker(QWidget* parent);

// The picker without an address tree: the code typed.
class CodeAddressPicker : public AddressPicker {
    Q_OBJECT
public:
    explicit CodeAddressPicker(QWidget* parent = nullptr);
    QString code() const override;
    void setCode(const QString& code) override;

private:
    QLineEdit* edit_;
};
