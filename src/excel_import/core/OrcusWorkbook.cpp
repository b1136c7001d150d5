// .ods through liborcus: a factory of our own receives the cells of the
// first sheet as the parser meets them and writes them straight into a
// CellBlock; the texts go into the block's pool and the number formats tell
// which numbers are dates.
#include <QFile>
#include <QRegularExpression>
#include <cctype>
#include <orcus/orcus_ods.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <unordered_map>
#include <vector>

#include "excel_import/NumberFormats.h"
#include "excel_import/WorkbookReader.h"
#include "platform/CNumericLocale.h"

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

namespace {

// Follows one question through the styles: does a cell format show dates? A number format is set
// and committed, a cell format names it and is committed, and isDateXf() answers by the index that
// commit returned. Fonts, fills, borders and the rest are ignored.
class Styles : public iface::import_styles {
public:
    // Whether the cell format xf shows its number as a date.
    bool isDateXf(std::size_t xf) const { return xf < xfIsDate_.size() && xfIsDate_[xf]; }

    void set_font_count(size_t) override { }
    void set_font_bold(bool) override { }
    void set_font_italic(bool) override { }
    void set_font_name(std::string_view) override { }
    void set_font_size(double) override { }
    void set_font_underline(ss::underline_t) override { }
    void set_font_underline_width(ss::underline_width_t) override { }
    void set_font_underline_mode(ss::underline_mode_t) override { }
    void set_font_underline_type(ss::underline_type_t) override { }
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override { }
    void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override { }
    void set_strikethrough_style(ss::strikethrough_style_t) override { }
    void set_strikethrough_type(ss::strikethrough_type_t) override { }
    void set_strikethrough_width(ss::strikethrough_width_t) override { }
    void set_strikethrough_text(ss::strikethrough_text_t) override { }
    // Orcus refers to a committed item by the returned index, so even ignored items get running
    // numbers. The other counters below work the same way.
    size_t commit_font() override { return fonts_++; }
    void set_fill_count(size_t) override { }
    void set_fill_pattern_type(ss::fill_pattern_t) override { }
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override { }
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override { }
    size_t commit_fill() override { return fills_++; }
    void set_border_count(size_t) override { }
    void set_border_style(ss::border_direction_t, ss::border_style_t) override { }
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                          ss::color_elem_t) override
    { }
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override { }
    size_t commit_border() override { return borders_++; }
    void set_cell_hidden(bool) override { }
    void set_cell_locked(bool) override { }
    void set_cell_print_content(bool) override { }
    void set_cell_formula_hidden(bool) override { }
    size_t commit_cell_protection() override { return protections_++; }

    void set_number_format_count(size_t) override { }
    // The set calls just fill the pending fields; nothing is recorded until
    // commit_number_format().
    void set_number_format_identifier(size_t id) override { pendingFormatId_ = id; }
    void set_number_format_code(std::string_view s) override
    {
        pendingFormatCode_ = QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    size_t commit_number_format() override
    {
        const bool date = IsDateFormatCode(pendingFormatCode_);
        // The answer is kept twice, by the workbook's own format id and by position, because cell
        // formats may name a number format either way. If an id is committed again, the later code
        // wins.
        formatIsDate_[pendingFormatId_] = date;
        committedFormatIsDate_.push_back(date);
        // Without this reset, a format that comes without an id or a code would inherit those of
        // the one before it.
        pendingFormatId_ = 0;
        pendingFormatCode_.clear();
        // The position of the format just added, which is also its index in
        // committedFormatIsDate_.
        return committedFormatIsDate_.size() - 1;
    }

    void set_cell_xf_count(size_t) override { }
    void set_cell_style_xf_count(size_t) override { }
    void set_dxf_count(size_t) override { }
    void set_xf_font(size_t) override { }
    void set_xf_fill(size_t) override { }
    void set_xf_border(size_t) override { }
    void set_xf_protection(size_t) override { }
    void set_xf_number_format(size_t index) override { pendingXfFormat_ = index; }
    void set_xf_style_xf(size_t) override { }
    void set_xf_apply_alignment(bool) override { }
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override { }
    void set_xf_vertical_alignment(ss::ver_alignment_t) override { }
    size_t commit_cell_xf() override
    {
        // The answer is settled here and not looked up later, so a number format has to be
        // committed before the cell formats that use it, and odsNumbering has to be set before the
        // first of them.
        xfIsDate_.push_back(formatIsDate(pendingXfFormat_));
        // A following cell format that names no number format is judged as format 0.
        pendingXfFormat_ = 0;
        return xfIsDate_.size() - 1;
    }
    // Style formats have their own numbering and must not enter xfIsDate_, whose positions are the
    // indexes of cell formats. The pending format is still cleared, or it would leak into the next
    // cell format.
    size_t commit_cell_style_xf() override
    {
        pendingXfFormat_ = 0;
        return styleXfs_++;
    }
    size_t commit_dxf() override
    {
        // Cleared for the same reason as in commit_cell_style_xf().
        pendingXfFormat_ = 0;
        return dxfs_++;
    }
    void set_cell_style_count(size_t) override { }
    void set_cell_style_name(std::string_view) override { }
    void set_cell_style_xf(size_t) override { }
    void set_cell_style_builtin(size_t) override { }
    void set_cell_style_parent_name(std::string_view) override { }
    size_t commit_cell_style() override { return cellStyles_++; }

    bool odsNumbering = false; // .ods: a cell format names a committed format by its position

private:
    bool formatIsDate(std::size_t format) const
    {
        // A position past the committed formats is not a date.
        if (odsNumbering)
            return format < committedFormatIsDate_.size() && committedFormatIsDate_[format];
        // A format defined in the workbook takes precedence over the built-in table: id 14 with
        // the code "0.00" is a number, while id 14 without a definition is a date.
        const auto it = formatIsDate_.find(format);
        return it != formatIsDate_.end() ? it->second : IsBuiltInDateFormat(format);
    }

    std::unordered_map<std::size_t, bool> formatIsDate_; // by the workbook's format id
    std::vector<bool> committedFormatIsDate_;
    // Indexed by the value commit_cell_xf() returned; isDateXf() reads it with the index that
    // comes with a cell.
    std::vector<bool> xfIsDate_;
    std::size_t pendingFormatId_ = 0;
    QString pendingFormatCode_;
    std::size_t pendingXfFormat_ = 0;
    std::size_t fonts_ = 0, fills_ = 0, borders_ = 0, protections_ = 0, styleXfs_ = 0, dxfs_ = 0, cellStyles_ = 0;
};

// Translates the workbook's string numbers into indexes of the block's text pool. The two can
// differ, since the results of formulas and other texts go into the same pool between the shared
// strings.
class SharedStrings : public iface::import_shared_strings {
public:
    explicit SharedStrings(CellBlock& block) : block_(block) { }

    // The pool index of the workbook's shared text.
    quint32 poolIndex(std::size_t sindex) const
    {
        // The largest quint32 marks a number that no shared string has; FirstSheet::set_string()
        // turns it into an error cell.
        return sindex < index_.size() ? index_[sindex] : std::numeric_limits<quint32>::max();
    }

    // Gives every call a new number, even for a text seen before, so the numbers follow the order
    // of the calls. Such texts are not entered into known_.
    size_t append(std::string_view s) override
    {
        index_.push_back(block_.addTextUtf8(s.data(), qsizetype(s.size())));
        return index_.size() - 1;
    }
    // Returns the number of an equal text from an earlier add(), or appends it. A text that came
    // through append() alone is not found here and gets a second number.
    size_t add(std::string_view s) override
    {
        std::string key(s);
        const auto it = known_.find(key);
        if (it != known_.end())
            return it->second;
        const size_t i = append(s);
        known_.emplace(std::move(key), i);
        return i;
    }
    void set_segment_font(size_t) override { }
    void set_segment_bold(bool) override { }
    void set_segment_italic(bool) override { }
    void set_segment_font_name(std::string_view) override { }
    void set_segment_font_size(double) override { }
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override { }
    // The pieces of a formatted string are joined into one plain text, "Ab" and "c" into "Abc";
    // their fonts and colours are dropped.
    void append_segment(std::string_view s) override { segments_.append(s); }
    size_t commit_segments() override
    {
        const size_t i = append(segments_);
        // Without this, the next formatted string would begin with the text of this one.
        segments_.clear();
        return i;
    }

private:
    CellBlock& block_;
    std::vector<quint32> index_;
    std::unordered_map<std::string, size_t> known_; // texts of add(), which shares them
    std::string segments_;
};

// Cell references of formulas (orcus asks for them while it reads ranges):
// "A1", "$C$5", "Лист!A1:B2". Only the position matters to the reader.
class References : public iface::import_reference_resolver {
public:
    // Gives zero-based positions: "Лист!$C$5" becomes row 4, column 2. The sheet name is cut off
    // and the sheet stays 0. A part that is absent also becomes 0, so "C" alone means row 0 of
    // column 2.
    ss::src_address_t resolve_address(std::string_view address) override
    {
        ss::src_address_t a{0, 0, 0};
        // The last exclamation mark is taken because a quoted sheet name may contain one itself.
        const std::size_t bang = address.rfind('!');
        if (bang != std::string_view::npos)
            address = address.substr(bang + 1);
        std::size_t i = 0;
        int col = 0, row = 0;
        if (i < address.size() && address[i] == '$')
            ++i;
        // Column letters are digits from 1 to 26 without a zero: "AB" gives 1 * 26 + 2 = 28, which
        // becomes index 27 below. Lower case is accepted.
        while (i < address.size() && std::isalpha(static_cast<unsigned char>(address[i])))
            col = col * 26 + (std::toupper(static_cast<unsigned char>(address[i++])) - 'A' + 1);
        if (i < address.size() && address[i] == '$')
            ++i;
        while (i < address.size() && std::isdigit(static_cast<unsigned char>(address[i])))
            row = row * 10 + (address[i++] - '0');
        a.row = row > 0 ? row - 1 : 0;
        a.column = col > 0 ? col - 1 : 0;
        return a;
    }
    ss::src_range_t resolve_range(std::string_view range) override
    {
        // A single address is a range of one cell. "A1:B2" gives rows 0 to 1 and columns 0 to 1,
        // both ends included.
        const std::size_t colon = range.find(':');
        if (colon == std::string_view::npos) {
            const ss::src_address_t a = resolve_address(range);
            return {a, a};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
};

// The workbook's calendar: day numbers count from its origin (30.12.1899, or
// 1.1.1904 in workbooks made on old Macintosh programs).
class Settings : public iface::import_global_settings {
public:
    void set_origin_date(int year, int month, int day) override
    {
        // Days from 30.12.1899 to the workbook's origin, added to day numbers when they become
        // dates: 0 for the usual calendar, 1462 for an origin of 1.1.1904.
        originShift = double(QDate(1899, 12, 30).daysTo(QDate(year, month, day)));
    }
    void set_default_formula_grammar(ss::formula_grammar_t grammar) override { grammar_ = grammar; }
    ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
    void set_character_set(orcus::character_set_t) override { }
    double originShift = 0;

private:
    ss::formula_grammar_t grammar_ = ss::formula_grammar_t::unknown;
};

// What the first sheet and its two formula receivers share: where the values go, the row limit,
// cancellation and the formats seen so far. Numbers go into the block as plain numbers first, and
// resolveDates() turns those in date formats into dates after the parse.
struct ReadState {
    CellBlock& block;
    const WorkbookReadOptions& options;
    SharedStrings& strings;
    Styles& styles;
    Settings& settings;
    qint64 calls = 0;

    void storeNumber(ss::row_t row, ss::col_t col, double value) { block.setNumber(row, col, value); }
    void markDate(ss::row_t row, ss::col_t col)
    {
        // The block is written with zero-based positions but read with one-based ones, hence the +
        // 1 on reading. Only cells holding a number are changed, so texts, booleans and dates
        // stored as such stay as they are, whatever their format.
        if (block.kind(row + 1, col + 1) == CellKind::Number)
            block.setDayNumber(row, col, block.number(row + 1, col + 1) + settings.originShift);
    }

    // Cells whose format is not the default one, as runs along a row: which
    // formats show dates is settled once everything is read.
    struct FormattedRun {
        ss::row_t row;
        ss::col_t first;
        // The last column belongs to the run.
        ss::col_t last;
        std::size_t xf;
    };
    std::vector<FormattedRun> formatted;

    // Called for every cell of the first sheet: false when it lies below the
    // rows asked for. The file is parsed to its end all the same, since the
    // results of formulas come after the sheets.
    bool check(ss::row_t row)
    {
        // The callback is asked once in 16384 calls, as asking for each cell would slow the parse.
        // The exception passes through the parser up to readFirstSheet().
        if ((++calls & 0x3FFF) == 0 && options.canceled && options.canceled())
            throw WorkbookCanceled{};
        return options.maxRows <= 0 || row < options.maxRows;
    }
    void noteFormat(ss::row_t row, ss::col_t first, ss::col_t last, std::size_t xf)
    {
        // Format 0 is the default one and is not recorded, which keeps the list short; nor are
        // rows that will not be stored.
        if (xf == 0 || (options.maxRows > 0 && row >= options.maxRows))
            return;
        if (!formatted.empty()) {
            FormattedRun& prev = formatted.back();
            // Cells arriving from left to right with the same format grow one run: columns 0, 1
            // and 2 end as first 0, last 2. Only the newest run is compared, so another order
            // gives more runs but the same result.
            if (prev.row == row && prev.xf == xf && prev.last + 1 == first) {
                prev.last = last;
                return;
            }
        }
        formatted.push_back({row, first, last, xf});
    }
    // Once everything is read: the numbers in date formats become dates.
    void resolveDates()
    {
        for (const FormattedRun& run : formatted)
            if (styles.isDateXf(run.xf))
                for (ss::col_t c = run.first; c <= run.last && c < block.columnCount(); ++c)
                    markDate(run.row, c);
        formatted.clear();
        formatted.shrink_to_fit();
    }
};

// Takes the stored result of a formula and ignores its text. One object serves all formulas of the
// sheet, so set_position() has to come before each result: it sets the cell and whether its row is
// wanted. Results are written at once, and commit() has nothing left to do.
class FormulaResults : public iface::import_formula {
public:
    explicit FormulaResults(ReadState& state) : s_(state) { }
    void set_position(ss::row_t row, ss::col_t col) override
    {
        row_ = row;
        col_ = col;
        // Checked once for each formula and remembered, since the result calls carry no row.
        store_ = s_.check(row);
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override { }
    void set_shared_formula_index(size_t) override { }
    void set_result_string(std::string_view value) override
    {
        if (store_)
            s_.block.setTextIndex(row_, col_, s_.block.addTextUtf8(value.data(), qsizetype(value.size())));
    }
    void set_result_value(double value) override
    {
        // Stored like any other number, so a formula in a date format also becomes a date in
        // resolveDates().
        if (store_)
            s_.storeNumber(row_, col_, value);
    }
    void set_result_bool(bool value) override
    {
        if (store_)
            s_.block.setBool(row_, col_, value);
    }
    // The cell keeps whatever it held before.
    void set_result_empty() override { }
    void commit() override { }

private:
    ReadState& s_;
    ss::row_t row_ = 0;
    ss::col_t col_ = 0;
    bool store_ = false;
};

// Results of array formulas. Each call names its own cell, so no position is kept between calls
// and the row limit is checked for each cell separately, even when the array crosses that limit.
class ArrayResults : public iface::import_array_formula {
public:
    explicit ArrayResults(ReadState& state) : s_(state) { }
    void set_range(const ss::range_t&) override { }
    void set_formula(ss::formula_grammar_t, std::string_view) override { }
    void set_result_string(ss::row_t row, ss::col_t col, std::string_view value) override
    {
        if (!s_.check(row))
            return;
        s_.block.setTextIndex(row, col, s_.block.addTextUtf8(value.data(), qsizetype(value.size())));
    }
    void set_result_value(ss::row_t row, ss::col_t col, double value) override
    {
        if (!s_.check(row))
            return;
        s_.storeNumber(row, col, value);
    }
    void set_result_bool(ss::row_t row, ss::col_t col, bool value) override
    {
        if (!s_.check(row))
            return;
        s_.block.setBool(row, col, value);
    }
    void set_result_empty(ss::row_t, ss::col_t) override { }
    void commit() override { }

private:
    ReadState& s_;
};

// The first sheet: every value goes into the block.
class FirstSheet : public iface::import_sheet {
public:
    // Both formula receivers write through the same state as the sheet, so the cancellation
    // counter and the format runs cover plain cells and formulas together.
    explicit FirstSheet(ReadState& state) : s_(state), formula_(state), array_(state) { }

    // The sheet owns the receiver; the caller gets a borrowed pointer to the same object each
    // time.
    iface::import_formula* get_formula() override { return &formula_; }
    iface::import_array_formula* get_array_formula() override { return &array_; }

    // The text is stored as it came, with no attempt to read a number or a date from it.
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override
    {
        if (!s_.check(row))
            return;
        s_.block.setTextIndex(row, col, s_.block.addTextUtf8(s.data(), qsizetype(s.size())));
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override
    {
        if (!s_.check(row))
            return;
        const quint32 i = s_.strings.poolIndex(sindex);
        // A string number the workbook does not define shows up as an error in the cell instead of
        // ending the import.
        if (i == std::numeric_limits<quint32>::max())
            s_.block.setError(row, col, QStringLiteral("#REF!"));
        else
            s_.block.setTextIndex(row, col, i);
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override
    {
        if (!s_.check(row))
            return;
        // Whether this number is a date is not decided here, as its format is looked at after the
        // parse.
        s_.storeNumber(row, col, value);
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override
    {
        if (!s_.check(row))
            return;
        s_.block.setBool(row, col, value);
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour, int minute,
                       double second) override
    {
        if (!s_.check(row))
            return;
        const int whole = int(second);
        // The fraction is rounded to milliseconds: 30.5 gives 30 s and 500 ms. A fraction such as
        // 0.9996 rounds to 1000, which QTime does not accept, so it is held at 999 instead of
        // carrying into the next second.
        const int ms = int((second - whole) * 1000.0 + 0.5);
        s_.block.setDateTime(row, col,
                             QDateTime(QDate(year, month, day), QTime(hour, minute, whole, ms > 999 ? 999 : ms)));
    }
    // One cell is a run of one column, which noteFormat() joins to its left neighbour where it
    // can.
    void set_format(ss::row_t row, ss::col_t col, size_t xf_index) override { s_.noteFormat(row, col, col, xf_index); }
    void set_format(ss::row_t row_start, ss::col_t col_start, ss::row_t row_end, ss::col_t col_end,
                    size_t xf_index) override
    {
        // A format may cover whole columns down to the last row of the sheet. It is cut to the
        // rows and columns the block has at this moment, or it would leave a run for each of a
        // million empty rows. With no rows, lastRow is -1 and the loop does not run.
        const ss::row_t lastRow = std::min<ss::row_t>(row_end, s_.block.rowCount() - 1);
        for (ss::row_t r = row_start; r <= lastRow; ++r)
            s_.noteFormat(r, col_start, std::min<ss::col_t>(col_end, s_.block.columnCount() - 1), xf_index);
    }
    // Copies the value of a cell into the range_size cells below it: source row 4 with size 3
    // fills rows 5, 6 and 7. The source has to be in the block already; an empty one fills
    // nothing.
    void fill_down_cells(ss::row_t src_row, ss::col_t src_col, ss::row_t range_size) override
    {
        // One-based position for reading the source; the writes below use zero-based ones.
        const int r = src_row + 1, c = src_col + 1;
        const CellKind kind = s_.block.kind(r, c);
        if (kind == CellKind::Empty)
            return;
        for (ss::row_t i = 1; i <= range_size; ++i) {
            const ss::row_t to = src_row + i;
            // Rows only go down from here, so the first one past the limit ends the fill.
            if (!s_.check(to))
                return;
            switch (kind) {
            case CellKind::Number:
                // A number in a date format is still a plain number at this point. The copies
                // become dates only if they have a date format of their own.
                s_.block.setNumber(to, src_col, s_.block.number(r, c));
                break;
            case CellKind::Date:
                s_.block.setDateTime(to, src_col, s_.block.dateTime(r, c));
                break;
            case CellKind::Bool:
                s_.block.setBool(to, src_col, s_.block.boolean(r, c));
                break;
            case CellKind::Error:
                s_.block.setError(to, src_col, s_.block.text(r, c));
                break;
            default:
                // Whatever is neither number, date, boolean nor error is copied as its text.
                s_.block.setText(to, src_col, s_.block.text(r, c));
                break;
            }
        }
    }
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    ReadState& s_;
    FormulaResults formula_;
    ArrayResults array_;
};

// Any later sheet: nothing of it is kept.
class NoFormula : public iface::import_formula {
public:
    void set_position(ss::row_t, ss::col_t) override { }
    void set_formula(ss::formula_grammar_t, std::string_view) override { }
    void set_shared_formula_index(size_t) override { }
    void set_result_string(std::string_view) override { }
    void set_result_value(double) override { }
    void set_result_bool(bool) override { }
    void set_result_empty() override { }
    void commit() override { }
};

// Takes the calls for every sheet after the first and drops them. The parser goes through those
// sheets too and needs somewhere to send their cells; with no state to keep, one object is enough
// for all of them.
class LaterSheet : public iface::import_sheet {
public:
    iface::import_formula* get_formula() override { return &formula_; }
    void set_auto(ss::row_t, ss::col_t, std::string_view) override { }
    void set_string(ss::row_t, ss::col_t, ss::string_id_t) override { }
    void set_value(ss::row_t, ss::col_t, double) override { }
    void set_bool(ss::row_t, ss::col_t, bool) override { }
    void set_date_time(ss::row_t, ss::col_t, int, int, int, int, int, double) override { }
    void set_format(ss::row_t, ss::col_t, size_t) override { }
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override { }
    void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override { }
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    NoFormula formula_;
};

// Owns every receiver orcus asks for and hands out borrowed pointers, so it has to live until the
// parse ends. state_ refers to its sibling members and first_ to state_; a copied factory would
// still write through the members of the original, so it must stay where it was built.
class Factory : public iface::import_factory {
public:
    // state_ is filled by position, so the values have to follow the order of the fields in
    // ReadState.
    Factory(CellBlock& block, const WorkbookReadOptions& options)
        : strings_(block), state_{block, options, strings_, styles_, settings_, 0, {}}, first_(state_)
    { }
    Styles& styles() { return styles_; }
    ReadState& state() { return state_; }

    iface::import_global_settings* get_global_settings() override { return &settings_; }
    iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &references_;
    }
    iface::import_shared_strings* get_shared_strings() override { return &strings_; }
    iface::import_styles* get_styles() override { return &styles_; }
    iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override
    {
        // Names are kept because sheets can also be asked for by name, which is how later calls
        // find their way back to the first one.
        if (index == 0)
            firstName_ = std::string(name);
        else
            names_.emplace_back(name);
        // The cast gives both branches one pointer type; the two sheet classes are unrelated
        // except for their base.
        return index == 0 ? static_cast<iface::import_sheet*>(&first_) : &later_;
    }
    iface::import_sheet* get_sheet(std::string_view name) override
    {
        // The first sheet is compared first, so it wins if a later one has the same name. A name
        // that was never appended gives a null pointer.
        if (name == firstName_)
            return &first_;
        for (const std::string& n : names_)
            if (n == name)
                return &later_;
        return nullptr;
    }
    iface::import_sheet* get_sheet(ss::sheet_t index) override
    {
        // Any index but 0 gets the sheet that drops everything, whether or not it was appended.
        return index == 0 ? static_cast<iface::import_sheet*>(&first_) : &later_;
    }
    void finalize() override { }

private:
    SharedStrings strings_;
    Styles styles_;
    Settings settings_;
    References references_;
    ReadState state_;
    FirstSheet first_;
    LaterSheet later_;
    std::string firstName_;
    std::vector<std::string> names_;
};

// Runs the parse in three steps whose order matters: orcus fills the block through the factory,
// resolveDates() turns numbers into dates, and the block is then squeezed and returned.
class OdsReader : public WorkbookReader {
public:
    CellBlock readFirstSheet(const QString& path, const WorkbookReadOptions& options) override
    {
        // Declared before the factory, which keeps references to it and so has to be destroyed
        // first.
        CellBlock block;
        Factory factory(block, options);
        // Set before the parse, because every cell format is judged at the moment it is committed.
        factory.styles().odsNumbering = true;
        try {
            // Lives as long as the try block, so it covers the parse and ends with it, also when
            // an exception leaves the block.
            const CNumericLocale numbers;
            orcus::orcus_ods filter(&factory);
            // Orcus takes the path as bytes, so it is converted to the encoding the file system
            // uses.
            filter.read_file(QFile::encodeName(path).toStdString());
        } catch (const WorkbookCanceled&) {
            // Stands before the general handler, so a cancellation is passed on unchanged and not
            // reported as a damaged file.
            throw;
        } catch (const std::exception& e) {
            throw WorkbookError(QStringLiteral("Ошибка открытия файла \"%1\": файл повреждён или не является "
                                               "книгой OpenDocument (.ods) (%2).")
                                    .arg(path, QString::fromUtf8(e.what())));
        }
        // Has to wait until here: formula results arrive after the sheets, and their cells would
        // otherwise be missed.
        factory.state().resolveDates();
        block.squeeze();
        return block;
    }
};

} // namespace

// OdsWorkbook.cpp defines a function with the same signature, so a program can link only one of
// the two readers.
std::unique_ptr<WorkbookReader> MakeOdsReader()
{
    return std::make_unique<OdsReader>();
}
