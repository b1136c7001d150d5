/*
 * Resolves a command name in two steps: to an icon name through a hash built from kTable, then to
 * a QIcon put together from PNG resources and cached. Buttons are looked up by their object name,
 * either in one pass over a widget's children or by an application-wide event filter when Qt
 * polishes them. Both ways end in ApplyCommandIcon, which decides whether an icon already set is
 * kept. The hash, the cache and the filter pointer are function-local statics kept for the whole
 * run, and since pixmaps are involved the icons belong to the GUI thread.
 */
#include "grid/CommandIcons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QFile>
#include <QPainter>
#include <QToolButton>

namespace {

// Command name -> Breeze icon name. Keep the rows grouped as the program
// shows the commands.
const std::pair<const char*, const char*> kTable[] = {
    // The application menu.
    {"aNew", "document-new"},
    {"aOpen", "document-open"},
    {"aSaveAs", "document-save-as"},
    {"aDeleteAllParcels", "edit-clear-all"},
    {"aCompress", "archive-insert"},
    {"aProperties", "configure"},
    {"aUsers", "system-users"},
    {"aUserChange", "system-switch-user"},
    {"aHistory", "view-history"},
    {"aExit", "application-exit"},
    // Data preparation.
    {"aParcels", "map-flat"},
    {"aType1", "view-list-details"},
    {"aType2", "view-list-details"},
    {"aType4", "view-list-details"},
    {"aType5", "view-list-details"},
    {"aType6", "view-list-details"},
    {"aType7", "view-list-details"},
    {"aAgroZone", "globe"},
    {"aRegPochvy", "dialog-layers"},
    {"aVegetableCost", "view-currency-list"},
    {"aZors", "view-list-tree"},
    {"aZatraty", "financial-budget"},
    {"aZorPochvy", "edit-select-all-layers"},
    {"aFactors", "tag"},
    {"aAnalogs", "edit-copy"},
    {"aFactorsData", "labplot-spreadsheet"},
    {"aGroups", "view-group"},
    {"aParcelsSt3", "bookmarks"},
    // Calculations.
    {"aType1Calc", "applications-education-mathematics"},
    {"aType2Calc", "applications-education-mathematics"},
    {"aType3Calc", "applications-education-mathematics"},
    {"aType4Calc", "applications-education-mathematics"},
    {"aType5Calc", "applications-education-mathematics"},
    {"aType6Calc", "applications-education-mathematics"},
    {"aType7Calc", "applications-education-mathematics"},
    {"aParcelsTotal", "black_sum"},
    {"aYields", "office-chart-line"},
    {"aValDoxod", "taxes-finances"},
    {"aZatrVU", "view-financial-account-cash"},
    {"aZorSevooborot", "media-playlist-repeat"},
    {"aZorSevooborot2", "view-refresh"},
    {"aZorPochvyUPKS", "view-time-schedule-calculus"},
    {"aStatInfo", "view-statistics"},
    {"aStatInfo2", "office-chart-bar"},
    {"aStatInfo3", "office-chart-pie"},
    // XML exports.
    {"aDistrSCCostXML", "document-export"},
    {"aFdXML", "document-send"},
    {"aIerXml", "text-xml"},
    // The tool buttons of the pages.
    {"tbAdd", "list-add"},
    {"tbEdit", "document-edit"},
    {"tbDelete", "edit-delete"},
    {"tbDeleteAll", "edit-clear-all"},
    {"tbFind", "edit-find"},
    {"tbFilter", "view-filter"},
    {"tbModify", "document-replace"},
    {"tbGridView", "view-file-columns"},
    {"tbLoadExcel", "document-import"},
    {"tbExportExcel", "x-office-spreadsheet"},
    {"tbExportExcel2", "x-office-spreadsheet"},
    {"tbLoadXML", "download"},
    {"tbSaveXML", "text-xml"},
    {"tbSaveSCXML", "text-xml"},
    {"tbGraph", "office-chart-line"},
    {"tbSSInfo", "view-statistics"},
    {"tbSSInfoCheck", "dialog-ok"},
    {"tbCalcData", "view-time-schedule-calculus"},
    {"tbCalcSCCost", "applications-education-mathematics"},
    {"tbCalcSpecificCost", "applications-education-mathematics"},
    {"tbCalcSpecificCost2", "applications-education-mathematics"},
    {"tbCalcSpecificCost3", "applications-education-mathematics"},
    {"tbAddZor", "list-add"},
    {"tbEditZor", "document-edit"},
    {"tbDeleteZor", "edit-delete"},
    {"tbAddZone", "list-add"},
    {"tbEditCrops", "document-edit"},
    {"tbDelBreakLinks", "edit-delete"},
    {"tbEditAgroZone", "document-edit"},
    {"tbDelZone", "edit-delete"},
    {"tbImportExcel", "document-import"},
    {"tbSelect", "dialog-ok"},
    {"tbSegments", "insert-table"},
    {"sbViewTree", "view-list-tree"},
    {"tbDistrictsLink", "insert-link"},
    {"tbSaveKLADR", "document-save"},
    {"tbViewMap", "find-location"},
    {"tbLoadOKSData", "document-open-folder"},
    {"tbCalcSpecificDescCost", "view-time-schedule-calculus"},
    {"tbCalcAll", "run-build"},
    {"tbZI", "flag"},
    {"tbZO", "tag"},
    {"ToolButton4", "edit-delete-shred"},
    {"tbViewBalansG", "office-chart-bar"},
    {"tbViewEcoInd", "office-chart-area"},
    {"tbAddSt", "document-new-from-template"},
    {"btAdd", "list-add"},
    {"btDel", "list-remove"},
    // The groupings page.
    {"tbCalcCost", "applications-education-mathematics"},
    {"tbFind2", "edit-find"},
    {"tbGridView2", "view-file-columns"},
    {"tbAddGroup", "group-new"},
    {"tbEditGroupName", "group-edit"},
    {"tbDelGroup", "group-delete"},
    {"tbAddFactor", "list-add"},
    {"tbEditFactor", "document-edit"},
    {"tbDelFactor", "edit-delete"},
    {"tbBuildGroups", "object-group"},
    {"tbDelBreak", "edit-clear-all"},
    {"tbAddRange", "list-add"},
    {"tbDelRange", "list-remove"},
    {"tbEnterRange", "document-save"},
    // The reference-parcel and model page.
    {"tbModelGraph", "office-chart-line"},
    {"btGetFile", "document-open"},
};

// An icon name, not a command name: it is loaded from the same resource folders as the table's
// icons, so its PNG files must be there too.
const char* const kFallback = "system-run";

const QHash<QString, QString>& table()
{
    // Built once, on the first look-up, and constant afterwards.
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> h;
        // insert() replaces an earlier value, so if a command stood in two rows the later row
        // would win.
        for (const auto& [command, icon] : kTable)
            h.insert(QString::fromLatin1(command), QString::fromLatin1(icon));
        return h;
    }();
    return t;
}

// The icon of the set at its three sizes, its disabled look faded.
QIcon setIcon(const QString& iconName)
{
    // Keyed by icon name rather than command, so commands that share a picture load it once:
    // "tbAdd" and "tbAddZor" both use "list-add". An icon for which no file could be read is
    // cached as well, as a null icon, and is not tried again.
    static QHash<QString, QIcon> cache;
    const auto it = cache.constFind(iconName);
    if (it != cache.constEnd())
        return *it;
    QIcon icon;
    // For "list-add" at 32 the path is ":/icons/32/list-add.png". A size that is missing or does
    // not decode is skipped, and the icon then serves requests from the sizes it has.
    for (int px : {16, 32, 64}) {
        QFile png(QStringLiteral(":/icons/%1/%2.png").arg(QString::number(px), iconName));
        QPixmap normal;
        if (!png.open(QIODevice::ReadOnly) || !normal.loadFromData(png.readAll(), "PNG"))
            continue;
        icon.addPixmap(normal, QIcon::Normal);
        QPixmap faded(normal.size());
        // A new pixmap's contents are undefined, so it must be cleared before the translucent
        // drawing. At opacity 0.3 a fully opaque pixel (alpha 255) ends up at about 77, and
        // transparent parts stay transparent.
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.3);
        painter.drawPixmap(0, 0, normal);
        // The drawing is finished and the pixmap released before the icon takes its copy.
        painter.end();
        icon.addPixmap(faded, QIcon::Disabled);
    }
    cache.insert(iconName, icon);
    return icon;
}

// Installed on the application object, so it sees the events of every object in the GUI thread and
// has to reject the unwanted ones cheaply: the event type is compared before the cast.
class IconFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends Polish to a widget once, before it is first shown, by which time a page has
        // normally named its buttons. A name given later is not noticed here; such a button needs
        // ApplyCommandIcon.
        if (event->type() == QEvent::Polish)
            if (auto* button = qobject_cast<QToolButton*>(watched); button && !button->objectName().isEmpty())
                ApplyCommandIcon(button, button->objectName());
        // The event is only watched: returning true would keep it from the button, which still has
        // to handle its own polishing.
        return false;
    }
};

} // namespace

bool HasCommandIcon(const QString& commandName)
{
    // The match is exact and case-sensitive: "tbfind" does not find the row of "tbFind".
    return table().contains(commandName);
}

QIcon CommandIcon(const QString& commandName)
{
    // "tbFind" gives "edit-find", while a name without a row gives "system-run"; either one then
    // goes through the same cache.
    return setIcon(table().value(commandName, QString::fromLatin1(kFallback)));
}

QStringList UnmappedCommands(const QStringList& commandNames)
{
    QStringList unmapped;
    // Names come out in the order they first appear, each once: "x", "tbAdd", "x" gives just "x".
    for (const QString& name : commandNames)
        if (!HasCommandIcon(name) && !unmapped.contains(name))
            unmapped << name;
    return unmapped;
}

void ApplyCommandIcon(QAbstractButton* button, const QString& commandName)
{
    if (!button)
        return;
    // A button without a row that already has a picture is left alone. Once the fallback has been
    // set, the icon is no longer null, so a repeated call changes nothing.
    if (HasCommandIcon(commandName) || button->icon().isNull())
        button->setIcon(CommandIcon(commandName));
}

void ApplyCommandIcons(QWidget* root)
{
    if (!root)
        return;
    // The search goes through all levels below root but does not include root itself. It is a
    // single pass: buttons created afterwards are not covered. Nameless buttons are skipped
    // because the name is the only key to the table.
    for (QToolButton* button : root->findChildren<QToolButton*>())
        if (!button->objectName().isEmpty())
            ApplyCommandIcon(button, button->objectName());
}

void InstallCommandIcons(QObject* application)
{
    static IconFilter* filter = nullptr;
    // A second call installs nothing, so events are not filtered twice. A call with null leaves
    // the pointer unset, and a later call with the application still works. The application owns
    // the filter as its parent.
    if (!filter && application) {
        filter = new IconFilter(application);
        application->installEventFilter(filter);
    }
}
