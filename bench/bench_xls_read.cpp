// Reading an ordinary .xls workbook: a parcels sheet of 30,000 rows of 20
// columns (numbers, whole numbers and texts, one BIFF8 workbook stream in a
// compound file of 4,096-byte sectors, written here and kept under the build
// folder) read by ReadFirstSheet five times.
// Prints xls_rows, xls_mb, xls_read_ms (the median run), xls_read_min_ms and
// read_peak_rss_mb, and checks a few cells.
//   bench_xls_read [rows]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchDomains.h"
#include "ProjectGenerator.h"
#include "XlsWriting.h"
#include "excel_import/CellText.h"
#include "excel_import/WorkbookReader.h"

namespace {

constexpr int kColumns = 20;
constexpr int kSector = 4096;

// Column 0 a cadastral number (text), 1 a kind (whole), the rest numbers and
// a text every fourth column.
void putCell(QByteArray& wb, int row, int col)
{
    // The fields follow the fixed head of a BIFF8 cell record: zero-based row, zero-based column,
    // then the format index, left at 0 for every cell.
    QByteArray d;
    putU16(d, quint16(row));
    putU16(d, quint16(col));
    putU16(d, 0);
    if (col == 0 || col % 4 == 3) {
        const QByteArray text = col == 0 ? QByteArray("50:20:0010203:") + QByteArray::number(row)
                                         : QByteArray("земли населённых пунктов ") + QByteArray::number(row % 97);
        const QString wide = QString::fromUtf8(text);
        // The length counts UTF-16 units, not bytes, and the flag byte 1 after it says each unit
        // takes two bytes; Cyrillic text has no one-byte form here.
        putU16(d, quint16(wide.size()));
        d.append(char(1));
        for (QChar c : wide)
            putU16(d, c.unicode());
        putRecord(wb, 0x0204, d);
    } else if (col == 1) {
        // Bit 1 marks an integer and the value sits above the two flag bits: row 1 has kind 2,
        // stored as (2 << 2) | 2 = 10.
        putU32(d, (quint32(row % 7 + 1) << 2) | 2); // an RK whole number
        putRecord(wb, 0x027E, d);
    } else {
        const double v = row * 1.25 + col;
        d.append(reinterpret_cast<const char*>(&v), sizeof v);
        putRecord(wb, 0x0203, d);
    }
}

bool writeWorkbook(const QString& path, int rows)
{
    QByteArray wb;
    putRecord(wb, 0x0809, bof(0x0005));
    QByteArray codepage;
    putU16(codepage, 1200);
    putRecord(wb, 0x0042, codepage);
    // The sheet record starts with the stream offset of the sheet's own BOF, unknown until the
    // workbook part is closed. Its place is remembered past the 4-byte record head and filled in
    // below.
    const qsizetype position = wb.size() + 4;
    QByteArray sheet;
    putU32(sheet, 0);
    sheet.append(char(0)).append(char(0)).append(char(6)).append(char(0)).append("Parcel");
    putRecord(wb, 0x0085, sheet);
    putRecord(wb, 0x000A, {});
    const quint32 at = quint32(wb.size());
    std::memcpy(wb.data() + position, &at, 4);
    putRecord(wb, 0x0809, bof(0x0010));
    QByteArray dims;
    putU32(dims, 0);
    // The upper bounds in this record are one past the last row and column.
    putU32(dims, quint32(rows));
    putU16(dims, 0);
    putU16(dims, kColumns);
    putU16(dims, 0);
    putRecord(wb, 0x0200, dims);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c)
            putCell(wb, r, c);
    putRecord(wb, 0x000A, {});
    // Fills the last sector. The outer remainder turns a full extra sector into nothing when the
    // size already fits: 10,000 bytes get 2,288 more, making 3 sectors. It also keeps the stream
    // at 4,096 bytes or more, so it stays out of the mini stream.
    wb.append(QByteArray((kSector - wb.size() % kSector) % kSector, '\0'));
    const quint32 wbSectors = quint32(wb.size() / kSector);
    // Sectors: the allocation tables, then the directory, then the stream.
    const quint32 fatSectors = (wbSectors + 2 + kSector / 4 - 1) / (kSector / 4 - 1) + 1;
    // The header has room for 109 allocation table sectors; more would need a chain of extra index
    // sectors, which is not written here.
    if (fatSectors > 109)
        return false;
    // Sector 0 is the one after the header. With 2 table sectors the directory is sector 2 and the
    // stream starts at 3.
    const quint32 dirSector = fatSectors, wbStart = fatSectors + 1;
    QByteArray header;
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(QByteArray(16, '\0'));
    putU16(header, 0x003E);
    putU16(header, 0x0004);
    putU16(header, 0xFFFE);
    // Sizes are given as powers of two: 2^12 = 4,096 for a sector, 2^6 = 64 for a mini sector.
    putU16(header, 12);
    putU16(header, 6);
    header.append(QByteArray(6, '\0'));
    putU32(header, 1); // directory sectors
    putU32(header, fatSectors);
    putU32(header, dirSector);
    putU32(header, 0);
    // Streams shorter than this would have to live in the mini stream.
    putU32(header, 4096);
    putU32(header, 0xFFFFFFFE);
    putU32(header, 0);
    putU32(header, 0xFFFFFFFE);
    putU32(header, 0);
    // The tables lie first in the file, so each one's sector number equals its index.
    for (quint32 s = 0; s < 109; ++s)
        putU32(header, s < fatSectors ? s : 0xFFFFFFFF);
    // The header occupies a whole sector, otherwise every sector offset after it would be shifted.
    header.append(QByteArray(kSector - header.size(), '\0'));
    QByteArray fat;
    for (quint32 s = 0; s < fatSectors; ++s)
        putU32(fat, 0xFFFFFFFD);
    putU32(fat, 0xFFFFFFFE);
    // Each entry names the next sector of the stream: with a start of 3 and 3 sectors, entry 3
    // holds 4, entry 4 holds 5, and entry 5 ends the chain.
    for (quint32 s = 0; s < wbSectors; ++s)
        putU32(fat, s + 1 < wbSectors ? wbStart + s + 1 : 0xFFFFFFFE);
    while (fat.size() < qsizetype(fatSectors) * kSector)
        putU32(fat, 0xFFFFFFFF);
    QByteArray directory = directoryEntry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0)
        + directoryEntry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, wbStart, quint32(wb.size()));
    directory.append(QByteArray(kSector - directory.size(), '\0'));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header + fat + directory + wb) > 0;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 30000;
    QDir().mkpath(QStringLiteral(NUVA_BUILD_DIR "/bench-data"));
    const QString workbook = QStringLiteral(NUVA_BUILD_DIR "/bench-data/parcels-%1.xls").arg(rows);
    // An existing file of the same row count is reused as it is, so after a change to the
    // generator the old one must be deleted to take effect.
    if (!QFileInfo::exists(workbook) && !writeWorkbook(workbook, rows)) {
        std::fprintf(stderr, "workbook not written\n");
        return 1;
    }
    std::printf("xls_rows=%d\nxls_mb=%.1f\n", rows, QFileInfo(workbook).size() / 1048576.0);
    std::vector<qint64> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const CellBlock block = ReadFirstSheet(workbook);
        runs.push_back(t.elapsed());
        // The block counts rows and columns from 1, the generator from 0: row 30,000 holds the
        // number ending in 29999, and row 2 has kind 1 % 7 + 1 = 2. The checks run after the time
        // is taken.
        if (block.rowCount() != rows || CellToText(block, rows, 1) != QStringLiteral("50:20:0010203:%1").arg(rows - 1)
            || CellToText(block, 2, 2) != QStringLiteral("2")) {
            std::fprintf(stderr, "unexpected block: %d rows, %s\n", block.rowCount(),
                         qPrintable(CellToText(block, rows, 1)));
            return 1;
        }
    }
    // After sorting, the middle of five runs is at index 2 and the fastest at index 0.
    std::sort(runs.begin(), runs.end());
    std::printf("xls_read_ms=%lld\nxls_read_min_ms=%lld\nread_peak_rss_mb=%.0f\n", runs[2], runs[0],
                bench::PeakRssMb());
    return 0;
}
