#pragma once
// What the .xlsx and .ods readers share: the entries of a zip file read as a
// stream, a forgiving streaming scanner of XML bytes, cell references and the
// limits no real workbook reaches.
//
// The scanner is linear in its input whatever the bytes: an unfinished tag,
// comment or CDATA section is searched on from where the last piece ended,
// never from its start, and one that grows beyond kMaxPendingBytes is a
// damaged workbook. A fault of the file is thrown as WorkbookDamage, which
// the reader turns into its WorkbookError naming the file.
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace workbook_zip {

// The sheet grid of the spreadsheet programs (the last cell is XFD1048576).
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// The longest text a cell holds in both formats.
constexpr int kMaxCellText = 32767;
// A part of the workbook that is read whole and is not the sheet or its
// shared texts (the workbook, its relationships, the styles).
constexpr qint64 kMaxWholePartBytes = 32 * 1024 * 1024;
// One tag, comment or CDATA section of a sheet.
constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;
// The bytes of one cell value as the XML writes it, before its references are
// decoded (each character at most "&#x10FFFF;").
constexpr std::size_t kMaxRawCellBytes = std::size_t(kMaxCellText) * 10;

// A fault of the workbook's bytes; cause in Russian, without the file name.
struct WorkbookDamage {
    QString cause;
};

QString TooLongTextCause();

quint32 LittleEndian(const char* p, int bytes);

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

    // Empty when the directory was read; otherwise the cause (notWhat: the
    // cause for a file that is no zip at all).
    // Throws WorkbookError when the file is one of the open project's.
    QString open(const QString& notWhat);
    const Entry* find(QString name) const;

    // Hands the entry's bytes over in pieces (at most 1 MB each); false when
    // they cannot be read. The sink may stop the read by throwing.
    template <typename Sink> bool stream(const Entry& e, Sink&& sink)
    {
        char local[30];
        if (!file_.seek(e.localHeader) || file_.read(local, 30) != 30 || LittleEndian(local, 4) != 0x04034b50)
            return false;
        qint64 left = e.compressed;
        if (!file_.seek(e.localHeader + 30 + LittleEndian(local + 26, 2) + LittleEndian(local + 28, 2)))
            return false;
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

private:
    QFile file_;
    std::vector<Entry> entries_;
};

struct XmlAttribute {
    std::string_view name; // without its prefix
    std::string_view value; // raw, references not decoded
};

std::string_view Attribute(const std::vector<XmlAttribute>& attributes, std::string_view name);

// Hands over start tags with their attributes, end tags, raw text and CDATA
// as the bytes come; only an unfinished construct is kept between pieces.
// Namespace prefixes are dropped. The handler has start(name, attributes),
// end(name), text(raw) and cdata(raw).
class XmlStream {
public:
    template <typename Handler> void feed(const char* p, std::size_t n, Handler& h)
    {
        buf_.append(p, n);
        std::size_t i = 0;
        const std::size_t size = buf_.size();
        while (i < size) {
            if (pending_ == Pending::None) {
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
                if (rest.size() < 9 && (startsPrefix(rest, "<!--") || startsPrefix(rest, "<![CDATA[")))
                    break; // too short to tell yet
                if (rest.substr(0, 4) == "<!--") {
                    pending_ = Pending::Comment;
                    searchFrom_ = lt + 4;
                } else if (rest.substr(0, 9) == "<![CDATA[") {
                    pending_ = Pending::Cdata;
                    searchFrom_ = lt + 9;
                } else {
                    pending_ = Pending::Tag;
                    searchFrom_ = lt + 1;
                    quote_ = 0;
                }
            }
            // i is the "<" of the pending construct; its end is searched from searchFrom_.
            if (pending_ == Pending::Tag) {
                std::size_t gt = searchFrom_;
                for (; gt < size; ++gt) {
                    const char c = buf_[gt];
                    if (quote_) {
                        if (c == quote_)
                            quote_ = 0;
                    } else if (c == '"' || c == '\'') {
                        quote_ = c;
                    } else if (c == '>') {
                        break;
                    }
                }
                if (gt >= size) {
                    searchFrom_ = size;
                    break;
                }
                pending_ = Pending::None;
                tag(std::string_view(buf_).substr(i + 1, gt - i - 1), h);
                i = gt + 1;
            } else {
                const bool comment = pending_ == Pending::Comment;
                const std::size_t e = buf_.find(comment ? "-->" : "]]>", searchFrom_);
                if (e == std::string::npos) {
                    searchFrom_ = std::max(searchFrom_, size >= 2 ? size - 2 : 0);
                    break;
                }
                pending_ = Pending::None;
                if (!comment)
                    h.cdata(std::string_view(buf_).substr(i + 9, e - i - 9));
                i = e + 3;
            }
        }
        if (size - i > kMaxPendingBytes)
            throw WorkbookDamage{QStringLiteral("тег, комментарий или раздел CDATA длиннее %1 МБ")
                                     .arg(kMaxPendingBytes / (1024 * 1024))};
        buf_.erase(0, i);
        if (searchFrom_ >= i)
            searchFrom_ -= i;
        else
            searchFrom_ = 0;
    }

private:
    enum class Pending { None, Tag, Comment, Cdata };
    static bool startsPrefix(std::string_view rest, std::string_view of)
    {
        return of.substr(0, std::min(rest.size(), of.size())) == rest.substr(0, std::min(rest.size(), of.size()));
    }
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
    Pending pending_ = Pending::None;
    std::size_t searchFrom_ = 0;
    char quote_ = 0;
    std::vector<XmlAttribute> attributes_;
};

// A small part (the workbook, its relationships, the styles) scanned as XML
// by the linear scanner as it is inflated: WorkbookDamage beyond
// kMaxWholePartBytes or when it cannot be read; `between` is called before
// each piece (it throws to stop the read).
void CheckWholePartSize(const ZipFile::Entry& e, qint64 bytes);
template <typename Handler, typename Between>
void ScanWholePart(ZipFile& zip, const ZipFile::Entry& e, Handler& h, Between&& between)
{
    XmlStream scanner;
    qint64 seen = 0;
    const bool read = zip.stream(e, [&](const char* p, qint64 n) {
        between();
        CheckWholePartSize(e, seen += n);
        scanner.feed(p, std::size_t(n), h);
    });
    if (!read)
        throw WorkbookDamage{QStringLiteral("часть книги «%1» не читается").arg(e.name)};
}

// Text with its references resolved (&amp; &lt; &#1050; ...); a character
// reference to no character gives U+FFFD.
QString DecodeXml(std::string_view raw);

// Raw cell text: WorkbookDamage when it is longer than a cell holds.
void CheckRawCellText(const std::string& raw);
// Decoded cell text: WorkbookDamage when it is longer than a cell holds.
const QString& CheckCellText(const QString& text);

// "B12" -> column 1, row 11 (0-based; -1 where missing). WorkbookDamage for a
// reference outside the sheet grid (beyond XFD1048576) or not a reference.
void CellReference(std::string_view ref, int& row, int& col);
// A 1-based row number of the sheet (1 .. kMaxRows) as 0-based; WorkbookDamage otherwise.
int SheetRow(std::string_view number);
// WorkbookDamage when a 0-based column lies beyond the grid.
void CheckColumn(qint64 col);
void CheckRow(qint64 row);

} // namespace workbook_zip
