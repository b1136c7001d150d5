// Workbooks made to break the readers, as a careless or hostile sender would
// make them: repeated rows and cells, references outside the sheet grid,
// unterminated tags, parts and texts beyond every real workbook, records
// whose length runs past the stream. Each one is read whole and right, or is
// refused early with a Russian message naming the limit; a large one is
// generated here, deflated, piece by piece.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

#include "WorkbookFixtures.h"
#include "excel_import/CellText.h"
#include "excel_import/WorkbookReader.h"
#include "excel_import/XlsFormulaResults.h"

namespace {

const QString kHostile = QStringLiteral(NUVA_TEST_DATA_DIR "/hostile/");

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
    CellBlock untouched;
    EXPECT_EQ(ReadXlsFormulaResults(file, untouched), QString());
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
        const QString error = ReadXlsFormulaResults(c.bytes, b);
        EXPECT_TRUE(error.contains(QLatin1String(c.record))) << c.what << " " << error.toStdString();
    }
}


// A figure of /proc/self/status in kB.
qint64 statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

// An .xls of small size whose sheets declare large grids: freexl would
// allocate every declared grid when it opens the workbook, so the grids of
// all sheets together are bounded and a workbook beyond the bound is refused
// before, naming the sheet that crosses it and the size it declares.
TEST(HostileWorkbooks, XlsDeclaredGridsAreBoundedBeforeTheWorkbookIsOpened)
{
    QTemporaryDir dir;
    const struct {
        int sheets;
        quint32 rows;
        quint16 columns;
        const char* refusedSheet; // none: read
    } cases[] = {
        {8, 65536, 256, "Лист1"},
        {16, 65536, 256, "Лист1"},
        {2, 65536, 100, "Лист2"},
        {2, 65536, 64, nullptr}, // up to the bound, the first sheet is read
        {3, 1000, 20, nullptr},
    };
    for (const auto& c : cases) {
        const QString what = QStringLiteral("%1 x %2 x %3").arg(c.sheets).arg(c.rows).arg(c.columns);
        const QString path = dir.filePath(what + QStringLiteral(".xls"));
        WriteDeclaredGridXls(path, c.sheets, c.rows, c.columns);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::vector<XlsDeclaredSheet> declared = ReadXlsDeclaredSheets(f.readAll());
        ASSERT_EQ(int(declared.size()), c.sheets) << what.toStdString();
        EXPECT_EQ(declared.back().name, QStringLiteral("Лист%1").arg(c.sheets));
        EXPECT_EQ(declared.back().cells, qint64(c.rows) * c.columns);

        // Read in a child under an address-space limit of 300 MB above what
        // it holds already: the read ends in its outcome, never out of memory.
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            const qint64 before = statusKb("VmSize");
            const rlimit limit{rlim_t(before + 300 * 1024) * 1024, RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &limit);
            QString outcome;
            try {
                const CellBlock block = ReadFirstSheet(path);
                outcome = QStringLiteral("read ") + CellToText(block, 1, 1);
            } catch (const WorkbookError& e) {
                outcome = e.text;
            } catch (...) {
                outcome = QStringLiteral("failed");
            }
            const QByteArray line = outcome.toUtf8() + '\n'
                + QByteArray::number((statusKb("VmPeak") - before) / 1024) + '\n';
            (void)!write(pipeEnds[1], line.constData(), size_t(line.size()));
            _exit(0);
        }
        close(pipeEnds[1]);
        QByteArray answer;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, qsizetype(n));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        const QList<QByteArray> lines = answer.split('\n');
        ASSERT_GE(lines.size(), 2) << what.toStdString();
        const QString outcome = QString::fromUtf8(lines[0]);
        std::printf("%s: peak %s MB above the start\n", what.toUtf8().constData(), lines[1].constData());
        if (c.refusedSheet) {
            EXPECT_TRUE(outcome.contains(QStringLiteral("лист \"%1\" объявляет 65536 строк × %2 столбцов")
                                             .arg(QString::fromUtf8(c.refusedSheet))
                                             .arg(c.columns)))
                << what.toStdString() << ": " << outcome.toStdString();
        } else {
            EXPECT_EQ(outcome, QStringLiteral("read 1")) << what.toStdString();
        }
    }
}

} // namespace
