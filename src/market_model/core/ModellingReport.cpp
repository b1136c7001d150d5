/*
 * Turns the result of a group's modelling into a one-sheet workbook in three steps. The figures
 * are first copied out of the modelling object, then arranged into a layout of texts, styles and
 * merges keyed by row and column from 1, and last written out cell by cell through libxlsxwriter.
 * The layout step touches no file, and its styling calls build on one another, so their order
 * matters. The writing step fills a temporary file and reports progress and cancellation by row.
 * The job at the end runs the writing step and turns its outcome into a job result.
 */
#include "market_model/ModellingReport.h"

#include "grid/ExcelExport.h"
#include "market_model/ModelTexts.h"
#include "market_model/Modelling.h"
#include "platform/Feedback.h"
#include "platform/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <tuple>
#include <xlsxwriter.h>

namespace {

// A number in a C format; a value that is not a number (a figure the
// modelling could not compute) leaves its cell empty.
QString number(const char* format, double v)
{
    // The empty string works because LayoutBuilder::text drops empty texts, so such a cell gets no
    // entry in the layout, though it may still carry a style.
    return std::isfinite(v) ? QString::asprintf(format, v) : QString();
}

// The values are those ReportStyle::align stores; its default of -1 matches none of them and
// leaves the alignment unset.
enum Align { Left = 0, Right = 1, Centre = 2 };

// Fills a layout it holds by reference, so the layout must outlive the builder. Mind the argument
// order: text, at, grow and edge take the row first, while header, align, frame and bold take the
// column first.
class LayoutBuilder {
public:
    explicit LayoutBuilder(ReportLayout& layout) : l_(layout) { }

    void text(int row, int col, const QString& t)
    {
        if (t.isEmpty())
            return;
        l_.texts[{row, col}] = t;
        grow(row, col);
    }
    // Alignment, vertical centre, bold; then merge and wrap when asked.
    void header(int c1, int r1, int c2, int r2, bool wrap, bool merge, int align)
    {
        each(c1, r1, c2, r2, [&](ReportStyle& s) {
            s.align = align;
            s.vcenter = true;
            s.bold = true;
            // Wrapping is only ever switched on here, so an earlier request survives a later call,
            // whereas the alignment is overwritten.
            s.wrap = s.wrap || wrap;
        });
        // A block of one cell is not recorded, since a merged range in Excel needs at least two
        // cells. The record is stored row first, unlike the arguments.
        if (merge && (c1 != c2 || r1 != r2))
            l_.merges.push_back({r1, c1, r2, c2});
    }
    void align(int c1, int r1, int c2, int r2, int align)
    {
        each(c1, r1, c2, r2, [&](ReportStyle& s) {
            s.align = align;
            s.vcenter = true;
        });
    }
    void bold(int col, int row) { at(row, col).bold = true; }
    // Inner lines and the outline can be drawn by separate calls with different weights. A later
    // call overwrites the edges it shares with an earlier one, and edges it does not touch keep
    // their weight.
    void frame(int c1, int r1, int c2, int r2, bool inner, bool outline, bool thick)
    {
        const int w = thick ? 2 : 1;
        for (int r = r1; r <= r2; ++r)
            for (int c = c1; c <= c2; ++c) {
                if (outline) {
                    if (c == c1)
                        edge(r, c, 0, w);
                    if (c == c2)
                        edge(r, c, 2, w);
                    if (r == r1)
                        edge(r, c, 1, w);
                    if (r == r2)
                        edge(r, c, 3, w);
                }
                // Right and bottom edges are enough for the inner grid, because edge() also sets
                // the left or top edge of the neighbouring cell.
                if (inner) {
                    if (c < c2)
                        edge(r, c, 2, w);
                    if (r < r2)
                        edge(r, c, 3, w);
                }
            }
    }

private:
    void grow(int row, int col)
    {
        l_.rows = std::max(l_.rows, row);
        l_.columns = std::max(l_.columns, col);
    }
    // Creates the style on first use and extends the layout to the cell, so a cell that has only a
    // style is still visited by the writer.
    ReportStyle& at(int row, int col)
    {
        grow(row, col);
        return l_.styles[{row, col}];
    }
    template <class F> void each(int c1, int r1, int c2, int r2, F f)
    {
        for (int r = r1; r <= r2; ++r)
            for (int c = c1; c <= c2; ++c)
                f(at(r, c));
    }
    // One edge of a cell and the same edge seen from its neighbour.
    void edge(int row, int col, int side, int weight)
    {
        // Both cells that share an edge must agree, or a thin line left on one side could compete
        // with a thick one on the other. Sides run left, top, right, bottom, so the opposite is
        // two further on: the right edge (2) of row 10, column 1 is also the left edge (0) of row
        // 10, column 2. Neighbours above row 1 or left of column 1 are skipped; those right of or
        // below a frame do get a style and extend the layout.
        at(row, col).border[std::size_t(side)] = weight;
        static const int dr[4] = {0, -1, 0, 1}, dc[4] = {-1, 0, 1, 0};
        const int nr = row + dr[side], nc = col + dc[side];
        if (nr >= 1 && nc >= 1)
            at(nr, nc).border[std::size_t((side + 2) % 4)] = weight;
    }
    ReportLayout& l_;
};

// The format belongs to the workbook and is released when the workbook is closed, so the caller
// must not free it or use it afterwards.
lxw_format* formatOf(lxw_workbook* book, const ReportStyle& s)
{
    lxw_format* f = workbook_add_format(book);
    if (s.bold)
        format_set_bold(f);
    if (s.align == Left)
        format_set_align(f, LXW_ALIGN_LEFT);
    else if (s.align == Right)
        format_set_align(f, LXW_ALIGN_RIGHT);
    else if (s.align == Centre)
        format_set_align(f, LXW_ALIGN_CENTER);
    if (s.vcenter)
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    if (s.wrap)
        format_set_text_wrap(f);
    auto weight = [](int w) { return uint8_t(w == 2 ? LXW_BORDER_THICK : w == 1 ? LXW_BORDER_THIN : LXW_BORDER_NONE); };
    format_set_left(f, weight(s.border[0]));
    format_set_top(f, weight(s.border[1]));
    format_set_right(f, weight(s.border[2]));
    format_set_bottom(f, weight(s.border[3]));
    return f;
}

} // namespace

// Gives the ordering that lets a style be a map key when formats are shared. Every field that
// formatOf reads has to be compared here; with one left out, two different styles would count as
// equal and share one format.
bool ReportStyle::operator<(const ReportStyle& o) const
{
    return std::tie(bold, align, vcenter, wrap, border) < std::tie(o.bold, o.align, o.vcenter, o.wrap, o.border);
}

ModellingReportData ModellingReportOf(const GroupModelling& m, int chosenModel)
{
    ModellingReportData d;
    d.chosenModel = chosenModel;
    // Models are numbered 1 to 3 in Coefs and in the formula call, but 0 to 2 in the arrays.
    for (int k = 0; k < 3; ++k) {
        d.formulas[std::size_t(k)]
            = FormatModelFormula(k + 1, m.Models[std::size_t(k)], m.Coefs(k + 1), m.Factors, m.ModelFactorIndex);
        d.coefs[std::size_t(k)] = m.Coefs(k + 1);
        d.models[std::size_t(k)] = m.Models[std::size_t(k)];
    }
    // Follows the order of the model factors, so factor i here goes with coefficient i + 1;
    // coefficient 0 is the constant term.
    for (int i : m.ModelFactorIndex)
        d.factors.push_back({m.Factors[std::size_t(i)].ShortLabel, m.Factors[std::size_t(i)].Name});
    return d;
}

// The upper table grows with the number n of model factors and pushes the lower one down. With n =
// 2 the coefficients take rows 12 to 14, the second title is on row 17, its column heads on rows
// 18 and 19, and the three models on rows 20 to 22.
ReportLayout ModellingReportLayout(const ModellingReportData& d)
{
    ReportLayout l;
    LayoutBuilder b(l);
    const int n = int(d.factors.size());
    static const char* const names[3] = {"Линейная", "Мультипликативная", "Экспоненциальная"};
    b.text(1, 1, QStringLiteral("Результаты моделирования"));
    b.text(3, 1, QStringLiteral("Расчетные модели"));
    for (int k = 0; k < 3; ++k)
        b.text(4 + k, 1, QString::fromUtf8(names[k]) + QStringLiteral(": ") + d.formulas[std::size_t(k)]);
    b.text(9, 1, QStringLiteral("Значения коэффициентов моделей"));
    b.text(10, 1, QStringLiteral("№ п/п"));
    b.text(10, 2, QStringLiteral("Ценообразующие факторы"));
    b.text(10, 4, QStringLiteral("Значения коэффициентов"));
    b.text(11, 2, QStringLiteral("Обозначение"));
    b.text(11, 3, QStringLiteral("Наименование"));
    for (int k = 0; k < 3; ++k)
        b.text(11, 4 + k, QString::fromUtf8(names[k]));
    // A failed model gives blank cells, and the size test also covers a coefficient array that is
    // empty or shorter than the factor list.
    auto coef = [&d](int model, int element) {
        const auto& c = d.coefs[std::size_t(model)];
        if (d.models[std::size_t(model)].failed() || std::size_t(element) >= c.size())
            return QString();
        return number("%G", c[std::size_t(element)].Coef);
    };
    b.text(12, 1, QStringLiteral("1"));
    b.text(12, 3, QStringLiteral("Свободный член"));
    for (int k = 0; k < 3; ++k)
        b.text(12, 4 + k, coef(k, 0));
    // The constant term is item 1 of the table, so factor 1 is shown as item 2 on row 13 with
    // coefficient element 1.
    for (int i = 1; i <= n; ++i) {
        b.text(12 + i, 1, QString::number(i + 1));
        b.text(12 + i, 2, d.factors[std::size_t(i - 1)].label);
        b.text(12 + i, 3, d.factors[std::size_t(i - 1)].name);
        for (int k = 0; k < 3; ++k)
            b.text(12 + i, 4 + k, coef(k, i));
    }
    b.text(15 + n, 1, QStringLiteral("Параметры моделей"));
    b.text(16 + n, 1, QStringLiteral("№ п/п"));
    b.text(16 + n, 2, QStringLiteral("Модель"));
    b.text(16 + n, 3, QStringLiteral("Критерий Фишера"));
    b.text(16 + n, 4, QStringLiteral("Коэффициент детерминации"));
    b.text(16 + n, 6, QStringLiteral("Средняя относительная погрешность, %"));
    // Columns 4 and 5 hold the determination and 6 and 7 the mean error, in each pair the training
    // sample first and the control sample second.
    for (int c : {4, 6}) {
        b.text(17 + n, c, QStringLiteral("обучающая"));
        b.text(17 + n, c + 1, QStringLiteral("контрольная"));
    }
    for (int m = 0; m < 3; ++m) {
        const MODEL_INFO& info = d.models[std::size_t(m)];
        const int r = 18 + n + m;
        b.text(r, 1, QString::number(m + 1));
        b.text(r, 2, QString::fromUtf8(names[m]));
        b.text(r, 3, number("%.2f", info.TrainingFisher));
        b.text(r, 4, number("%.2f", info.TrainingDetermination));
        b.text(r, 5, number("%.2f", info.ControlDetermination));
        b.text(r, 6, number("%.0f", info.TrainingMeanError));
        b.text(r, 7, number("%.0f", info.ControlMeanError));
    }
    // The formats, in order.
    b.header(1, 1, 1, 1, false, false, Left);
    b.header(1, 3, 1, 3, false, false, Left);
    // Model 2, for example, makes row 5 bold, the row where the formula loop above put index 1.
    // Any value outside 1 to 3 leaves the three formulas plain.
    if (d.chosenModel >= 1 && d.chosenModel <= 3)
        b.header(1, 3 + d.chosenModel, 1, 3 + d.chosenModel, false, false, Left);
    b.header(1, 9, 6, 9, false, true, Centre);
    b.header(1, 10, 1, 11, true, true, Centre);
    b.header(2, 10, 3, 10, false, true, Centre);
    b.header(4, 10, 6, 10, false, true, Centre);
    for (int c = 2; c <= 6; ++c)
        b.header(c, 11, c, 11, false, false, Centre);
    b.align(1, 12, 1, 12 + n, Centre);
    b.align(2, 12, 2, 12 + n, Centre);
    // Column 3 is left out on purpose of the ranges: the factor names keep the default alignment
    // of text.
    b.align(4, 12, 6, 12 + n, Centre);
    // The order counts: the thin grid comes first, then the thick outline of the table, then the
    // thick box around the two header rows. Drawn last, the thin grid would replace the thick
    // edges.
    b.frame(1, 10, 6, 12 + n, true, true, false);
    b.frame(1, 10, 6, 12 + n, false, true, true);
    b.frame(1, 10, 6, 11, false, true, true);
    b.header(1, 15 + n, 7, 15 + n, false, true, Centre);
    for (int c = 1; c <= 3; ++c)
        b.header(c, 16 + n, c, 17 + n, true, true, Centre);
    b.header(4, 16 + n, 5, 16 + n, true, true, Centre);
    b.header(6, 16 + n, 7, 16 + n, true, true, Centre);
    for (int c = 4; c <= 7; ++c)
        b.header(c, 17 + n, c, 17 + n, false, false, Centre);
    b.align(1, 18 + n, 1, 20 + n, Centre);
    b.align(3, 18 + n, 7, 20 + n, Centre);
    b.frame(1, 16 + n, 7, 20 + n, true, true, false);
    b.frame(1, 16 + n, 7, 20 + n, false, true, true);
    b.frame(1, 16 + n, 7, 17 + n, false, true, true);
    l.widths = {4, 20, 40, 20, 20, 20, 20};
    return l;
}

bool WriteModellingReport(const QString& path, const ModellingReportData& data, QString& error, Feedback* feedback)
{
    const ReportLayout layout = ModellingReportLayout(data);
    // The callback writes to the temporary name it is given; path serves it only for messages. It
    // returns false with the reason in why.
    return WriteWorkbookFile(
        path,
        [&layout, &path, feedback](const ReplacementTemporary& xlsx, QString& why) {
            lxw_workbook* book = workbook_new(xlsx.temporaryNativeName().constData());
            if (!book) {
                why = QStringLiteral("Не удалось создать файл \"%1\".").arg(QDir::toNativeSeparators(path));
                return false;
            }
            lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
            for (std::size_t c = 0; c < layout.widths.size(); ++c)
                worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), layout.widths[c], nullptr);
            std::map<ReportStyle, lxw_format*> formats;
            auto format = [&](int row, int col) -> lxw_format* {
                const auto s = layout.styles.find({row, col});
                if (s == layout.styles.end())
                    return nullptr;
                // The lookup inserts a null pointer for a style not met before, which is then
                // filled in, so cells of equal style share one workbook format.
                lxw_format*& f = formats[s->second];
                if (!f)
                    f = formatOf(book, s->second);
                return f;
            };
            // Converts positions from 1-based to the library's 0-based ones. A cell without text
            // but with a style is written as a blank, otherwise its borders would be lost; a cell
            // with neither is skipped.
            auto write = [&](int row, int col) {
                const auto t = layout.texts.find({row, col});
                lxw_format* f = format(row, col);
                if (t != layout.texts.end())
                    worksheet_write_string(sheet, lxw_row_t(row - 1), lxw_col_t(col - 1),
                                           t->second.toUtf8().constData(), f);
                else if (f)
                    worksheet_write_blank(sheet, lxw_row_t(row - 1), lxw_col_t(col - 1), f);
            };
            // Merging must come before the cell loop. The library fills the whole range with the
            // first cell's format, and the loop then writes each cell again with its own; in the
            // reverse order the borders inside the block would be overwritten.
            for (const ReportLayout::Merge& m : layout.merges) {
                const auto t = layout.texts.find({m.row1, m.col1});
                worksheet_merge_range(
                    sheet, lxw_row_t(m.row1 - 1), lxw_col_t(m.col1 - 1), lxw_row_t(m.row2 - 1), lxw_col_t(m.col2 - 1),
                    t != layout.texts.end() ? t->second.toUtf8().constData() : "", format(m.row1, m.col1));
            }
            // Every cell with its own style (the cells of a merged block keep their own borders).
            for (int r = 1; r <= layout.rows; ++r) {
                if (feedback) {
                    feedback->SetProgress(r - 1, layout.rows);
                    if (feedback->IsCanceled()) { // the target stays as it was
                        // Closing is needed even when the result is discarded, because it is what
                        // releases the workbook and its formats.
                        workbook_close(book);
                        why = QStringLiteral("Выгрузка прервана.");
                        return false;
                    }
                }
                for (int c = 1; c <= layout.columns; ++c)
                    write(r, c);
            }
            // The library assembles and saves the file at this point, so a full disk or an
            // unwritable folder shows up here rather than in the cell calls.
            const lxw_error closed = workbook_close(book);
            if (closed != LXW_NO_ERROR) {
                why = QStringLiteral("Не удалось записать файл \"%1\": %2")
                          .arg(QDir::toNativeSeparators(path), WorkbookWriterError(int(closed)));
                return false;
            }
            return true;
        },
        error, feedback);
}

JobResult ModellingReportJob::Run(Feedback& feedback)
{
    feedback.SetStatus(QStringLiteral("Выгрузка в файл: %1").arg(QFileInfo(path_).fileName()));
    QString error;
    // The writer returns false both for a cancellation and for an error; the state of the feedback
    // tells them apart.
    if (!WriteModellingReport(path_, data_, error, &feedback))
        return feedback.IsCanceled() ? JobResult::Canceled() : JobResult::Failed(error);
    // The row loop reports r - 1 of the rows and so stops one short of the end; this completes the
    // bar.
    feedback.SetProgress(1, 1);
    return JobResult::Done(path_);
}
