// Workbooks made to break the readers, as a careless or hostile sender would
// make them: repeated rows and cells, references outside the sheet grid,
// unterminated tags, parts and texts beyond every real workbook, records
// whose length runs past the stream. Each one is read whole and right, or is
// refused early with a Russian message naming the limit; a large one is
// generated here, deflated, piece by piece.
#include <QBuffer>
#include "platform/NumberFormat.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "PeakMemory.h"
#include "ProcessLimits.h"
#include "WorkbookFixtures.h"
#include "excel_import/CellText.h"
#include "excel_import/WorkbookReader.h"
#include "excel_import/XlsCellStream.h"
#include "excel_import/XlsWorkbook.h"

namespace {

const QString kHostile = QStringLiteral(NUVA_TEST_DATA_DIR "/hostile/");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The message of the WorkbookError that reading the file throws; empty when
// it is read.
QString readError(const QString& path, const WorkbookReadOptions& options = {})
{
    try {
        ReadFirstSheet(path, options);
    } catch (const WorkbookError& e) {
        return e.text;
    }
    return {};
}

// A part of count pieces of the same bytes between a head and a tail.
ZipPart repeated(const QString& name, const QByteArray& head, const QByteArray& piece, int count,
                 const QByteArray& tail)
{
    return {name, [=](const std::function<void(const QByteArray&)>& put) {
                put(head);
                for (int i = 0; i < count; ++i)
                    put(piece);
                put(tail);
            }};
}

ZipPart sheetXml(const QByteArray& rows)
{
    return ZipText(QString(), "<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
}

// Office programs write equal consecutive rows and cells once, with a repeat
// count: every repeated row and cell is read with its values, the repeated
// last row included; the empty rows after it up to the end of the grid cost
// nothing, and a note on a cell is not its text.
TEST(HostileWorkbooks, OdsRepeatedRowsAndCellsKeepTheirValues)
{
    const CellBlock b = ReadFirstSheet(kHostile + "repeated_rows.ods");
    EXPECT_EQ(b.rowCount(), 8);
    EXPECT_EQ(b.columnCount(), 4);
    for (int r = 2; r <= 4; ++r) {
        EXPECT_EQ(CellToText(b, r, 1), QStringLiteral("1:2:3:4")) << r;
        EXPECT_EQ(CellToText(b, r, 2), QStringLiteral("12,5")) << r;
        EXPECT_EQ(CellToText(b, r, 3), QStringLiteral("a  b")) << r;
        EXPECT_EQ(CellToText(b, r, 4), QStringLiteral("a  b")) << r;
    }
    EXPECT_EQ(b.kind(5, 1), CellKind::Empty);
    EXPECT_EQ(b.kind(6, 1), CellKind::Empty);
    EXPECT_EQ(CellToText(b, 7, 1), QStringLiteral("7"));
    EXPECT_EQ(CellToText(b, 8, 1), QStringLiteral("7"));
}

// A cell outside XFD1048576, written as a reference or reached by a repeat
// count, is an error of the workbook, told before anything is held for it;
// the grid's last cell itself is read.
TEST(HostileWorkbooks, CellsOutsideTheSheetGridAreAnErrorOfTheWorkbook)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    const QByteArray manyCells = QByteArray("<c><v>1</v></c>").repeated(16385);
    const QByteArray xlsx[] = {
        "<row r=\"1\"><c r=\"A2000000\"><v>1</v></c></row>", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"ZZZZZ1\"><v>1</v></c></row>",   "<row r=\"1\"><c r=\"A2147483648\"><v>1</v></c></row>",
        "<row r=\"2147483648\"><c><v>1</v></c></row>",       "<row r=\"1\">" + manyCells + "</row>",
    };
    for (const QByteArray& rows : xlsx) {
        WriteRawXlsx(path, sheetXml(rows));
        const QString error = readError(path);
        EXPECT_TRUE(error.contains(QStringLiteral("за пределами листа")))
            << rows.left(60).constData() << " " << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    const QString ods = dir.filePath(QStringLiteral("book.ods"));
    const QByteArray value = "<table:table-cell office:value-type=\"float\" office:value=\"1\"";
    const QByteArray odsRows[] = {
        "<table:table-row>" + value + " table:number-columns-repeated=\"1000000000\"/></table:table-row>",
        "<table:table-row table:number-rows-repeated=\"1000000000\">" + value + "/></table:table-row>",
        "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/>" + value + "/></table:table-row>",
    };
    for (const QByteArray& rows : odsRows) {
        WriteRawOds(ods, rows);
        EXPECT_TRUE(readError(ods).contains(QStringLiteral("за пределами листа"))) << rows.constData();
    }

    WriteRawXlsx(path, sheetXml("<row r=\"1048576\"><c r=\"XFD1048576\"><v>5</v></c></row>"));
    CellBlock b = ReadFirstSheet(path);
    EXPECT_EQ(b.rowCount(), 1048576);
    EXPECT_EQ(b.columnCount(), 16384);
    EXPECT_EQ(CellToText(b, 1048576, 16384), QStringLiteral("5"));

    // Empty rows and cells repeated a billion times cost nothing.
    WriteRawOds(ods,
                "<table:table-row>" + value
                    + "/><table:table-cell table:number-columns-repeated=\"1000000000\"/></table:table-row>"
                      "<table:table-row table:number-rows-repeated=\"1000000000\"><table:table-cell "
                      "table:number-columns-repeated=\"1000000000\"/></table:table-row>");
    b = ReadFirstSheet(ods);
    EXPECT_EQ(b.rowCount(), 1);
    EXPECT_EQ(b.columnCount(), 1);
}

// Repeat counts that would fill many millions of cells from a few bytes, and
// a run of spaces longer than a cell holds, are refused.
TEST(HostileWorkbooks, OdsRepeatsAndSpacesAreBounded)
{
    QTemporaryDir dir;
    const QString ods = dir.filePath(QStringLiteral("book.ods"));
    WriteRawOds(ods,
                "<table:table-row table:number-rows-repeated=\"1000000\"><table:table-cell "
                "office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"20\"/>"
                "</table:table-row>");
    EXPECT_TRUE(readError(ods).contains(QStringLiteral("повторы строк и ячеек дают больше")));
    WriteRawOds(ods,
                "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a<text:s "
                "text:c=\"1000000000\"/></text:p></table:table-cell></table:table-row>");
    EXPECT_TRUE(readError(ods).contains(QStringLiteral("длиннее 32767 знаков")));
}

// A small file of many cells or texts (rows each reaching the last column,
// rows repeated, the same long text shared thousands of times) is refused
// once what it holds would pass the block's bound, whatever the format.
TEST(HostileWorkbooks, CellsAndTextsBeyondTheBlocksBoundAreRefused)
{
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("book.xlsx"));
    const QString ods = dir.filePath(QStringLiteral("book.ods"));
    const int rows = int(CellBlock::kMaxBytes / (16384 * 8)) + 10;
    QByteArray wide;
    for (int r = 1; r <= rows; ++r)
        wide += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>1</v></c></row>";
    WriteRawXlsx(xlsx, sheetXml(wide));
    const QString bound = QStringLiteral("больше %1 МБ").arg(CellBlock::kMaxBytes / (1024 * 1024));
    QString error = readError(xlsx);
    EXPECT_TRUE(error.contains(bound) && error.contains(xlsx)) << error.toStdString();

    WriteRawOds(ods, "<table:table-row table:number-rows-repeated=\"" + QByteArray::number(rows)
                         + "\"><table:table-cell table:number-columns-repeated=\"16383\"/><table:table-cell "
                           "office:value-type=\"float\" office:value=\"1\"/></table:table-row>");
    error = readError(ods);
    EXPECT_TRUE(error.contains(bound)) << error.toStdString();

    const QByteArray text = "<si><t>" + QByteArray(32767, 'a') + "</t></si>";
    WriteRawXlsx(xlsx, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
                 repeated(QString(), "<sst>", text, int(CellBlock::kMaxBytes / (32767 * 2)) + 10, "</sst>"));
    error = readError(xlsx);
    EXPECT_TRUE(error.contains(bound)) << error.toStdString();
}

// An error value of a workbook's own in every cell (an answer of a broken
// reading program, a code an .xlsx names) is held once and counted like a
// text: codes without end pass the block's bound as texts do.
TEST(HostileWorkbooks, ErrorCodesCountAgainstTheBlocksBound)
{
    CellBlock b;
    const QString code = QString(16384, u'#');
    const int enough = int(CellBlock::kMaxBytes / (code.size() * 2)) + 10;
    int row = 0;
    try {
        for (; row < enough; ++row)
            b.setError(row, 0, code + QString::number(row));
    } catch (const CellBlockFull& full) {
        EXPECT_TRUE(full.cause.contains(QStringLiteral("лист слишком велик"))) << full.cause.toStdString();
    }
    EXPECT_LT(row, enough);
    EXPECT_EQ(b.text(1, 1), code + u'0');
}

// An unterminated comment or tag is searched on, never again from its start,
// and refused once it is longer than any real one: 64 MB of it end at 4 MB.
TEST(HostileWorkbooks, AnUnterminatedTagOrCommentIsRefusedEarly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    const QByteArray head = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const QByteArray piece(1 << 20, 'x');
    for (const QByteArray& opening : {QByteArray("<!--"), QByteArray("<c r=\"A2\" x=\""), QByteArray("<c r=\"A2\"")}) {
        WriteRawXlsx(path, repeated(QString(), head + opening, piece, 64, QByteArray()));
        const QString error = readError(path);
        EXPECT_TRUE(error.contains(QStringLiteral("длиннее 4 МБ")))
            << opening.constData() << " " << error.toStdString();
    }
}

// Отмена is looked at with every piece of the sheet, not only at row starts:
// a single row of 40 MB is left at once.
TEST(HostileWorkbooks, CancelIsSeenInsideOneLongRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    WriteRawXlsx(path,
                 repeated(QString(), "<worksheet><sheetData><row r=\"1\">", QByteArray(1 << 20, ' '), 40,
                          "<c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"));
    int asked = 0;
    WorkbookReadOptions options;
    options.canceled = [&asked] { return ++asked >= 3; };
    EXPECT_THROW(ReadFirstSheet(path, options), WorkbookCanceled);
    EXPECT_LE(asked, 3);
}

// Parts read whole (here the styles) end at 32 MB; a cell text, however it is
// written, ends at the formats' own 32,767 characters, which are read.
TEST(HostileWorkbooks, PartsAndCellTextsHaveLimits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    const ZipPart oneCell = sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    const auto inlineText = [](int n) {
        return sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + QByteArray(n, 'a')
                        + "</t></is></c></row>");
    };
    const auto sharedText
        = [](const QByteArray& text) { return ZipText(QString(), "<sst><si><t>" + text + "</t></si></sst>"); };
    const struct {
        const char* what;
        ZipPart sheet;
        std::optional<ZipPart> strings;
        std::optional<ZipPart> styles;
        const char* error;
    } cases[] = {
        {"styles", oneCell, sharedText("a"),
         repeated(QString(), "<styleSheet>", QByteArray(1 << 20, ' '), 40, "</styleSheet>"),
         "часть книги «xl/styles.xml» больше 32 МБ"},
        {"value",
         repeated(QString(), "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>", QByteArray(1 << 20, '1'), 4,
                  "</v></c></row></sheetData></worksheet>"),
         {},
         {},
         "текст ячейки длиннее 32767 знаков"},
        {"inline", inlineText(32768), {}, {}, "текст ячейки длиннее 32767 знаков"},
        {"shared", oneCell, sharedText(QByteArray(40000, 'b')), {}, "текст ячейки длиннее 32767 знаков"},
        {"entities", oneCell, sharedText(QByteArray("&amp;").repeated(32768)), {}, "текст ячейки длиннее 32767 знаков"},
        {"longest", inlineText(32767), {}, {}, ""},
    };
    for (const auto& c : cases) {
        WriteRawXlsx(path, c.sheet, c.strings, c.styles);
        const QString error = readError(path);
        if (*c.error == 0) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(ReadFirstSheet(path).text(1, 1).size(), 32767);
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.what << " " << error.toStdString();
        }
    }
}

// The stored formula results of an .xls: a FORMULA record or the STRING
// record of a text result whose length runs past the workbook stream, or is
// too short for what it holds, is an error of the workbook (it was read past
// the buffer).
TEST(HostileWorkbooks, XlsRecordsAreCheckedAgainstTheStream)
{
    QFile f(QStringLiteral(NUVA_SOURCE_DIR "/tests/excel_import/data/fixture.xls"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    // The workbook stream lies in one run of sectors from 512 on; its records
    // are walked to the first sheet's FORMULA record.
    const auto u16 = [&](qsizetype at) { return int(quint8(file[at]) | (quint8(file[at + 1]) << 8)); };
    qsizetype formula = -1;
    for (qsizetype at = 512, bofs = 0; at + 4 <= file.size(); at += 4 + u16(at + 2)) {
        bofs += u16(at) == 0x0809;
        if (bofs == 2 && u16(at) == 0x0006) {
            formula = at;
            break;
        }
    }
    ASSERT_GT(formula, 0);
    const auto formulaResults = [](QByteArray bytes, CellBlock& block) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        CellBlockSink sink(block);
        return ReadXlsFormulaResults(buffer, sink);
    };
    CellBlock untouched;
    EXPECT_EQ(formulaResults(file, untouched), QString());
    EXPECT_EQ(CellToText(untouched, 5, 6), QStringLiteral("3"));
    const qsizetype next = formula + 4 + u16(formula + 2);
    const auto setU16 = [](QByteArray& b, qsizetype at, int v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    const auto textResult = [&](int length) {
        QByteArray b = file;
        b[formula + 4 + 6] = 0; // a text result: its text follows in a STRING record
        setU16(b, formula + 4 + 12, 0xFFFF);
        setU16(b, next, 0x0207);
        setU16(b, next + 2, length);
        return b;
    };
    QByteArray longFormula = file;
    setU16(longFormula, formula + 2, 0xFFF0);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* record;
    } cases[] = {
        {"formula past the stream", longFormula, "FORMULA"},
        {"string past the stream", textResult(0xFFF0), "STRING"},
        {"string of 1 byte", textResult(1), "STRING"},
        {"string of no bytes", textResult(0), "STRING"},
    };
    for (const auto& c : cases) {
        CellBlock b;
        const QString error = formulaResults(c.bytes, b);
        EXPECT_TRUE(error.contains(QLatin1String(c.record))) << c.what << " " << error.toStdString();
    }
}


// .xls workbooks of a few kilobytes whose records make freexl allocate
// gigabytes: sheets declaring large grids, a 10-byte dimensions record in a
// BIFF8 workbook (freexl reads its 32-bit layout, the columns from the bytes
// the record before left), a Workbook stream whose directory entry is not
// marked as a stream (freexl reads it all the same), sheets without a
// dimensions record sized by one far cell. Each is refused before freexl
// opens it, naming the sheet and what it declares; a value cell outside its
// sheet's declared grid (freexl then gives no sheet at all) is named as the
// cause; workbooks within the bound are read.
TEST(HostileWorkbooks, XlsSheetsAreSizedAsFreexlSizesThem)
{
    using D = XlsFixture::Dimensions;
    using C = XlsFixture::Cell;
    const QString wide = QStringLiteral("лист \"Лист%1\" объявляет %2 строк × %3 столбцов");
    const QString byCells = QStringLiteral("лист \"Лист1\" без записи размеров занимает ячейками 65536 строк × 256");
    const QString outside
        = QStringLiteral("на листе \"Лист1\" ячейка в строке %1, столбце %2 лежит за пределами размеров, которые "
                         "объявляет лист (1000 строк × 20 столбцов)");
    const struct {
        const char* what;
        XlsFixture book;
        QString refusal; // empty: read
    } cases[] = {
        {"8 grids", {8, 65536, 256}, wide.arg(1).arg(65536).arg(256)},
        {"16 grids", {16, 65536, 256}, wide.arg(1).arg(65536).arg(256)},
        {"2 grids past the bound", {2, 65536, 100}, wide.arg(2).arg(65536).arg(100)},
        {"2 grids at the bound", {2, 65536, 64}, {}},
        {"3 small grids", {3, 1000, 20}, {}},
        {"4 short records", {4, 65535, 255, D::Short}, wide.arg(1).arg(65535).arg(255)},
        {"16 short records", {16, 65535, 255, D::Short}, wide.arg(1).arg(65535).arg(255)},
        {"short record, small", {3, 1000, 20, D::Short}, {}},
        {"8 grids, plain entry", {8, 65536, 256, D::Wide, 0}, wide.arg(1).arg(65536).arg(256)},
        {"8 grids, storage entry", {8, 65536, 256, D::Wide, 1}, wide.arg(1).arg(65536).arg(256)},
        {"small grids, plain entry", {3, 1000, 20, D::Wide, 0}, {}},
        {"4 far cells", {4, 0, 0, D::None, 2, 65535, 255}, byCells},
        {"8 far cells", {8, 0, 0, D::None, 2, 65535, 255}, byCells},
        {"1 near cell", {1, 0, 0, D::None, 2, 999, 19}, {}},
        {"2 near cells", {2, 0, 0, D::None, 2, 999, 19}, QStringLiteral("лист \"Лист1\" не объявляет своих размеров")},
        {"cell below the grid", {1, 1000, 20, D::Wide, 2, 1000, 5}, outside.arg(1001).arg(6)},
        {"cell right of the grid", {1, 1000, 20, D::Wide, 2, 5, 20}, outside.arg(6).arg(21)},
        {"cell right of the grid in row 1", {1, 1000, 20, D::Wide, 2, 0, 20}, outside.arg(1).arg(21)},
        {"RK cell below the grid", {1, 1000, 20, D::Wide, 2, 1000, 5, C::Rk}, outside.arg(1001).arg(6)},
        {"MULRK ending right of the grid", {1, 1000, 20, D::Wide, 2, 5, 20, C::MulRk}, outside.arg(6).arg(21)},
        {"MULRK ending in the grid", {1, 1000, 20, D::Wide, 2, 5, 19, C::MulRk}, {}},
        {"RK far cell", {2, 0, 0, D::None, 2, 65535, 255, C::Rk}, byCells},
        {"last cell of the grid", {1, 1000, 20, D::Wide, 2, 999, 19}, {}},
        // The stream under the names freexl takes: any case, and "Book" (BIFF5,
        // or beside an empty "Workbook"); BIFF5 names in the book's code page.
        {"stream named in capitals", {8, 65536, 256, D::Wide, 2, -1, -1, C::Number, false, "WORKBOOK"},
         wide.arg(1).arg(65536).arg(256)},
        {"BIFF5 book", {3, 1000, 20, D::Wide, 2, -1, -1, C::Number, true}, {}},
        {"BIFF5 grids", {8, 65535, 255, D::Wide, 2, -1, -1, C::Number, true}, wide.arg(1).arg(65535).arg(255)},
        {"BIFF5 cell outside", {1, 1000, 20, D::Wide, 2, 1000, 5, C::Number, true}, outside.arg(1001).arg(6)},
        {"Book beside an empty Workbook", {8, 65536, 256, D::Wide, 2, -1, -1, C::Number, false, "Book", true},
         wide.arg(1).arg(65536).arg(256)},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.what) + QStringLiteral(".xls"));
        WriteXlsFixture(path, c.book);
        QString outcome;
        try {
            outcome = QStringLiteral("read ") + CellToText(ReadFirstSheet(path), 1, 1);
        } catch (const WorkbookError& e) {
            outcome = e.text;
        }
        if (c.refusal.isEmpty())
            EXPECT_EQ(outcome.toStdString(), "read 1") << c.what;
        else
            EXPECT_TRUE(outcome.contains(c.refusal) && outcome.contains(path)) << c.what << ": " << outcome.toStdString();
    }
}

// Whatever the records declare, the read takes no more memory than it is
// given: a workbook within the declared bound but beyond the memory of its
// read is refused naming the sheet that takes most, and the program that
// asked stays as it was.
TEST(HostileWorkbooks, XlsReadBeyondItsMemoryIsRefused)
{
    // AddressSanitizer's allocator ends the reading program instead of
    // failing the allocation the bound refuses: the bound is checked by the
    // build without it.
    if (kAddressSanitizer)
        GTEST_SKIP() << "an address-space bound cannot be checked under AddressSanitizer";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    WriteXlsFixture(path, {2, 65536, 64});
    try {
        ReadXlsFirstSheet(path, {}, {.memoryMb = 100});
        ADD_FAILURE() << "read";
    } catch (const WorkbookError& e) {
        EXPECT_TRUE(e.text.contains(QStringLiteral("для чтения книги не хватает памяти: на чтение книги .xls отводится "
                                                   "100 МБ, больше всех ячеек занимает лист \"Лист1\" (65536 строк × "
                                                   "64 столбца)")))
            << e.text.toStdString();
    }
    EXPECT_EQ(CellToText(ReadXlsFirstSheet(path, {}, {.memoryMb = 200}), 1, 1), QStringLiteral("1"));
}

// Отмена ends the reading program at once: the read is left and no process
// of it remains. The cancel comes while the read is held after the reading
// program has started, so it never races the read.
TEST(HostileWorkbooks, XlsReadIsLeftOnCancel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    WriteXlsFixture(path, {2, 65536, 64});
    bool canceled = false, held = false;
    XlsReadStartedHook() = [&](const std::function<bool()>&) {
        held = true;
        canceled = true; // the user presses Отмена
    };
    WorkbookReadOptions options;
    options.canceled = [&canceled] { return canceled; };
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(ReadFirstSheet(path, options), WorkbookCanceled);
    XlsReadStartedHook() = {};
    EXPECT_TRUE(held);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // no child, ended or not
}

// What reading the .xls through ReadXlsFirstSheet said: its refusal, or
// "read <A1>".
QString xlsOutcome(const QString& path, const XlsReadBounds& bounds = {})
{
    try {
        return QStringLiteral("read ") + CellToText(ReadXlsFirstSheet(path, {}, bounds), 1, 1);
    } catch (const WorkbookError& e) {
        return e.text;
    } catch (const CellBlockFull& full) {
        return full.cause;
    }
}

// Each refusal of an .xls says its own cause: a stream declaring more than
// the file holds (a 2,560-byte book whose last sector's chain points to
// itself: freexl would read its cells round that loop for good), a shared-string table declaring more strings than the book holds, a
// formula outside the sheet, a locked book, a file of another kind, a book
// without sheets. Each is told at once, not after a long read.
TEST(HostileWorkbooks, XlsRefusalsSayTheirCause)
{
    const XlsFixture book{1, 10, 30};
    XlsFixture looping = book;
    looping.declaredSize = 0xFFFFFFFF;
    looping.lastSectorLoops = true;
    XlsFixture strings = book;
    strings.sharedStrings = 0x7FFFFFFF;
    XlsFixture formula = book;
    formula.formulaColumn = 300;
    XlsFixture locked = book;
    locked.protectedBook = true;
    const struct {
        const char* what;
        std::optional<XlsFixture> book; // none: a file of text
        QString said;
    } cases[] = {
        {"looping stream declaring 4 GB", looping, QStringLiteral("книга повреждена: её поток объявляет 4294967295 байт, а "
                                                                  "весь файл занимает 2560 байт")},
        {"shared strings declaring 2^31", strings, QStringLiteral("таблица общих строк объявляет 2147483647 строк")},
        {"formula outside the sheet", formula,
         QStringLiteral("книга повреждена: формула в ячейке за пределами листа (столбец 301)")},
        {"locked book", locked, QStringLiteral("книга защищена паролем")},
        {"no book", std::nullopt, QStringLiteral("файл повреждён или не является книгой Excel 97-2003 (.xls)")},
        {"no sheets", XlsFixture{0}, QStringLiteral("в книге нет листов.")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.what) + QStringLiteral(".xls"));
        if (c.book) {
            WriteXlsFixture(path, *c.book);
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("name;value\n");
        }
        QElapsedTimer t;
        t.start();
        const QString said = xlsOutcome(path);
        EXPECT_LT(t.elapsed(), 3000) << c.what;
        EXPECT_TRUE(said.contains(c.said)) << c.what << ": " << said.toStdString();
    }
}

namespace {

QString readingProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("nuva_xls_read"));
}

// Whether the child has ended within ms milliseconds (it is reaped).
bool endsWithin(pid_t pid, int ms, int* status = nullptr)
{
    QElapsedTimer t;
    t.start();
    int s = 0;
    while (waitpid(pid, &s, WNOHANG) == 0) {
        if (t.hasExpired(ms))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status)
        *status = s;
    return true;
}


} // namespace

// The reading program ends with the program that started it: killed with
// -9 while the reader waits for its input, the starter leaves no reader
// behind (this test takes the orphan as its own child to see it end). A
// reader whose starter has gone before it could ask for that ends at once.
TEST(HostileWorkbooks, TheReadingProgramEndsWithItsProgram)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const QByteArray program = QFile::encodeName(readingProgram());
    int input[2], output[2], told[2];
    ASSERT_EQ(pipe(input), 0); // never written: the reader waits on it
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(told), 0);
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        char self[24];
        std::snprintf(self, sizeof self, "%d", int(getpid()));
        const pid_t reader = fork();
        if (reader == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            execl(program.constData(), program.constData(), self, "512", "0", "60", nullptr);
            _exit(127);
        }
        (void)!write(told[1], &reader, sizeof reader);
        pause();
        _exit(0);
    }
    close(told[1]);
    pid_t reader = 0;
    ASSERT_EQ(read(told[0], &reader, sizeof reader), ssize_t(sizeof reader));
    // The reader has started and set its bounds.
    QElapsedTimer t;
    t.start();
    while (ProcessLimit(reader, "Max cpu time").first != "60" && !t.hasExpired(5000))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessLimit(reader, "Max cpu time"), std::make_pair(QByteArray("60"), QByteArray("61")));
    kill(starter, SIGKILL);
    WaitForChild(starter, nullptr);
    int status = 0;
    EXPECT_TRUE(endsWithin(reader, 2000, &status)) << "the reader outlived its program";
    kill(reader, SIGKILL);
    WaitForChild(reader, nullptr);

    // Started for a program that is gone already.
    const pid_t orphan = fork();
    if (orphan == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        execl(program.constData(), program.constData(), "1", "512", "0", "60", nullptr);
        _exit(127);
    }
    EXPECT_TRUE(endsWithin(orphan, 2000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    for (int fd : {input[0], input[1], output[0], output[1], told[0]})
        close(fd);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Under a hard address-space limit (ulimit -v, limits.conf "as", systemd
// LimitAS=), which an unprivileged process cannot raise, the reading program
// lowers only its own soft limit and reads the book; the hard limit stays.
// Under a low one (400,000 KB: less than what it has plus the memory it is
// given) it takes the hard limit itself as its bound and still reads.
TEST(HostileWorkbooks, XlsIsReadUnderAHardAddressSpaceLimit)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    WriteXlsFixture(path, {3, 1000, 20});
    const QByteArray program = QFile::encodeName(readingProgram());
    for (const rlim_t kb : {rlim_t(8000000), rlim_t(400000)}) {
        SCOPED_TRACE(kb);
        const rlim_t hard = kb * 1024; // ulimit -v kb
        // The reader started under the limit, reading the book, or waiting on
        // a pipe (its limits are then looked at).
        const auto start = [&](int in, int out) {
            const pid_t pid = fork();
            if (pid == 0) {
                const rlimit limit{hard, hard};
                char parent[24];
                std::snprintf(parent, sizeof parent, "%d", int(getppid()));
                if (setrlimit(RLIMIT_AS, &limit) != 0)
                    _exit(126);
                dup2(in, 0);
                dup2(out, 1);
                execl(program.constData(), program.constData(), parent, "512", "0", "60", nullptr);
                _exit(127);
            }
            return pid;
        };
        QFile book(path);
        ASSERT_TRUE(book.open(QIODevice::ReadOnly));
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        const pid_t reader = start(book.handle(), output[1]);
        close(output[1]);
        CellBlock block;
        CellBlockSink sink(block);
        XlsCellReader cells(sink);
        char buffer[4096];
        for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
            cells.feed(buffer, n);
        close(output[0]);
        int status = 0;
        WaitForChild(reader, &status);
        EXPECT_EQ(cells.state(), XlsCellReader::State::Read) << cells.cause().toStdString() << " status " << status;
        EXPECT_EQ(CellToText(block, 1, 1), QStringLiteral("1"));

        int input[2];
        ASSERT_EQ(pipe(input), 0);
        const pid_t waiting = start(input[0], input[1]);
        // Its bounds are set once its processor time is (after the memory).
        QElapsedTimer t;
        t.start();
        while (ProcessLimit(waiting, "Max cpu time").first != "60" && !t.hasExpired(5000))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto [soft, kept] = ProcessLimit(waiting, "Max address space");
        EXPECT_EQ(kept, QByteArray::number(quint64(hard)));
        if (kb == 8000000)
            EXPECT_LT(soft.toULongLong(), quint64(hard));
        else
            EXPECT_EQ(soft.toULongLong(), quint64(hard));
        kill(waiting, SIGKILL);
        WaitForChild(waiting, nullptr);
        close(input[0]);
        close(input[1]);
    }
}

// An answer of a bounded kind (a date's text, an error code, the cause of a
// refusal) is taken at its longest and refused one byte past it, naming its
// kind and both lengths, before any of it is taken in.
TEST(HostileWorkbooks, AnAnswerIsTakenAtItsBoundAndRefusedPastIt)
{
    struct Counted : XlsCellSink {
        int cells = 0;
        void number(int, int, double) override { ++cells; }
        void text(int, int, const QString&) override { ++cells; }
        void boolean(int, int, bool) override { ++cells; }
        void error(int, int, const QString&) override { ++cells; }
        void dateTime(int, int, const QDateTime&) override { ++cells; }
    };
    const struct {
        const char* what;
        char kind;
        QByteArray head; // after the kind, before the length
        quint32 longest;
    } cases[] = {
        {"текст даты", 'D', QByteArray(6, '\0') + char(XlsDateTime), 32},
        {"код ошибки", 'R', QByteArray(6, '\0'), 16},
        {"причина отказа", 'X', {}, 4096 * 3},
    };
    for (const auto& c : cases) {
        for (const quint32 length : {c.longest, c.longest + 1}) {
            QByteArray frames = c.kind + c.head;
            frames.append(reinterpret_cast<const char*>(&length), 4);
            frames += QByteArray(qsizetype(length), '1');
            if (c.kind != 'X')
                frames += 'K';
            Counted sink;
            XlsCellReader reader(sink);
            reader.feed(frames.constData(), frames.size());
            const std::string label = std::string(c.what) + " of " + std::to_string(length);
            if (length == c.longest) {
                EXPECT_EQ(reader.state(), c.kind == 'X' ? XlsCellReader::State::Refused : XlsCellReader::State::Read)
                    << label << ": " << reader.cause().toStdString();
                EXPECT_EQ(sink.cells, c.kind == 'X' ? 0 : 1) << label;
            } else {
                EXPECT_EQ(reader.state(), XlsCellReader::State::Broken) << label;
                EXPECT_EQ(reader.cause(), QStringLiteral("%1 длиной %2, а их длина не больше %3")
                                              .arg(QString::fromUtf8(c.what))
                                              .arg(BytesText(length))
                                              .arg(BytesAfterBoundText(c.longest)))
                    << label;
                EXPECT_EQ(sink.cells, 0) << label;
            }
        }
    }
}

// Under a hard processor-time limit below the read's bound (ulimit -t), the
// reading program sets its soft limit a second below the hard one, so that
// SIGXCPU still ends it; and an end by SIGKILL once its time was up (a hard
// limit of one second gives no other) is told as the time, not as a want of
// memory.
TEST(HostileWorkbooks, AHardProcessorTimeLimitIsToldAsTime)
{
    QTemporaryDir dir;
    const QByteArray program = QFile::encodeName(readingProgram());
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0); // never written: the reader waits on it
    ASSERT_EQ(pipe(output), 0);
    const pid_t waiting = fork();
    if (waiting == 0) {
        const rlimit cpu{30, 30};
        char parent[24];
        std::snprintf(parent, sizeof parent, "%d", int(getppid()));
        if (setrlimit(RLIMIT_CPU, &cpu) != 0)
            _exit(126);
        dup2(input[0], 0);
        dup2(output[1], 1);
        execl(program.constData(), program.constData(), parent, "512", "0", "60", nullptr);
        _exit(127);
    }
    QElapsedTimer t;
    t.start();
    while (ProcessLimit(waiting, "Max cpu time").first != "29" && !t.hasExpired(5000))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessLimit(waiting, "Max cpu time"), std::make_pair(QByteArray("29"), QByteArray("30")));
    kill(waiting, SIGKILL);
    WaitForChild(waiting, nullptr);
    for (int fd : {input[0], input[1], output[0], output[1]})
        close(fd);

    // A stand-in that spins until the hard limit of 2 s ends it with SIGKILL:
    // the read, under that limit, says its time (a second below it) was up.
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    WriteXlsFixture(path, {1, 10, 10});
    const QString spinner = dir.filePath(QStringLiteral("spinner"));
    {
        QFile f(spinner);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nwhile :; do :; done\n");
    }
    ASSERT_EQ(chmod(QFile::encodeName(spinner).constData(), 0755), 0);
    const QByteArray said = QByteArray::fromStdString(MadeInAChild([&] {
        const rlimit cpu{2, 2};
        if (setrlimit(RLIMIT_CPU, &cpu) != 0)
            return std::string("no limit");
        return xlsOutcome(path, {.program = spinner}).toStdString();
    }));
    EXPECT_TRUE(said.contains("чтение книги .xls прервано: оно заняло больше 1 с процессорного времени"))
        << said.toStdString();
}

// A reading program that answers wrongly (a replaced or broken one, here
// shell scripts standing in for it) is held to the bounds: an answer longer
// than its kind allows is refused before it is taken in, texts count against
// the block's bound, a reader that says nothing is left after the wait's
// deadline, one ended by its processor-time bound or one that cannot be
// started says so. The program's memory stays within the block's bound.
TEST(HostileWorkbooks, AReadingProgramIsHeldToItsBounds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    WriteXlsFixture(path, {1, 10, 10});
    // A frame's head: its kind, row 0 and column 0 (and for a date its kind), then 8 MB.
    const QByteArray eightMb = "printf '\\000\\000\\200\\000'; head -c 8388608 /dev/zero";
    const auto forty = [](const QByteArray& frame) {
        return "i=0; while [ $i -lt 40 ]; do " + frame + "; i=$((i+1)); done";
    };
    const struct {
        const char* what;
        QByteArray script; // empty: no program at all
        int mode;
        XlsReadBounds bounds;
        QString said;
    } cases[] = {
        {"error codes of 8 MB", forty("printf 'R\\000\\000\\000\\000\\000\\000'; " + eightMb), 0755, {},
         QStringLiteral("прислала неверные данные: код ошибки длиной 8388608 байт")},
        {"causes of 8 MB", "printf 'X'; " + eightMb, 0755, {},
         QStringLiteral("прислала неверные данные: причина отказа длиной 8388608 байт")},
        {"dates of 8 MB", forty("printf 'D\\000\\000\\000\\000\\000\\000\\000'; " + eightMb), 0755, {},
         QStringLiteral("прислала неверные данные: текст даты длиной 8388608 байт")},
        {"texts of 8 MB",
         "head -c 8388608 /dev/zero | tr '\\000' a >\"$0.text\"; "
             + forty("printf 'T\\000\\000\\000\\000\\000\\000\\000\\000\\200\\000'; cat \"$0.text\""),
         0755, {}, QStringLiteral("лист слишком велик")},
        {"silent", "exec sleep 600", 0755, {.waitSeconds = 1},
         QStringLiteral("программа чтения книг .xls не ответила за 1 с: чтение прервано")},
        {"out of processor time", "ulimit -c 0; kill -XCPU $$", 0755, {.cpuSeconds = 7},
         QStringLiteral("оно заняло больше 7 с процессорного времени")},
        {"not executable", "printf K", 0644, {}, QStringLiteral("не запускается: нет прав на её выполнение")},
        {"missing", {}, 0, {}, QStringLiteral("не найдена программа чтения книг .xls")},
    };
    for (const auto& c : cases) {
        const QString program = dir.filePath(QString::fromUtf8(c.what));
        if (!c.script.isEmpty()) {
            QFile f(program);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n" + c.script + "\n");
            f.close();
            ASSERT_EQ(chmod(QFile::encodeName(program).constData(), mode_t(c.mode)), 0);
        }
        XlsReadBounds bounds = c.bounds;
        bounds.program = program;
        StartNewMemoryPeak();
        const qint64 peakBefore = PeakMemoryMb();
        QElapsedTimer t;
        t.start();
        const QString said = xlsOutcome(path, bounds);
        EXPECT_TRUE(said.contains(c.said)) << c.what << ": " << said.left(300).toStdString();
        // Under AddressSanitizer freed blocks wait in its quarantine and every
        // copy is checked: the time and memory bounds are the plain build's.
        // What each read ended by is told by what it said; the time is a net
        // far from both sides: a read that waited for the silent program
        // takes its ten minutes, a loaded machine pipes the 256 MB of texts
        // in half a minute.
        if (!kAddressSanitizer) {
            EXPECT_LT(t.elapsed(), 120000) << c.what;
            EXPECT_LT(PeakMemoryMb() - peakBefore, CellBlock::kMaxBytes / (1024 * 1024) + 64) << c.what;
        }
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << c.what; // nothing of it is left
    }
}

} // namespace
