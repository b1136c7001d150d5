// .xls (BIFF5 and BIFF8) through freexl: the first sheet cell by cell.
#include <QFile>
#include <freexl.h>

#include "excel_import/WorkbookReader.h"
#include "excel_import/XlsFormulaResults.h"
#include "platform/ProjectFileGuard.h"

namespace {

class XlsHandle {
public:
    ~XlsHandle()
    {
        if (handle)
            freexl_close(handle);
    }
    const void* handle = nullptr;
};

QString freexlCause(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("файл не найден");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("недостаточно памяти");
    default:
        return QStringLiteral("файл повреждён или не является книгой Excel 97-2003 (.xls), код %1").arg(rc);
    }
}

// freexl allocates the grid every sheet declares when it opens the
// workbook, whether the sheet is read or not and whatever it holds. The
// grids of all sheets together are held to what the memory of a read allows.
void refuseLargeGrids(const QString& path, const QByteArray& bytes)
{
    qint64 total = 0;
    for (const XlsDeclaredSheet& sheet : ReadXlsDeclaredSheets(bytes)) {
        total += sheet.cells;
        if (total > kMaxXlsDeclaredCells)
            throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": лист \"%2\" объявляет %3 строк × %4 "
                                               "столбцов, а все листы книги .xls вместе могут объявлять не больше "
                                               "%5 ячеек.")
                                    .arg(path, sheet.name, QString::number(sheet.rows), QString::number(sheet.columns),
                                         QString::number(kMaxXlsDeclaredCells)));
    }
}

class XlsReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        const auto fail = [&](int rc) {
            return WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, freexlCause(rc)));
        };
        QByteArray bytes;
        {
            QFile f;
            QString refusal;
            if (!OpenForReading(f, path, &refusal) && !refusal.isEmpty())
                throw WorkbookError(refusal);
            if (f.isOpen())
                bytes = f.readAll();
        }
        refuseLargeGrids(path, bytes);
        XlsHandle xls;
        const QByteArray file = QFile::encodeName(path);
        int rc = freexl_open(file.constData(), &xls.handle);
        if (rc != FREEXL_OK)
            throw fail(rc);
        unsigned int locked = 0;
        if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &locked) == FREEXL_OK && locked == FREEXL_BIFF_OBFUSCATED)
            throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": книга защищена паролем.").arg(path));
        unsigned int sheets = 0;
        if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
            throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": в книге нет листов.").arg(path));
        if ((rc = freexl_select_active_worksheet(xls.handle, 0)) != FREEXL_OK)
            throw fail(rc);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if ((rc = freexl_worksheet_dimensions(xls.handle, &rows, &columns)) != FREEXL_OK)
            throw WorkbookError(QStringLiteral("Ошибка при определении размеров листа в файле \"%1\" (код %2).")
                                    .arg(path, QString::number(rc)));
        if (options.maxRows > 0 && rows > unsigned(options.maxRows))
            rows = unsigned(options.maxRows);
        CellBlock block;
        for (unsigned int r = 0; r < rows; ++r) {
            if ((r & 0x3FF) == 0 && options.canceled && options.canceled())
                throw WorkbookCanceled{};
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(xls.handle, r, c, &v) != FREEXL_OK)
                    continue;
                const int row = int(r), col = int(c);
                switch (v.type) {
                case FREEXL_CELL_INT:
                    block.setNumber(row, col, v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    block.setNumber(row, col, v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    block.setText(row, col, QString::fromUtf8(v.value.text_value));
                    break;
                case FREEXL_CELL_DATE:
                    block.setDateTime(row, col,
                                      QDateTime(QDate::fromString(QString::fromLatin1(v.value.text_value),
                                                                  QStringLiteral("yyyy-MM-dd")),
                                                QTime(0, 0)));
                    break;
                case FREEXL_CELL_DATETIME:
                    block.setDateTime(row, col,
                                      QDateTime::fromString(QString::fromLatin1(v.value.text_value),
                                                            QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                    break;
                case FREEXL_CELL_TIME:
                    block.setDateTime(row, col,
                                      QDateTime(QDate(1899, 12, 30),
                                                QTime::fromString(QString::fromLatin1(v.value.text_value),
                                                                  QStringLiteral("HH:mm:ss"))));
                    break;
                default:
                    break;
                }
            }
        }
        const QString damage = ReadXlsFormulaResults(bytes, block, options.maxRows);
        if (!damage.isEmpty())
            throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": книга повреждена: %2.").arg(path, damage));
        block.squeeze();
        return block;
    }
};

} // namespace

std::unique_ptr<WorkbookReader> MakeXlsReader()
{
    return std::make_unique<XlsReader>();
}
