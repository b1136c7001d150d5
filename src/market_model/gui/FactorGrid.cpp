/*
 * Lays out a grid over a dataset whose factor columns are known only at run time. SetUpFactorGrid
 * gathers the fields in column order, clears the old columns, then binds one column to each field
 * and gives VID columns their pick lists. FillFactorPickList refreshes such a list for the
 * selected column alone. The two width functions carry widths across a new layout by field name,
 * since a column's position may change.
 */
#include "market_model/FactorGrid.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "market_model/FactorHelpers.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

namespace {

void fillValues(TPexDataColumn& column, sqlite3* db, int factorId)
{
    // texts and ids run in parallel: the entry at i shows texts[i] and stands for ids[i].
    QStringList texts;
    QList<qint64> ids;
    FillFactorValues(db, factorId, texts, ids);
    TPexPickList& list = column.CreatePickList();
    list.Clear();
    for (int i = 0; i < texts.size(); ++i)
        list.Add(texts[i], ids[i]);
}

} // namespace

QStringList FactorSourceFields(sqlite3* db)
{
    QStringList fields;
    // Several factors may draw on one field, hence DISTINCT; factors without a source, or with
    // 'User', name no field to mark.
    SqlStatement st(db,
                    QStringLiteral("SELECT DISTINCT DataSource FROM Factors WHERE Standart >= 1 AND "
                                   "DataSource IS NOT NULL AND DataSource <> 'User'"));
    while (st.step())
        fields << st.value(0).toString();
    return fields;
}

void SetUpFactorGrid(TPexDBGrid& grid, DataSet& dataSet, sqlite3* db, const ListColumnDef* columns, int count,
                     int headerRows, int captionRow, int numberRow)
{
    std::vector<Field*> fields;
    for (int i = 0; i < count; ++i) {
        Field* f = dataSet.findField(QString::fromLatin1(columns[i].field));
        if (f) {
            f->setDisplayLabel(QString::fromUtf8(columns[i].caption));
            if (columns[i].width > 0)
                f->setDisplayWidth(columns[i].width);
            f->setReadOnly(columns[i].readOnly);
        }
        // A missing field is kept as a null entry, so that listed column i stays at grid column i
        // + 1. Callers may then address a listed column by its fixed number.
        fields.push_back(f);
    }
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        Field* f = dataSet.field(i);
        QString prefix;
        if (FactorColumnId(f->fieldName(), &prefix) >= 0 && prefix != QLatin1String("FI"))
            fields.push_back(f);
    }
    const QStringList sources = FactorSourceFields(db);

    grid.SetDataSource(nullptr);
    grid.SetColCount(1); // every column's binding, caption and pick list goes
    // One more than the fields, for the row number: 10 listed and 3 factor fields give 14 columns,
    // 0 to 13.
    grid.SetColCount(int(fields.size()) + 1);
    grid.SetFixedRows(headerRows);
    grid.SetFixedCols(1);
    grid.SetDefaultRowHeight(18);
    grid.Header.CaptionRow = captionRow;
    grid.SetOptions(grid.RequestedOptions | goTabs | goDrawFocusSelected | goColSizing);
    grid.GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    grid.GetColumn(0).Field.SetCaption(QStringLiteral("№ п/п"));
    grid.SetColWidth(0, grid.ZeroWidth() * 8);
    for (int c = 1; c <= int(fields.size()); ++c) {
        Field* f = fields[size_t(c - 1)];
        // The column of a missing field keeps its place but stays unbound, without caption or
        // list.
        if (!f)
            continue;
        TPexDataColumn& column = grid.GetColumn(c);
        column.Field.BindField(f);
        QString prefix;
        const int factor = FactorColumnId(f->fieldName(), &prefix);
        if (factor >= 0) {
            column.Field.SetReadOnly(false);
            if (prefix == QLatin1String("VID"))
                fillValues(column, db, factor);
        }
        if (factor >= 0 || sources.contains(f->fieldName()))
            grid.GetHeaderCell(c, captionRow).FontColor = Qt::red;
        // A width of -1 hides the column; GridWidthsByField reports hidden columns in the same
        // way.
        grid.SetColWidth(c, f->visible() ? grid.ZeroWidth() * column.Field.GetWidth() : -1);
    }
    grid.SetDataSource(&dataSet);
    NumberGridColumns(&grid, numberRow);
}

void FillFactorPickList(TPexDBGrid& grid, sqlite3* db)
{
    TPexDataColumn* column = grid.GetSelectedColumn();
    // With no column selected, an unbound one or a plain field, factor stays -1 and nothing is
    // filled.
    const Field* f = column ? column->Field.GetField() : nullptr;
    QString prefix;
    const int factor = f ? FactorColumnId(f->fieldName(), &prefix) : -1;
    if (factor >= 0 && prefix == QLatin1String("VID"))
        fillValues(*column, db, factor);
}

QHash<QString, int> GridWidthsByField(TPexDBGrid& grid)
{
    QHash<QString, int> widths;
    // Starting after the fixed columns leaves out the row number, and unbound columns have no name
    // to be stored under.
    for (int c = grid.GetFixedCols(); c < grid.GetColCount(); ++c)
        if (const Field* f = grid.GetColumn(c).Field.GetField())
            widths.insert(f->fieldName(), grid.IsColumnVisible(c) ? grid.GetColWidth(c) : -1);
    return widths;
}

void ApplyGridWidths(TPexDBGrid& grid, const QHash<QString, int>& widths)
{
    // A column without a stored width keeps the one from the layout: with only FF3 stored at 80,
    // FF3 gets 80 and a new FF4 is left alone. A stored -1 hides its column again.
    for (int c = grid.GetFixedCols(); c < grid.GetColCount(); ++c)
        if (const Field* f = grid.GetColumn(c).Field.GetField(); f && widths.contains(f->fieldName()))
            grid.SetColWidth(c, widths.value(f->fieldName()));
}
