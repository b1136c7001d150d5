// The load of register parcel lists into a small project: the rows stored
// parcel by parcel, the protocol line by line, the three encodings, malformed
// files, cancel, rights and the change history; the fixtures of version 04
// are checked against the register's published schema.
#include <QFile>
#include "platform/NumberFormat.h"
#include <QObject>
#include <QTextStream>
#include <gtest/gtest.h>
#include <libxml/xmlschemas.h>

#include "ProjectFixture.h"
#include "platform/Feedback.h"
#include "xml_exchange/ParcelListLoad.h"
#include "xml_exchange/ParcelListTables.h"
#include "xml_exchange/XmlScanner.h"

// Readable failures.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kData = QStringLiteral(NUVA_SOURCE_DIR "/tests/xml_exchange/data/");

// The stored parcel 66:1:1020:5, with a column the load does not write.
void storedParcel(sqlite3* h)
{
    ExecSql(h,
            QStringLiteral("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, KLADR, \"Right\", DateRecord, "
                           "InnerCadastralNos, Other) VALUES ('66:01:0001020:0005', '66:1:1020:5', 1, "
                           "'6600000000000', 'собственность', '2001-01-01 00:00:00', 'старые', 'прежнее')"));
}

struct LoadRun {
    ParcelListLoadResult result;
    QStringList protocol;
};

LoadRun load(ProjectFixture& p, const QString& file, int kind = -1, bool isAdmin = true,
             const std::function<void(Feedback&)>& prepare = {})
{
    ParcelListLoadInput in;
    in.projectPath = p.path;
    in.filePath = file;
    in.kind = kind;
    in.kladrCodes = {QStringLiteral("6600200000000"), QStringLiteral("6600000400000")};
    in.isAdmin = isAdmin;
    Feedback fb;
    if (prepare)
        prepare(fb);
    LoadRun run;
    run.result = LoadParcelList(in, fb);
    run.protocol = fb.Protocol();
    return run;
}

// One line per parcel: the columns the load writes (and Right), "|"-joined.
QStringList rows(ProjectFixture& p)
{
    SqlStatement st(
        p.h(),
        QStringLiteral("SELECT CadastralNo, CadastralNo2, DateRecord, Area, CadastralBlock, \"Name\", Category, "
                       "Utilization, RazrIsp, RazrIspDoc, InnerCadastralNos, KLADR, Address, Elaboration, "
                       "Other, CurCost, \"Right\" FROM Parcels ORDER BY CadastralNo"));
    QStringList out;
    while (st.step()) {
        QStringList cells;
        for (int i = 0; i < st.columnCount(); ++i)
            cells << (st.isNull(i) ? QStringLiteral("NULL") : st.value(i).toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The file ended with one line beginning with start, nothing of it stored.
void expectAborted(const LoadRun& run, const QString& start)
{
    EXPECT_FALSE(run.result.ok);
    EXPECT_EQ(run.result.written, 0);
    ASSERT_EQ(run.protocol.size(), 1) << run.protocol.join("\n").toStdString();
    EXPECT_TRUE(run.protocol[0].startsWith(QStringLiteral("Загрузка прервана: ") + start))
        << run.protocol[0].toStdString();
}

const QStringList kV04Rows{
    "66:01:0001020:0005|66:1:1020:5|2005-03-05 00:00:00|1200|66:01:001020|Землепользование|2|141001010000|"
    "Для использования в качестве сельскохозяйственных угодий|Сведения отсутствуют|NULL|6600200000000|"
    "р-н Одинцовский, г. Звенигород, ул. Ленина, д. 5|у реки|NULL|123456.78|собственность",
    "66:01:0001020:0017|66:01:0001020:17|2010-11-30 00:00:00|600.5|66:01:0001020|Обособленный участок|1|"
    "142001010000|Для индивидуальной жилой застройки|Обеспечение космической деятельности|"
    "66:01:0001020:18; 66:01:0001020:19|6600000400000|пос. Горки-2, пер-к Садовая|NULL|NULL|1000|NULL",
    "66:01:0001021:0003|66:01:0001021:3|2011-06-01 00:00:00|75|66:01:0001021|Многоконтурный участок|3|NULL|NULL|"
    "склад \"Север\"|NULL||г. Арамиль, ул. Мира & Труда|NULL|корпус <Б> & гараж|NULL|NULL",
};

const QStringList kV04Protocol{
    "Участок 66:01:0001021:3 -> отсутствует KLADR населенного пункта",
    "Участок 66:01:0001021:3 -> Отсутствует элемент \"CadastralCost\"",
    "Участок 66:01:0001021:4 пропущен. Не указана площадь",
    "Загружено 3 участка из 4",
};

} // namespace

TEST(ParcelListFixtures, Version04FixturesMatchThePublishedSchema)
{
    const QByteArray xsd = QByteArray(NUVA_TEST_DATA_DIR) + "/xsd/ListForRating_v04/ListForRating_v04.xsd";
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(xsd.constData());
    xmlSchemaPtr schema = xmlSchemaParse(pctx);
    ASSERT_NE(schema, nullptr);
    xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema);
    for (const char* name : {"list_v04.xml", "list_v04_cp1251.xml", "list_v04_utf16.xml"}) {
        const QByteArray path = (kData + QLatin1String(name)).toLocal8Bit();
        EXPECT_EQ(xmlSchemaValidateFile(vctx, path.constData(), 0), 0) << name;
    }
    xmlSchemaFreeValidCtxt(vctx);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pctx);
}

TEST(ParcelListLoad, LoadsVersion04InEveryEncodingParcelByParcel)
{
    for (const char* name : {"list_v04.xml", "list_v04_cp1251.xml", "list_v04_utf16.xml"}) {
        ProjectFixture p(storedParcel);
        const LoadRun run = load(p, kData + QLatin1String(name));
        EXPECT_TRUE(run.result.ok) << name;
        EXPECT_EQ(run.result.written, 3);
        EXPECT_EQ(run.result.total, 4);
        EXPECT_EQ(run.protocol, kV04Protocol) << name << run.protocol.join("\n").toStdString();
        EXPECT_EQ(rows(p), kV04Rows) << name << rows(p).join("\n").toStdString();
    }
}

TEST(ParcelListLoad, AppliesUnitsDatesCategoriesAndSkipsBadParcelsByVersion)
{
    // Version 05 takes the cost as roubles; 03 applies the cost unit.
    const QByteArray v05 = readFile(kData + "list_v05.xml");
    struct Case {
        QByteArray version;
        QString cost1;
        QString cost2;
        QStringList costLines;
    } cases[] = {
        {"05", "1.5", "7", {}},
        {"03", "1500", "7", {"Участок 50:20:0010101:2 -> Неопределена единица измерения стоимости участка"}},
    };
    for (const Case& c : cases) {
        ProjectFixture p;
        QTemporaryDir dir;
        QByteArray doc = v05;
        doc.replace("Version=\"05\"", "Version=\"" + c.version + "\"");
        // Text after the fourth number is not read (the table's rule): a number the rule refuses.
        doc.replace("50:20:1:2abc", "50:20 :1:2");
        const LoadRun run = load(p, writeFile(dir, "list.xml", doc));
        QStringList expected{
            "Участок 50:20:0010101:1 -> неверная дата постановки на учет (2008-02-30)",
            "Участок 50:20:0010101:1: неверный код категории земель",
            "Участок 50:20:0010101:1 -> неверный KLADR населенного пункта (5000000000000)",
            "!!! Участок 2 пропущен: отсутствует кадастровый номер",
            "!!! Участок 50:20 :1:2 пропущен: неверный кадастровый номер",
            "Участок 50:20:0010101:2 -> Неопределена единица измерения площади",
        };
        expected << c.costLines
                 << QStringList{
                        "Участок 50:20:0010101:2 -> отсутствует KLADR населенного пункта",
                        "Участок 50:20:0010101:3 пропущен. Не указана площадь",
                        "Участок 50:20:0010101:4 пропущен. Не указана площадь",
                        "Загружено 2 участка из 6",
                    };
        EXPECT_EQ(run.protocol, expected) << c.version.constData() << run.protocol.join("\n").toStdString();
        EXPECT_EQ(rows(p),
                  (QStringList{
                      "50:20:0010101:0001|50:20:0010101:1|NULL|125000|NULL|Участок у дороги|NULL|NULL|NULL|NULL|NULL|"
                      "5000000000000|Московская обл., г. Химки, ул. Мира, 1|NULL|NULL|"
                          + c.cost1 + "|NULL",
                      "50:20:0010101:0002|50:20:0010101:2|NULL|12.5|NULL|NULL|1|NULL|NULL|NULL|NULL||NULL|NULL|NULL|"
                          + c.cost2 + "|NULL",
                  }))
            << rows(p).join("\n").toStdString();
    }
}

TEST(ParcelListLoad, MalformedFileIsReportedWithItsLineBeforeAnyWrite)
{
    ProjectFixture p(storedParcel);
    QTemporaryDir dir;
    QByteArray doc = readFile(kData + "list_v04.xml");
    // The third parcel's closing tag is misspelt (line 81 of the fixture).
    doc.replace("</Parcel>\n      <Parcel CadastralNumber=\"66:01:0001021:4\"",
                "</Parcl>\n      <Parcel CadastralNumber=\"66:01:0001021:4\"");
    const QStringList before = rows(p);
    const LoadRun run = load(p, writeFile(dir, "broken.xml", doc));
    ASSERT_NO_FATAL_FAILURE(expectAborted(run, "закрывающий тег не соответствует открытому"));
    EXPECT_TRUE(run.protocol[0].contains(QRegularExpression("\\(строка 81, позиция \\d+\\)$")))
        << run.protocol[0].toStdString();
    EXPECT_EQ(rows(p), before);
}

// A byte that stands for no character in the declared encoding (0x98 in
// windows-1251, a lone half of a UTF-16 surrogate pair) is a fault of the
// file like any malformed XML: the load ends naming its line and column, and
// nothing of the file is stored (it used to stop there and report the parcels
// before it as a success).
TEST(ParcelListLoad, AnEncodingFaultEndsTheFileWithNothingStored)
{
    QTemporaryDir dir;
    for (const char* name : {"list_cp1251_bad_byte.xml", "list_utf16_lone_surrogate.xml"}) {
        // As it is, and with a comment of 200 KB on its first line, so that the
        // fault lies beyond the first pieces the load reads.
        const QByteArray bytes = readFile(QStringLiteral(NUVA_TEST_DATA_DIR "/hostile/") + QLatin1String(name));
        const bool utf16 = bytes.startsWith("\xFF\xFE");
        QByteArray padded = bytes;
        const QByteArray comment = "<!--" + QByteArray(200 * 1024, 'x') + "-->";
        const auto encoded = [utf16](const QByteArray& latin) {
            if (!utf16)
                return latin;
            QByteArray wide;
            for (char c : latin)
                wide.append(c).append('\0');
            return wide;
        };
        padded.insert(padded.indexOf(encoded("?>")) + encoded("?>").size(), encoded(comment));
        for (const QByteArray& doc : {bytes, padded}) {
            ProjectFixture p(storedParcel);
            const QStringList before = rows(p);
            const LoadRun run = load(p, writeFile(dir, QLatin1String(name), doc));
            ASSERT_NO_FATAL_FAILURE(expectAborted(run, "недопустимый символ"));
            EXPECT_TRUE(run.protocol[0].contains(QRegularExpression("\\(строка 65, позиция \\d+\\)$")))
                << run.protocol[0].toStdString();
            EXPECT_EQ(rows(p), before) << name;
        }
    }
}

// Numbers are read with their exponent; a value that is no finite number, or
// one with a decimal comma, gives the line of a wrong value and counts as not
// given; an empty Category element is a wrong category code like an empty
// text.
TEST(ParcelListLoad, NumbersAndEmptyElementsAreReadAsWritten)
{
    ProjectFixture p;
    QTemporaryDir dir;
    const auto parcel = [](int n, const QByteArray& area, const QByteArray& cost, const QByteArray& more = {}) {
        return "<Parcel CadastralNumber=\"50:20:1:" + QByteArray::number(n) + "\"><Area><Area>" + area
            + "</Area><Unit>055</Unit></Area><CadastralCost Value=\"" + cost + "\" Unit=\"383\"/>" + more
            + "<Category>003001000000</Category></Parcel>";
    };
    const QByteArray doc = "<ListForRating Version=\"04\">" + parcel(1, "1e3", "2.5E6") + parcel(2, "12,5", "1")
        + parcel(3, "10", "inf") + parcel(4, "10", "Infinity") + parcel(5, "1e309", "1")
        + "<Parcel CadastralNumber=\"50:20:1:6\"><Area><Area>1e308</Area><Unit>059</Unit></Area></Parcel>"
        + "<Parcel CadastralNumber=\"50:20:1:7\"><Area><Area>5</Area></Area><Category></Category></Parcel>"
        + "<Parcel CadastralNumber=\"50:20:1:8\"><Area><Area>6</Area></Area><Category/></Parcel>" + "</ListForRating>";
    const LoadRun run = load(p, writeFile(dir, "numbers.xml", doc));
    EXPECT_TRUE(run.result.ok);
    const QStringList lines = run.protocol.filter(QRegularExpression("неверное|площадь|категории"));
    EXPECT_EQ(lines,
              (QStringList{
                  "Участок 50:20:1:2 -> неверное значение площади (12,5)",
                  "Участок 50:20:1:2 пропущен. Не указана площадь",
                  "Участок 50:20:1:3 -> неверное значение кадастровой стоимости (inf)",
                  "Участок 50:20:1:4 -> неверное значение кадастровой стоимости (Infinity)",
                  "Участок 50:20:1:5 -> неверное значение площади (1e309)",
                  "Участок 50:20:1:5 пропущен. Не указана площадь",
                  "Участок 50:20:1:6 -> неверное значение площади (1e+308)",
                  "Участок 50:20:1:6 пропущен. Не указана площадь",
                  "Участок 50:20:1:7: неверный код категории земель",
                  "Участок 50:20:1:8: неверный код категории земель",
              }))
        << run.protocol.join("\n").toStdString();
    SqlStatement st(p.h(), QStringLiteral("SELECT CadastralNo2, Area, CurCost, Category FROM Parcels ORDER BY ID"));
    QStringList stored;
    while (st.step())
        stored << QStringLiteral("%1 %2 %3 %4")
                      .arg(st.value(0).toString(), st.value(1).toString(),
                           st.isNull(2) ? QStringLiteral("NULL") : st.value(2).toString(),
                           st.isNull(3) ? QStringLiteral("NULL") : st.value(3).toString());
    EXPECT_EQ(stored,
              (QStringList{"50:20:1:1 1000 2500000 1", "50:20:1:3 10 NULL 1", "50:20:1:4 10 NULL 1",
                           "50:20:1:7 5 NULL NULL", "50:20:1:8 6 NULL NULL"}));
}

// A parcel given twice (in two notations of its number) is one row: the
// second updates the first and its lines name it by the stored number, into
// an empty project as into one that holds it.
TEST(ParcelListLoad, AParcelGivenTwiceIsOneRow)
{
    QTemporaryDir dir;
    const QByteArray doc = "<ListForRating Version=\"04\">"
                           "<Parcel CadastralNumber=\"50:20:1:1\"><Area><Area>5</Area></Area></Parcel>"
                           "<Parcel CadastralNumber=\"50:20:0000001:01\"><Area><Area>7</Area></Area></Parcel>"
                           "</ListForRating>";
    const QString file = writeFile(dir, "twice.xml", doc);
    ProjectFixture p;
    for (const char* numberOfFirst : {"50:20:1:1", "50:20:0000001:0001"}) {
        const LoadRun run = load(p, file);
        EXPECT_TRUE(run.result.ok);
        EXPECT_EQ(run.result.written, 2);
        EXPECT_EQ(run.protocol.filter("CadastralCost"),
                  (QStringList{QStringLiteral("Участок %1 -> Отсутствует элемент \"CadastralCost\"").arg(numberOfFirst),
                               "Участок 50:20:0000001:0001 -> Отсутствует элемент \"CadastralCost\""}));
        EXPECT_EQ(p.value("SELECT COUNT(*) || ' ' || MAX(Area) || ' ' || MAX(CadastralNo2) FROM Parcels").toString(),
                  "1 7.0 50:20:1:1");
    }
}

// An entity of the document's own that expands into more text than any list
// needs ends the load as a malformed file, early and with nothing stored.
TEST(ParcelListLoad, EntityExpansionIsBounded)
{
    ProjectFixture p;
    QTemporaryDir dir;
    const QByteArray doc = "<!DOCTYPE ListForRating [<!ENTITY big \"" + QByteArray(100 * 1024, 'x')
        + "\">]><ListForRating Version=\"04\">"
        + QByteArray("<Parcel CadastralNumber=\"50:20:1:1\"><Name>&big;</Name><Area><Area>1</Area></Area></Parcel>")
              .repeated(200)
        + "</ListForRating>";
    const LoadRun run = load(p, writeFile(dir, "entities.xml", doc));
    expectAborted(run, "сущности документа дают больше 4 МБ текста");
    EXPECT_TRUE(rows(p).isEmpty());
}

// A list whose weight is all in its document type (120,000 attribute
// declarations) ends the load at the declaration past the bound, with its
// place and nothing stored.
TEST(ParcelListLoad, TheDocumentTypeIsBounded)
{
    QByteArray declarations;
    for (int i = 0; i < 120000; ++i)
        declarations += "<!ATTLIST ListForRating a" + QByteArray::number(i) + " CDATA #IMPLIED>\n";
    ProjectFixture p;
    QTemporaryDir dir;
    const LoadRun run = load(p, writeFile(dir, "doctype.xml",
                                          "<!DOCTYPE ListForRating [\n" + declarations
                                              + "]><ListForRating Version=\"04\"><Parcel CadastralNumber=\"50:20:1:1\">"
                                                "<Area><Area>1</Area></Area></Parcel></ListForRating>"));
    expectAborted(run, QStringLiteral("в типе документа больше %1 объявлений (строка %2, позиция 3)")
                           .arg(XmlScanner::kMaxDeclarations)
                           .arg(XmlScanner::kMaxDeclarations + 2));
    EXPECT_TRUE(rows(p).isEmpty());
}

// The text of one element is bounded as well: a list whose one Name holds
// megabytes ends at that text with its place and nothing stored, while a long
// text below the bound loads (cut to its column).
TEST(ParcelListLoad, TheTextOfOneElementIsBounded)
{
    QTemporaryDir dir;
    const auto list = [](qsizetype nameBytes) {
        return "<ListForRating Version=\"04\">\n<Parcel CadastralNumber=\"50:20:1:1\"><Name>"
            + QByteArray(nameBytes, 'x') + "</Name><Area><Area>1</Area></Area></Parcel></ListForRating>";
    };
    ProjectFixture p;
    const LoadRun run = load(p, writeFile(dir, "long.xml", list(XmlScanner::kMaxElementText + 1)));
    ASSERT_NO_FATAL_FAILURE(expectAborted(run, "текст одного элемента длиннее 4 МБ"));
    EXPECT_TRUE(run.protocol[0].contains(QRegularExpression("\\(строка 2, позиция \\d+\\)$")))
        << run.protocol[0].toStdString();
    EXPECT_TRUE(rows(p).isEmpty());

    ProjectFixture q;
    const LoadRun below = load(q, writeFile(dir, "below.xml", list(XmlScanner::kMaxElementText - 64)));
    EXPECT_TRUE(below.result.ok);
    EXPECT_EQ(q.value("SELECT length(\"Name\") FROM Parcels").toInt(), 255);
}

TEST(ParcelListLoad, UnreadableOrUnknownFilesAreReported)
{
    ProjectFixture p;
    QTemporaryDir dir;
    const struct {
        QByteArray bytes;
        QString line;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><ListForRating Version=\"04\"/>",
         "Загрузка прервана: кодировка файла «KOI8-R» не поддерживается: списки читаются в кодировках UTF-8, "
         "windows-1251 и UTF-16"},
        {"<LandValuation/>",
         "Загрузка прервана: формат файла неизвестен: корневой элемент «LandValuation» не является списком участков"},
    };
    for (const auto& c : cases) {
        const LoadRun run = load(p, writeFile(dir, "x.xml", c.bytes));
        EXPECT_FALSE(run.result.ok);
        EXPECT_EQ(run.protocol, QStringList{c.line});
    }
    // Lists crafted to keep the parser busy for minutes, read otherwise than
    // it reads them by a check that skips bytes or reads too little: each is
    // refused by the check, before the parser takes the tag.
    QByteArray bomb;
    for (int i = 0; i < 300000; ++i)
        bomb += " a" + QByteArray::number(i) + "=''";
    const struct {
        const char* what;
        QByteArray bytes;
        QString said;
    } crafted[] = {
        {"windows-1251, «-Ё->» in a comment",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!-- -\xA8-> <? -->\n<ListForRating" + bomb + "/>",
         "в теге больше 256 атрибутов (строка 3, позиция "},
        {"EBCDIC", QByteArray::fromHex("4c6fa794") + "<ListForRating" + bomb + "/>",
         "файл начинается байтами 4C 6F A7 94, как документ XML в кодировке EBCDIC"},
        {"KOI8-R past a kilobyte of the declaration",
         "<?xml version=\"1.0\"" + QByteArray(1100, ' ') + "encoding=\"KOI8-R\"?><ListForRating" + bomb + "/>",
         "кодировка файла «KOI8-R» не поддерживается"},
    };
    for (const auto& c : crafted) {
        const LoadRun run = load(p, writeFile(dir, "crafted.xml", c.bytes));
        EXPECT_FALSE(run.result.ok) << c.what;
        ASSERT_EQ(run.protocol.size(), 1) << c.what;
        EXPECT_TRUE(run.protocol[0].startsWith("Загрузка прервана: " + c.said)) << run.protocol[0].toStdString();
    }
    // A project that cannot be opened ends the run with a report, too.
    ProjectFixture gone;
    gone.path = dir.filePath("missing.nuva");
    const LoadRun run = load(gone, kData + "list_v04.xml");
    EXPECT_FALSE(run.result.ok);
    ASSERT_EQ(run.protocol.size(), 1);
    EXPECT_TRUE(run.protocol[0].startsWith("Загрузка прервана: ")) << run.protocol[0].toStdString();
    EXPECT_TRUE(run.protocol[0].contains("missing.nuva")) << run.protocol[0].toStdString();
}

TEST(ParcelListLoad, CancelKeepsTheParcelsFinishedAndNoHalfParcel)
{
    // 20,000 parcels; the third has no cost, and its protocol line cancels.
    // The line reaches the protocol once the whole file has been checked, so
    // the cancel comes somewhere in the middle of the writing.
    const int parcels = 20000;
    QByteArray doc = "<ListForRating Version=\"05\">";
    for (int i = 1; i <= parcels; ++i)
        doc += QStringLiteral("<Parcel CadastralNumber=\"66:01:0001020:%1\"><Area><Area>%1</Area></Area>%2"
                              "<Location><Address><KLADR>6600200000000</KLADR></Address></Location></Parcel>")
                   .arg(i)
                   .arg(i == 3 ? QString() : QStringLiteral("<CadastralCost Value=\"1\"/>"))
                   .toUtf8();
    doc += "</ListForRating>";
    ProjectFixture p;
    QTemporaryDir dir;
    const QString file = writeFile(dir, "list.xml", doc);
    const LoadRun run = load(p, file, -1, true, [](Feedback& fb) {
        QObject::connect(&fb, &Feedback::protocolLine, [&fb](const QString& line) {
            if (line.contains("CadastralCost"))
                fb.Cancel();
        });
    });
    EXPECT_TRUE(run.result.canceled);
    EXPECT_GT(run.result.written, 2);
    EXPECT_LT(run.result.written, parcels);
    EXPECT_EQ(run.result.total, parcels);
    // Every parcel stored is whole, and they are the first ones of the file.
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels").toInt(), run.result.written);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE Area = CAST(substr(CadastralNo2, 15) AS REAL) "
                      "AND (CurCost = 1 OR CadastralNo2 = '66:01:0001020:3')")
                  .toInt(),
              run.result.written);
    EXPECT_EQ(p.value("SELECT MAX(Area) FROM Parcels").toInt(), run.result.written);
    EXPECT_EQ(run.protocol,
              (QStringList{"Участок 66:01:0001020:3 -> Отсутствует элемент \"CadastralCost\"",
                           "Загрузка прервана пользователем",
                           QStringLiteral("Загружено %1 из %2").arg(ParcelsText(run.result.written)).arg(parcels)}));

    // Cancelled before it starts: nothing is written, and the count is of
    // the whole list, which the reading had not reached the end of.
    ProjectFixture q;
    const LoadRun early = load(q, file, -1, true, [](Feedback& fb) { fb.Cancel(); });
    EXPECT_TRUE(early.result.canceled);
    EXPECT_EQ(q.value("SELECT COUNT(*) FROM Parcels").toInt(), 0);
    EXPECT_EQ(early.protocol,
              (QStringList{"Загрузка прервана пользователем", QStringLiteral("Загружено 0 участков из %1").arg(parcels)}));
}

TEST(ParcelListLoad, UserWithoutRightsChangesNothing)
{
    ProjectFixture p(storedParcel);
    const QStringList before = rows(p);
    const LoadRun run = load(p, kData + "list_v04.xml", 4, false);
    EXPECT_FALSE(run.result.ok);
    EXPECT_EQ(run.result.error, "Недостаточно прав: изменять данные проекта может только администратор (admin).");
    EXPECT_EQ(run.protocol, QStringList{"Загрузка прервана: " + run.result.error});
    EXPECT_EQ(rows(p), before);
}

TEST(ParcelListLoad, HistoryCountsOnlyTheParcelsStored)
{
    ProjectFixture p(storedParcel);
    BASE_OPERATION& op = p.session().currentOperation;
    op.module = p.module.get();
    op.ObjectName = QStringLiteral("aOpen");
    const LoadRun run = load(p, kData + "list_v04.xml");
    RecordParcelListLoad(*p.module, run.result);
    EXPECT_EQ(p.value("SELECT L.\"Count\" FROM Logs L JOIN Operations O ON O.ID = L.OperationID "
                      "WHERE O.ProgName = 'tbLoadXML'")
                  .toInt(),
              3);
    // A refused run stores nothing and writes no row.
    const LoadRun refused = load(p, kData + "list_v04.xml", 4, false);
    RecordParcelListLoad(*p.module, refused.result);
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Logs").toInt(), 1);
}

TEST(ParcelListHelpers, NormaliseNumbersKladrAndDecimals)
{
    using namespace parcel_list;
    const QStringList numbers[] = {
        {"66:1:1020:5", "66:01:0001020:0005"},
        {" 50:20:0010101:12 ", "50:20:0010101:0012"},
        {"50:20:1:123456", "50:20:0000001:123456"},
        // The one rule of a cadastral number, the table's: text after the
        // fourth number is not read, longer numbers are kept in full.
        {"50:20:1:2abc", "50:20:0000001:0002"},
        {"01:02:0000100:77'--", "01:02:0000100:0077"},
        {"123:20:1:2", "123:20:0000001:0002"},
        {"-1:20:1:2", ""},
        {"50:20:1", ""},
        {"50 :20:1:2", ""},
        {"50::1:2", ""},
    };
    for (const QStringList& c : numbers)
        EXPECT_EQ(NormalisedCadastralNumber(c[0]), c[1]) << c[0].toStdString();
    const QStringList kladr[] = {
        {"0100200300000", "0100200000000"},
        {"0100000300000", "0100000300000"},
        {"01002000", "0100200000000"},
        {" 0100200300000\n", "0100200000000"},
    };
    for (const QStringList& c : kladr)
        EXPECT_EQ(SettlementKladr(c[0]), c[1]) << c[0].toStdString();
    // Numbers as the standard string-to-double reads them, exponent included;
    // a value that is no finite number, or one with a decimal comma, is wrong.
    const struct {
        const char* text;
        std::optional<double> value;
    } listNumbers[] = {
        {" 12.5", 12.5},
        {"1200.75abc", 1200.75},
        {"1e3", 1000},
        {"1e308", 1e308},
        {"2.5E-2", 0.025},
        {"", 0},
        {"  ", 0},
        {"12,5", std::nullopt},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"-INF", std::nullopt},
        {"1e309", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : listNumbers)
        EXPECT_EQ(ListNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(ParcelListTables, LookUpWholeCodesOnly)
{
    EXPECT_EQ(PermittedUseName(u"214007000000"), QStringLiteral("Обеспечение космической деятельности"));
    EXPECT_EQ(PermittedUseName(u"214006011000"), QStringLiteral("Целлюлозно-бумажная промышленность"));
    EXPECT_EQ(PermittedUseName(u"214099000000"), QStringLiteral("Сведения отсутствуют"));
    EXPECT_EQ(LandUseName(u"147000000000"), QStringLiteral("Земли запаса (неиспользуемые)"));
    EXPECT_FALSE(LandUseName(u"141001010000 "));
    EXPECT_FALSE(LandUseName(u"214099000000"));
    EXPECT_EQ(AreaUnitFactor(u"055"), 1.0);
    EXPECT_EQ(AreaUnitFactor(u"059"), 10000.0);
    EXPECT_FALSE(AreaUnitFactor(u"999"));
    EXPECT_FALSE(AreaUnitFactor(u"55"));
    EXPECT_EQ(CostUnitFactor(u"386"), 1e9);
    EXPECT_FALSE(CostUnitFactor(u"387"));
    const QStringList kinds{"Землепользование", "Единое землепользование", "Обособленный участок",
                            "Условный участок", "Многоконтурный участок",  "Значение отсутствует"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ParcelKindName(QStringLiteral("0%1").arg(i + 1)), kinds[i]);
    EXPECT_EQ(ParcelKindName(u"07"), QString());
    EXPECT_EQ(ParcelKindName(u"1"), QString());
}

TEST(ParcelListTables, CompiledClassifiersEqualTheirSources)
{
    const struct {
        const char* file;
        int (*count)();
        const ClassifierRow& (*row)(int);
        int rows;
    } classifiers[] = {
        {"land-use.csv", LandUseRowCount, LandUseRow, 189},
        {"allowed-use.csv", PermittedUseRowCount, PermittedUseRow, 114},
    };
    for (const auto& c : classifiers) {
        QFile f(QStringLiteral(NUVA_SOURCE_DIR "/data/classifiers/") + c.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeFirst();
        ASSERT_EQ(c.count(), c.rows) << c.file;
        ASSERT_EQ(lines.size(), c.rows) << c.file;
        for (int i = 0; i < c.rows; ++i)
            EXPECT_EQ(QString::fromUtf8(c.row(i).code) + QLatin1Char(';') + QString::fromUtf8(c.row(i).name), lines[i]);
    }
}

// A kind-6 parcel whose area the list changes takes the value of the
// minimum-cost rule anew (here a fixed specific cost) in the load's transaction.
TEST(ParcelListLoad, Kind6ValuesFollowTheLoadedArea)
{
    ProjectFixture p([](sqlite3* h) {
        storedParcel(h);
        ExecSql(h, "UPDATE Parcels SET CalcNo = 6, Cost = 7, SCCost = 7");
        ExecSql(h, "INSERT INTO Type6 (ParcelID) SELECT ID FROM Parcels");
        ExecSql(h, "INSERT OR REPLACE INTO ProjectData2 (VarName, VarValue) VALUES ('TypeCost6', '1'), "
                   "('EnterSCCost6', '2.5')");
    });
    const LoadRun run = load(p, kData + QStringLiteral("list_v04.xml"));
    ASSERT_TRUE(run.result.ok) << run.protocol.join("\n").toStdString();
    EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM Parcels WHERE CadastralNo2 = '66:1:1020:5'").toDouble(), 3000);
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE CadastralNo2 = '66:1:1020:5'").toDouble(), 2.5);
}
