// The LandValuation binding: the document as the register export fills it,
// and every class once, parsed back.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "xml_bindings/STD_Cadastral_Cost2.h"

namespace {

// Header and one parcel, filled in the order the register export uses; the
// parcel through the generic node operations.
IXMLLandValuation ExportLikeDocument(bool withRecipient)
{
    IXMLLandValuation root = NewLandValuation();
    IXMLLandValuation_eDocument doc = root->Get_eDocument();
    // The order of these calls is the attribute order in the expected text of
    // DocumentAsTheExportFillsIt.
    doc->Set_CodeType("014");
    doc->Set_Date("2026-12-12");
    doc->Set_Version("02");
    IXMLLandValuation_eDocument_Sender sender = doc->Get_Sender();
    sender->Set_Name(QStringLiteral("Исполнитель"));
    sender->Set_Date_Upload("2026-12-12");
    // The getter itself creates the Recipient element, so it must not be called at all when there
    // is no recipient. Calling it and setting nothing would still leave an empty element.
    if (withRecipient)
        doc->Get_Recipient()->Set_Name(QStringLiteral("Росреестр"));
    IXMLLandValuation_Package_Federal federal = root->Get_Package()->Get_Federal();
    federal->Set_CadastralNumber("00");
    IXMLtCadastral_Region region = federal->Get_Cadastral_Regions()->Add();
    region->Set_CadastralNumber("01");
    IXMLtCadastr_District district = region->Get_Cadastral_Districts()->Add();
    district->Set_CadastralNumber("01:05");
    // Held as a plain IXMLNode, so what follows uses attribute and tag names as text.
    // ParcelsReachedGenericallyAreOfTheRegisteredClasses later reads the same parcel through its
    // typed interface.
    IXMLNode parcel = district->Get_Parcels()->Add();
    parcel->SetAttribute("CadastralNumber", "01:05:0100001:17");
    // Looking up a child by a name that isn't there yet creates it. The specific cost is requested
    // before the total cost, and that sets their order in the XML.
    IXMLNode payments = parcel->ChildNodes("Ground_Payments");
    IXMLNode specific = payments->ChildNodes("Specific_CadastralCost");
    specific->SetAttribute("Value", "12.50");
    specific->SetAttribute("Unit", "1002");
    IXMLNode cost = payments->ChildNodes("CadastralCost");
    cost->SetAttribute("Value", "15000.00");
    cost->SetAttribute("Unit", "383");
    return root;
}

} // namespace

TEST(LandValuation, DocumentAsTheExportFillsIt)
{
    // Checks the exact text, as the order of elements and attributes is part of what the test
    // fixes. The raw string pieces are joined without spaces or line breaks, matching the
    // unformatted output.
    EXPECT_EQ(ExportLikeDocument(true)->XMLUtf8(),
              R"(<LandValuation><eDocument CodeType="014" Date="2026-12-12" Version="02">)"
              R"(<Sender Name="Исполнитель" Date_Upload="2026-12-12"/><Recipient Name="Росреестр"/></eDocument>)"
              R"(<Package><Federal CadastralNumber="00"><Cadastral_Regions><Cadastral_Region CadastralNumber="01">)"
              R"(<Cadastral_Districts><Cadastral_District CadastralNumber="01:05"><Parcels>)"
              R"(<Parcel CadastralNumber="01:05:0100001:17"><Ground_Payments>)"
              R"(<Specific_CadastralCost Value="12.50" Unit="1002"/><CadastralCost Value="15000.00" Unit="383"/>)"
              R"(</Ground_Payments></Parcel></Parcels></Cadastral_District></Cadastral_Districts>)"
              R"(</Cadastral_Region></Cadastral_Regions></Federal></Package></LandValuation>)");
}

TEST(LandValuation, NoRecipientElementWithoutRecipient)
{
    pugi::xml_document parsed;
    // pugixml copies the text it loads, so the temporary string may go away after this call.
    // Without a parsed document the check below would prove nothing, hence the ASSERT.
    ASSERT_TRUE(parsed.load_string(ExportLikeDocument(false)->XMLUtf8().c_str()));
    // A missing node comes back from pugixml as an empty handle that converts to false.
    EXPECT_FALSE(parsed.child("LandValuation").child("eDocument").child("Recipient"));
}

TEST(LandValuation, ParcelsReachedGenericallyAreOfTheRegisteredClasses)
{
    IXMLLandValuation root = ExportLikeDocument(true);
    IXMLtCadastr_District district
        = root->Get_Package()->Get_Federal()->Get_Cadastral_Regions()->Get_Item(0)->Get_Cadastral_Districts()->Get_Item(
            0);
    // The parcel was filled by tag and attribute names alone, yet the element has to be of the
    // registered class for this typed handle to be usable.
    IXMLtParcel parcel = district->Get_Parcels()->Get_Item(0);
    ASSERT_TRUE(parcel);
    EXPECT_EQ(parcel->Get_CadastralNumber(), "01:05:0100001:17");
    IXMLtGroundPayment specific = parcel->Get_Ground_Payments()->Get_Specific_CadastralCost();
    IXMLtGroundPayment cost = parcel->Get_Ground_Payments()->Get_CadastralCost();
    // Both costs share one class and differ by tag, so the getters must lead to two separate
    // elements: unit 1002 belongs to the first and value 15000.00 to the second.
    EXPECT_FALSE(specific == cost);
    EXPECT_EQ(specific->Get_Unit(), "1002");
    EXPECT_EQ(cost->Get_Value(), "15000.00");
}

// Every class and accessor once; the text parsed back by pugixml.
TEST(LandValuation, EveryClassOnceRoundTrip)
{
    IXMLLandValuation root = NewLandValuation();
    IXMLLandValuation_eDocument doc = root->Get_eDocument();
    // Pairs each setter with the attribute it must write. The table serves twice, to fill the
    // element and to check the parsed text, so a new attribute needs one new row.
    const std::vector<std::pair<void (TXMLLandValuation_eDocument::*)(const QString&) const, const char*>> docSetters
        = {{&TXMLLandValuation_eDocument::Set_CodeType, "CodeType"},
           {&TXMLLandValuation_eDocument::Set_Date, "Date"},
           {&TXMLLandValuation_eDocument::Set_N_doc, "N_doc"},
           {&TXMLLandValuation_eDocument::Set_Name_Doc, "Name_Doc"},
           {&TXMLLandValuation_eDocument::Set_Date_Doc, "Date_Doc"},
           {&TXMLLandValuation_eDocument::Set_Version, "Version"}};
    // The value is made from the attribute name, for example "CodeType-v", so a setter that writes
    // to the wrong attribute can't go unnoticed.
    for (const auto& [set, name] : docSetters)
        ((*doc).*set)(QString::fromLatin1(name) + "-v");
    IXMLLandValuation_eDocument_Sender sender = doc->Get_Sender();
    sender->Set_Kod("k");
    sender->Set_Name("n");
    sender->Set_Date_Upload("d");
    sender->Set_Appointment("a");
    sender->Set_FIO(QStringLiteral("Иванов И. И."));
    sender->Set_E_Mail("e@x");
    sender->Set_Telephone("+7");
    IXMLLandValuation_eDocument_Recipient recipient = doc->Get_Recipient();
    recipient->Set_Kod("rk");
    recipient->Set_Name("rn");
    IXMLLandValuation_Package_Federal federal = root->Get_Package()->Get_Federal();
    federal->Set_CadastralNumber("00");
    // Insert(0) is valid on an empty list and returns the new district just as Add would.
    IXMLtCadastr_District district = federal->Get_Cadastral_Regions()->Add()->Get_Cadastral_Districts()->Insert(0);
    district->Set_CadastralNumber("01:01");
    IXMLtCadastral_Block block = district->Get_Cadastral_Blocks()->Add();
    block->Set_CadastralNumber("01:01:0101001");
    IXMLtParcel parcel = block->Get_Parcels()->Add();
    parcel->Set_CadastralNumber("01:01:0101001:5");
    // The payment getters are called again for each value. They must find the existing elements,
    // or value and unit would end up on different ones.
    parcel->Get_Ground_Payments()->Get_Specific_CadastralCost()->Set_Value("1.5");
    parcel->Get_Ground_Payments()->Get_Specific_CadastralCost()->Set_Unit("1002");
    parcel->Get_Ground_Payments()->Get_CadastralCost()->Set_Value("300");
    parcel->Get_Ground_Payments()->Get_CadastralCost()->Set_Unit("383");
    // A parcel placed directly under the district, in a Parcels element separate from the one
    // inside the block. The different number tells the two apart below.
    district->Get_Parcels()->Add()->Set_CadastralNumber("01:01:0000000:9");

    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(root->XMLUtf8().c_str()));
    const pugi::xml_node e = parsed.child("LandValuation").child("eDocument");
    for (const auto& [set, name] : docSetters)
        EXPECT_EQ(std::string(e.attribute(name).value()), std::string(name) + "-v");
    EXPECT_EQ(std::string(e.child("Sender").attribute("FIO").value()), "Иванов И. И.");
    EXPECT_EQ(std::string(e.child("Sender").attribute("Telephone").value()), "+7");
    EXPECT_EQ(std::string(e.child("Recipient").attribute("Name").value()), "rn");
    // The XPath search returns the first match at any depth; this document has a single district.
    const pugi::xml_node d = parsed.select_node("//Cadastral_District").node();
    EXPECT_EQ(std::string(d.attribute("CadastralNumber").value()), "01:01");
    // Blocks and parcels both reached on one district: both present, in call order.
    EXPECT_EQ(std::string(d.first_child().name()), "Cadastral_Blocks");
    EXPECT_EQ(std::string(d.last_child().name()), "Parcels");
    // Goes down through the block, so it reaches parcel :5. The district's own parcel :9 is
    // checked separately through d.child("Parcels").
    const pugi::xml_node p = d.child("Cadastral_Blocks").child("Cadastral_Block").child("Parcels").child("Parcel");
    EXPECT_EQ(std::string(p.attribute("CadastralNumber").value()), "01:01:0101001:5");
    EXPECT_EQ(std::string(p.child("Ground_Payments").child("CadastralCost").attribute("Unit").value()), "383");
    EXPECT_EQ(std::string(d.child("Parcels").child("Parcel").attribute("CadastralNumber").value()), "01:01:0000000:9");

    // Read back through the typed getters.
    EXPECT_EQ(sender->Get_Appointment(), "a");
    EXPECT_EQ(recipient->Get_Kod(), "rk");
    EXPECT_EQ(federal->Get_CadastralNumber(), "00");
    EXPECT_EQ(block->Get_CadastralNumber(), "01:01:0101001");
    EXPECT_EQ(parcel->Get_Ground_Payments()->Get_Specific_CadastralCost()->Get_Value(), "1.5");
    // Counts the block's parcels alone: the one added directly to the district must not be
    // included.
    EXPECT_EQ(district->Get_Cadastral_Blocks()->Get_Item(0)->Get_Parcels()->Count(), 1);
}

TEST(LandValuation, RegionsAddedInCallOrderWithoutAttributes)
{
    // The root is a temporary that ends with this statement, so the list handle must stay usable
    // without it.
    IXMLLandValuation_Package_Federal_Cadastral_Regions regions
        = NewLandValuation()->Get_Package()->Get_Federal()->Get_Cadastral_Regions();
    // An added region has no attributes until one is set, so it is written as a bare element and
    // still keeps its place before "02".
    regions->Add();
    regions->Add()->Set_CadastralNumber("02");
    EXPECT_EQ(regions->XMLUtf8(),
              R"(<Cadastral_Regions><Cadastral_Region/><Cadastral_Region CadastralNumber="02"/></Cadastral_Regions>)");
}
