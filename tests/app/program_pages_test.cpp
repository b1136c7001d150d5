// The pages the program registers, walked as the program makes them: no
// button is shown with nothing behind it.
#include "ProgramPages.h"
#include "grid/CommandIcons.h"
#include <QTabBar>
#include <QToolButton>
#include "ShellFixture.h"
#include "parcels/ParcelsPage.h"
#include "shell/app/PageContracts.h"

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
