// .ods read as a stream: content.xml is inflated in pieces straight out of
// the zip file and scanned as it comes, and the cells of the first table go
// into the block; the document's XML is never held whole. Each cell names its
// own type (float, percentage, currency, date, time, boolean, string) and
// carries its value, formula cells their stored result, so no style is read.
// Rows and cells written once with a repeat count (what office programs write
// for equal neighbours) give every repeated row and column its values; empty
// ones cost nothing, however far they repeat.
#include <QDateTime>
#include "platform/NumberFormat.h"
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "excel_import/WorkbookReader.h"
#include "excel_import/ZipXml.h"

using namespace workbook_zip;

namespace {

// Thrown as a normal ending, not a failure: it unwinds out of the zip stream once the wanted rows
// are read, and readFirstSheet takes it as success.
struct StopSheet { };

// An absent or malformed count, or one below 1, means a single item. A count too large for qint64
// is cut to a quarter of its maximum instead of being refused, because a huge repeat of empty
// cells is harmless; the limits are applied later, to cells with values.
qint64 repeatCount(std::string_view v)
{
    if (v.empty())
        return 1;
    qint64 n = 0;
    const auto [end, ec] = FromCharsC(v.data(), v.data() + v.size(), n);
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<qint64>::max() / 4;
    if (ec != std::errc() || n < 1)
        return 1;
    return std::min<qint64>(n, std::numeric_limits<qint64>::max() / 4);
}

// "2020-02-01" or "2020-02-01T13:45:30.5".
QDateTime odsDate(std::string_view v)
{
    const QString s = QString::fromLatin1(v.data(), qsizetype(v.size()));
    // Ten characters are just a date, which gets midnight. Malformed text gives an invalid
    // QDateTime here, not an exception.
    if (s.size() <= 10)
        return QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
    return QDateTime::fromString(s, Qt::ISODateWithMs);
}

// "PT13H45M30S" (an hour count may exceed a day) as a fraction of days.
std::optional<double> odsDuration(std::string_view v)
{
    // The sign stands before the P and applies to the whole sum, so "-PT12H" gives -0.5.
    const bool negative = !v.empty() && v[0] == '-';
    if (negative)
        v.remove_prefix(1);
    if (v.size() < 2 || v[0] != 'P')
        return std::nullopt;
    double days = 0;
    double number = 0;
    bool inTime = false;
    std::size_t i = 1;
    while (i < v.size()) {
        if (v[i] == 'T') {
            inTime = true;
            ++i;
            continue;
        }
        // Each number must be followed by its unit letter; a number that ends the text makes the
        // whole duration invalid. "PT13H45M30S" adds 13/24, 45/1440 and 30/86400, about 0.57326.
        const auto [end, ec] = FromCharsC(v.data() + i, v.data() + v.size(), number);
        if (ec != std::errc() || end == v.data() + v.size())
            return std::nullopt;
        i = std::size_t(end - v.data());
        switch (v[i++]) {
        case 'D':
            days += number;
            break;
        case 'H':
            days += number / 24;
            break;
        case 'M':
            // M means minutes after the T and months before it; a month is taken as 30 days. Years
            // have no case and end in nullopt.
            days += inTime ? number / 1440 : number * 30;
            break;
        case 'S':
            days += number / 86400;
            break;
        default:
            return std::nullopt;
        }
    }
    return negative ? -days : days;
}

// Receives the scanner's callbacks and keeps the state of one open row and one open cell. start()
// and text() fill cell_ and raw_, finishCell() moves a cell with a value into cells_, and
// finishRow() writes cells_ into the block, once for each repeat of the row. The block and the
// options are held by reference and must outlive the parser.
class ContentParser {
public:
    ContentParser(CellBlock& block, const WorkbookReadOptions& options) : block_(block), options_(options) { }

    void feed(const char* p, qint64 n) { scanner_.feed(p, std::size_t(n), *this); }

    void start(std::string_view name, const std::vector<XmlAttribute>& a)
    {
        if (name == "table") {
            // Only an outermost table raises tables_, since the second condition is not evaluated
            // at a greater depth. A table nested in a cell just deepens tableDepth_, and the check
            // below skips its rows and cells.
            if (++tableDepth_ == 1 && tables_++ > 0)
                throw StopSheet{}; // only the first table is read
            return;
        }
        if (tableDepth_ != 1 || tables_ != 1)
            return;
        if (name == "table-row") {
            rowRepeat_ = repeatCount(Attribute(a, "number-rows-repeated"));
            col_ = 0;
            cells_.clear();
            // row_ already includes the repeats of earlier rows, empty ones too, so the limit
            // counts sheet rows and not row elements. A maxRows of 0 or less means no limit.
            if (options_.maxRows > 0 && row_ >= options_.maxRows)
                throw StopSheet{};
        } else if (name == "table-cell" || name == "covered-table-cell") {
            // A cell covered by a merged one is handled the same way, because it still takes up
            // columns and the cells after it would otherwise shift left.
            inCell_ = true;
            cell_ = Cell();
            cell_.repeat = repeatCount(Attribute(a, "number-columns-repeated"));
            const std::string_view type = Attribute(a, "value-type");
            if (type == "float" || type == "percentage" || type == "currency") {
                double v = 0;
                const std::string_view value = Attribute(a, "value");
                const auto [end, ec] = FromCharsC(value.data(), value.data() + value.size(), v);
                // The whole attribute has to be a number: "12abc" becomes an error cell rather
                // than 12, and so does an empty value.
                if (ec == std::errc() && end == value.data() + value.size()) {
                    cell_.kind = Cell::Number;
                    cell_.number = v;
                } else {
                    cell_.kind = Cell::Error;
                }
            } else if (type == "date") {
                cell_.kind = Cell::Date;
                cell_.date = odsDate(Attribute(a, "date-value"));
            } else if (type == "time") {
                if (const std::optional<double> d = odsDuration(Attribute(a, "time-value"))) {
                    // A time is kept as a fraction of a day under its own kind, so store() can
                    // hand it over as a day number and not as a plain number.
                    cell_.kind = Cell::DayNumber;
                    cell_.number = *d;
                } else {
                    cell_.kind = Cell::Error;
                }
            } else if (type == "boolean") {
                cell_.kind = Cell::Bool;
                cell_.number = Attribute(a, "boolean-value") == "true" ? 1 : 0;
            } else if (type == "string") {
                cell_.kind = Cell::Text;
                const std::string_view v = Attribute(a, "string-value");
                // Text given in the attribute wins over the paragraphs: fixedText makes the
                // paragraph elements and text() leave raw_ alone. The attribute goes into raw_ so
                // that finishCell() decodes both sources the same way.
                if (!v.empty()) {
                    raw_.assign(v);
                    CheckRawCellText(raw_);
                    cell_.fixedText = true;
                }
            }
        } else if (!inCell_) {
            return;
        } else if (name == "annotation") {
            // A note attached to the cell has paragraphs of its own, which must not be mixed into
            // the cell's text.
            ++inAnnotation_;
        } else if (inAnnotation_ > 0 || cell_.fixedText) {
            return;
        } else if (name == "p" || name == "h") {
            // Line breaks go between paragraphs, so "a" and "b" give "a\nb". The count and not
            // raw_ decides, so an empty first paragraph still leaves its line break.
            if (paragraphs_++ > 0)
                raw_ += '\n';
            inParagraph_ = true;
        } else if (name == "s" && inParagraph_) {
            const qint64 n = repeatCount(Attribute(a, "c"));
            // The run of spaces is cut to one byte over the limit: enough for the check below to
            // notice the excess, without allocating whatever the count in the file asks for.
            raw_.append(std::size_t(std::min<qint64>(n, qint64(kMaxRawCellBytes) + 1)), ' ');
            CheckRawCellText(raw_);
        } else if (name == "tab" && inParagraph_) {
            raw_ += '\t';
        } else if (name == "line-break" && inParagraph_) {
            raw_ += '\n';
        }
    }

    void end(std::string_view name)
    {
        if (name == "table") {
            // The first table is complete, so the rest of content.xml need not be inflated.
            if (--tableDepth_ == 0 && tables_ == 1)
                throw StopSheet{};
            return;
        }
        if (tableDepth_ != 1 || tables_ != 1)
            return;
        if (name == "table-row") {
            finishRow();
        } else if (name == "table-cell" || name == "covered-table-cell") {
            finishCell();
        } else if (name == "annotation" && inAnnotation_ > 0) {
            --inAnnotation_;
        } else if ((name == "p" || name == "h") && inAnnotation_ == 0) {
            inParagraph_ = false;
        }
    }

    void text(std::string_view t)
    {
        // The text of one paragraph can come in several calls, for instance around a formatted
        // span, so it is appended. Text is gathered for cells of every type; finishCell() uses it
        // for text cells and drops it for the others.
        if (inParagraph_ && inAnnotation_ == 0 && !cell_.fixedText) {
            raw_ += t;
            CheckRawCellText(raw_);
        }
    }
    void cdata(std::string_view t) { text(t); }

private:
    // number serves three kinds: the value of a Number, the day fraction of a DayNumber and 0 or 1
    // for a Bool. text is an index into the block's pool, and col is the first of repeat columns.
    struct Cell {
        enum Kind { Empty, Number, DayNumber, Date, Bool, Text, Error } kind = Empty;
        qint64 repeat = 1;
        double number = 0;
        QDateTime date;
        quint32 text = 0;
        bool fixedText = false;
        qint64 col = 0;
    };

    void finishCell()
    {
        inCell_ = false;
        if (cell_.kind == Cell::Text) {
            // An empty string is treated as no value, so it is neither stored nor counted among
            // the repeats.
            if (raw_.empty())
                cell_.kind = Cell::Empty;
            else
                cell_.text = block_.addText(CheckCellText(DecodeXml(raw_)));
        }
        raw_.clear();
        paragraphs_ = 0;
        inParagraph_ = false;
        inAnnotation_ = 0;
        cell_.col = col_;
        col_ += cell_.repeat;
        // The columns are already advanced, but an empty cell leaves before the column check. A
        // trailing run of empty cells may therefore reach past the last allowed column.
        if (cell_.kind == Cell::Empty)
            return;
        CheckColumn(col_ - 1);
        // The cell written in the file is not counted, just its copies.
        countRepeats(cell_.repeat - 1);
        cells_.push_back(cell_);
    }

    void finishRow()
    {
        const qint64 first = row_;
        row_ += rowRepeat_;
        if (cells_.empty())
            return;
        // The last row element may repeat past the limit: with row 10, a repeat of 5 and maxRows
        // 12, rows 10 and 11 are written.
        if (options_.maxRows > 0)
            row_ = std::min<qint64>(row_, options_.maxRows);
        CheckRow(row_ - 1);
        qint64 width = 0;
        for (const Cell& c : cells_)
            width += c.repeat;
        // Copies within the row were counted by finishCell(), so this adds the further rows. Two
        // cells with repeats 3 and 1 in a row repeated twice give 2 there and 4 here: 8 values
        // from 2 written cells.
        countRepeats((row_ - first - 1) * width);
        for (qint64 r = first; r < row_; ++r) {
            // Asks about cancellation once in 16384 rows of a long repeat, because no new piece of
            // the file arrives during this loop.
            if (((r - first) & 0x3FFF) == 0x3FFF && options_.canceled && options_.canceled())
                throw WorkbookCanceled{};
            for (const Cell& c : cells_)
                for (qint64 col = c.col; col < c.col + c.repeat; ++col)
                    store(int(r), int(col), c);
        }
        cells_.clear();
    }

    // Cells a repeat count makes beyond the one written: bounded, so that a
    // small file cannot make a block of many gigabytes.
    void countRepeats(qint64 cells)
    {
        // The sum runs over the whole sheet, so many small repeats reach the limit just as one
        // large repeat does.
        repeated_ += cells;
        if (repeated_ > kMaxRepeatedCells)
            throw WorkbookDamage{
                QStringLiteral("повторы строк и ячеек дают больше %1 со значениями")
                    .arg(CountText(kMaxRepeatedCells, QStringLiteral("ячейки"), QStringLiteral("ячеек"),
                                   QStringLiteral("ячеек")))};
    }

    void store(int row, int col, const Cell& c)
    {
        switch (c.kind) {
        case Cell::Number:
            block_.setNumber(row, col, c.number);
            break;
        case Cell::DayNumber:
            block_.setDayNumber(row, col, c.number);
            break;
        case Cell::Date:
            block_.setDateTime(row, col, c.date);
            break;
        case Cell::Bool:
            block_.setBool(row, col, c.number != 0);
            break;
        case Cell::Text:
            block_.setTextIndex(row, col, c.text);
            break;
        case Cell::Error:
            block_.setError(row, col, QStringLiteral("#VALUE!"));
            break;
        case Cell::Empty:
            break;
        }
    }

    CellBlock& block_;
    const WorkbookReadOptions& options_;
    XmlStream scanner_;
    int tableDepth_ = 0;
    int tables_ = 0;
    static constexpr qint64 kMaxRepeatedCells = 16 * 1024 * 1024;
    qint64 repeated_ = 0;
    // Zero-based index of the next row to write; finishRow() moves it on by the row's repeat
    // count.
    qint64 row_ = 0;
    qint64 rowRepeat_ = 1;
    qint64 col_ = 0;
    bool inCell_ = false;
    bool inParagraph_ = false;
    int inAnnotation_ = 0;
    int paragraphs_ = 0;
    Cell cell_;
    // Text of the open cell, still with its XML entities; finishCell() decodes and clears it.
    std::string raw_;
    std::vector<Cell> cells_; // the cells of the open row that hold a value
};

class OdsReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        const auto fail = [&](const QString& cause) {
            return WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": %2.").arg(path, cause));
        };
        const QString notOds = QStringLiteral("файл повреждён или не является книгой OpenDocument (.ods)");
        ZipFile zip(path);
        if (const QString e = zip.open(notOds); !e.isEmpty())
            throw fail(e);
        const ZipFile::Entry* content = zip.find(QStringLiteral("content.xml"));
        if (!content)
            throw fail(notOds);
        CellBlock block;
        ContentParser parser(block, options);
        // True when the entry was streamed to its end or StopSheet ended it early. Otherwise the
        // partly filled block is dropped and the file reported as damaged.
        bool complete = false;
        try {
            complete = zip.stream(*content, [&](const char* p, qint64 n) {
                // Asked before each inflated piece, which covers the long stretches where no row
                // repeats.
                if (options.canceled && options.canceled())
                    throw WorkbookCanceled{};
                parser.feed(p, n);
            });
        } catch (const StopSheet&) {
            complete = true;
        } catch (const WorkbookDamage& d) {
            throw fail(QStringLiteral("книга повреждена: ") + d.cause);
        }
        if (!complete)
            throw fail(notOds);
        block.squeeze();
        return block;
    }
};

} // namespace

std::unique_ptr<WorkbookReader> MakeOdsReader()
{
    return std::make_unique<OdsReader>();
}
