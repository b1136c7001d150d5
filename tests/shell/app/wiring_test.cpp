// The parts joined at start: the address texts of the datasets come from the
// address tree, the cost formats of the project reach every dataset.
#include "ShellFixture.h"
#include "parcels/ParcelsData.h"

#include "shell/app/DataModuleBackend.h"
#include "shell/data/Tdm.h"
#include "shell/kladr/formTreeKLADR.h"
#include "soil_valuation/SoilValuationData.h"

// Two parcels, one with a code taken from the loaded tree and one with a code expected to be
// absent from it, show both outcomes for the KLADRAddress field.
TEST_F(ShellFixture, AddressColumnsShowTheTextsOfTheAddressTree)
{
    const QString path = copyTemplate(QStringLiteral("address.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    const KladrAddressTree& tree = objects->tree->Model();
    // NodeAt(1) below needs at least two nodes, so the test stops here if the tree holds fewer.
    ASSERT_GT(tree.Count(), 1);
    const QString district = tree.NodeAt(1).code;
    const QString address = objects->tree->GetAddressByCode(district);
    // The unknown code must later give an empty text, so an empty address here would make the two
    // outcomes look alike.
    ASSERT_FALSE(address.isEmpty());

    Tdm* module = static_cast<DataModuleBackend*>(backend())->Module();
    module->ExecuteCommand(QStringLiteral("INSERT INTO Parcels (CadastralNo2, Area, KLADR, CalcNo) VALUES "
                                          "('1:1:1:1', 10, ?, 1), ('1:1:1:2', 10, '0199999999999', 1)"),
                           {district});
    module->ExecuteCommand(QStringLiteral("INSERT INTO Zors (Name, KLADR) VALUES ('Колхоз', ?)"), {district});
    DataSet* parcels = ParcelData(*module).adsParcels;
    parcels->open();
    ASSERT_EQ(parcels->recordCount(), 2);
    EXPECT_EQ(parcels->fieldByName(QStringLiteral("KLADRAddress"))->asString(), address);
    parcels->next();
    EXPECT_EQ(parcels->fieldByName(QStringLiteral("KLADRAddress"))->asString(), QString()); // not in the tree
    DataSet* zors = SoilData(*module).adqZors;
    // The dataset is closed before its statement is replaced, and the new one reads Zors without a
    // condition, so the single row inserted above is found.
    zors->close();
    zors->setSql(QStringLiteral("SELECT * FROM Zors"));
    zors->open();
    EXPECT_EQ(zors->fieldByName(QStringLiteral("KLADRAddress"))->asString(), address);
}
