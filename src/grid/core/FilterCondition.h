#pragma once
// The filter of a table page without its window: the condition of one frame
// of the filter dialog (column, operation, value), the chaining of up to ten
// frames with И / ИЛИ, and the page's query with its own condition, the
// filter and the sort order.
//
// Values never reach SQL as typed: texts are quoted, LIKE patterns escape
// their wildcards, numbers are checked and written in the C locale, booleans
// are 1 / 0 and dates ISO days.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "shell/data/DataSet.h"
#include "shell/data/SqlClauses.h"

// How a frame treats its column: the operations offered and the condition
// built.
enum class FilterFieldKind { None, Text, Boolean, PickList, Number, Date };

// The kind of a column from its field's type and whether it has a pick list.
FilterFieldKind FilterKindOf(FieldType type, bool hasPickList);

// The operations of the frame's list, index from 0.
QStringList FilterOperations(FilterFieldKind kind);

enum class FilterJoin { None, And, Or };

inline constexpr int kMaxFilterFrames = 10;

// The fields of one condition frame as the dialog holds them.
struct FilterFrameInput {
    QString fieldName; // the column's field; empty: no column chosen
    QString label; // the column's entry, for messages
    FieldType type = FieldType::Unknown;
    bool hasPickList = false;
    int operation = -1; // index in FilterOperations; -1: none chosen
    QString value; // the value box's text as typed
    std::optional<qint64> itemCode; // code of the chosen pick-list item
    QDate date; // the date picker (date columns)
    FilterJoin next = FilterJoin::None; // "Далее:" ticked, with И or ИЛИ
};

struct FilterResult {
    QString condition; // without the word WHERE; empty on error
    QString error; // a message in Russian; empty on success
    int frame = -1; // the frame the error is about
    bool ok() const { return error.isEmpty(); }
};

// The SQL text standing for a field in the condition: the page's source
// expression of an alias (for example "ZorsName" -> Zors.Name), else the
// field name quoted as an identifier.
struct FilterColumns {
    std::vector<std::pair<QString, QString>> expressions; // field name -> SQL expression
    QString expressionOf(const QString& fieldName) const;
};

// The condition of one frame.
FilterResult BuildFilterCondition(const FilterFrameInput& frame, const FilterColumns& columns = {});

// The conditions of the shown frames joined in their order with AND / OR as
// each frame's "Далее:" says (no parentheses: AND binds before OR). An
// incomplete frame gives an error naming it.
FilterResult BuildFilterText(const std::vector<FilterFrameInput>& frames, const FilterColumns& columns = {});

// A number typed by the user (decimal comma or point, blanks between digit
// groups) as SQL text in the C locale; nullopt when it is no number.
std::optional<QString> SqlNumber(const QString& typed);

// The query of a table page: its SELECT, its own condition (a KLADR area, a
// land use), the user's filter and the sort column.
struct PageQuery {
    QString baseSql; // SELECT ... FROM ... [WHERE ...], no ORDER BY
    QString ownCondition; // without WHERE; may be empty
    QString filter; // the filter dialog's condition; may be empty
    QString sortField; // a column name, "Table.Column" allowed; empty: no order
    bool sortAscending = true;
};

QString AssemblePageQuery(const PageQuery& query);

// HasTopLevelWhere: shell/data/SqlClauses.h.
