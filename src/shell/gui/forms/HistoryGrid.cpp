/*
 * Prepares the history dataset and the grid that shows it. DeclareHistoryLookups adds two fields
 * that turn the stored ObjectID and OperationID into names, and BuildHistoryGrid binds its columns
 * to the dataset's fields by name, so the declaration has to run first. Column widths start from a
 * table in characters and are then widened to fit the project's own names.
 */
#include "shell/forms/HistoryGrid.h"

#include "grid/GridFunctions.h"
#include "grid/PexDBGrid.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QFontMetrics>
#include <algorithm>

void DeclareHistoryLookups(Tdm& module)
{
    DataSet* logs = module.adtLogs;
    // ObjectName being there means both fields were added earlier, so a repeated call changes
    // nothing and adds no duplicates.
    if (logs->findField(QStringLiteral("ObjectName")))
        return;
    Field* object = logs->addField(QStringLiteral("ObjectName"), FieldType::Text, FieldKind::Lookup, 100);
    // A row's ObjectID is matched with ID in adtObjects, and the ObjName found there is the
    // field's value; OperationName below works alike.
    object->setLookup(module.adtObjects, QStringLiteral("ObjectID"), QStringLiteral("ID"), QStringLiteral("ObjName"));
    Field* operation = logs->addField(QStringLiteral("OperationName"), FieldType::Text, FieldKind::Lookup, 60);
    operation->setLookup(module.adtOperations, QStringLiteral("OperationID"), QStringLiteral("ID"),
                         QStringLiteral("OpName"));
}

QWidget* BuildHistoryGrid(Tdm& module, QWidget* parent)
{
    auto* grid = new TPexDBGrid(parent);
    grid->setObjectName(QStringLiteral("DBLogs"));
    grid->SetColCount(9);
    grid->SetFixedRows(2);
    grid->SetDefaultRowHeight(18);
    grid->SetFixedCols(1);
    grid->Header.CaptionRow = 0; // captions on top, the column numbers below
    grid->SetRowHeight(0, 58);
    grid->SetOptions((grid->RequestedOptions | goTabs | goDrawFocusSelected | goColSizing) & ~goRangeSelect);
    grid->GetColumn(0).Field.SetKind(TPexField::KindRowNumber);
    grid->GetColumn(0).Field.Caption = QStringLiteral("№ п/п");
    grid->GetColumn(0).Field.Width = 6;
    // Widths in characters: the object, the action, the count and the
    // times show whole beside each other on a 1366-pixel screen.
    struct Column {
        const char* field;
        const char* caption;
        int width;
    };
    const Column columns[] = {
        {"Comp", "Компьютер", 12},         {"CompUser", "Пользователь||компьютера", 12},
        {"BaseUser", "Пользователь", 12},  {"ObjectName", "Объект", 34},
        {"OperationName", "Действие", 24}, {"Count", "Кол-во||записей||(строк)", 8},
        {"StartTime", "Начало", 17},       {"EndTime", "Окончание", 17},
    };
    DataSet* logs = module.adtLogs;
    for (int c = 1; c <= 8; ++c) {
        TPexField& f = grid->GetColumn(c).Field;
        // Grid column c uses entry c - 1 because column 0 holds the row number; ObjectName, entry
        // 3, lands in column 4.
        f.BindField(logs->findField(QString::fromLatin1(columns[c - 1].field)));
        f.Caption = QString::fromUtf8(columns[c - 1].caption).replace(QStringLiteral("||"), QStringLiteral("\r\n"));
        f.Width = columns[c - 1].width;
    }
    NumberGridColumns(grid, 1);
    for (int c = 0; c < 9; ++c) {
        const int width = grid->GetColumn(c).Field.Width;
        // Characters become pixels through the width of a zero: 34 characters take 34 times
        // ZeroWidth. A column without a positive width counts as 10 characters.
        grid->SetColWidth(c, grid->ZeroWidth() * (width > 0 ? width : 10));
    }
    // The object and the action show whole: their columns take the longest
    // name of the project's lists.
    const QFontMetrics metrics(grid->font());
    const std::pair<int, const char*> named[] = {{4, "SELECT ObjName FROM Objects"},
                                                 {5, "SELECT OpName FROM Operations"}};
    for (const auto& [column, sql] : named) {
        // Starting from the present width means a column can grow but not shrink. The 8 pixels
        // leave some room beside the text.
        int longest = grid->GetColWidth(column);
        try {
            SqlStatement names(module.handle(), QString::fromLatin1(sql));
            while (names.step())
                longest = std::max(longest, metrics.horizontalAdvance(names.value(0).toString()) + 8);
        } catch (const DatabaseError&) {
            // Without the lists the columns keep their widths.
        }
        grid->SetColWidth(column, longest);
    }
    // Attached last, when the columns are already bound and sized.
    grid->SetDataSource(logs);
    return grid;
}
