// The register XML export: the bytes of the LandValuation documents, their
// header and numbers, the file splitting, the dictionary, the realty entry,
// failures and cancel, and the published schema.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>
#include <libxml/xmlschemas.h>

#include "ProjectFixture.h"
#include "RegisterExportFixture.h"
#include "parcels/statistics/DistrictStatistics.h"
#include "platform/TempFiles.h"
#include "platform/Feedback.h"
#include "shell/ProjectSettings.h"
#include "xml_exchange/export/RegisterExport.h"

namespace {

// Runs RunRegisterExport over small throwaway projects and compares what lands in a temporary
// folder with expected bytes, file names, counts and protocol lines. ExportProject fills a
// database with settings and parcels, TestRegisterExportInput supplies an input that a test then
// alters, and the result returns the paths that bytes() and names() read back. The k constants are
// pieces of one expected document, so the parcel data and that text have to change together. The
// cost dictionary takes its figures from in.dictionary and not from the parcels, and the realty
// entry needs its GUID folder made before the run.
struct ExportProject : ProjectFixture {
    // Parcels of kind 2 (their cost stored): number, cost, area.
    struct Parcel {
        const char* number;
        double cost;
        double area;
    };
    // The settings give costs and specific values two decimals, so a cost of 20.5 is published as
    // 20.50. The minimum cost in EnterCost6 starts at 0, and a test that needs another one writes
    // it again after construction.
    explicit ExportProject(const std::vector<Parcel>& parcels = {})
    {
        WithoutNumberChecks(h()); // the exports' own reading of values that are no number
        const QSqlDatabase db = module->database();
        WriteProjectSetting(db, "TypeCost6", "0");
        WriteProjectSetting(db, "EnterCost6", "0");
        WriteProjectSetting(db, "LenCost", "2");
        WriteProjectSetting(db, "LenSCCost", "2");
        for (const Parcel& p : parcels)
            add(p.number, p.cost, p.area);
    }
    // A cost of nullopt is stored as NULL, a parcel not valued yet, which differs from a cost of 0
    // that is published. The kind is fixed at 2, where the cost is stored and the specific value
    // is the cost divided by the area. KLADR stays in region 77 even for numbers beginning with
    // 50, so the regions the tests see in documents and file names come from the cadastral number.
    void add(const QString& number, std::optional<double> cost, double area)
    {
        exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, Cost, KLADR) "
             "VALUES (?, ?, ?, 2, ?, '7700000000000')",
             {number, number, area, cost ? QVariant(*cost) : QVariant()});
    }
};

// A file that does not open reads as empty bytes, so a missing file shows up as a failed
// comparison in the caller. Callers that pass files.value(0) rely on this when the run returned no
// files.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Drops the folder, which differs with every temporary directory, and keeps the order in which the
// run listed its files, so the comparisons check that order too.
QStringList names(const QStringList& files)
{
    QStringList out;
    for (const QString& f : files)
        out << QFileInfo(f).fileName();
    return out;
}

// A plain substring count, so callers end an element's name with a space: "<Parcel " does not
// match "<Parcels>", and "<Cadastral_Region " does not match "<Cadastral_Regions>".
int count(const QByteArray& text, const char* what)
{
    return int(text.count(what));
}

// Validation against the register's published schema.
bool validLandValuation(const QString& file, QString* why = nullptr)
{
    const QByteArray xsd = QByteArray(NUVA_TEST_DATA_DIR) + "/xsd/STD_Cadastral_Cost/STD_Cadastral_Cost.xsd";
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(xsd.constData());
    xmlSchemaPtr schema = xmlSchemaParse(pctx);
    if (!schema)
        return false;
    xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema);
    // The result is 0 for a valid document, positive for a validation error and -1 for an internal
    // one, so only 0 counts as valid. encodeName gives libxml2 the path in the form the file
    // system uses, which matters because the file names hold Cyrillic letters.
    const int rc = xmlSchemaValidateFile(vctx, QFile::encodeName(file).constData(), 0);
    // The validation context refers to the schema, so it is freed before it.
    xmlSchemaFreeValidCtxt(vctx);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pctx);
    if (why && rc != 0)
        *why = QStringLiteral("schema error %1 in %2").arg(rc).arg(file);
    return rc == 0;
}

// The first two parcels share block 77:05:0001234 and the third opens block 0001235 in the same
// district, which shows grouping by block without a change of district. The costs cover a rounded
// specific value, a zero and an exact half. kParcel1 to kParcel3 hold the text of these rows in
// the same order.
const std::vector<ExportProject::Parcel> kThree{
    {"77:05:0001234:0056", 1234.5, 100},
    {"77:05:0001234:0057", 0, 10},
    {"77:05:0001235:0001", 20.5, 4},
};

// Everything up to the opened district, the same with and without blocks. The declaration ends
// with a carriage return and a line feed, and no other line break follows in the document. The
// quotation marks of the sender's name are escaped here, while the file name has none.
const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<LandValuation><eDocument CodeType=\"004\" Date=\"2026-01-01\" Version=\"02\">"
                           "<Sender Kod=\"123\" Name=\"ГБУ &quot;Центр&quot;\" Date_Upload=\"2026-12-12\"/>"
                           "<Recipient Kod=\"987654321012\" Name=\"Росреестр\"/></eDocument>"
                           "<Package><Federal CadastralNumber=\"00\"><Cadastral_Regions>"
                           "<Cadastral_Region CadastralNumber=\"77\"><Cadastral_Districts>"
                           "<Cadastral_District CadastralNumber=\"77:05\">";
// 1234.5 over 100 m2 is 12.345, written with two decimals as 12.35.
const QByteArray kParcel1
    = "<Parcel CadastralNumber=\"77:05:0001234:0056\"><Ground_Payments>"
      "<Specific_CadastralCost Value=\"12.35\" Unit=\"1002\"/><CadastralCost Value=\"1234.50\" Unit=\"383\"/>"
      "</Ground_Payments></Parcel>";
// A zero is written as a bare 0, not as 0.00, in both values. The parcel has an area of 10 and a
// stored cost of 0, so it counts as valued and stays in the document.
const QByteArray kParcel2
    = "<Parcel CadastralNumber=\"77:05:0001234:0057\"><Ground_Payments>"
      "<Specific_CadastralCost Value=\"0\" Unit=\"1002\"/><CadastralCost Value=\"0\" Unit=\"383\"/>"
      "</Ground_Payments></Parcel>";
// 20.5 / 4 is 5.125, which a double holds exactly, so 5.13 pins the rounding of a half away from
// zero; rounding halves to even would give 5.12.
const QByteArray kParcel3 = "<Parcel CadastralNumber=\"77:05:0001235:0001\"><Ground_Payments>"
                            "<Specific_CadastralCost Value=\"5.13\" Unit=\"1002\"/><CadastralCost Value=\"20.50\" "
                            "Unit=\"383\"/></Ground_Payments></Parcel>";
const QByteArray kFooter = "</Cadastral_District></Cadastral_Districts></Cadastral_Region></Cadastral_Regions>"
                           "</Federal></Package></LandValuation>";

} // namespace

// Both modes run on the same project and differ only inside the district: by blocks, the parcels
// are wrapped in one Cadastral_Block for each block number, and flat, they follow one another in a
// single Parcels element. The bytes are compared whole, and the schema then confirms that the
// expected text is itself a valid document.
TEST(RegisterExport, LandValuationBytesWithAndWithoutBlocks)
{
    ExportProject p(kThree);
    QTemporaryDir out;
    const QByteArray byBlocks = kHeader
        + "<Cadastral_Blocks><Cadastral_Block CadastralNumber=\"77:05:0001234\"><Parcels>" + kParcel1 + kParcel2
        + "</Parcels></Cadastral_Block><Cadastral_Block CadastralNumber=\"77:05:0001235\">" + "<Parcels>" + kParcel3
        + "</Parcels></Cadastral_Block></Cadastral_Blocks>" + kFooter;
    const QByteArray flat = kHeader + "<Parcels>" + kParcel1 + kParcel2 + kParcel3 + "</Parcels>" + kFooter;
    for (const auto& [mode, expected] :
         {std::pair{RegisterExportMode::LandValuationByBlocks, byBlocks}, {RegisterExportMode::LandValuation, flat}}) {
        const RegisterExportResult r = RunRegisterExport(p.module->database(), TestRegisterExportInput(mode, out.path()));
        ASSERT_FALSE(r.Failed()) << r.error.toStdString();
        ASSERT_EQ(names(r.files), QStringList{"COST_ГБУ Центр_987654321012_77_12122026_0001.xml"});
        EXPECT_EQ(bytes(r.files[0]).toStdString(), expected.toStdString()) << int(mode);
        EXPECT_EQ(r.written, 3);
        EXPECT_EQ(r.operationName, "tbSaveXML");
        QString why;
        EXPECT_TRUE(validLandValuation(r.files[0], &why)) << why.toStdString();
    }
}

// A killed export leaves its ".NAME.COMPUTER.PID-N.part" files: the next export
// into the folder removes those of processes that are gone.
TEST(RegisterExport, TemporaryFilesOfKilledExportsAreRemoved)
{
    ExportProject p(kThree);
    QTemporaryDir out;
    // The tag and process id that this very run puts in its temporary names. A file carrying them
    // belongs to a live process, so it has to survive the sweep even though no export is writing
    // it now.
    const QString own = ComputerTag() + u'.' + QString::number(QCoreApplication::applicationPid());
    // Process id 2147483000 is far above the ids systems hand out, so the first name reads as left
    // by a process that is gone. The second carries the id of the running test. Both are on this
    // computer, so only the process id tells them apart.
    for (const QString& n : {".old.xml." + ComputerTag() + ".2147483000-3.part", ".mine.xml." + own + "-3.part"}) {
        QFile f(QDir(out.path()).filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const RegisterExportResult r
        = RunRegisterExport(p.module->database(), TestRegisterExportInput(RegisterExportMode::LandValuation, out.path()));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    // The names begin with a dot, so without QDir::Hidden the list would be empty on Unix and the
    // comparison would fail. The list also shows that the run left no temporary file of its own
    // beside the finished document.
    EXPECT_EQ(QDir(out.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList{".mine.xml." + own + "-3.part"});
}

TEST(RegisterExport, HeaderWritesOptionalRequisitesOnlyWhenSet)
{
    ExportProject p(kThree);
    QTemporaryDir out;
    // One change to the requisites, with the pieces of text the header must then contain and those
    // it must not.
    struct Case {
        std::function<void(RegisterRequisites&)> change;
        std::vector<const char*> present, absent;
    };
    // The document's number, name and date go in together or not at all: a number alone or a name
    // alone writes none of the three. A Recipient with neither code nor name is dropped, and with
    // only a name it keeps that attribute. The sender is treated differently: a cleared code loses
    // its attribute, but a cleared name is still written as an empty one.
    const std::vector<Case> cases{
        {[](RegisterRequisites& r) { r.nDoc = "15"; }, {}, {"N_doc=", "Name_Doc=", "Date_Doc="}},
        {[](RegisterRequisites& r) { r.nameDoc = "Приказ"; }, {}, {"N_doc=", "Name_Doc=", "Date_Doc="}},
        {[](RegisterRequisites& r) {
             r.nDoc = "15";
             r.nameDoc = "Приказ";
         },
         {"Date=\"2026-01-01\" N_doc=\"15\" Name_Doc=\"Приказ\" Date_Doc=\"2026-03-02\" Version=\"02\""},
         {}},
        {[](RegisterRequisites& r) {
             r.recipientKod.clear();
             r.recipientName.clear();
         },
         {},
         {"<Recipient"}},
        {[](RegisterRequisites& r) { r.recipientKod.clear(); }, {"<Recipient Name=\"Росреестр\"/>"}, {}},
        {[](RegisterRequisites& r) { r.senderName.clear(); }, {"<Sender Kod=\"123\" Name=\"\" Date_Upload="}, {}},
        {[](RegisterRequisites& r) { r.senderKod.clear(); }, {"<Sender Name="}, {"Kod=\"123\""}},
        {[](RegisterRequisites& r) {
             // The contact attributes follow Date_Upload in a fixed order, which the expected text
             // pins as one string.
             r.senderAppointment = "Директор";
             r.senderFIO = "Иванов И.И.";
             r.senderEMail = "a@b.ru";
             r.senderTelephone = "123-45";
         },
         {"Date_Upload=\"2026-12-12\" Appointment=\"Директор\" FIO=\"Иванов И.И.\" E_Mail=\"a@b.ru\" "
          "Telephone=\"123-45\"/>"},
         {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A fresh input for each case, so that one change does not carry over into the next.
        RegisterExportInput in = TestRegisterExportInput(RegisterExportMode::LandValuation, out.path());
        cases[i].change(in.requisites);
        const RegisterExportResult r = RunRegisterExport(p.module->database(), in);
        ASSERT_EQ(r.files.size(), 1);
        const QByteArray doc = bytes(r.files[0]);
        // Cut at Package, so the checks look only at the requisites and not at attributes of the
        // parcels.
        const QByteArray header = doc.left(doc.indexOf("<Package>"));
        for (const char* s : cases[i].present)
            EXPECT_TRUE(header.contains(s)) << i << " " << s << "\n" << header.toStdString();
        for (const char* s : cases[i].absent)
            EXPECT_FALSE(header.contains(s)) << i << " " << s;
    }
}

// Divided, every region has its own series and numbering starts again, so regions 50 and 77 both
// get a file 0001. Undivided, both regions share one document, which is named by the first of
// them. Three districts for two regions shows that 50:01 and 50:02 are nested under a single
// region element.
TEST(RegisterExport, RegionsGoToSeparateSeriesOrShareADocument)
{
    ExportProject p({{"50:01:0000001:1", 10, 1}, {"50:02:0000001:1", 10, 1}, {"77:01:0000001:1", 10, 1}});
    QTemporaryDir out;
    RegisterExportInput in = TestRegisterExportInput(RegisterExportMode::LandValuationByBlocks, out.path());
    in.requisites.divideByRegion = true;
    RegisterExportResult r = RunRegisterExport(p.module->database(), in);
    EXPECT_EQ(names(r.files),
              QStringList({"COST_ГБУ Центр_987654321012_50_12122026_0001.xml",
                           "COST_ГБУ Центр_987654321012_77_12122026_0001.xml"}));
    for (const QString& f : r.files)
        EXPECT_TRUE(validLandValuation(f)) << f.toStdString();

    in.requisites.divideByRegion = false;
    r = RunRegisterExport(p.module->database(), in);
    ASSERT_EQ(names(r.files), QStringList{"COST_ГБУ Центр_987654321012_50_12122026_0001.xml"});
    const QByteArray doc = bytes(r.files[0]);
    EXPECT_EQ(count(doc, "<Cadastral_Region "), 2);
    EXPECT_EQ(count(doc, "<Cadastral_District "), 3);
    EXPECT_TRUE(validLandValuation(r.files[0]));
}

// The two limits differ at their edge: the file limit splits when the document is longer than it,
// the region limit already when the document is as long as it. The thresholds are measured from a
// real two-parcel document rather than written down, so a change to the header does not break the
// test.
TEST(RegisterExport, SizeLimitsSplitExactlyPastTheirThresholds)
{
    // The size of the document holding the first two parcels decides where
    // the third goes.
    QTemporaryDir out;
    // The measured project must repeat the numbers and costs of the first two parcels in the
    // project tested later, since a longer number or cost would change the length and move the
    // threshold.
    auto sizeOfTwo = [&](const char* first, const char* second, RegisterExportMode mode) {
        ExportProject two({{first, 10, 1}, {second, 20, 1}});
        const RegisterExportResult r = RunRegisterExport(two.module->database(), TestRegisterExportInput(mode, out.path()));
        // The limits count characters, not bytes, and leave out the declaration. That is 38
        // characters plus the carriage return and line feed, hence 40. Decoding from UTF-8 comes
        // first because a Cyrillic letter is two bytes but one character.
        return qint64(QString::fromUtf8(bytes(r.files.value(0)).mid(40)).size());
    };
    for (RegisterExportMode mode : {RegisterExportMode::LandValuation, RegisterExportMode::LandValuationByBlocks}) {
        // The file limit: a document of exactly the limit takes one more parcel.
        const qint64 two = sizeOfTwo("77:05:0001234:0001", "77:06:0001234:0002", mode);
        ExportProject p({{"77:05:0001234:0001", 10, 1}, {"77:06:0001234:0002", 20, 1}, {"77:06:0001235:0003", 30, 1}});
        RegisterExportInput in = TestRegisterExportInput(mode, out.path());
        // If two parcels make 1000 characters, a limit of 1000 still takes the third parcel, and
        // the limit of 999 set below sends it to file 0002.
        in.limits.fileChars = two;
        RegisterExportResult r = RunRegisterExport(p.module->database(), in);
        EXPECT_EQ(r.files.size(), 1) << int(mode);
        in.limits.fileChars = two - 1;
        r = RunRegisterExport(p.module->database(), in);
        ASSERT_EQ(names(r.files),
                  QStringList({"COST_ГБУ Центр_987654321012_77_12122026_0001.xml",
                               "COST_ГБУ Центр_987654321012_77_12122026_0002.xml"}));
        EXPECT_EQ(count(bytes(r.files[1]), "<Parcel "), 1);
        // The first file has exactly the length of the two-parcel document, so nothing of the
        // third parcel or its block was begun there before the split.
        EXPECT_EQ(QString::fromUtf8(bytes(r.files[0]).mid(40)).size(), two);
        EXPECT_TRUE(validLandValuation(r.files[1]));

        // The region limit: a document of the limit or more sends a new
        // region to the next file (named by the first region).
        const qint64 twoOf50 = sizeOfTwo("50:05:0001234:0001", "50:06:0001234:0002", mode);
        // The third parcel is in another region, and the input made next has the file limit of the
        // fixture again, so only the region limit can split this project.
        ExportProject q({{"50:05:0001234:0001", 10, 1}, {"50:06:0001234:0002", 20, 1}, {"77:01:0000001:0003", 30, 1}});
        in = TestRegisterExportInput(mode, out.path());
        // One character above the length of the document, so region 77 still joins region 50 in
        // the same file. With the limit lowered to the length itself, region 77 moves to file
        // 0002.
        in.limits.regionChangeChars = twoOf50 + 1;
        r = RunRegisterExport(q.module->database(), in);
        ASSERT_EQ(r.files.size(), 1);
        EXPECT_EQ(count(bytes(r.files[0]), "<Cadastral_Region "), 2);
        in.limits.regionChangeChars = twoOf50;
        r = RunRegisterExport(q.module->database(), in);
        // The second file holds region 77 but keeps 50 in its name, because the regions are not
        // divided and the series is named by its first region.
        ASSERT_EQ(names(r.files),
                  QStringList({"COST_ГБУ Центр_987654321012_50_12122026_0001.xml",
                               "COST_ГБУ Центр_987654321012_50_12122026_0002.xml"}));
        EXPECT_TRUE(bytes(r.files[1]).contains("<Cadastral_Region CadastralNumber=\"77\">"));
    }
}

// The third parcel sorts after district 77:06. Were its number taken as unchanged when it fails to
// read, the parcel would land in that district, so the test checks that it is absent from the
// document, counted as skipped and named in the protocol.
TEST(RegisterExport, UnreadableNumberIsSkippedNotFiledUnderThePreviousDistrict)
{
    ExportProject p({{"77:05:0001234:0001", 10, 1}, {"77:06:0001234:0002", 20, 1}});
    p.add("77:07:abc", 30, 1);
    QTemporaryDir out;
    Feedback feedback;
    const RegisterExportResult r
        = RunRegisterExport(p.module->database(), TestRegisterExportInput(RegisterExportMode::LandValuation, out.path()), &feedback);
    ASSERT_FALSE(r.Failed());
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_FALSE(bytes(r.files[0]).contains("77:07:abc"));
    EXPECT_EQ(feedback.Protocol(),
              QStringList{"Участок 77:07:abc пропущен: кадастровый номер \"77:07:abc\" не читается как четыре числа"});
}

// A parcel is published only with a finite cost and specific value computed
// from stored numbers: one without its cost (not valued yet), with a stored
// input of its cost that is no number, or whose cost or specific value is out
// of the range of numbers is left out with a line naming it and why, never
// published as 0 or as the minimum cost; a parcel valued at 0 is published.
// Both documents of parcels, under both minimum costs.
TEST(RegisterExport, ParcelsWithoutAPublishableCostAreLeftOutWithALine)
{
    // The values are pieces of SQL text, not bound parameters, so that a row can store NULL, text
    // such as 'abc', a blob or a number out of range.
    struct Row {
        const char* no; // of 77:05:0001234:NNNN
        int kind;
        const char* area;
        const char* cost;
        const char* scCost;
        const char* other; // "Column = value" or empty
        const char* line; // empty: published
    };
    // Kind 2 divides the stored cost by the area and kind 1 multiplies the specific value by it.
    // Row 0010 gives 1e308 / 0.5 = 2e308 and row 0011 gives 1e300 * 1e10 = 1e310, both above the
    // largest double of about 1.8e308. Infinities that were already stored, as in 0007 and 0012,
    // are reported as stored values that are no number, not as overflows. Of the 14 rows, 0001,
    // 0005 and 0009 are published.
    const Row rows[] = {
        {"0001", 2, "1", "10", "NULL", "", ""},
        {"0002", 2, "1", "NULL", "NULL", "", "не определена кадастровая стоимость (вид расчета 2)"},
        {"0003", 4, "1", "NULL", "NULL", "", "не определена кадастровая стоимость (вид расчета 4)"},
        {"0004", 5, "1", "NULL", "NULL", "", "не определена кадастровая стоимость (вид расчета 5)"},
        {"0005", 2, "1", "0", "NULL", "", ""},
        {"0006", 1, "1", "NULL", "'abc'", "", "сохранено не число (УПКС)"},
        {"0007", 2, "1", "-9e999", "NULL", "", "сохранено не число (КС)"},
        {"0008", 1, "'12,5'", "NULL", "5", "", "сохранено не число (площадь)"},
        {"0009", 2, "1", "10", "x'00'", "", ""}, // the unused base is not read
        {"0010", 2, "0.5", "1e308", "NULL", "", "УПКС не является конечным числом (переполнение при расчете)"},
        {"0011", 1, "1e10", "NULL", "1e300", "",
         "кадастровая стоимость не является конечным числом (переполнение при расчете)"},
        {"0012", 1, "1", "NULL", "9e999", "", "сохранено не число (УПКС)"},
        {"0013", 1, "1", "NULL", "5", "AvSCCost = 'n/a'", "сохранено не число (средний УПКС по району)"},
        {"0014", 2, "1", "10", "NULL", "ServitutPercent = '5%'", "сохранено не число (поправка (%))"},
    };
    for (const char* minimum : {"0", "100"})
        for (const RegisterExportMode mode : {RegisterExportMode::LandValuation, RegisterExportMode::RealtyEntry}) {
            SCOPED_TRACE(std::string(minimum) + (mode == RegisterExportMode::RealtyEntry ? " realty" : " land"));
            ExportProject p;
            // With a minimum of 100, a parcel without a cost could be raised to 100 and look
            // valued, so the same rows must be left out as under 0.
            WriteProjectSetting(p.module->database(), "EnterCost6", minimum);
            QStringList lines, written;
            for (const Row& r : rows) {
                const QString no = QStringLiteral("77:05:0001234:") + QLatin1String(r.no);
                p.exec(QStringLiteral("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, Cost, SCCost, "
                                      "KLADR) VALUES ('%1', '%1', %2, %3, %4, %5, '7700000000000')")
                           .arg(no, QLatin1String(r.area), QString::number(r.kind), QLatin1String(r.cost),
                                QLatin1String(r.scCost)));
                if (*r.other)
                    p.exec(QStringLiteral("UPDATE Parcels SET %1 WHERE CadastralNo = '%2'")
                               .arg(QLatin1String(r.other), no));
                // The expected protocol is built in the order of the rows. The numbers rise with
                // the rows, so this is also the order of the cadastral numbers.
                if (*r.line)
                    lines << QStringLiteral("Участок %1 пропущен: %2").arg(no, QString::fromUtf8(r.line));
                else
                    written << no;
            }
            QTemporaryDir out;
            RegisterExportInput in = TestRegisterExportInput(mode, out.path());
            QDir(out.path()).mkpath(in.naming.guid); // the realty entry's folder, made by its dialog
            Feedback feedback;
            const RegisterExportResult r = RunRegisterExport(p.module->database(), in, &feedback);
            ASSERT_FALSE(r.Failed()) << r.error.toStdString();
            EXPECT_EQ(r.written, written.size());
            EXPECT_EQ(r.skipped, lines.size());
            // Lists are compared whole, so an extra line for a published parcel fails the test as
            // much as a missing one.
            EXPECT_EQ(feedback.Protocol(), lines);
            const QByteArray text = bytes(r.files.value(0));
            // The numbers end in four digits of fixed width, so none of them is the beginning of
            // another and a plain search is exact.
            for (const Row& row : rows)
                EXPECT_EQ(text.contains("77:05:0001234:" + QByteArray(row.no)), !*row.line) << row.no;
            // Matches inf or nan only where it fills a whole attribute or element, between a
            // quotation mark or bracket on each side. The realty entry has an element
            // information_object, which a bare search for inf would hit.
            static const QRegularExpression notNumber(QStringLiteral("[>\"]-?(inf|nan)[<\"]"),
                                                      QRegularExpression::CaseInsensitiveOption);
            EXPECT_FALSE(notNumber.match(QString::fromUtf8(text)).hasMatch()) << text.toStdString();
        }
}

TEST(RegisterExport, FailuresEndWithAnErrorAndPathsAreBuiltFromTheirParts)
{
    ExportProject p(kThree);
    QTemporaryDir out;
    // A folder that is not there (or cannot be written): an error naming the file.
    RegisterExportResult r = RunRegisterExport(
        p.module->database(), TestRegisterExportInput(RegisterExportMode::LandValuation, QDir(out.path()).filePath("нет")));
    EXPECT_TRUE(r.Failed());
    EXPECT_TRUE(r.error.contains("Не удалось создать файл")) << r.error.toStdString();
    EXPECT_TRUE(r.files.isEmpty());

    // A folder whose name holds the region of the setting is left alone.
    const QString folder = QDir(out.path()).filePath("x_50_y");
    QDir().mkpath(folder);
    r = RunRegisterExport(p.module->database(), TestRegisterExportInput(RegisterExportMode::LandValuation, folder));
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(QFileInfo(r.files.value(0)).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(r.files.value(0).endsWith("_77_12122026_0001.xml"));

    // A failure after the first file: the error, and the file written is
    // listed.
    const QString blocked = QDir(out.path()).filePath("blocked");
    // A directory already stands under the name of the second file, so that file cannot be put in
    // place, while the first one can.
    QDir().mkpath(blocked + "/COST_ГБУ Центр_987654321012_77_12122026_0002.xml");
    RegisterExportInput split = TestRegisterExportInput(RegisterExportMode::LandValuation, blocked);
    // 100 characters is less than the header alone, so any document is past the limit once begun
    // and the three parcels need a second file.
    split.limits.fileChars = 100;
    r = RunRegisterExport(p.module->database(), split);
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(names(r.files), QStringList{"COST_ГБУ Центр_987654321012_77_12122026_0001.xml"});
    EXPECT_TRUE(RegisterExportReport(r).startsWith(r.error + "\n\nВыгружено участков: 2.\nЗаписаны файлы (1):\n"))
        << RegisterExportReport(r).toStdString();

    // An empty project writes nothing and says so.
    ExportProject empty;
    // The parcels' document treats an empty project as an error. The realty entry instead writes a
    // file with the bare root, as its own test checks.
    r = RunRegisterExport(empty.module->database(), TestRegisterExportInput(RegisterExportMode::LandValuation, out.path()));
    EXPECT_EQ(r.error, "В проекте нет участков для выгрузки.");

    // A decimals setting that cannot be read ends the run with the message naming it.
    for (const RegisterExportMode mode : {RegisterExportMode::LandValuation, RegisterExportMode::CostDictionary}) {
        ExportProject bad(kThree);
        WriteProjectSetting(bad.module->database(), "LenSCCost", "abc");
        QTemporaryDir none;
        RegisterExportInput in = TestRegisterExportInput(mode, none.path());
        // The dictionary mode refuses a run without statistics, so one row is given for the run to
        // get as far as the decimals setting. The land mode does not need it.
        in.dictionary = {DictionaryStatsRow{}};
        r = RunRegisterExport(bad.module->database(), in);
        EXPECT_TRUE(r.Failed());
        EXPECT_TRUE(r.error.contains("\"LenSCCost\"")) << r.error.toStdString();
        EXPECT_TRUE(QDir(none.path()).isEmpty());
    }
}

// A run with a very long sender's name writes its file; a run that wrote no
// file leaves no change-history row.
TEST(RegisterExport, LongSenderNamesFitAndNoFileMeansNoHistory)
{
    ExportProject p(kThree);
    QTemporaryDir out;
    RegisterExportInput in = TestRegisterExportInput(RegisterExportMode::LandValuation, out.path());
    // 130 Cyrillic letters take 260 bytes in UTF-8, more than the 255 bytes many file systems
    // allow for a name, so the sender cannot go into the file name in full there.
    in.naming.sender = QString(130, QChar(0x0416));
    in.requisites.senderName = in.naming.sender;
    RegisterExportResult r = RunRegisterExport(p.module->database(), in);
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(r.files[0]));

    // The session is given a current operation first, so that an unchanged count of Logs comes
    // from the empty list of files and not from a session without an operation.
    p.session().currentOperation.module = p.module.get();
    p.session().currentOperation.ObjectName = "aParcelsTotal";
    const int before = p.value("SELECT COUNT(*) FROM Logs").toInt();
    r.files.clear();
    r.error = "Не удалось создать файл";
    RecordRegisterExport(*p.module, r);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Logs").toInt(), before);
    // The same holds for a cancelled run without an error: no file, no row.
    r.canceled = true;
    r.error.clear();
    RecordRegisterExport(*p.module, r);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Logs").toInt(), before);
}

// The rows come in the order of their numbers: four good ones, then 77:05:x, then three in
// district 77:06. The unreadable one writes the first protocol line, the handler cancels at once,
// and the last three are not reached. The file therefore holds four parcels, the history counts
// four, and the document is closed properly, since it still passes the schema.
TEST(RegisterExport, CancelKeepsTheParcelsWrittenAndCountsThem)
{
    // The parcel after the k-th has a number that does not read; its protocol
    // line cancels the run, which stops before the next row.
    ExportProject p;
    const int k = 4;
    for (int i = 1; i <= k; ++i)
        p.add(QStringLiteral("77:05:0000001:%1").arg(i, 4, 10, QChar('0')), 10, 1);
    p.add("77:05:x", 10, 1);
    for (int i = 1; i <= 3; ++i)
        p.add(QStringLiteral("77:06:0000001:%1").arg(i, 4, 10, QChar('0')), 10, 1);
    QTemporaryDir out;
    Feedback feedback;
    QObject::connect(&feedback, &Feedback::protocolLine, [&] { feedback.Cancel(); });
    const RegisterExportResult r = RunRegisterExport(
        p.module->database(), TestRegisterExportInput(RegisterExportMode::LandValuationByBlocks, out.path()), &feedback);
    EXPECT_TRUE(r.canceled);
    EXPECT_FALSE(r.Failed());
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(count(bytes(r.files[0]), "<Parcel "), k);
    EXPECT_EQ(r.HistoryCount(), k);
    EXPECT_TRUE(validLandValuation(r.files[0]));
}

TEST(RegisterExport, RealtyEntryFilesShareTheRunsGuidInItsFolder)
{
    ExportProject p(kThree);
    p.add("77:06:0000001:0001", 7, 5);
    p.add("77:06:0000001:0002", std::nullopt, 5); // not valued: left out
    QTemporaryDir out;
    RegisterExportInput in = TestRegisterExportInput(RegisterExportMode::RealtyEntry, out.path());
    // The files go into a subfolder named by the GUID, and the same GUID stands in the root
    // element of each file and in its name.
    const QString guidFolder = QDir(out.path()).filePath(in.naming.guid);
    // The GUID folder is made by the dialog; without it the run fails.
    RegisterExportResult r = RunRegisterExport(p.module->database(), in);
    EXPECT_TRUE(r.Failed());
    QDir().mkpath(guidFolder);
    in.limits.fileChars = 700; // three objects fit
    r = RunRegisterExport(p.module->database(), in);
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(r.operationName, "tbSaveIERXML");
    const QString stem = "interact_entry_realty_" + in.naming.guid;
    ASSERT_EQ(names(r.files), QStringList({stem + "_0001.xml", stem + "_0002.xml"}));
    for (const QString& f : r.files)
        EXPECT_EQ(QFileInfo(f).absolutePath(), QFileInfo(guidFolder).absoluteFilePath());
    const QByteArray first = bytes(r.files[0]);
    const QByteArray second = bytes(r.files[1]);
    SCOPED_TRACE(first.toStdString());
    EXPECT_TRUE(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<interact_entry_realty guid=\""
                                 + in.naming.guid.toUtf8()
                                 + "\" version=\"01\"><objects><object>"
                                   "<cad_number>77:05:0001234:0056</cad_number><type>002001001000</type>"
                                   "<information_object><cost><value>1234.50</value><cost_index>12.35</cost_index>"
                                   "<approvement_date/><determination_date>2026-01-01</determination_date>"
                                   "</cost></information_object></object>"));
    // Four objects over two files: the three of district 77:05 and the one of 77:06. The fifth
    // parcel has no cost, so it is counted as skipped and takes no place in a file.
    EXPECT_EQ(count(first, "<object>") + count(second, "<object>"), 4);
    EXPECT_TRUE(second.contains("guid=\"" + in.naming.guid.toUtf8() + "\" version=\"01\""));
    // 7 / 5 = 1.4, written with two decimals as 1.40.
    EXPECT_TRUE(second.contains("<cad_number>77:06:0000001:0001</cad_number><type>002001001000</type>"
                                "<information_object><cost><value>7.00</value><cost_index>1.40</cost_index>"));
    EXPECT_FALSE(second.contains("77:06:0000001:0002"));
    EXPECT_EQ(r.written, 4);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_TRUE(second.endsWith("</objects></interact_entry_realty>"));

    // An empty project: one file with the root alone.
    ExportProject empty;
    // The input still carries the limit and GUID from above, so the one file is number 0001 again
    // and replaces the earlier one, whose bytes were read before.
    r = RunRegisterExport(empty.module->database(), in);
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(bytes(r.files[0]),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<interact_entry_realty guid=\"" + in.naming.guid.toUtf8()
                  + "\" version=\"01\"/>");
}

TEST(RegisterExport, DictionaryWritesQualifyingDistrictsAndTheRegion)
{
    ExportProject p;
    QTemporaryDir out;
    RegisterExportInput in = TestRegisterExportInput(RegisterExportMode::CostDictionary, out.path());
    // No statistics: refused.
    RegisterExportResult r = RunRegisterExport(p.module->database(), in);
    EXPECT_EQ(r.error, CostDictionaryRefusal());
    EXPECT_TRUE(r.files.isEmpty());

    // Region with zeros, a district below the threshold in 1-6 but with
    // values in 7-14, a district with values only in segment 2.
    StatisticsTable t;
    // The vectors count from 0 and the segments from 1, so index 6 is segment 7. Fourteen groups
    // are given although the document writes only segments 1 to 6.
    t.groupCount = 14;
    for (const char* code : {"01000000000", "01001000000", "01002000000"}) {
        DistrictStats row;
        row.code = code;
        row.average.assign(14, 0);
        row.minimum.assign(14, 0);
        row.maximum.assign(14, 0);
        row.count.assign(14, 0);
        t.rows.push_back(row);
    }
    // Segment 1 holds 0.000001, too small to qualify the district, and its other values are in
    // segments 7 and 9, which the document does not carry. District 01001000000 is therefore left
    // out, while 01002000000 qualifies with an average in segment 2 alone.
    t.rows[1].minimum[0] = t.rows[1].average[0] = 0.000001;
    t.rows[1].average[6] = 50;
    t.rows[1].minimum[8] = 40;
    t.rows[2].average[1] = 12.5;
    // The row of the parcels without a code is no district.
    t.rows.push_back(t.rows[2]);
    // The row copied has a value in segment 2, so it would qualify if its missing code did not
    // exclude it.
    t.rows.back().code.clear();
    in.dictionary = DictionaryStatsFrom(t);
    r = RunRegisterExport(p.module->database(), in);
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_EQ(r.operationName, "tbSaveSCXML");
    // The history counts the statistics rows that have a code, not the elements written: three
    // rows give one District and one RegionRF.
    EXPECT_EQ(r.HistoryCount(), 3);
    ASSERT_EQ(names(r.files), QStringList{"CCD_ГБУ Центр_12122026_0001.xml"});
    // Builds the six Group elements, whose code carries the segment's number, so segment 2 is
    // 232001002000. Only segment 2 takes the values passed in. The others are a bare 0.
    auto groups = [](const char* min2, const char* avg2) {
        QByteArray g;
        for (int s = 1; s <= 6; ++s)
            g += "<Group Code_Group=\"23200100" + QByteArray::number(s) + "000\" Value_Min=\"" + (s == 2 ? min2 : "0")
                + "\" Value_Average=\"" + (s == 2 ? avg2 : "0") + "\"/>";
        return g;
    };
    // The districts come before the region, although the region is the first row of the
    // statistics. Unlike the parcels' documents, the dictionary writes the sender's unset contact
    // attributes as empty ones.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Cadastral_Cost_Dictionary>"
                                "<eDocument CodeType=\"004\" Version=\"03\"><Sender Kod=\"123\" Name=\"ГБУ "
                                "&quot;Центр&quot;\" Date_Upload=\"2026-12-12\" Appointment=\"\" FIO=\"\" E_Mail=\"\" "
                                "Telephone=\"\"/><Recipient Kod=\"987654321012\" Name=\"Росреестр\"/></eDocument>"
                                "<Package><Agricultural_Earth><District Code_KLADR=\"01002000000\">"
        + groups("0", "12.50") + "</District><RegionRF Code_KLADR=\"01000000000\">" + groups("0", "0")
        + "</RegionRF></Agricultural_Earth></Package></Cadastral_Cost_Dictionary>";
    EXPECT_EQ(bytes(r.files[0]).toStdString(), expected.toStdString());

    // The same name again replaces the file; an empty sender's code is kept.
    RegisterExportInput again = in;
    again.requisites.senderKod.clear();
    r = RunRegisterExport(p.module->database(), again);
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_TRUE(bytes(r.files[0]).contains("<Sender Kod=\"\" Name="));
    // One file in the folder means that the second run replaced the first one's document and did
    // not number a new one.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1);
}

// Parcels whose sums overflow publish the averages of their values (never
// "0"); a figure that is no finite number publishes nothing: a district's
// row is left out and named, the region's refuses the document, a parcel
// whose cost overflows is left out of the parcels' documents and named.
TEST(RegisterExport, SumsThatOverflowPublishTheirAveragesAndNoFigureThatIsNoNumber)
{
    // The areas are 1, so the specific values equal the costs. 1.5e308 + 1.5e308 is 3e308, above
    // the largest double, yet the average of the three, about 1e308, can be held and has to be
    // published.
    ExportProject p({{"77:01:0000001:1", 1.5e308, 1}, {"77:01:0000001:2", 1.5e308, 1}, {"77:01:0000001:3", 30, 1}});
    p.exec("INSERT INTO Segments (ID, NameVRI, CodeCalcVRI, SegmentNo) VALUES (1, 'С', '01:087', 1)");
    // Runs before the next two parcels are added, so they have no segment and do not enter the
    // statistics that are expected to come out finite.
    p.exec("UPDATE Parcels SET SegmentID = 1, KLADR = '7700100000000'");
    // 1e300 per m2 on 1e300 m2, 1e300 on 1e-300 m2.
    p.exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, CalcNo, SCCost, KLADR) VALUES "
           "('77:01:0000001:4', '77:01:0000001:4', 1e300, 1, 1e300, '7700000000000')");
    // 1e300 / 1e-300 is 1e600, so here the specific value overflows, while in the row inserted
    // above it is the cost: 1e300 * 1e300.
    p.add("77:01:0000001:5", 1e300, 1e-300);
    const QSqlDatabase db = p.module->database();
    // Thirteen-digit codes, which the dictionary cuts to eleven: the district 7700100000000 is
    // reported as 77001000000.
    const std::vector<StatisticsNode> nodes = {{"Москва", "7700000000000"}, {"Район", "7700100000000"}};
    QTemporaryDir out;
    RegisterExportInput in = TestRegisterExportInput(RegisterExportMode::CostDictionary, out.path());
    in.dictionary = DictionaryStatsFrom(ComputeDistrictStatistics(db, nodes, StatisticsGrouping::Segment, true));
    Feedback feedback;
    RegisterExportResult r = RunRegisterExport(db, in, &feedback);
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    const QString doc = QString::fromUtf8(bytes(r.files[0]));
    // (3e308 + 30) / 3 over the district and the region alike.
    const QString average = QStringLiteral("Value_Min=\"30.00\" Value_Average=\"1000000000000000");
    EXPECT_EQ(doc.count(average), 2) << doc.toStdString();
    EXPECT_FALSE(doc.contains(QRegularExpression("inf|nan", QRegularExpression::CaseInsensitiveOption)));

    // A figure that is no number: the district is named and left out, the
    // region refuses the document.
    in.dictionary[1].average[2] = std::numeric_limits<double>::infinity();
    Feedback named;
    r = RunRegisterExport(db, in, &named);
    ASSERT_FALSE(r.Failed()) << r.error.toStdString();
    EXPECT_FALSE(QString::fromUtf8(bytes(r.files[0])).contains("<District "));
    EXPECT_EQ(named.Protocol(), QStringList{"Район 77001000000 пропущен: показатели не являются конечными числами: "
                                            "средний УПКС сегмента 3"});
    // The skipped count is of districts. The report still gives two statistics rows, because it
    // counts the rows handed in and not those that reached the document.
    EXPECT_EQ(r.skipped, 1);
    EXPECT_TRUE(RegisterExportReport(r).startsWith("Выгружено строк статистики: 2. Пропущено районов: 1.\n"))
        << RegisterExportReport(r).toStdString();
    // The district's infinity is still in place, but the region's figure decides the result: one
    // bad value there leaves no document to write, whereas a bad district costs only its own
    // element.
    in.dictionary[0].minimum[0] = std::numeric_limits<double>::quiet_NaN();
    r = RunRegisterExport(db, in);
    EXPECT_EQ(r.error, "Показатели региона 77000000000 не являются конечными числами: наименьший УПКС сегмента 1.");

    // The parcels' documents: the two whose cost or specific value
    // overflows are left out and named.
    for (const RegisterExportMode mode : {RegisterExportMode::LandValuation, RegisterExportMode::RealtyEntry}) {
        QTemporaryDir folder;
        // Only the realty entry needs this folder. The land mode writes beside it.
        QDir(folder.path()).mkpath(TestRegisterExportInput(mode, folder.path()).naming.guid);
        Feedback protocol;
        r = RunRegisterExport(db, TestRegisterExportInput(mode, folder.path()), &protocol);
        ASSERT_FALSE(r.Failed()) << r.error.toStdString();
        // The three parcels published include the two of 1.5e308: with an area of 1, their
        // specific value stays within range.
        EXPECT_EQ(r.written, 3);
        EXPECT_EQ(protocol.Protocol(),
                  QStringList({"Участок 77:01:0000001:4 пропущен: кадастровая стоимость не является конечным числом "
                               "(переполнение при расчете)",
                               "Участок 77:01:0000001:5 пропущен: УПКС не является конечным числом (переполнение при "
                               "расчете)"}));
        QString all;
        for (const QString& f : r.files)
            all += QString::fromUtf8(bytes(f));
        // Word boundaries are needed because the realty entry contains information_object, in
        // which a bare inf would match.
        EXPECT_FALSE(all.contains(QRegularExpression("\\binf\\b|\\bnan\\b", QRegularExpression::CaseInsensitiveOption)));
    }
}

// Every kind of document reports before it writes, and a cancel at that
// report leaves no file (not even an empty document).
TEST(RegisterExport, EveryModeCancelledAtItsFirstReportWritesNoFile)
{
    ExportProject p(kThree);
    DictionaryStatsRow region, district;
    region.code = "01000000000";
    district.code = "01002000000";
    // An average in segment 2 makes the district fit for the dictionary, so an absent file is due
    // to the cancel and not to a lack of data.
    district.average[1] = 12.5;
    int modes = 0;
    // Walks the modes by number and takes RealtyEntry to be the last of them. A mode added after
    // it would not be run here until the bound is moved.
    for (int m = 0; m <= int(RegisterExportMode::RealtyEntry); ++m, ++modes) {
        SCOPED_TRACE(m);
        QTemporaryDir out;
        RegisterExportInput in = TestRegisterExportInput(RegisterExportMode(m), out.path());
        in.dictionary = {region, district};
        QDir(out.path()).mkpath(in.naming.guid); // the realty entries' folder
        Feedback feedback;
        int reports = 0;
        QObject::connect(&feedback, &Feedback::progressChanged, [&] {
            ++reports;
            feedback.Cancel();
        });
        const RegisterExportResult r = RunRegisterExport(p.module->database(), in, &feedback);
        // One report exactly: the run does report before writing, and after the cancel it does not
        // go on to a second report.
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(r.canceled);
        EXPECT_FALSE(r.Failed()) << r.error.toStdString();
        EXPECT_TRUE(r.files.isEmpty()) << r.files.join(u' ').toStdString();
        // Hidden files and subfolders are included, so a temporary file whose name begins with a
        // dot, or one inside the GUID folder, would be found too.
        QDirIterator files(out.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
    }
    // Fails when a mode is added before RealtyEntry, which calls attention to the input that the
    // new mode may need above.
    EXPECT_EQ(modes, 4);
}
