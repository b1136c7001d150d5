#include "excel_import/XlsRecords.h"
#include "platform/NumberFormat.h"
#include "platform/TextFile.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSector = 0xFFFFFFFF;

quint16 u16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}

// The streams of a compound file (the container of .xls workbooks), read
// from the device sector by sector: only the allocation tables and the
// directory are held.
class CompoundFile {
public:
    explicit CompoundFile(QIODevice& file) : f_(file)
    {
        const QByteArray header = readAt(0, 512);
        static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (header.size() < 512 || std::memcmp(header.constData(), signature, 8) != 0)
            return;
        const int shift = u16(header, 0x1E);
        if (shift < 7 || shift > 16)
            return;
        sector_ = qsizetype(1) << shift;
        const quint64 sectors = quint64(f_.size()) / quint64(sector_) + 1;
        cutoff_ = u32(header, 0x38);
        // The sectors of the allocation table: 109 in the header, the rest in a chain.
        std::vector<quint32> fatSectors;
        const auto addFatSector = [&](quint32 s) {
            if (s < kEndOfChain && fatSectors.size() < sectors)
                fatSectors.push_back(s);
        };
        for (int i = 0; i < 109; ++i)
            addFatSector(u32(header, 0x4C + i * 4));
        quint32 difat = u32(header, 0x44);
        for (quint64 guard = 0; difat < kEndOfChain && guard < sectors; ++guard) {
            const QByteArray list = sectorBytes(difat);
            const int perSector = int(sector_ / 4) - 1;
            for (int i = 0; i < perSector; ++i)
                addFatSector(u32(list, i * 4));
            difat = u32(list, perSector * 4);
        }
        for (quint32 s : fatSectors) {
            const QByteArray part = sectorBytes(s);
            for (qsizetype i = 0; i < sector_ / 4; ++i)
                fat_.push_back(u32(part, i * 4));
        }
        directory_ = chainBytes(chain(u32(header, 0x30), fat_));
        for (quint32 s : chain(u32(header, 0x3C), fat_)) {
            const QByteArray part = sectorBytes(s);
            for (qsizetype i = 0; i < sector_ / 4; ++i)
                miniFat_.push_back(u32(part, i * 4));
        }
        if (directory_.size() >= 128)
            miniContainer_ = chain(u32(directory_, 0x74), fat_);
        ok_ = true;
    }

    // A stream: its sectors (of the file, or of the mini stream) in order.
    struct Stream {
        std::vector<quint32> units;
        bool mini = false;
        qint64 size = 0; // what its chain holds of what it declares
        qint64 declared = 0; // in its directory entry
    };

    // The stream of the given name (any kind of directory entry); none when
    // there is no such entry.
    std::optional<Stream> stream(const QString& name) const
    {
        if (!ok_)
            return std::nullopt;
        for (qsizetype e = 0; e + 128 <= directory_.size(); e += 128) {
            const int bytes = u16(directory_, e + 0x40);
            if (bytes < 2 || bytes > 64)
                continue;
            const QString entry
                = QString::fromUtf16(reinterpret_cast<const char16_t*>(directory_.constData() + e), bytes / 2 - 1);
            if (entry.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            Stream s;
            s.size = s.declared = u32(directory_, e + 0x78);
            s.mini = s.size < cutoff_;
            s.units = chain(u32(directory_, e + 0x74), s.mini ? miniFat_ : fat_);
            s.size = std::min<qint64>(s.size, qint64(s.units.size()) * unitSize(s));
            return s;
        }
        return std::nullopt;
    }

    qsizetype unitSize(const Stream& s) const { return s.mini ? 64 : sector_; }

    // The bytes of the stream's unit i.
    QByteArray unit(const Stream& s, std::size_t i) const
    {
        if (!s.mini)
            return sectorBytes(s.units[i]);
        const qint64 at = qint64(s.units[i]) * 64;
        const std::size_t container = std::size_t(at / sector_);
        if (container >= miniContainer_.size())
            return {};
        return readAt((qint64(miniContainer_[container]) + 1) * sector_ + at % sector_, 64);
    }

private:
    QByteArray readAt(qint64 at, qint64 size) const
    {
        if (!f_.seek(at))
            return {};
        return f_.read(size);
    }

    QByteArray sectorBytes(quint32 s) const { return readAt((qint64(s) + 1) * sector_, sector_); }

    // The sectors of a chain, each followed at most once.
    static std::vector<quint32> chain(quint32 start, const std::vector<quint32>& table)
    {
        std::vector<quint32> out;
        for (quint32 s = start; s < kEndOfChain && s < table.size() && out.size() < table.size(); s = table[s])
            out.push_back(s);
        return out;
    }

    QByteArray chainBytes(const std::vector<quint32>& sectors) const
    {
        QByteArray out;
        for (quint32 s : sectors)
            out += sectorBytes(s);
        return out;
    }

    QIODevice& f_;
    qsizetype sector_ = 512;
    qint64 cutoff_ = 4096;
    std::vector<quint32> fat_;
    std::vector<quint32> miniFat_;
    std::vector<quint32> miniContainer_;
    QByteArray directory_;
    bool ok_ = false;
};

// One record of the workbook stream.
struct Record {
    qint64 at = 0; // of its header, in the stream
    quint16 type = 0;
    quint16 length = 0;
    QByteArray data; // what of it lies inside the stream
    bool whole() const { return data.size() == length; }
};

// The workbook stream read forwards record by record (one unit of the
// compound file held at a time).
class WorkbookStream {
public:
    WorkbookStream(const CompoundFile& cf, CompoundFile::Stream s) : cf_(cf), s_(std::move(s)) { }

    qint64 size() const { return s_.size; }
    void seek(qint64 at) { at_ = std::clamp<qint64>(at, 0, s_.size); }

    // The next record; false at the end of the stream.
    bool next(Record& r)
    {
        char head[4];
        r.at = at_;
        if (read(head, 4) < 4)
            return false;
        r.type = quint16(quint8(head[0]) | (quint8(head[1]) << 8));
        r.length = quint16(quint8(head[2]) | (quint8(head[3]) << 8));
        r.data.resize(r.length);
        r.data.resize(read(r.data.data(), r.length));
        return true;
    }

private:
    qint64 read(char* to, qint64 n)
    {
        qint64 done = 0;
        const qsizetype unitSize = cf_.unitSize(s_);
        while (done < n && at_ < s_.size) {
            const std::size_t index = std::size_t(at_ / unitSize);
            if (index != held_) {
                bytes_ = cf_.unit(s_, index);
                held_ = index;
            }
            const qint64 offset = at_ % unitSize;
            const qint64 take = std::min({n - done, qint64(bytes_.size()) - offset, s_.size - at_});
            if (take <= 0)
                break;
            std::memcpy(to + done, bytes_.constData() + offset, std::size_t(take));
            done += take;
            at_ += take;
        }
        return done;
    }

    const CompoundFile& cf_;
    CompoundFile::Stream s_;
    qint64 at_ = 0;
    std::size_t held_ = std::size_t(-1);
    QByteArray bytes_;
};

QString errorCode(int code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}


// The workbook stream of an .xls file (BIFF8 "Workbook", BIFF5 "Book")
// whose first record is a BOF, and whether it is BIFF8; none otherwise.
struct Workbook {
    std::optional<WorkbookStream> stream;
    bool biff8 = false;
};

// The stream freexl reads: "Workbook", or "Book" when that is missing or empty.
std::optional<CompoundFile::Stream> workbookStream(const CompoundFile& cf)
{
    std::optional<CompoundFile::Stream> s = cf.stream(QStringLiteral("Workbook"));
    if (!s || s->size == 0)
        s = cf.stream(QStringLiteral("Book"));
    return s;
}

Workbook openWorkbook(const CompoundFile& cf)
{
    std::optional<CompoundFile::Stream> s = workbookStream(cf);
    if (!s)
        return {};
    Workbook wb;
    wb.stream.emplace(cf, std::move(*s));
    Record bof;
    if (!wb.stream->next(bof) || bof.type != 0x0809 || bof.data.size() < 4)
        return {};
    wb.biff8 = u16(bof.data, 0) == 0x0600;
    wb.stream->seek(0);
    return wb;
}

// The name of a BOUNDSHEET record: BIFF8 a short Unicode string, BIFF5
// bytes of the workbook's code page (Windows-1251 or, as freexl takes any
// other, Latin-1).
QString sheetName(const QByteArray& d, bool biff8, int codePage)
{
    const int chars = quint8(d.at(6));
    if (biff8) {
        const bool wide = (quint8(d.at(7)) & 1) != 0;
        if (wide)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData() + 8),
                                      std::min<qsizetype>(chars, (d.size() - 8) / 2));
        return QString::fromLatin1(d.constData() + 8, std::min<qsizetype>(chars, d.size() - 8));
    }
    const QByteArrayView bytes(d.constData() + 7, std::min<qsizetype>(chars, d.size() - 7));
    return codePage == 1251 ? DecodeWindows1251(bytes) : QString::fromLatin1(bytes);
}

// The row and the last column of a value cell record that freexl places in
// the sheet's grid (blanks and formulas it does not); false for other records.
bool valueCell(const Record& r, qint64& row, qint64& lastColumn)
{
    switch (r.type) {
    case 0x0203: // NUMBER
    case 0x027E: // RK
    case 0x0205: // BOOLERR
    case 0x0204: // LABEL
    case 0x00FD: // LABELSST
    case 0x00D6: // RSTRING
        if (r.data.size() < 4)
            return false;
        row = u16(r.data, 0);
        lastColumn = u16(r.data, 2);
        return true;
    case 0x00BD: // MULRK: the last column closes the record
        if (r.data.size() < 6)
            return false;
        row = u16(r.data, 0);
        lastColumn = u16(r.data, r.data.size() - 2);
        return true;
    default:
        return false;
    }
}

// Each record's bytes are copied over the reader's buffer; a short record
// leaves the rest of the buffer as the records before it wrote it.
void sizeSheet(XlsDeclaredSheet& sheet, const Record& r, QByteArray& buffer, bool biff8)
{
    std::memcpy(buffer.data(), r.data.constData(), std::size_t(r.data.size()));
    qint64 row = 0, lastColumn = 0;
    if (r.type == 0x0200) {
        const qint64 rows = biff8 ? u32(buffer, 4) : u16(buffer, 2);
        const qint64 columns = u16(buffer, biff8 ? 10 : 6);
        sheet.sizedByCells = false;
        sheet.rows = rows;
        sheet.columns = columns;
        sheet.cells += rows * columns;
    } else if (valueCell(r, row, lastColumn)) {
        if (sheet.sizedByCells) {
            sheet.rows = std::max(sheet.rows, row + 1);
            sheet.columns = std::max(sheet.columns, lastColumn + 1);
            sheet.cells = sheet.rows * sheet.columns;
        } else if ((row >= sheet.rows || lastColumn >= sheet.columns) && sheet.outsideRow < 0) {
            sheet.outsideRow = row;
            sheet.outsideColumn = lastColumn;
        }
    }
}

} // namespace

QString XlsStreamCause(QIODevice& file)
{
    const CompoundFile cf(file);
    const std::optional<CompoundFile::Stream> s = workbookStream(cf);
    if (!s)
        return {};
    if (s->declared > file.size())
        return QStringLiteral("книга повреждена: её поток объявляет %1, а весь файл занимает %2")
            .arg(BytesText(s->declared), BytesText(file.size()));
    // freexl sizes its table of shared strings by the count the SST record
    // declares; each string takes at least 3 bytes of the stream.
    Workbook wb = openWorkbook(cf);
    for (Record r; wb.stream && wb.stream->next(r) && r.type != 0x000A;) {
        if (r.type == 0x00FC && r.data.size() >= 8 && qint64(u32(r.data, 4)) > wb.stream->size() / 3)
            return QStringLiteral("книга повреждена: таблица общих строк объявляет %1, а в книге их может быть "
                                  "не больше %2")
                .arg(CountText(u32(r.data, 4), QStringLiteral("строку"), QStringLiteral("строки"),
                               QStringLiteral("строк")),
                     QString::number(wb.stream->size() / 3));
    }
    return {};
}

std::vector<XlsDeclaredSheet> ReadXlsDeclaredSheets(QIODevice& file)
{
    const CompoundFile cf(file);
    Workbook wb = openWorkbook(cf);
    if (!wb.stream)
        return {};
    QStringList names;
    std::vector<XlsDeclaredSheet> sheets;
    QByteArray buffer(65536, '\0');
    int bofs = 0;
    int codePage = 0;
    // Every record of the stream, whichever substream it stands in: a reader
    // that walks the stream meets them all.
    for (Record r; wb.stream->next(r) && r.whole();) {
        if (r.type == 0x0042 && r.length >= 2) {
            codePage = u16(r.data, 0);
        } else if (r.type == 0x0085 && r.length >= 8) {
            names << sheetName(r.data, wb.biff8, codePage);
        } else if (r.type == 0x0809 && ++bofs > 1) {
            const int index = bofs - 2;
            sheets.push_back({index < names.size() ? names[index] : QString::number(index + 1)});
            sheets.back().sizedByCells = true; // until a dimensions record comes
        }
        if (!sheets.empty())
            sizeSheet(sheets.back(), r, buffer, wb.biff8);
        else
            std::memcpy(buffer.data(), r.data.constData(), std::size_t(r.data.size()));
    }
    return sheets;
}

namespace {

// The stream position of the first sheet's records (where the first
// BOUNDSHEET points); -1 when there is none.
qint64 firstSheetStart(WorkbookStream& wb)
{
    for (Record r; wb.next(r);) {
        if (r.type == 0x0085)
            return r.data.size() >= 4 ? qint64(u32(r.data, 0)) : -1;
        if (r.type == 0x000A)
            break;
    }
    return -1;
}

QString badRecord(const char* what)
{
    return QStringLiteral("запись %1 листа повреждена: её длина выходит за пределы книги").arg(QLatin1String(what));
}

} // namespace

QString ReadXlsFormulaResults(QIODevice& file, XlsCellSink& sink, int maxRows)
{
    const CompoundFile cf(file);
    Workbook book = openWorkbook(cf);
    if (!book.stream)
        return {};
    WorkbookStream& wb = *book.stream;
    const qint64 sheetStart = firstSheetStart(wb);
    if (sheetStart < 0 || sheetStart + 4 > wb.size())
        return {};
    wb.seek(sheetStart);
    int pendingRow = -1, pendingCol = -1; // a text result: its text follows in a STRING record
    bool first = true;
    for (Record r; wb.next(r);) {
        if (r.type == 0x000A && !first)
            break;
        first = false;
        const QByteArray& d = r.data;
        if (r.type == 0x0006) {
            if (!r.whole() || r.length < 14)
                return badRecord("FORMULA");
            pendingRow = -1;
            const int row = u16(d, 0), col = u16(d, 2);
            if (col >= 256) // the last column of an .xls sheet is IV
                return QStringLiteral("формула в ячейке за пределами листа (столбец %1)").arg(col + 1);
            if (maxRows > 0 && row >= maxRows)
                continue;
            if (u16(d, 12) == 0xFFFF) {
                switch (quint8(d[6])) {
                case 0:
                    pendingRow = row, pendingCol = col;
                    break;
                case 1:
                    sink.boolean(row, col, d[8] != 0);
                    break;
                case 2:
                    sink.error(row, col, errorCode(quint8(d[8])));
                    break;
                default:
                    break; // an empty text
                }
            } else {
                double v;
                std::memcpy(&v, d.constData() + 6, sizeof v);
                sink.number(row, col, v);
            }
        } else if (r.type == 0x0207 && pendingRow >= 0) {
            if (!r.whole() || r.length < (book.biff8 ? 3 : 2))
                return badRecord("STRING");
            const int chars = u16(d, 0);
            QString text;
            if (book.biff8) {
                const bool wide = (quint8(d[2]) & 1) != 0;
                text = wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData() + 3),
                                                 std::min<qsizetype>(chars, (r.length - 3) / 2))
                            : QString::fromLatin1(d.constData() + 3, std::min<qsizetype>(chars, r.length - 3));
            } else {
                text = QString::fromLatin1(d.constData() + 2, std::min<qsizetype>(chars, r.length - 2));
            }
            sink.text(pendingRow, pendingCol, text);
            pendingRow = -1;
        }
    }
    return {};
}
