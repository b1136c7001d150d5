#include "WorkbookFixtures.h"

#include <stdexcept>

#include "platform/CNumericLocale.h"

void WriteSheetXlsx(const QString& path, const QList<QVariantList>& rows, bool inlineTexts)
{
    const CNumericLocale numbers; // the writer formats numbers with the C library
    const QByteArray file = path.toLocal8Bit();
    lxw_workbook_options options = {};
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
    format_set_num_format_index(builtin, 14);
    lxw_format* stamp = workbook_add_format(book);
    format_set_num_format(stamp, "dd.mm.yyyy hh:mm:ss");
    lxw_datetime d1 = {2020, 2, 1, 0, 0, 0};
    lxw_datetime d2 = {2020, 2, 1, 13, 45, 30};
    lxw_datetime d3 = {2021, 12, 31, 0, 0, 0};
    worksheet_write_string(first, 4, 2, "Текст", nullptr);
    worksheet_write_number(first, 4, 3, 1.5, nullptr);
    worksheet_write_datetime(first, 4, 4, &d1, dmy);
    worksheet_write_formula_num(first, 4, 5, "=D5*2", nullptr, 3);
    worksheet_write_number(first, 5, 2, 7700000000000.0, nullptr);
    worksheet_write_datetime(first, 5, 3, &d2, stamp);
    worksheet_write_datetime(first, 5, 4, &d3, builtin);
    worksheet_write_string(first, 5, 5, "  с пробелами ", nullptr);
    worksheet_write_string(second, 0, 0, "другой лист", nullptr);
    worksheet_activate(second);
    if (workbook_close(book) != LXW_NO_ERROR)
        throw std::runtime_error("xlsx not written");
}
