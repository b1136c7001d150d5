/*
 * Takes the workbook stream out of an .xls compound file and walks its records, each a two-byte
 * type, a two-byte length and the data. CompoundFile rebuilds streams from their sector chains,
 * and workbookStream picks the workbook among them. On top of that, ReadXlsDeclaredSheets gathers
 * the names and grid sizes of the sheets, while ReadXlsFormulaResults puts the stored formula
 * results of the first sheet into a CellBlock. Offsets come from the file itself, so number reads
 * go through u16 and u32, which give 0 outside the data.
 */
#include "excel_import/XlsFormulaResults.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The walks below test for values less than this, which stops them at the end marker and at the
// free marker above it alike.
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
    // Built from two checked halves, so a value cut off after two bytes keeps its low half and
    // gets 0 for the high one.
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}

// The streams of a compound file (the container of .xls workbooks).
class CompoundFile {
public:
    // Order matters: chain() needs fat_, and the mini stream is found through the directory, so
    // the allocation table is read first. An early return leaves ok_ false, and stream() then
    // gives nothing. The file is held by reference and must outlive this object.
    explicit CompoundFile(const QByteArray& file) : f_(file)
    {
        static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        // 512 bytes cover every header field read below: the last of the 109 table entries starts
        // at 0x4C + 108 * 4 = 508.
        if (f_.size() < 512 || std::memcmp(f_.constData(), signature, 8) != 0)
            return;
        const int shift = u16(f_, 0x1E);
        // Keeps sectors between 128 bytes and 64 KB; a shift of 9 gives 512.
        if (shift < 7 || shift > 16)
            return;
        sector_ = qsizetype(1) << shift;
        const quint32 dirStart = u32(f_, 0x30);
        cutoff_ = u32(f_, 0x38);
        const quint32 miniFatStart = u32(f_, 0x3C);
        // The sectors of the allocation table: 109 in the header, the rest in a chain.
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i) {
            const quint32 s = u32(f_, 0x4C + i * 4);
            if (s < kEndOfChain)
                fatSectors.push_back(s);
        }
        quint32 difat = u32(f_, 0x44);
        // The guard ends a chain that loops back on itself.
        for (int guard = 0; difat < kEndOfChain && guard < 100000; ++guard) {
            const qsizetype at = offset(difat);
            // The last four bytes of such a sector hold the next link: 512-byte sectors carry 127
            // entries, with the link at byte 508.
            const int perSector = int(sector_ / 4) - 1;
            for (int i = 0; i < perSector; ++i) {
                const quint32 s = u32(f_, at + i * 4);
                if (s < kEndOfChain)
                    fatSectors.push_back(s);
            }
            difat = u32(f_, at + perSector * 4);
        }
        for (quint32 s : fatSectors) {
            const qsizetype at = offset(s);
            for (qsizetype i = 0; i < sector_ / 4; ++i)
                fat_.push_back(u32(f_, at + i * 4));
        }
        directory_ = chain(dirStart, -1);
        const QByteArray miniFatBytes = chain(miniFatStart, -1);
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat_.push_back(u32(miniFatBytes, i));
        // The first directory entry is the root; its start and size describe the stream that holds
        // the small streams.
        if (directory_.size() >= 128)
            miniStream_ = chain(u32(directory_, 0x74), qint64(u32(directory_, 0x78)));
        ok_ = true;
    }

    // The stream of the given name in the root storage; empty when there is none.
    QByteArray stream(const QString& name) const
    {
        if (!ok_)
            return {};
        for (qsizetype e = 0; e + 128 <= directory_.size(); e += 128) {
            const int bytes = u16(directory_, e + 0x40);
            // The length counts bytes with the closing null: "Workbook" is stored as 18, and 18 /
            // 2 - 1 gives its 8 characters. Type 2 marks a stream; other entries are passed over.
            if (bytes < 2 || bytes > 64 || directory_[e + 0x42] != 2)
                continue;
            const QString entry
                = QString::fromUtf16(reinterpret_cast<const char16_t*>(directory_.constData() + e), bytes / 2 - 1);
            if (entry.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const quint32 start = u32(directory_, e + 0x74);
            const qint64 size = u32(directory_, e + 0x78);
            // Streams shorter than the cutoff live in 64-byte units of the mini stream: with a
            // cutoff of 4096, one of 4000 bytes is read by miniChain.
            return size < cutoff_ ? miniChain(start, size) : chain(start, size);
        }
        return {};
    }

private:
    // The header takes the place of one sector, so sector 0 starts at sector_, not at 0.
    qsizetype offset(quint32 sector) const { return (qsizetype(sector) + 1) * sector_; }

    // Follows the allocation table from start. A negative size takes the whole chain; otherwise
    // the slack of the last sector is cut: 5000 bytes in 512-byte sectors are ten sectors, 5120
    // bytes, truncated to 5000. The guard allows no more steps than the table has entries, which
    // ends a looping chain. The result is shorter than size when the chain or the file ends early.
    QByteArray chain(quint32 start, qint64 size) const
    {
        QByteArray out;
        for (quint32 s = start, guard = 0; s < kEndOfChain && s < fat_.size() && guard < fat_.size();
             s = fat_[s], ++guard) {
            out += f_.mid(offset(s), sector_);
            if (size >= 0 && out.size() >= size)
                break;
        }
        if (size >= 0)
            out.truncate(qsizetype(size));
        return out;
    }

    // The same walk over miniFat_, with positions counted inside miniStream_ instead of the file
    // and with no header to skip.
    QByteArray miniChain(quint32 start, qint64 size) const
    {
        QByteArray out;
        for (quint32 s = start, guard = 0; s < kEndOfChain && s < miniFat_.size() && guard < miniFat_.size();
             s = miniFat_[s], ++guard) {
            out += miniStream_.mid(qsizetype(s) * 64, 64);
            if (out.size() >= size)
                break;
        }
        out.truncate(qsizetype(size));
        return out;
    }

    const QByteArray& f_;
    qsizetype sector_ = 512;
    qint64 cutoff_ = 4096;
    std::vector<quint32> fat_;
    std::vector<quint32> miniFat_;
    QByteArray directory_;
    QByteArray miniStream_;
    bool ok_ = false;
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
        // Any code not listed above ends here too, so an unknown error still shows as an error.
        return QStringLiteral("#N/A");
    }
}


// The workbook stream of an .xls file (BIFF8 "Workbook", BIFF5 "Book");
// empty when there is none or it does not start with a BOF record.
QByteArray workbookStream(const QByteArray& file)
{
    const CompoundFile cf(file);
    QByteArray wb = cf.stream(QStringLiteral("Workbook"));
    if (wb.isEmpty())
        wb = cf.stream(QStringLiteral("Book"));
    // Eight bytes also cover the version at offset 4, which both callers read to tell BIFF8 from
    // BIFF5.
    if (wb.size() < 8 || u16(wb, 0) != 0x0809)
        return {};
    return wb;
}

// The name of a BOUNDSHEET record: BIFF8 a short Unicode string, BIFF5 bytes.
QString sheetName(const QByteArray& wb, qsizetype data, quint16 length, bool biff8)
{
    const qsizetype end = data + length;
    if (biff8) {
        const int chars = quint8(wb.at(data + 6));
        const bool wide = (quint8(wb.at(data + 7)) & 1) != 0;
        const qsizetype from = data + 8;
        if (wide)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(wb.constData() + from),
                                      std::min<qsizetype>(chars, (end - from) / 2));
        return QString::fromLatin1(wb.constData() + from, std::min<qsizetype>(chars, end - from));
    }
    const int chars = quint8(wb.at(data + 6));
    return QString::fromLatin1(wb.constData() + data + 7, std::min<qsizetype>(chars, end - data - 7));
}

} // namespace

std::vector<XlsDeclaredSheet> ReadXlsDeclaredSheets(const QByteArray& file)
{
    const QByteArray wb = workbookStream(file);
    if (wb.isEmpty())
        return {};
    const bool biff8 = u16(wb, 4) == 0x0600;
    QStringList names;
    std::vector<XlsDeclaredSheet> sheets;
    // The first BOF opens the workbook's own part, so the second one is sheet 0, hence the index
    // bofs - 2. A sheet without a name in the list is called by its number, from 1.
    int bofs = 0;
    // Every record of the stream, whichever substream it stands in: a reader
    // that walks the stream meets them all.
    for (qsizetype at = 0; at + 4 <= wb.size();) {
        const quint16 type = u16(wb, at);
        const quint16 length = u16(wb, at + 2);
        const qsizetype data = at + 4;
        at = data + length;
        // A record running past the stream ends the walk; the sheets found so far are kept.
        if (at > wb.size())
            break;
        if (type == 0x0085 && length >= 8) {
            names << sheetName(wb, data, length, biff8);
        } else if (type == 0x0809 && ++bofs > 1) {
            const int index = bofs - 2;
            sheets.push_back({index < names.size() ? names[index] : QStringLiteral("%1").arg(index + 1)});
        } else if (type == 0x0200 && !sheets.empty()) {
            // The record's length, not the version, decides the layout: the longer form has 32-bit
            // rows.
            const bool wide = length >= 14;
            if (!wide && length < 8)
                continue;
            const qint64 rows = wide ? u32(wb, data + 4) : u16(wb, data + 2);
            const qint64 columns = u16(wb, data + (wide ? 10 : 6));
            XlsDeclaredSheet& sheet = sheets.back();
            // The sides keep the largest value, while cells adds up: records of 10 x 5 and 20 x 3
            // give 20 rows, 5 columns and 110 cells.
            sheet.rows = std::max(sheet.rows, rows);
            sheet.columns = std::max(sheet.columns, columns);
            sheet.cells += rows * columns;
        }
    }
    return sheets;
}

// Jumps to the first sheet and walks its records up to the EOF. Number, boolean and error results
// are stored at once; a text result waits in pendingRow and pendingCol for its STRING record. On a
// damaged record the cause is returned, and results stored before it stay in the block.
QString ReadXlsFormulaResults(const QByteArray& file, CellBlock& block, int maxRows)
{
    const QByteArray wb = workbookStream(file);
    if (wb.isEmpty())
        return {};
    const bool biff8 = u16(wb, 4) == 0x0600;
    // The first sheet's records start where the first BOUNDSHEET points.
    qsizetype at = 0;
    qsizetype sheetStart = -1;
    while (at + 4 <= wb.size()) {
        const quint16 type = u16(wb, at);
        const quint16 length = u16(wb, at + 2);
        if (type == 0x0085) {
            sheetStart = u32(wb, at + 4);
            break;
        }
        // The EOF of the workbook's own part: no sheet was listed before it.
        if (type == 0x000A)
            break;
        at += 4 + length;
    }
    if (sheetStart < 0 || sheetStart + 4 > wb.size())
        return {};
    const auto badRecord = [](const char* what) {
        return QStringLiteral("запись %1 листа повреждена: её длина выходит за пределы книги").arg(QLatin1String(what));
    };
    at = sheetStart;
    int pendingRow = -1, pendingCol = -1; // a text result: its text follows in a STRING record
    bool first = true;
    while (at + 4 <= wb.size()) {
        const quint16 type = u16(wb, at);
        const quint16 length = u16(wb, at + 2);
        const qsizetype data = at + 4;
        at = data + length;
        // Only FORMULA and STRING report a cut record; after any other the loop simply ends, as at
        // is past the stream.
        const bool whole = at <= wb.size(); // the record lies inside the stream
        if (type == 0x000A && !first)
            break;
        first = false;
        if (type == 0x0006) {
            // Row, column and format take 6 bytes and the result 8, which makes 14.
            if (!whole || length < 14)
                return badRecord("FORMULA");
            // A new formula drops an unanswered text result, so a later STRING cannot land in the
            // wrong cell. Formulas below maxRows also leave it at -1, and their STRING is skipped.
            pendingRow = -1;
            const int row = u16(wb, data), col = u16(wb, data + 2);
            if (col >= 256) // the last column of an .xls sheet is IV
                return QStringLiteral("формула в ячейке за пределами листа (столбец %1)").arg(col + 1);
            if (maxRows > 0 && row >= maxRows)
                continue;
            // 0xFFFF in the top two bytes would make the double a NaN, so it marks a result that
            // is no number: byte 6 then gives its kind, byte 8 its boolean or error code.
            if (u16(wb, data + 12) == 0xFFFF) {
                switch (quint8(wb[data + 6])) {
                case 0:
                    pendingRow = row, pendingCol = col;
                    break;
                case 1:
                    block.setBool(row, col, wb[data + 8] != 0);
                    break;
                case 2:
                    block.setError(row, col, errorCode(quint8(wb[data + 8])));
                    break;
                default:
                    break; // an empty text
                }
            } else {
                double v;
                // Copied because the eight bytes may stand at an unaligned address.
                std::memcpy(&v, wb.constData() + data + 6, sizeof v);
                block.setNumber(row, col, v);
            }
        } else if (type == 0x0207 && pendingRow >= 0) {
            // BIFF8 has a flag byte after the two-byte count, BIFF5 does not.
            if (!whole || length < (biff8 ? 3 : 2))
                return badRecord("STRING");
            const int chars = u16(wb, data);
            QString text;
            if (biff8) {
                const bool wide = (quint8(wb[data + 2]) & 1) != 0;
                text = wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(wb.constData() + data + 3),
                                                 std::min<qsizetype>(chars, (length - 3) / 2))
                            : QString::fromLatin1(wb.constData() + data + 3, std::min<qsizetype>(chars, length - 3));
            } else {
                text = QString::fromLatin1(wb.constData() + data + 2, std::min<qsizetype>(chars, length - 2));
            }
            block.setText(pendingRow, pendingCol, text);
            pendingRow = -1;
        }
    }
    return {};
}
