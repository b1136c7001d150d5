// The find engine: the match rule, directions, continued and new searches,
// the walk in chunks with progress and cancel.
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "grid/FindJob.h"
#include "grid/TableFind.h"
#include "platform/Feedback.h"
#include "platform/Job.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

namespace {

struct Rows {
    QStringList texts;
    int reads = 0;
    TableFind::Source source()
    {
        return {[this] { return int(texts.size()); },
                [this](int row) {
                    ++reads;
                    return texts[row];
                }};
    }
};

FindRequest request(const QString& text, FindDirection direction = FindDirection::All,
                    FindMatchMode mode = FindMatchMode::AnyPart, bool caseSensitive = false)
{
    return FindRequest{text, mode, direction, caseSensitive};
}

} // namespace

TEST(TableFind, MatchTable)
{
    const struct {
        const char* searched;
        const char* cell;
        FindMatchMode mode;
        bool caseSensitive;
        bool matches;
    } cases[] = {
        {"", "", FindMatchMode::AnyPart, false, true},
        {"", "", FindMatchMode::WholeField, true, true},
        {"", "Москва", FindMatchMode::AnyPart, false, false}, // an empty text finds empty cells only
        {"", "Москва", FindMatchMode::WholeField, false, false},
        {"", "Москва", FindMatchMode::FieldStart, false, true}, // ... but every cell starts with it
        {"сква", "Москва", FindMatchMode::AnyPart, false, true},
        {"сква", "Москва", FindMatchMode::FieldStart, false, false},
        {"москва", "Москва", FindMatchMode::WholeField, false, true},
        {"москва", "Москва", FindMatchMode::WholeField, true, false},
        {"мос", "Москва", FindMatchMode::FieldStart, false, true},
        {"мос", "Москва", FindMatchMode::FieldStart, true, false},
        {"Москва", "Москва ", FindMatchMode::WholeField, false, false},
        {"ква", "", FindMatchMode::AnyPart, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindMatches(QString::fromUtf8(c.searched), QString::fromUtf8(c.cell), c.mode, c.caseSensitive),
                  c.matches)
            << c.searched << " / " << c.cell << " mode " << int(c.mode);
}

TEST(TableFind, NextFindsTheFollowingMatchAndANewTextRestarts)
{
    Rows rows{{"Лес", "Поле", "Лесополоса", "Пашня", "Лес"}};
    TableFind find;
    find.setSource(rows.source());
    find.setRequest(request("лес"));
    // "Все": from the first row whatever the current one.
    TableFindResult r = find.findNext(3);
    EXPECT_EQ(r.status, TableFindResult::Found);
    EXPECT_EQ(r.row, 0);
    r = find.findNext(r.row);
    EXPECT_EQ(r.row, 2);
    r = find.findNext(r.row);
    EXPECT_EQ(r.row, 4);
    r = find.findNext(r.row); // continued at the last row: nothing left
    EXPECT_EQ(r.status, TableFindResult::NotFound);
    EXPECT_EQ(r.message, "Поиск закончен! Соответствие не обнаружено.");
    find.setRequest(request("поле"));
    r = find.findNext(4);
    EXPECT_EQ(r.row, 1);
    // The user moved in the grid between two clicks: the search goes on
    // from there.
    find.setRequest(request("лес"));
    EXPECT_EQ(find.findNext(1).row, 0);
    EXPECT_EQ(find.findNext(3).row, 4);
}

TEST(TableFind, DirectionsStartAtTheCurrentRowOnANewSearch)
{
    Rows rows{{"a", "b", "a", "b", "a"}};
    TableFind find;
    find.setSource(rows.source());
    find.setRequest(request("a", FindDirection::Down));
    EXPECT_EQ(find.findNext(2).row, 2); // the current row itself
    EXPECT_EQ(find.findNext(2).row, 4);
    EXPECT_EQ(find.findNext(4).status, TableFindResult::NotFound);

    find.setRequest(request("a", FindDirection::Up));
    EXPECT_EQ(find.findNext(3).row, 2);
    EXPECT_EQ(find.findNext(2).row, 0);
    EXPECT_EQ(find.findNext(0).status, TableFindResult::NotFound);

    find.setRequest(request("b", FindDirection::Up));
    EXPECT_EQ(find.findNext(-1).row, 3); // no current row: from the end upwards
}

TEST(TableFind, EmptyDataSetFindsNothingEvenForAnEmptyText)
{
    Rows rows;
    TableFind find;
    find.setSource(rows.source());
    find.setRequest(request(""));
    EXPECT_EQ(find.findNext(-1).status, TableFindResult::NotFound);
}

TEST(TableFind, WalksInChunksReportsProgressAndStopsOnCancel)
{
    Rows rows;
    for (int i = 0; i < 20000; ++i)
        rows.texts << QString::number(i);
    TableFind find;
    find.setSource(rows.source());
    find.setRequest(request("нет такого"));

    // A dialog's timer: a bounded number of rows per call.
    TableFindResult r = find.begin(0);
    int calls = 0;
    while (r.status == TableFindResult::Running) {
        r = find.step(1000);
        ++calls;
    }
    EXPECT_EQ(r.status, TableFindResult::NotFound);
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(rows.reads, 20000);

    // A cancel between two chunks stops the walk before the end.
    Feedback feedback;
    qint64 lastDone = -1;
    QObject::connect(&feedback, &Feedback::progressChanged, [&](qint64 done, qint64) {
        lastDone = done;
        if (done >= TableFind::kChunkRows)
            feedback.Cancel();
    });
    rows.reads = 0;
    find.restart();
    r = find.findNext(0, &feedback);
    EXPECT_EQ(r.status, TableFindResult::Canceled);
    EXPECT_TRUE(r.message.isEmpty());
    EXPECT_EQ(lastDone, TableFind::kChunkRows);
    EXPECT_EQ(rows.reads, TableFind::kChunkRows);
}

// Over a paged dataset the walk reads the column in one pass and finds the
// same rows as row by row, the edit buffer included.
TEST(TableFind, OnAPagedDataSet)
{
    QTemporaryDir dir;
    sqlite3* h = SqliteHandle(OpenConnection(dir.filePath("find.nuva"), "findtest", OpenMode::Create));
    ExecSql(h, "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT)");
    ExecSql(h, "BEGIN");
    for (int i = 1; i <= 5000; ++i)
        ExecSql(h, "INSERT INTO T VALUES (?, ?)",
                {i, i % 1000 == 0 ? QString("Лесной %1").arg(i) : QString::number(i)});
    ExecSql(h, "COMMIT");
    {
        DataSet ds("adsT");
        ds.setConnection("findtest");
        ds.setSql("SELECT * FROM T ORDER BY ID DESC");
        ds.setKeyField("ID");
        ds.setUpdateTable("T", {"ID"});
        ds.open();
        TableFind find;
        find.setSource(TableFind::ColumnOf(ds, ds.fieldByName("Name")));
        find.setRequest(request("ЛЕСНОЙ"));
        TableFindResult r = find.findNext(0);
        EXPECT_EQ(r.row, 0); // 5000
        r = find.findNext(r.row);
        EXPECT_EQ(r.row, 1000); // 4000
        // A value being edited is searched as shown.
        ds.setRecNo(2501);
        ds.edit();
        ds.fieldByName("Name")->setValue("лесной край");
        r = find.findNext(r.row);
        EXPECT_EQ(r.row, 2000);
        r = find.findNext(r.row);
        EXPECT_EQ(r.row, 2500);
        ds.cancel();
        // A cancel stops the one pass at its next poll.
        Feedback feedback;
        qint64 lastDone = -1;
        QObject::connect(&feedback, &Feedback::progressChanged, [&](qint64 done, qint64) {
            lastDone = done;
            feedback.Cancel();
        });
        find.setRequest(request("нет такого"));
        EXPECT_EQ(find.findNext(0, &feedback).status, TableFindResult::Canceled);
        EXPECT_EQ(lastDone, TableFind::kChunkRows);
        find.restart();
        EXPECT_EQ(find.findNext(0).status, TableFindResult::NotFound);
    }
    CloseConnection("findtest");
}

// Slices of time: the steps grow while they are quick, so a long walk over
// a source read in passes makes few passes; the cancel is heard between them.
TEST(TableFind, SlicesOfTimeMakeFewPasses)
{
    Rows rows;
    for (int i = 0; i < 200000; ++i)
        rows.texts << QString::number(i);
    int passes = 0;
    TableFind::Source source = rows.source();
    source.scan = [&](int first, int last, const std::function<bool(int, const QString&)>& visit) {
        ++passes;
        for (int row = first; row <= last; ++row)
            if (!visit(row, rows.texts[row]))
                return;
    };
    TableFind find;
    find.setSource(source);
    find.setRequest(request("199999", FindDirection::All, FindMatchMode::WholeField));
    TableFindResult r = find.begin(0);
    while (r.status == TableFindResult::Running)
        r = find.stepFor(60000);
    EXPECT_EQ(r.status, TableFindResult::Found);
    EXPECT_EQ(r.row, 199999);
    EXPECT_LE(passes, 7); // 4096, 8192, ... rows: not 49 passes of 4096

    Feedback feedback;
    find.restart();
    r = find.begin(0);
    feedback.Cancel();
    EXPECT_EQ(find.stepFor(60000, &feedback).status, TableFindResult::Canceled);
}

// The rows a pass found: the first of them from where the search starts, in
// its direction, by the same rules as the walk.
TEST(TableFind, AmongTheMatchingRows)
{
    Rows rows{{"a", "b", "a", "b", "a", "b"}};
    const std::vector<int> matching = {0, 2, 4};
    TableFind find;
    find.setSource(rows.source());
    const struct {
        FindDirection direction;
        int current;
        std::vector<int> found; // by "Найти далее" after "Найти далее"; -1: none
    } cases[] = {
        {FindDirection::All, 3, {0, 2, 4, -1}},
        {FindDirection::Down, 2, {2, 4, -1}},
        {FindDirection::Down, 5, {-1}},
        {FindDirection::Up, 3, {2, 0, -1}},
        {FindDirection::Up, -1, {4, 2, 0, -1}},
    };
    for (const auto& c : cases) {
        find.setRequest(request("a", c.direction));
        int current = c.current;
        for (const int expected : c.found) {
            const TableFindResult r = find.findAmong(matching, current);
            SCOPED_TRACE(testing::Message() << "direction " << int(c.direction) << " from " << current);
            if (expected < 0) {
                EXPECT_EQ(r.status, TableFindResult::NotFound);
                EXPECT_EQ(r.message, TableFind::kNotFound);
                break;
            }
            EXPECT_EQ(r.status, TableFindResult::Found);
            EXPECT_EQ(r.row, expected);
            current = r.row;
        }
    }
    EXPECT_EQ(rows.reads, 0); // no text read again
}

// A job reads the column of a sorted, filtered list in one pass without its
// order and finds the rows the walk finds, each where the list shows it; a
// row deleted since the list was read is not found. Keys given in turn and
// keys far apart.
TEST(TableFind, AJobFindsTheRowsOfASortedList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("find.nuva");
    sqlite3* h = SqliteHandle(OpenConnection(path, "findjob", OpenMode::Create));
    for (const int spacing : {1, 1000}) {
        SCOPED_TRACE(spacing);
        ExecSql(h, "DROP TABLE IF EXISTS T");
        ExecSql(h, "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT, Kind INTEGER)");
        ExecSql(h,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO T SELECT i * ?, CASE WHEN i % 300 = 0 THEN 'Лесной ' || i ELSE 'Поле ' || i END, "
                "(i * 37) % 11 FROM n",
                {spacing});
        DataSet ds("adsT");
        ds.setConnection("findjob");
        ds.setSql("SELECT * FROM T");
        ds.setKeyField("ID");
        ds.setIndexFieldNames("Kind DESC;Name");
        ds.setFilter(QStringLiteral("ID > %1").arg(100 * spacing));
        ds.setFiltered(true);
        ds.open();
        ExecSql(h, "DELETE FROM T WHERE Name = 'Лесной 1500'");
        const Field* name = ds.fieldByName("Name");
        std::vector<int> walked;
        for (int row = 0; row < ds.recordCount(); ++row)
            if (FindMatches("лесной", ds.displayTextAt(row, name), FindMatchMode::AnyPart, false))
                walked.push_back(row);
        ASSERT_EQ(walked.size(), 9u); // 300 .. 3000 but 1500

        std::optional<ColumnFindQuery> query = ColumnFindQueryOf(ds, name, request("лесной"));
        ASSERT_TRUE(query.has_value());
        EXPECT_FALSE(query->mapped);
        JobRunner runner;
        runner.Start(MakeColumnFindJob(*query));
        runner.WaitForFinished();
        const JobResult result = runner.LastResult();
        ASSERT_TRUE(result.Succeeded()) << result.error.toStdString();
        EXPECT_EQ(MatchingRows(*name, request("лесной"), result.Value<ColumnFindPass>()), walked);

        // Cancelled before it reads: no rows.
        Feedback feedback;
        feedback.Cancel();
        runner.Start(MakeColumnFindJob(*query), &feedback);
        runner.WaitForFinished();
        EXPECT_TRUE(runner.LastResult().WasCanceled());
    }
    CloseConnection("findjob");
}

// Row by row (a column no pass reads) a step ends with its slice however
// few rows it compared: a row that outlasts the slice is the step's only one.
TEST(TableFind, AStepRowByRowEndsWithItsSlice)
{
    Rows rows;
    for (int i = 0; i < 100; ++i)
        rows.texts << QString::number(i);
    TableFind::Source source = rows.source();
    source.text = [text = source.text](int row) {
        QThread::msleep(2); // a read of the row's window
        return text(row);
    };
    TableFind find;
    find.setSource(source);
    find.setRequest(request("нет такого"));
    ASSERT_EQ(find.begin(0).status, TableFindResult::Running);
    EXPECT_EQ(find.stepFor(1).status, TableFindResult::Running);
    EXPECT_EQ(rows.reads, 1);
}
