/*
 * Routes the data module's messages through one replaceable function: DataMessageBox calls the
 * handler stored by SetDataMessageBox, and falls back to showBox while none is set or an empty one
 * was stored.
 */
#include "shell/data/MessageSeam.h"

#include <QApplication>
#include <QMessageBox>

namespace {

std::function<int(const QString&, int)>& handler()
{
    static std::function<int(const QString&, int)> h;
    return h;
}

int showBox(const QString& text, int flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QStringLiteral("НУВА-С"));
    box.setText(text);
    // The low four bits choose the buttons and 0x70 the icon: 36 is 0x24, so 4 gives Yes/No and
    // 0x20 the question icon.
    const bool yesNo = (flags & 0x0F) == 4;
    box.setIcon(flags & 16 ? QMessageBox::Critical
                           : (flags & 0x70) == 0x20 ? QMessageBox::Question : QMessageBox::Information);
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? msgbox::Yes : msgbox::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return msgbox::Ok;
}

} // namespace

int DataMessageBox(const QString& text, int flags)
{
    return handler() ? handler()(text, flags) : showBox(text, flags);
}

void SetDataMessageBox(std::function<int(const QString&, int)> h)
{
    handler() = std::move(h);
}
