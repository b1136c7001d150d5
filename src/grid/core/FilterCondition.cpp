/*
 * Turns the frames of the filter dialog into one SQL condition and puts the page's query together
 * around it. BuildFilterText takes the frames in order, and BuildFilterCondition checks each one
 * and hands it, with the column's SQL expression, to the builder for texts, dates or other values.
 * An operation is a position in the list from FilterOperations, so that list, the cases of
 * textCondition and kCompare must keep the same order. Errors come back as a FilterResult with a
 * message, and the first one ends the chain.
 */
#include "grid/FilterCondition.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"
#include "platform/NumberFormat.h"

namespace {

QString quoted(const QString& text)
{
    return u'\'' + QuoteSQLText(text) + u'\'';
}

// A LIKE pattern of the form prefix + value + suffix in which the value's own
// %, _ and \ stand for themselves.
QString likePattern(const QString& prefix, const QString& value, const QString& suffix)
{
    QString v;
    v.reserve(value.size() + 4);
    for (QChar c : value) {
        // The escape character needs escaping too, or a typed backslash would swallow the
        // character after it: 5%_a becomes 5\%\_a.
        if (c == u'\\' || c == u'%' || c == u'_')
            v += u'\\';
        v += c;
    }
    // SQLite's LIKE has no escape character unless the ESCAPE clause names one. Quoting comes
    // last, over the finished pattern.
    return quoted(prefix + v + suffix) + QStringLiteral(" ESCAPE '\\'");
}

QString labelOf(const FilterFrameInput& f)
{
    return f.label.isEmpty() ? f.fieldName : f.label;
}

FilterResult fail(const QString& message)
{
    FilterResult r;
    r.error = message;
    return r;
}

FilterResult done(const QString& condition)
{
    FilterResult r;
    r.condition = condition;
    return r;
}

// True for the prefix in any case followed by digits alone: "vid12" passes for VID, "VID" and
// "VIDEO" do not.
bool startsWithNumber(const QString& name, QLatin1String prefix)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    return name.startsWith(prefix, Qt::CaseInsensitive) && name.size() > prefix.size()
        && digits.match(name.mid(prefix.size())).hasMatch();
}

// Indexed by the operation itself (0 to 5) for dates and values, and by the operation less 6 for
// texts.
const char* const kCompare[] = {" = ", " <> ", " > ", " >= ", " < ", " <= "};

// Text is compared as LIKE matches it: without regard to case, Cyrillic included.
QString textComparison(const QString& n, int compare, const QString& v)
{
    return n + QLatin1String(kCompare[compare]) + quoted(v) + QStringLiteral(" COLLATE RU");
}

// The value is used untrimmed, so typed blanks count. Records where the column is NULL satisfy
// neither LIKE nor NOT LIKE, so "does not contain" leaves them out; they are reached through the
// IS NULL forms, which an empty value selects under 0 and 6.
FilterResult textCondition(const FilterFrameInput& f, const QString& n)
{
    const QString& v = f.value;
    switch (f.operation) {
    case 0:
        return done(v.isEmpty() ? n + QStringLiteral(" IS NULL")
                                : n + QStringLiteral(" LIKE ") + likePattern("%", v, "%"));
    case 1:
        return done(v.isEmpty() ? n + QStringLiteral(" IS NOT NULL")
                                : n + QStringLiteral(" NOT LIKE ") + likePattern("%", v, "%"));
    case 2:
        return done(n + QStringLiteral(" LIKE ") + likePattern("", v, "%"));
    case 3:
        return done(n + QStringLiteral(" NOT LIKE ") + likePattern("", v, "%"));
    case 4:
        return done(n + QStringLiteral(" LIKE ") + likePattern("%", v, ""));
    case 5:
        return done(n + QStringLiteral(" NOT LIKE ") + likePattern("%", v, ""));
    case 6:
        // Equality treats NULL and the empty string alike as "no text", whereas case 0 with an
        // empty value finds NULL only. Both %1 marks are filled by the one arg call.
        return done(v.isEmpty() ? QStringLiteral("(%1 IS NULL OR %1 = '')").arg(n) : textComparison(n, 0, v));
    case 7:
        return done(v.isEmpty() ? QStringLiteral("(%1 IS NOT NULL AND %1 <> '')").arg(n) : textComparison(n, 1, v));
    case 8:
    case 9:
    case 10:
    case 11:
        // Operations 8 to 11 map to entries 2 to 5 of kCompare: 9 - 6 = 3 gives " >= ".
        return done(textComparison(n, f.operation - 6, v));
    default:
        return fail(QStringLiteral("Операция условия для поля \"%1\" не выбрана.").arg(labelOf(f)));
    }
}

// SQLite's date() gives yyyy-MM-dd text, whose alphabetical order is the order of days, so a plain
// text comparison works. A value of 5 March 14:30 thus satisfies "<=" for 5 March. There is no
// test for an empty date here, and a NULL column meets none of the six comparisons.
FilterResult dateCondition(const FilterFrameInput& f, const QString& n)
{
    if (f.operation < 0 || f.operation > 5)
        return fail(QStringLiteral("Операция условия для поля \"%1\" не выбрана.").arg(labelOf(f)));
    if (!f.date.isValid())
        return fail(QStringLiteral("Не задана дата для поля \"%1\".").arg(labelOf(f)));
    // Stored values carry a time of day: the condition compares whole days.
    return done(QStringLiteral("date(") + n + u')' + QLatin1String(kCompare[f.operation])
                + quoted(f.date.toString(QStringLiteral("yyyy-MM-dd"))));
}

// Serves booleans, numbers and pick lists. The order of the tests matters: an empty text under the
// two equality operations asks for NULL before any item code is looked at.
FilterResult valueCondition(const FilterFrameInput& f, const QString& n)
{
    if (f.operation < 0 || f.operation > 5)
        return fail(QStringLiteral("Операция условия для поля \"%1\" не выбрана.").arg(labelOf(f)));
    const bool qualitative = startsWithNumber(f.fieldName, QLatin1String("VID"));
    const bool numericFactor = startsWithNumber(f.fieldName, QLatin1String("FF"));
    const QString typed = f.value.trimmed();
    if (f.operation <= 1) {
        if (typed.isEmpty())
            return done(n + (f.operation == 0 ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL")));
        // The words ДА and НЕТ, in any case, stand for 1 and 0. In fields named VID or FF plus a
        // number they are not read so and go on to the item code or the number check.
        if (!qualitative && !numericFactor) {
            const QString upper = typed.toUpper();
            if (upper == QStringLiteral("ДА") || upper == QStringLiteral("НЕТ"))
                return done(n + QLatin1String(kCompare[f.operation])
                            + (upper == QStringLiteral("ДА") ? QStringLiteral("1") : QStringLiteral("0")));
        }
    }
    QString v;
    // The test is whether a code is present, so a code of 0 is a valid choice.
    if (f.itemCode && (qualitative || f.hasPickList))
        v = QString::number(*f.itemCode); // the chosen item's code, not its text
    else {
        if (typed.isEmpty())
            return fail(QStringLiteral("Не задано значение для сравнения в поле \"%1\".").arg(labelOf(f)));
        // The result goes into the SQL without quotes, to be compared as a number; only text
        // rebuilt by SqlNumber gets there, never the typed one.
        const std::optional<QString> number = SqlNumber(typed);
        if (!number)
            return fail(QStringLiteral("Значение \"%1\" для поля \"%2\" не является числом.").arg(typed, labelOf(f)));
        v = *number;
    }
    return done(n + QLatin1String(kCompare[f.operation]) + v);
}

} // namespace

// Text, boolean and blob columns are settled before the pick list is considered, so a text column
// with a list still gets the twelve text operations.
FilterFieldKind FilterKindOf(FieldType type, bool hasPickList)
{
    switch (type) {
    case FieldType::Text:
    case FieldType::Memo:
    case FieldType::Unknown:
        return FilterFieldKind::Text;
    case FieldType::Boolean:
        return FilterFieldKind::Boolean;
    case FieldType::Blob:
        return FilterFieldKind::None;
    default:
        break;
    }
    if (hasPickList)
        return FilterFieldKind::PickList;
    return type == FieldType::DateTime ? FilterFieldKind::Date : FilterFieldKind::Number;
}

// The position of each entry is the operation number the builders act on, so entries may not be
// reordered or inserted alone. None yields an empty list, which leaves no valid operation.
QStringList FilterOperations(FilterFieldKind kind)
{
    switch (kind) {
    case FilterFieldKind::Text:
        return {QStringLiteral("содержит"),
                QStringLiteral("не содержит"),
                QStringLiteral("начинается с"),
                QStringLiteral("не начинается с"),
                QStringLiteral("заканчивается на"),
                QStringLiteral("не заканчивается на"),
                QStringLiteral("равно"),
                QStringLiteral("не равно"),
                QStringLiteral("больше"),
                QStringLiteral("больше или равно"),
                QStringLiteral("меньше"),
                QStringLiteral("меньше или равно")};
    case FilterFieldKind::Boolean:
    case FilterFieldKind::PickList:
        return {QStringLiteral("равно"), QStringLiteral("не равно")};
    case FilterFieldKind::Number:
    case FilterFieldKind::Date:
        return {QStringLiteral("равно"),  QStringLiteral("не равно"),
                QStringLiteral("больше"), QStringLiteral("больше или равно"),
                QStringLiteral("меньше"), QStringLiteral("меньше или равно")};
    case FilterFieldKind::None:
        break;
    }
    return {};
}

// Names are compared without regard to case and the first match wins. A listed expression is
// inserted as it stands; only a bare field name is quoted.
QString FilterColumns::expressionOf(const QString& fieldName) const
{
    for (const auto& [name, expression] : expressions)
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return expression;
    return QuoteIdent(fieldName);
}

// Example: "1 234,50" loses its blank, becomes "1234.50", passes the number pattern but not the
// whole-number one, and comes out as "1234.5".
std::optional<QString> SqlNumber(const QString& typed)
{
    QString s = typed.trimmed();
    s.remove(u' ');
    s.remove(QChar(0x00A0));
    s.remove(QChar(0x202F));
    // Every comma becomes a point, so "1,234,5" turns into "1.234.5" and is refused below.
    s.replace(u',', u'.');
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(s).hasMatch())
        return std::nullopt;
    // Up to 18 digits always fit a 64-bit integer, so the conversion cannot overflow and keeps
    // digits a double would round. It also normalises: "+007" gives "7". Longer numbers go through
    // double.
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d{1,18}$"));
    if (whole.match(s).hasMatch())
        return QString::number(s.toLongLong());
    const std::optional<double> d = ParseNumberC(s);
    if (!d)
        return std::nullopt;
    // The shortest text that reads back as the same double, with a point whatever the user's
    // locale.
    return QLocale::c().toString(*d, 'g', QLocale::FloatingPointShortest);
}

FilterResult BuildFilterCondition(const FilterFrameInput& frame, const FilterColumns& columns)
{
    if (frame.fieldName.isEmpty())
        return fail(QStringLiteral("Не выбрано поле условия."));
    const FilterFieldKind kind = FilterKindOf(frame.type, frame.hasPickList);
    if (kind == FilterFieldKind::None)
        return fail(QStringLiteral("По полю \"%1\" отбирать нельзя.").arg(labelOf(frame)));
    // Bounds the operation by the column's kind, which is stricter than the builders: a boolean
    // column offers two operations, so 3 fails here although valueCondition knows it. -1, nothing
    // chosen, fails too.
    if (frame.operation < 0 || frame.operation >= FilterOperations(kind).size())
        return fail(QStringLiteral("Операция условия для поля \"%1\" не выбрана.").arg(labelOf(frame)));
    const QString n = columns.expressionOf(frame.fieldName);
    // The builder follows the field's type, not the kind found above.
    switch (frame.type) {
    case FieldType::Text:
    case FieldType::Memo:
    case FieldType::Unknown:
        return textCondition(frame, n);
    case FieldType::DateTime:
        return dateCondition(frame, n);
    default:
        return valueCondition(frame, n);
    }
}

FilterResult BuildFilterText(const std::vector<FilterFrameInput>& frames, const FilterColumns& columns)
{
    if (frames.empty())
        return fail(QStringLiteral("Не задано ни одного условия."));
    if (frames.size() > size_t(kMaxFilterFrames))
        return fail(QStringLiteral("Условий не может быть больше %1.").arg(kMaxFilterFrames));
    QString text;
    for (size_t i = 0; i < frames.size(); ++i) {
        FilterResult one = BuildFilterCondition(frames[i], columns);
        // The first faulty frame ends the run; its index, counted from 0, goes with the error and
        // the text gathered so far is dropped.
        if (!one.ok()) {
            one.frame = int(i);
            return one;
        }
        text += one.condition;
        // The join of the last frame is ignored, and None between two frames counts as AND.
        if (i + 1 < frames.size())
            text += frames[i].next == FilterJoin::Or ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
    }
    return done(text);
}

QString AssemblePageQuery(const PageQuery& query)
{
    QString sql = query.baseSql.trimmed();
    // Looks at the query as it has grown, so the first condition may add WHERE and the second then
    // AND: own "A = 1" and filter "B = 2 OR C = 3" give WHERE (A = 1) AND (B = 2 OR C = 3).
    auto append = [&sql](const QString& condition) {
        if (condition.trimmed().isEmpty())
            return;
        // In brackets, so that an OR of the user's filter cannot reach
        // round the page's own condition.
        sql += (HasTopLevelWhere(sql) ? QStringLiteral(" AND (") : QStringLiteral(" WHERE (")) + condition.trimmed()
            + u')';
    };
    append(query.ownCondition);
    append(query.filter);
    // The sort goes on after both conditions, since SQL wants ORDER BY behind WHERE.
    // "Table.Column" is quoted part by part; quoted whole it would name a single column with a
    // point in it.
    if (!query.sortField.isEmpty()) {
        QStringList parts;
        for (const QString& part : query.sortField.split(u'.'))
            parts << QuoteIdent(part);
        sql += QStringLiteral(" ORDER BY ") + parts.join(u'.');
        if (!query.sortAscending)
            sql += QStringLiteral(" DESC");
    }
    return sql;
}
