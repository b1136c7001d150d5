/*
 * Writes the workbooks the reader tests open, in two ways. Ordinary .xlsx files go through
 * libxlsxwriter, while files that need exact control over their bytes are put together here. For
 * the latter, the raw .xlsx and .ods writers wrap XML in parts and pass them to WriteZip, which
 * streams each part through zlib. The .xls writer builds a record stream in memory and then lays a
 * compound file around it. In both binary formats some fields point to places known only later, so
 * the order in which pieces are written matters.
 */
#include "WorkbookFixtures.h"
#include "XlsWriting.h"

#include <QFile>
#include <stdexcept>
#include <zlib.h>

#include "platform/CNumericLocale.h"

void WriteSheetXlsx(const QString& path, const QList<QVariantList>& rows, bool inlineTexts)
{
    const CNumericLocale numbers; // the writer formats numbers with the C library
    const QByteArray file = path.toLocal8Bit();
    lxw_workbook_options options = {};
    // In constant memory mode libxlsxwriter puts texts into the cells and flushes a row once a
    // later one begins. Cells must then come row by row, as the loops below deliver them.
    options.constant_memory = inlineTexts ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const QVariant& v = rows[r][c];
            if (!v.isValid())
                continue;
            if (v.typeId() == QMetaType::QString)
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), v.toString().toUtf8().constData(), nullptr);
            else
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), v.toDouble(), nullptr);
        }
    // The .xlsx is assembled only on closing, so this result also covers what was written before.
    // The call frees the book as well.
    if (workbook_close(book) != LXW_NO_ERROR)
        throw std::runtime_error("xlsx not written");
}

void WriteReaderFixtureXlsx(const QString& path)
{
    const CNumericLocale numbers;
    const QByteArray file = path.toLocal8Bit();
    lxw_workbook* book = workbook_new(file.constData());
    lxw_worksheet* first = workbook_add_worksheet(book, "Данные");
    lxw_worksheet* second = workbook_add_worksheet(book, "Другой");
    lxw_format* dmy = workbook_add_format(book);
    format_set_num_format(dmy, "dd.mm.yyyy");
    lxw_format* builtin = workbook_add_format(book);
    // This format is chosen by its built-in index alone. The file carries no format string for it,
    // so a reader has to know by itself that 14 is a date.
    format_set_num_format_index(builtin, 14);
    lxw_format* stamp = workbook_add_format(book);
    format_set_num_format(stamp, "dd.mm.yyyy hh:mm:ss");
    lxw_datetime d1 = {2020, 2, 1, 0, 0, 0};
    lxw_datetime d2 = {2020, 2, 1, 13, 45, 30};
    lxw_datetime d3 = {2021, 12, 31, 0, 0, 0};
    // Positions count from 0: (4, 2) is C5. The used area therefore starts away from A1, with
    // empty rows and columns before it.
    worksheet_write_string(first, 4, 2, "Текст", nullptr);
    worksheet_write_number(first, 4, 3, 1.5, nullptr);
    worksheet_write_datetime(first, 4, 4, &d1, dmy);
    // The library does not calculate, so the result is stored beside the formula: D5 holds 1.5,
    // and twice that is 3.
    worksheet_write_formula_num(first, 4, 5, "=D5*2", nullptr, 3);
    worksheet_write_number(first, 5, 2, 7700000000000.0, nullptr);
    worksheet_write_datetime(first, 5, 3, &d2, stamp);
    worksheet_write_datetime(first, 5, 4, &d3, builtin);
    worksheet_write_string(first, 5, 5, "  с пробелами ", nullptr);
    worksheet_write_string(second, 0, 0, "другой лист", nullptr);
    // The active sheet is deliberately not the first one, so that "first" and "active" give
    // different cells.
    worksheet_activate(second);
    if (workbook_close(book) != LXW_NO_ERROR)
        throw std::runtime_error("xlsx not written");
}

// The bytes are captured by value, so the part can be written after the caller's array is gone.
// They are handed over in a single piece.
ZipPart ZipText(const QString& name, const QByteArray& bytes)
{
    return {name, [bytes](const std::function<void(const QByteArray&)>& put) { put(bytes); }};
}

namespace {

// Appends the lowest bytes of v, least significant first: the value 0x0008 in 2 bytes becomes 08
// 00.
void le(QByteArray& out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

// Writes for each part a local header, the deflated data and a descriptor, and meanwhile collects
// its entry for the central directory. The directory follows the last part, and the end record
// says where it starts. Sizes and offsets have 32 bits, so the file and each part must stay below
// 4 GB.
void WriteZip(const QString& path, const std::vector<ZipPart>& parts)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("zip not written");
    QByteArray directory;
    for (const ZipPart& part : parts) {
        const QByteArray name = part.name.toUtf8();
        // Taken before the local header is written, because the directory entry must point at that
        // header.
        const quint32 offset = quint32(f.pos());
        QByteArray local;
        le(local, 0x04034b50, 4);
        le(local, 20, 2);
        le(local, 0x0008, 2); // sizes and CRC follow the data
        // Method 8 is deflate; the directory entry has to name the same method and flags.
        le(local, 8, 2);
        le(local, 0, 4);
        // The CRC and both sizes stay zero here, as they are known only once the data has passed
        // through. The descriptor and the directory give the real values.
        le(local, 0, 4);
        le(local, 0, 4);
        le(local, 0, 4);
        le(local, quint32(name.size()), 2);
        le(local, 0, 2);
        f.write(local + name);
        z_stream z{};
        // Negative window bits give a raw deflate stream without the zlib header and checksum,
        // which is what a zip entry holds.
        deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        quint32 crc = quint32(crc32(0, nullptr, 0));
        quint32 size = 0, packed = 0;
        QByteArray out(1 << 16, Qt::Uninitialized);
        // Feeds one piece to deflate and writes whatever comes out. A completely filled output
        // buffer may mean that more is waiting, so the loop runs until some room is left over. The
        // cast is needed because next_in is not const by default; deflate only reads from it.
        const auto pump = [&](const QByteArray& in, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
            z.avail_in = uInt(in.size());
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                const qint64 n = out.size() - z.avail_out;
                f.write(out.constData(), n);
                packed += quint32(n);
            } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
        };
        part.write([&](const QByteArray& piece) {
            // The CRC and size count the bytes before compression, while packed, updated in pump,
            // counts those after it.
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(piece.constData()), uInt(piece.size())));
            size += quint32(piece.size());
            pump(piece, Z_NO_FLUSH);
        });
        // Deflate may hold data back until it is told to finish, so packed is final only after
        // this call and the descriptor has to come later.
        pump(QByteArray(), Z_FINISH);
        deflateEnd(&z);
        QByteArray descriptor;
        le(descriptor, 0x08074b50, 4);
        le(descriptor, crc, 4);
        le(descriptor, packed, 4);
        le(descriptor, size, 4);
        f.write(descriptor);
        // The directory entry repeats the local header's version, flags and method, now with the
        // real CRC and sizes, and ends with the offset and the name.
        le(directory, 0x02014b50, 4);
        le(directory, 20, 2);
        le(directory, 20, 2);
        le(directory, 0x0008, 2);
        le(directory, 8, 2);
        le(directory, 0, 4);
        le(directory, crc, 4);
        le(directory, packed, 4);
        le(directory, size, 4);
        le(directory, quint32(name.size()), 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 4);
        le(directory, offset, 4);
        directory += name;
    }
    // The directory starts where the last part ended. The count appears twice in the end record:
    // entries on this disk and entries in all.
    const quint32 at = quint32(f.pos());
    QByteArray end;
    le(end, 0x06054b50, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    le(end, quint32(parts.size()), 2);
    le(end, quint32(parts.size()), 2);
    le(end, quint32(directory.size()), 4);
    le(end, at, 4);
    le(end, 0, 2);
    f.write(directory + end);
}

// Only the write functions of the given parts are used. Their names are replaced by fixed paths,
// because the relationships must point at exactly those paths.
void WriteRawXlsx(const QString& path, const ZipPart& sheet, const std::optional<ZipPart>& sharedStrings,
                  const std::optional<ZipPart>& styles)
{
    QByteArray rels = "<?xml version=\"1.0\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    std::vector<ZipPart> parts{
        ZipText("xl/workbook.xml",
                "<?xml version=\"1.0\"?><workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
        ZipPart{"xl/worksheets/sheet1.xml", sheet.write},
    };
    // A part and its relationship are added together, so a workbook without shared texts does not
    // refer to any.
    if (sharedStrings) {
        rels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.push_back(ZipPart{"xl/sharedStrings.xml", sharedStrings->write});
    }
    if (styles) {
        rels += "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/styles\" Target=\"styles.xml\"/>";
        parts.push_back(ZipPart{"xl/styles.xml", styles->write});
    }
    // The relationships go in last, since the optional parts above still add to them; the closing
    // tag is put on here.
    parts.push_back(ZipText("xl/_rels/workbook.xml.rels", rels + "</Relationships>"));
    WriteZip(path, parts);
}

// The rows are inserted as they stand, so they must be well-formed XML and may use the office,
// table and text prefixes declared here.
void WriteRawOds(const QString& path, const QByteArray& rows)
{
    WriteZip(path,
             {ZipText("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
              ZipText("content.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                      "<office:spreadsheet><table:table table:name=\"Лист1\">"
                          + rows + "</table:table></office:spreadsheet></office:body></office:document-content>")});
}


// Builds the workbook stream, pads it to whole sectors of 512 bytes, and writes it behind a
// header, one allocation table sector and one directory sector. The table sector has 512 / 4 = 128
// entries, two of them taken by the table and the directory. The stream must therefore fit into
// 126 sectors, or 64,512 bytes.
void WriteXlsFixture(const QString& path, const XlsFixture& x)
{
    const int sheets = x.sheets;
    const auto bofOf = [&](quint16 kind) {
        QByteArray d = bof(kind);
        // The low byte comes first, so version 0x0600 lies as 00 06 and changing byte 1 alone
        // turns it into 0x0500.
        if (x.biff5)
            d[1] = 0x05; // version 0x0500
        return d;
    };
    // The workbook stream: the globals with the sheet list, then each sheet.
    QByteArray globals;
    putRecord(globals, 0x0809, bofOf(0x0005));
    // The record only announces encryption; the records after it are still written in plain form.
    if (x.protectedBook) {
        QByteArray d;
        putU16(d, 0); // XOR obfuscation
        putU16(d, 0x1234);
        putU16(d, 0x5678);
        putRecord(globals, 0x002F, d);
    }
    QByteArray codepage;
    // The code page agrees with the sheet names below: single bytes of Windows-1251 for BIFF5,
    // UTF-16 for BIFF8.
    putU16(codepage, x.biff5 ? 1251 : 1200);
    putRecord(globals, 0x0042, codepage);
    if (x.sharedStrings > 0) {
        QByteArray d;
        putU32(d, x.sharedStrings);
        putU32(d, x.sharedStrings);
        putRecord(globals, 0x00FC, d);
    }
    std::vector<qsizetype> offsets; // of each BOUNDSHEET's position field
    for (int i = 0; i < sheets; ++i) {
        const QString name = QStringLiteral("Лист%1").arg(i + 1);
        QByteArray d;
        // A placeholder for the sheet's position, filled in once the sheet is appended to the
        // stream.
        putU32(d, 0);
        d.append(char(0)).append(char(0)).append(char(name.size()));
        if (x.biff5) {
            // For example Л is U+041B: 0x041B - 0x0410 + 0xC0 = 0xCB. The digit at the end of the
            // name is below this range and is kept as it is.
            for (QChar c : name) // Windows-1251: А..я from 0xC0
                d.append(c.unicode() >= 0x0410 && c.unicode() <= 0x044F ? char(c.unicode() - 0x0410 + 0xC0)
                                                                        : char(c.unicode()));
        } else {
            // The flag byte 1 says that the name's characters take 16 bits each.
            d.append(char(1));
            for (QChar c : name)
                putU16(d, c.unicode());
        }
        // Must be taken before the record is appended. The 4 skips its type and length, two bytes
        // each, and lands on the position field.
        offsets.push_back(globals.size() + 4);
        putRecord(globals, 0x0085, d);
    }
    putRecord(globals, 0x000A, {});
    // The stream begins with a copy of the globals, so the offsets noted above hold in it too.
    QByteArray wb = globals;
    for (int i = 0; i < sheets; ++i) {
        // The sheet's BOF is about to be appended here, and its position is written back into the
        // sheet list, lowest byte first.
        const quint32 at = quint32(wb.size());
        for (int k = 0; k < 4; ++k)
            wb[offsets[std::size_t(i)] + k] = char((at >> (8 * k)) & 0xFF);
        QByteArray sheetBof = bofOf(0x0010);
        QByteArray dims;
        if (x.biff5) {
            putU16(dims, 0);
            putU16(dims, quint16(x.rows));
            putU16(dims, 0);
            putU16(dims, x.columns);
        } else {
            putU32(dims, 0);
            putU32(dims, x.rows);
            // The wide record takes 4 + 4 + 2 + 2 + 2 = 14 bytes. The short one leaves out both
            // column fields and has 10, so a reader that expects the wide layout looks for the
            // column count at offset 10, past the end.
            if (x.dimensions == XlsFixture::Dimensions::Short) {
                // The bytes a 32-bit reading takes past the record: the BOF's.
                sheetBof[10] = char(x.columns & 0xFF);
                sheetBof[11] = char(x.columns >> 8);
            } else {
                putU16(dims, 0);
                putU16(dims, x.columns);
            }
        }
        putU16(dims, 0);
        putRecord(wb, 0x0809, sheetBof);
        if (x.dimensions != XlsFixture::Dimensions::None)
            putRecord(wb, 0x0200, dims);
        // The cell record holds row, column, format index and the double. The double is copied as
        // it lies in memory, which matches the file's byte order on a little-endian machine.
        const auto number = [&](int row, int column, double value) {
            QByteArray d;
            putU16(d, quint16(row));
            putU16(d, quint16(column));
            putU16(d, 0);
            d.append(reinterpret_cast<const char*>(&value), sizeof value);
            putRecord(wb, 0x0203, d);
        };
        if (i == 0)
            number(0, 0, 1.0);
        // The stored result 3 is all a reader gets from this cell, since the formula itself has no
        // tokens.
        if (i == 0 && x.formulaColumn >= 0) {
            QByteArray d;
            putU16(d, 0);
            putU16(d, quint16(x.formulaColumn));
            putU16(d, 0);
            const double v = 3;
            d.append(reinterpret_cast<const char*>(&v), sizeof v);
            putU16(d, 0);
            putU32(d, 0);
            putU16(d, 0); // no tokens
            putRecord(wb, 0x0006, d);
        }
        if (x.farRow >= 0) {
            QByteArray d;
            // The row is shared by the two RK forms below; the NUMBER case ignores d and writes a
            // record of its own.
            putU16(d, quint16(x.farRow));
            switch (x.farCell) {
            case XlsFixture::Cell::Number:
                number(x.farRow, x.farColumn, 2.0);
                break;
            case XlsFixture::Cell::Rk:
                putU16(d, quint16(x.farColumn));
                putU16(d, 0);
                // The lowest two bits are flags, and bit 1 marks a whole number kept in the upper
                // 30 bits: 2 shifted by 2, plus 2, gives 10.
                putU32(d, (2u << 2) | 2); // the whole number 2
                putRecord(wb, 0x027E, d);
                break;
            case XlsFixture::Cell::MulRk:
                // The record names its first column, then a format and value for each cell, then
                // its last column. The far cell is the second of the two, so farColumn must be at
                // least 1.
                putU16(d, quint16(x.farColumn - 1));
                for (int k = 0; k < 2; ++k) {
                    putU16(d, 0);
                    putU32(d, (2u << 2) | 2);
                }
                putU16(d, quint16(x.farColumn));
                putRecord(wb, 0x00BD, d);
                break;
            }
        }
        if (!x.lastSectorLoops || i + 1 < sheets) // a stream read round a loop has no end of its last sheet
            putRecord(wb, 0x000A, {});
    }
    // The filler record's own header counts too: a stream of 500 bytes gets 8 bytes of filler, as
    // 500 + 4 + 8 = 512.
    if (x.lastSectorLoops) {
        // The sheet's records run to the end of a sector; its last sector
        // holds cells in whole records (rows 2 and 3), so that a reader that
        // goes round the loop reads cell after cell up to the declared size.
        putRecord(wb, 0x0225, QByteArray((512 - (wb.size() + 4) % 512) % 512, '\0'));
        // These 24 records take 4 + 14 bytes each and the 8 blank ones 4 + 6, together 432 + 80 =
        // 512. The sector is filled exactly, so going round the loop always lands on the start of
        // a record.
        for (int column = 0; column < 24; ++column) {
            QByteArray d;
            putU16(d, 1);
            putU16(d, quint16(column));
            putU16(d, 0);
            const double value = 2;
            d.append(reinterpret_cast<const char*>(&value), sizeof value);
            putRecord(wb, 0x0203, d);
        }
        for (int column = 0; column < 8; ++column) {
            QByteArray d;
            putU16(d, 2);
            putU16(d, quint16(column));
            putU16(d, 0);
            putRecord(wb, 0x0201, d); // BLANK
        }
    } else if (wb.size() < 4096) {
        // At least 4,096 bytes, so that the stream lies in ordinary sectors.
        wb.append(QByteArray(4096 - wb.size(), '\0'));
    }
    // The outer remainder keeps a stream that already ends on a sector boundary from getting
    // another 512 bytes.
    wb.append(QByteArray((512 - wb.size() % 512) % 512, '\0'));
    const quint32 wbSectors = quint32(wb.size() / 512);

    // Sector 0 the allocation table, 1 the directory, 2.. the stream.
    QByteArray header;
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(QByteArray(16, '\0'));
    putU16(header, 0x003E);
    putU16(header, 0x0003);
    putU16(header, 0xFFFE);
    // Sizes are given as powers of two: 2^9 = 512 bytes for a sector and 2^6 = 64 for a mini
    // sector.
    putU16(header, 9);
    putU16(header, 6);
    header.append(QByteArray(6, '\0'));
    putU32(header, 0); // directory sectors (none counted in version 3)
    putU32(header, 1); // allocation table sectors
    putU32(header, 1); // first directory sector
    putU32(header, 0);
    // Streams smaller than this belong in the mini stream. There is none here, which is why the
    // stream is padded to 4,096 bytes above.
    putU32(header, 4096);
    putU32(header, 0xFFFFFFFE); // no mini allocation table
    putU32(header, 0);
    putU32(header, 0xFFFFFFFE); // no further allocation table list
    putU32(header, 0);
    putU32(header, 0); // the allocation table's sector
    // The rest of the header lists further allocation table sectors; the unused places are marked
    // free.
    while (header.size() < 512)
        putU32(header, 0xFFFFFFFF);

    QByteArray fat;
    // The first two entries describe sector 0 as the table itself and sector 1, the directory, as
    // a chain of one sector.
    putU32(fat, 0xFFFFFFFD);
    putU32(fat, 0xFFFFFFFE);
    // Stream sector s is file sector 2 + s, and its entry names the next one. With 8 sectors,
    // entry 2 holds 3 and so on up to entry 8, which holds 9. Entry 9 ends the chain, or holds 9
    // again when the last sector loops.
    for (quint32 s = 0; s < wbSectors; ++s)
        putU32(fat, s + 1 < wbSectors ? 2 + s + 1 : x.lastSectorLoops ? 2 + s : 0xFFFFFFFE);
    while (fat.size() < 512)
        putU32(fat, 0xFFFFFFFF);

    const QString name = !x.streamName.isEmpty() ? x.streamName
        : x.biff5                               ? QStringLiteral("Book")
                                                : QStringLiteral("Workbook");
    // The declared size may differ from the bytes present. With a looping chain, a larger one is
    // what keeps a reader going round.
    const quint32 size = x.declaredSize > 0 ? x.declaredSize : quint32(wb.size());
    // Four entries of 128 bytes fill the directory sector. The root is entry 0 and points to entry
    // 1, the stream, which starts at sector 2.
    QByteArray directory = directoryEntry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0)
        + directoryEntry(name, x.entryType, x.emptyWorkbookEntry ? 2 : 0xFFFFFFFF, 2, size)
        + (x.emptyWorkbookEntry ? directoryEntry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0xFFFFFFFE, 0)
                                : directoryEntry(QString(), 0, 0xFFFFFFFF, 0, 0))
        + directoryEntry(QString(), 0, 0xFFFFFFFF, 0, 0);

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header + fat + directory + wb) < 0)
        throw std::runtime_error("xls not written");
}
