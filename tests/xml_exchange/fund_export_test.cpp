// The data-fund export: the text of each section, the formulas, the stored
// models as the export reads them, the requisites kept in FdFields, and whole
// runs on a small project (folders, files, report series, splitting,
// counters, the refusals that leave one subgroup out).
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "DeepFolder.h"
#include "OwnComputer.h"
#include "ProjectFixture.h"
#include "market_model/GroupValuation.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/groups/GroupClause.h"
#include "market_model/groups/GroupCounts.h"
#include "parcels/statistics/SubgroupStatistics.h"
#include "platform/ErrorText.h"
#include "platform/Feedback.h"
#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"
#include "shell/ProjectSettings.h"
#include "xml_exchange/export/FundExport.h"

namespace {

// Builds one label of a qualitative factor as a model stores it: the factor's code and the figure
// the model puts in its place, such as code 3 with 200.25.
QLABEL label(int code, double value)
{
    QLABEL l;
    l.Code = code;
    l.Value = value;
    return l;
}

// The section writers produce UTF-8 in a std::string. toStdString gives UTF-8 as well, so expected
// texts with Cyrillic letters can be compared byte for byte.
std::string text(const QString& s)
{
    return s.toStdString();
}

// Requisites with every awkward case the sections must handle: blanks around the document number,
// characters XML reserves in the customer's and the executor's names, an empty OGRN and an
// appraiser without a patronymic. Tests take a copy and change what they need; the run tests get
// the same values through input().
FdRequisites fullRequisites()
{
    FdRequisites r;
    r.dateDoc = QDate(2024, 3, 1);
    r.nDoc = " 15-а ";
    r.nameDoc = "Акт";
    r.started = QDate(2024, 1, 1);
    r.stopped = QDate(2024, 12, 31);
    r.customerName = "Ильин & сын <ООО>";
    r.customerOGRN = "1234567890123";
    r.customerAddress = "г. Майкоп";
    r.juridic = true;
    r.juridicName = "ГБУ 'Центр'";
    r.juridicOGRN = "";
    r.juridicAddress = "ул. \"Мира\"";
    r.reportDate = QDate(2024, 2, 2);
    r.reportNumber = "7";
    r.dateValuation = QDate(2025, 1, 1);
    r.appraisers = {{"Иванов", "Иван", "", "ГБУ"}};
    r.appraisersEntered = true;
    return r;
}

TEST(FundExportText, EscapesNumbersAndCodes)
{
    EXPECT_EQ(FdEscape(QStringLiteral("Ильин & сын <ООО>")), text("Ильин &amp; сын &lt;ООО&gt;"));
    EXPECT_EQ(FdEscape(QStringLiteral("a'b\"c>")), "a&apos;b&quot;c&gt;");
    // Controls XML forbids are dropped, pairs stay; tab and line ends become
    // references.
    EXPECT_EQ(FdEscape(QStringLiteral("a\x01\x1f\tb\r\nc") + QChar(0xD800) + QStringLiteral("😀")),
              text("a&#9;b&#13;&#10;c😀"));
    // The overload for text that is UTF-8 already follows the same rules: a plain number passes
    // unchanged, the ampersand is escaped and the control dropped.
    EXPECT_EQ(FdEscape(std::string_view("plain 01:02:0000001:0001")), "plain 01:02:0000001:0001");
    EXPECT_EQ(FdEscape(std::string_view("a&\x02z")), "a&amp;z");

    // Qualitative factors are stored as doubles, so a code is found by rounding to the nearest
    // integer: 2.9999 is code 3, 2.4 is code 2, and -0.2 comes to 0.
    EXPECT_EQ(FdQualitativeCode(2.9999), 3);
    EXPECT_EQ(FdQualitativeCode(2.4), 2);
    EXPECT_EQ(FdQualitativeCode(-0.2), 0);
}

TEST(FundExportText, FormulasOfTheThreeForms)
{
    FdSubgroup s;
    s.modelFactors = {"FF12", "FI7"};
    // The first coefficient is the free term and the following ones belong to the model factors in
    // their order: 0.75 to FF12, -3.2 to FI7. Hence the list is one longer than the factors.
    s.coefficients = {12.5, 0.75, -3.2};
    // The form follows the code: 1 is a sum, 2 a product of powers, 3 an exponent of a sum, and
    // code 4 leaves the free term alone. Terms are joined with a plus whatever their sign, so a
    // negative coefficient reads "+-3.2". In the names the second letter of the column is dropped:
    // FF12 and FI7 become F12 and F7.
    const std::pair<int, const char*> forms[] = {
        {1, "УПКС = 12.5+0.75*F12+-3.2*F7"},
        {2, "УПКС = 12.5*F12^0.75*F7^-3.2"},
        {3, "УПКС = 12.5*EXP(0.75*F12+-3.2*F7)"},
        {4, "УПКС = 12.5"},
    };
    for (const auto& [code, expected] : forms) {
        s.aspCode = code;
        EXPECT_EQ(FdFormula(s), QString::fromUtf8(expected)) << code;
    }
    // The published coefficients are the ones the values came from.
    s.aspCode = 1;
    // Coefficients are printed with up to 15 significant digits and no padding: a third gives
    // fifteen threes after the point, and 2 stays "2". Fewer digits would publish a formula that
    // does not reproduce the values.
    s.coefficients = {1.0 / 3, 0.123456789012345, 2};
    EXPECT_EQ(FdFormula(s), QStringLiteral("УПКС = 0.333333333333333+0.123456789012345*F12+2*F7"));
}

TEST(FundExportText, SplitFIO)
{
    using Parts = std::array<QString, 3>;
    // A run of blanks separates words as one blank does, and words after the third are dropped. A
    // single word is taken as the surname with the other two parts empty.
    EXPECT_EQ(SplitFIO(QStringLiteral("Иванов  Иван Иванович Петров")), (Parts{"Иванов", "Иван", "Иванович"}));
    EXPECT_EQ(SplitFIO(QStringLiteral(" Петров ")), (Parts{"Петров", "", ""}));
    // A line break is not a separator: a name that contains one is not split at all and all three
    // parts come back empty, the same answer as for an empty text.
    EXPECT_EQ(SplitFIO(QStringLiteral("Иванов\nИван")), Parts{});
    EXPECT_EQ(SplitFIO(QString()), Parts{});
}

TEST(FundExportText, GeneralInformation)
{
    FdRequisites r = fullRequisites();
    // The context holds a pointer to the requisites, so the changes made to r below are seen by
    // the next call without building the context again. It also means r has to outlive c.
    FdSectionContext c{&r, "01", 2};
    std::string out;
    WriteFdGeneralInformation(out, c);
    // Three rules show in this text. The document number is trimmed, dates are written year first,
    // and empty values are treated by element: the executor's empty OGRN stays as an empty
    // element, while the appraiser's empty patronymic is left out altogether.
    EXPECT_EQ(out,
              text("<General_Information><RegionsRF><RegionRF>01</RegionRF></RegionsRF><Contract_Evaluation><Details>"
                   "<Date_Doc>2024-03-01</Date_Doc><N_Doc>15-а</N_Doc><Name>Акт</Name><Duration><Started>2024-01-01"
                   "</Started><Stopped>2024-12-31</Stopped></Duration></Details><Customer><Name>Ильин &amp; сын "
                   "&lt;ООО&gt;</Name><Code_OGRN>1234567890123</Code_OGRN><Address>г. Майкоп</Address></Customer>"
                   "<Administrant><Juridic><Name>ГБУ &apos;Центр&apos;</Name><Code_OGRN></Code_OGRN><Address>ул. "
                   "&quot;Мира&quot;</Address></Juridic></Administrant></Contract_Evaluation><Report_Details "
                   "Date=\"2024-02-02\" Number=\"7\"><Appraisers><Appraiser><FIO><Surname>Иванов</Surname><First>Иван"
                   "</First></FIO><Name_Org>ГБУ</Name_Org></Appraiser></Appraisers></Report_Details>"
                   "</General_Information>"));

    // An individual without patronymic, no act name, nothing entered in
    // the employee grid.
    r.juridic = false;
    // A name of blanks counts as empty, and the element is then omitted, so N_Doc is followed
    // directly by Duration in the check below.
    r.nameDoc = "  ";
    r.individualSurname = "Петров";
    r.individualFirst = "Пётр";
    r.individualAddress = "с. Красное";
    r.appraisers = {FdAppraiser{}};
    r.appraisersEntered = false;
    // The writers append to the string they are given, which lets the sections of a document
    // follow one another. A test that wants one section alone has to clear it first.
    out.clear();
    WriteFdGeneralInformation(out, c);
    EXPECT_NE(out.find("<N_Doc>15-а</N_Doc><Duration>"), std::string::npos);
    EXPECT_NE(out.find(text("<Administrant><Individual><FIO><Surname>Петров</Surname><First>Пётр</First></FIO>"
                            "<Address>с. Красное</Address></Individual></Administrant>")),
              std::string::npos);
    // An employee grid without entries still yields one Appraiser with empty parts, so the list is
    // not left without a child. The wholly empty requisites below give the same element.
    EXPECT_NE(out.find("<Appraisers><Appraiser><FIO><Surname></Surname><First></First></FIO><Name_Org></Name_Org>"
                       "</Appraiser></Appraisers>"),
              std::string::npos);

    // Nothing entered at all.
    const FdRequisites empty;
    // Default requisites have null dates, which are written as empty elements and attributes and
    // not as some date, and they name a juridical executor.
    c.requisites = &empty;
    out.clear();
    WriteFdGeneralInformation(out, c);
    EXPECT_EQ(out, "<General_Information><RegionsRF><RegionRF>01</RegionRF></RegionsRF><Contract_Evaluation><Details>"
                   "<Date_Doc></Date_Doc><N_Doc></N_Doc><Duration><Started></Started><Stopped></Stopped></Duration>"
                   "</Details><Customer><Name></Name><Code_OGRN></Code_OGRN><Address></Address></Customer>"
                   "<Administrant><Juridic><Name></Name><Code_OGRN></Code_OGRN><Address></Address></Juridic>"
                   "</Administrant></Contract_Evaluation><Report_Details Date=\"\" Number=\"\"><Appraisers>"
                   "<Appraiser><FIO><Surname></Surname><First></First></FIO><Name_Org></Name_Org></Appraiser>"
                   "</Appraisers></Report_Details></General_Information>");
}

TEST(FundExportText, GroupAndFactorLists)
{
    std::vector<FdGroup> groups = FdKindGroups();
    std::string out;
    WriteFdGroupList(out, groups);
    const std::string firstEntry = text("<Groups_Real_Estates><Group_Real_Estate><ID_Group>1</ID_Group><Name_Group>1 "
                                        "группа</Name_Group></Group_Real_Estate><Group_Real_Estate>");
    EXPECT_EQ(out.substr(0, firstEntry.size()), firstEntry);
    FdSubgroup a, b;
    a.id = 5;
    a.name = "Близко <5 км";
    b.id = 6;
    b.name = "Далеко";
    // groups[2] is kind 3. Once it has subgroups they take the place of its own entry: subgroups 5
    // and 6 appear as 3005 and 3006 between groups 2 and 4, and a plain 3 is not written.
    groups[2].subgroups = {a, b};
    out.clear();
    WriteFdGroupList(out, groups);
    std::vector<std::string> ids;
    // Collects the text of each ID_Group element in order. The opening tag is 10 characters long,
    // so the number starts at at + 10 and ends at the next "<"; the search goes on one character
    // later, which finds the following tag.
    for (std::size_t at = out.find("<ID_Group>"); at != std::string::npos; at = out.find("<ID_Group>", at + 1))
        ids.push_back(out.substr(at + 10, out.find('<', at + 10) - at - 10));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3005", "3006", "4", "5", "6", "7"}));
    EXPECT_NE(out.find(text("<ID_Group>3005</ID_Group><Name_Group>Близко &lt;5 км</Name_Group>")), std::string::npos);

    out.clear();
    // A list without factors is not written empty: it gets one fixed entry with the id 0. As soon
    // as there are factors, as in the next case, that entry is not written.
    WriteFdFactorList(out, {});
    EXPECT_EQ(out, text("<Evaluative_Factors><Evaluative_Factor Id_Factor=\"0\" Type=\"2\"><Name_Factor>_Кадастровая "
                        "стоимость предыдущего тура</Name_Factor><Name_Factor_Desc>Кадастровая стоимость предыдущего "
                        "тура</Name_Factor_Desc><Quantitative_Dimension>руб.</Quantitative_Dimension>"
                        "</Evaluative_Factor></Evaluative_Factors>"));
    // A numeric factor is written as Type 2 with its unit, a qualitative one as Type 1 with its
    // possible values. Of a value, the id and the text are written here; its code serves to find
    // the value when a parcel is written.
    FdFactor numeric{"12", "Удаленность", true, "км", {}};
    FdFactor quality{"7", "Тип & вид", false, "", {{"31", "Жилая", 1, 0}, {"33", "Промышленная", 3, 0}}};
    out.clear();
    WriteFdFactorList(out, {numeric, quality});
    EXPECT_EQ(out, text("<Evaluative_Factors><Evaluative_Factor Id_Factor=\"12\" Type=\"2\"><Name_Factor>F12"
                        "</Name_Factor><Name_Factor_Desc>Удаленность</Name_Factor_Desc><Quantitative_Dimension>км"
                        "</Quantitative_Dimension></Evaluative_Factor><Evaluative_Factor Id_Factor=\"7\" Type=\"1\">"
                        "<Name_Factor>F7</Name_Factor><Name_Factor_Desc>Тип &amp; вид</Name_Factor_Desc>"
                        "<QualitativeValues><QualitativeValue><Qualitative_Id>31</Qualitative_Id><Qualitative_Value>"
                        "Жилая</Qualitative_Value></QualitativeValue><QualitativeValue><Qualitative_Id>33"
                        "</Qualitative_Id><Qualitative_Value>Промышленная</Qualitative_Value></QualitativeValue>"
                        "</QualitativeValues></Evaluative_Factor></Evaluative_Factors>"));
}

TEST(FundExportText, RealEstateAnalogAndCodings)
{
    FdRequisites r = fullRequisites();
    FdSectionContext c{&r, "01", 2};
    FdFactor numeric{"12", "Удаленность", true, "км", {}};
    FdFactor quality{"7", "Тип", false, "", {{"31", "Жилая", 1, 0}, {"33", "Промышленная", 3, 0}}};
    std::vector<FdFactor> factors{numeric, quality};

    FdParcel p;
    p.cadastralNo = "01:02:0000003:0004";
    p.area = 1234.5;
    p.specificCost = 12.3456;
    // The two texts of a parcel are kept escaped already, and the writer copies them as they are.
    // Text put here without FdEscape would reach the document raw, and text escaped again by the
    // writer would show "&amp;amp;".
    p.razrIspDoc = FdEscape(QStringLiteral("ИЖС & огород"));
    p.elaboration = FdEscape(QStringLiteral("у реки"));
    std::string out;
    // The flag decides whether the specific cost is written: true gives the element with 12.3456
    // rounded to 12.35, while the calls with false below leave it out. An empty list of factors
    // leaves out the whole Evaluative_Factors block.
    WriteFdRealEstate(out, c, "1", "141001010000", true, {}, p);
    EXPECT_EQ(out, text("<Real_Estate ID_Group=\"1\"><CadastralNumber>01:02:0000003:0004</CadastralNumber><Type>"
                        "002001001000</Type><Specific_CadastralCost Value=\"12.35\" Unit=\"1002\" /><Area>1234.50"
                        "</Area><Category Name=\"003001000000\" /><Utilization Name_doc=\"ИЖС &amp; огород\" "
                        "Name=\"141001010000\" /><Location><Region>01</Region><Note>у реки</Note></Location>"
                        "<AnotherLocation>у реки</AnotherLocation><Date_valuation>2025-01-01</Date_valuation>"
                        "</Real_Estate>"));

    // A model's parcel: the values of its factors; 2.9999 selects code 3,
    // a code without label leaves the element empty.
    p.factorValues = {1234567.25, 2.9999};
    out.clear();
    WriteFdRealEstate(out, c, "1234567890123", "141001020000", false, {&factors[0], &factors[1]}, p);
    // A group id longer than 12 characters keeps its last 12: the 13 digits passed in lose the
    // leading 1. The 43 characters compared are the opening tag with those 12 digits and the start
    // of the next tag.
    EXPECT_EQ(out.substr(0, 43), "<Real_Estate ID_Group=\"234567890123\"><Cadas");
    EXPECT_EQ(out.find("Specific_CadastralCost"), std::string::npos);
    EXPECT_NE(out.find("</Date_valuation><Evaluative_Factors><Evaluative_Factor ID_Factor=\"12\"><Quantitative_Value>"
                       "1234567.25</Quantitative_Value></Evaluative_Factor><Evaluative_Factor ID_Factor=\"7\">"
                       "<Qualitative_Id>33</Qualitative_Id></Evaluative_Factor></Evaluative_Factors></Real_Estate>"),
              std::string::npos);
    // 2.0 is code 2, and the factor has labels for codes 1 and 3 only. The parcel is still
    // written, with an empty element for the factor.
    p.factorValues = {0.5, 2.0};
    out.clear();
    WriteFdRealEstate(out, c, "3005", "141001020000", false, {&factors[0], &factors[1]}, p);
    EXPECT_NE(out.find("<Evaluative_Factor ID_Factor=\"7\"></Evaluative_Factor>"), std::string::npos);

    FdSubgroup s;
    s.modelFactors = {"FF12", "FI7"};
    FdFactor own{"7", "", false, "", {{"31", "Жилая", 1, 100.5}, {"", "", 4, 0.25}}};
    s.factors = {FdFactor{"12", "", true, "", {}}, own};
    // The fields are area, price, source and factor values. Unlike a parcel's texts, the source is
    // given raw and the writer escapes it. The value 0.6 rounds to code 1 and so appears as the
    // text of that label, while the numeric 7.5 is written as it is.
    FdAnalog a{250.0, 1e6, "Авито & Ко", {7.5, 0.6}};
    out.clear();
    WriteFdAnalog(out, c, s, factors, a);
    EXPECT_EQ(out, text("<Object_Analog><Type>002001001000</Type><Area>250.00</Area><Source>Авито &amp; Ко</Source>"
                        "<Cost Value=\"1000000.00\" Unit=\"1002\" /><Category Name=\"003001000000\" /><Location>"
                        "<Region>01</Region></Location><Evaluative_Factors><Evaluative_Factor\tID_Factor=\"12\">"
                        "<Factor_Origin_Value>7.5</Factor_Origin_Value></Evaluative_Factor><Evaluative_Factor\t"
                        "ID_Factor=\"7\"><Factor_Origin_Value>Жилая</Factor_Origin_Value></Evaluative_Factor>"
                        "</Evaluative_Factors></Object_Analog>"));
    out.clear();
    // A numeric factor closes at once, a qualitative one lists its labels with the figure the
    // model gives to each. The label of code 4 has no id, and it is written all the same with an
    // empty id, so its figure 0.25 is not lost.
    WriteFdModelFactors(out, s, factors);
    EXPECT_EQ(out, "<Evaluative_Factor_Modelling Id_factor=\"12\" /><Evaluative_Factor_Modelling Id_factor=\"7\">"
                   "<Cast_Accounts><Cast_Account><Qualitative_Id>31</Qualitative_Id><Dimension>100.5</Dimension>"
                   "</Cast_Account><Cast_Account><Qualitative_Id></Qualitative_Id><Dimension>0.25</Dimension>"
                   "</Cast_Account></Cast_Accounts></Evaluative_Factor_Modelling>");
}

// Texts with tabs and line ends read back as stored, in an attribute and in
// element text alike.
TEST(FundExportText, TabsAndLineEndsReadBackAsStored)
{
    FdRequisites r = fullRequisites();
    FdSectionContext c{&r, "01", 2};
    // The samples cover the ways a parser changes plain text: in an attribute it turns literal
    // tabs and line ends into blanks, and everywhere it turns a carriage return with or without a
    // line feed into a line feed. Written as character references, these characters escape both
    // changes.
    for (const QString& stored :
         {QStringLiteral("ИЖС\tогород"), QStringLiteral("строка 1\r\nстрока 2"), QStringLiteral("a\rb\n\tc")}) {
        FdParcel p;
        p.cadastralNo = "01:02:0000003:0004";
        p.area = 10;
        p.specificCost = 1;
        p.razrIspDoc = FdEscape(stored);
        p.elaboration = FdEscape(stored);
        std::string out;
        // The report number is set raw, since its writer escapes it, while the parcel's texts were
        // escaped above. The assignment reaches the writer through the pointer in c.
        r.reportNumber = stored;
        WriteFdGeneralInformation(out, c);
        WriteFdRealEstate(out, c, "1", "141001010000", true, {}, p);
        // The two sections are fragments with a root each, and a document may have one root only,
        // so they are wrapped in an extra element for the reader.
        QXmlStreamReader reader(QByteArray::fromStdString("<r>" + out + "</r>"));
        QStringList read;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("Utilization"))
                read << reader.attributes().value("Name_doc").toString();
            else if (reader.name() == QLatin1String("Report_Details"))
                read << reader.attributes().value("Number").toString();
            else if (reader.name() == QLatin1String("Note"))
                read << reader.readElementText();
        }
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        // Three places are read back in document order: the report number from an attribute, the
        // utilization text from an attribute, the note from element text. A list of exactly three
        // also shows that none of them was lost or read twice.
        EXPECT_EQ(read, QStringList({stored, stored, stored})) << stored.toStdString();
    }
}

// Walks the requisites through their three shapes: the struct, the map of field names and texts
// that FdFieldsOf builds, and the FdFields table. Reading goes the other way, with
// FdRequisitesFrom laying the stored values over a set of defaults.
TEST(FundExportRequisites, KeptInFdFields)
{
    ProjectFixture project;
    const QDate today(2026, 12, 12);
    // Nothing stored: the default dates and a juridical executor.
    const FdRequisites fresh = FdRequisitesFrom(ReadFdFields(project.h()), FdDefaultRequisites(today));
    EXPECT_EQ(fresh.started, QDate(2026, 1, 1));
    EXPECT_EQ(fresh.stopped, QDate(2026, 12, 31));
    EXPECT_EQ(fresh.dateValuation, QDate(2027, 1, 1));
    EXPECT_EQ(fresh.dateDoc, today);
    EXPECT_TRUE(fresh.juridic);
    EXPECT_FALSE(fresh.appraisersEntered);

    FdRequisites r = fullRequisites();
    r.juridic = false;
    r.nDoc = "";
    r.appraisers = {{"А", "Б", "В", "Г"}, {"Д", "Е", "", "Ж"}, {"З", "И", "К", "Л"}};
    WriteFdFields(project.h(), project.session(), FdFieldsOf(r));
    FdFieldValues stored = ReadFdFields(project.h());
    EXPECT_EQ(stored.value("dtpDateValuation"), "01.01.2025");
    EXPECT_EQ(stored.value("rbJuridic"), "false");
    // Three employees are stored under a row count of 4, one more than their number, and the third
    // one's organisation lies under "sgO 4:3". The reader has to apply the same shift, as the
    // three appraisers read back below show.
    EXPECT_EQ(stored.value("sgORows"), "4");
    EXPECT_EQ(stored.value("sgO 4:3"), "Л");
    // An emptied field is stored as a key with an empty text and is not skipped. That lets a
    // cleared value replace an older one in the table.
    EXPECT_TRUE(stored.contains("edNDoc"));
    const FdRequisites back = FdRequisitesFrom(stored, FdDefaultRequisites(today));
    EXPECT_FALSE(back.juridic);
    EXPECT_EQ(back.nDoc, "");
    EXPECT_EQ(back.customerName, r.customerName);
    EXPECT_EQ(back.dateDoc, r.dateDoc);
    ASSERT_EQ(back.appraisers.size(), 3u);
    EXPECT_EQ(back.appraisers[1].organisation, "Ж");

    // Two rows fewer: the old cells stay and are ignored; a bad date keeps
    // the default.
    r.appraisers.resize(1);
    // Writing replaces the fields it is given and deletes no others, so the cells of the two
    // dropped employees remain. The smaller row count is what keeps the reader from taking them up
    // again.
    WriteFdFields(project.h(), project.session(), FdFieldsOf(r));
    stored = ReadFdFields(project.h());
    // This changes the map in memory, not the table. A text that does not parse as a date leaves
    // the default, here 1 January 2026, in place.
    stored["dtpStarted"] = "31.02.x";
    const FdRequisites shorter = FdRequisitesFrom(stored, FdDefaultRequisites(today));
    EXPECT_EQ(shorter.appraisers.size(), 1u);
    EXPECT_EQ(stored.value("sgO 4:3"), "Л");
    EXPECT_EQ(shorter.started, QDate(2026, 1, 1));
    // The flag outweighs the list: with it off the row count is 1, that of an empty grid, although
    // the vector still holds one appraiser.
    r.appraisersEntered = false;
    EXPECT_EQ(FdFieldsOf(r).value("sgORows"), "1");
}

// ---- Runs on a small project ----------------------------------------------------

struct FundProject : ProjectFixture {
    // Prepares the smallest project an export can run on. The columns FF12 and FI7 go into Type3
    // and Analogs alike, because the conditions and the models of subgroups are applied to parcels
    // and to analogs. Factor 9 is different: it reads the parcel's column SegmentID, which analogs
    // do not have, and one test relies on that.
    FundProject()
    {
        WithoutNumberChecks(h()); // the export's own reading of values that are no number
        const QSqlDatabase db = module->database();
        WriteProjectSetting(db, "TypeCost6", "0");
        WriteProjectSetting(db, "EnterCost6", "0");
        WriteProjectSetting(db, "LenCost", "2");
        WriteProjectSetting(db, "LenSCCost", "2");
        WriteProjectSetting(db, "KLADR", "0100000000000");
        for (const char* table : {"Type3", "Analogs"}) {
            exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN FF12 REAL").arg(table));
            exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN FI7 REAL").arg(table));
        }
        exec("INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm) VALUES (12, 'Удаленность', 1, 'User', ' км ')");
        exec("INSERT INTO Factors (ID, Name, Numeric, DataSource) VALUES (7, 'Застройка', 0, 'User')");
        exec("INSERT INTO Factors (ID, Name, Numeric, DataSource) VALUES (9, 'Сегмент', 1, 'SegmentID')");
        // Factor 7 has values for the codes 1 and 3 and deliberately none between or above them,
        // so tests can tell a code that has a row from one that has not.
        exec("INSERT INTO FQValues (ID, FactorID, FValue, FCode) VALUES (31, 7, 'Жилая', 1), (33, 7, 'Промышленная', 3)");
        exec("INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (1, 'С1', 1), (2, 'С2', 2)");
    }
    // Inserts a parcel and the row of its kind's table, and returns the parcel's ID for later
    // updates. The meaning of value depends on the kind: kinds 2, 4, 6 and 7 take it as the whole
    // cost, the others as the cost per unit of area. The column not used stays NULL. The factor
    // values are used for kind 3 alone.
    qint64 parcel(int kind, const QString& number, double area, double value, double ff12 = 0, double fi7 = 0,
                  int segment = 1)
    {
        const bool byCost = kind == 2 || kind == 4 || kind == 7 || kind == 6;
        exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, Cost, SCCost, KLADR, SegmentID) "
             "VALUES (?, ?, ?, ?, ?, ?, '0100000000000', ?)",
             {number, number, area, kind, byCost ? QVariant(value) : QVariant(), byCost ? QVariant() : QVariant(value),
              segment});
        // The row was inserted just above, so the highest ID is its own.
        const qint64 id = value_("SELECT MAX(ID) FROM Parcels").toLongLong();
        if (kind == 3)
            exec("INSERT INTO Type3 (ParcelID, FF12, FI7) VALUES (?, ?, ?)", {id, ff12, fi7});
        else
            exec(QStringLiteral("INSERT INTO Type%1 (ParcelID) VALUES (?)").arg(kind), {id});
        return id;
    }
    // Fills in the appraisal report of a parcel that parcel() has already created; without its row
    // the UPDATE would change nothing. Parcels given the same number share a report in the export.
    // An empty file name makes the report incomplete, which leaves the parcel out.
    void report(int kind, qint64 id, const QString& no, const QString& file = "отчет.pdf")
    {
        exec(QStringLiteral("UPDATE Type%1 SET DocNo = ?, DocDate = '2023-05-17 00:00:00', File = 'C:\\Отчеты', "
                            "FileName = ?, AppraisersFIO = 'Сидоров Сидор Сидорович', AppraisersAddr = 'Майкоп' "
                            "WHERE ParcelID = ?")
                 .arg(kind),
             {no, file, id});
    }
    // Kind-3 parcels 01:03:0000001:0001 .. n, FF12 0 .. n - 1.
    void kind3Parcels(int n)
    {
        for (int i = 0; i < n; ++i)
            parcel(3, QStringLiteral("01:03:0000001:%1").arg(i + 1, 4, 10, QLatin1Char('0')), 50, 10, i);
    }
    // A valuation record of a group by a reference parcel, with its report.
    void referenceRecord(int group)
    {
        exec("INSERT INTO Parcels3St (GroupID, AspCode, MarketCost, Area, DocDate, DocNo, AppraisersFIO, "
             "AppraisersAddr, File, FileName) VALUES (?, 0, 1000, 10, '2024-01-10', 'Э-1', 'Петров Петр', "
             "'Краснодар', 'D:\\Эталон', 'э.pdf')",
             {group});
    }
    // Inside parcel() the parameter named value hides the fixture's function of that name, so the
    // query goes through this second name.
    QVariant value_(const QString& sql) const { return value(sql); }
    // Bounds a group by a factor. The last column set to 1 is what makes the range restrict the
    // group's parcels; a range stored with 0 there does not, as a later test shows with a row of
    // its own.
    void range(qint64 group, qint64 factor, double low, double high)
    {
        exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") VALUES (?, ?, ?, ?, 1, 1)",
             {group, factor, low, high});
    }
    // Stores a model the way the program keeps it: the columns as one text and two blobs. coefs
    // needs the free term first and then one figure for each column; labels needs one list for
    // each column, left empty for a numeric factor. The codes 1 to 3 choose the form of the
    // formula.
    void model(qint64 group, int asp, const QStringList& columns, const std::vector<double>& coefs,
               const std::vector<std::vector<QLABEL>>& labels)
    {
        exec("INSERT INTO Parcels3St (GroupID, AspCode, ModelFactors, FactorsData, LabelsData) VALUES (?, ?, ?, ?, ?)",
             {group, asp, EncodeModelFactors(columns), EncodeFactorsData(coefs), EncodeLabelsData(labels)});
    }
    // The fixed day makes the file names predictable: the 31st of January 2024 appears in them as
    // 20240131. The base name of the project file becomes the start of the package's name.
    FdExportInput input(const QString& folder) const
    {
        FdExportInput in;
        in.folder = folder;
        in.projectFileName = "Кадастр.nuva";
        in.requisites = fullRequisites();
        in.today = [] { return QDate(2024, 1, 31); };
        return in;
    }
};

// A file that cannot be opened gives an empty array, which fails the checks for content that
// follow and names no cause of its own.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Well-formed, one line, the declaration first; the error otherwise.
QString checkDocument(const QByteArray& doc)
{
    // The declaration and the root are compared as bytes, because a reader would accept other
    // spellings of them that mean the same.
    if (!doc.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><FD_State_Cadastral_Valuation Version=\"02\">"))
        return "declaration";
    if (doc.contains('\n') || doc.contains('\r'))
        return "line break";
    QXmlStreamReader reader(doc);
    // atEnd is true after an error too, so the loop ends at the first malformed place and hasError
    // then tells the two endings apart.
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

// Cuts the package's folder off the paths, so that expected lists do not depend on the temporary
// folder of the run.
QStringList relative(const QStringList& files, const QString& folder)
{
    QStringList out;
    for (const QString& f : files)
        out << QDir(folder).relativeFilePath(f);
    return out;
}

TEST(FundExportRun, KindsReportsSubgroupsAndCounters)
{
    FundProject p;
    // The parcels are inserted against the order of their numbers, so the order in the document
    // can only come from sorting.
    p.parcel(1, "01:01:0000001:0002", 100, 10.5);
    p.parcel(1, "01:01:0000001:0001", 200, 20);
    // Kind 2: two reports (the second appears first), one parcel without
    // its report's file name.
    const qint64 a = p.parcel(2, "01:02:0000001:0003", 10, 1000);
    const qint64 b = p.parcel(2, "01:02:0000001:0001", 10, 2000);
    const qint64 c = p.parcel(2, "01:02:0000001:0002", 10, 3000);
    const qint64 d = p.parcel(2, "01:02:0000001:0004", 10, 4000);
    // Sorted by number the parcels are 0001 of report О-2, 0002 and 0003 of О-1, and 0004 of О-2.
    // The reports therefore come out in the order О-2, О-1, although О-1 was stored first.
    p.report(2, a, "О-1");
    p.report(2, c, "О-1");
    p.report(2, b, "О-2");
    p.report(2, d, "О-2", "");
    // Kind 3: a grouping with two subgroups by distance (5 reference
    // parcel, 6 model), 8 split by a parcel column analogs lack, 9 a short
    // stored model.
    p.parcel(3, "01:03:0000001:0001", 50, 10, 3, 1);
    p.parcel(3, "01:03:0000001:0002", 50, 10, 30, 2.9999);
    p.parcel(3, "01:03:0000001:0003", 50, 10, 40, 1, 2);
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Группировка'), (5, 1, 'Близко'), "
           "(6, 1, 'Далеко'), (8, NULL, 'По сегменту'), (9, NULL, 'Короткая модель'), (10, NULL, 'Без оценки')");
    // With FF12 of 3, 30 and 40 the first parcel falls to subgroup 5 and the other two to subgroup
    // 6. Subgroup 8 asks for segment 2, which the third parcel has. Subgroup 10 has a range but no
    // valuation record, and is refused for that reason.
    p.range(5, 12, 0, 10);
    p.range(6, 12, 10, 40);
    p.range(8, 9, 2, 2);
    p.range(10, 12, 0, 5);
    // Factor 7 takes part in the model of subgroup 6 but sets no bounds for it, so the subgroup's
    // parcels are chosen by distance alone.
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, Derive, \"Break\", Modeling) VALUES (6, 7, 0, 0, 1)");
    // The record keeps model columns left beside a reference parcel, with a blob far too short for
    // them. Code 0 means that a reference parcel decides, so the leftovers are not read and do not
    // cause a refusal.
    p.exec("INSERT INTO Parcels3St (GroupID, AspCode, DocDate, DocNo, AppraisersFIO, AppraisersAddr, File, FileName, "
           "ModelFactors, FactorsData) VALUES (5, 0, '2024-01-10', 'Э-5', 'Петров Петр', 'Краснодар', 'D:\\Эталон', "
           "'э.pdf', 'FF12', X'00')");
    p.model(6, 1, {"FF12", "FI7"}, {12.5, 0.75, -3.2}, {{}, {label(1, 100.5), label(3, 200.25)}});
    p.model(8, 2, {"FF12"}, {1.5, 0.5}, {{}});
    // One factor needs two coefficients of 8 bytes each, the free term and its own. The blob holds
    // 8 bytes, hence the "8 instead of 16" in the protocol.
    p.exec("INSERT INTO Parcels3St (GroupID, AspCode, ModelFactors, FactorsData, LabelsData) "
           "VALUES (9, 1, 'FF12', X'0000000000002940', X'00000000')");
    // Analogs of subgroup 6 by SCCost: the first excluded, so only the
    // third is a training analog.
    p.exec("INSERT INTO Analogs (Name, Exclude, Area, Source, SCCost, Cost, FF12, FI7) VALUES "
           "('a1', 1, 10, 'Авито', 1, 100, 20, 1), ('a2', 0, 20, 'Циан', 2, 200, 25, 3), "
           "('a3', 0, 30, 'Домклик', 3, 300, 35, 3), ('a4', 0, 40, 'Юла', 4, 400, 39, 1), "
           "('a5', 0, 50, 'Вне', 5, 500, 50, 1)");
    p.parcel(5, "01:05:0000001:0001", 10, 7);
    p.parcel(7, "01:07:0000001:0001", 10, 70);
    // Kind 4: a parcel with its appraisal report.
    p.report(4, p.parcel(4, "01:04:0000001:0001", 10, 5000), "О-4");

    QTemporaryDir out;
    Feedback feedback;
    const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()), &feedback);
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(r.memo, feedback.Protocol());
    EXPECT_EQ(QFileInfo(r.packageFolder).fileName(), "Кадастр_FD_GKO");
    // All seven kind folders are made, including that of kind 6, for which the project has no
    // parcel and the run no document.
    for (int k = 1; k <= 7; ++k)
        EXPECT_TRUE(QDir(r.packageFolder).exists(QStringLiteral("НУВА (%1 группа)").arg(k))) << k;
    // The number at the end of a file name runs through the whole package and does not start again
    // with a kind. A kind splits into several documents by report (kind 2) or by valuation method
    // (kind 3), and kind 6 uses up no number.
    EXPECT_EQ(
        relative(r.files, r.packageFolder),
        (QStringList{"НУВА (1 группа)/FD_GKO_01_20240131_0001.xml", "НУВА (2 группа)/FD_GKO_01_20240131_0002.xml",
                     "НУВА (2 группа)/FD_GKO_01_20240131_0003.xml", "НУВА (3 группа)/FD_GKO_01_20240131_0004.xml",
                     "НУВА (3 группа)/FD_GKO_01_20240131_0005.xml", "НУВА (4 группа)/FD_GKO_01_20240131_0006.xml",
                     "НУВА (5 группа)/FD_GKO_01_20240131_0007.xml", "НУВА (7 группа)/FD_GKO_01_20240131_0008.xml"}));
    for (const QString& f : r.files)
        EXPECT_EQ(checkDocument(bytes(f)), QString()) << f.toStdString();

    // Kind 1 in the order of the numbers.
    const QByteArray kind1 = bytes(r.files[0]);
    EXPECT_LT(kind1.indexOf("01:01:0000001:0001"), kind1.indexOf("01:01:0000001:0002"));
    EXPECT_TRUE(kind1.contains("<Other><Evaluation_Group><Description>Определение"));
    // Kind 2: report О-2 first (its first parcel has the lower number), the
    // parcel without file name left out with a line naming it.
    const QByteArray first = bytes(r.files[1]), second = bytes(r.files[2]);
    EXPECT_TRUE(first.contains("<Number>О-2</Number><Appraiser><FIO><Surname>Сидоров</Surname><First>Сидор</First>"
                               "<Patronymic>Сидорович</Patronymic></FIO><Address>Майкоп</Address></Appraiser>"));
    EXPECT_EQ(first.count("<Real_Estate "), 1);
    EXPECT_TRUE(first.contains("01:02:0000001:0001"));
    EXPECT_TRUE(first.contains("<Applied_Documents><AppliedFile File=\"C:\\Отчеты\" Name=\"отчет.pdf\" />"));
    EXPECT_TRUE(second.contains("<Number>О-1</Number>"));
    EXPECT_EQ(second.count("<Real_Estate "), 2);
    EXPECT_LT(second.indexOf("0000001:0002"), second.indexOf("0000001:0003"));
    EXPECT_TRUE(r.memo.contains("!!!! Участок 01:02:0000001:0004: не заполнены сведения об отчете о рыночной стоимости "
                                "(имя файла) по группе №2. Участок не выгружен... !!!!"));
    // Kind 3: the reference subgroup and the model; the others named.
    const QByteArray reference = bytes(r.files[3]), modelling = bytes(r.files[4]);
    EXPECT_TRUE(reference.contains("<Real_Estate ID_Group=\"3005\"><CadastralNumber>01:03:0000001:0001"));
    EXPECT_TRUE(reference.contains("<Number>Э-5</Number>"));
    EXPECT_TRUE(reference.contains("<Group_Real_Estate><ID_Group>3005</ID_Group><Name_Group>Близко</Name_Group>"
                                   "</Group_Real_Estate>"));
    EXPECT_TRUE(modelling.contains("<Statistical_Modelling><Group_Real_Estate_Modelling ID_Group=\"3006\"><Rating_Model>"
                                   "УПКС = 12.5+0.75*F12+-3.2*F7</Rating_Model><Real_Estates><Real_Estate "
                                   "ID_Group=\"3006\"><CadastralNumber>01:03:0000001:0002"));
    // The stored 2.9999 selects the value with code 3, whose id is 33. Factor 7 stands before
    // factor 12 here, while the formula above keeps the order of the model's columns.
    EXPECT_TRUE(modelling.contains("<Evaluative_Factors><Evaluative_Factor ID_Factor=\"7\"><Qualitative_Id>33"
                                   "</Qualitative_Id></Evaluative_Factor><Evaluative_Factor ID_Factor=\"12\">"
                                   "<Quantitative_Value>30</Quantitative_Value>"));
    EXPECT_EQ(modelling.count("<Object_Analog>"), 1);
    EXPECT_TRUE(modelling.contains("<Source>Домклик</Source>"));
    EXPECT_TRUE(modelling.contains("<Evaluative_Factors_Modelling><Evaluative_Factor_Modelling Id_factor=\"7\">"
                                   "<Cast_Accounts><Cast_Account><Qualitative_Id>31</Qualitative_Id><Dimension>100.5"));
    // The parcel at 40 meets the upper bound (the largest value present).
    EXPECT_EQ(modelling.count("<Real_Estate "), 2);
    EXPECT_TRUE(r.memo.contains("!!!! Объекты-аналоги подгруппы \"По сегменту\" не отбираются: у объектов-аналогов нет "
                                "поля \"SegmentID\", которое называют условие или модель подгруппы. Участки не "
                                "выгружены... !!!!"));
    EXPECT_TRUE(r.memo.contains("!!!! Нет модели по подгруппе \"Короткая модель\" (Коэффициенты модели повреждены: 8 "
                                "байт вместо 16). Участки не выгружены... !!!!"));
    EXPECT_TRUE(r.memo.contains("!!!! Нет модели по подгруппе \"Без оценки\" (не выбраны ни эталонный участок, ни "
                                "модель). Участки не выгружены... !!!!"));

    // Kind 4: a market-value series under its report, with the kind's code.
    const QByteArray kind4 = bytes(r.files[5]);
    // The parcel was stored with a whole cost of 5000 and an area of 10, so its specific cost is
    // written as 500.00.
    EXPECT_TRUE(kind4.contains("<Appraise><Markets_Value_v2><Report><Date>2023-05-17</Date><Number>О-4</Number>"
                               "<Appraiser><FIO><Surname>Сидоров</Surname><First>Сидор</First><Patronymic>Сидорович"
                               "</Patronymic></FIO><Address>Майкоп</Address></Appraiser><Real_Estates><Real_Estate "
                               "ID_Group=\"4\"><CadastralNumber>01:04:0000001:0001</CadastralNumber><Type>002001001000"
                               "</Type><Specific_CadastralCost Value=\"500.00\" Unit=\"1002\" /><Area>10.00</Area>"));
    EXPECT_TRUE(kind4.contains("<Utilization Name_doc=\"\" Name=\"141001040000\" />"));
    EXPECT_TRUE(kind4.endsWith("</Real_Estate></Real_Estates><Applied_Documents><AppliedFile File=\"C:\\Отчеты\" "
                               "Name=\"отчет.pdf\" /></Applied_Documents></Report></Markets_Value_v2></Appraise>"
                               "</Package></FD_State_Cadastral_Valuation>"));
    EXPECT_EQ(kind4.count("<Real_Estate "), 1);

    // By kind: 2 of kind 1, 3 of the 4 of kind 2, 1 by reference parcel, 2 by model, and one each
    // of kinds 4, 5 and 7, which makes 11. The twelfth parcel of the project is the one whose
    // report has no file name.
    EXPECT_EQ(r.objects, 2 + 3 + 1 + 2 + 1 + 1 + 1);
    EXPECT_EQ(r.totalParcels, 12);
    // Six kinds count as one group each, and kind 3 counts by its five subgroups. The three
    // refused ones are included, because they stand in the group list as well.
    EXPECT_EQ(r.groups, 6 + 5);
    EXPECT_EQ(r.formulas, 1);
    EXPECT_EQ(r.analogs, 1);
    // Links are counted by report, not by parcel: two reports of kind 2, one of the reference
    // subgroup, one of kind 4. The two parcels under О-1 add one link together.
    EXPECT_EQ(r.links, 4);
    // The summary takes up the last seven lines of the protocol; warnings come before it, so it is
    // cut from the end.
    const QStringList summary = r.memo.mid(r.memo.size() - 7);
    EXPECT_EQ(summary,
              (QStringList{"Выгружено:", "Объектов оценки: 11", "Файлов XML: 8", "Групп: 11", "Формул: 1",
                           "Объектов-аналогов: 1", "Ссылок на приложенные документы: 4"}));
    EXPECT_EQ(FdCountMessage(r), "Выгружено 11 участков!!!\nВсего в базе данных 12 участков.");

    // The next run takes the next free folder.
    const FdExportResult again = RunFdExport(p.module->database(), p.input(out.path()));
    EXPECT_EQ(QFileInfo(again.packageFolder).fileName(), "Кадастр_FD_GKO_0002");
    // An empty folder made by hand occupies its name like a real package. The run passes over it
    // to the next number and does not write into it.
    QDir().mkdir(out.filePath("Кадастр_FD_GKO_0003"));
    EXPECT_EQ(QFileInfo(RunFdExport(p.module->database(), p.input(out.path())).packageFolder).fileName(),
              "Кадастр_FD_GKO_0004");
}

TEST(FundExportRun, SplitKeepsParcelsWholeAndNumbersAcrossKinds)
{
    FundProject p;
    for (int i = 1; i <= 9; ++i)
        p.parcel(1, QStringLiteral("01:01:0000001:%1").arg(i, 4, 10, QLatin1Char('0')), 10, i);
    const qint64 k2 = p.parcel(2, "01:02:0000001:0001", 10, 5);
    p.report(2, k2, "О-1");
    QTemporaryDir out;
    FdExportInput in = p.input(out.path());
    // The frame is about 2,050 bytes, a parcel about 480: the third parcel
    // takes a document past 3,200 bytes.
    in.splitBytes = 3200;
    const FdExportResult r = RunFdExport(p.module->database(), in);
    ASSERT_FALSE(r.Failed());
    ASSERT_EQ(r.files.size(), 4);
    int parcels = 0;
    for (int i = 0; i < 3; ++i) {
        const QByteArray doc = bytes(r.files[i]);
        EXPECT_EQ(checkDocument(doc), QString());
        parcels += int(doc.count("<Real_Estate "));
        // Cuts the document before its last parcel. What remains must lie within the limit, or the
        // split would have come one parcel too late.
        const QByteArray body = doc.left(doc.lastIndexOf("<Real_Estate "));
        // Without its last parcel the document had not passed the size.
        EXPECT_LE(body.size(), 3200);
        EXPECT_TRUE(doc.endsWith("</Real_Estate></Real_Estates></Evaluation_Group></Other></Appraise></Package>"
                                 "</FD_State_Cadastral_Valuation>"));
    }
    EXPECT_EQ(parcels, 9);
    // Kind 2 has a single document and carries on with number 4 after the three parts of kind 1.
    EXPECT_TRUE(r.files[3].endsWith("НУВА (2 группа)/FD_GKO_01_20240131_0004.xml"));
}

TEST(FundExportRun, StoredModelsAsTheExportReadsThem)
{
    FundProject p;
    // Group 3 is a child of group 2, so 2 is a branch and is not loaded. The subgroups returned
    // are the leaves 1 and 3, in that order; the checks below address them as s[0] and s[1].
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Одна'), (2, 0, 'Дерево'), (3, 2, 'Лист')");
    // Code 0 again stands for a reference parcel: the factor column and the odd blob beside it are
    // ignored, and the subgroup comes back without model factors.
    p.exec("INSERT INTO Parcels3St (GroupID, AspCode, ModelFactors, FactorsData) VALUES (1, 0, 'FF1', X'0011')");
    // Code 3 leads to the FQValues row with ID 33. Code 5 has no row, so its label gets an empty
    // id but keeps its figure 1.0.
    p.model(3, 1, {"FF12", "FI7"}, {12.5, 0.75, -3.2}, {{}, {label(3, 2.5), label(5, 1.0)}});
    std::vector<FdSubgroup> s = LoadFdSubgroups(p.h());
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "Одна");
    EXPECT_EQ(s[0].aspCode, 0);
    EXPECT_TRUE(s[0].modelFactors.isEmpty());
    EXPECT_EQ(s[1].name, "Лист");
    EXPECT_EQ(s[1].coefficients, (std::vector<double>{12.5, 0.75, -3.2}));
    ASSERT_EQ(s[1].factors.size(), 2u);
    EXPECT_TRUE(s[1].factors[0].numeric);
    EXPECT_EQ(s[1].factors[1].id, "7");
    ASSERT_EQ(s[1].factors[1].labels.size(), 2u);
    EXPECT_EQ(s[1].factors[1].labels[0].id, "33"); // FQValues row of code 3
    EXPECT_EQ(s[1].factors[1].labels[1].id, ""); // code 5 no longer exists
    EXPECT_EQ(s[1].factors[1].labels[1].labelValue, 1.0);

    // Damaged models: each subgroup is refused with the reason, nothing is
    // read past a blob.
    const QByteArray coefs = EncodeFactorsData({1, 2, 3});
    const struct {
        const char* columns;
        QVariant factors, labels;
        const char* reason;
    } cases[] = {
        {"FF12;FI7", coefs.left(23), EncodeLabelsData({{}, {}}), "Коэффициенты модели повреждены: 23 байта вместо 24"},
        {"FF12;FI7", QVariant(QMetaType(QMetaType::QByteArray)), QByteArray(), "модель не сохранена"},
        {"FF12;FI7", coefs, QByteArray::fromHex("00000000ffffff7f"),
         "Метки качественных факторов модели повреждены (фактор FI7)"},
        {"FF12;FI7", coefs, QByteArray::fromHex("00000000ffffffff"),
         "Метки качественных факторов модели повреждены (фактор FI7)"},
        {"FF12;FI7", coefs, QByteArray::fromHex("0000000002000000030000000000"),
         "Метки качественных факторов модели повреждены (фактор FI7)"},
        {"FF12;X7", coefs, EncodeLabelsData({{}, {}}), "неизвестное поле модели \"X7\""},
        // Figures that are no numbers would be published as numbers.
        {"FF12;FI7", EncodeFactorsData({1, std::nan(""), 3}), EncodeLabelsData({{}, {}}),
         "Коэффициенты модели повреждены: коэффициент фактора FF12 не число (nan)"},
        {"FF12;FI7", EncodeFactorsData({HUGE_VAL, 2, 3}), EncodeLabelsData({{}, {}}),
         "Коэффициенты модели повреждены: свободный член не число (inf)"},
        {"FF12;FI7", EncodeFactorsData({1, 2, -HUGE_VAL}), EncodeLabelsData({{}, {}}),
         "Коэффициенты модели повреждены: коэффициент фактора FI7 не число (-inf)"},
        {"FF12;FI7", coefs, EncodeLabelsData({{}, {label(1, 0.5), label(3, std::nan(""))}}),
         "Метки качественных факторов модели повреждены (фактор FI7): метка кода 3 не число (nan)"},
    };
    for (const auto& c : cases) {
        // Every round writes all three columns, so no case inherits the damage of the one before
        // it.
        p.exec("UPDATE Parcels3St SET ModelFactors = ?, FactorsData = ?, LabelsData = ? WHERE GroupID = 3",
               {c.columns, c.factors, c.labels});
        s = LoadFdSubgroups(p.h());
        EXPECT_EQ(s[1].modelProblem, QString::fromUtf8(c.reason)) << c.reason;
        // A refused model hands out no coefficients at all, so a caller cannot build a formula
        // from the part that was readable.
        EXPECT_TRUE(s[1].coefficients.empty());
    }

    // A factor of several groupings is listed once, in the order of IDs.
    p.range(1, 12, 0, 1);
    p.range(3, 12, 0, 1);
    p.range(3, 7, 0, 1);
    const std::vector<FdFactor> f = LoadFdFactors(p.h());
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].id, "7");
    EXPECT_EQ(f[0].labels.size(), 2u);
    EXPECT_EQ(f[1].unit, "км");
}

TEST(FundExportRun, RegionMissingCancelAndFailure)
{
    FundProject p;
    p.parcel(1, "01:01:0000001:0001", 10, 1);
    p.parcel(1, "01:01:0000001:0002", 10, 1);
    QTemporaryDir out;

    // The region is needed before anything else: without it the run ends with a message, creates
    // no folder and still adds its summary with zero objects.
    WriteProjectSetting(p.module->database(), "KLADR", "");
    FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    EXPECT_TRUE(r.regionMissing);
    EXPECT_EQ(r.memo.value(0), "Отсутствует КЛАДР региона!!!");
    EXPECT_EQ(r.memo.value(2), "Объектов оценки: 0");
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    WriteProjectSetting(p.module->database(), "KLADR", "0100000000000");

    // Cancelled at the fiftieth parcel: the document in work is written with
    // the parcels so far, no other document follows, the counts say so.
    for (int i = 3; i <= 120; ++i)
        p.parcel(1, QStringLiteral("01:01:0000002:%1").arg(i, 4, 10, QLatin1Char('0')), 10, 1);
    p.parcel(5, "01:05:0000001:0001", 10, 1);
    Feedback watched;
    // The signal is emitted from within the run, on the same thread, so Cancel takes effect at
    // exactly this parcel. There are 120 parcels of kind 1, so the stop falls in the middle of a
    // document, and the kind-5 parcel shows that no later kind is begun.
    QObject::connect(&watched, &Feedback::progressChanged, [&watched](qint64 done, qint64) {
        if (done == 50)
            watched.Cancel();
    });
    r = RunFdExport(p.module->database(), p.input(out.path()), &watched);
    EXPECT_TRUE(r.canceled);
    EXPECT_EQ(r.objects, 50);
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(bytes(r.files[0]).count("<Real_Estate "), 50);
    EXPECT_EQ(checkDocument(bytes(r.files[0])), QString());
    // After a cancelled run the comparison with the whole database would mislead, so there is no
    // closing message at all; the protocol still gives the 50.
    EXPECT_EQ(FdCountMessage(r), QString());
    EXPECT_TRUE(r.memo.contains("Объектов оценки: 50"));

    Feedback cancelled;
    // A run that is cancelled before it starts writes nothing and says so on the first line, ahead
    // of the usual summary.
    cancelled.Cancel();
    r = RunFdExport(p.module->database(), p.input(out.path()), &cancelled);
    EXPECT_TRUE(r.canceled);
    EXPECT_EQ(r.objects, 0);
    EXPECT_EQ(FdCountMessage(r), QString());
    EXPECT_EQ(r.memo.value(0), "Выгрузка прервана. Файлы не записаны.");
    EXPECT_EQ(r.memo.value(1), "Выгружено:");

    // A folder that cannot hold the package: the message, and what was written.
    QFile blocker(out.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    r = RunFdExport(p.module->database(), p.input(out.filePath("file")));
    EXPECT_TRUE(r.Failed());
    EXPECT_TRUE(r.memo.value(0).startsWith("!!!! Выгрузка остановлена: Не удалось создать папку"));
    EXPECT_EQ(r.memo.value(1), "Файлы не записаны.");

    // A setting that must be a number and holds a letter fails the run, and no default is put in
    // its place.
    WriteProjectSetting(p.module->database(), "LenSCCost", "x");
    r = RunFdExport(p.module->database(), p.input(out.path()));
    EXPECT_TRUE(r.Failed());
}

// A value that is not there never goes out as 0: the parcel or analog is left
// out with a line naming it and what it lacks, and the rest is written.
TEST(FundExportRun, ValuesNotThereAreNeverPublished)
{
    FundProject p;
    p.parcel(1, "01:01:0000001:0001", 100, 10.5);
    p.exec("UPDATE Parcels SET SCCost = NULL WHERE ID = ?", {p.parcel(1, "01:01:0000001:0002", 100, 1)});
    // 9e999 is larger than a double can hold, and SQLite stores it as infinity. The protocol words
    // this as "not a number", in contrast to the NULL of the parcel before it, which is "no
    // value".
    p.exec("UPDATE Parcels SET SCCost = 9e999 WHERE ID = ?", {p.parcel(1, "01:01:0000001:0003", 100, 1)});
    const qint64 unvalued2 = p.parcel(2, "01:02:0000001:0001", 10, 1);
    const qint64 valued2 = p.parcel(2, "01:02:0000001:0002", 10, 2000);
    p.report(2, unvalued2, "О-1");
    p.report(2, valued2, "О-1");
    p.exec("UPDATE Parcels SET Cost = NULL WHERE ID = ?", {unvalued2});
    p.parcel(5, "01:05:0000001:0001", 0, 7); // no specific cost without an area
    p.exec("UPDATE Parcels SET Cost = NULL WHERE ID = ?", {p.parcel(7, "01:07:0000001:0001", 10, 70)});
    // A model subgroup: one parcel without its value of the qualitative
    // factor; of the training analogs (odd positions) one lacks that value,
    // one its area and price.
    p.parcel(3, "01:03:0000001:0001", 50, 10, 30, 3);
    p.exec("UPDATE Type3 SET FI7 = NULL WHERE ParcelID = ?", {p.parcel(3, "01:03:0000001:0002", 50, 10, 35, 1)});
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (6, 0, 'Далеко')");
    p.range(6, 12, 10, 40);
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, Derive, \"Break\", Modeling) VALUES (6, 7, 0, 0, 1)");
    p.model(6, 1, {"FF12", "FI7"}, {12.5, 0.75, -3.2}, {{}, {label(1, 100.5), label(3, 200.25)}});
    // All seven analogs fit the range, and by SCCost the training ones are a1, a3, a5 and a7. a3
    // lacks factor 7, a5 its area and price, and in a7 both are infinite, so a1 alone is
    // published. The even ones are not training analogs and get no line.
    p.exec("INSERT INTO Analogs (ID, Name, Exclude, Area, Source, SCCost, Cost, FF12, FI7) VALUES "
           "(1, 'a1', 0, 10, 'Авито', 1, 100, 20, 1), (2, 'a2', 0, 20, 'Циан', 2, 200, 25, 3), "
           "(3, 'a3', 0, 30, 'Домклик', 3, 300, 26, NULL), (4, 'a4', 0, 40, 'Юла', 4, 400, 27, 1), "
           "(5, 'a5', 0, NULL, 'Вне', 5, NULL, 28, 1), (6, 'a6', 0, 60, 'Плюс', 6, 600, 29, 1), "
           "(7, 'a7', 0, 9e999, 'Бесконечно', 7, 9e999, 29, 1)");

    QTemporaryDir out;
    const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    for (const char* line :
         {"!!!! Участок 01:01:0000001:0002 по группе №1: нет значения (УПКС). Участок не выгружен... !!!!",
          "!!!! Участок 01:01:0000001:0003 по группе №1: сохранено не число (УПКС). Участок не выгружен... !!!!",
          "!!!! Участок 01:02:0000001:0001 по группе №2: нет значения (УПКС). Участок не выгружен... !!!!",
          "!!!! Объект-аналог \"a7\" (ID 7) подгруппы \"Далеко\": нет значения (площадь, цена). Объект-аналог не "
          "выгружен... !!!!",
          "!!!! Участок 01:03:0000001:0002 подгруппы \"Далеко\": нет значения (фактор F7 (Застройка)). Участок не "
          "выгружен... !!!!",
          "!!!! Объект-аналог \"a3\" (ID 3) подгруппы \"Далеко\": нет значения (фактор F7 (Застройка)). "
          "Объект-аналог не выгружен... !!!!",
          "!!!! Объект-аналог \"a5\" (ID 5) подгруппы \"Далеко\": нет значения (площадь, цена). Объект-аналог не "
          "выгружен... !!!!",
          "!!!! Участок 01:05:0000001:0001 по группе №5: нет значения (УПКС). Участок не выгружен... !!!!",
          "!!!! Участок 01:07:0000001:0001 по группе №7: нет значения (УПКС). Участок не выгружен... !!!!"})
        EXPECT_TRUE(r.memo.contains(QString::fromUtf8(line))) << line;
    // Kinds 5 and 7 had nothing to write: no document of them.
    EXPECT_EQ(relative(r.files, r.packageFolder),
              (QStringList{"НУВА (1 группа)/FD_GKO_01_20240131_0001.xml", "НУВА (2 группа)/FD_GKO_01_20240131_0002.xml",
                           "НУВА (3 группа)/FD_GKO_01_20240131_0003.xml"}));
    QByteArray all;
    for (const QString& f : r.files) {
        EXPECT_EQ(checkDocument(bytes(f)), QString());
        all += bytes(f);
    }
    for (const char* number : {"01:01:0000001:0002", "01:01:0000001:0003", "01:02:0000001:0001", "01:03:0000001:0002"})
        EXPECT_FALSE(all.contains(number)) << number;
    // A value that was replaced by zero would be written in this form, so its absence is checked
    // over all documents together.
    EXPECT_FALSE(all.contains("Value=\"0.00\""));
    EXPECT_FALSE(all.contains("Бесконечно"));
    // One parcel each of kinds 1, 2 and 3 remains out of the nine stored.
    EXPECT_EQ(all.count("<Real_Estate "), 3);
    EXPECT_EQ(all.count("<Object_Analog>"), 1);
    EXPECT_TRUE(all.contains("<Source>Авито</Source>"));
    EXPECT_EQ(r.objects, 3);
    EXPECT_EQ(r.analogs, 1);
    EXPECT_TRUE(r.memo.contains("Объектов-аналогов: 1"));
    EXPECT_EQ(FdCountMessage(r), "Выгружено 3 участка!!!\nВсего в базе данных 9 участков.");
}

// A stored value that is no finite number (text, an infinity) is no value,
// whatever rule the cost goes through after it (here a minimum cost of 100
// that would lift it): the parcel or analog is left out with a line naming
// it, never published as 0 or as the minimum.
TEST(FundExportRun, StoredValuesThatAreNoNumbersAreNeverPublished)
{
    FundProject p;
    WriteProjectSetting(p.module->database(), "EnterCost6", "100");
    struct Case {
        int kind;
        const char* number;
        const char* column;
        const char* stored;
        const char* named;
    };
    // Each row damages one column that the cost of its kind depends on: the base itself, or for
    // kinds 5 and 6 a correction or an average applied to it. The last field is the name by which
    // the protocol must call that column.
    const Case cases[] = {
        {1, "01:01:0000001:0001", "SCCost", "-9e999", "УПКС"},
        {1, "01:01:0000001:0002", "SCCost", "'abc'", "УПКС"},
        {1, "01:01:0000001:0003", "SCCost", "''", "УПКС"},
        {2, "01:02:0000001:0001", "Cost", "'n/a'", "КС"},
        {2, "01:02:0000001:0002", "Cost", "-9e999", "КС"},
        {5, "01:05:0000001:0001", "Servitut", "-9e999", "поправка (руб.)"},
        {5, "01:05:0000001:0002", "ServitutPercent", "'abc'", "поправка (%)"},
        {6, "01:06:0000001:0001", "AvSCCost", "-9e999", "средний УПКС по району"},
        {6, "01:06:0000001:0002", "Cost", "'abc'", "КС"},
    };
    QStringList lines;
    for (const Case& c : cases) {
        const qint64 id = p.parcel(c.kind, c.number, 10, 5000);
        if (c.kind == 2)
            p.report(2, id, "О-1");
        // The value goes into the statement as a literal, because the cases need SQL forms: -9e999
        // becomes minus infinity, and the quoted ones remain text. The constructor has lifted the
        // checks that would otherwise refuse them.
        p.exec(QStringLiteral("UPDATE Parcels SET %1 = %2 WHERE ID = ?").arg(c.column, c.stored), {id});
        lines << QStringLiteral("!!!! Участок ") + c.number + QStringLiteral(" по группе №") + QString::number(c.kind)
                + QStringLiteral(": сохранено не число (") + c.named + QStringLiteral("). Участок не выгружен... !!!!");
    }
    p.parcel(1, "01:01:0000002:0001", 10, 2000);
    // The base the kind does not read may hold anything: these are published.
    p.exec("UPDATE Parcels SET Cost = 'abc' WHERE ID = ?", {p.parcel(1, "01:01:0000003:0001", 10, 3000)});
    // Kind 1 is computed from SCCost and kind 6 from Cost, so damage in the other column must not
    // cost a parcel its place in the package.
    p.exec("UPDATE Parcels SET SCCost = -9e999 WHERE ID = ?", {p.parcel(6, "01:06:0000003:0001", 10, 3000)});
    // Kind 3: a reference subgroup (a cost stored as text) and a model
    // subgroup (a factor value and the analogs' area and price as text).
    p.exec("UPDATE Parcels SET SCCost = 'abc' WHERE ID = ?", {p.parcel(3, "01:03:0000001:0001", 50, 20, 5, 1)});
    p.parcel(3, "01:03:0000001:0002", 50, 20, 6, 1);
    p.exec("UPDATE Type3 SET FI7 = 'abc' WHERE ParcelID = ?", {p.parcel(3, "01:03:0000001:0003", 50, 10, 20, 1)});
    p.parcel(3, "01:03:0000001:0004", 50, 10, 25, 3);
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (5, 0, 'Близко'), (6, 0, 'Далеко')");
    p.range(5, 12, 0, 10);
    p.range(6, 12, 10, 40);
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, Derive, \"Break\", Modeling) VALUES (6, 7, 0, 0, 1)");
    p.exec("INSERT INTO Parcels3St (GroupID, AspCode, DocDate, DocNo, AppraisersFIO, AppraisersAddr, File, FileName) "
           "VALUES (5, 0, '2024-01-10', 'Э-5', 'Петров Петр', 'Краснодар', 'D:\\Эталон', 'э.pdf')");
    p.model(6, 1, {"FF12", "FI7"}, {12.5, 0.75, -3.2}, {{}, {label(1, 100.5), label(3, 200.25)}});
    // The training analogs are a1, a3 and a5. The first has text for its area and the third for
    // its price, so a5 is the one that is left.
    p.exec("INSERT INTO Analogs (ID, Name, Exclude, Area, Source, SCCost, Cost, FF12, FI7) VALUES "
           "(1, 'a1', 0, 'abc', 'Авито', 1, 100, 20, 1), (2, 'a2', 0, 20, 'Циан', 2, 200, 25, 3), "
           "(3, 'a3', 0, 30, 'Домклик', 3, 'n/a', 26, 1), (4, 'a4', 0, 40, 'Юла', 4, 400, 27, 1), "
           "(5, 'a5', 0, 50, 'Вне', 5, 500, 28, 1)");
    lines << "!!!! Участок 01:03:0000001:0001 подгруппы \"Близко\": сохранено не число (УПКС). Участок не выгружен... "
             "!!!!"
          << "!!!! Участок 01:03:0000001:0003 подгруппы \"Далеко\": нет значения (фактор F7 (Застройка)). Участок не "
             "выгружен... !!!!"
          << "!!!! Объект-аналог \"a1\" (ID 1) подгруппы \"Далеко\": нет значения (площадь). Объект-аналог не "
             "выгружен... !!!!"
          << "!!!! Объект-аналог \"a3\" (ID 3) подгруппы \"Далеко\": нет значения (цена). Объект-аналог не "
             "выгружен... !!!!";

    QTemporaryDir out;
    const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(r.memo.contains(line)) << line.toStdString() << "\n" << r.memo.join(u'\n').toStdString();
    QByteArray all;
    for (const QString& f : r.files)
        all += bytes(f);
    for (const Case& c : cases)
        EXPECT_FALSE(all.contains(c.number)) << c.number;
    // The minimum cost of 100 over an area of 10 would be written as 10.00. Finding that, or 0.00,
    // would mean that a damaged value had gone through the cost rules.
    for (const char* left :
         {"01:03:0000001:0001", "01:03:0000001:0003", "Авито", "Домклик", "Value=\"0.00\"", "Value=\"10.00\""})
        EXPECT_FALSE(all.contains(left)) << left;
    for (const char* published : {"01:01:0000002:0001", "01:01:0000003:0001", "01:06:0000003:0001"})
        EXPECT_TRUE(all.contains(published)) << published;
    // Two parcels of kind 1, one of kind 6, one of the reference subgroup and one of the model
    // subgroup.
    EXPECT_EQ(all.count("<Real_Estate "), 5);
    EXPECT_EQ(all.count("<Object_Analog>"), 1);
    EXPECT_TRUE(all.contains("<Source>Вне</Source>"));
}

// The closing count compares parcels with parcels: a kind-3 parcel of two
// subgroups is two objects and one parcel. A number holding "%1" reads in its
// line as stored.
TEST(FundExportRun, CountsParcelsOnceAndNamesThemAsStored)
{
    FundProject p;
    p.parcel(3, "01:03:0000001:0001", 50, 10, 5, 1);
    p.parcel(3, "01:03:0000001:0002", 50, 10, 50, 1); // in no subgroup
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (5, 0, 'Близко'), (6, 0, 'Рядом')");
    // FF12 of 5 lies within both ranges and 50 within neither. The first parcel is therefore
    // written twice, the second not at all.
    p.range(5, 12, 0, 10);
    p.range(6, 12, 0, 20);
    for (const int group : {5, 6})
        p.exec(
            "INSERT INTO Parcels3St (GroupID, AspCode, DocDate, DocNo, AppraisersFIO, AppraisersAddr, File, FileName) "
            "VALUES (?, 0, '2024-01-10', 'Э-5', 'Петров Петр', 'Краснодар', 'D:\\Эталон', 'э.pdf')",
            {group});
    // The number contains the very marks that QString::arg replaces. If the line were built by
    // successive arg calls, text inserted early would be altered by the later ones. The empty file
    // name is what brings the parcel into the protocol.
    p.report(2, p.parcel(2, "01:02:2%2:%1", 10, 1000), "О-1", "");
    QTemporaryDir out;
    const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(r.objects, 2);
    EXPECT_EQ(r.parcels, 1);
    EXPECT_EQ(FdCountMessage(r), "Выгружено 1 участок!!!\nВсего в базе данных 3 участка.");
    EXPECT_TRUE(r.memo.contains("!!!! Участок 01:02:2%2:%1: не заполнены сведения об отчете о рыночной стоимости "
                                "(имя файла) по группе №2. Участок не выгружен... !!!!"))
        << r.memo.join(u'\n').toStdString();
}

// A run that writes no document leaves no package and says so once, whether
// it ends as it should or fails at its first document.
TEST(FundExportRun, ARunThatWritesNothingLeavesNoPackage)
{
    FundProject p;
    p.exec("UPDATE Parcels SET SCCost = NULL WHERE ID = ?", {p.parcel(1, "01:01:0000001:0001", 10, 1)});
    QTemporaryDir out;
    // Hidden entries are listed too, because the run's temporary folder has a name that begins
    // with a dot.
    const auto entries
        = [&out] { return QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_TRUE(r.files.isEmpty());
    EXPECT_TRUE(r.packageFolder.isEmpty());
    EXPECT_EQ(entries(), QStringList());

    p.parcel(1, "01:01:0000001:0002", 10, 1);
    // The hook is asked at every file step and makes the step fail by returning false. It stays
    // set for the whole process, so it is taken off again before the checks, which may leave the
    // test early.
    SetFileStepHook([](const char* step, const QString&) { return qstrcmp(step, "write") != 0; });
    r = RunFdExport(p.module->database(), p.input(out.path()));
    SetFileStepHook({});
    ASSERT_TRUE(r.Failed());
    EXPECT_EQ(entries(), QStringList());
    EXPECT_EQ(r.memo.constLast(), "Файлы не записаны.");
    EXPECT_EQ(r.memo.filter("Записанное сохранено"), QStringList());
}

// A report field of blanks has a text: kinds 2 and 4 take their report as a
// reference-parcel subgroup does, and a blank path is written without
// counting as a link. A field with no text at all still leaves the parcel out.
TEST(FundExportRun, BlankReportFieldsFollowOneRule)
{
    FundProject p;
    const qint64 k2 = p.parcel(2, "01:02:0000001:0001", 10, 1000);
    p.report(2, k2, "О-1");
    // Blanks are put in the path and not in the file name. Kind 3 gets the same below, while the
    // kind-4 parcel has a file name with no text at all; the two sorts of emptiness are thus seen
    // side by side.
    p.exec("UPDATE Type2 SET File = '   ' WHERE ParcelID = ?", {k2});
    p.report(4, p.parcel(4, "01:04:0000001:0001", 10, 1000), "О-4", "");
    p.parcel(3, "01:03:0000001:0001", 50, 10, 3, 1);
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (5, 0, 'Близко')");
    p.range(5, 12, 0, 10);
    p.exec("INSERT INTO Parcels3St (GroupID, AspCode, DocDate, DocNo, AppraisersFIO, AppraisersAddr, File, FileName) "
           "VALUES (5, 0, '2024-01-10', 'Э-5', 'Петров Петр', 'Краснодар', '   ', 'э.pdf')");
    QTemporaryDir out;
    const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    ASSERT_EQ(r.files.size(), 2);
    EXPECT_TRUE(bytes(r.files[0]).contains("01:02:0000001:0001"));
    EXPECT_TRUE(
        bytes(r.files[0])
            .contains("<Applied_Documents><AppliedFile File=\"   \" Name=\"отчет.pdf\" /></Applied_Documents>"));
    EXPECT_TRUE(bytes(r.files[1])
                    .contains("<Applied_Documents><AppliedFile File=\"   \" Name=\"э.pdf\" /></Applied_Documents>"));
    // Both reports are written with their AppliedFile, yet neither counts as a link, since each
    // has a path of blanks.
    EXPECT_EQ(r.links, 0);
    EXPECT_EQ(r.objects, 2);
    EXPECT_TRUE(r.memo.contains("!!!! Участок 01:04:0000001:0001: не заполнены сведения об отчете о рыночной стоимости "
                                "(имя файла) по группе №4. Участок не выгружен... !!!!"));
}

// The package is written under a temporary name and named when the run ends;
// what a killed run left is removed by the next one; a file that cannot be
// written or renamed leaves no temporary file, and the files written before
// it stay under the package's name, counted with their own parcels only.
TEST(FundExportRun, InterruptedPackagesAndFailedWrites)
{
    FundProject p;
    for (int i = 1; i <= 60; ++i)
        p.parcel(1, QStringLiteral("01:01:0000001:%1").arg(i, 4, 10, QLatin1Char('0')), 10, 1);
    for (int i = 1; i <= 100; ++i)
        p.parcel(5, QStringLiteral("01:05:0000001:%1").arg(i, 4, 10, QLatin1Char('0')), 10, 1);
    auto leftovers = [](const QString& folder) {
        QStringList names;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            if (name.endsWith(".tmp") || name.endsWith(".part"))
                names << QDir(folder).relativeFilePath(name);
        }
        return names;
    };

    // A killed run's folder goes; a running process's stays, and so does the
    // folder of another computer sharing the folder, whose process ids say
    // nothing here.
    QTemporaryDir out;
    const QString computer = ".Кадастр_FD_GKO." + ComputerTag() + '.';
    // A temporary folder is named after the package, the computer, the process and a random part.
    // The process id used here is far above the highest that Linux gives out (4,194,304), so no
    // running process can have it.
    const QString gone = computer + "2147483000-0123abcd.part";
    const QString running = computer + ProcessTag() + "-0123abcd.part";
    // The tag of this computer appears at the end of another computer's name. A check that merely
    // searched for the tag would take the folder for its own and remove it.
    const QString elsewhere = ".Кадастр_FD_GKO.другой." + ComputerTag() + ".2147483000-0123abcd.part";
    ASSERT_TRUE(QDir().mkpath(out.filePath(elsewhere + "/НУВА (1 группа)")));
    ASSERT_TRUE(QDir().mkpath(out.filePath(gone + "/НУВА (1 группа)")));
    QFile partial(out.filePath(gone + "/НУВА (1 группа)/FD_GKO_01_20240131_0001.xml.2147483000-01234567.tmp"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.close();
    ASSERT_TRUE(QDir().mkpath(out.filePath(running)));
    FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(QFileInfo(r.packageFolder).fileName(), "Кадастр_FD_GKO");
    // Folders are listed in no fixed order, so both lists are sorted before they are compared.
    QStringList left = leftovers(out.path()), stay{running, elsewhere};
    left.sort();
    stay.sort();
    EXPECT_EQ(left, stay);
    // The two folders that were rightly spared are removed by hand, because the listings further
    // down expect nothing but the finished package.
    QDir(out.path()).rmdir(running);
    QDir(out.filePath(elsewhere)).removeRecursively();

    // A folder in the way of the second file, made while the first is
    // written: the write fails, and the package, which now holds what the
    // run did not write, is not placed.
    Feedback watched;
    QString whileWriting, temporary;
    QObject::connect(&watched, &Feedback::progressChanged, [&](qint64 done, qint64) {
        // The first document has 60 parcels, so at 50 it is still in work and the second is not
        // yet begun. A folder with the second document's name then blocks its writing.
        if (done != 50)
            return;
        whileWriting = QDir(out.path())
                           .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
                           .join(QStringLiteral(" | "));
        // The listing is sorted by name and the dot comes first, so the temporary folder precedes
        // the package of the earlier run.
        temporary = out.filePath(whileWriting.section(QStringLiteral(" | "), 0, 0));
        QDir().mkpath(temporary + "/НУВА (5 группа)/FD_GKO_01_20240131_0002.xml");
    });
    r = RunFdExport(p.module->database(), p.input(out.path()), &watched);
    EXPECT_TRUE(whileWriting.startsWith(computer + ProcessTag() + "-")) << whileWriting.toStdString();
    EXPECT_TRUE(whileWriting.endsWith(".part | Кадастр_FD_GKO")) << whileWriting.toStdString();
    ASSERT_TRUE(r.Failed());
    const QString blocked = QDir::toNativeSeparators(temporary + "/НУВА (5 группа)/FD_GKO_01_20240131_0002.xml");
    const QString added = "В папку выгрузки \"" + QDir::toNativeSeparators(temporary)
        + "\" во время выгрузки добавлена папка \""
        + QDir::toNativeSeparators("НУВА (5 группа)/FD_GKO_01_20240131_0002.xml") + "\"; пакет не сохранен.";
    // Two failures meet here. The result's error tells why the package was not placed, while the
    // protocol, after its first line, keeps the write that failed first. As nothing is kept, the
    // counts are zero and no file is listed.
    EXPECT_EQ(r.error, added);
    EXPECT_EQ(r.memo.mid(1), (QStringList{"!!!! Не удалось записать файл \"" + blocked + "\": " + SystemErrorText(EISDIR)}));
    EXPECT_TRUE(r.files.isEmpty() && r.packageFolder.isEmpty() && r.objects == 0);
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Кадастр_FD_GKO"});
    EXPECT_EQ(leftovers(out.path()), QStringList());

    // A write that fails (here: beyond the largest file the process may
    // write, as a full disk fails it) leaves no part of the file.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // At about 480 bytes a parcel the 60 of kind 1 need some 31,000 bytes and fit, while the 100
    // of kind 5 need about 50,000 and do not. So the first document succeeds and the second breaks
    // off in the middle.
    const rlimit small{40000, limit.rlim_max};
    // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored, the
    // write returns EFBIG and the run can report it. Limit and signal are put back right after the
    // run, before any check can leave the test.
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    r = RunFdExport(p.module->database(), p.input(out.path()));
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, signalBefore);
    ASSERT_TRUE(r.Failed());
    EXPECT_TRUE(r.error.endsWith(": " + SystemErrorText(EFBIG))) << r.error.toStdString();
    EXPECT_EQ(r.objects, 60);
    EXPECT_EQ(r.files.size(), 1);
    EXPECT_EQ(QFileInfo(r.packageFolder).fileName(), "Кадастр_FD_GKO_0002");
    EXPECT_EQ(leftovers(out.path()), QStringList());
}

// Copies a folder's tree (a stand-in for another program's folder).
void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString copy = QDir(to).filePath(QDir(from).relativeFilePath(path));
        // Folders are created as they are met and not just for the sake of their files, so a kind
        // folder that is still empty is copied too.
        if (it.fileInfo().isDir())
            QDir().mkpath(copy);
        else
            QFile::copy(path, copy);
    }
}

// The package's folder, a kind folder or a document taken away at each point
// of a run (each step of each document and of the placement, as the step hook
// sees them), the folder replaced by a copy of itself, a document cut to
// nothing or a file the run did not write put in: the run fails saying what
// changed, places nothing, never makes the folder again, and leaves a
// folder that is not its own alone. After the package's rename there
// is nothing to take: the run ends as it should.
TEST(FundExportRun, APackageMissingAnythingItCountsIsNeverPlaced)
{
    FundProject p;
    for (int i = 1; i <= 4; ++i)
        p.parcel(1, QStringLiteral("01:01:0000001:%1").arg(i, 4, 10, QLatin1Char('0')), 10, i);
    p.parcel(5, "01:05:0000001:0001", 10, 1);
    QTemporaryDir out;
    FdExportInput in = p.input(out.path());
    // The split puts three parcels of kind 1 in one document and the fourth in another; with the
    // kind-5 parcel that makes three documents.
    in.splitBytes = 3200;
    int points = 0;
    // A first run just counts the steps and lets them all pass. Three documents of four steps each
    // and three steps of the placement make 15 points, at each of which the loop below interferes
    // once in every way.
    SetFileStepHook([&](const char*, const QString&) { return ++points > 0; });
    FdExportResult r = RunFdExport(p.module->database(), in);
    SetFileStepHook({});
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    ASSERT_EQ(r.files.size(), 3);
    ASSERT_EQ(points, 3 * 4 + 3);
    // The finished package is removed so that every later run finds the folder empty and would get
    // the plain name without a number.
    QDir(r.packageFolder).removeRecursively();

    enum class Way { FolderRemoved, FolderCopied, KindFolderRemoved, DocumentRemoved, DocumentEmptied, FileAdded };
    for (const Way way : {Way::FolderRemoved, Way::FolderCopied, Way::KindFolderRemoved, Way::DocumentRemoved,
                          Way::DocumentEmptied, Way::FileAdded})
        for (int point = 1; point <= points; ++point) {
            const std::string context = "way " + std::to_string(int(way)) + ", point " + std::to_string(point);
            QString temporary, taken; // the run's folder; what was taken from it (or changed, or put in)
            qint64 takenSize = 0;
            bool madeAgain = false;
            int seen = 0;
            SetFileStepHook([&](const char*, const QString&) {
                ++seen;
                // Once the folder has been removed, it must not be seen again at any later step. A
                // run that made its path anew would place a package without the documents written
                // before.
                if (!temporary.isEmpty() && way == Way::FolderRemoved && QFileInfo::exists(temporary))
                    madeAgain = true;
                const QStringList parts = QDir(out.path()).entryList({".*.part"}, QDir::Dirs | QDir::Hidden);
                // Nothing is done before the chosen point, nor when there is no temporary folder
                // at it, because it is not made yet or already renamed. temporary then stays empty
                // and marks the round as undisturbed.
                if (seen != point || parts.size() != 1)
                    return true;
                const QString folder = out.filePath(parts[0]);
                QStringList kinds = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
                QStringList documents;
                QDirIterator it(folder, {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext())
                    documents << it.next();
                temporary = folder;
                switch (way) {
                case Way::FolderRemoved:
                    QDir(folder).removeRecursively();
                    break;
                case Way::FolderCopied:
                    QDir().rename(folder, folder + ".old");
                    copyTree(folder + ".old", folder);
                    QDir(folder + ".old").removeRecursively();
                    break;
                case Way::KindFolderRemoved:
                    if (!kinds.isEmpty()) {
                        taken = kinds.last();
                        QDir(QDir(folder).filePath(taken)).removeRecursively();
                    }
                    break;
                case Way::DocumentRemoved:
                    if (!documents.isEmpty()) {
                        taken = QDir(folder).relativeFilePath(documents.first());
                        QFile::remove(documents.first());
                    }
                    break;
                case Way::DocumentEmptied:
                    if (!documents.isEmpty()) {
                        taken = QDir(folder).relativeFilePath(documents.first());
                        // The size is noted before the file is cut, since the message names the
                        // bytes written and the bytes found.
                        takenSize = QFileInfo(documents.first()).size();
                        QFile(documents.first()).resize(0);
                    }
                    break;
                case Way::FileAdded:
                    taken = "чужой.txt";
                    QFile(QDir(folder).filePath(taken)).open(QIODevice::WriteOnly);
                    break;
                }
                // The step itself is allowed to go on, so a failure comes from what the run finds
                // in its folder and not from the hook.
                return true;
            });
            r = RunFdExport(p.module->database(), in);
            SetFileStepHook({});
            const QStringList placed = QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // The point may come before there is a kind folder or a document to take; taken is
            // then empty. The two ways that act on the whole folder do not set taken, so they are
            // excepted. An undisturbed run has to succeed and be placed.
            const bool nothingTaken = temporary.isEmpty()
                || (taken.isEmpty() && way != Way::FolderRemoved && way != Way::FolderCopied);
            if (nothingTaken) {
                EXPECT_FALSE(r.Failed()) << context << ' ' << r.error.toStdString();
                EXPECT_EQ(placed, QStringList{"Кадастр_FD_GKO"}) << context;
                QDir(out.filePath("Кадастр_FD_GKO")).removeRecursively();
                continue;
            }
            const QString shown = QDir::toNativeSeparators(temporary);
            const QString what = QDir::toNativeSeparators(taken);
            const QString why = way == Way::FolderRemoved || way == Way::FolderCopied
                ? "Папка выгрузки \"" + shown + "\" удалена или заменена во время выгрузки; пакет не сохранен."
                : way == Way::DocumentEmptied
                ? "Файл \"" + what + "\" в папке выгрузки \"" + shown + "\" изменен во время выгрузки: записано байт: "
                    + QString::number(takenSize) + ", в файле: 0; пакет не сохранен."
                : way == Way::FileAdded
                ? "В папку выгрузки \"" + shown + "\" во время выгрузки добавлен файл \"" + what + "\"; пакет не сохранен."
                : "Из папки выгрузки \"" + shown + "\" во время выгрузки удален"
                    + (way == Way::KindFolderRemoved ? "а папка" : " файл") + " \"" + what + "\"; пакет не сохранен.";
            EXPECT_EQ(r.error, why) << context << ' ' << r.error.toStdString();
            EXPECT_EQ(r.memo.value(0), "!!!! Выгрузка остановлена: " + why) << context;
            EXPECT_EQ(r.memo.filter("Записан"), QStringList()) << context << ' ' << r.memo.join('\n').toStdString();
            EXPECT_EQ(placed, QStringList()) << context << ' ' << placed.join(' ').toStdString();
            EXPECT_TRUE(r.files.isEmpty() && r.packageFolder.isEmpty() && r.objects == 0) << context;
            EXPECT_FALSE(madeAgain) << context;
            // Only a folder that is not the run's own is left.
            EXPECT_EQ(QFileInfo::exists(temporary), way == Way::FolderCopied) << context;
            if (way == Way::FolderCopied) // never empty here: a folder was taken
                QDir(temporary).removeRecursively();
        }
}

// With the longest computer name and a process id of 7 digits, a project
// name of 118 or 124 Cyrillic letters (a package name of 243 or 255 bytes)
// is written and placed, one of 125 (257 bytes) refused naming its length.
// The temporary folder's name is cut to fit but keeps the computer and the
// process whole: a gone process's folder is still known and removed.
TEST(FundExportRun, EveryPackageNameThatFitsIsPlacedWhateverTheComputerAndProcess)
{
    FundProject p;
    p.parcel(1, "01:01:0000001:0001", 10, 1);
    QTemporaryDir out;
    const QString host = "uzel-" + QString(58, u'x'); // 63 characters
    const auto parts = [&] { return QDir(out.path()).entryList({".*.part"}, QDir::Dirs | QDir::Hidden); };
    const int code = RunAsComputer(host, 1234567, [&] {
        FdExportInput in = p.input(out.path());
        // Each Cyrillic letter takes two bytes and "_FD_GKO" seven, so 124 letters make 255 bytes,
        // exactly the limit, and 125 make 257.
        for (const int letters : {118, 124, 125}) {
            const QString project(letters, u'К');
            in.projectFileName = project + ".nuva";
            const QString name = project + "_FD_GKO";
            const std::string context = std::to_string(name.toUtf8().size()) + " bytes";
            QString temporary;
            SetFileStepHook([&](const char*, const QString&) {
                // After the package is renamed the listing is empty, and the default passed to
                // value() keeps the name seen last.
                temporary = parts().value(0, temporary);
                return true;
            });
            const FdExportResult r = RunFdExport(p.module->database(), in);
            SetFileStepHook({});
            if (letters == 125) {
                EXPECT_EQ(r.error, "Не удалось создать папку выгрузки в папке \"" + QDir::toNativeSeparators(out.path())
                                       + "\": имя \"" + name + "\" слишком длинное: 257 байт (допускается не больше 255)");
                // The search is narrowed to this process's id, because the folder left for the
                // gone process in the round before may still be there.
                EXPECT_EQ(parts().filter(".1234567-"), QStringList()); // nothing made
                continue;
            }
            EXPECT_FALSE(r.Failed()) << context << ' ' << r.error.toStdString();
            EXPECT_EQ(r.packageFolder, out.filePath(name)) << context;
            EXPECT_TRUE(r.files.value(0).endsWith(name + "/НУВА (1 группа)/FD_GKO_01_20240131_0001.xml")) << context;
            EXPECT_LE(QFile::encodeName(temporary).size(), 255) << context;
            // Dots, the suffix, the 63 characters of the computer, the process id and the random
            // part take 94 bytes. That leaves 161 for a project name of 236 or 248, so it is cut
            // and marked with "~" and eight digits.
            EXPECT_TRUE(QRegularExpression("^\\.К+(~[0-9a-f]{8})?_FD_GKO\\." + host + "\\.1234567-[0-9a-f]{8}\\.part$")
                            .match(temporary)
                            .hasMatch())
                << context << ' ' << temporary.toStdString();
            // Left by a gone process of this computer.
            QDir(out.path()).mkpath(QString(temporary).replace(".1234567-", ".1234568-") + "/НУВА (1 группа)");
        }
        // The next run removes what the gone ones left, and takes the second name.
        in.projectFileName = QString(118, u'К') + ".nuva";
        const FdExportResult r = RunFdExport(p.module->database(), in);
        EXPECT_EQ(QFileInfo(r.packageFolder).fileName(), QString(118, u'К') + "_FD_GKO_0002") << r.error.toStdString();
        EXPECT_EQ(parts(), QStringList()) << parts().join(' ').toStdString();
        // The checks made in here are summed up in the returned code, which the outer test
        // compares with 0.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    // Taking on another computer's name needs rights that not every machine grants; the test is
    // then skipped and not failed.
    if (code == kNoOwnComputer)
        GTEST_SKIP() << "no process of another computer can be had here (root, Linux 6.14 namespaces)";
    EXPECT_EQ(code, 0);
}

// Projects named so that the package's first name takes the most a name may
// hold or nearly (122 and 124 letters: 251 and 255 bytes): the first run
// places "<project>_FD_GKO", the second and the third a numbered name whose
// project part is cut to fit (the number whole); each placed whole, nothing
// left under a temporary name, no message naming one. A fourth whose folder
// cannot be renamed keeps nothing; a run of another project in the same
// folder after them removes none of them.
TEST(FundExportRun, SecondAndThirdPackagesOfALongNameAreCutToFit)
{
    FundProject p;
    p.parcel(1, "01:01:0000001:0001", 10, 1);
    for (const int letters : {122, 124}) {
        QTemporaryDir out;
        FdExportInput in = p.input(out.path());
        in.projectFileName = QString(letters, u'К') + ".nuva";
        QStringList placed;
        for (int run = 1; run <= 3; ++run) {
            const std::string context = std::to_string(letters) + " letters, run " + std::to_string(run);
            const FdExportResult r = RunFdExport(p.module->database(), in);
            ASSERT_FALSE(r.Failed()) << context << ' ' << r.error.toStdString();
            // 255 bytes less "_FD_GKO_0002" and the project name's hash ("~" and 8 digits): 117 letters.
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(QString(letters, u'К').toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
            const QString name = run == 1 ? QString(letters, u'К') + "_FD_GKO"
                                          : QString(117, u'К') + u'~' + hash + "_FD_GKO_000" + QString::number(run);
            EXPECT_EQ(r.packageFolder, out.filePath(name)) << context;
            EXPECT_EQ(r.files, QStringList{out.filePath(name + "/НУВА (1 группа)/FD_GKO_01_20240131_0001.xml")})
                << context;
            EXPECT_EQ(checkDocument(bytes(r.files.value(0))), QString()) << context;
            EXPECT_EQ(r.memo.filter(".part"), QStringList()) << context;
            placed << name;
        }
        // A package that cannot be given its name is not kept under the
        // temporary one, and no message names that.
        SetFileStepHook([&](const char* step, const QString& path) {
            // Documents are renamed too, from their own temporary names, but inside the package.
            // Comparing the parent folder with out picks the package's rename alone, and the
            // failed step is reported as EIO.
            return qstrcmp(step, "rename") != 0 || QFileInfo(path).absolutePath() != out.path();
        });
        const FdExportResult unnamed = RunFdExport(p.module->database(), in);
        SetFileStepHook({});
        EXPECT_EQ(unnamed.error, "Не удалось дать папке выгрузки ее имя: " + SystemErrorText(EIO)
                                     + "; пакет не сохранен.");
        EXPECT_TRUE(unnamed.files.isEmpty() && unnamed.packageFolder.isEmpty() && unnamed.objects == 0);
        EXPECT_EQ(unnamed.memo.filter(".part"), QStringList()) << unnamed.memo.join('\n').toStdString();
        EXPECT_EQ(unnamed.memo.filter("Записан"), QStringList()) << unnamed.memo.join('\n').toStdString();

        in.projectFileName = "Другой.nuva";
        ASSERT_FALSE(RunFdExport(p.module->database(), in).Failed());
        placed << "Другой_FD_GKO";
        placed.sort();
        // The whole listing, hidden entries included, must equal the four packages: three of the
        // long name and one of the other project. This shows both that nothing temporary is left
        // and that nothing finished was removed.
        QStringList there = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        there.sort();
        EXPECT_EQ(there, placed) << letters;
    }
}

// Folders ever deeper, past the depth where the package's documents (and
// their temporary names) would no longer fit in a path: a run is placed
// whole, or refused naming the folder's length before anything is written;
// from the first refused depth on, every deeper one is refused.
TEST(FundExportRun, AFolderTooDeepForTheDocumentsIsRefusedBeforeAnythingIsWritten)
{
    FundProject p;
    p.parcel(1, "01:01:0000001:0001", 10, 1);
    QTemporaryDir out;
    const int pathLimit = PathLimit(out.path());
    int placed = 0, refused = 0;
    // Sixteen depths in steps of 20 bytes. The range starts well short of the limit, where the
    // package still fits, and ends where the folder itself fits but its documents would not.
    for (int bytes = pathLimit - 400; bytes <= pathLimit - 100; bytes += 20) {
        const QString folder = MakeFolderOfPathBytes(out.path(), "f" + QString::number(bytes), bytes);
        ASSERT_EQ(folder.toUtf8().size(), bytes);
        const FdExportResult r = RunFdExport(p.module->database(), p.input(folder));
        const QString shown = QDir::toNativeSeparators(folder);
        if (!r.Failed()) {
            EXPECT_EQ(refused, 0) << bytes << " bytes: placed after a shallower folder was refused";
            EXPECT_EQ(r.packageFolder, QDir(folder).filePath("Кадастр_FD_GKO")) << bytes;
            // The loop variable hides the function bytes, so the global qualification is needed to
            // reach it.
            EXPECT_EQ(checkDocument(::bytes(r.files.value(0))), QString()) << bytes;
            ++placed;
            continue;
        }
        ++refused;
        EXPECT_TRUE(r.error.startsWith("Не удалось создать папку выгрузки в папке \"" + shown + "\": путь к папке \""
                                       + shown + "\" слишком длинный: " + QString::number(bytes) + " байт"))
            << bytes << ' ' << r.error.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << bytes;
    }
    // Both outcomes must occur, or the range of depths would have missed the boundary and the
    // checks in the loop would have shown nothing about it.
    EXPECT_GT(placed, 0);
    EXPECT_GT(refused, 0);
}

TEST(FundExportRun, ASubgroupOverAColumnTheProjectLacksIsToldInRussian)
{
    FundProject p;
    p.parcel(3, "01:03:0000001:0001", 50, 10, 3, 1);
    // The factor is entered in the project, but no column FF8 was added to Type3, so the group's
    // condition cannot be put to the table. The message must name the table and the column in
    // place of the database's own error text.
    p.exec("INSERT INTO Factors (ID, Name, Numeric, DataSource) VALUES (8, 'Без столбца', 1, 'User')");
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, NULL, 'Группа')");
    p.range(1, 8, 0, 10);
    p.exec("INSERT INTO Parcels3St (GroupID, AspCode, MarketCost, Area) VALUES (1, 0, 1000, 10)");
    QTemporaryDir out;
    const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    EXPECT_TRUE(r.memo.contains("!!!! Условие подгруппы \"Группа\" не читается: в проекте нет столбца Type3.FF8. "
                                "Участки не выгружены... !!!!"))
        << r.memo.join(u'\n').toStdString();
}

// The subgroups, their ranges and the parcels are read as the file was when
// the run began: a split another copy removes meanwhile is exported as it
// was, each parcel once. A group with no range that restricts it is named
// and gets no parcel, while a grouping never split holds them all.
TEST(FundExportRun, SubgroupsAndTheirRangesAreReadAsTheFileWasAtTheStart)
{
    FundProject p;
    p.kind3Parcels(21);
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Группировка'), (2, 1, 'Близко'), "
           "(3, 1, 'Далеко')");
    // FF12 runs from 0 to 20. The shared bound 10 belongs to the second range, so the subgroups
    // hold 10 and 11 parcels and together each of the 21 once.
    p.range(2, 12, 0, 10);
    p.range(3, 12, 10, 20);
    for (const int group : {1, 2, 3})
        p.referenceRecord(group);
    // Runs one export into a folder of its own and checks that the elements written equal the
    // objects reported. The folder disappears on return, so the callers may use the counts and the
    // protocol of the result but not its files.
    const auto exported = [&p](Feedback* feedback = nullptr) {
        QTemporaryDir out;
        const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()), feedback);
        EXPECT_FALSE(r.Failed()) << r.error.toStdString();
        int written = 0;
        for (const QString& f : r.files)
            written += int(bytes(f).count("<Real_Estate "));
        EXPECT_EQ(written, r.objects);
        return r;
    };

    // «Удалить разбиение» of another copy, committed once the first kind is written.
    OtherProgramHandle other(p.h());
    Feedback feedback;
    bool removed = false;
    // The deletion is tried at every progress signal until it succeeds once, since the other
    // connection may find the file busy. It goes through a separate handle, so the run sees it as
    // the work of another program.
    QObject::connect(&feedback, &Feedback::progressChanged, [&] {
        if (!removed)
            removed = sqlite3_exec(other.h,
                                   "DELETE FROM GroupFactors WHERE GroupID IN (2, 3); DELETE FROM Parcels3St WHERE "
                                   "GroupID IN (2, 3); DELETE FROM Groups3 WHERE ID IN (2, 3)",
                                   nullptr, nullptr, nullptr)
                == SQLITE_OK;
    });
    const FdExportResult during = exported(&feedback);
    ASSERT_TRUE(removed);
    // The deletion really is in the file by now, which makes the unchanged counts of the run
    // meaningful: both subgroups and all 21 parcels.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Groups3").toInt(), 1);
    EXPECT_EQ(during.objects, 21);
    EXPECT_EQ(during.parcels, 21);
    EXPECT_EQ(during.groups, 6 + 2);

    // The grouping alone: every kind-3 parcel.
    EXPECT_EQ(exported().objects, 21);
    // A group of it without a restricting range (its own range does not
    // bound it): named, no parcel.
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (4, 1, 'Без диапазонов')");
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\") "
           "VALUES (4, 12, 0, 20, 1, 0)");
    p.exec("INSERT INTO Parcels3St (GroupID, AspCode) VALUES (4, 0)");
    const FdExportResult rangeless = exported();
    EXPECT_EQ(rangeless.objects, 0);
    EXPECT_TRUE(rangeless.memo.contains("!!!! У группы \"Без диапазонов\" нет диапазонов факторов, ограничивающих ее "
                                        "участки: ее участки не выбираются. Участки не выгружены... !!!!"))
        << rangeless.memo.join(u'\n').toStdString();
}

// A range of a single value holds nothing where the next range of its split
// starts at that value: every reader of the groups' ranges puts each parcel
// in one group (the clause, the groupings page's counts, the statistics by
// subgroups, the kind-3 valuation and this export).
TEST(FundExportRun, ASingleValueRangeWhereTheNextRangeStartsHoldsNoParcelForAnyReader)
{
    FundProject p;
    p.kind3Parcels(21);
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Группировка'), (2, 1, 'Группа 1'), "
           "(3, 1, 'Группа 2'), (4, 1, 'Группа 3')");
    // The grouping keeps the ranges of its split under the numbers 1 to 3, and each group gets its
    // own copy below. The value 5 ends the first range, is the whole of the second and starts the
    // third.
    p.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, GroupNo, Derive, \"Break\") VALUES "
           "(1, 12, 0, 5, 1, 0, 0), (1, 12, 5, 5, 2, 0, 0), (1, 12, 5, 20, 3, 0, 0)");
    p.range(2, 12, 0, 5);
    p.range(3, 12, 5, 5);
    p.range(4, 12, 5, 20);
    for (const int group : {1, 2, 3, 4})
        p.referenceRecord(group);
    // The values 0 to 4 fall to the first group and 5 to 20 to the third: 5 + 0 + 16 gives the 21
    // parcels. All readers below are held to these figures.
    const std::vector<double> expected = {5, 0, 16}; // the value 5 in the third group only

    std::vector<double> byClause;
    for (const int group : {2, 3, 4})
        byClause.push_back(p.value("SELECT COUNT(*) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID"
                                   + BuildGroupWhere(p.h(), group))
                               .toDouble());
    EXPECT_EQ(byClause, expected);

    GroupClauses clauses(p.h());
    std::vector<double> byChart;
    for (const CountBar& bar : GroupBars(clauses, 1))
        byChart.push_back(double(bar.count));
    EXPECT_EQ(byChart, expected);

    const StatisticsTable statistics = ComputeGroupingStatistics(
        p.module->database(), {{QStringLiteral("Республика"), QStringLiteral("0100000000000")}}, 1,
        MarketData(*p.module));
    ASSERT_FALSE(statistics.rows.empty());
    EXPECT_EQ(statistics.rows[0].count, expected);

    // The valuation visits the three groups in turn. A parcel that two groups claimed would be
    // stored twice and raise this count above 21.
    EXPECT_EQ(ValueKind3Groups(p.h(), Kind3LeavesUnder(p.h(), 1)).parcelsStored, 21);

    QTemporaryDir out;
    const FdExportResult r = RunFdExport(p.module->database(), p.input(out.path()));
    EXPECT_EQ(r.objects, 21);
    // Objects and parcels agree, which they would not if the parcel with the value 5 were exported
    // under two groups.
    EXPECT_EQ(r.parcels, 21);
}

} // namespace
