// A post reads again only the posted row; a pass over one column gives the
// texts displayTextAt gives, row for row.
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"

namespace {

std::atomic<int> rowsRead = 0;

void countRead(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    ++rowsRead;
    sqlite3_result_value(ctx, argv[0]);
}

int addCounted(sqlite3* h, const char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function(h, "counted", 1, SQLITE_UTF8, nullptr, countRead, nullptr, nullptr);
}

// Every connection opened while it lives knows counted(): the dataset reads
// its keys on a connection of its own.
struct CountedOnEveryConnection {
    CountedOnEveryConnection() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(addCounted)); }
    ~CountedOnEveryConnection() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(addCounted)); }
};

struct ScanDb {
    CountedOnEveryConnection counted;
    QTemporaryDir dir;
    QString name = QStringLiteral("scantest");
    sqlite3* h = nullptr;
    explicit ScanDb(int rows)
    {
        h = SqliteHandle(OpenConnection(dir.filePath("s.nuva"), name, OpenMode::Create));
        ExecSql(h, "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT, Area REAL, Cost REAL, Flag BOOLEAN)");
        ExecSql(h, "BEGIN");
        for (int i = 1; i <= rows; ++i)
            ExecSql(h, "INSERT INTO T VALUES (?, ?, ?, ?, ?)",
                    {i, i % 7 ? QVariant(QString(i % 2 ? "Имя %1" : "%1-й участок").arg(i)) : QVariant(), 1.5 * i,
                     3.0 * i, i % 2});
        ExecSql(h, "COMMIT");
    }
    ~ScanDb() { CloseConnection(name); }
    std::unique_ptr<DataSet> query(const QString& sql)
    {
        auto ds = std::make_unique<DataSet>("adsT");
        ds->setConnection(name);
        ds->setSql(sql);
        ds->setKeyField("ID");
        ds->setUpdateTable("T", {"ID"});
        ds->open();
        return ds;
    }
};

} // namespace

TEST(DataSetPost, ReadsAgainOnlyThePostedRow)
{
    ScanDb db(1000);
    auto ds = db.query("SELECT T.*, counted(Cost / Area) AS Specific FROM T ORDER BY Name DESC, ID");
    ds->setRecNo(10);
    const Field* specific = ds->fieldByName("Specific");
    // Cost / Area is 2 on every row: the current record and the row held at its place.
    EXPECT_DOUBLE_EQ(ds->fieldByName("Specific")->asFloat(), 2.0);
    EXPECT_DOUBLE_EQ(ds->valueAt(ds->recNo() - 1, specific).toDouble(), 2.0);
    for (int r = 0; r < 100; ++r)
        ds->valueAt(r, specific);
    rowsRead = 0;
    ds->edit();
    ds->fieldByName("Area")->setValue(ds->fieldByName("Cost")->asFloat() / 4);
    ds->post();
    // The column the statement computes follows the posted value ...
    EXPECT_DOUBLE_EQ(ds->fieldByName("Specific")->asFloat(), 4.0);
    // ... and the rest of the rows held are not read again.
    for (int r = 0; r < 100; ++r)
        ds->valueAt(r, specific);
    EXPECT_EQ(rowsRead, 1);
}

TEST(DataSetScan, GivesTheTextsOfDisplayTextAt)
{
    ScanDb db(2500);
    auto ds = db.query("SELECT T.*, Cost / Area AS Specific FROM T ORDER BY Name, ID");
    ds->fieldByName("Area")->setDisplayFormat("0.00;-0.00;#");
    ds->setFilter("ID % 3 <> 0");
    ds->setFiltered(true);
    // A row in the edit buffer shows the buffer.
    ds->setRecNo(20);
    ds->edit();
    ds->fieldByName("Name")->setValue("В правке");
    // The table changed since the open: a row gone.
    ExecSql(db.h, "DELETE FROM T WHERE ID = 1000");
    for (const char* name : {"Name", "Area", "Flag", "Specific"}) {
        const Field* f = ds->fieldByName(name);
        QStringList scanned, single;
        ds->scanDisplayTexts(f, 5, ds->recordCount() - 1, [&](int row, const QString& text) {
            EXPECT_EQ(row, 5 + scanned.size());
            scanned << text;
            return true;
        });
        for (int r = 5; r < ds->recordCount(); ++r)
            single << ds->displayTextAt(r, f);
        EXPECT_EQ(scanned, single) << name;
    }
    ds->cancel();
    // A stop from the visitor ends the pass.
    int visited = 0;
    ds->scanDisplayTexts(ds->fieldByName("Name"), 0, 100, [&](int, const QString&) { return ++visited < 3; });
    EXPECT_EQ(visited, 3);
}

// A statement with no order of its own: SQLite reads the keys alone through
// an index that holds them (in the order of that index) and a key with
// another column through the table. The pass still meets the rows in the
// order shown, in one read of the statement, not row by row.
TEST(DataSetScan, UnorderedStatementIsShownAndPassedInOneOrder)
{
    ScanDb db(1500);
    ExecSql(db.h, "CREATE INDEX T_Name ON T (Name)");
    ExecSql(db.h, "ANALYZE");
    auto ds = db.query("SELECT T.*, counted(Cost) AS Counted FROM T");
    const Field* area = ds->fieldByName("Area");
    rowsRead = 0;
    QStringList scanned;
    ds->scanDisplayTexts(area, 0, ds->recordCount() - 1, [&](int row, const QString& text) {
        EXPECT_EQ(row, scanned.size());
        scanned << text;
        return true;
    });
    EXPECT_EQ(rowsRead, 0); // no whole row read
    ASSERT_EQ(scanned.size(), 1500);
    std::vector<qint64> keys;
    for (int r = 0; r < ds->recordCount(); ++r) {
        EXPECT_EQ(ds->displayTextAt(r, area), scanned[r]) << r;
        keys.push_back(ds->valueAt(r, ds->fieldByName("ID")).toLongLong());
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The statement a reader on another connection runs (the export) gives
    // the rows in that order too.
    std::vector<qint64> exported;
    SqlStatement rows(db.h, ds->rowsStatement());
    while (rows.step())
        exported.push_back(rows.int64(0));
    EXPECT_EQ(exported, keys);
}

// The find's slices over a sorted dataset: a pass that stops at the end of a
// slice goes on from there (the statement, which sorts every row, runs once),
// and a change of the rows between two slices starts a new pass that reads
// the change.
TEST(DataSetScan, SlicesOfOnePassRunItsStatementOnce)
{
    ScanDb db(1000);
    auto ds = db.query("SELECT T.*, counted(Cost) AS Counted FROM T");
    ds->close();
    ds->setIndexFieldNames("Counted DESC");
    ds->open();
    const Field* counted = ds->fieldByName("Counted");
    QStringList scanned;
    auto slice = [&](int first, int last) {
        ds->scanDisplayTexts(counted, first, last, [&](int row, const QString& text) {
            EXPECT_EQ(row, scanned.size());
            scanned << text;
            return true;
        });
    };
    rowsRead = 0;
    for (int first = 0; first < 1000; first += 100)
        slice(first, first + 99);
    EXPECT_EQ(rowsRead, 1000);
    ASSERT_EQ(scanned.size(), 1000);
    EXPECT_EQ(scanned.front(), ds->displayTextAt(0, counted));
    EXPECT_EQ(scanned.back(), ds->displayTextAt(999, counted));

    const Field* name = ds->fieldByName("Name");
    QStringList names;
    auto nameSlice = [&](int first, int last) {
        ds->scanDisplayTexts(name, first, last, [&](int, const QString& text) {
            names << text;
            return true;
        });
    };
    nameSlice(0, 99);
    ds->setRecNo(151);
    ds->edit();
    ds->fieldByName("Name")->setValue("Правка");
    ds->post();
    nameSlice(100, 199);
    ASSERT_EQ(names.size(), 200);
    EXPECT_EQ(names[150], "Правка");
    ds->endScan();
}
