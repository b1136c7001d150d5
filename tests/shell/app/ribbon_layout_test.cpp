// The ribbon at the widths of common screens: no group is cut and every
// command is reachable, by its own button or from its folded group's menu;
// each command has its own picture and a tip.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "grid/CommandIcons.h"
#include "shell/app/RibbonActions.h"
#include "shell/forms/Ribbon.h"

namespace {

// Checks the ribbon and its commands against the tables that describe them. Commands makes one
// action for each distinct name in the application menu and the tab specs and hands the map to
// TRibbon; the layout test resizes that ribbon and compares what is visible with the specs. The
// other tests need no ribbon: they look up pictures and tips by command name. Commands owns its
// actions, so it has to be declared before the ribbon and outlive it.
struct Commands {
    QHash<QString, QAction*> actions;
    QObject owner;
    Commands()
    {
        QStringList names = ApplicationMenuActions();
        for (const RibbonTabSpec& tab : RibbonTabSpecs())
            for (const RibbonGroupSpec& group : tab.groups)
                names << group.actions;
        for (const QString& name : names) {
            // A command may stand both in the menu and in a group. It must keep one action,
            // because a second insert would replace the first in the map.
            if (name.isEmpty() || actions.contains(name))
                continue;
            auto* a = new QAction(&owner);
            a->setObjectName(name);
            const ActionSpec* spec = FindActionSpec(name);
            // A name without a spec is shown as its own caption, so its button still has a text.
            a->setText(spec ? spec->caption : name);
            actions.insert(name, a);
        }
    }
};

} // namespace

TEST(RibbonLayout, EveryGroupFitsAndEveryCommandIsReachable)
{
    Commands commands;
    TRibbon ribbon(commands.actions);
    ribbon.show();
    // The second 1920 comes after the narrow widths to show that folded groups open again when
    // there is room.
    for (int width : {1920, 1366, 1024, 1920}) {
        ribbon.resize(width, ribbon.sizeHint().height());
        for (int tab = 0; tab < ribbon.Tabs()->count(); ++tab) {
            ribbon.Tabs()->setCurrentIndex(tab);
            // Lets the pending resize and layout events run; without this the geometry could still
            // be that of the previous width or tab.
            QApplication::processEvents();
            const QWidget* strip = ribbon.Tabs()->currentWidget();
            const QStringList looks = ribbon.GroupLooks(tab);
            // Names the width, the tab and the look of each group, so a failure inside these
            // nested loops can be placed.
            const QString where = QStringLiteral("%1 px, tab %2: %3").arg(width).arg(tab).arg(looks.join(u' '));
            for (QWidget* group : ribbon.Groups(tab)) {
                EXPECT_TRUE(group->isVisible()) << where.toStdString();
                EXPECT_LE(group->geometry().right(), strip->width()) << where.toStdString();
            }
            for (const RibbonGroupSpec& spec : RibbonTabSpecs()[tab].groups)
                for (const QString& name : spec.actions) {
                    const QToolButton* own = ribbon.ButtonOf(name);
                    // The command's own button counts only if it is visible and enabled exactly
                    // when its action is.
                    bool reachable = own && own->isVisible() && own->isEnabled() == commands.actions[name]->isEnabled();
                    for (QWidget* group : ribbon.Groups(tab)) {
                        // The second way to a command: the button that stands for a folded group,
                        // whose menu must hold the same action object. findChild gives null for a
                        // group without such a button.
                        auto* folded = group->findChild<QToolButton*>(QStringLiteral("ribbonGroupButton"));
                        if (folded && folded->isVisible() && folded->menu()->actions().contains(commands.actions[name]))
                            reachable = true;
                    }
                    EXPECT_TRUE(reachable) << name.toStdString() << " at " << where.toStdString();
                    const ActionSpec* command = FindActionSpec(name);
                    if (command && command->hasTip) {
                        EXPECT_FALSE(own->toolTip().isEmpty()) << name.toStdString();
                    }
                }
            if (width == 1920) {
                EXPECT_FALSE(looks.contains(QStringLiteral("folded"))) << where.toStdString();
            }
            // The first tab does not fit a narrow screen whole; on a 1366 px
            // screen the kind-3 commands keep their captions all the same.
            if (tab == 0 && width <= 1366) {
                // Equal numbers would mean that all groups are whole, so at least one has to be
                // reduced at this width.
                EXPECT_NE(looks.count(QStringLiteral("whole")), looks.size()) << where.toStdString();
            }
            if (tab == 0 && width == 1366)
                for (const char* name : {"aFactors", "aAnalogs", "aFactorsData", "aGroups", "aParcelsSt3"}) {
                    const QToolButton* button = ribbon.ButtonOf(QLatin1String(name));
                    ASSERT_TRUE(button);
                    EXPECT_TRUE(button->isVisible()) << name << " at " << where.toStdString();
                    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon)
                        << name << " at " << where.toStdString();
                }
        }
    }
}

TEST(RibbonLayout, EveryCommandHasItsOwnPicture)
{
    QStringList names = ApplicationMenuActions();
    for (const ActionSpec& spec : RibbonActionSpecs())
        names << spec.name;
    // Empty entries name no command and so need no picture.
    names.removeAll(QString());
    EXPECT_EQ(UnmappedCommands(names), QStringList()) << UnmappedCommands(names).join(u' ').toStdString();
    // QIcon::pixmap may return a smaller picture than asked for, so a width equal to px shows that
    // the size is really available.
    const QIcon icon = CommandIcon(QStringLiteral("aParcels"));
    EXPECT_FALSE(icon.isNull());
    // Sharp at 16 and at 32 pixels, twice as dense on a high-resolution screen.
    for (int px : {16, 32, 64})
        EXPECT_EQ(icon.pixmap(QSize(px, px)).width(), px);
    // The disabled look differs from the normal one; an unknown command gets the fallback.
    EXPECT_NE(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(), icon.pixmap(QSize(32, 32)).toImage());
    EXPECT_FALSE(CommandIcon(QStringLiteral("aNoSuchCommand")).isNull());
    // The fallback hides a missing picture on screen, so this list is where the gap has to appear:
    // the unknown name is reported and the mapped tbFind is not.
    EXPECT_EQ(UnmappedCommands({"aNoSuchCommand", "tbFind"}), QStringList{"aNoSuchCommand"});
}

// A command's tip is titled by what the command shows.
TEST(RibbonLayout, TipsAreTitledByTheirCommands)
{
    const struct {
        const char* name;
        const char* title;
    } cases[] = {{"aParcelsSt3", "Определение стоимости"}, {"aGroups", "Группировка участков"}};
    for (const auto& c : cases) {
        const ActionSpec* spec = FindActionSpec(QLatin1String(c.name));
        ASSERT_TRUE(spec) << c.name;
        // The tip is rich text that begins with the title in bold; startsWith leaves the rest of
        // the tip free to change.
        EXPECT_TRUE(ScreenTipText(*spec).startsWith(QStringLiteral("<b>%1</b>").arg(QString::fromUtf8(c.title))))
            << ScreenTipText(*spec).toStdString();
    }
}
