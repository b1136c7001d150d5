#pragma once
// The table dialogs' address control as the address picker frame over the
// program's address tree.
#include <QPointer>

#include "grid/AddressPicker.h"

class TfrmKLADR;
class TfrmTreeKLADR;

class KladrAddressPicker : public AddressPicker {
    Q_OBJECT
public:
    KladrAddressPicker(QWidget* parent, TfrmTreeKLADR* tree);
    QString code() const override;
    void setCode(const QString& code) override;
    QString addressText() const override;

    TfrmKLADR* frame() const { return frame_; }

private:
    QPointer<TfrmTreeKLADR> tree_;
    TfrmKLADR* frame_;
};

// Makes the table dialogs show the picker frame over the tree.
void InstallKladrAddressPicker(TfrmTreeKLADR* tree);
