/*
 * Serves the grids' pop-up menu by asking the session's current dataset anew at each call, so
 * nothing about the row is kept here. updateCommands switches both actions together, and the click
 * handlers read the number again through currentCadastralNumber, doing nothing when it comes back
 * empty.
 */
#include "shell/forms/ParcelPopupMenu.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "shell/data/ParcelRules.h"
#include "shell/data/Tdm.h"

ParcelPopupMenu::ParcelPopupMenu(const Tdm& module, QWidget* parent) : QMenu(parent), module_(module)
{
    setObjectName(QStringLiteral("PopupMenu"));
    QAction* map = addAction(QStringLiteral("Отобразить на карте"), this, &ParcelPopupMenu::pmViewMapClick);
    map->setObjectName(QStringLiteral("pmViewMap"));
    map->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    QAction* copy = addAction(QStringLiteral("Копировать"), this, &ParcelPopupMenu::pmCopyClick);
    copy->setObjectName(QStringLiteral("pmCopy"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
}

QString ParcelPopupMenu::currentCadastralNumber() const
{
    try {
        DataSet* ds = module_.session().currentDataSet;
        // The pointer is tested before it is used and the record count last; a standard exception
        // from any of these calls counts as no number.
        if (!ds || !module_.isConnected() || !ds->isActive() || ds->recordCount() == 0)
            return QString();
        const Field* f = ds->findField(QStringLiteral("CadastralNo2"));
        return f ? f->asString() : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

void ParcelPopupMenu::updateCommands()
{
    DataSet* ds = module_.session().currentDataSet;
    bool enabled = false;
    try {
        // Asks that the column exists, not that it holds text; on a row with an empty number the
        // click handlers simply return.
        enabled = ds && module_.isConnected() && ds->isActive() && ds->recordCount() > 0
            && ds->findField(QStringLiteral("CadastralNo2"));
    } catch (const std::exception&) {
        enabled = false;
    }
    for (QAction* action : actions())
        action->setEnabled(enabled);
}

void ParcelPopupMenu::pmViewMapClick()
{
    const QString number = currentCadastralNumber();
    if (!number.isEmpty())
        QDesktopServices::openUrl(QUrl(ParcelMapAddress(number)));
}

void ParcelPopupMenu::pmCopyClick()
{
    const QString number = currentCadastralNumber();
    if (!number.isEmpty() && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(number);
}
