/*
 * Opens an xlsx file as a zip archive and gathers the parts the tests look at into one plain
 * structure. The sheet is read first; the shared texts then replace the indexes its cells hold,
 * and the defined names and the cell styles follow. A sheet that is not UTF-8 or not well-formed
 * is reported as a test failure while the reading goes on, so the function belongs inside a
 * running test.
 */
#include "WorkbookReader.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

namespace {

// An entry that is not in the archive gives empty bytes, which a caller cannot tell from an empty
// entry.
QByteArray Entry(orcus::zip_archive& zip, const char* name)
{
    std::vector<unsigned char> buffer;
    if (!zip.read_file_entry(name, buffer))
        return {};
    QByteArray data(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
    while (data.endsWith('\0')) // the reader ends the entry with a terminating zero
        data.chop(1);
    return data;
}

QHash<QString, QString> Attributes(const QXmlStreamReader& xml)
{
    QHash<QString, QString> a;
    // Keyed by the local name without its prefix: two attributes differing only in prefix would
    // share a key, and the later one would win.
    for (const QXmlStreamAttribute& attribute : xml.attributes())
        a.insert(attribute.name().toString(), attribute.value().toString());
    return a;
}

} // namespace

Workbook ReadWorkbook(const QString& path)
{
    Workbook wb;
    orcus::zip_archive_stream_fd stream(QFile::encodeName(path).constData());
    orcus::zip_archive zip(&stream);
    zip.load();

    // Only the part with this name is read, however many sheets the book has.
    const QByteArray sheetXml = Entry(zip, "xl/worksheets/sheet1.xml");
    // Office programs refuse a part whose bytes are not UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding is what sets the error flag tested next; the XML reader below works on the raw
    // bytes.
    const QString decoded = utf8(sheetXml);
    EXPECT_FALSE(utf8.hasError()) << "the sheet is not UTF-8";
    QXmlStreamReader sheet(sheetXml);
    QString ref;
    while (!sheet.atEnd()) {
        if (!sheet.readNext() || !sheet.isStartElement())
            continue;
        const auto name = sheet.name();
        const auto a = Attributes(sheet);
        if (name == u"row") {
            wb.lastRow = std::max(wb.lastRow, a.value("r").toInt());
        } else if (name == u"c") {
            // Remembered because the value comes later, in child elements. A missing type means a
            // number and a missing style means style 0, as the format defines.
            ref = a.value("r");
            wb.cells[ref] = {a.value("t", "n"), QString(), a.value("s", "0").toInt()};
        } else if (name == u"v" || name == u"t") {
            // Appended, since a formatted text may be split over several runs: "ab" and "cd" give
            // "abcd".
            wb.cells[ref].value += sheet.readElementText();
        } else if (name == u"mergeCell") {
            wb.merges << a.value("ref");
        } else if (name == u"conditionalFormatting") {
            // The same variable now holds a range, for the formula inside this element. Each cell
            // sets it anew before its own value is read.
            ref = a.value("sqref");
        } else if (name == u"formula") {
            if (sheet.readElementText() == "TRUE")
                wb.borderedRange = ref;
        } else if (name == u"autoFilter") {
            wb.autoFilter = a.value("ref");
        } else if (name == u"oddHeader") {
            wb.oddHeader = sheet.readElementText();
        } else if (name == u"pane") {
            wb.pane = a;
        } else if (name == u"pageSetup") {
            wb.pageSetup = a;
        }
    }
    EXPECT_FALSE(sheet.hasError()) << sheet.errorString().toStdString();

    // Texts kept in the shared table (t="s": the value is the index).
    QStringList shared;
    QXmlStreamReader strings(Entry(zip, "xl/sharedStrings.xml"));
    while (!strings.atEnd())
        if (strings.readNext() && strings.isStartElement()) {
            if (strings.name() == u"si")
                shared << QString();
            else if (strings.name() == u"t" && !shared.isEmpty())
                shared.last() += strings.readElementText();
        }
    // The type stays "s" after the replacement, so IsText, which looks for "inlineStr", is false
    // for these cells. An index beyond the table gives an empty text.
    for (Workbook::Cell& cell : wb.cells)
        if (cell.type == "s")
            cell.value = shared.value(cell.value.toInt());

    QXmlStreamReader book(Entry(zip, "xl/workbook.xml"));
    while (!book.atEnd())
        if (book.readNext() && book.isStartElement() && book.name() == u"definedName") {
            const QString n = Attributes(book).value("name");
            wb.definedNames[n] = book.readElementText();
        }

    QXmlStreamReader styles(Entry(zip, "xl/styles.xml"));
    // Built-in formats are not written out in the styles part, so these two are given here.
    // Another built-in number without an entry yields an empty format.
    QHash<int, QString> formats{{0, "General"}, {49, "@"}};
    // The flags matter because xf and font elements also occur outside these two lists, and
    // counting those would shift the indexes that cells and styles refer to.
    bool inCellXfs = false;
    bool inFonts = false;
    std::vector<bool> fontBold;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isEndElement() && styles.name() == u"cellXfs")
            inCellXfs = false;
        if (styles.isEndElement() && styles.name() == u"fonts")
            inFonts = false;
        if (!styles.isStartElement())
            continue;
        const auto a = Attributes(styles);
        if (styles.name() == u"numFmt")
            formats[a.value("numFmtId").toInt()] = a.value("formatCode");
        else if (styles.name() == u"cellXfs")
            inCellXfs = true;
        else if (styles.name() == u"fonts")
            inFonts = true;
        else if (inFonts && styles.name() == u"font")
            fontBold.push_back(false);
        else if (inFonts && styles.name() == u"b" && !fontBold.empty())
            fontBold.back() = true;
        else if (inCellXfs && styles.name() == u"xf") {
            // One pass is enough, as number formats and fonts precede cellXfs in the part. The
            // three style lists grow together, so a cell's style number indexes each of them.
            wb.styleFormat.push_back(formats.value(a.value("numFmtId").toInt()));
            // Keeps the lists equally long; an alignment element inside this xf fills it in below.
            wb.styleAlignment.push_back(QString());
            const size_t font = size_t(a.value("fontId", "0").toInt());
            wb.styleBold.push_back(font < fontBold.size() && fontBold[font]);
        } else if (inCellXfs && styles.name() == u"alignment")
            wb.styleAlignment.back() = a.value("horizontal");
    }
    return wb;
}
