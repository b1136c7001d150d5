/*
 * Copies what an export needs from a grid into a GridExportSnapshot: the data source's statement
 * and parameters, the columns, and the header and footer blocks with their row heights. Each
 * column is given one of three sources: the statement, the row number, or texts read here cell by
 * cell. Columns, header cells and footer cells share the grid's column index, so the lists must
 * stay aligned.
 */
#include "grid/GridExport.h"

#include "grid/PexDBGrid.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QSqlDatabase>

namespace {

// Currency is exported as Float; types not listed become Text.
ExportColumn::Kind KindOf(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
        return ExportColumn::Kind::Integer;
    case FieldType::Float:
    case FieldType::Currency:
        return ExportColumn::Kind::Float;
    case FieldType::Boolean:
        return ExportColumn::Kind::Boolean;
    case FieldType::DateTime:
        return ExportColumn::Kind::DateTime;
    default:
        return ExportColumn::Kind::Text;
    }
}

bool IsNumberKind(ExportColumn::Kind kind)
{
    return kind == ExportColumn::Kind::Integer || kind == ExportColumn::Kind::Float;
}

// The list datasets' own numbering field ("No", calculated from the record
// number) is the row number.
bool IsNumberingField(const Field& field)
{
    return field.fieldKind() == FieldKind::Calculated && field.fieldName() == QLatin1String("No")
        && field.dataType() == FieldType::Integer;
}

ExportColumn ColumnOf(TPexDBGrid& grid, int k, DataSet* ds, int dataRows)
{
    const TPexField& field = grid.GetColumn(k).Field;
    ExportColumn column;
    column.widthPx = grid.GetColWidth(k);
    column.displayFormat = field.GetDisplayFormat();
    // Asked once width and format are filled in. A rejected column returns with just these two and
    // still takes its place in the list, which keeps the indexes aligned.
    if (!column.exported())
        return column;
    if (const Field* f = field.GetField()) {
        column.fieldName = f->fieldName();
        column.kind = KindOf(f->dataType());
        // The display format is kept for numbers alone; other kinds of field drop it.
        if (!IsNumberKind(column.kind))
            column.displayFormat.clear();
        if (IsNumberingField(*f)) {
            column.source = ExportColumn::Source::RowNumber;
            return column;
        }
        if (f->fieldKind() == FieldKind::Data && !f->onGetText && ds != nullptr && f->dataSet() == ds)
            return column; // read from the statement
        column.source = ExportColumn::Source::Texts;
        DataSet* owner = f->dataSet();
        // The field may belong to another dataset than the grid's, so its owner's record count is
        // used, not dataRows. A closed or missing owner gives no texts.
        const int rows = owner && owner->isActive() ? owner->recordCount() : 0;
        column.texts.reserve(rows);
        for (int r = 0; r < rows; ++r)
            column.texts << owner->textAt(r, f);
        return column;
    }
    if (field.GetKind() == TPexField::KindRowNumber) {
        column.source = ExportColumn::Source::RowNumber;
        return column;
    }
    // No dataset field stands behind the column, so its values are read as texts; the array's
    // element type still marks numbers as numbers.
    column.source = ExportColumn::Source::Texts;
    if (field.Data.type == TPexArrayRef::Type::Int)
        column.kind = ExportColumn::Kind::Integer;
    else if (field.Data.type == TPexArrayRef::Type::Double)
        column.kind = ExportColumn::Kind::Float;
    column.texts.reserve(dataRows);
    // Grid rows include the header: with 2 fixed rows, data row 0 is Cell(k, 2), while GetText
    // counts from 0.
    const int headerRows = grid.GetFixedRows();
    for (int r = 0; r < dataRows; ++r)
        column.texts << (field.GetKind() == TPexField::KindPlain ? grid.Cell(k, headerRows + r) : field.GetText(r));
    return column;
}

template <class Cell> ExportBlockCell BlockCellOf(const TPexBlockMatrix<Cell>& cells, int k, int row)
{
    // The bounds are the anchor's, not k and row: if the anchor for k = 3 has Left 2 and Right 4,
    // the copy spans 2 to 4.
    const Cell& anchor = cells.Anchor(k, row);
    ExportBlockCell cell;
    cell.left = anchor.Left;
    cell.top = anchor.Top;
    cell.right = anchor.Right;
    cell.bottom = anchor.Bottom;
    cell.alignment = anchor.Alignment;
    return cell;
}

} // namespace

GridExportSnapshot GridExportSnapshotOf(TPexDBGrid& grid)
{
    GridExportSnapshot s;
    DataSet* ds = grid.GetDataSource();
    if (ds && ds->isActive()) {
        s.databasePath = ds->database().databaseName();
        s.statement = ds->rowsStatement();
        for (const auto& [name, value] : ds->params())
            s.parameters.emplace_back(name, value);
        s.dataRows = ds->recordCount();
        // Null when the dataset's parent is not a Tdm.
        s.history = qobject_cast<Tdm*>(ds->parent());
    } else {
        s.dataRows = grid.DataRowCount();
    }
    // Kept at 1 or more, so the width of a digit is never zero.
    s.digitWidth = std::max(1, grid.ZeroWidth());
    if (grid.objectName() == QLatin1String("DBSSInfo"))
        s.emptyCellText = QStringLiteral("-");
    const int columns = grid.GetColCount();
    // Runs after dataRows is set, as ColumnOf reads that many rows. A closed dataset is passed as
    // null, so no column is left to the statement, which is not filled in that case.
    for (int k = 0; k < columns; ++k)
        s.columns.push_back(ColumnOf(grid, k, ds && ds->isActive() ? ds : nullptr, s.dataRows));

    const TPexHeader& header = grid.Header;
    s.captionRow = header.CaptionRow;
    for (int h = 0; h < header.RowCount(); ++h) {
        std::vector<ExportBlockCell> row;
        for (int k = 0; k < columns; ++k) {
            ExportBlockCell cell = BlockCellOf(header.Cells, k, h);
            // Text and Vertical are set here, since BlockCellOf copies just the bounds and the
            // alignment shared by header and footer.
            cell.text = HeaderBlockText(grid, k, h);
            cell.vertical = header.Cells.Anchor(k, h).Vertical;
            row.push_back(cell);
        }
        s.header.push_back(std::move(row));
        s.headerRowHeights.push_back(grid.GetRowHeight(h));
    }
    const TPexFooter& footer = grid.Footer;
    // Without a built footer both footer lists stay empty.
    if (footer.IsBuilt()) {
        for (int f = 0; f < footer.RowCount; ++f) {
            std::vector<ExportBlockCell> row;
            for (int k = 0; k < columns; ++k) {
                ExportBlockCell cell = BlockCellOf(footer.Cells, k, f);
                cell.text = footer.Cell(k, f).Text;
                row.push_back(cell);
            }
            s.footer.push_back(std::move(row));
            // The footer takes the last rows of the grid: with 20 rows and a footer of 2, f = 0
            // reads row 18 and f = 1 row 19.
            s.footerRowHeights.push_back(grid.GetRowHeight(grid.GetRowCount() - footer.RowCount + f));
        }
    }
    return s;
}
