/*
 * Adapts the address frame to the AddressPicker interface, so that table dialogs can use it
 * without knowing the tree. Codes are read from and written to the frame, and its change signal is
 * passed on as codeChanged.
 */
#include "shell/kladr/KladrAddressPicker.h"

#include <QHBoxLayout>

#include "shell/kladr/formTreeKLADR.h"
#include "shell/kladr/frameKLADR.h"

KladrAddressPicker::KladrAddressPicker(QWidget* parent, TfrmTreeKLADR* tree)
    : AddressPicker(parent), tree_(tree), frame_(new TfrmKLADR(this, tree))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
    layout->addStretch();
    connect(frame_, &TfrmKLADR::OnKLADRChange, this, &AddressPicker::codeChanged);
}

QString KladrAddressPicker::code() const
{
    return frame_->GetKLADR();
}

void KladrAddressPicker::setCode(const QString& code)
{
    frame_->SetKLADR(code);
    emit codeChanged();
}

QString KladrAddressPicker::addressText() const
{
    const QString c = code();
    if (c.isEmpty())
        return QString();
    // Without a tree the base class supplies the text.
    return tree_ ? tree_->GetAddressByCode(c, true) : AddressPicker::addressText();
}

void InstallKladrAddressPicker(TfrmTreeKLADR* tree)
{
    // The factory stays registered after this call, so it holds a QPointer: once the tree is gone,
    // new pickers get null.
    SetAddressPickerFactory([tree = QPointer<TfrmTreeKLADR>(tree)](QWidget* parent) -> AddressPicker* {
        return new KladrAddressPicker(parent, tree);
    });
}
