// The cadastral cost dictionary binding: the document of the dictionary export,
// the land categories, the capital-construction branch, classes by parent and
// insert positions counted over all children of the holding element.
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "xml_bindings/Cadastral_Cost_Dictionary.h"

namespace {

using Dictionary = IXMLCadastral_Cost_Dictionary;

// The names of an element's children, in document order.
std::string ChildNames(const IXMLNode& node)
{
    // Reparses the node's own serialized text with pugixml, so the order comes from the written
    // XML and not from the binding's lists. The load result isn't checked: text that fails to
    // parse as an element gives an empty string, the same result as an element without children.
    pugi::xml_document d;
    d.load_string(node->XMLUtf8().c_str());
    std::string names;
    // The separator is empty while names is still empty, so one child gives "District" and two
    // give "District RegionRF", with no space at either end.
    for (pugi::xml_node c : d.document_element().children())
        names += std::string(names.empty() ? "" : " ") + c.name();
    return names;
}

// Used both to fill the elements and to build the expected text, so the two can't drift apart.
// Both loops run to a fixed 6; adding or removing a code means changing them too.
const char* const kGroupCodes[]
    = {"232001001000", "232001002000", "232001003000", "232001004000", "232001005000", "232001006000"};

// Six groups in the order of the export: Code_Group, Value_Min, Value_Average.
template <class Holder> void AddExportGroups(const Holder& holder, const char* min2, const char* average2)
{
    // Only the group at index 1, code 232001002000, takes the caller's values; the other five get
    // "0". Holder can be any element whose Add() returns a group with these three setters, here
    // the agricultural District and RegionRF.
    for (int i = 0; i < 6; ++i) {
        auto group = holder->Add();
        // Attributes are written in the order they are first set, so these three calls must keep
        // the order used in ExportGroupsText.
        group->Set_Code_Group(kGroupCodes[i]);
        group->Set_Value_Min(i == 1 ? min2 : "0");
        group->Set_Value_Average(i == 1 ? average2 : "0");
    }
}

// Builds by hand the text AddExportGroups should produce for the same two arguments. It doesn't
// use the binding, so a wrong tag, attribute or order there shows up as a difference.
std::string ExportGroupsText(const char* min2, const char* average2)
{
    std::string text;
    // The same index 1 rule as in AddExportGroups: for "12.50" and "15.00" the second group reads
    // Value_Min="12.50" Value_Average="15.00", and the others have "0" in both.
    for (int i = 0; i < 6; ++i)
        text += std::string("<Group Code_Group=\"") + kGroupCodes[i] + "\" Value_Min=\"" + (i == 1 ? min2 : "0")
            + "\" Value_Average=\"" + (i == 1 ? average2 : "0") + "\"/>";
    return text;
}

} // namespace

// Fills the document strictly in the order of the expected text, since elements and attributes
// land in the XML in call order. Moving a setter or a getter that creates an element changes the
// text and breaks the comparison.
TEST(CostDictionary, DocumentOfTheDictionaryExportWithEveryLandCategory)
{
    // A new document is a bare root: Package and eDocument appear when their getters are first
    // called.
    Dictionary root = NewCadastral_Cost_Dictionary();
    EXPECT_EQ(root->XMLUtf8(), "<Cadastral_Cost_Dictionary/>");
    // Header, every value written even when empty.
    IXMLCadastral_Cost_Dictionary_eDocument doc = root->Get_eDocument();
    doc->Set_CodeType("004");
    doc->Set_Version("03");
    IXMLCadastral_Cost_Dictionary_eDocument_Sender sender = doc->Get_Sender();
    // Setting an empty string still writes the attribute, so the expected Sender begins with
    // Kod="".
    sender->Set_Kod("");
    sender->Set_Name(QStringLiteral("ГБУ «Центр оценки»"));
    sender->Set_Date_Upload("12.12.2026");
    sender->Set_Appointment(QStringLiteral("Директор"));
    sender->Set_FIO(QStringLiteral("Петров П. П."));
    sender->Set_E_Mail("a@b.ru");
    sender->Set_Telephone("8 (8772) 00-00-00");
    // Get_Recipient is called twice, yet the expected text has one Recipient with both attributes:
    // the first call creates the element and the second finds it.
    doc->Get_Recipient()->Set_Kod("1");
    doc->Get_Recipient()->Set_Name(QStringLiteral("Росреестр"));
    // The agricultural category as the export fills it: districts, then the region.
    IXMLCadastral_Cost_Dictionary_Package package = root->Get_Package();
    IXMLCadastral_Cost_Dictionary_Package_Agricultural_Earth agricultural = package->Get_Agricultural_Earth();
    // Get_District returns a list, and the District element itself comes from Add. RegionRF below
    // is a single element that its getter creates directly.
    IXMLCadastral_Cost_Dictionary_Package_Agricultural_Earth_District district = agricultural->Get_District()->Add();
    district->Set_Code_KLADR("01002000000");
    AddExportGroups(district, "12.50", "15.00");
    IXMLCadastral_Cost_Dictionary_Package_Agricultural_Earth_RegionRF region = agricultural->Get_RegionRF();
    region->Set_Code_KLADR("01000000000");
    AddExportGroups(region, "1.00", "2.00");
    // One entry of each other category.
    auto sod = package->Get_SOD_Earth();
    auto s = sod->Get_SOD()->Add();
    s->Set_Code_KLADR("1");
    s->Set_Name(QStringLiteral("СНТ"));
    s->Set_Type("t");
    s->Set_Value_Average("3");
    // Districts of this category carry their value themselves, without Group children, so one Add
    // is enough before the setter.
    sod->Get_District()->Add()->Set_Value_Average("4");
    // Here Get_RegionRF is a list and Add makes a RegionRF. In the settlement, industrial,
    // protected and water categories the same chain makes a Group inside a single RegionRF, so
    // equal-looking calls write at different depths.
    sod->Get_RegionRF()->Add()->Set_Type("r");
    auto settlement = package->Get_Settlement_Earth();
    auto block = settlement->Get_Cadastral_Block()->Add();
    block->Set_Cadastral_Number("01:08:0000001");
    // Add on the block element itself creates a Group inside it, while the Add on the list above
    // created the block.
    block->Add()->Set_Value_Average("5");
    // The first Add creates the District in the list, the second a Group in that District.
    settlement->Get_District()->Add()->Add()->Set_Code_Group("g");
    settlement->Get_RegionRF()->Add()->Set_Value_Average("6");
    auto industrial = package->Get_Industrial_Earth();
    industrial->Get_District()->Add()->Add()->Set_Value_Min("7");
    industrial->Get_RegionRF()->Add()->Set_Value_Min("8");
    package->Get_Protected_Earth()->Get_District()->Add()->Add()->Set_Code_Group("p");
    package->Get_Protected_Earth()->Get_RegionRF()->Add()->Set_Code_Group("q");
    auto forest = package->Get_Forest_Earth();
    auto forestry = forest->Get_Forestry()->Add();
    forestry->Set_Code_KLADR("2");
    forestry->Set_Name(QStringLiteral("Лесничество"));
    forestry->Set_Value_Average("0.5");
    // The forest region is a single element holding its average directly, so there is no Add
    // between the getter and the setter.
    forest->Get_RegionRF()->Set_Value_Average("0.6");
    package->Get_Water_Earth()->Get_District()->Add()->Add()->Set_Value_Average("9");
    package->Get_Water_Earth()->Get_RegionRF()->Add()->Set_Value_Average("10");

    // Compares the whole text at once, so an extra empty element, a changed attribute order or
    // altered Cyrillic text fails as surely as a wrong value.
    EXPECT_EQ(root->XMLUtf8(),
              "<Cadastral_Cost_Dictionary><eDocument CodeType=\"004\" Version=\"03\">"
              "<Sender Kod=\"\" Name=\"ГБУ «Центр оценки»\" Date_Upload=\"12.12.2026\" Appointment=\"Директор\" "
              "FIO=\"Петров П. П.\" E_Mail=\"a@b.ru\" Telephone=\"8 (8772) 00-00-00\"/>"
              "<Recipient Kod=\"1\" Name=\"Росреестр\"/></eDocument>"
              "<Package><Agricultural_Earth><District Code_KLADR=\"01002000000\">"
                  + ExportGroupsText("12.50", "15.00") + "</District><RegionRF Code_KLADR=\"01000000000\">"
                  + ExportGroupsText("1.00", "2.00")
                  + "</RegionRF></Agricultural_Earth>"
                    "<SOD_Earth><SOD Code_KLADR=\"1\" Name=\"СНТ\" Type=\"t\" Value_Average=\"3\"/>"
                    "<District Value_Average=\"4\"/><RegionRF Type=\"r\"/></SOD_Earth>"
                    "<Settlement_Earth><Cadastral_Block Cadastral_Number=\"01:08:0000001\"><Group Value_Average=\"5\"/>"
                    "</Cadastral_Block><District><Group Code_Group=\"g\"/></District>"
                    "<RegionRF><Group Value_Average=\"6\"/></RegionRF></Settlement_Earth>"
                    "<Industrial_Earth><District><Group Value_Min=\"7\"/></District>"
                    "<RegionRF><Group Value_Min=\"8\"/></RegionRF></Industrial_Earth>"
                    "<Protected_Earth><District><Group Code_Group=\"p\"/></District>"
                    "<RegionRF><Group Code_Group=\"q\"/></RegionRF></Protected_Earth>"
                    "<Forest_Earth><Forestry Code_KLADR=\"2\" Name=\"Лесничество\" Value_Average=\"0.5\"/>"
                    "<RegionRF Value_Average=\"0.6\"/></Forest_Earth>"
                    "<Water_Earth><District><Group Value_Average=\"9\"/></District>"
                    "<RegionRF><Group Value_Average=\"10\"/></RegionRF></Water_Earth>"
                    "</Package></Cadastral_Cost_Dictionary>");
    // The readers give back what was set.
    EXPECT_EQ(doc->Get_Version(), "03");
    EXPECT_EQ(sender->Get_Telephone(), "8 (8772) 00-00-00");
    // Group index 1 is the one AddExportGroups gave the special minimum; any other index would
    // return "0".
    EXPECT_EQ(agricultural->Get_District()->Get_Item(0)->Get_Group(1)->Get_Value_Min(), "12.50");
    EXPECT_EQ(forest->Get_Forestry()->Get_Item(0)->Get_Name(), QStringLiteral("Лесничество"));
    EXPECT_EQ(sod->Get_SOD()->Get_Item(0)->Get_Type(), "t");
}

// Shows the side effects of getters: they create missing elements, and reading a missing attribute
// adds it with an empty value.
TEST(CostDictionary, FrameReadersAndTheOKSGetter)
{
    Dictionary root = NewCadastral_Cost_Dictionary();
    // Package is reached before eDocument on purpose: the expected text has them in that order, so
    // children follow the order of first access and not a fixed schema order.
    IXMLCadastral_Cost_Dictionary_Package package = root->Get_Package();
    IXMLCadastral_Cost_Dictionary_eDocument doc = root->Get_eDocument();
    // A second call must give back the same element and not add another eDocument.
    EXPECT_TRUE(root->Get_eDocument() == doc);
    // This read is what puts CodeType="" into the text below, as nothing in the test sets that
    // attribute. It also comes before the Version calls, which places it first.
    EXPECT_EQ(doc->Get_CodeType(), "");
    doc->Set_Version("02");
    // Overwriting a value with an empty string keeps the attribute: the result is Version="", not
    // an element without Version.
    doc->Set_Version("");
    // Nothing is added to OKS, so the getter alone accounts for the <OKS/> in the expected text.
    IXMLCadastral_Cost_Dictionary_Package_OKS oks = package->Get_OKS();
    ASSERT_TRUE(oks);
    EXPECT_EQ(root->XMLUtf8(),
              "<Cadastral_Cost_Dictionary><Package><OKS/></Package>"
              "<eDocument CodeType=\"\" Version=\"\"/></Cadastral_Cost_Dictionary>");
}

// The categories whose districts and region hold groups: the same behaviour
// for each, with the group attributes each has.
template <class Earth> void CheckDistrictRegionShape(const Earth& earth, bool hasValueMin)
{
    using RegionGroup = typename decltype(earth->Get_RegionRF()->Add())::element_type;
    using DistrictGroup = typename decltype(earth->Get_District()->Add()->Add())::element_type;
    // In a template, a requires expression on a dependent type gives false when the setter doesn't
    // exist instead of failing to compile. That lets one function cover groups with and without
    // Value_Min, and makes a setter added to or lost from a class show up as a test failure.
    constexpr bool districtGroupHasMin = requires(const DistrictGroup& g)
    {
        g.Set_Value_Min(QString());
    };
    constexpr bool regionGroupHasMin = requires(const RegionGroup& g)
    {
        g.Set_Value_Min(QString());
    };
    // Both group classes of a category must agree with the flag: true for agricultural and
    // industrial land, false for the protected, water and settlement categories.
    EXPECT_EQ(districtGroupHasMin, hasValueMin);
    EXPECT_EQ(regionGroupHasMin, hasValueMin);

    auto districts = earth->Get_District();
    // Asking again returns the same list object, so a caller may hold it or fetch it anew.
    EXPECT_TRUE(earth->Get_District() == districts);
    EXPECT_EQ(districts->Count(), 0);
    EXPECT_EQ(earth->XMLUtf8().find("<District"), std::string::npos); // the list creates nothing
    // Creates RegionRF before any District exists. This order matters: it makes RegionRF the first
    // child, so the Insert(0) below has something other than a District to go in front of.
    auto region = earth->Get_RegionRF();
    region->Set_Code_KLADR("region");
    districts->Add()->Set_Code_KLADR("second");
    districts->Insert(0)->Set_Code_KLADR("first"); // before RegionRF: the position counts all children
    // RegionRF came first, "second" was appended after it, then "first" went to position 0 of all
    // children.
    EXPECT_EQ(ChildNames(earth), "District RegionRF District");
    EXPECT_EQ(districts->Count(), 2);
    // Item indexes skip RegionRF: item 0 is "first" and item 1 is "second", although "second" is
    // the third child of the element.
    EXPECT_EQ(districts->Get_Item(0)->Get_Code_KLADR(), "first");
    // With two districts the valid indexes are 0 and 1, so an index equal to the count already
    // throws.
    EXPECT_THROW(districts->Get_Item(2), EListError);

    // Takes the district named "second", which has no groups yet, so the group indexes below start
    // from an empty element.
    auto district = districts->Get_Item(1);
    district->Add()->Set_Value_Average("b");
    district->Add()->Set_Value_Average("c");
    // Groups b and c are already there, so inserting at 0 gives a, b, c: index 0 is the inserted
    // group, index 2 is c, and index 3 throws.
    auto inserted = district->Insert(0);
    inserted->Set_Value_Average("a");
    EXPECT_TRUE(district->Get_Group(0) == inserted);
    EXPECT_EQ(district->Get_Group(2)->Get_Value_Average(), "c");
    EXPECT_THROW(district->Get_Group(3), EListError);
    // The group class follows the parent.
    auto regionGroup = region->Add();
    // Both elements have the tag Group but sit under different parents. The class must come from
    // the parent, so neither group may pass for the other's class.
    EXPECT_TRUE(Supports<DistrictGroup>(inserted));
    EXPECT_FALSE(Supports<RegionGroup>(inserted));
    EXPECT_FALSE(Supports<DistrictGroup>(regionGroup));
    EXPECT_EQ(region->Count(), 1);
}

TEST(CostDictionary, CategoriesWithDistrictsRegionAndGroups)
{
    // Each category has its own C++ type, so the lambdas hide that type behind one std::function
    // signature. Every row instantiates CheckDistrictRegionShape separately, which is why the flag
    // has to match the group classes of that category.
    const std::vector<std::pair<const char*, std::function<void(const Dictionary&)>>> categories = {
        {"Agricultural_Earth",
         [](auto& d) { CheckDistrictRegionShape(d->Get_Package()->Get_Agricultural_Earth(), true); }},
        {"Industrial_Earth", [](auto& d) { CheckDistrictRegionShape(d->Get_Package()->Get_Industrial_Earth(), true); }},
        {"Protected_Earth", [](auto& d) { CheckDistrictRegionShape(d->Get_Package()->Get_Protected_Earth(), false); }},
        {"Water_Earth", [](auto& d) { CheckDistrictRegionShape(d->Get_Package()->Get_Water_Earth(), false); }},
        {"Settlement_Earth",
         [](auto& d) { CheckDistrictRegionShape(d->Get_Package()->Get_Settlement_Earth(), false); }},
    };
    for (const auto& [name, check] : categories) {
        SCOPED_TRACE(name);
        // A fresh document for each row: with a shared one, Package would collect the earlier
        // categories and the comparison with a single name would fail.
        Dictionary root = NewCadastral_Cost_Dictionary();
        check(root);
        // Only the category touched is in the document.
        EXPECT_EQ(ChildNames(root->Get_Package()), name);
    }
}

// Builds one element of each class in the capital-construction branch, compares the full text,
// then reads the values back. Numbers run from 1 to 15 across the value attributes, so a value
// written to the wrong place is easy to trace.
TEST(CostDictionary, EveryCapitalConstructionClassOnce)
{
    Dictionary root = NewCadastral_Cost_Dictionary();
    IXMLCadastral_Cost_Dictionary_Package_OKS oks = root->Get_Package()->Get_OKS();
    IXMLCadastral_Cost_Dictionary_Package_OKS_RegionRF region = oks->Get_RegionRF()->Add();
    region->Set_Code_KLADR("0100000000000");
    IXMLtRealty realty = region->Get_Realty()->Add();
    // Building and Flat are lists under Realty and need Add, while Construction and
    // Uncompleted_Construction are single elements made by their getters.
    IXMLtRealty_Building building = realty->Get_Building()->Add();
    building->Set_Assignation_Code("204001000000");
    building->Set_Value_Min("1");
    building->Set_Value_Average("2");
    building->Set_Value_Max("3");
    IXMLtRealty_Construction construction = realty->Get_Construction();
    construction->Set_Value_Min("4");
    construction->Set_Value_Average("5");
    construction->Set_Value_Max("6");
    IXMLtRealty_Uncompleted_Construction uncompleted = realty->Get_Uncompleted_Construction();
    uncompleted->Set_Value_Min("7");
    // The comma is deliberate: values are passed as text, and "8,5" must come back unchanged, with
    // no conversion to a number or a decimal point.
    uncompleted->Set_Value_Average("8,5");
    uncompleted->Set_Value_Max("9");
    IXMLtRealty_Flat flat = realty->Get_Flat()->Add();
    flat->Set_Assignation_Code("206");
    flat->Set_Value_Min("10");
    flat->Set_Value_Average("11");
    flat->Set_Value_Max("12");
    IXMLCadastral_Cost_Dictionary_Package_OKS_RegionRF_District district = region->Get_District()->Add();
    district->Set_Code_KLADR("0100200000000");
    // Region and district reach Realty through a list because they hold other kinds of children
    // too. Locality and the block below call Add directly on the element, which creates the
    // Realty.
    district->Get_Realty()->Add();
    IXMLCadastral_Cost_Dictionary_Package_OKS_RegionRF_District_Locality locality = district->Get_Locality()->Add();
    locality->Set_Code_KLADR("0100200000100");
    locality->Add();
    IXMLCadastral_Cost_Dictionary_Package_OKS_Cadastral_Block block = oks->Get_Cadastral_Block()->Add();
    block->Set_Cadastral_Number("01:02:0000003");
    block->Add();
    // An OKS element inside the OKS branch: same tag, but another class with its own attributes.
    // Its Add creates a Flat and not a Realty.
    IXMLCadastral_Cost_Dictionary_Package_OKS_OKS object = oks->Get_OKS()->Add();
    object->Set_Cadastral_Number("01:02:0000003:45");
    IXMLCadastral_Cost_Dictionary_Package_OKS_OKS_Flat objectFlat = object->Add();
    objectFlat->Set_Assignation_Code("206");
    objectFlat->Set_Value_Min("13");
    objectFlat->Set_Value_Average("14");
    objectFlat->Set_Value_Max("15");

    EXPECT_EQ(oks->XMLUtf8(),
              "<OKS><RegionRF Code_KLADR=\"0100000000000\"><Realty>"
              "<Building Assignation_Code=\"204001000000\" Value_Min=\"1\" Value_Average=\"2\" Value_Max=\"3\"/>"
              "<Construction Value_Min=\"4\" Value_Average=\"5\" Value_Max=\"6\"/>"
              "<Uncompleted_Construction Value_Min=\"7\" Value_Average=\"8,5\" Value_Max=\"9\"/>"
              "<Flat Assignation_Code=\"206\" Value_Min=\"10\" Value_Average=\"11\" Value_Max=\"12\"/></Realty>"
              "<District Code_KLADR=\"0100200000000\"><Realty/><Locality Code_KLADR=\"0100200000100\"><Realty/>"
              "</Locality></District></RegionRF>"
              "<Cadastral_Block Cadastral_Number=\"01:02:0000003\"><Realty/></Cadastral_Block>"
              "<OKS Cadastral_Number=\"01:02:0000003:45\">"
              "<Flat Assignation_Code=\"206\" Value_Min=\"13\" Value_Average=\"14\" Value_Max=\"15\"/></OKS></OKS>");

    // The readers and item getters of every class.
    EXPECT_EQ(oks->Get_RegionRF()->Get_Item(0)->Get_Code_KLADR(), "0100000000000");
    EXPECT_EQ(region->Get_Realty()->Get_Item(0)->Get_Building()->Get_Item(0)->Get_Value_Max(), "3");
    EXPECT_EQ(realty->Get_Building()->Get_Item(0)->Get_Assignation_Code(), "204001000000");
    EXPECT_EQ(realty->Get_Construction()->Get_Value_Average(), "5");
    EXPECT_EQ(realty->Get_Uncompleted_Construction()->Get_Value_Average(), "8,5");
    EXPECT_EQ(realty->Get_Flat()->Get_Item(0)->Get_Value_Min(), "10");
    EXPECT_EQ(flat->Get_Assignation_Code(), "206");
    EXPECT_EQ(region->Get_District()->Get_Item(0)->Get_Code_KLADR(), "0100200000000");
    EXPECT_EQ(district->Get_Realty()->Count(), 1); // the locality's realty is not the district's
    EXPECT_EQ(district->Get_Locality()->Get_Item(0)->Get_Code_KLADR(), "0100200000100");
    // On a locality or block, Get_Realty takes an index and returns the element; on a region or
    // district it takes none and returns a list.
    EXPECT_TRUE(Supports<TXMLtRealty>(locality->Get_Realty(0)));
    EXPECT_EQ(oks->Get_Cadastral_Block()->Get_Item(0)->Get_Cadastral_Number(), "01:02:0000003");
    EXPECT_TRUE(Supports<TXMLtRealty>(block->Get_Realty(0)));
    EXPECT_EQ(oks->Get_OKS()->Get_Item(0)->Get_Cadastral_Number(), "01:02:0000003:45");
    EXPECT_EQ(object->Get_Flat(0)->Get_Value_Max(), "15");
    EXPECT_EQ(objectFlat->Get_Value_Average(), "14");
    // The readers of a new element add the attribute, empty.
    IXMLtRealty_Construction fresh = block->Get_Realty(0)->Get_Construction();
    // Reading Value_Min of the just created Construction returns "" and leaves the attribute
    // behind. Value_Average and Value_Max are not read, so they stay out of the text on the next
    // line.
    EXPECT_EQ(fresh->Get_Value_Min(), "");
    EXPECT_EQ(fresh->XMLUtf8(), "<Construction Value_Min=\"\"/>");
}

// Tags that repeat under different parents: the class of each element comes
// from its parent's registration.
TEST(CostDictionary, ClassesOfRepeatedTagsByParent)
{
    Dictionary root = NewCadastral_Cost_Dictionary();
    IXMLCadastral_Cost_Dictionary_Package package = root->Get_Package();
    // These elements are created once and kept because several table rows use them as parents or
    // check them directly.
    auto oks = package->Get_OKS();
    auto region = oks->Get_RegionRF()->Add();
    auto district = region->Get_District()->Add();
    auto realty = region->Get_Realty()->Add();
    auto object = oks->Get_OKS()->Add();
    // Each row creates or fetches its element while the table is built. Braced initializers run
    // from left to right, so later rows may rely on earlier ones: Get_Item(0) of the OKS block
    // list needs the block added above it, and the lookup of Flat by name finds the one added to
    // the object before.
    const std::vector<std::tuple<const char*, IXMLNode, const char*>> table = {
        {"District under Agricultural_Earth", package->Get_Agricultural_Earth()->Get_District()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_Agricultural_Earth_District"},
        {"District under SOD_Earth", package->Get_SOD_Earth()->Get_District()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_SOD_Earth_District"},
        {"District under Settlement_Earth", package->Get_Settlement_Earth()->Get_District()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_Settlement_Earth_District"},
        {"District under an OKS region", district, "TXMLCadastral_Cost_Dictionary_Package_OKS_RegionRF_District"},
        {"RegionRF under Forest_Earth", package->Get_Forest_Earth()->Get_RegionRF(),
         "TXMLCadastral_Cost_Dictionary_Package_Forest_Earth_RegionRF"},
        {"RegionRF under SOD_Earth", package->Get_SOD_Earth()->Get_RegionRF()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_SOD_Earth_RegionRF"},
        {"RegionRF under OKS", region, "TXMLCadastral_Cost_Dictionary_Package_OKS_RegionRF"},
        {"Cadastral_Block under Settlement_Earth", package->Get_Settlement_Earth()->Get_Cadastral_Block()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_Settlement_Earth_Cadastral_Block"},
        {"Cadastral_Block under OKS", oks->Get_Cadastral_Block()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_OKS_Cadastral_Block"},
        {"Group under a Water_Earth region", package->Get_Water_Earth()->Get_RegionRF()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_Water_Earth_RegionRF_Group"},
        {"Group under a Protected_Earth district", package->Get_Protected_Earth()->Get_District()->Add()->Add(),
         "TXMLCadastral_Cost_Dictionary_Package_Protected_Earth_District_Group"},
        {"OKS under Package", oks, "TXMLCadastral_Cost_Dictionary_Package_OKS"},
        {"OKS under OKS", object, "TXMLCadastral_Cost_Dictionary_Package_OKS_OKS"},
        {"Flat under an OKS object", object->Add(), "TXMLCadastral_Cost_Dictionary_Package_OKS_OKS_Flat"},
        {"Flat under Realty", realty->Get_Flat()->Add(), "TXMLtRealty_Flat"},
        {"Realty under a region", realty, "TXMLtRealty"},
        {"Realty under a district", district->Get_Realty()->Add(), "TXMLtRealty"},
        {"Realty under a locality", district->Get_Locality()->Add()->Add(), "TXMLtRealty"},
        {"Realty under an OKS block", oks->Get_Cadastral_Block()->Get_Item(0)->Add(), "TXMLtRealty"},
        // Reached by name through the generic lookup: the same registrations.
        {"OKS by name under Package", package->ChildNodes("OKS"), "TXMLCadastral_Cost_Dictionary_Package_OKS"},
        {"Flat by name under an OKS object", object->ChildNodes("Flat"),
         "TXMLCadastral_Cost_Dictionary_Package_OKS_OKS_Flat"},
        {"an unregistered tag", object->ChildNodes("Note"), "TXMLNode"},
    };
    // Compares the class name recorded for the node, not the type of the handle: the table stores
    // everything as IXMLNode. An unregistered tag must fall back to the plain TXMLNode.
    for (const auto& [what, node, cls] : table)
        EXPECT_STREQ(node->NodeClass().name, cls) << what;
    // The tag Flat exists under both an OKS object and a Realty; a flat of the first must not be
    // taken for a flat of the second.
    EXPECT_FALSE(Supports<TXMLtRealty_Flat>(object->Get_Flat(0)));
    EXPECT_FALSE(Supports<TXMLtRealty_Building>(realty->Get_Flat()->Get_Item(0)));
}

// Insert positions count every child of the element that holds the items;
// item indexes count the items only.
TEST(CostDictionary, InsertPositionsCountAllChildren)
{
    // One scenario: act builds part of a fresh document and returns the element whose children are
    // listed, and children holds the expected names in the form ChildNames gives, separated by
    // single spaces.
    struct Case {
        const char* what;
        // The actions return a node, so they must use the EXPECT macros: a fatal ASSERT returns
        // without a value and would not compile here.
        std::function<IXMLNode(const Dictionary&)> act; // returns the holding element
        const char* children;
    };
    const std::vector<Case> cases = {
        {"OKS: block inserted between a region and an object",
         [](auto& d) {
             auto oks = d->Get_Package()->Get_OKS();
             oks->Get_RegionRF()->Add();
             oks->Get_OKS()->Add();
             // The children are RegionRF at 0 and OKS at 1, so position 1 puts the block between
             // them. It is still item 0 of its own list.
             auto block = oks->Get_Cadastral_Block()->Insert(1);
             EXPECT_TRUE(oks->Get_Cadastral_Block()->Get_Item(0) == block);
             return IXMLNode(oks);
         },
         "RegionRF Cadastral_Block OKS"},
        {"OKS: region at 0 before two blocks, object appended",
         [](auto& d) {
             auto oks = d->Get_Package()->Get_OKS();
             oks->Get_Cadastral_Block()->Add();
             oks->Get_Cadastral_Block()->Add();
             auto region = oks->Get_RegionRF()->Insert(0);
             // After the region goes in there are three children, so position 3 equals their count
             // and means the end. The OKS list is empty at this point, which shows the position
             // isn't limited by the list's own size.
             oks->Get_OKS()->Insert(3);
             EXPECT_TRUE(oks->Get_RegionRF()->Get_Item(0) == region);
             EXPECT_EQ(oks->Get_OKS()->Count(), 1);
             return IXMLNode(oks);
         },
         "RegionRF Cadastral_Block Cadastral_Block OKS"},
        {"Realty: flat between a building and a construction, building at 0",
         [](auto& d) {
             auto realty = d->Get_Package()->Get_OKS()->Get_RegionRF()->Add()->Get_Realty()->Add();
             realty->Get_Building()->Add();
             realty->Get_Construction();
             // Building and Construction become Building, Flat, Construction. The next insert at 0
             // puts a new building in front, giving Building, Building, Flat, Construction.
             auto flat = realty->Get_Flat()->Insert(1);
             auto building = realty->Get_Building()->Insert(0);
             EXPECT_TRUE(realty->Get_Flat()->Get_Item(0) == flat);
             EXPECT_TRUE(realty->Get_Building()->Get_Item(0) == building);
             return IXMLNode(realty);
         },
         "Building Building Flat Construction"},
        {"OKS district: locality at 0 before its realty",
         [](auto& d) {
             auto district = d->Get_Package()->Get_OKS()->Get_RegionRF()->Add()->Get_District()->Add();
             district->Get_Realty()->Add();
             // Position 0 is before the existing Realty, although the locality list has no items.
             // The realty keeps its place in its own list.
             auto locality = district->Get_Locality()->Insert(0);
             EXPECT_TRUE(district->Get_Locality()->Get_Item(0) == locality);
             EXPECT_EQ(district->Get_Realty()->Count(), 1);
             return IXMLNode(district);
         },
         "Locality Realty"},
        {"OKS region: realty at 1 between realty and district",
         [](auto& d) {
             auto region = d->Get_Package()->Get_OKS()->Get_RegionRF()->Add();
             region->Get_Realty()->Add();
             region->Get_District()->Add();
             // Realty and District become Realty, Realty, District, so the new element is item 1
             // of the realty list.
             auto realty = region->Get_Realty()->Insert(1);
             EXPECT_TRUE(region->Get_Realty()->Get_Item(1) == realty);
             // Position -1 appends after all children, behind the District and not next to the
             // other realty items. The list then counts three, split by the District.
             region->Get_Realty()->Insert(-1);
             EXPECT_EQ(region->Get_Realty()->Count(), 3);
             return IXMLNode(region);
         },
         "Realty Realty District Realty"},
        {"SOD_Earth: district at 0 before two SOD",
         [](auto& d) {
             auto sod = d->Get_Package()->Get_SOD_Earth();
             sod->Get_SOD()->Add();
             sod->Get_SOD()->Add();
             // The two SOD elements move to positions 1 and 2, but their list still counts two.
             // Both regions are then appended, as RegionRF is a list in this category.
             sod->Get_District()->Insert(0);
             sod->Get_RegionRF()->Add();
             sod->Get_RegionRF()->Add();
             EXPECT_EQ(sod->Get_SOD()->Count(), 2);
             EXPECT_EQ(sod->Get_RegionRF()->Count(), 2);
             return IXMLNode(sod);
         },
         "District SOD SOD RegionRF RegionRF"},
        {"Settlement_Earth: district at 0 before two blocks",
         [](auto& d) {
             auto settlement = d->Get_Package()->Get_Settlement_Earth();
             settlement->Get_Cadastral_Block()->Add();
             settlement->Get_Cadastral_Block()->Add();
             settlement->Get_District()->Insert(0);
             EXPECT_EQ(settlement->Get_Cadastral_Block()->Count(), 2);
             return IXMLNode(settlement);
         },
         "District Cadastral_Block Cadastral_Block"},
        {"Forest_Earth: forestry at 0 after the region exists",
         [](auto& d) {
             auto forest = d->Get_Package()->Get_Forest_Earth();
             // Called for its effect: it creates the single RegionRF, so the appended forestry
             // comes after it and the inserted one before it.
             forest->Get_RegionRF();
             forest->Get_Forestry()->Add();
             forest->Get_Forestry()->Insert(0)->Set_Name("first");
             EXPECT_EQ(forest->Get_Forestry()->Get_Item(0)->Get_Name(), "first");
             return IXMLNode(forest);
         },
         "Forestry RegionRF Forestry"},
        {"OKS object and locality: flats and realty items",
         [](auto& d) {
             auto object = d->Get_Package()->Get_OKS()->Get_OKS()->Add();
             object->Add();
             // Here Insert is called on the object itself, which holds the flats directly. Both
             // children have the same name, so the order is checked by comparing the elements.
             auto first = object->Insert(0);
             EXPECT_TRUE(object->Get_Flat(0) == first);
             return IXMLNode(object);
         },
         "Flat Flat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The root handle stays in scope while the action runs and its result is read, and a new
        // document keeps the children of one case out of the next.
        Dictionary root = NewCadastral_Cost_Dictionary();
        EXPECT_EQ(ChildNames(c.act(root)), c.children);
    }
}

// A refused position must be rejected before the document changes; otherwise a caught exception
// would leave a stray element behind.
TEST(CostDictionary, RefusedInsertOnAListCreatesNothing)
{
    Dictionary root = NewCadastral_Cost_Dictionary();
    auto oks = root->Get_Package()->Get_OKS();
    oks->Get_RegionRF()->Add();
    oks->Get_OKS()->Add();
    const std::string before = oks->XMLUtf8();
    // With two children, 0 to 2 are positions and -1 means append, so 3 and -2 are the nearest
    // values outside the range on each side.
    for (int bad : {3, -2})
        EXPECT_THROW(oks->Get_Cadastral_Block()->Insert(bad), EListError) << bad;
    EXPECT_THROW(oks->Get_RegionRF()->Get_Item(1), EListError);
    // Comparing the text covers the whole branch, including an empty Cadastral_Block that a failed
    // insert could leave.
    EXPECT_EQ(oks->XMLUtf8(), before);
    EXPECT_EQ(oks->Get_Cadastral_Block()->Count(), 0);
    oks->Get_Cadastral_Block()->Insert(2); // the number of children: at the end
    EXPECT_EQ(ChildNames(oks), "RegionRF OKS Cadastral_Block");
}
