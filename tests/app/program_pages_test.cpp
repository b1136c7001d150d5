// The pages the program registers, walked as the program makes them: no
// button is shown with nothing behind it.
#include "ProgramPages.h"
#include "grid/CommandIcons.h"
#include <QSqlQuery>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>
#include "ShellFixture.h"
#include "parcels/ParcelsPage.h"
#include "shell/app/PageContracts.h"
#include "shell/app/PageIdleRules.h"
#include "shell/app/PageModes.h"
#include "shell/app/RibbonActions.h"
#include "shell/data/HistoryNames.h"

TEST_F(ShellFixture, EveryRegisteredPageHasAHandlerBehindEachShownButton)
{
    startProgram();
    JoinProgram(*objects);
    const QStringList names = main()->PageNames();
    // The register, the kind pages, the reference and value pages, the statistics.
    for (const char* name : {"frmParcels", "frmType1", "frmType2", "frmType4", "frmType5", "frmType6", "frmType7",
                             "frmZors", "frmAgroZone", "frmZorPochvy", "frmStatInfo"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(UnsetPageHooks(*main()), QStringList()) << UnsetPageHooks(*main()).join(u' ').toStdString();
    EXPECT_EQ(main()->Page(QStringLiteral("frmParcels"))->UnsetHooks(), QStringList());

    // A handler the program forgot is named; a button hidden needs none.
    auto* parcels = dynamic_cast<TfrmParcels*>(main()->Page(QStringLiteral("frmParcels")));
    ASSERT_NE(parcels, nullptr);
    parcels->LoadXML = nullptr;
    EXPECT_EQ(UnsetPageHooks(*main()), QStringList{QStringLiteral("frmParcels:tbLoadXML")});
    parcels->SetPartVisible(QStringLiteral("tbLoadXML"), false);
    EXPECT_EQ(UnsetPageHooks(*main()), QStringList());
}

// Every tool button of every registered page has its tip and a picture of
// the icon table; the names the table lacks are listed (new commands get the
// fallback picture until their row is added).
TEST_F(ShellFixture, EveryToolButtonOfThePagesHasATipAndItsPicture)
{
    startProgram();
    JoinProgram(*objects);
    QStringList names, untipped;
    for (const QString& pageName : main()->PageNames()) {
        auto* page = dynamic_cast<QWidget*>(main()->Page(pageName));
        ASSERT_NE(page, nullptr) << pageName.toStdString();
        ApplyCommandIcons(page);
        for (QToolButton* button : page->findChildren<QToolButton*>()) {
            // Qt's own buttons (a tab bar's scroll arrows) are not commands.
            if (button->objectName().isEmpty() || button->objectName().startsWith(QLatin1String("qt_"))
                || qobject_cast<QTabBar*>(button->parentWidget()))
                continue;
            names << button->objectName();
            if (button->toolTip().isEmpty())
                untipped << pageName + u':' + button->objectName();
            EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        }
    }
    EXPECT_FALSE(names.isEmpty());
    EXPECT_EQ(untipped, QStringList()) << untipped.join(u' ').toStdString();
    EXPECT_EQ(UnmappedCommands(names), QStringList()) << UnmappedCommands(names).join(u' ').toStdString();
}

// Every command the ribbon or a page offers has the rows the program looks
// it up by: its history row in the template's vocabulary (a name without one
// writes no history), its picture, its page mode (ribbon) and, for a page's
// button that changes data, its enabling rule; the parts the mode and
// enabling tables name exist on their page.
TEST_F(ShellFixture, EveryOfferedCommandHasItsHistoryIconModeAndEnablingRows)
{
    startProgram();
    JoinProgram(*objects);
    QStringList vocabularyObjects, vocabularyOperations;
    {
        QSqlDatabase db = OpenConnection(templatePath(), QStringLiteral("vocabulary"), OpenMode::ReadOnly);
        QSqlQuery q(db);
        for (q.exec(QStringLiteral("SELECT ProgName FROM Objects")); q.next();)
            vocabularyObjects << q.value(0).toString();
        for (q.exec(QStringLiteral("SELECT ProgName FROM Operations")); q.next();)
            vocabularyOperations << q.value(0).toString();
    }
    CloseConnection(QStringLiteral("vocabulary"));
    ASSERT_FALSE(vocabularyObjects.isEmpty());

    QStringList missing;
    auto need = [&](bool present, const QString& what) {
        if (!present)
            missing << what;
    };
    for (const ActionSpec& spec : RibbonActionSpecs()) {
        need(vocabularyObjects.contains(spec.name), QStringLiteral("history object ") + spec.name);
        need(HasCommandIcon(spec.name), QStringLiteral("icon ") + spec.name);
        const PageMode* mode = FindPageMode(spec.name);
        // The exports open a dialog of their own; every other page command shows its page by its mode.
        if (spec.pageCommand && !spec.name.endsWith(QLatin1String("XML"), Qt::CaseInsensitive))
            need(mode != nullptr, QStringLiteral("page mode ") + spec.name);
        if (mode) {
            const DockedPage* page = main()->Page(mode->page);
            need(page != nullptr, QStringLiteral("page ") + mode->page + QStringLiteral(" of ") + spec.name);
            for (const QStringList* parts : {&mode->shown, &mode->hidden})
                for (const QString& part : *parts)
                    need(!page || page->Part(part), QStringLiteral("part ") + mode->page + u':' + part);
        }
    }
    for (const QString& name : HistoryObjectNames())
        need(vocabularyObjects.contains(name), QStringLiteral("history object ") + name);
    for (const QString& name : HistoryOperationNames())
        need(vocabularyOperations.contains(name), QStringLiteral("history operation ") + name);

    const QStringList exports{HistoryOp::ExportExcel, HistoryOp::SaveXML, HistoryOp::SaveSCXML, HistoryOp::SaveIERXML,
                              HistoryOp::SaveFDXML};
    for (const QString& pageName : main()->PageNames()) {
        DockedPage* page = main()->Page(pageName);
        auto* widget = dynamic_cast<QWidget*>(page);
        ASSERT_NE(widget, nullptr) << pageName.toStdString();
        const PageIdleRow* idle = FindPageIdleRow(pageName);
        auto hasRule = [&](const QString& part) {
            return idle
                && std::any_of(idle->rules.begin(), idle->rules.end(),
                               [&](const IdlePartRule& r) { return r.part == part && !r.pressed; });
        };
        if (idle)
            for (const IdlePartRule& rule : idle->rules)
                need(page->Part(rule.part) != nullptr, QStringLiteral("part ") + pageName + u':' + rule.part);
        for (QToolButton* button : widget->findChildren<QToolButton*>()) {
            const QString name = button->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || qobject_cast<QTabBar*>(button->parentWidget()))
                continue;
            need(HasCommandIcon(name), QStringLiteral("icon ") + pageName + u':' + name);
            // A button that changes data (it writes history and is no export) is enabled by a rule.
            if (HistoryOperationNames().contains(name) && !exports.contains(name))
                need(hasRule(name), QStringLiteral("enabling ") + pageName + u':' + name);
        }
    }
    EXPECT_EQ(missing, QStringList()) << missing.join(u'\n').toStdString();
}
