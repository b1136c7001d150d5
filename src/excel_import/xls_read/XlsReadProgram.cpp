// nuva_xls_read: reads the first sheet of the .xls workbook given as its
// standard input (opened by the program that started it) and writes its
// cells to its standard output (XlsCellStream.h).
//   nuva_xls_read <pid of its starter> <memory in MB> <rows to read, 0: all> <processor seconds>
// freexl allocates what the workbook's records declare when it opens it, and
// follows the chains of sectors they name, so the whole read runs here, in a
// process of its own whose address space is held to what it had at the
// start plus the memory given (never above the hard limit it was given), and
// whose processor time is bounded: however the workbook is made, the read
// ends in its cells, its refusal or the end of this process, and the program
// that asked for it never holds more than the cells. It ends with that
// program: a read nobody waits for is not finished.
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <freexl.h>
#include <new>
#include <unistd.h>

#include "excel_import/XlsCellStream.h"
#include "excel_import/XlsRecords.h"
#include "platform/NumberFormat.h"
#include "platform/ReadingProgram.h"

namespace {

class XlsHandle {
public:
    ~XlsHandle() { freexl_close(handle); }
    const void* handle = nullptr;
};

QString freexlCause(int rc)
{
    switch (rc) {
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("недостаточно памяти");
    default:
        return QStringLiteral("файл повреждён или не является книгой Excel 97-2003 (.xls), код %1").arg(rc);
    }
}

// The sheet whose grid is largest, as a clause of a message; empty when no
// sheet declares any.
// A sheet's grid: "2 строки × 21 столбец".
QString gridText(qint64 rows, qint64 columns)
{
    return CountText(rows, QStringLiteral("строка"), QStringLiteral("строки"), QStringLiteral("строк"))
        + QStringLiteral(" × ")
        + CountText(columns, QStringLiteral("столбец"), QStringLiteral("столбца"), QStringLiteral("столбцов"));
}

QString largestSheet(const std::vector<XlsDeclaredSheet>& sheets)
{
    const XlsDeclaredSheet* largest = nullptr;
    for (const XlsDeclaredSheet& s : sheets)
        if (s.cells > 0 && (!largest || s.cells > largest->cells))
            largest = &s;
    if (!largest)
        return {};
    return QStringLiteral(", больше всех ячеек занимает лист \"%1\" (%2)").arg(largest->name, gridText(largest->rows, largest->columns));
}

QString memoryCause(qint64 memoryMb, const std::vector<XlsDeclaredSheet>& sheets)
{
    return QStringLiteral("для чтения книги не хватает памяти: на чтение книги .xls отводится %1 МБ%2")
        .arg(QString::number(memoryMb), largestSheet(sheets));
}

// What the sheets' records tell against the workbook before freexl opens it:
// grids beyond the bound, a value cell outside its sheet's declared grid
// (freexl then gives no sheet at all). Empty when nothing.
QString declaredCause(const std::vector<XlsDeclaredSheet>& sheets)
{
    qint64 total = 0;
    for (const XlsDeclaredSheet& sheet : sheets) {
        total += sheet.cells;
        if (total > kMaxXlsDeclaredCells)
            return (sheet.sizedByCells
                        ? QStringLiteral("лист \"%1\" без записи размеров занимает ячейками %2, "
                                         "а все листы книги .xls вместе могут занимать не больше %3")
                        : QStringLiteral("лист \"%1\" объявляет %2, а все листы книги .xls "
                                         "вместе могут объявлять не больше %3"))
                .arg(sheet.name, gridText(sheet.rows, sheet.columns),
                     CountText(kMaxXlsDeclaredCells, QStringLiteral("ячейки"), QStringLiteral("ячеек"),
                               QStringLiteral("ячеек")));
    }
    for (const XlsDeclaredSheet& sheet : sheets)
        if (sheet.outsideRow >= 0)
            return QStringLiteral("на листе \"%1\" ячейка в строке %2, столбце %3 лежит за пределами размеров, "
                                  "которые объявляет лист (%4)")
                .arg(sheet.name, QString::number(sheet.outsideRow + 1), QString::number(sheet.outsideColumn + 1),
                     gridText(sheet.rows, sheet.columns));
    return {};
}

// freexl gives no sheet of a workbook of several sheets where one does not
// declare its grid.
QString noSheetCause(const std::vector<XlsDeclaredSheet>& sheets)
{
    for (const XlsDeclaredSheet& sheet : sheets)
        if (sheet.sizedByCells)
            return QStringLiteral("в книге нет листов, которые можно прочитать: лист \"%1\" не объявляет своих "
                                  "размеров (в нём нет записи размеров)")
                .arg(sheet.name);
    return QStringLiteral("в книге нет листов");
}

void sendCell(XlsCellWriter& out, int row, int col, const FreeXL_CellValue& v)
{
    switch (v.type) {
    case FREEXL_CELL_INT:
        out.number(row, col, v.value.int_value);
        break;
    case FREEXL_CELL_DOUBLE:
        out.number(row, col, v.value.double_value);
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        out.textUtf8(row, col, v.value.text_value, qsizetype(std::strlen(v.value.text_value)));
        break;
    case FREEXL_CELL_DATE:
        out.date(row, col, XlsDate, v.value.text_value);
        break;
    case FREEXL_CELL_DATETIME:
        out.date(row, col, XlsDateTime, v.value.text_value);
        break;
    case FREEXL_CELL_TIME:
        out.date(row, col, XlsTime, v.value.text_value);
        break;
    default:
        break;
    }
}

// The read itself: the cells go out as they are read; the cause of a refusal
// is returned (empty when the sheet was read whole).
QString readSheet(QFile& file, XlsCellWriter& out, qint64 memoryMb, int maxRows)
{
    if (const QString cause = XlsStreamCause(file); !cause.isEmpty())
        return cause;
    const std::vector<XlsDeclaredSheet> sheets = ReadXlsDeclaredSheets(file);
    if (const QString cause = declaredCause(sheets); !cause.isEmpty())
        return cause;
    XlsHandle xls;
    errno = 0;
    const int rc = freexl_open("/proc/self/fd/0", &xls.handle);
    const bool outOfMemory = errno == ENOMEM;
    if (rc != FREEXL_OK)
        return outOfMemory || rc == FREEXL_INSUFFICIENT_MEMORY ? memoryCause(memoryMb, sheets) : freexlCause(rc);
    unsigned int locked = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &locked) == FREEXL_OK && locked == FREEXL_BIFF_OBFUSCATED)
        return QStringLiteral("книга защищена паролем");
    unsigned int count = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
        return outOfMemory ? memoryCause(memoryMb, sheets) : noSheetCause(sheets);
    if (const int selected = freexl_select_active_worksheet(xls.handle, 0); selected != FREEXL_OK)
        return freexlCause(selected);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (const int sized = freexl_worksheet_dimensions(xls.handle, &rows, &columns); sized != FREEXL_OK)
        return QStringLiteral("не определены размеры листа (код %1)").arg(sized);
    if (maxRows > 0 && rows > unsigned(maxRows))
        rows = unsigned(maxRows);
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(xls.handle, r, c, &v) == FREEXL_OK)
                sendCell(out, int(r), int(c), v);
        }
    if (const QString damage = ReadXlsFormulaResults(file, out, maxRows); !damage.isEmpty())
        return QStringLiteral("книга повреждена: %1").arg(damage);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: nuva_xls_read <starter pid> <memory MB> <rows> <processor seconds> < book.xls\n");
        return 2;
    }
    // Numbers of the command line, read as the program reads every number.
    long long memoryAsked = 0, parentPid = 0;
    int maxRows = 0, seconds = 0;
    FromCharsC(argv[1], argv[1] + std::strlen(argv[1]), parentPid);
    FromCharsC(argv[2], argv[2] + std::strlen(argv[2]), memoryAsked);
    FromCharsC(argv[3], argv[3] + std::strlen(argv[3]), maxRows);
    FromCharsC(argv[4], argv[4] + std::strlen(argv[4]), seconds);
    if (!EndWithStartingProgram(parentPid))
        return 3;
    XlsCellWriter out(1);
    QString cause;
    const qint64 memoryMb = BoundReadingProgram(memoryAsked, seconds, XlsReadingProgramTexts(), &cause);
    if (memoryMb <= 0) {
        out.refuse(cause);
        return 0;
    }
    QFile file;
    std::vector<XlsDeclaredSheet> none;
    try {
        if (!file.open(STDIN_FILENO, QIODevice::ReadOnly))
            out.refuse(QStringLiteral("файл не прочитан"));
        else if (const QString refusal = readSheet(file, out, memoryMb, maxRows); !refusal.isEmpty())
            out.refuse(refusal);
        else
            out.done();
    } catch (const std::bad_alloc&) {
        out.refuse(memoryCause(memoryMb, none));
    }
    return 0;
}
