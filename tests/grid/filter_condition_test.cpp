// The filter's conditions: the text of each operation, safe values, the
// chaining of frames, and the page's query with its own condition.
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "grid/FilterCondition.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

// Fills only what each test needs: the field name doubles as label, and the pick-list flag, item
// code, date and join keep the defaults of FilterFrameInput. Tests that depend on one of those set
// it on the returned frame.
FilterFrameInput frame(const QString& field, FieldType type, int op, const QString& value = QString())
{
    FilterFrameInput f;
    f.fieldName = field;
    f.label = field;
    f.type = type;
    f.operation = op;
    f.value = value;
    return f;
}

// Swaps the process-wide default locale for one scope. The member is initialised before the
// constructor's body runs, so it still catches the old default; the destructor puts that back even
// when an ASSERT leaves the test early, and later tests do not inherit the locale.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) : saved(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
    QLocale saved;
};

} // namespace

// The second argument of FilterKindOf says whether the column has a pick list. An integer column
// with one drops from the comparisons to two operations, since its values are codes whose order
// means nothing to compare.
TEST(FilterCondition, OperationsByColumnKind)
{
    EXPECT_EQ(FilterOperations(FilterKindOf(FieldType::Text, false)).size(), 12);
    EXPECT_EQ(FilterOperations(FilterKindOf(FieldType::Text, true)).size(), 12); // text wins over a pick list
    EXPECT_EQ(FilterOperations(FilterKindOf(FieldType::Boolean, false)), (QStringList{"равно", "не равно"}));
    EXPECT_EQ(FilterOperations(FilterKindOf(FieldType::Integer, true)).size(), 2);
    EXPECT_EQ(FilterOperations(FilterKindOf(FieldType::Float, false)).size(), 6);
    EXPECT_EQ(FilterOperations(FilterKindOf(FieldType::DateTime, false)).size(), 6);
    EXPECT_TRUE(FilterOperations(FilterKindOf(FieldType::Blob, false)).isEmpty());
}

// An operation is a position in the list of its column kind, so the same number means different
// things: 2 is "greater than" for numbers and dates, but "begins with" for text. Reordering one of
// those lists changes the conditions expected here.
TEST(FilterCondition, ConditionTable)
{
    // A pick-list frame carries both the text shown and the code stored. The condition must be
    // built from the code: 17 appears in the expected text, "Суглинок" does not.
    FilterFrameInput vid = frame("VID3", FieldType::Integer, 0, "Суглинок");
    vid.hasPickList = true;
    vid.itemCode = 17;
    FilterFrameInput segment = frame("SegmentID", FieldType::Integer, 1, "Сегмент 2");
    segment.hasPickList = true;
    segment.itemCode = 2;
    // The value stays empty on purpose: a date column reads its operand from the date member, and
    // the condition wraps the column in date() to compare whole days.
    FilterFrameInput date = frame("DateCost", FieldType::DateTime, 2);
    date.date = QDate(2010, 1, 31);
    // For LIKE, the wildcards and the escape character in the typed text each get a backslash, so
    // 50%_a\b becomes 50\%\_a\\b between the two outer percent signs. For plain comparisons only
    // the apostrophe is doubled. An empty value with operation 0 or 1 turns into a NULL test
    // instead of a comparison.
    const struct {
        FilterFrameInput in;
        QString expected;
    } cases[] = {
        {frame("Name", FieldType::Text, 0, ""), "\"Name\" IS NULL"},
        {frame("Name", FieldType::Text, 1, ""), "\"Name\" IS NOT NULL"},
        {frame("Name", FieldType::Text, 0, "лес"), "\"Name\" LIKE '%лес%' ESCAPE '\\'"},
        {frame("Name", FieldType::Text, 3, "ab"), "\"Name\" NOT LIKE 'ab%' ESCAPE '\\'"},
        {frame("Name", FieldType::Text, 4, "ab"), "\"Name\" LIKE '%ab' ESCAPE '\\'"},
        {frame("Name", FieldType::Text, 6, ""), "(\"Name\" IS NULL OR \"Name\" = '')"},
        {frame("Name", FieldType::Text, 7, ""), "(\"Name\" IS NOT NULL AND \"Name\" <> '')"},
        {frame("Name", FieldType::Text, 6, "O'Brien"), "\"Name\" = 'O''Brien' COLLATE RU"},
        {frame("Name", FieldType::Text, 0, "50%_a\\b"), "\"Name\" LIKE '%50\\%\\_a\\\\b%' ESCAPE '\\'"},
        {frame("Name", FieldType::Text, 9, "М"), "\"Name\" >= 'М' COLLATE RU"},
        {frame("Checked", FieldType::Boolean, 0, "Да"), "\"Checked\" = 1"},
        {frame("Checked", FieldType::Boolean, 1, "нет"), "\"Checked\" <> 0"},
        {frame("Area", FieldType::Float, 0, ""), "\"Area\" IS NULL"},
        {frame("Area", FieldType::Float, 2, "12,5"), "\"Area\" > 12.5"},
        {frame("Area", FieldType::Float, 5, " 1 000,25 "), "\"Area\" <= 1000.25"},
        // As the program shows numbers: groups parted by a no-break space (or a narrow one).
        {frame("Cost", FieldType::Float, 0, QStringLiteral("1\u00A0234,50")), "\"Cost\" = 1234.5"},
        {frame("Cost", FieldType::Float, 0, QStringLiteral("1\u202F234,50")), "\"Cost\" = 1234.5"},
        {frame("FF7", FieldType::Float, 4, "0,75"), "\"FF7\" < 0.75"},
        {frame("Count", FieldType::Integer, 0, "-3"), "\"Count\" = -3"},
        {vid, "\"VID3\" = 17"},
        {segment, "\"SegmentID\" <> 2"},
        {date, "date(\"DateCost\") > '2010-01-31'"},
    };
    for (const auto& c : cases) {
        const FilterResult r = BuildFilterCondition(c.in);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.condition, c.expected) << c.in.value.toStdString();
    }
}

TEST(FilterCondition, RefusesWhatIsNoNumberWithAMessage)
{
    // A number goes into the SQL text without quotes, so whatever does not read as one number must
    // stop here. "1,2,3" fails too: the comma is a decimal sign, not a list separator.
    for (const QString& typed : {QString("12a"), QString("1; DROP TABLE Parcels"), QString("ДА"), QString("1,2,3")}) {
        const FilterResult r = BuildFilterCondition(frame("Area", FieldType::Float, 2, typed));
        EXPECT_FALSE(r.ok()) << typed.toStdString();
        EXPECT_TRUE(r.condition.isEmpty());
        EXPECT_TRUE(r.error.contains("не является числом")) << r.error.toStdString();
    }
    // A comparison needs a value; a date column needs a date.
    EXPECT_FALSE(BuildFilterCondition(frame("Area", FieldType::Float, 3, "")).ok());
    // frame() sets no date, so this is a date column whose date was never chosen.
    EXPECT_FALSE(BuildFilterCondition(frame("DateCost", FieldType::DateTime, 0)).ok());
}

TEST(FilterCondition, DecimalCommaUnderRussianLocaleIsWrittenWithAPoint)
{
    // SQL knows only the point, so the result must be the same whether or not the default locale
    // writes decimals with a comma.
    for (const char* name : {"ru_RU", "C"}) {
        LocaleScope scope{QLocale(QString::fromLatin1(name))};
        // value_or turns a refused number into "-", which fails the comparison with a readable
        // message instead of reading an empty optional.
        EXPECT_EQ(SqlNumber("12,5").value_or("-"), "12.5") << name;
        EXPECT_EQ(SqlNumber("12.5").value_or("-"), "12.5") << name;
        // The number is written anew rather than copied from the input: the exponent is gone from
        // the result, and 1234567 below gets neither an exponent nor group separators.
        EXPECT_EQ(SqlNumber("1e3").value_or("-"), "1000") << name;
        EXPECT_EQ(SqlNumber("1234567").value_or("-"), "1234567") << name;
        EXPECT_FALSE(SqlNumber("1.2.3"));
        // Empty text is no number, yet the table above expects IS NULL for an empty value with
        // operation 0, so the builder has to deal with emptiness before it asks for a number.
        EXPECT_FALSE(SqlNumber(""));
    }
}

TEST(FilterCondition, FramesJoinInOrderAndAnIncompleteFrameIsNamed)
{
    FilterFrameInput a = frame("A", FieldType::Integer, 0, "1");
    a.next = FilterJoin::And;
    FilterFrameInput b = frame("B", FieldType::Integer, 2, "2");
    b.next = FilterJoin::Or;
    FilterFrameInput c = frame("C", FieldType::Text, 6, "x");
    c.next = FilterJoin::And; // the last frame's join is not used
    const FilterResult r = BuildFilterText({a, b, c});
    ASSERT_TRUE(r.ok());
    // The frames are chained without brackets, so SQL's precedence applies: AND binds tighter than
    // OR, and this reads as (A and B) or C.
    EXPECT_EQ(r.condition, "\"A\" = 1 AND \"B\" > 2 OR \"C\" = 'x' COLLATE RU");

    // Operation -1 stands for a frame with no operation chosen. The result's frame index counts
    // from zero, so 1 points at the second frame.
    FilterFrameInput noOp = frame("B", FieldType::Integer, -1, "2");
    const FilterResult bad = BuildFilterText({a, noOp});
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.frame, 1);
    // A filter takes one to ten frames: none and eleven are refused, ten still passes.
    EXPECT_FALSE(BuildFilterText({}).ok());
    EXPECT_FALSE(BuildFilterText(std::vector<FilterFrameInput>(11, a)).ok());
    EXPECT_TRUE(BuildFilterText(std::vector<FilterFrameInput>(10, a)).ok());
}

TEST(FilterCondition, PageAliasesStandForTheirSourceColumns)
{
    FilterColumns columns;
    // The mapped expression goes in as it stands, without the quotes a plain field name gets;
    // quoted whole, "Zors.Name" would name a single column with a point in it.
    columns.expressions = {{"ZorsName", "Zors.Name"}};
    // The value keeps the alias's letters: only the column is replaced.
    const FilterResult r = BuildFilterCondition(frame("ZorsName", FieldType::Text, 6, "ZorsName"), columns);
    EXPECT_EQ(r.condition, "Zors.Name = 'ZorsName' COLLATE RU");
}

// The conditions run on SQLite: a value finds exactly its own text, and the
// comparison of Cyrillic letters ignores their case.
TEST(FilterCondition, ValuesFindExactlyTheirTextOnTheDatabase)
{
    QTemporaryDir dir;
    // The conditions name the collation RU, which SQLite does not have built in, so they run only
    // on a connection that has it registered. That is why the test opens its database through
    // OpenConnection.
    sqlite3* h = SqliteHandle(OpenConnection(dir.filePath("f.nuva"), "filtertest", OpenMode::Create));
    ExecSql(h, "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT, Area REAL, D DATETIME)");
    // The names come in near pairs, so that an unescaped wildcard would show up as an extra row:
    // "axb" beside "a_b", "50 и больше" beside "50%". Their positions, counted from 1, are the IDs
    // expected below.
    const char* names[] = {"O'Brien", "OBrien", "50%", "50 и больше", "a_b", "axb", "Лесной", "Полевой", "back\\slash"};
    // A braced list is evaluated from left to right, so ++id takes effect before the area and the
    // day are computed. Row 1 gets area 1.5 and day 28, row 4 day 31; later rows stay at 31, the
    // month's last day.
    int id = 0;
    for (const char* n : names)
        ExecSql(
            h, "INSERT INTO T (ID, Name, Area, D) VALUES (?, ?, ?, ?)",
            {++id, QString::fromUtf8(n), id * 1.5, QString("2010-01-%1 12:30:00").arg(id + 27 > 31 ? 31 : id + 27)});
    // Runs the condition of one frame and returns the matching IDs in ascending order, so the
    // expected lists can be compared directly. The statement ends with each call, before the
    // connection is closed.
    auto ids = [&](const FilterFrameInput& f) {
        const FilterResult r = BuildFilterCondition(f);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        SqlStatement st(h, "SELECT ID FROM T WHERE " + r.condition + " ORDER BY ID");
        QList<int> out;
        while (st.step())
            out << int(st.int64(0));
        return out;
    };
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 6, "O'Brien")), QList<int>{1});
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 0, "'")), QList<int>{1});
    // Unescaped, the pattern would be %%% and match all nine rows.
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 0, "%")), QList<int>{3});
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 0, "_")), QList<int>{5});
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 2, "a_")), QList<int>{5});
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 0, "\\")), QList<int>{9});
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 0, "лес")), QList<int>{7});
    // SQLite's own LIKE folds only ASCII letters, so finding "Лесной" and "Полевой" by capital
    // letters relies on the program's connection.
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 4, "ОЙ")), (QList<int>{7, 8}));
    // Comparisons as LIKE: without regard to case, in the Russian order of letters.
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 6, "лесной")), QList<int>{7});
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 7, "ЛЕСНОЙ")), (QList<int>{1, 2, 3, 4, 5, 6, 8, 9}));
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 8, "м")), (QList<int>{8}));
    EXPECT_EQ(ids(frame("Name", FieldType::Text, 11, "лесной")), (QList<int>{1, 2, 3, 4, 5, 6, 7, 9}));
    // The area is 1.5 times the ID: row 7 has 10.5, row 8 exactly 12 and row 9 13.5. Row 8 shows
    // that the bound itself is included.
    EXPECT_EQ(ids(frame("Area", FieldType::Float, 3, "12,0")), (QList<int>{8, 9}));
    FilterFrameInput day = frame("D", FieldType::DateTime, 0);
    day.date = QDate(2010, 1, 29);
    EXPECT_EQ(ids(day), QList<int>{2}); // a stored time of day still matches its day
    CloseConnection("filtertest");
}

// The members are, in order, the base query, the page's condition, the user's filter, the sort
// column and whether it ascends. Both conditions are bracketed before they are joined with AND. A
// sort name is split at its point and each part quoted, with inner quotes doubled.
TEST(PageQuery, AssemblyTable)
{
    const struct {
        PageQuery in;
        QString expected;
    } cases[] = {
        {{"SELECT * FROM Zors", "", "", "", true}, "SELECT * FROM Zors"},
        {{"SELECT * FROM Zors", "", "A = 1", "", true}, "SELECT * FROM Zors WHERE (A = 1)"},
        {{"SELECT * FROM Zors WHERE ID > 0", "", "A = 1", "", true}, "SELECT * FROM Zors WHERE ID > 0 AND (A = 1)"},
        {{"SELECT * FROM Zors", "KLADR LIKE '50%'", "A = 1 OR B = 2", "Name", true},
         "SELECT * FROM Zors WHERE (KLADR LIKE '50%') AND (A = 1 OR B = 2) ORDER BY \"Name\""},
        // A WHERE inside brackets or a literal is not the statement's own.
        {{"SELECT *, (SELECT 1 FROM X WHERE X.ID = Z.ID) AS Y FROM Z", "", "A = 1", "Zors.Name", false},
         "SELECT *, (SELECT 1 FROM X WHERE X.ID = Z.ID) AS Y FROM Z WHERE (A = 1) ORDER BY \"Zors\".\"Name\" DESC"},
        {{"SELECT 'WHERE' AS W FROM Z", "", "A = 1", "", true}, "SELECT 'WHERE' AS W FROM Z WHERE (A = 1)"},
        {{"SELECT * FROM Z", "", "", "Na\"me", true}, "SELECT * FROM Z ORDER BY \"Na\"\"me\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssemblePageQuery(c.in), c.expected);
}

// The user's OR stays inside the page's area.
TEST(PageQuery, FilterWithOrKeepsThePageCondition)
{
    QTemporaryDir dir;
    sqlite3* h = SqliteHandle(OpenConnection(dir.filePath("q.nuva"), "querytest", OpenMode::Create));
    ExecSql(h, "CREATE TABLE P (ID INTEGER PRIMARY KEY, KLADR TEXT, A INTEGER)");
    // Row 3 lies outside the page's area but matches A = 2. Without brackets around the filter,
    // AND would bind first and the OR would let this row in.
    ExecSql(h, "INSERT INTO P VALUES (1, '50001', 1), (2, '50002', 2), (3, '77001', 2)");
    FilterFrameInput a = frame("A", FieldType::Integer, 0, "1");
    a.next = FilterJoin::Or;
    const QString filter = BuildFilterText({a, frame("A", FieldType::Integer, 0, "2")}).condition;
    const QString sql = AssemblePageQuery({"SELECT ID FROM P WHERE KLADR LIKE '50%'", "", filter, "ID", true});
    QList<int> got;
    {
        SqlStatement st(h, sql); // finished before the connection closes
        while (st.step())
            got << int(st.int64(0));
    }
    EXPECT_EQ(got, (QList<int>{1, 2}));
    CloseConnection("querytest");
}
