// The interact_entry_realty binding: text and boolean elements, repeated tags
// under different parents, the document of the realty-entry export.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "xml_bindings/interact_entry_realty_v01.h"

// Builds interact_entry_realty documents through the typed binding handles and compares the
// written text, or the values read back, with exact expectations. Each test starts from
// Newinteract_entry_realty() and walks down with Get_ calls, which make the element they name when
// it is absent, so the order of calls in a test is the order of elements in the expected text. The
// handles taken on the way share one document, so a change through one shows in the text written
// from another. The last test reads the text with pugixml, so that writing is also checked by an
// independent reader.
TEST(RealtyEntry, DocumentAsTheExportFillsIt)
{
    IXMLinteract_entry_realty root = Newinteract_entry_realty();
    root->Set_guid("4f1c2a9e-0000-4000-8000-000000000001");
    root->Set_version("01");
    // Only the two attributes have been touched, so the root is still a self-closing tag without
    // an objects element.
    EXPECT_EQ(root->XMLUtf8(), R"(<interact_entry_realty guid="4f1c2a9e-0000-4000-8000-000000000001" version="01"/>)");
    const std::pair<const char*, const char*> parcels[] = {{"01:01:0101001:1", "1500.25"}, {"01:01:0101001:2", "7"}};
    for (const auto& [number, value] : parcels) {
        // Get_objects() gives the same element on both passes, so the two objects stand under one
        // <objects>, while Add() appends a new <object> each time.
        IXMLObject object = root->Get_objects()->Add();
        object->Set_cad_number(number);
        object->Set_type("002001001000");
        object->Get_information_object()->Get_cost()->Set_value(value);
        object->Get_information_object()->Get_cost()->Set_cost_index("12.5");
        // An empty value still makes its element: the text below has <approvement_date/> between
        // cost_index and determination_date. Without this call the element would be missing from
        // the text altogether.
        object->Get_information_object()->Get_cost()->Set_approvement_date("");
        object->Get_information_object()->Get_cost()->Set_determination_date("2026-12-12");
    }
    EXPECT_EQ(root->XMLUtf8(),
              R"(<interact_entry_realty guid="4f1c2a9e-0000-4000-8000-000000000001" version="01"><objects>)"
              R"(<object><cad_number>01:01:0101001:1</cad_number><type>002001001000</type><information_object><cost>)"
              R"(<value>1500.25</value><cost_index>12.5</cost_index><approvement_date/>)"
              R"(<determination_date>2026-12-12</determination_date></cost></information_object></object>)"
              R"(<object><cad_number>01:01:0101001:2</cad_number><type>002001001000</type><information_object><cost>)"
              R"(<value>7</value><cost_index>12.5</cost_index><approvement_date/>)"
              R"(<determination_date>2026-12-12</determination_date></cost></information_object></object>)"
              R"(</objects></interact_entry_realty>)");
    // Positions count from 0, so 1 is the second parcel.
    EXPECT_EQ(root->Get_objects()->Get_Item(1)->Get_cad_number(), "01:01:0101001:2");
}

TEST(RealtyEntry, BooleanElements)
{
    // No variable holds the root here; the handle of the deep element is enough to keep the
    // document alive.
    IXMLCulturalHeritage heritage
        = Newinteract_entry_realty()->Get_objects()->Add()->Get_information_object()->Get_cultural_heritage();
    // The second call overwrites the element made by the first, so the text below holds a single
    // <exclusion>.
    heritage->Set_exclusion(true);
    heritage->Set_exclusion(false);
    EXPECT_FALSE(heritage->Get_exclusion());
    // An empty element does not convert, and the read leaves the element.
    EXPECT_THROW(heritage->Get_refusial(), EVariantTypeCastError);
    // Get_refusial() made the empty element before its conversion threw, which is why <refusial/>
    // stands here although nothing has set it.
    EXPECT_EQ(heritage->XMLUtf8(), "<cultural_heritage><exclusion>false</exclusion><refusial/></cultural_heritage>");
    // Any letter case reads back; another word does not convert.
    for (const auto& [text, value] : {std::pair{"TRUE", true}, {"False", false}, {"1", true}}) {
        // The text goes in through the untyped child node, because Set_refusial is given a boolean
        // and has no way to ask for a particular spelling.
        heritage->ChildNodes("refusial")->SetText(text);
        EXPECT_EQ(heritage->Get_refusial(), value) << text;
    }
    // The Russian word for yes is refused like any other text: the conversion does not follow the
    // user's language.
    heritage->ChildNodes("refusial")->SetText(QStringLiteral("да"));
    EXPECT_THROW(heritage->Get_refusial(), EVariantTypeCastError);
    // The boolean element of a second class. It lies inside a collection, so Add() has to make the
    // event before the mark can be set.
    IXMLSupervisionEvent event = Newinteract_entry_realty()
                                     ->Get_objects()
                                     ->Add()
                                     ->Get_information_object()
                                     ->Get_government_land_supervision()
                                     ->Get_supervision_events()
                                     ->Add();
    event->Set_elimination_mark(true);
    EXPECT_TRUE(event->Get_elimination_mark());
}

// The tag type occurs under object and category, and reg_number under included and assignment.
// Each must be found through its parent and not by its name alone, otherwise a write to one would
// show up in the other.
TEST(RealtyEntry, SameTagsUnderDifferentParentsAreDistinct)
{
    IXMLObject object = Newinteract_entry_realty()->Get_objects()->Add();
    // Reading a missing text element returns an empty string and adds the element. Since this is
    // the first access, <cad_number/> stands before <type> in the text below.
    EXPECT_EQ(object->Get_cad_number(), "");
    object->Set_type("object-type");
    IXMLObject_information_object info = object->Get_information_object();
    info->Get_category()->Set_type("category-type");
    info->Get_forest()->Set_permitted_use("forest use");
    IXMLCulturalHeritage heritage = info->Get_cultural_heritage();
    heritage->Get_included()->Set_reg_number("1");
    // The two elements have the same class, so only the comparison of nodes can tell them apart.
    // The call also makes the assignment element, after included.
    EXPECT_FALSE(heritage->Get_included() == heritage->Get_assignment());
    // Shows that the "1" stored under included did not reach assignment, and adds the empty
    // <reg_number/> expected there.
    EXPECT_EQ(heritage->Get_assignment()->Get_reg_number(), "");
    EXPECT_EQ(object->Get_type(), "object-type");
    EXPECT_EQ(info->Get_category()->Get_type(), "category-type");
    EXPECT_EQ(
        object->XMLUtf8(),
        "<object><cad_number/><type>object-type</type><information_object>"
        "<category><type>category-type</type></category><forest><permitted_use>forest use</permitted_use></forest>"
        "<cultural_heritage><included><reg_number>1</reg_number></included>"
        "<assignment><reg_number/></assignment></cultural_heritage></information_object></object>");
}

// Elements are not sorted into a schema order: here type precedes cad_number, the reverse of the
// first test. A caller that needs a fixed order has to make its calls in that order.
TEST(RealtyEntry, TypeBeforeNumberWhenSetFirst)
{
    IXMLObject object = Newinteract_entry_realty()->Get_objects()->Add();
    object->Set_type("t");
    object->Set_cad_number("n");
    EXPECT_EQ(object->XMLUtf8(), "<object><type>t</type><cad_number>n</cad_number></object>");
}

// Every class and accessor once; the text parsed back by pugixml.
TEST(RealtyEntry, EveryClassOnceRoundTrip)
{
    IXMLinteract_entry_realty root = Newinteract_entry_realty();
    root->Set_guid("g");
    root->Set_version("01");
    // Position 0 is allowed in an empty collection and gives the first item, as Add() would.
    IXMLObject object = root->Get_objects()->Insert(0);
    object->Set_cad_number("c");
    object->Set_type("t");
    IXMLObject_information_object info = object->Get_information_object();
    IXMLAllowedUse_permitted_use_established use = info->Get_permitted_use()->Get_permitted_use_established();
    use->Set_by_document("doc");
    use->Set_land_use("land");
    info->Get_category()->Set_type("003");
    IXMLCulturalHeritage heritage = info->Get_cultural_heritage();
    // Both elements share one class, so one loop fills them. A braced list is evaluated from left
    // to right, so included is made before assignment.
    for (const IXMLRegCultural& reg : {heritage->Get_included(), heritage->Get_assignment()}) {
        reg->Set_reg_number("r");
        reg->Set_kind_object("k");
        reg->Set_name_object(QStringLiteral("Храм"));
        reg->Set_requirements_ensure("q");
    }
    heritage->Set_exclusion(true);
    heritage->Set_refusial(false);
    info->Get_params()->Set_purpose("p");
    IXMLCost cost = info->Get_cost();
    cost->Set_value("1");
    cost->Set_cost_index("2");
    cost->Set_approvement_date("3");
    cost->Set_determination_date("4");
    IXMLForest forest = info->Get_forest();
    forest->Set_forestry("f");
    // The handle of the quarter is dropped at once, but the element stays in the document and is
    // read back at position 0 further down.
    forest->Get_forest_quarters()->Add()->Set_number("12");
    forest->Set_forest_purpose("fp");
    forest->Set_forest_category("fc");
    forest->Set_permitted_use("pu");
    IXMLOldNumbers old = forest->Get_old_numbers()->Add();
    old->Set_number_type("nt");
    old->Set_number("n");
    old->Set_assignment_date("ad");
    old->Set_assigner("as");
    IXMLSupervisionEvent event = info->Get_government_land_supervision()->Get_supervision_events()->Add();
    event->Set_agency("ag");
    event->Set_event_name("en");
    event->Set_inspection_end("ie");
    event->Set_elimination_mark(false);
    event->Set_elimination_agency("ea");
    event->Set_results("res");

    pugi::xml_document parsed;
    // An assertion that ends the test, because after a failed parse every lookup below would only
    // repeat the same failure.
    ASSERT_TRUE(parsed.load_string(root->XMLUtf8().c_str()));
    const pugi::xml_node o = parsed.child("interact_entry_realty").child("objects").child("object");
    const pugi::xml_node i = o.child("information_object");
    // In pugixml a path that leads nowhere gives a null node whose text is "", so a missing
    // element fails its comparison and does not crash the test.
    auto text
        = [](pugi::xml_node n, const char* path) { return std::string(n.first_element_by_path(path).text().get()); };
    EXPECT_EQ(std::string(parsed.child("interact_entry_realty").attribute("version").value()), "01");
    EXPECT_EQ(text(o, "type"), "t");
    EXPECT_EQ(text(i, "permitted_use/permitted_use_established/land_use"), "land");
    EXPECT_EQ(text(i, "category/type"), "003");
    EXPECT_EQ(text(i, "cultural_heritage/assignment/name_object"), "Храм");
    EXPECT_EQ(text(i, "cultural_heritage/exclusion"), "true");
    EXPECT_EQ(text(i, "cultural_heritage/refusial"), "false");
    EXPECT_EQ(text(i, "params/purpose"), "p");
    EXPECT_EQ(text(i, "cost/determination_date"), "4");
    EXPECT_EQ(text(i, "forest/forest_quarters/forest_quarter/number"), "12");
    EXPECT_EQ(text(i, "forest/old_numbers/old_number/assigner"), "as");
    EXPECT_EQ(text(i, "forest/permitted_use"), "pu");
    EXPECT_EQ(text(i, "government_land_supervision/supervision_events/supervision_event/results"), "res");
    EXPECT_EQ(text(i, "government_land_supervision/supervision_events/supervision_event/elimination_mark"), "false");
    // Element order in forest follows the calls.
    std::string order;
    // A blank follows each name, so the expected string ends in one. The name old_numbers comes
    // last because Get_old_numbers() was first called after Set_permitted_use().
    for (pugi::xml_node c : i.child("forest").children())
        order += std::string(c.name()) + " ";
    EXPECT_EQ(order, "forestry forest_quarters forest_purpose forest_category permitted_use old_numbers ");

    // The handles taken while filling still read their elements after the whole document has been
    // written out.
    EXPECT_EQ(use->Get_by_document(), "doc");
    EXPECT_EQ(heritage->Get_included()->Get_kind_object(), "k");
    EXPECT_TRUE(heritage->Get_exclusion());
    EXPECT_EQ(cost->Get_cost_index(), "2");
    EXPECT_EQ(forest->Get_forest_quarters()->Get_Item(0)->Get_number(), "12");
    EXPECT_EQ(forest->Get_old_numbers()->Get_Item(0)->Get_number_type(), "nt");
    EXPECT_EQ(event->Get_agency(), "ag");
    EXPECT_FALSE(event->Get_elimination_mark());
}
