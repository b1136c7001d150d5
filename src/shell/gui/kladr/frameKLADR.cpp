/*
 * Keeps one chosen address code per frame and borrows the shared tree window to change it. A press
 * on the button points the tree's callback and DropButton at this frame and then shows the tree. A
 * pick comes back through AddressSelected, which stores the code, rebuilds the text and emits
 * OnKLADRChange. Del emits the same signal with empty strings, while SetKLADR changes code and
 * text silently.
 */
#include "shell/kladr/frameKLADR.h"

#include <QKeyEvent>
#include <QPointer>

#include "shell/kladr/KladrCodes.h"
#include "shell/kladr/formTreeKLADR.h"

TfrmKLADR::TfrmKLADR(QWidget* parent, TfrmTreeKLADR* tree) : QFrame(parent), tree_(tree)
{
    setObjectName(QStringLiteral("frmKLADR"));
    setFixedSize(222, 21);

    edAddress = new QLineEdit(this);
    edAddress->setObjectName(QStringLiteral("edAddress"));
    edAddress->setReadOnly(true);
    edAddress->setGeometry(0, 0, 200, 21);
    edAddress->setToolTip(QStringLiteral("Адрес объектов (Del - очистить выбор)"));
    edAddress->installEventFilter(this);

    sbViewTree = new KladrDropButton(this);
    sbViewTree->setObjectName(QStringLiteral("sbViewTree"));
    sbViewTree->setText(QStringLiteral("..."));
    sbViewTree->setAutoRaise(true);
    sbViewTree->setCheckable(true);
    sbViewTree->setGeometry(200, 0, 22, 21);
    sbViewTree->setToolTip(QStringLiteral("Указать адрес"));
    // Bound to pressed, not clicked, so the tree opens while the mouse button is still down; the
    // slot therefore has to lift the button itself.
    connect(sbViewTree, &QToolButton::pressed, this, &TfrmKLADR::sbViewTreeMouseDown);
}

TfrmTreeKLADR* TfrmKLADR::tree() const
{
    return tree_;
}

void TfrmKLADR::SetKLADR(const QString& code)
{
    KLADRCode = code;
    edAddress->setText(tree() ? tree()->GetAddressByCode(code, true) : QString());
}

QString TfrmKLADR::GetLikePattern() const
{
    return KLADRToLikePattern(KLADRCode);
}

void TfrmKLADR::sbViewTreeMouseDown()
{
    TfrmTreeKLADR* t = tree();
    // The tree is open: the click only closes it.
    if (!t || sbViewTree->isChecked())
        return;
    const QPoint corner = edAddress->mapToGlobal(QPoint(0, edAddress->height()));
    t->setGeometry(QRect(corner, QSize(width(), 300)));
    // The tree outlives its frames: a pick after this frame is gone is lost.
    t->OnSelectAddress = [self = QPointer<TfrmKLADR>(this)](const QString& code, const QString& address) {
        if (self)
            self->AddressSelected(code, address);
    };
    // The tree is shared and may still hold another frame's selection, so it is moved to this
    // frame's code before it shows.
    t->SelectByCode(KLADRCode);
    sbViewTree->setChecked(true);
    t->DropButton = sbViewTree;
    t->show();
    // The release goes to the tree: the button must not wait for it.
    sbViewTree->setDown(false);
}

void TfrmKLADR::AddressSelected(const QString& code, const QString& address)
{
    KLADRCode = code;
    // The text is looked up from the code, as in SetKLADR, so both ways of setting a code display
    // alike; listeners get the address as the tree passed it.
    edAddress->setText(tree() ? tree()->GetAddressByCode(code, true) : QString());
    emit OnKLADRChange(this, code, address, KLADRToLikePattern(code));
    sbViewTree->setChecked(false);
}

bool TfrmKLADR::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the key before the field does, and returning true keeps it from going
    // further.
    if (watched == edAddress && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        edAddress->clear();
        KLADRCode.clear();
        emit OnKLADRChange(this, QString(), QString(), QString());
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
