// The pages the program registers, walked as the program makes them: no
// button is shown with nothing behind it.
#include "ProgramPages.h"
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
