/*
 * Supplies the address control for dialogs: the installed factory's picker, or a plain code field
 * when there is none. Install the factory before a dialog asks for its picker, since controls
 * already made stay as they are.
 */
#include "grid/AddressPicker.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "shell/kladr/KladrTree.h"

namespace {

AddressPickerFactory& factory()
{
    static AddressPickerFactory f;
    return f;
}

} // namespace

QString AddressPicker::addressText() const
{
    const QString c = code();
    return c.isEmpty() ? QString() : ProgramKladrTree().GetAddressByCode(c, true);
}

void SetAddressPickerFactory(AddressPickerFactory f)
{
    factory() = std::move(f);
}

AddressPicker* MakeAddressPicker(QWidget* parent)
{
    // An empty std::function tests false, so setting an empty factory brings the plain field back.
    if (factory())
        return factory()(parent);
    return new CodeAddressPicker(parent);
}

CodeAddressPicker::CodeAddressPicker(QWidget* parent) : AddressPicker(parent), edit_(new QLineEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    edit_->setObjectName(QStringLiteral("edKLADRCode"));
    edit_->setPlaceholderText(QStringLiteral("Код КЛАДР"));
    // textChanged also fires for changes made by setCode(), so listeners hear of those as well as
    // of typing.
    connect(edit_, &QLineEdit::textChanged, this, &AddressPicker::codeChanged);
}

QString CodeAddressPicker::code() const
{
    // Blanks alone count as no code, which makes addressText() empty without asking the tree.
    return edit_->text().trimmed();
}

void CodeAddressPicker::setCode(const QString& code)
{
    edit_->setText(code);
}
