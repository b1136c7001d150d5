// .xlsx read as a stream: the sheet is inflated in pieces straight out of the
// zip file and scanned as it comes, so only the cells are held, never the
// sheet's XML (a million rows of XML would take a gigabyte). Shared texts (also inline ones), stored formula results and
// the number formats that make a number a date are read.
#include <QFile>
#include "platform/NumberFormat.h"
#include <QHash>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

#include "excel_import/NumberFormats.h"
#include "excel_import/WorkbookReader.h"
#include "excel_import/ZipXml.h"

namespace {

using namespace workbook_zip;

// Names in the zip carry no leading slash: "/xl/styles.xml" becomes "xl/styles.xml", and with the
// base "xl/" the relative "styles.xml" gives the same.
QString resolveTarget(const QString& base, const QString& target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    return base + target;
}

int toInt(std::string_view v)
{
    // The outcome of the parse is not checked; 0 stands when nothing is written to n.
    int n = 0;
    FromCharsC(v.data(), v.data() + v.size(), n);
    return n;
}

// Thrown by SheetParser at the row limit to leave the zip stream from inside its callback; read()
// catches it and takes the sheet as complete.
struct StopSheet { };

// A handler of the linear scanner for a part whose tags alone count.
struct TagsOnly {
    // None of these are virtual: a derived part hides the ones it needs, so it must be handed to
    // the scanner as its own type, not as TagsOnly.
    void start(std::string_view, const std::vector<XmlAttribute>&) { }
    void end(std::string_view) { }
    void text(std::string_view) { }
    void cdata(std::string_view) { }
};

class XlsxReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        ZipFile zip(path);
        // Builds the error without throwing it, so each place of failure shows its own throw.
        const auto fail = [&](const QString& cause) {
            return WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, cause));
        };
        if (const QString e = zip.open(QStringLiteral("файл не является книгой Excel (.xlsx)")); !e.isEmpty())
            throw fail(e);
        try {
            // Only damage is reworded here, because it carries a cause but no file name.
            // WorkbookCanceled passes through, and errors made by fail already name the file.
            return read(zip, options, fail);
        } catch (const WorkbookDamage& d) {
            throw fail(QStringLiteral("книга повреждена: ") + d.cause);
        }
    }

private:
    // Goes from workbook.xml to the relationships, then to the shared texts and styles, and to the
    // sheet last. The sheet's cells are resolved as they are scanned, so the tables they point
    // into must be filled by then.
    template <typename Fail> static CellBlock read(ZipFile& zip, const WorkbookReadOptions& options, const Fail& fail)
    {
        const ZipFile::Entry* workbook = zip.find(QStringLiteral("xl/workbook.xml"));
        const ZipFile::Entry* rels = zip.find(QStringLiteral("xl/_rels/workbook.xml.rels"));
        if (!workbook || !rels)
            throw fail(QStringLiteral("файл не является книгой Excel (.xlsx)"));

        // The first sheet, the calendar, and the parts it needs.
        const auto between = [&options] { checkCancel(options); };
        struct WorkbookPart : TagsOnly {
            QString firstSheetId;
            double originShift = 0;
            void start(std::string_view name, const std::vector<XmlAttribute>& a)
            {
                if (name == "workbookPr") {
                    const std::string_view d = Attribute(a, "date1904");
                    // Day 0 of the 1904 calendar is day 1462 of the usual one, so adding this
                    // brings both to one count.
                    if (d == "1" || d == "true")
                        originShift = 1462;
                } else if (name == "sheet" && firstSheetId.isEmpty()) {
                    // The first sheet element with an id wins; the later ones find firstSheetId
                    // filled.
                    firstSheetId = DecodeXml(Attribute(a, "id"));
                }
            }
        } book;
        ScanWholePart(zip, *workbook, book, between);
        struct RelationshipsPart : TagsOnly {
            // Refers into book, which therefore has to be scanned before the relationships are.
            const QString& firstSheetId;
            QString sheetPath, stringsPath, stylesPath;
            explicit RelationshipsPart(const QString& id) : firstSheetId(id) { }
            void start(std::string_view name, const std::vector<XmlAttribute>& a)
            {
                if (name != "Relationship")
                    return;
                const QString type = DecodeXml(Attribute(a, "Type"));
                const QString target = resolveTarget(QStringLiteral("xl/"), DecodeXml(Attribute(a, "Target")));
                // The sheet is found by its id, the other two by the end of their type, since the
                // namespace before it differs between the strict and transitional forms of the
                // format.
                if (DecodeXml(Attribute(a, "Id")) == firstSheetId)
                    sheetPath = target;
                else if (type.endsWith(QLatin1String("/sharedStrings")))
                    stringsPath = target;
                else if (type.endsWith(QLatin1String("/styles")))
                    stylesPath = target;
            }
        } relationships(book.firstSheetId);
        ScanWholePart(zip, *rels, relationships, between);
        const QString& sheetPath = relationships.sheetPath;
        const QString& stringsPath = relationships.stringsPath;
        const QString& stylesPath = relationships.stylesPath;
        const double originShift = book.originShift;
        const ZipFile::Entry* sheet = sheetPath.isEmpty() ? nullptr : zip.find(sheetPath);
        if (!sheet)
            throw fail(QStringLiteral("в книге нет листов"));

        CellBlock block;
        std::vector<quint32> shared;
        // Both tables are optional. Without the texts, cells that refer to them become #REF!;
        // without the styles, every number stays a plain number.
        if (const ZipFile::Entry* e = stringsPath.isEmpty() ? nullptr : zip.find(stringsPath))
            readSharedStrings(zip, *e, block, shared, options);
        std::vector<bool> dateXf;
        if (const ZipFile::Entry* e = stylesPath.isEmpty() ? nullptr : zip.find(stylesPath))
            readStyles(zip, *e, dateXf, between);

        // The parser keeps references to these locals and lives no longer than they do.
        SheetParser parser(block, shared, dateXf, options, originShift);
        bool complete = false;
        try {
            complete = zip.stream(*sheet, [&](const char* p, qint64 n) {
                checkCancel(options);
                parser.feed(p, n);
            });
        } catch (const StopSheet&) {
            // The rest of the sheet was left unread on purpose, so this is no damage.
            complete = true;
        }
        if (!complete || parser.failed())
            throw fail(QStringLiteral("лист книги повреждён") + parser.problem());
        block.squeeze();
        return block;
    }

    // Every piece of the sheet and of its texts looks at the cancel: a piece is
    // at most 1 MB of XML, scanned in milliseconds.
    static void checkCancel(const WorkbookReadOptions& options)
    {
        // The callback may be unset, and calling an empty std::function would throw.
        if (options.canceled && options.canceled())
            throw WorkbookCanceled{};
    }

    // Turns each si element into one entry of shared, the index of its text in the block. An empty
    // si adds an entry too, because cells refer to the texts by position: a cell value of 2 means
    // the third si.
    static void readSharedStrings(ZipFile& zip, const ZipFile::Entry& e, CellBlock& block, std::vector<quint32>& shared,
                                  const WorkbookReadOptions& options)
    {
        struct Handler {
            CellBlock& block;
            std::vector<quint32>& shared;
            std::string raw;
            // Text counts inside t but not inside rPh, the phonetic guide, whose own t elements
            // would otherwise mix the reading into the text. The runs of a rich text are joined:
            // "Foo" and "bar" in one si give "Foobar".
            int inT = 0, inPhonetic = 0;
            void start(std::string_view name, const std::vector<XmlAttribute>&)
            {
                if (name == "si")
                    raw.clear();
                else if (name == "t")
                    ++inT;
                else if (name == "rPh")
                    ++inPhonetic;
            }
            void end(std::string_view name)
            {
                if (name == "si")
                    shared.push_back(block.addText(CheckCellText(DecodeXml(raw))));
                else if (name == "t")
                    inT = std::max(0, inT - 1);
                else if (name == "rPh")
                    inPhonetic = std::max(0, inPhonetic - 1);
            }
            void text(std::string_view t)
            {
                if (inT > 0 && inPhonetic == 0) {
                    raw += t;
                    // Checked after each piece, so that an overlong text is looked at while it
                    // grows and not only at its end tag.
                    CheckRawCellText(raw);
                }
            }
            void cdata(std::string_view t) { text(t); }
        } handler{block, shared, {}};
        // Stands outside the callback so that its state carries over from one piece to the next,
        // as a tag may be split between them.
        XmlStream scanner;
        zip.stream(e, [&](const char* p, qint64 n) {
            checkCancel(options);
            scanner.feed(p, std::size_t(n), handler);
        });
    }

    // Fills dateXf with one flag per xf of cellXfs, in order, as a cell's s attribute is an index
    // into that list. If the third xf names format 164 and the code of that format is taken for a
    // date, dateXf[2] is true and cells with s of 2 are read as dates. The custom formats stand
    // before cellXfs in the part, so they are known by then.
    template <typename Between>
    static void readStyles(ZipFile& zip, const ZipFile::Entry& e, std::vector<bool>& dateXf, Between& between)
    {
        struct StylesPart : TagsOnly {
            std::vector<bool>& dateXf;
            QHash<int, bool> custom;
            bool inCellXfs = false;
            explicit StylesPart(std::vector<bool>& d) : dateXf(d) { }
            void start(std::string_view name, const std::vector<XmlAttribute>& a)
            {
                if (name == "numFmt")
                    custom.insert(toInt(Attribute(a, "numFmtId")), IsDateFormatCode(DecodeXml(Attribute(a, "formatCode"))));
                else if (name == "cellXfs")
                    inCellXfs = true;
                else if (name == "xf" && inCellXfs) {
                    const int id = toInt(Attribute(a, "numFmtId"));
                    // A format the workbook defines itself goes before the built-in one of the
                    // same number.
                    dateXf.push_back(custom.contains(id) ? custom.value(id) : IsBuiltInDateFormat(std::size_t(id)));
                }
            }
            void end(std::string_view name)
            {
                if (name == "cellXfs")
                    inCellXfs = false;
            }
        } styles(dateXf);
        ScanWholePart(zip, e, styles, between);
    }

    // Receives the scanner's tags and texts: start() sets the position and type of a cell, text()
    // gathers its value in raw, and the end of c calls store(). Rows and columns count from 0,
    // with -1 standing before the first.
    struct SheetParser {
        SheetParser(CellBlock& b, const std::vector<quint32>& s, const std::vector<bool>& d,
                    const WorkbookReadOptions& o, double shift)
            : block(b), shared(s), dateXf(d), options(o), originShift(shift)
        { }
        CellBlock& block;
        const std::vector<quint32>& shared;
        const std::vector<bool>& dateXf;
        const WorkbookReadOptions& options;
        double originShift;

        XmlStream scanner;
        int row = -1, col = -1;
        char type = 'n'; // n number, s shared, i inline, f formula text, b, e, d
        int xf = 0;
        std::string raw;
        bool inValue = false, inInline = false, inPhonetic = false;
        // The last text of each column: repeated texts down a column are kept once.
        std::vector<std::pair<QString, quint32>> lastText;

        bool failed() const { return false; }
        QString problem() const { return {}; }

        void feed(const char* p, qint64 n) { scanner.feed(p, std::size_t(n), *this); }

        void start(std::string_view name, const std::vector<XmlAttribute>& a)
        {
            if (name == "c") {
                int r = -1, c = -1;
                CellReference(Attribute(a, "r"), r, c);
                // A cell without a reference follows the one before it: after column 1 comes 2,
                // and the first in a row gets -1 + 1 = 0.
                col = c >= 0 ? c : col + 1;
                CheckColumn(col);
                // The row of a cell's own reference goes before that of the row element.
                if (r >= 0)
                    row = r;
                const std::string_view t = Attribute(a, "t");
                type = t.empty()       ? 'n'
                    : t == "s"         ? 's'
                    : t == "inlineStr" ? 'i'
                    : t == "str"       ? 'f'
                    : t == "b"         ? 'b'
                    : t == "e"         ? 'e'
                    : t == "d"         ? 'd'
                                       : 'n';
                xf = toInt(Attribute(a, "s"));
                raw.clear();
            } else if (name == "v") {
                inValue = true;
            } else if (name == "t") {
                // A t counts as the value only in a cell of type inlineStr.
                inInline = type == 'i';
            } else if (name == "rPh") {
                inPhonetic = true;
            } else if (name == "row") {
                const std::string_view r = Attribute(a, "r");
                // An unnumbered row follows the one before it, and the first of all becomes row 0.
                row = r.empty() ? row + 1 : SheetRow(r);
                CheckRow(row);
                col = -1;
                // With maxRows of 10, rows 0 to 9 are read and the start of row 10 ends the scan.
                if (options.maxRows > 0 && row >= options.maxRows)
                    throw StopSheet{};
                // Looks at the cancel at rows 0, 1024, 2048 and so on, besides the check made for
                // each piece.
                if ((row & 0x3FF) == 0 && options.canceled && options.canceled())
                    throw WorkbookCanceled{};
            }
        }

        void end(std::string_view name)
        {
            if (name == "c")
                store();
            else if (name == "v")
                inValue = false;
            else if (name == "t")
                inInline = false;
            else if (name == "rPh")
                inPhonetic = false;
        }

        void text(std::string_view t)
        {
            // Text of other elements is dropped, among it the formula itself in f; its stored
            // result comes in v.
            if ((inValue || inInline) && !inPhonetic) {
                raw += t;
                CheckRawCellText(raw);
            }
        }
        void cdata(std::string_view t) { text(t); }

        void storeText(const QString& t)
        {
            // The largest index marks a column with no text yet. Without it, a first empty text
            // would match the empty QString put in by resize and take an index that was never
            // given out.
            if (std::size_t(col) >= lastText.size())
                lastText.resize(std::size_t(col) + 1, {QString(), std::numeric_limits<quint32>::max()});
            auto& last = lastText[std::size_t(col)];
            // Only the column's latest text is compared: A, A, B adds two texts, but A, B, A adds
            // three.
            if (last.second == std::numeric_limits<quint32>::max() || last.first != t)
                last = {t, block.addText(t)};
            block.setTextIndex(row, col, last.second);
        }

        void store()
        {
            // A cell with no value, for example one that only carries a style, leaves nothing in
            // the block.
            if (row < 0 || col < 0 || raw.empty())
                return;
            switch (type) {
            case 's': {
                const int i = toInt(raw);
                // The sign is tested before the cast, which would turn a negative index into a
                // huge one.
                if (i >= 0 && std::size_t(i) < shared.size())
                    block.setTextIndex(row, col, shared[std::size_t(i)]);
                else
                    block.setError(row, col, QStringLiteral("#REF!"));
                break;
            }
            case 'i':
            case 'f':
                storeText(CheckCellText(DecodeXml(raw)));
                break;
            case 'b':
                block.setBool(row, col, raw == "1" || raw == "true");
                break;
            case 'e':
                // Cut to 16 characters, as the file could put any text here.
                block.setError(row, col, DecodeXml(raw).left(16));
                break;
            case 'd':
                // An ISO date names its day outright, so originShift does not apply.
                block.setDateTime(row, col, QDateTime::fromString(DecodeXml(raw), Qt::ISODate));
                break;
            default: {
                double v = 0;
                const char* b = raw.data();
                // Skipped by hand, as number parsing by the rules of std::from_chars takes neither
                // a leading blank nor a plus.
                while (b < raw.data() + raw.size() && (*b == ' ' || *b == '+'))
                    ++b;
                const auto [end, ec] = FromCharsC(b, raw.data() + raw.size(), v);
                if (ec != std::errc() || end == b)
                    block.setError(row, col, QStringLiteral("#VALUE!"));
                else if (xf > 0 && std::size_t(xf) < dateXf.size() && dateXf[std::size_t(xf)])
                    block.setDayNumber(row, col, v + originShift);
                else
                    block.setNumber(row, col, v);
                break;
            }
            }
        }
    };
};

} // namespace

// The reader has no fields: the open zip, the tables and the parser are locals of each read, so
// nothing carries over between files.
std::unique_ptr<WorkbookReader> MakeXlsxReader()
{
    return std::make_unique<XlsxReader>();
}
