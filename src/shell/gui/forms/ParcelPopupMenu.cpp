/*
 * Builds a two-command menu whose commands ask the currentNumber callback for the cadastral number
 * at the moment they run, so they follow the current row without the menu knowing the grid.
 */
#include "shell/forms/ParcelPopupMenu.h"

#include "shell/data/ParcelRules.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

ParcelPopupMenu::ParcelPopupMenu(std::function<QString()> currentNumber, QWidget* parent)
    : QMenu(parent), currentNumber_(std::move(currentNumber))
{
    setObjectName(QStringLiteral("PopupMenu"));
    QAction* map = addAction(QStringLiteral("Отобразить на карте"), this, &ParcelPopupMenu::ViewMap);
    map->setObjectName(QStringLiteral("pmViewMap"));
    map->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    QAction* copy = addAction(QStringLiteral("Копировать"), this, &ParcelPopupMenu::CopyNumber);
    copy->setObjectName(QStringLiteral("pmCopy"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
}

void ParcelPopupMenu::SetCommandsEnabled(bool enabled)
{
    for (QAction* action : actions())
        action->setEnabled(enabled);
}

void ParcelPopupMenu::ViewMap()
{
    // A menu built without a callback behaves as if the row had no number: the command ends and no
    // browser opens.
    const QString number = currentNumber_ ? currentNumber_() : QString();
    if (!number.isEmpty())
        QDesktopServices::openUrl(QUrl(ParcelMapAddress(number)));
}

void ParcelPopupMenu::CopyNumber()
{
    const QString number = currentNumber_ ? currentNumber_() : QString();
    // With no number the clipboard keeps what it held, rather than being overwritten with an empty
    // text.
    if (!number.isEmpty() && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(number);
}
