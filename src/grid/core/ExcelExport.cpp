/*
 * Writes a grid snapshot to spreadsheet files: ExportGrid plans the files, ExportGridFile produces
 * one, and SheetWriter streams header, data rows and footer into a temporary .xlsx through
 * libxlsxwriter. WriteWorkbookFile puts that workbook in place of the target, first passing it
 * through LibreOffice when the extension is not .xlsx. The workbook is opened in constant-memory
 * mode, so cells must go out row by row from the top. A cancel travels apart from an error: the
 * row-writing methods return true with the canceled flag set, and an interrupted sheet that
 * already has data rows is still closed as a workbook and offered for placing.
 */
#include "grid/ExcelExport.h"
#include "shell/data/StoredNumber.h"
#include "platform/ErrorText.h"
#include "platform/ProjectFileGuard.h"
#include "platform/ReplaceFile.h"
#include "platform/TempFiles.h"

#include "platform/CNumericLocale.h"
#include "platform/Feedback.h"
#include "platform/NumberFormat.h"
#include "platform/OtherProgram.h"
#include "platform/PublishedNumber.h"
#include "platform/TextFile.h"
#include "shell/Database.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <xlsxwriter.h>

namespace {

// The longest text an Excel cell takes, counted in characters; WriteText cuts longer text here
// instead of letting libxlsxwriter refuse the cell.
constexpr int kMaxCellText = 32767;

// A number cell; a value the workbook cannot hold (no finite number, as a
// page shows no such value) becomes an empty cell, never a 0.
lxw_error WriteNumberCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double value, lxw_format* format)
{
    const std::optional<double> cell = PublishedCell(value);
    if (!cell)
        return worksheet_write_blank(sheet, row, col, format);
    return worksheet_write_number(sheet, row, col, *cell, format);
}

// The cause of a failure of the workbook writer in Russian, its own text in
// brackets.
QString LxwErrorText(lxw_error err)
{
    // errno is read before anything else, since building the strings below may change it. For the
    // same reason a caller has to come here straight after the failed call.
    const int systemError = errno;
    QString cause;
    switch (err) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        cause = QStringLiteral("недостаточно памяти");
        break;
    case LXW_ERROR_CREATING_XLSX_FILE:
        cause = QStringLiteral("не удаётся создать файл: ") + SystemErrorText(systemError);
        break;
    // The folder named is QDir::tempPath() because Write hands libxlsxwriter that same folder for
    // its temporary files.
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        cause = QStringLiteral("ошибка временного файла в папке %1: %2")
                    .arg(QDir::toNativeSeparators(QDir::tempPath()), SystemErrorText(systemError));
        break;
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        cause = QStringLiteral("ошибка записи файла (диск заполнен или недоступен)");
        break;
    default:
        cause = QStringLiteral("ошибка записи книги");
        break;
    }
    return cause + QStringLiteral(" (") + QString::fromUtf8(lxw_strerror(err)) + u')';
}

QString OverwriteError(const QString& target)
{
    return QStringLiteral("Ошибка при перезаписи файла \"%1\". Возможно он открыт в приложении Excel.")
        .arg(QDir::toNativeSeparators(target));
}

// Searches anew on each call and takes the first name found; an empty result means that .xls and
// .ods cannot be written.
QString SofficeProgram()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// The sheet: the columns that are exported and the formats of every kind of
// cell, made before the first row is written.
class SheetWriter {
public:
    // The snapshot is held by reference and the page setup and feedback by pointer, so they must
    // outlive the writer; either pointer may be null. The part is copied.
    SheetWriter(const GridExportSnapshot& s, const ExportFilePart& part, const SheetPageSetup* setup, Feedback* fb)
        : s_(s), part_(part), setup_(setup), feedback_(fb)
    { }
    ~SheetWriter()
    {
        if (workbook_)
            lxw_workbook_free(workbook_); // after a failure: nothing is written
        // Set by WriteDataRows for a single statement. That statement is local to the method and
        // is gone by now, as it must be before its connection closes.
        if (!connection_.isEmpty())
            CloseConnection(connection_);
    }

    // Writes the workbook into xlsxPath; messages name the file `shownPath`.
    ExportOutcome Write(const ReplacementTemporary& xlsx, const QString& shownPath);

private:
    // One exported column, in sheet order. column points into the snapshot and data at a format
    // owned by the workbook. queryIndex stays -1 until MapColumns finds the result column, and for
    // sources that read none.
    struct SheetColumn {
        int grid = 0;
        const ExportColumn* column = nullptr;
        QString numberFormat;
        lxw_format* data = nullptr;
        int queryIndex = -1;
    };

    lxw_format* HeaderFormat(bool vertical, bool textRow);
    lxw_format* FooterFormat(int alignment, const QString& numberFormat);
    bool Check(lxw_error err, QString& error) const;
    bool WriteText(int row, int col, const QString& text, lxw_format* format, QString& error);
    bool WriteHeader(QString& error);
    bool WriteFooter(int firstRow, QString& error);
    bool WriteValue(int row, const SheetColumn& sc, sqlite3_stmt* st, int record, QString& error);
    bool WriteDataRows(int firstRow, int& written, bool& canceled, QString& error);
    // A statement or an open stopped by the cancel is the cancel, not a failure.
    bool StoppedByCancel(bool& canceled) const
    {
        canceled = feedback_ && feedback_->IsCanceled();
        return canceled;
    }
    bool WriteSourceRows(int firstRow, int& written, bool& canceled, QString& error);
    // Finds the statement's result column of every column read from it.
    bool MapColumns(const SqlStatement& statement, QString& error);
    void ApplyPageSetup();
    bool BorderEmptyCells(int firstRow, int rows, QString& error);
    void Progress(int done);
    // The sheet column of the first and last exported grid column of
    // left..right; false when none is exported.
    bool SheetSpan(int left, int right, int& first, int& last) const;

    const GridExportSnapshot& s_;
    const ExportFilePart part_;
    const SheetPageSetup* setup_;
    Feedback* feedback_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    std::vector<SheetColumn> columns_;
    std::vector<int> sheetColumnOf_; // grid column -> sheet column, -1 when hidden
    lxw_format* headerFormats_[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    QHash<QString, lxw_format*> footerFormats_;
    QString connection_;
    QString sourceLabel_; // the label of the row source being written
    // -1 differs from any percentage, so the first call of Progress shows 0 %.
    int lastPercent_ = -1;
};

bool SheetWriter::Check(lxw_error err, QString& error) const
{
    if (err == LXW_NO_ERROR)
        return true;
    error = QStringLiteral("Ошибка записи книги: %1").arg(LxwErrorText(err));
    return false;
}

lxw_format* SheetWriter::HeaderFormat(bool vertical, bool textRow)
{
    lxw_format*& f = headerFormats_[vertical ? 1 : 0][textRow ? 1 : 0];
    if (!f) {
        f = workbook_add_format(workbook_);
        format_set_align(f, LXW_ALIGN_CENTER);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(f);
        format_set_bold(f);
        format_set_border(f, LXW_BORDER_THIN);
        if (vertical)
            format_set_rotation(f, 90);
        // Rows below the caption row get the text format "@", which makes Excel treat their
        // content as text even when it looks like a number.
        if (textRow)
            format_set_num_format(f, "@");
    }
    return f;
}

lxw_format* SheetWriter::FooterFormat(int alignment, const QString& numberFormat)
{
    // Alignment and number format together make the key, for example "1|0.00" for right-aligned
    // with two decimals.
    const QString key = QString::number(alignment) + u'|' + numberFormat;
    lxw_format*& f = footerFormats_[key];
    if (!f) {
        f = workbook_add_format(workbook_);
        if (alignment >= 0)
            format_set_align(f, alignment == 0 ? LXW_ALIGN_LEFT : alignment == 1 ? LXW_ALIGN_RIGHT : LXW_ALIGN_CENTER);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(f);
        format_set_bold(f);
        if (!numberFormat.isEmpty())
            format_set_num_format(f, numberFormat.toUtf8().constData());
    }
    return f;
}

bool SheetWriter::WriteText(int row, int col, const QString& text, lxw_format* format, QString& error)
{
    // The blank keeps the cell's border and lets a merged block have a formatted cell at every
    // position.
    if (text.isEmpty())
        return Check(worksheet_write_blank(sheet_, row, static_cast<lxw_col_t>(col), format), error);
    // The cut comes before the conversion because the limit counts characters, not bytes: 20000
    // Cyrillic letters take 40000 bytes and still pass whole.
    const QByteArray utf8 = text.left(kMaxCellText).toUtf8();
    return Check(worksheet_write_string(sheet_, row, static_cast<lxw_col_t>(col), utf8.constData(), format), error);
}

// Maps a block of grid columns to sheet columns by skipping the hidden ones. With grid column 1 of
// 0..3 hidden, sheetColumnOf_ is 0, -1, 1, 2 and the block 1..3 becomes 1..2. Sheet columns are
// numbered in grid order, so the first and last hits are the ends of the span.
bool SheetWriter::SheetSpan(int left, int right, int& first, int& last) const
{
    first = last = -1;
    for (int k = std::max(0, left); k <= right && k < static_cast<int>(sheetColumnOf_.size()); ++k) {
        const int c = sheetColumnOf_[static_cast<size_t>(k)];
        if (c < 0)
            continue;
        if (first < 0)
            first = c;
        last = c;
    }
    return first >= 0;
}

// Writes row by row, with the cells of a row first and the merges that end on it afterwards. A
// block with hidden columns shrinks to its visible ones through SheetSpan.
bool SheetWriter::WriteHeader(QString& error)
{
    for (int h = 0; h < s_.headerRows(); ++h) {
        const auto& row = s_.header[static_cast<size_t>(h)];
        if (h < static_cast<int>(s_.headerRowHeights.size()) && s_.headerRowHeights[static_cast<size_t>(h)] > 0)
            worksheet_set_row(sheet_, h, s_.headerRowHeights[static_cast<size_t>(h)], nullptr);
        const bool textRow = h > s_.captionRow;
        struct Merge {
            int top, first, last;
            QString text;
            lxw_format* format;
        };
        // A merge has to wait for the block's last row: worksheet_merge_range also fills the
        // block's other cells with blanks, and doing that from an upper row would move the sheet
        // on and close the rows still to be written. Its cells for rows already passed are
        // dropped, so the text written at the top-left stays.
        std::vector<Merge> merges;
        for (const SheetColumn& sc : columns_) {
            const ExportBlockCell& cell = row[static_cast<size_t>(sc.grid)];
            lxw_format* format = HeaderFormat(cell.vertical, textRow);
            int first = 0, last = 0;
            SheetSpan(cell.left, cell.right, first, last);
            const int sheetCol = sheetColumnOf_[static_cast<size_t>(sc.grid)];
            QString text = cell.text;
            text.replace(QLatin1String("\r\n"), QLatin1String(" "));
            // The text stands in the block's top-left cell; the others are
            // blank cells of the same look.
            const bool topLeft = h == cell.top && sheetCol == first;
            if (!WriteText(h, sheetCol, topLeft ? text : QString(), format, error))
                return false;
            // The block is merged once, on its last row and first column.
            if (h == cell.bottom && sheetCol == first && (last > first || cell.top < cell.bottom))
                merges.push_back({cell.top, first, last, text, format});
        }
        for (const Merge& m : merges) {
            if (!Check(worksheet_merge_range(sheet_, m.top, static_cast<lxw_col_t>(m.first), h,
                                             static_cast<lxw_col_t>(m.last), m.text.toUtf8().constData(), m.format),
                       error))
                return false;
        }
    }
    return true;
}

// The rows follow the last data row. Merging stays inside one row, so a block that covers two
// footer rows gives two merges.
bool SheetWriter::WriteFooter(int firstRow, QString& error)
{
    for (int f = 0; f < s_.footerRows(); ++f) {
        const int sheetRow = firstRow + f;
        const auto& row = s_.footer[static_cast<size_t>(f)];
        if (f < static_cast<int>(s_.footerRowHeights.size()) && s_.footerRowHeights[static_cast<size_t>(f)] > 0)
            worksheet_set_row(sheet_, sheetRow, s_.footerRowHeights[static_cast<size_t>(f)], nullptr);
        for (size_t i = 0; i < columns_.size();) {
            // A run of the row's exported cells of one block is merged
            // within the row, aligned as the block's anchor says; a single
            // cell is only bold, wrapped and centred vertically.
            const ExportBlockCell& cell = row[static_cast<size_t>(columns_[i].grid)];
            size_t end = i + 1;
            while (end < columns_.size()) {
                const ExportBlockCell& next = row[static_cast<size_t>(columns_[end].grid)];
                // Left and bottom name the block's anchor, so equal values mean the same block.
                // Hidden columns are absent from columns_ and do not break the run.
                if (next.left != cell.left || next.bottom != cell.bottom)
                    break;
                ++end;
            }
            const int firstCol = sheetColumnOf_[static_cast<size_t>(columns_[i].grid)];
            const int lastCol = sheetColumnOf_[static_cast<size_t>(columns_[end - 1].grid)];
            const QString& numberFormat = columns_[i].numberFormat;
            lxw_format* format = FooterFormat(end - i > 1 ? cell.alignment : -1, numberFormat);
            const QString text = cell.text.left(kMaxCellText);
            // Text turns into a number when the run's first column has a number format and the
            // text parses; otherwise it is written as text.
            const std::optional<double> parsed
                = numberFormat.isEmpty() || text.trimmed().isEmpty() ? std::nullopt : ParseDisplayNumber(text);
            const bool number = parsed.has_value();
            const double value = parsed.value_or(0.0);
            for (size_t j = i; j < end; ++j) {
                const int col = sheetColumnOf_[static_cast<size_t>(columns_[j].grid)];
                if (j == i && number) {
                    if (!Check(WriteNumberCell(sheet_, sheetRow, static_cast<lxw_col_t>(col), value, format), error))
                        return false;
                } else if (!WriteText(sheetRow, col, j == i ? text : QString(), format, error)) {
                    return false;
                }
            }
            if (lastCol > firstCol) {
                // worksheet_merge_range takes a string and writes it into the first cell, so a
                // number is merged with an empty text and then written again over it.
                lxw_error err = number
                    ? worksheet_merge_range(sheet_, sheetRow, firstCol, sheetRow, lastCol, "", format)
                    : worksheet_merge_range(sheet_, sheetRow, firstCol, sheetRow, lastCol, text.toUtf8().constData(),
                                            format);
                if (!Check(err, error))
                    return false;
                if (number && !Check(WriteNumberCell(sheet_, sheetRow, firstCol, value, format), error))
                    return false;
            }
            i = end;
        }
    }
    return true;
}

// Tries ISO date and time, then the form with a space, then a bare date; text that fits none comes
// back unchanged, so the cell still shows what was stored. Midnight counts as no time and shows
// the date alone.
QString DateTimeText(const QString& stored)
{
    QDateTime dt = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(stored, Qt::ISODate);
        return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : stored;
    }
    return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                    : dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// row is the sheet row and record the zero-based number within the export, which also indexes
// column.texts. The column's source decides first; for Query columns the stored SQLite type and
// the column's kind decide after that. st is null when the export has no statement.
bool SheetWriter::WriteValue(int row, const SheetColumn& sc, sqlite3_stmt* st, int record, QString& error)
{
    const ExportColumn& column = *sc.column;
    const lxw_col_t col = static_cast<lxw_col_t>(sheetColumnOf_[static_cast<size_t>(sc.grid)]);
    // Numbers are written as numbers: with the column's number format when
    // it has a display pattern, else in the general format. Texts stay
    // texts, so codes keep their leading zeros.
    const bool asNumber = !sc.numberFormat.isEmpty() || column.kind == ExportColumn::Kind::Integer
        || column.kind == ExportColumn::Kind::Float;
    // An empty cell is not written: the borders of the empty data cells come
    // from one conditional format over the data (see BorderEmptyCells).
    auto blank = [&] { return s_.emptyCellText.isEmpty() || WriteText(row, col, s_.emptyCellText, sc.data, error); };
    // Shared path for values that arrive as text: empty goes to blank, and in a number column
    // readable text becomes a number. Text that does not parse stays in the sheet as text.
    auto text = [&](const QString& t) {
        if (t.isEmpty())
            return blank();
        if (asNumber) {
            if (const std::optional<double> v = ParseDisplayNumber(t))
                return Check(WriteNumberCell(sheet_, row, col, *v, sc.data), error);
        }
        return WriteText(row, col, t, sc.data, error);
    };
    switch (column.source) {
    case ExportColumn::Source::RowNumber:
        // record counts from 0, the shown number from 1. In a later file with firstRecord 1000 the
        // first row therefore shows 1001.
        return Check(WriteNumberCell(sheet_, row, col, record + 1, sc.data), error);
    case ExportColumn::Source::Texts:
        return text(record < column.texts.size() ? column.texts[record] : QString());
    case ExportColumn::Source::KeyTexts: {
        // The key is looked up as text whatever type SQLite stores: an integer 7 finds the entry
        // "7". An unknown key yields an empty text and so an empty cell.
        if (!st || sc.queryIndex < 0 || sqlite3_column_type(st, sc.queryIndex) == SQLITE_NULL)
            return blank();
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(st, sc.queryIndex));
        return text(column.keyTexts.value(QString::fromUtf8(key, sqlite3_column_bytes(st, sc.queryIndex))));
    }
    case ExportColumn::Source::SourceLabel:
        return text(sourceLabel_);
    case ExportColumn::Source::Query:
        break;
    }
    if (!st || sc.queryIndex < 0)
        return blank();
    const int i = sc.queryIndex;
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        return blank();
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        if (column.kind == ExportColumn::Kind::Boolean)
            return WriteText(row, col, sqlite3_column_int64(st, i) ? QStringLiteral("Да") : QStringLiteral("Нет"),
                             sc.data, error);
        if (const std::optional<double> v = StoredNumber(st, i))
            return Check(WriteNumberCell(sheet_, row, col, *v, sc.data), error);
        return blank(); // an infinity: no such number in a workbook, shown as an empty value
    default: {
        // A text or bytes in a column of numbers (written past the checks by
        // another tool) is no number: missing, as every reader of a stored
        // number takes it, never published.
        if (column.kind == ExportColumn::Kind::Integer || column.kind == ExportColumn::Kind::Float
            || column.kind == ExportColumn::Kind::Boolean)
            return blank();
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        const int bytes = sqlite3_column_bytes(st, i);
        if (!utf8 || bytes == 0)
            return blank();
        // These cases need a QString: dates are reformatted, a text column with a number format is
        // parsed, and a text over the limit in bytes goes to WriteText, which cuts it if it is
        // also over the limit in characters.
        if (asNumber || column.kind == ExportColumn::Kind::DateTime || bytes > kMaxCellText) {
            const QString t = QString::fromUtf8(utf8, bytes);
            return text(column.kind == ExportColumn::Kind::DateTime ? DateTimeText(t) : t);
        }
        // Text goes from the database to the sheet as UTF-8, untouched when it
        // is well formed; bytes that are not UTF-8 become replacement
        // characters, so the sheet stays readable.
        if (!IsValidUtf8(QByteArrayView(utf8, bytes)))
            return WriteText(row, col, QString::fromUtf8(utf8, bytes), sc.data, error);
        // The pointer belongs to SQLite and holds until the statement steps on; libxlsxwriter
        // takes its own copy during the call.
        return Check(worksheet_write_string(sheet_, row, col, utf8, sc.data), error);
    }
    }
}

void SheetWriter::Progress(int done)
{
    if (!feedback_)
        return;
    // At least 1, because an empty part would divide by zero below.
    const int total = std::max(1, part_.recordCount);
    feedback_->SetProgress(done, total);
    // The product is taken in 64 bits: at 21474837 rows, times 100, an int would overflow.
    const int percent = static_cast<int>(qint64(done) * 100 / total);
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        feedback_->SetStatus(QStringLiteral("Выгружено: %1 %").arg(percent));
    }
}

// Matches by lower-cased name, so the case of field names does not matter; with duplicate names
// the later result column wins. It runs again for each row source, whose statement may order its
// columns differently. A missing column is an error, since WriteValue would otherwise show it as
// empty.
bool SheetWriter::MapColumns(const SqlStatement& statement, QString& error)
{
    QHash<QString, int> indexOf;
    for (int i = 0; i < statement.columnCount(); ++i)
        indexOf.insert(statement.columnName(i).toLower(), i);
    for (SheetColumn& sc : columns_) {
        const bool keyed = sc.column->source == ExportColumn::Source::KeyTexts;
        if (sc.column->source != ExportColumn::Source::Query && !keyed)
            continue;
        const QString& name = keyed ? sc.column->keyFieldName : sc.column->fieldName;
        sc.queryIndex = indexOf.value(name.toLower(), -1);
        if (sc.queryIndex < 0) {
            error = QStringLiteral("В выборке таблицы нет столбца \"%1\"").arg(name);
            return false;
        }
    }
    return true;
}

// Appends the rows of several databases to one sheet. written runs on across the sources, so it
// gives both the next sheet row and the record number, and the part's recordCount limits the sum.
// On a cancel it returns true with canceled set; false means that error holds a message.
bool SheetWriter::WriteSourceRows(int firstRow, int& written, bool& canceled, QString& error)
{
    const int total = static_cast<int>(s_.sources.size());
    for (int k = 0; k < total; ++k) {
        const GridExportSnapshot::RowSource& source = s_.sources[static_cast<size_t>(k)];
        if (feedback_) {
            if (feedback_->IsCanceled()) {
                canceled = true;
                return true;
            }
            // Progress counts databases here, not rows: at the start of the second of four it
            // shows 25%.
            feedback_->SetProgress(k, total);
            feedback_->SetStatus(QStringLiteral("Выгружено: %1%").arg(k * 100 / total));
        }
        sourceLabel_ = source.label;
        const QString name = QStringLiteral("export-%1-%2")
                                 .arg(QString::number(reinterpret_cast<quintptr>(this), 16), QString::number(k));
        // The statement goes before its connection.
        struct Connection {
            QString name;
            std::unique_ptr<SqlStatement> statement;
            ~Connection()
            {
                statement.reset();
                CloseConnection(name);
            }
        } connection{name, nullptr};
        // connection lives for one pass of the loop, so leaving the pass, by a return as well,
        // closes this database before the next is opened.
        try {
            const QSqlDatabase db = OpenConnection(source.databasePath, name, OpenMode::ReadOnly);
            connection.statement = std::make_unique<SqlStatement>(SqliteHandle(db), source.statement);
            for (const auto& [param, value] : source.parameters)
                connection.statement->bind(param, value);
        } catch (const DatabaseError& e) {
            if (StoppedByCancel(canceled))
                return true;
            error = QStringLiteral("Ошибка открытия базы данных: %1\n%2")
                        .arg(QDir::toNativeSeparators(source.databasePath), e.text);
            return false;
        }
        if (!MapColumns(*connection.statement, error))
            return false;
        sqlite3_stmt* st = connection.statement->handle();
        try {
            while (connection.statement->step()) {
                // The check comes before the row is written, so exactly recordCount rows fit and
                // the next one makes the export fail instead of being dropped.
                if (written >= part_.recordCount) {
                    error = s_.tooManyRowsMessage.isEmpty()
                        ? QStringLiteral("Количество записей превышает допустимое для листа книги.")
                        : s_.tooManyRowsMessage;
                    return false;
                }
                // Asks at rows 0, 256, 512 and so on, not for each row.
                if ((written & 255) == 0 && feedback_ && feedback_->IsCanceled()) {
                    canceled = true;
                    return true;
                }
                for (const SheetColumn& sc : columns_)
                    if (!WriteValue(firstRow + written, sc, st, written, error))
                        return false;
                ++written;
            }
        } catch (const DatabaseError& e) {
            if (StoppedByCancel(canceled))
                return true;
            error = QStringLiteral("Не удалось прочитать строки базы данных %1: %2")
                        .arg(QDir::toNativeSeparators(source.databasePath), e.text);
            return false;
        }
    }
    if (feedback_)
        feedback_->SetProgress(total, total);
    return true;
}

// The data come from one of three places: several databases, one statement, or no statement at
// all, when values held in the snapshot fill the cells and recordCount alone sets the number of
// rows.
bool SheetWriter::WriteDataRows(int firstRow, int& written, bool& canceled, QString& error)
{
    if (!s_.sources.empty())
        return WriteSourceRows(firstRow, written, canceled, error);
    // Declared outside the block because the rows are stepped further down; as a local it ends
    // before the destructor closes connection_.
    std::unique_ptr<SqlStatement> statement;
    if (s_.hasStatement()) {
        // Stored before the open, so the destructor closes the connection even when opening or
        // preparing fails.
        connection_ = QStringLiteral("export-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
        // Goes out of scope before the rows are read, since Qt wants no QSqlDatabase object left
        // when its connection is removed.
        QSqlDatabase db;
        try {
            db = OpenConnection(s_.databasePath, connection_, OpenMode::ReadOnly);
            QString sql = s_.statement;
            // A part of a larger list wraps the statement. The line breaks around it keep a line
            // comment at its end from swallowing the bracket, and the three-argument arg()
            // replaces the places in one go, so a percent mark with a digit inside the SQL stays
            // as it is.
            if (part_.firstRecord > 0 || part_.recordCount < s_.dataRows)
                sql = QStringLiteral("SELECT * FROM (\n%1\n) LIMIT %2 OFFSET %3")
                          .arg(sql, QString::number(part_.recordCount), QString::number(part_.firstRecord));
            statement = std::make_unique<SqlStatement>(SqliteHandle(db), sql);
            for (const auto& [name, value] : s_.parameters)
                statement->bind(name, value);
        } catch (const DatabaseError& e) {
            if (StoppedByCancel(canceled))
                return true;
            error = QStringLiteral("Не удалось прочитать строки таблицы: %1").arg(e.text);
            return false;
        }
        if (!MapColumns(*statement, error))
            return false;
    }
    sqlite3_stmt* st = statement ? statement->handle() : nullptr;
    for (int r = 0; r < part_.recordCount; ++r) {
        if ((r & 255) == 0) {
            if (feedback_ && feedback_->IsCanceled()) {
                canceled = true;
                return true;
            }
            Progress(r);
        }
        if (statement) {
            try {
                // Fewer rows than planned end the loop early; written then holds the real number,
                // and the footer follows directly below.
                if (!statement->step())
                    break;
            } catch (const DatabaseError& e) {
                if (StoppedByCancel(canceled))
                    return true;
                error = QStringLiteral("Не удалось прочитать строки таблицы: %1").arg(e.text);
                return false;
            }
        }
        for (const SheetColumn& sc : columns_)
            if (!WriteValue(firstRow + r, sc, st, part_.firstRecord + r, error))
                return false;
        ++written;
    }
    Progress(part_.recordCount);
    return true;
}

// Half of a large list's cells may be empty; written one by one only to
// carry their borders they would double the sheet. One conditional format
// that holds everywhere in the data gives them the same thin borders.
bool SheetWriter::BorderEmptyCells(int firstRow, int rows, QString& error)
{
    if (rows <= 0)
        return true;
    lxw_format* border = workbook_add_format(workbook_);
    format_set_border(border, LXW_BORDER_THIN);
    lxw_conditional_format always{};
    always.type = LXW_CONDITIONAL_TYPE_FORMULA;
    always.value_string = const_cast<char*>("TRUE");
    always.format = border;
    // The range's last row is inclusive, so 10 rows from row 2 end at row 11.
    return Check(worksheet_conditional_format_range(sheet_, firstRow, 0, firstRow + rows - 1,
                                                    static_cast<lxw_col_t>(columns_.size() - 1), &always),
                 error);
}

void SheetWriter::ApplyPageSetup()
{
    if (!setup_)
        return;
    // The setup names the first cell that scrolls, counted from 1, while libxlsxwriter counts from
    // 0: freezeRow 3 is passed as 2 and freezes two rows. A value of 0 stays 0 and freezes nothing
    // in that direction.
    if (setup_->freezeRow > 0 || setup_->freezeColumn > 0)
        worksheet_freeze_panes(sheet_, std::max(0, setup_->freezeRow - 1),
                               static_cast<lxw_col_t>(std::max(0, setup_->freezeColumn - 1)));
    if (setup_->landscape)
        worksheet_set_landscape(sheet_);
    // libxlsxwriter reads 0 pages as no limit in that direction.
    worksheet_fit_to_pages(sheet_, static_cast<uint16_t>(setup_->pagesWide), static_cast<uint16_t>(setup_->pagesTall));
    int first = 0, last = 0;
    if (ParseRowRange(setup_->titleRows, first, last))
        worksheet_repeat_rows(sheet_, first, last);
    if (ParseColumnRange(setup_->titleColumns, first, last))
        worksheet_repeat_columns(sheet_, static_cast<lxw_col_t>(first), static_cast<lxw_col_t>(last));
}

// The steps have a fixed order: create the workbook, define columns and formats, declare the
// filter, then write header, data and footer, and close. On an error it returns before closing, so
// the destructor discards the workbook.
ExportOutcome SheetWriter::Write(const ReplacementTemporary& xlsx, const QString& shownPath)
{
    ExportOutcome out;
    // Kept in a local because options.tmpdir is a bare pointer into it.
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    // Holds one row in memory at a time and writes it out when a later row begins; cells for an
    // earlier row are lost after that.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    workbook_ = workbook_new_opt(xlsx.temporaryNativeName().constData(), &options);
    sheet_ = workbook_ ? workbook_add_worksheet(workbook_, nullptr) : nullptr;
    if (!sheet_) {
        out.error = QStringLiteral("Не удалось создать книгу \"%1\"").arg(QDir::toNativeSeparators(shownPath));
        return out;
    }

    // The layout first: sheet columns, widths and the formats of the data.
    QHash<QString, lxw_format*> dataFormats;
    sheetColumnOf_.assign(s_.columns.size(), -1);
    for (size_t k = 0; k < s_.columns.size(); ++k) {
        const ExportColumn& column = s_.columns[k];
        if (!column.exported())
            continue;
        SheetColumn sc;
        sc.grid = static_cast<int>(k);
        sc.column = &column;
        sc.numberFormat = ExcelNumberFormat(column.displayFormat);
        // One format for each look: libxlsxwriter looks up the style of a
        // format equal to an earlier one again for every cell written.
        lxw_format*& data = dataFormats[sc.numberFormat];
        if (!data) {
            data = workbook_add_format(workbook_);
            format_set_align(data, LXW_ALIGN_VERTICAL_CENTER);
            format_set_text_wrap(data);
            format_set_border(data, LXW_BORDER_THIN);
            if (!sc.numberFormat.isEmpty())
                format_set_num_format(data, sc.numberFormat.toUtf8().constData());
        }
        sc.data = data;
        // The size before push_back is the index this column is about to get. With the second of
        // three columns hidden, sheetColumnOf_ becomes 0, -1, 1.
        sheetColumnOf_[k] = static_cast<int>(columns_.size());
        worksheet_set_column(sheet_, static_cast<lxw_col_t>(columns_.size()), static_cast<lxw_col_t>(columns_.size()),
                             SheetColumnWidth(column.widthPx, s_.digitWidth), nullptr);
        columns_.push_back(sc);
    }
    if (columns_.empty()) {
        out.error = QStringLiteral("В таблице нет видимых столбцов");
        return out;
    }

    const int headerRows = s_.headerRows();
    bool canceled = false;
    int written = 0;
    QString error;
    // The AutoFilter on the last header row is declared before the rows:
    // once they have passed, the sheet takes no range above them. A
    // cancelled sheet drops it again.
    if (headerRows > 0)
        worksheet_autofilter(sheet_, headerRows - 1, 0, headerRows - 1, static_cast<lxw_col_t>(columns_.size() - 1));
    bool ok = WriteHeader(error) && WriteDataRows(headerRows, written, canceled, error);
    if (canceled)
        sheet_->autofilter.in_use = LXW_FALSE;
    if (ok && !canceled) {
        if (feedback_)
            feedback_->SetStatus(QStringLiteral("Завершение... Может потребоваться несколько минут."));
        // Both calls take written, not the planned count, so after a short read the footer leaves
        // no gap and the borders end with the data.
        ok = WriteFooter(headerRows + written, error) && BorderEmptyCells(headerRows, written, error);
        if (ok) {
            worksheet_set_header(sheet_, "&L&F&RСтраница &P");
            ApplyPageSetup();
        }
    }
    out.dataRows = written;
    if (!ok) {
        out.error = error;
        return out;
    }
    const lxw_error closed = workbook_close(workbook_);
    // workbook_close has freed the workbook whether or not it succeeded; the null keeps the
    // destructor from freeing it again.
    workbook_ = nullptr;
    if (closed != LXW_NO_ERROR) {
        out.error = QStringLiteral("Не удалось записать файл \"%1\": %2")
                        .arg(QDir::toNativeSeparators(shownPath), LxwErrorText(closed));
        return out;
    }
    out.canceled = canceled;
    // A cancelled sheet has been closed like a full one but does not count as ok; ExportGridFile
    // goes by dataRows to decide whether to keep it.
    out.ok = !canceled;
    return out;
}

// The workbook converted by LibreOffice into the format of extension, in
// the working folder of the .xlsx; empty with the reason in error (none when
// the feedback cancelled it).
std::optional<ReplacementTemporary> Convert(const ReplacementTemporary& xlsx, const QString& extension,
                                            const Feedback* feedback, QString& error)
{
    const QString program = SofficeProgram();
    if (program.isEmpty()) {
        error = ExportFormatsNote();
        return {};
    }
    const QString outDir = QFileInfo(xlsx.temporaryPath()).absolutePath();
    // A profile of its own keeps the run apart from a LibreOffice the user has open, which could
    // otherwise take over the request. The format is named without its dot: ".ods" gives "ods".
    const QString failed = RunOtherProgram(
        program, {QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/profile"),
                  QStringLiteral("--headless"), QStringLiteral("--convert-to"), extension.mid(1),
                  QStringLiteral("--outdir"), outDir, xlsx.temporaryPath()},
        30 * 60 * 1000, feedback);
    // Asked before failed is looked at, since a stopped program may also report a failure. The
    // empty error is what marks the cancel for WriteWorkbookFile.
    if (feedback && feedback->IsCanceled()) {
        error.clear();
        return {};
    }
    if (!failed.isEmpty()) {
        error = QStringLiteral("LibreOffice не смог записать файл %1: %2").arg(extension, failed);
        return {};
    }
    // LibreOffice names its output after the input: workbook.xlsx becomes workbook.ods in the same
    // folder.
    const ReplacementTemporary result = xlsx.workFile(QFileInfo(xlsx.temporaryPath()).completeBaseName() + extension);
    if (!QFileInfo::exists(result.temporaryPath())) {
        error = QStringLiteral("LibreOffice не записал файл %1").arg(extension);
        return {};
    }
    return result;
}

} // namespace

// Writes one file and sorts out the result. Two messages meet here: out.error from the sheet
// writer, and error from WriteWorkbookFile for refusal, conversion and placing. The file is listed
// in out.files once it has been placed.
ExportOutcome ExportGridFile(const GridExportSnapshot& snapshot, const ExportFilePart& part,
                             const SheetPageSetup* pageSetup, Feedback* feedback)
{
    const TDateTime started = NowTDateTime();
    const QString target = part.filePath;
    if (feedback)
        feedback->SetStatus(QStringLiteral("Выгрузка в файл: %1").arg(QFileInfo(target).fileName()));
    ExportOutcome out;
    QString error;
    const bool placed = WriteWorkbookFile(
        target,
        [&](const ReplacementTemporary& xlsx, QString&) {
            // Lives inside the callback, so its database connection and workbook are gone before
            // conversion and placing begin.
            SheetWriter writer(snapshot, part, pageSetup, feedback);
            out = writer.Write(xlsx, target);
            // A cancel before the first row keeps nothing: the target stays as it was.
            return out.ok || (out.canceled && out.dataRows > 0);
        },
        error, feedback);
    if (!placed && out.canceled && out.dataRows == 0)
        return out; // refused by the writer above: no file, nothing failed
    // The conversion was cancelled: WriteWorkbookFile left the error empty, though the sheet
    // itself may have ended with ok, so the result is rewritten as a cancel.
    if (!placed && error.isEmpty() && feedback && feedback->IsCanceled()) { // nothing placed
        out.ok = false;
        out.canceled = true;
        out.error.clear();
        return out;
    }
    if (!placed) {
        // If the writer failed, its own message stays, since the text in error does not come from
        // the writer. If the writer had finished or never ran, error has the reason.
        if (out.ok || out.canceled || out.error.isEmpty()) { // the sheet was written: placing it failed
            out.ok = out.canceled = false;
            out.error = error;
        }
        return out;
    }
    out.files << target;
    // A cancelled file gets no history entry even when its rows were kept. The count covers the
    // whole sheet: 2 header, 100 data and 1 footer row give 103.
    if (out.ok && snapshot.history)
        out.history.push_back({QString(), HistoryOp::ExportExcel, started, NowTDateTime(),
                               snapshot.headerRows() + out.dataRows + snapshot.footerRows()});
    return out;
}

// Writes the planned files in order. The first part that is not ok ends the run; files finished
// before it stay in the result, with their rows and history counted.
ExportOutcome ExportGrid(const GridExportSnapshot& snapshot, const QString& folder, const QString& stem,
                         const QString& extension, const SheetPageSetup* pageSetup, Feedback* feedback)
{
    ExportOutcome total;
    total.ok = true;
    const std::vector<ExportFilePart> parts
        = PlanExportFiles(folder, stem, extension.toLower(), snapshot.dataRows, snapshot.headerRows(),
                          snapshot.footerRows(), snapshot.hasStatement());
    // Every name of a numbered export fits, or none is written.
    for (const ExportFilePart& part : parts) {
        if (const QString refusal = NameLengthRefusal(part.filePath); !refusal.isEmpty()) {
            total.ok = false;
            total.error = QStringLiteral("Не удалось выгрузить таблицу в файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(part.filePath), refusal);
            return total;
        }
    }
    for (const ExportFilePart& part : parts) {
        const ExportOutcome one = ExportGridFile(snapshot, part, pageSetup, feedback);
        total.dataRows += one.dataRows;
        total.files += one.files;
        total.history.insert(total.history.end(), one.history.begin(), one.history.end());
        if (!one.ok) {
            total.ok = false;
            total.canceled = one.canceled;
            total.error = one.error;
            break;
        }
    }
    return total;
}

// Starts from failure and replaces it for the other two outcomes. History is attached to a failure
// as well, so files completed before it are still recorded.
JobResult ExportJobResult(const ExportOutcome& out, Feedback& feedback)
{
    const ExportWritten kept{out.files, out.dataRows};
    JobResult result = JobResult::Failed(out.error);
    if (out.ok)
        result = JobResult::Done(kept);
    else if (out.canceled) {
        feedback.SetStatus(QStringLiteral("Выгрузка прервана. Выгружено строк: %1").arg(out.dataRows));
        result = JobResult::Canceled(kept);
    }
    result.history = out.history;
    return result;
}

std::unique_ptr<Job> MakeGridExportJob(const GridExportSnapshot& snapshot, const QString& folder, const QString& stem,
                                       const QString& extension, std::optional<SheetPageSetup> pageSetup)
{
    // The captures are copies, so the caller's snapshot and strings need not live until the job
    // runs. pageSetup becomes a pointer into the captured copy, or null without a setup.
    return std::make_unique<FunctionJob>([snapshot, folder, stem, extension, pageSetup](Feedback& feedback) {
        return ExportJobResult(
            ExportGrid(snapshot, folder, stem, extension, pageSetup ? &*pageSetup : nullptr, &feedback), feedback);
    });
}

QString ExportCanceledText(const ExportWritten& written)
{
    if (written.files.isEmpty())
        return QStringLiteral("Выгрузка прервана. Файл не записан.");
    return QStringLiteral("Выгрузка прервана. В файле \"%1\" сохранены выгруженные строки: %2.")
        .arg(QDir::toNativeSeparators(written.files.constLast()), QString::number(written.dataRows));
}

bool SpreadsheetConverterAvailable()
{
    return !SofficeProgram().isEmpty();
}

QStringList ExportFileExtensions()
{
    // WriteWorkbookFile refuses .xls and .ods without the converter, so they are offered only with
    // it.
    if (SpreadsheetConverterAvailable())
        return {QStringLiteral(".xlsx"), QStringLiteral(".xls"), QStringLiteral(".ods")};
    return {QStringLiteral(".xlsx")};
}

QString ExportFileFilter()
{
    QStringList filters{QStringLiteral("Файлы Excel 2007 (*.xlsx)")};
    if (SpreadsheetConverterAvailable())
        filters << QStringLiteral("Файлы Excel 97-2003 (*.xls)")
                << QStringLiteral("Электронная таблица OpenDocument (*.ods)");
    return filters.join(QStringLiteral(";;"));
}

QString ExportFormatsNote()
{
    // An empty text means that no format is missing; WriteWorkbookFile and Convert use the other
    // text as their error.
    if (SpreadsheetConverterAvailable())
        return {};
    return QStringLiteral("Файлы .xls и .ods записываются через LibreOffice, а он не установлен. "
                          "Доступна выгрузка только в формате .xlsx.");
}

// Lets write produce an .xlsx and puts the result at target, converting on the way if the
// extension asks for it. After a cancelled conversion it returns false with an empty error, which
// is how ExportGridFile tells a cancel from a failure.
bool WriteWorkbookFile(const QString& target,
                       const std::function<bool(const ReplacementTemporary& xlsx, QString& error)>& write,
                       QString& error, const Feedback* feedback)
{
    const QString extension = u'.' + QFileInfo(target).suffix().toLower();
    const bool direct = extension == QLatin1String(".xlsx");
    if (!direct && SofficeProgram().isEmpty()) {
        // A refusal of the target itself takes precedence over the note about the missing
        // LibreOffice.
        error = OpenProjectRefusal(target);
        if (error.isEmpty())
            error = ExportFormatsNote();
        return false;
    }
    // .xlsx is written beside the target under the temporary name; another
    // format in a working folder of the replacement's, converted there, then
    // copied there.
    bool produced = false; // a failure after this is the replacement's
    bool canceled = false; // the conversion was cancelled: no reason to give
    ReplaceError failure;
    const bool ok = ReplaceFile(
        target,
        [&](const ReplacementTemporary& temporary, QString*) {
            const ReplacementTemporary xlsx = direct ? temporary : temporary.workFile(QStringLiteral("workbook.xlsx"));
            {
                // libxlsxwriter prints numbers through C functions that follow the locale, where a
                // Russian one would put a comma into the XML. The inner block ends this setting
                // before LibreOffice is started.
                const CNumericLocale numbersWithAPoint;
                if (!write(xlsx, error))
                    return false;
            }
            if (!direct) {
                const std::optional<ReplacementTemporary> converted = Convert(xlsx, extension, feedback, error);
                if (!converted) {
                    canceled = error.isEmpty() && feedback && feedback->IsCanceled();
                    return false;
                }
                // Set before the copy, so a failed copy is reported as a failure to overwrite.
                produced = true;
                return QFile::copy(converted->temporaryPath(), temporary.temporaryPath());
            }
            produced = true;
            return true;
        },
        &failure);
    // The order matters: a refusal brings its own cause; a cancelled conversion leaves error
    // empty; a failure after the workbook was produced, or one without a text, becomes the
    // overwrite message. A conversion error falls through all three and stays as Convert set it.
    if (!ok && failure.step == ReplaceStep::Refused)
        error = failure.cause;
    else if (!ok && canceled)
        error.clear();
    else if (!ok && (produced || error.isEmpty()))
        error = OverwriteError(target);
    return ok;
}

// Takes the code as a plain int and casts it back. LxwErrorText reads errno, so this too belongs
// right after the failed call.
QString WorkbookWriterError(int code)
{
    return LxwErrorText(lxw_error(code));
}
