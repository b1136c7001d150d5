/*
 * Locates the parts of a zip-packed workbook through its central directory and turns raw XML bytes
 * into text and 0-based grid positions. open() has to succeed before find() can return an entry,
 * and that entry is what stream() reads. The remaining functions keep no state and work on the
 * caller's bytes. The checks among them throw WorkbookDamage when a limit is broken, while
 * DecodeXml() and Attribute() settle for a substitute character or an empty view.
 */
#include "excel_import/ZipXml.h"
#include "platform/NumberFormat.h"
#include "excel_import/WorkbookReader.h"
#include "platform/ProjectFileGuard.h"

#include <charconv>

namespace workbook_zip {

quint32 LittleEndian(const char* p, int bytes)
{
    // Starts at the last byte so that the first one ends up lowest: 50 4b 05 06 gives 0x06054b50.
    // The quint8 cast keeps bytes from 0x80 up from being sign-extended over the others. Four
    // bytes are the most that fit.
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

QString ZipFile::open(const QString& notWhat)
{
    if (QString refusal, cause; !OpenForReading(file_, file_.fileName(), &refusal, &cause)) {
        // A refusal is thrown, whereas a plain failure to open goes back as the returned cause.
        if (!refusal.isEmpty())
            throw WorkbookError(refusal);
        return cause;
    }
    const qint64 size = file_.size();
    // The end record is 22 bytes plus a comment whose length is a 16-bit field, so it starts
    // within the last 22 + 65535 = 65557 bytes.
    const qint64 tail = std::min<qint64>(size, 65557);
    file_.seek(size - tail);
    const QByteArray end = file_.read(tail);
    qsizetype eocd = -1;
    // Searched backwards, so the match nearest the end wins. With fewer than 22 bytes the start
    // index is negative, the loop is skipped and notWhat is returned.
    for (qsizetype i = end.size() - 22; i >= 0; --i)
        if (LittleEndian(end.constData() + i, 4) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd < 0)
        return notWhat;
    const quint32 count = LittleEndian(end.constData() + eocd + 10, 2);
    const quint32 cdOffset = LittleEndian(end.constData() + eocd + 16, 4);
    // The directory lies inside the file: a size beyond it is not believed.
    const qint64 cdSize = std::min<qint64>(LittleEndian(end.constData() + eocd + 12, 4), size);
    if (!file_.seek(cdOffset))
        return notWhat;
    const QByteArray cd = file_.read(cdSize);
    qsizetype at = 0;
    // A directory that breaks off early keeps the entries read so far; only one that yields no
    // entry is reported as notWhat.
    for (quint32 i = 0; i < count && at + 46 <= cd.size(); ++i) {
        const char* h = cd.constData() + at;
        if (LittleEndian(h, 4) != 0x02014b50)
            break;
        Entry e;
        e.method = int(LittleEndian(h + 10, 2));
        e.compressed = LittleEndian(h + 20, 4);
        const int nameLength = int(LittleEndian(h + 28, 2));
        const int extra = int(LittleEndian(h + 30, 2));
        const int comment = int(LittleEndian(h + 32, 2));
        e.localHeader = LittleEndian(h + 42, 4);
        if (at + 46 + nameLength > cd.size())
            break;
        e.name = QString::fromUtf8(h + 46, nameLength);
        entries_.push_back(e);
        // The extra field and comment are skipped unread, but their lengths must be counted or the
        // next header would be looked for in the wrong place.
        at += 46 + nameLength + extra + comment;
    }
    return entries_.empty() ? notWhat : QString();
}

const ZipFile::Entry* ZipFile::find(QString name) const
{
    if (name.startsWith(u'/'))
        name.remove(0, 1);
    // "/xl/Workbook.xml" finds "xl/workbook.xml"; of duplicate names the first in the directory
    // wins. The pointer refers into entries_, so it must not outlive the ZipFile.
    for (const Entry& e : entries_)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

void CheckWholePartSize(const ZipFile::Entry& e, qint64 bytes)
{
    // ScanWholePart() passes the running total, so the piece that crosses the limit is refused
    // before it is scanned. Both texts go into one arg() call so that a "%2" inside the entry name
    // is not replaced.
    if (bytes > kMaxWholePartBytes)
        throw WorkbookDamage{QStringLiteral("часть книги «%1» больше %2 МБ")
                                 .arg(e.name, QString::number(kMaxWholePartBytes / (1024 * 1024)))};
}

std::string_view Attribute(const std::vector<XmlAttribute>& attributes, std::string_view name)
{
    // A missing attribute and an empty one look the same to the caller. The view points into the
    // scanner's buffer, so it has to be copied to be kept after the handler returns.
    for (const XmlAttribute& a : attributes)
        if (a.name == name)
            return a.value;
    return {};
}

QString DecodeXml(std::string_view raw)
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
        // An "&" with no ";" after it is no reference: the rest is copied as it stands.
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
            // "&#x41;" leaves "41" read in base 16, "&#65;" leaves "65" in base 10; both give "A".
            const std::string_view digits = name.substr(hex ? 2 : 1);
            unsigned long code = 0;
            const auto [end, ec] = FromCharsC(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (ec != std::errc() || end == digits.data() || code == 0 || code > 0x10FFFF
                || (code >= 0xD800 && code <= 0xDFFF))
                code = 0xFFFD;
            const char32_t c = char32_t(code);
            out += QString::fromUcs4(&c, 1).toStdString();
        } else {
            out += raw.substr(i, semi - i + 1);
        }
        // Continues after the ";", so decoded output is not decoded again: "&amp;lt;" becomes
        // "&lt;", not "<".
        i = semi;
    }
    return QString::fromStdString(out);
}

QString TooLongTextCause()
{
    return QStringLiteral("текст ячейки длиннее %1").arg(CharactersAfterBoundText(kMaxCellText));
}

void CheckRawCellText(const std::string& raw)
{
    if (raw.size() > kMaxRawCellBytes)
        throw WorkbookDamage{TooLongTextCause()};
}

const QString& CheckCellText(const QString& text)
{
    // Counts UTF-16 units, so a character beyond U+FFFF counts as two. The argument itself is
    // returned, so the result lives only as long as it does.
    if (text.size() > kMaxCellText)
        throw WorkbookDamage{TooLongTextCause()};
    return text;
}

namespace {

QString outsideGrid(std::string_view ref)
{
    return QStringLiteral("ссылка на ячейку «%1» за пределами листа (последняя ячейка листа — XFD1048576)")
        .arg(QString::fromUtf8(ref.data(), qsizetype(std::min<std::size_t>(ref.size(), 40))));
}

} // namespace

void CellReference(std::string_view ref, int& row, int& col)
{
    qint64 c = 0, r = 0;
    std::size_t i = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        // Base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, stored as column 27. Masking 0x20 folds
        // lower case to upper, and the limit tested at each letter keeps a long run from
        // overflowing.
        c = c * 26 + ((ref[i++] & ~0x20) - 'A' + 1);
        if (c > kMaxColumns)
            throw WorkbookDamage{outsideGrid(ref)};
    }
    const std::size_t digitsStart = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i++] - '0');
        if (r > kMaxRows)
            throw WorkbookDamage{outsideGrid(ref)};
    }
    // Refuses trailing characters and row zero, as in "B0", but lets "B" through with row -1.
    if (i != ref.size() || (digitsStart < ref.size() && r == 0))
        throw WorkbookDamage{outsideGrid(ref)};
    col = c > 0 ? int(c - 1) : -1;
    row = r > 0 ? int(r - 1) : -1;
}

int SheetRow(std::string_view number)
{
    qint64 r = 0;
    // The last row, 1048576, has seven digits, so longer input is refused before it is added up,
    // even with leading zeros.
    bool ok = !number.empty() && number.size() <= 7;
    for (std::size_t i = 0; ok && i < number.size(); ++i) {
        ok = number[i] >= '0' && number[i] <= '9';
        r = r * 10 + (number[i] - '0');
    }
    if (!ok || r < 1 || r > kMaxRows)
        throw WorkbookDamage{
            QStringLiteral("номер строки «%1» за пределами листа (последняя строка — %2)")
                .arg(QString::fromUtf8(number.data(), qsizetype(std::min<std::size_t>(number.size(), 40))),
                     QString::number(kMaxRows))};
    return int(r - 1);
}

void CheckColumn(qint64 col)
{
    // 0-based: 16383 is the last column accepted.
    if (col >= kMaxColumns)
        throw WorkbookDamage{QStringLiteral("ячейка за пределами листа: столбец дальше %1-го (XFD)").arg(kMaxColumns)};
}

void CheckRow(qint64 row)
{
    if (row >= kMaxRows)
        throw WorkbookDamage{QStringLiteral("ячейка за пределами листа: строка дальше %1-й").arg(kMaxRows)};
}

} // namespace workbook_zip
