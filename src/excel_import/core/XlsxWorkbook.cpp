// .xlsx read as a stream: the sheet is inflated in pieces straight out of the
// zip file and scanned as it comes, so only the cells are held, never the
// sheet's XML (a million rows of XML would take a gigabyte). Shared texts (also inline ones), stored formula results and
// the number formats that make a number a date are read.
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

#include "excel_import/NumberFormats.h"
#include "excel_import/WorkbookReader.h"

namespace {

quint32 le(const char* p, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// The entries of a zip file, read through its central directory.
class ZipFile {
public:
    struct Entry {
        QString name;
        int method = 0;
        qint64 compressed = 0;
        qint64 localHeader = 0;
    };

    explicit ZipFile(const QString& path) : file_(path) { }

    QString open()
    {
        if (!file_.open(QIODevice::ReadOnly))
            return QStringLiteral("нет доступа к файлу");
        const qint64 size = file_.size();
        const qint64 tail = std::min<qint64>(size, 65557);
        file_.seek(size - tail);
        const QByteArray end = file_.read(tail);
        qsizetype eocd = -1;
        for (qsizetype i = end.size() - 22; i >= 0; --i)
            if (le(end.constData() + i, 4) == 0x06054b50) {
                eocd = i;
                break;
            }
        if (eocd < 0)
            return QStringLiteral("файл не является книгой Excel (.xlsx)");
        const quint32 count = le(end.constData() + eocd + 10, 2);
        const quint32 cdSize = le(end.constData() + eocd + 12, 4);
        const quint32 cdOffset = le(end.constData() + eocd + 16, 4);
        file_.seek(cdOffset);
        const QByteArray cd = file_.read(cdSize);
        qsizetype at = 0;
        for (quint32 i = 0; i < count && at + 46 <= cd.size(); ++i) {
            const char* h = cd.constData() + at;
            if (le(h, 4) != 0x02014b50)
                break;
            Entry e;
            e.method = int(le(h + 10, 2));
            e.compressed = le(h + 20, 4);
            const int nameLength = int(le(h + 28, 2));
            const int extra = int(le(h + 30, 2));
            const int comment = int(le(h + 32, 2));
            e.localHeader = le(h + 42, 4);
            e.name = QString::fromUtf8(h + 46, nameLength);
            entries_.push_back(e);
            at += 46 + nameLength + extra + comment;
        }
        return entries_.empty() ? QStringLiteral("файл не является книгой Excel (.xlsx)") : QString();
    }

    const Entry* find(QString name) const
    {
        if (name.startsWith(u'/'))
            name.remove(0, 1);
        for (const Entry& e : entries_)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0)
                return &e;
        return nullptr;
    }

    // Hands the entry's bytes over in pieces; false when they cannot be read.
    template <typename Sink> bool stream(const Entry& e, Sink&& sink)
    {
        char local[30];
        if (!file_.seek(e.localHeader) || file_.read(local, 30) != 30 || le(local, 4) != 0x04034b50)
            return false;
        qint64 left = e.compressed;
        file_.seek(e.localHeader + 30 + le(local + 26, 2) + le(local + 28, 2));
        QByteArray in(1 << 18, Qt::Uninitialized);
        if (e.method == 0) {
            while (left > 0) {
                const qint64 n = file_.read(in.data(), std::min<qint64>(left, in.size()));
                if (n <= 0)
                    return false;
                sink(in.constData(), n);
                left -= n;
            }
            return true;
        }
        if (e.method != 8)
            return false;
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return false;
        // The sink may stop the read by throwing (a row limit, a cancel): the
        // stream is released however the read ends.
        struct InflateEnd {
            z_stream& z;
            ~InflateEnd() { inflateEnd(&z); }
        } release{z};
        QByteArray out(1 << 20, Qt::Uninitialized);
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                const qint64 n = left > 0 ? file_.read(in.data(), std::min<qint64>(left, in.size())) : 0;
                if (n <= 0)
                    break;
                left -= n;
                z.next_in = reinterpret_cast<Bytef*>(in.data());
                z.avail_in = uInt(n);
            }
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                break;
            const qint64 produced = out.size() - z.avail_out;
            if (produced > 0)
                sink(out.constData(), produced);
            else if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
                break;
        }
        return rc == Z_STREAM_END;
    }

    QByteArray readAll(const Entry& e)
    {
        QByteArray all;
        stream(e, [&](const char* p, qint64 n) { all.append(p, n); });
        return all;
    }

private:
    QFile file_;
    std::vector<Entry> entries_;
};

QString attr(const QXmlStreamReader& x, QLatin1StringView name)
{
    for (const QXmlStreamAttribute& a : x.attributes())
        if (a.name() == name)
            return a.value().toString();
    return {};
}

// "B12" -> column 1 (0-based), row 11; -1 where missing.
void cellReference(QStringView ref, int& row, int& col)
{
    int c = 0, r = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter())
        c = c * 26 + (ref[i++].toUpper().unicode() - u'A' + 1);
    while (i < ref.size() && ref[i].isDigit())
        r = r * 10 + (ref[i++].unicode() - u'0');
    col = c > 0 ? c - 1 : -1;
    row = r > 0 ? r - 1 : -1;
}

QString resolveTarget(const QString& base, const QString& target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    return base + target;
}

// A forgiving streaming XML scanner over UTF-8 bytes for the large parts of
// a workbook (the sheet, the shared texts): it hands over start tags with
// their attributes, end tags and raw text as the bytes come, keeping only an
// unfinished tag between two pieces. Namespace prefixes are dropped.
struct XmlAttribute {
    std::string_view name;
    std::string_view value; // raw, entities not resolved
};

class XmlScanner {
public:
    template <typename Handler> void feed(const char* p, std::size_t n, Handler& h)
    {
        buf_.append(p, n);
        std::size_t i = 0;
        const std::size_t size = buf_.size();
        while (i < size) {
            const std::size_t lt = buf_.find('<', i);
            if (lt == std::string::npos) {
                h.text(std::string_view(buf_).substr(i));
                i = size;
                break;
            }
            if (lt > i)
                h.text(std::string_view(buf_).substr(i, lt - i));
            i = lt;
            const std::string_view rest = std::string_view(buf_).substr(lt);
            if (rest.size() < 2)
                break;
            if (rest.substr(0, 4) == "<!--" || rest.substr(0, 9) == "<![CDATA[") {
                const bool comment = rest[2] == '-';
                const std::size_t e = buf_.find(comment ? "-->" : "]]>", lt + 4);
                if (e == std::string::npos)
                    break;
                if (!comment)
                    h.cdata(std::string_view(buf_).substr(lt + 9, e - lt - 9));
                i = e + 3;
                continue;
            }
            // The end of the tag, minding quoted attribute values.
            std::size_t gt = lt + 1;
            char quote = 0;
            for (; gt < size; ++gt) {
                const char c = buf_[gt];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (gt >= size)
                break;
            tag(std::string_view(buf_).substr(lt + 1, gt - lt - 1), h);
            i = gt + 1;
        }
        buf_.erase(0, i);
    }

private:
    static std::string_view localName(std::string_view name)
    {
        const std::size_t colon = name.find(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    template <typename Handler> void tag(std::string_view t, Handler& h)
    {
        if (t.empty() || t[0] == '?' || t[0] == '!')
            return;
        if (t[0] == '/') {
            std::size_t e = 1;
            while (e < t.size() && !blank(t[e]))
                ++e;
            h.end(localName(t.substr(1, e - 1)));
            return;
        }
        const bool selfClosing = t.back() == '/';
        if (selfClosing)
            t.remove_suffix(1);
        std::size_t e = 0;
        while (e < t.size() && !blank(t[e]))
            ++e;
        const std::string_view name = localName(t.substr(0, e));
        attributes_.clear();
        while (e < t.size()) {
            while (e < t.size() && blank(t[e]))
                ++e;
            const std::size_t nameStart = e;
            while (e < t.size() && t[e] != '=' && !blank(t[e]))
                ++e;
            const std::string_view attrName = t.substr(nameStart, e - nameStart);
            while (e < t.size() && (blank(t[e]) || t[e] == '='))
                ++e;
            if (e >= t.size() || (t[e] != '"' && t[e] != '\''))
                break;
            const char q = t[e++];
            const std::size_t valueStart = e;
            while (e < t.size() && t[e] != q)
                ++e;
            attributes_.push_back({localName(attrName), t.substr(valueStart, e - valueStart)});
            ++e;
        }
        h.start(name, attributes_);
        if (selfClosing)
            h.end(name);
    }

    std::string buf_;
    std::vector<XmlAttribute> attributes_;
};

std::string_view attribute(const std::vector<XmlAttribute>& attributes, std::string_view name)
{
    for (const XmlAttribute& a : attributes)
        if (a.name == name)
            return a.value;
    return {};
}

// Text with its entities resolved (&amp; &lt; &#1050; ...).
QString decodeXml(std::string_view raw)
{
    if (raw.find('&') == std::string_view::npos)
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const std::size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos) {
            out += raw.substr(i);
            break;
        }
        const std::string_view name = raw.substr(i + 1, semi - i - 1);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const char32_t code
                = char32_t(std::strtoul(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10));
            out += QString::fromUcs4(&code, 1).toStdString();
        } else {
            out += raw.substr(i, semi - i + 1);
        }
        i = semi;
    }
    return QString::fromStdString(out);
}

int toInt(std::string_view v)
{
    int n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n;
}

struct StopSheet { };

class XlsxReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        ZipFile zip(path);
        const auto fail = [&](const QString& cause) {
            return WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, cause));
        };
        if (const QString e = zip.open(); !e.isEmpty())
            throw fail(e);
        const ZipFile::Entry* workbook = zip.find(QStringLiteral("xl/workbook.xml"));
        const ZipFile::Entry* rels = zip.find(QStringLiteral("xl/_rels/workbook.xml.rels"));
        if (!workbook || !rels)
            throw fail(QStringLiteral("файл не является книгой Excel (.xlsx)"));

        // The first sheet, the calendar, and the parts it needs.
        QString firstSheetId;
        double originShift = 0;
        {
            QXmlStreamReader x(zip.readAll(*workbook));
            while (!x.atEnd()) {
                if (x.readNext() != QXmlStreamReader::StartElement)
                    continue;
                if (x.name() == QLatin1String("workbookPr")) {
                    const QString d = attr(x, QLatin1String("date1904"));
                    if (d == QLatin1String("1") || d == QLatin1String("true"))
                        originShift = 1462;
                } else if (x.name() == QLatin1String("sheet") && firstSheetId.isEmpty()) {
                    firstSheetId = attr(x, QLatin1String("id"));
                }
            }
        }
        QString sheetPath, stringsPath, stylesPath;
        {
            QXmlStreamReader x(zip.readAll(*rels));
            while (!x.atEnd()) {
                if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("Relationship"))
                    continue;
                const QString type = attr(x, QLatin1String("Type"));
                const QString target = resolveTarget(QStringLiteral("xl/"), attr(x, QLatin1String("Target")));
                if (attr(x, QLatin1String("Id")) == firstSheetId)
                    sheetPath = target;
                else if (type.endsWith(QLatin1String("/sharedStrings")))
                    stringsPath = target;
                else if (type.endsWith(QLatin1String("/styles")))
                    stylesPath = target;
            }
        }
        const ZipFile::Entry* sheet = sheetPath.isEmpty() ? nullptr : zip.find(sheetPath);
        if (!sheet)
            throw fail(QStringLiteral("в книге нет листов"));

        CellBlock block;
        std::vector<quint32> shared;
        if (const ZipFile::Entry* e = stringsPath.isEmpty() ? nullptr : zip.find(stringsPath))
            readSharedStrings(zip, *e, block, shared);
        std::vector<bool> dateXf;
        if (const ZipFile::Entry* e = stylesPath.isEmpty() ? nullptr : zip.find(stylesPath))
            readStyles(zip.readAll(*e), dateXf);

        SheetParser parser(block, shared, dateXf, options, originShift);
        bool complete = false;
        try {
            complete = zip.stream(*sheet, [&](const char* p, qint64 n) { parser.feed(p, n); });
        } catch (const StopSheet&) {
            complete = true;
        }
        if (!complete || parser.failed())
            throw fail(QStringLiteral("лист книги повреждён") + parser.problem());
        block.squeeze();
        return block;
    }

private:
    static void readSharedStrings(ZipFile& zip, const ZipFile::Entry& e, CellBlock& block, std::vector<quint32>& shared)
    {
        struct Handler {
            CellBlock& block;
            std::vector<quint32>& shared;
            std::string raw;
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
                    shared.push_back(block.addText(decodeXml(raw)));
                else if (name == "t")
                    inT = std::max(0, inT - 1);
                else if (name == "rPh")
                    inPhonetic = std::max(0, inPhonetic - 1);
            }
            void text(std::string_view t)
            {
                if (inT > 0 && inPhonetic == 0)
                    raw += t;
            }
            void cdata(std::string_view t) { text(t); }
        } handler{block, shared, {}};
        XmlScanner scanner;
        zip.stream(e, [&](const char* p, qint64 n) { scanner.feed(p, std::size_t(n), handler); });
    }

    static void readStyles(const QByteArray& xml, std::vector<bool>& dateXf)
    {
        QHash<int, bool> custom;
        QXmlStreamReader x(xml);
        bool inCellXfs = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() == QLatin1String("numFmt"))
                    custom.insert(attr(x, QLatin1String("numFmtId")).toInt(),
                                  IsDateFormatCode(attr(x, QLatin1String("formatCode"))));
                else if (x.name() == QLatin1String("cellXfs"))
                    inCellXfs = true;
                else if (x.name() == QLatin1String("xf") && inCellXfs) {
                    const int id = attr(x, QLatin1String("numFmtId")).toInt();
                    dateXf.push_back(custom.contains(id) ? custom.value(id) : IsBuiltInDateFormat(std::size_t(id)));
                }
            } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
    }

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

        XmlScanner scanner;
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
                const std::string_view ref = attribute(a, "r");
                cellReference(QString::fromLatin1(ref.data(), qsizetype(ref.size())), r, c);
                col = c >= 0 ? c : col + 1;
                if (r >= 0)
                    row = r;
                const std::string_view t = attribute(a, "t");
                type = t.empty()       ? 'n'
                    : t == "s"         ? 's'
                    : t == "inlineStr" ? 'i'
                    : t == "str"       ? 'f'
                    : t == "b"         ? 'b'
                    : t == "e"         ? 'e'
                    : t == "d"         ? 'd'
                                       : 'n';
                xf = toInt(attribute(a, "s"));
                raw.clear();
            } else if (name == "v") {
                inValue = true;
            } else if (name == "t") {
                inInline = type == 'i';
            } else if (name == "rPh") {
                inPhonetic = true;
            } else if (name == "row") {
                const std::string_view r = attribute(a, "r");
                row = r.empty() ? row + 1 : toInt(r) - 1;
                col = -1;
                if (options.maxRows > 0 && row >= options.maxRows)
                    throw StopSheet{};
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
            if ((inValue || inInline) && !inPhonetic)
                raw += t;
        }
        void cdata(std::string_view t) { text(t); }

        void storeText(const QString& t)
        {
            if (std::size_t(col) >= lastText.size())
                lastText.resize(std::size_t(col) + 1, {QString(), std::numeric_limits<quint32>::max()});
            auto& last = lastText[std::size_t(col)];
            if (last.second == std::numeric_limits<quint32>::max() || last.first != t)
                last = {t, block.addText(t)};
            block.setTextIndex(row, col, last.second);
        }

        void store()
        {
            if (row < 0 || col < 0 || raw.empty())
                return;
            switch (type) {
            case 's': {
                const int i = toInt(raw);
                if (i >= 0 && std::size_t(i) < shared.size())
                    block.setTextIndex(row, col, shared[std::size_t(i)]);
                else
                    block.setError(row, col, QStringLiteral("#REF!"));
                break;
            }
            case 'i':
            case 'f':
                storeText(decodeXml(raw));
                break;
            case 'b':
                block.setBool(row, col, raw == "1" || raw == "true");
                break;
            case 'e':
                block.setError(row, col, decodeXml(raw));
                break;
            case 'd':
                block.setDateTime(row, col, QDateTime::fromString(decodeXml(raw), Qt::ISODate));
                break;
            default: {
                double v = 0;
                const char* b = raw.data();
                while (b < raw.data() + raw.size() && (*b == ' ' || *b == '+'))
                    ++b;
                const auto [end, ec] = std::from_chars(b, raw.data() + raw.size(), v);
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

std::unique_ptr<WorkbookReader> MakeXlsxReader()
{
    return std::make_unique<XlsxReader>();
}
