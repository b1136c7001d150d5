// The tag walk over XML: classification of tags, attributes, entities and
// CDATA, the declared encodings, malformed input and the recognition of
// parcel lists.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "xml_exchange/XmlScanner.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <set>

namespace {

// name, start, end of every tag of a document.
QStringList tags(const QByteArray& xml)
{
    XmlScanner x;
    EXPECT_TRUE(x.OpenData(xml)) << x.ErrorText().toStdString();
    QStringList out;
    while (x.NextTag())
        out << QStringLiteral("%1 %2%3").arg(x.TagName()).arg(x.IsStartTag() ? "S" : "").arg(x.IsEndTag() ? "E" : "");
    EXPECT_FALSE(x.HasError()) << x.ErrorText().toStdString();
    return out;
}

// The scanner positioned on the first tag named name.
bool seek(XmlScanner& x, const QString& name)
{
    while (x.NextTag())
        if (x.TagName() == name && x.IsStartTag())
            return true;
    return false;
}

QString attributeOf(const QByteArray& xml, const QString& tag, const QString& attribute)
{
    XmlScanner x;
    EXPECT_TRUE(x.OpenData(xml));
    EXPECT_TRUE(seek(x, tag)) << xml.constData();
    return x.Attribute(attribute);
}

QString textOf(const QByteArray& xml, const QString& tag)
{
    XmlScanner x;
    EXPECT_TRUE(x.OpenData(xml)) << x.ErrorText().toStdString();
    EXPECT_TRUE(seek(x, tag)) << xml.constData();
    return x.GetText();
}

// A refusal names what the file holds in «»; every other word is Russian
// (but for the names of XML's own things).
bool SaysAWordNotInRussian(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("«[^»]*»")));
    text.remove(QRegularExpression(QStringLiteral("\\b(XML|ID|CDATA|UTF)\\b")));
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")));
}

QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray{} + hi + lo : QByteArray{} + lo + hi;
    }
    return out;
}

} // namespace

TEST(XmlScanner, ClassifiesTags)
{
    // An element with nothing inside is one tag, written either way.
    EXPECT_EQ(tags("<?xml version=\"1.0\"?><!-- c --><a><?pi x?><b/><c x='1'></c><d> </d></a>"),
              (QStringList{"a S", "pi SE", "b SE", "c SE", "d S", "d E", "a E"}));
    // A name ends at any blank, a line break included.
    EXPECT_EQ(tags("<Parcel\n CadastralNumber=\"1\"\n/>"), QStringList{"Parcel SE"});
    // Prefixes are part of the name.
    EXPECT_EQ(tags("<p:a xmlns:p=\"urn:x\"/>"), QStringList{"p:a SE"});
}

TEST(XmlScanner, EmptyInputHasNoTagAndSaysSo)
{
    XmlScanner x;
    ASSERT_TRUE(x.OpenData(QByteArray()));
    EXPECT_FALSE(x.NextTag());
    EXPECT_TRUE(x.HasError());
    EXPECT_FALSE(x.NextTag());
}

// A file with no element at all (nothing, blanks, a byte order mark, a
// declaration, a comment) is told to be empty, whatever the parser stumbles
// on first.
TEST(XmlScanner, AFileWithoutAnElementIsEmpty)
{
    QTemporaryDir dir;
    const QByteArray heads[] = {
        "",
        " \r\n\t",
        "\xEF\xBB\xBF",
        "\xFF\xFE",
        "<?xml version=\"1.0\"?>",
        "<?xml version=\"1.0\"?>\n<!-- x -->\n",
        QByteArray("\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0\"\0001\0.\0000\0\"\0?\0>\0", 44),
    };
    for (const QByteArray& head : heads) {
        const QString path = dir.filePath(QStringLiteral("empty.xml"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head);
        f.close();
        QString why;
        EXPECT_EQ(DetectParcelListKind(path, &why), -1);
        EXPECT_TRUE(why.startsWith(QStringLiteral("файл пуст")))
            << head.toHex().constData() << " " << why.toStdString();
    }
}

TEST(XmlScanner, ReadsAttributes)
{
    struct Case {
        QByteArray xml;
        QString attribute;
        QString value;
    } cases[] = {
        {"<t TypeName=\"x\" Name=\"y\"/>", "Name", "y"},
        {"<t Name='x'/>", "Name", "x"},
        {"<t Note=\"Unit 5\" Unit=\"383\"/>", "Unit", "383"},
        {"<t\n  Type=\"ул\"\n\tName=\"Ленина\"/>", "Name", "Ленина"},
        {"<t Value=\"a&gt;b\"/>", "Value", "a>b"},
        {"<t Value=\"&#1072;&#x430;\"/>", "Value", "аа"},
        {"<t Value=\"it&apos;s &quot;q&quot;\"/>", "Value", "it's \"q\""},
        {"<t Value=\"&#128512;\"/>", "Value", QString::fromUcs4(U"\U0001F600")},
        {"<t Other=\"1\"/>", "Name", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attributeOf(c.xml, "t", c.attribute), c.value) << c.xml.constData();
}

TEST(XmlScanner, DecodesTextOnceWithEntitiesAndCdata)
{
    struct Case {
        QByteArray xml;
        QString text;
    } cases[] = {
        {"<t>&amp;lt;</t>", "&lt;"},
        {"<t>&#1072;&#x430;&apos;</t>", "аа'"},
        {"<t><![CDATA[<a> & </b>]]></t>", "<a> & </b>"},
        {"<t> a <![CDATA[b]]> c </t>", " a b c "},
        {"<!DOCTYPE t [<!ENTITY o \"Одинцово\">]><t>г. &o;</t>", "г. Одинцово"},
        {"<t/>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.xml, "t"), c.text) << c.xml.constData();
}

TEST(XmlScanner, TextAndAttributesOfOneTagAndTheTagAfterTheText)
{
    XmlScanner x;
    ASSERT_TRUE(x.OpenData("<r><a k=\"v\">text<b/></a></r>"));
    ASSERT_TRUE(seek(x, "a"));
    EXPECT_EQ(x.GetText(), "text");
    EXPECT_EQ(x.GetText(), "");
    EXPECT_EQ(x.Attribute(u"k"), "v");
    ASSERT_TRUE(x.NextTag());
    EXPECT_EQ(x.TagName(), "b");
}

TEST(XmlScanner, SkipsWholeElements)
{
    XmlScanner x;
    ASSERT_TRUE(x.OpenData("<r><s><s><a/></s><s/></s><after/><e/></r>"));
    ASSERT_TRUE(seek(x, "s"));
    x.SkipElement();
    ASSERT_TRUE(x.NextTag());
    EXPECT_EQ(x.TagName(), "after");
    x.SkipElement(); // an empty element: nothing more
    ASSERT_TRUE(x.NextTag());
    EXPECT_EQ(x.TagName(), "e");
    // Skipping after the text was read counts the nested tags of that name.
    ASSERT_TRUE(x.OpenData("<r><s>t<s>u</s></s><after/></r>"));
    ASSERT_TRUE(seek(x, "s"));
    EXPECT_EQ(x.GetText(), "t");
    x.SkipElement();
    ASSERT_TRUE(x.NextTag());
    EXPECT_EQ(x.TagName(), "after");
}

TEST(XmlScanner, CountsStartTagsOfANameToTheEnd)
{
    XmlScanner x;
    ASSERT_TRUE(x.OpenData("<r><Parcel/><x:Parcel xmlns:x=\"urn:x\"/><Parcel><Parcel>t</Parcel></Parcel>"
                           "<Parcels/></r>"));
    ASSERT_TRUE(x.NextTag()); // the root
    EXPECT_EQ(x.CountStartTags(u"Parcel"), 3);
    EXPECT_FALSE(x.HasError());
    EXPECT_FALSE(x.NextTag());
    // A malformed rest is an error; a refusal to go on stops the count.
    ASSERT_TRUE(x.OpenData("<r><Parcel></r>"));
    EXPECT_EQ(x.CountStartTags(u"Parcel"), -1);
    EXPECT_TRUE(x.HasError());
    ASSERT_TRUE(x.OpenData("<r><Parcel/></r>"));
    EXPECT_EQ(x.CountStartTags(u"Parcel", [] { return false; }), -1);
    EXPECT_FALSE(x.HasError());
}

TEST(XmlScanner, ReadsEveryDeclaredEncodingAlike)
{
    const QString address = QStringLiteral("Московская обл., г. Химки");
    const QString doc = QStringLiteral("<a Name=\"%1\">%1</a>").arg(address);
    const QByteArray cp1251 = QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>")
        + QByteArray::fromHex("3c61204e616d653d22cceef1eaeee2f1eae0ff20eee1eb2e2c20e32e20d5e8eceae8223e"
                              "cceef1eaeee2f1eae0ff20eee1eb2e2c20e32e20d5e8eceae83c2f613e");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", doc.toUtf8()},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + doc.toUtf8()},
        {"UTF-8 BOM", "\xEF\xBB\xBF" + doc.toUtf8()},
        {"windows-1251", cp1251},
        {"UTF-16LE", utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + doc, false)},
        {"UTF-16BE", utf16(doc, true)},
    };
    for (const auto& c : cases) {
        XmlScanner x;
        ASSERT_TRUE(x.OpenData(c.bytes)) << c.what << x.ErrorText().toStdString();
        ASSERT_TRUE(seek(x, "a")) << c.what << x.ErrorText().toStdString();
        EXPECT_EQ(x.Attribute(u"Name"), address) << c.what;
        EXPECT_EQ(x.GetText(), address) << c.what;
    }
}

TEST(XmlScanner, RefusesOtherEncodingsByName)
{
    for (const char* enc : {"KOI8-R", "ISO-8859-5", "cp866"}) {
        XmlScanner x;
        EXPECT_FALSE(x.OpenData(QByteArray("<?xml version=\"1.0\" encoding=\"") + enc + "\"?><a/>"));
        EXPECT_EQ(x.ErrorText(),
                  QStringLiteral("кодировка файла «%1» не поддерживается: списки читаются в "
                                 "кодировках UTF-8, windows-1251 и UTF-16")
                      .arg(enc));
        EXPECT_FALSE(x.NextTag());
    }
    // Bytes that are not UTF-8 in a file without a declaration are an error,
    // never silently replaced.
    XmlScanner x;
    ASSERT_TRUE(x.OpenData("<a>\xcc\xee\xf1\xea\xe2\xe0</a>"));
    while (x.NextTag())
        x.GetText();
    EXPECT_TRUE(x.HasError());
    EXPECT_EQ(x.Error().line, 1);
}

TEST(XmlScanner, ReportsMalformedInputWithItsPlace)
{
    struct Case {
        QByteArray xml;
        int line;
        QString start; // the message begins so
    } cases[] = {
        {"<r>\n<a>\n</b>\n</r>", 3, "закрывающий тег не соответствует открытому"},
        {"<r>\n  <Parcel CadastralNumber=\"1", 2, ""},
        {"<r>\n<a>x & y</a></r>", 2, "знак «&» не начинает ссылку"},
        {"<r>&nbsp;</r>", 1, "ссылка на необъявленную сущность"},
        {"<r/><r/>", 1, "лишние данные после конца документа"},
        {"<?xml version='1.0'?>\n<r><?xml version='1.0'?></r>", 2, "нарушен синтаксис XML (ошибка разбора №"},
    };
    for (const Case& c : cases) {
        XmlScanner x;
        ASSERT_TRUE(x.OpenData(c.xml));
        while (x.NextTag())
            x.GetText();
        ASSERT_TRUE(x.HasError()) << c.xml.constData();
        EXPECT_EQ(x.Error().line, c.line) << c.xml.constData() << " " << x.ErrorText().toStdString();
        EXPECT_GT(x.Error().column, 0) << c.xml.constData();
        EXPECT_TRUE(x.Error().message.startsWith(c.start)) << x.ErrorText().toStdString();
        EXPECT_TRUE(
            x.ErrorText().endsWith(QStringLiteral("(строка %1, позиция %2)").arg(c.line).arg(x.Error().column)));
        EXPECT_FALSE(SaysAWordNotInRussian(x.Error().message)) << x.ErrorText().toStdString();
    }
}

TEST(XmlScanner, BytesOfAnUnreadableEncodingAreAnErrorFromTheFirstByte)
{
    // UCS-4 by its first bytes: reported at once, before any tag.
    XmlScanner x;
    if (x.OpenData(QByteArray("\0\0<\0\0<\xfe?x\xff\0m\0\0\0]\0f", 18))) {
        EXPECT_FALSE(x.NextTag());
    }
    EXPECT_TRUE(x.HasError());
}

TEST(XmlScanner, NeverReadsAnExternalEntity)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath("secret.txt");
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SECRET");
    f.close();
    const QByteArray xml
        = "<!DOCTYPE r [<!ENTITY s SYSTEM \"" + QUrl::fromLocalFile(secret).toEncoded() + "\">]><r><t>&s;</t></r>";
    XmlScanner x;
    ASSERT_TRUE(x.OpenData(xml));
    QString all;
    while (x.NextTag())
        all += x.GetText();
    EXPECT_FALSE(all.contains("SECRET"));
    EXPECT_TRUE(x.HasError());
    EXPECT_TRUE(x.Error().message.contains("внешн")) << x.ErrorText().toStdString();
}

TEST(XmlScanner, RecognisesParcelLists)
{
    QTemporaryDir dir;
    struct Case {
        QByteArray head;
        int kind;
    } cases[] = {
        {"<Ground_Rating/>", 0},
        {"<ListForRating Version=\"01\"/>", 1},
        {"<ListForRating Version=\"01.1\"/>", 2},
        {"<ListForRating Version=\"02\"/>", 2},
        {"<ListForRating Version='03'/>", 3},
        {"<?xml version=\"1.0\"?>\n<!-- " + QByteArray(400, '-').replace("--", "- ")
             + " -->\n"
               "<ListForRating\n Version=\"04\"/>",
         4},
        {"\xEF\xBB\xBF<ListForRating Version=\"05\"/>", 5},
        {"<ListForRating Version=\"05.1\"/>", 5},
        {"<ListForRating Version=\"06\"/>", -1},
        {"<LandValuation Version=\"04\"/>", -1},
        {"<Root><ListForRating Version=\"04\"/></Root>", -1},
        {"not xml", -1},
    };
    int i = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::number(i++) + ".xml");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.head);
        f.close();
        QString why;
        EXPECT_EQ(DetectParcelListKind(path, &why), c.kind) << c.head.constData();
        EXPECT_EQ(why.isEmpty(), c.kind >= 0) << why.toStdString();
    }
    QString why;
    EXPECT_EQ(DetectParcelListKind(dir.filePath("missing.xml"), &why), -1);
    EXPECT_TRUE(why.startsWith("не удаётся открыть файл")) << why.toStdString();
}

// A file another program keeps writing is read as it was when it was
// opened: each time the scanner asks whether to go on, more parcels are
// appended, and the count is of the parcels that were there at the open.
TEST(XmlScanner, AFileThatGrowsWhileReadIsReadAsItWasOpened)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.xml"));
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    writer.write("<?xml version=\"1.0\"?>\n<Parcels>" + QByteArray("<Parcel/>").repeated(10000));
    XmlScanner x;
    ASSERT_TRUE(x.OpenFile(path)) << x.ErrorText().toStdString();
    int asked = 0;
    const qint64 counted = x.CountStartTags(u"Parcel", [&] {
        if (++asked < 1000)
            writer.write(QByteArray("<Parcel/>").repeated(10000));
        return true;
    });
    EXPECT_TRUE(counted == -1 || counted == 10000) << counted; // the document ends unclosed
    EXPECT_LT(x.BytesRead(), 100000);
}

namespace {

// " a0='1' a1='1' ..." : n attributes, each value `value`.
QByteArray attributes(int n, const QByteArray& value = "1")
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += " a" + QByteArray::number(i) + "='" + value + "'";
    return out;
}

// What walking the whole document said: "read" and the value of attribute
// `attribute` of element `tag`, or the error.
QString walked(const QByteArray& xml, const QString& tag = {}, const QString& attribute = {})
{
    XmlScanner x;
    if (!x.OpenData(xml))
        return x.ErrorText();
    QString value;
    while (x.NextTag())
        if (x.TagName() == tag && x.IsStartTag() && !attribute.isEmpty())
            value = x.Attribute(attribute);
    return x.HasError() ? x.ErrorText() : QStringLiteral("read ") + value;
}

} // namespace

// A start tag with more attributes than any list has, one in an entity's
// text among them, ends the walk where it stands before the parser (whose
// check of repeated attributes takes the square of their number) sees it;
// markup that holds '=' or quotes outside a tag (values, comments, CDATA,
// instructions, the document type) counts for nothing. The attributes that
// the document type gives by default are bounded in number and text.
TEST(XmlScanner, StartTagsAndAttributeDefaultsAreBoundedBeforeTheParser)
{
    const QByteArray over = attributes(XmlScanner::kMaxAttributes + 1);
    const QString tooMany = QStringLiteral("в теге больше 256 атрибутов");
    const QByteArray decoys = "<!-- a='1' \" ' > --><?pi a='1' \" > ?><![CDATA[ ' \" > ]]>";
    const QByteArray doctype = "<!DOCTYPE r [<!-- > --><!ENTITY q \"'>\"><?pi > ?><!ATTLIST r z CDATA \"'\">]>";
    const QByteArray defaults = [] {
        QByteArray out;
        for (int i = 0; i < XmlScanner::kMaxAttributeDefaults; ++i)
            out += " d" + QByteArray::number(i) + " CDATA 'v'";
        return out;
    }();
    const struct {
        const char* what;
        QByteArray xml;
        QString said;
    } cases[] = {
        {"256 attributes", "<r" + attributes(256) + "/>", "read 1"},
        {"257 attributes", "<?xml version='1.0'?>\n<r" + over + "/>", tooMany + QStringLiteral(" (строка 2, позиция ")},
        {"300,000 attributes", "<r" + attributes(300000) + "/>", tooMany},
        {"values that hold '=', quotes and '>'", "<r" + attributes(256, "a=\"b>=c") + "/>", "read a=\"b>=c"},
        {"257 after comments, instructions and CDATA with quotes", "<r>" + decoys + "<x" + over + "/></r>", tooMany},
        {"257 after a document type with quotes", doctype + "<r" + over + "/>", tooMany},
        {"256 after a document type with quotes", doctype + "<r" + attributes(256) + "/>", "read 1"},
        {"257 in an entity's text",
         "<!DOCTYPE r [<!ENTITY e \"<x" + over + "/>\">]><r>&e;</r>", QStringLiteral("сущность «e»: ") + tooMany},
        {"32 attributes by default", "<!DOCTYPE r [<!ATTLIST r" + defaults + ">]><r/>", "read v"},
        {"33 attributes by default", "<!DOCTYPE r [<!ATTLIST r" + defaults + " d32 CDATA 'v'>]><r/>",
         QStringLiteral("тип документа даёт элементам больше 32 атрибутов по умолчанию")},
        {"1,025 bytes of default values",
         "<!DOCTYPE r [<!ATTLIST r d0 CDATA '" + QByteArray(1025, 'v') + "'>]><r/>",
         QStringLiteral("больше 1024 байт их значений")},
    };
    for (const auto& c : cases) {
        const QString said = walked(c.xml, QStringLiteral("r"),
                                    c.said.startsWith(QLatin1String("read"))
                                        ? (QByteArray(c.what).contains("default") ? QStringLiteral("d31")
                                                                                   : QStringLiteral("a255"))
                                        : QString());
        EXPECT_TRUE(c.said.startsWith(QLatin1String("read")) ? said == c.said : said.contains(c.said))
            << c.what << ": " << said.left(300).toStdString();
    }
    // The place said is the line and the character of the '=' past the bound,
    // after lines of text and values in Cyrillic, read in pieces or at once.
    {
        const QByteArray line = "текст <x" + attributes(1, "значение") + over + "/>";
        const QString text = QString::fromUtf8(line);
        qsizetype at = -1;
        for (int i = 0; i <= XmlScanner::kMaxAttributes; ++i)
            at = text.indexOf(u'=', at + 1);
        const QString place = QStringLiteral(" (строка 3, позиция %1)").arg(at + 1);
        const std::string said = (tooMany + place).toStdString();
        EXPECT_EQ(walked("<?xml version='1.0'?>\n<r>\n" + line + "</r>").toStdString(), said);
        EXPECT_EQ(walked("<?xml version='1.0'?>\n<r>" + QByteArray(100000, ' ') + "\n" + line + "</r>").toStdString(),
                  said);
    }
    // The same in UTF-16, both byte orders.
    for (const bool bigEndian : {false, true}) {
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>")
            + QString::fromLatin1(decoys) + QStringLiteral("<x") + QString::fromLatin1(over) + QStringLiteral("/></r>");
        EXPECT_TRUE(walked(utf16(text, bigEndian)).startsWith(tooMany)) << bigEndian;
        EXPECT_EQ(walked(utf16(QStringLiteral("<r") + QString::fromLatin1(attributes(256)) + QStringLiteral("/>"),
                               bigEndian),
                         QStringLiteral("r"), QStringLiteral("a255")),
                  QStringLiteral("read 1"))
            << bigEndian;
    }
}

namespace {

// A document in each encoding the parser tells from a file's first four
// bytes: the text in UTF-8, UTF-16 and UCS-4 and in each encoding the parser
// converts to (with a byte order mark and without), and those bytes in every
// order of each four (UCS-4 in its unusual orders), kept where the parser's
// detection names an encoding.
struct Detected {
    xmlCharEncoding encoding;
    std::function<QByteArray(const QString&)> encode;
};

std::vector<Detected> EncodingsTheParserTellsFromTheFirstBytes()
{
    // A handler the library made for the test (through iconv or ICU) is
    // closed when the last encoder holding it goes.
    using Handler = std::shared_ptr<xmlCharEncodingHandler>;
    const auto through = [](Handler h, bool mark) {
        return [h, mark](const QString& text) {
            const QByteArray utf8 = ((mark ? QString(QChar(0xFEFF)) : QString()) + text).toUtf8();
            if (!h)
                return utf8;
            xmlBufferPtr in = xmlBufferCreate(), out = xmlBufferCreate();
            xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(utf8.constData()), int(utf8.size()));
            xmlCharEncOutFunc(h.get(), out, in);
            const QByteArray bytes(reinterpret_cast<const char*>(xmlBufferContent(out)), xmlBufferLength(out));
            xmlBufferFree(in);
            xmlBufferFree(out);
            return bytes;
        };
    };
    std::vector<Detected> found;
    const auto keep = [&found](const std::function<QByteArray(const QString&)>& encode) {
        const QByteArray head = encode(QStringLiteral("<?xm"));
        if (head.size() < 4)
            return;
        const xmlCharEncoding e = xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(head.constData()), 4);
        if (e != XML_CHAR_ENCODING_NONE
            && std::none_of(found.begin(), found.end(), [e](const Detected& d) { return d.encoding == e; }))
            found.push_back({e, encode});
    };
    std::vector<std::function<QByteArray(const QString&)>> bases;
    for (const bool mark : {false, true}) {
        const QString bom = mark ? QString(QChar(0xFEFF)) : QString();
        bases.push_back([bom](const QString& text) {
            QByteArray out;
            for (const char32_t c : (bom + text).toUcs4())
                for (int shift = 24; shift >= 0; shift -= 8)
                    out += char(c >> shift & 0xFF);
            return out;
        });
        bases.push_back([bom](const QString& text) {
            const QString all = bom + text;
            return QByteArray(reinterpret_cast<const char*>(all.utf16()), all.size() * 2);
        });
        for (int e = XML_CHAR_ENCODING_UTF8; e <= XML_CHAR_ENCODING_ASCII; ++e) {
            const Handler h(xmlGetCharEncodingHandler(xmlCharEncoding(e)),
                            [](xmlCharEncodingHandlerPtr made) {
                                if (made)
                                    xmlCharEncCloseFunc(made);
                            });
            if (h || e == XML_CHAR_ENCODING_UTF8)
                bases.push_back(through(h, mark));
        }
    }
    {
        for (const auto& plain : bases) {
            std::array<int, 4> order{0, 1, 2, 3};
            do {
                keep([plain, order](const QString& text) {
                    QByteArray bytes = plain(text);
                    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
                        const QByteArray unit = bytes.mid(i, 4);
                        for (int k = 0; k < 4; ++k)
                            bytes[i + k] = unit[order[size_t(k)]];
                    }
                    return bytes;
                });
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
    return found;
}

QString hexStart(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.left(4).toHex(' ').toUpper());
}

} // namespace

// Every encoding the parser tells from a file's first bytes is read by the
// check as the parser reads it, or refused before the parser sees a byte: a
// root of 300,000 attributes after a comment that holds each byte (each
// character) from 0x80 to 0xFF before "->" is refused at its bound, in
// UTF-8 (with a declaration, a byte order mark or neither), windows-1251 and
// UTF-16 of both orders; EBCDIC and UCS-4 in each order of its bytes are
// refused naming the first bytes. The declaration is read whole.
TEST(XmlScanner, TheCheckReadsEveryEncodingAsTheParserDoes)
{
    const QByteArray bomb = attributes(4 * XmlScanner::kMaxAttributes);
    const QString tooMany = QStringLiteral("в теге больше 256 атрибутов");
    const std::vector<Detected> detected = EncodingsTheParserTellsFromTheFirstBytes();
    // UTF-8, UTF-16 of both orders, UCS-4 in four orders and EBCDIC.
    std::set<int> covered;
    for (const Detected& d : detected)
        covered.insert(d.encoding);
    EXPECT_EQ(covered.size(), 8u);
    EXPECT_EQ(covered.count(XML_CHAR_ENCODING_EBCDIC) + covered.count(XML_CHAR_ENCODING_UCS4_2143)
                  + covered.count(XML_CHAR_ENCODING_UCS4_3412),
              3u);
    int read = 0, refused = 0;
    for (const Detected& d : detected) {
        const bool readable = d.encoding == XML_CHAR_ENCODING_UTF8 || d.encoding == XML_CHAR_ENCODING_UTF16LE
            || d.encoding == XML_CHAR_ENCODING_UTF16BE;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<!-- -") + QChar(b)
                + QStringLiteral("-> <? -->\n<r") + QString::fromLatin1(bomb) + QStringLiteral("/>");
            const QByteArray bytes = d.encode(text);
            XmlScanner x;
            if (!readable) {
                EXPECT_FALSE(x.OpenData(bytes)) << d.encoding;
                EXPECT_TRUE(x.ErrorText().contains(hexStart(bytes))) << x.ErrorText().toStdString();
                EXPECT_FALSE(x.NextTag());
                ++refused;
                continue;
            }
            EXPECT_TRUE(walked(bytes).startsWith(tooMany)) << d.encoding << " " << b;
            ++read;
        }
    }
    EXPECT_EQ(read, 3 * 128);
    EXPECT_EQ(refused, 5 * 128);
    // Bytes of eight bits, each byte from 0x80 on in the comment: every byte
    // is a character of windows-1251 (0x98 is none, and refused as such);
    // in UTF-8 the parser stops at a byte that is no character, the check
    // at the bound whichever comes first, never after it.
    for (const QByteArray& declaration :
         {QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"), QByteArray("\xEF\xBB\xBF"),
          QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), QByteArray()})
        for (int b = 0x80; b <= 0xFF; ++b) {
            const QByteArray line = "<!-- -" + QByteArray(1, char(b)) + "-> <? --><r" + bomb + "/>";
            const QString said = walked(declaration + "\n" + line);
            const bool cp1251 = declaration.contains("1251");
            // In windows-1251 the place is the byte's: one character each.
            qsizetype at = -1;
            for (int i = 0; i <= XmlScanner::kMaxAttributes; ++i)
                at = line.indexOf('=', at + 1);
            if (cp1251 && b == 0x98)
                EXPECT_TRUE(said.contains(QStringLiteral("байт 0x98"))) << said.toStdString();
            else if (cp1251)
                EXPECT_EQ(said, tooMany + QStringLiteral(" (строка 2, позиция %1)").arg(at + 1)) << b;
            else
                EXPECT_TRUE(said.startsWith(tooMany) || said.startsWith(QStringLiteral("недопустимый символ")))
                    << declaration.constData() << " " << b << ": " << said.toStdString();
        }
    // The declaration is read whole: an encoding named past a kilobyte of
    // blanks in it is the one read, and one past 64 KB is refused.
    const QByteArray padding(1100, ' ');
    EXPECT_EQ(walked("<?xml version=\"1.0\"" + padding + "encoding=\"KOI8-R\"?><r/>"),
              QStringLiteral("кодировка файла «KOI8-R» не поддерживается: списки читаются в кодировках UTF-8, "
                             "windows-1251 и UTF-16"));
    EXPECT_TRUE(walked("<?xml version=\"1.0\"" + padding + "encoding=\"windows-1251\"?><r>\x98</r>")
                    .contains(QStringLiteral("байт 0x98")));
    EXPECT_EQ(walked("<?xml version=\"1.0\"" + QByteArray(70000, ' ') + "encoding=\"KOI8-R\"?><r/>"),
              QStringLiteral("объявление XML в начале файла (<?xml … ?>) длиннее 64 КБ"));
    // A declaration that names another encoding than the bytes are in.
    EXPECT_TRUE(walked(utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>"), false))
                    .contains(QStringLiteral("«windows-1251»")));
    EXPECT_TRUE(walked("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>").contains(QStringLiteral("не в UTF-16")));
}

// The states of the check that pass over markup end where the parser's do:
// a comment only at "-->", the document type's internal subset only at its
// "]" and ">" outside quotes, comments and instructions, an instruction
// (also one in the document type) only at "?>". Before each a tag past the
// bound is refused; inside each, a tag past the bound is no tag and the list
// is read.
TEST(XmlScanner, TheCheckPassesOverMarkupExactlyAsFarAsTheParser)
{
    const QByteArray over = attributes(XmlScanner::kMaxAttributes + 1);
    const QByteArray hidden = "<x" + attributes(XmlScanner::kMaxAttributes + 1, "v") + ">";
    const QString tooMany = QStringLiteral("в теге больше 256 атрибутов");
    const struct {
        const char* what;
        QByteArray before; // markup whose end is at stake
        QByteArray holding; // the same kind of markup holding the hidden tag
    } cases[] = {
        // Each "before" is read to its true end by a sound check; one that
        // ends it early meets an opening that never closes ("<?", "<!--", a
        // quote) and never sees the tag past the bound.
        {"a comment", "<!-- -> - > -\xD0\x81-> <? -->", "<!-- " + hidden + " -> -->"},
        {"an instruction", "<?pi > ? > -?- <!-- ?>", "<?pi " + hidden + " ? > ?>"},
        {"an internal subset", "<!DOCTYPE r [ <!ENTITY q \"]><?\"> <!ENTITY s ']><?'> <!-- ]> --> ]>",
         "<!DOCTYPE r [ <!ENTITY q \"" + attributes(1, "]>").replace('\'', "&#39;") + "\"> <!-- " + hidden
             + " --> <?pi " + hidden + " ?> ]>"},
        {"an instruction in the document type", "<!DOCTYPE r [ <?pi > ' ] ]> ? > ?> ]>",
         "<!DOCTYPE r [ <?pi " + hidden + " ]> ?> ]>"},
        {"a comment in the document type", "<!DOCTYPE r [ <!-- > ' ] ]> - -> --> ]>",
         "<!DOCTYPE r [ <!-- " + hidden + " ]> --> ]>"},
    };
    // The internal subset ends at its own "]>", never at the ">" of a
    // declaration in it (after which "<![" would open a section never closed).
    EXPECT_TRUE(walked("<!DOCTYPE r [ <!ENTITY a \"x\"> <![ ]><r" + over + "/>").startsWith(tooMany));
    for (const auto& c : cases) {
        EXPECT_TRUE(walked(c.before + "<r" + over + "/>").startsWith(tooMany)) << c.what;
        EXPECT_EQ(walked(c.holding + "<r a='1'/>", QStringLiteral("r"), QStringLiteral("a")), QStringLiteral("read 1"))
            << c.what;
        // And the same in UTF-16 and windows-1251.
        EXPECT_TRUE(walked(utf16(QString::fromUtf8(c.before + "<r" + over + "/>"), true)).startsWith(tooMany))
            << c.what;
        EXPECT_TRUE(walked("<?xml version='1.0' encoding='windows-1251'?>" + QByteArray(c.before).replace("\xD0\x81", "\xA8")
                           + "<r" + over + "/>")
                        .startsWith(tooMany))
            << c.what;
    }
}

namespace {

// "<!DOCTYPE r [\n" + `declarations`, one a line, + "]>\n<r a='1'/>".
QByteArray withDoctype(const QByteArrayList& declarations)
{
    return "<!DOCTYPE r [\n" + declarations.join('\n') + "\n]>\n<r a='1'/>";
}

QByteArrayList repeated(int n, const std::function<QByteArray(int)>& declaration)
{
    QByteArrayList out;
    for (int i = 0; i < n; ++i)
        out << declaration(i);
    return out;
}

// "<!ELEMENT r (e0|e1|…)>" naming n elements.
QByteArray contentModel(int n)
{
    QByteArrayList names = repeated(n, [](int i) { return "e" + QByteArray::number(i); });
    return "<!ELEMENT r (" + names.join('|') + ")>";
}

// An entity of `bytes` characters of document type in all.
QByteArray doctypeOfLength(qint64 bytes)
{
    const QByteArray frame = "<!DOCTYPE r [<!ENTITY e \"\">]>";
    return "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(bytes - frame.size(), 'x') + "\">]>\n<r a='1'/>";
}

} // namespace

// The parser takes a document type's internal subset whole, at a cost that
// grows faster than the subset: its declarations, the names in them and its
// length are bounded, each read at its bound and refused one past it where
// the bound is passed (line and column), before the parser takes the subset;
// declarations a parameter entity brings count each time it is referred to.
TEST(XmlScanner, TheDocumentTypeIsBoundedBeforeTheParserTakesIt)
{
    const int declarations = XmlScanner::kMaxDeclarations;
    const auto attlist = [](int i) { return "<!ATTLIST r a" + QByteArray::number(i) + " CDATA #IMPLIED>"; };
    // The names of the frame: DOCTYPE, r, ELEMENT and r (each keyword less
    // its first letter, which opens the declaration).
    const int modelNames = XmlScanner::kMaxDeclaredNames - 4;
    // A parameter entity of a hundred declarations referred to `references`
    // times: 2 + references of the file's own, a hundred more each time its
    // text is taken (and perhaps once as it is declared).
    const auto referred = [&](int references) {
        return withDoctype({"<!ENTITY % a '" + repeated(100, attlist).join(' ') + "'>",
                            QByteArray("%a;").repeated(references)});
    };
    const QString tooManyDeclarations = QStringLiteral("в типе документа больше %1 объявлений").arg(declarations);
    const struct {
        const char* what;
        QByteArray xml;
        QString said; // "read 1", or the start of the refusal
    } cases[] = {
        {"declarations at the bound", withDoctype(repeated(declarations, attlist)), "read 1"},
        {"a declaration past the bound", withDoctype(repeated(declarations + 1, attlist)),
         tooManyDeclarations + QStringLiteral(" (строка %1, позиция 3)").arg(declarations + 2)},
        {"120,000 declarations", withDoctype(repeated(120000, attlist)), tooManyDeclarations},
        {"a content model at the bound", withDoctype({contentModel(modelNames)}), "read 1"},
        {"a content model a name past the bound", withDoctype({contentModel(modelNames + 1)}),
         QStringLiteral("в объявлениях типа документа больше %1 имён (строка 2, позиция ")
             .arg(XmlScanner::kMaxDeclaredNames)},
        {"1.6 million names", withDoctype({contentModel(1600000)}), QStringLiteral("в объявлениях типа документа")},
        {"a document type at its length", doctypeOfLength(XmlScanner::kMaxDoctypeText + 3), "read 1"},
        {"a document type a character longer", doctypeOfLength(XmlScanner::kMaxDoctypeText + 4),
         QStringLiteral("тип документа длиннее 1024 КБ (строка 1, позиция %1)").arg(XmlScanner::kMaxDoctypeText + 4)},
        {"a parameter entity that brings declarations below the bound", referred(9), "read 1"},
        {"a parameter entity that brings more", referred(11), tooManyDeclarations},
        {"in UTF-16", utf16(QString::fromLatin1(withDoctype(repeated(declarations + 1, attlist))), false),
         tooManyDeclarations + QStringLiteral(" (строка %1, позиция 3)").arg(declarations + 2)},
    };
    for (const auto& c : cases) {
        const QString said = walked(c.xml, QStringLiteral("r"), QStringLiteral("a"));
        EXPECT_TRUE(c.said.startsWith(QLatin1String("read")) ? said == c.said : said.startsWith(c.said))
            << c.what << ": " << said.left(300).toStdString() << "\n  wanted " << c.said.toStdString();
    }
}

namespace {

// "<!ATTLIST r e (…)>" of n values of `length` characters (a prefix they all
// share, which the parser compares again for each pair), as an enumeration
// or a list of notations.
QByteArray enumeration(int n, int length = 3, const QByteArray& kind = {})
{
    QByteArrayList values = repeated(n, [&](int i) {
        const QByteArray number = QByteArray::number(i);
        return QByteArray(std::max<qsizetype>(length - number.size(), 1), 'v') + number;
    });
    return "<!ATTLIST r e " + kind + "(" + values.join('|') + ") #IMPLIED>";
}

} // namespace

// The parser compares each value of an enumeration, and each notation of a
// list, with every one before it, and tells each attribute of type ID of an
// element against all its others: the values of one declaration of
// attributes are counted before the parser takes the subset (refused at the
// first value past the bound, where it stands: the check alone refuses it,
// whatever the encoding), and an element's second attribute of type ID ends
// the walk where it is declared. Declarations within the bounds are read.
TEST(XmlScanner, TheDocumentTypeIsBoundedInTheParsersWorkToo)
{
    const int bound = XmlScanner::kMaxEnumeratedValues;
    const QString tooMany
        = QStringLiteral("в объявлении атрибутов типа документа значений в перечислениях больше, чем %1").arg(bound);
    // On line 2 of withDoctype(): the first character of the value after
    // the bound-th '|'.
    const auto atTheValuePast = [&](const QByteArray& line) {
        qsizetype at = -1;
        for (int i = 0; i < bound; ++i)
            at = line.indexOf('|', at + 1);
        return tooMany + QStringLiteral(" (строка 2, позиция %1)").arg(at + 2);
    };
    const QByteArray manyLong = withDoctype({enumeration(16000, 62)});
    const QString secondId
        = QStringLiteral("тип документа объявляет у элемента «r» второй атрибут типа ID («i1» после «i0»)");
    // One declaration, an attribute a line.
    const QByteArrayList ids = QByteArrayList{"<!ATTLIST r"}
        + repeated(5400, [](int i) { return "i" + QByteArray::number(i) + " ID #IMPLIED"; }) + QByteArrayList{">"};
    const struct {
        const char* what;
        QByteArray xml;
        QString said; // "read 1", or the start of the refusal
    } cases[] = {
        {"values at the bound", withDoctype({enumeration(bound)}), "read 1"},
        {"a value past the bound", withDoctype({enumeration(bound + 1)}), atTheValuePast(enumeration(bound + 1))},
        {"notations past the bound", withDoctype({"<!NOTATION v1 SYSTEM 'x'>", enumeration(bound + 1, 3, "NOTATION ")}),
         tooMany},
        {"values of two enumerations of one declaration",
         withDoctype(
             {"<!ATTLIST r e (" + repeated(bound / 2, [](int i) { return "x" + QByteArray::number(i); }).join('|')
              + ") #IMPLIED f (" + repeated(bound / 2 + 1, [](int i) { return "y" + QByteArray::number(i); }).join('|')
              + ") #IMPLIED>"}),
         tooMany},
        {"values at the bound in each of two declarations",
         withDoctype({enumeration(bound), QByteArray(enumeration(bound)).replace(" e ", " f ")}), "read 1"},
        {"16,000 values of 62 characters", manyLong, atTheValuePast(enumeration(16000, 62))},
        {"in windows-1251", "<?xml version='1.0' encoding='windows-1251'?>" + manyLong, tooMany},
        {"in UTF-16", utf16(QString::fromLatin1(manyLong), true), atTheValuePast(enumeration(16000, 62))},
        {"an ID attribute of each element",
         withDoctype({"<!ATTLIST r i ID #IMPLIED>", "<!ATTLIST x i ID #IMPLIED>", "<!ATTLIST r i ID #IMPLIED>"}),
         "read 1"},
        {"a second ID attribute of an element", withDoctype({"<!ATTLIST r", "i0 ID #IMPLIED", "i1 ID #IMPLIED>"}),
         secondId + QStringLiteral(" (строка 4")},
        // Where the parser stands after the second: at the start of the third.
        {"5,400 ID attributes of an element", withDoctype(ids), secondId + QStringLiteral(" (строка 5,")},
    };
    for (const auto& c : cases) {
        const QString said = walked(c.xml, QStringLiteral("r"), QStringLiteral("a"));
        EXPECT_TRUE(c.said.startsWith(QLatin1String("read")) ? said == c.said : said.startsWith(c.said))
            << c.what << ": " << said.left(300).toStdString() << "\n  wanted " << c.said.toStdString();
    }
    // The check alone, before any parser, refuses the values past the bound.
    XmlScanner::MarkupCheck check;
    const QByteArray over = withDoctype({enumeration(bound + 1, 62)});
    EXPECT_FALSE(check.feed(over.constData(), over.size()));
    EXPECT_EQ(int(check.passed), int(XmlScanner::MarkupCheck::Bound::EnumeratedValues));
    XmlScanner::MarkupCheck within;
    const QByteArray atBound
        = withDoctype({enumeration(bound, 62), QByteArray(enumeration(bound, 62)).replace(" e ", " f ")});
    EXPECT_TRUE(within.feed(atBound.constData(), atBound.size()));
}

// The parser stops at the document's entities alike for a loop, for a
// nesting deeper than it follows and for text that grows too much: the
// refusal says which it was, in Russian.
TEST(XmlScanner, ARefusalOfEntitiesSaysWhatHappened)
{
    const auto chain = [](int depth, int width, bool inAttribute) {
        QByteArray d = "<!ENTITY l0 \"lol\">";
        for (int i = 1; i <= depth; ++i)
            d += "<!ENTITY l" + QByteArray::number(i) + " \"" + ("&l" + QByteArray::number(i - 1) + ";").repeated(width)
                + "\">";
        const QByteArray use = "&l" + QByteArray::number(depth) + ";";
        return "<!DOCTYPE r [" + d + "]>" + (inAttribute ? "<r a=\"" + use + "\"/>" : "<r>" + use + "</r>");
    };
    const struct {
        const char* what;
        QByteArray xml;
        QString said;
    } cases[] = {
        {"a loop of two", "<!DOCTYPE r [<!ENTITY b \"&a;\"><!ENTITY a \"x&b;\">]><r>&b;</r>",
         QStringLiteral("сущности документа ссылаются сами на себя: «a» → «b» → «a»")},
        {"an entity of itself, in an attribute", "<!DOCTYPE r [<!ENTITY s \"&s;\">]><r a=\"&s;\"/>",
         QStringLiteral("сущности документа ссылаются сами на себя: «s» → «s»")},
        {"nested 60 deep", chain(60, 1, false),
         QStringLiteral("сущности документа вложены одна в другую глубже 40 уровней")},
        {"nested 60 deep, in an attribute", chain(60, 1, true),
         QStringLiteral("сущности документа вложены одна в другую глубже 40 уровней")},
        {"a billion laughs", chain(9, 10, false), QStringLiteral("сущности документа ")},
        {"a billion laughs in an attribute", chain(9, 10, true), QStringLiteral("сущности документа ")},
    };
    for (const auto& c : cases) {
        const QString said = walked(c.xml);
        EXPECT_TRUE(said.startsWith(c.said)) << c.what << ": " << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("сами на себя")) && !c.said.contains(QStringLiteral("сами на себя")))
            << c.what << ": " << said.toStdString();
        EXPECT_FALSE(SaysAWordNotInRussian(said)) << c.what << ": " << said.toStdString();
    }
}
