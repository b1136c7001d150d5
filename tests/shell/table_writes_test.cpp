// The news of committed writes: every statement that writes names its
// tables once its transaction is committed, on any connection and in any
// thread; nothing rolled back is told; a text repeated a million times is
// noted once.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

#include "data/WrittenTables.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

#include <sqlite3.h>

namespace {

struct Project {
    QTemporaryDir dir;
    QString path;
    QSqlDatabase db;
    explicit Project(const char* name = "news")
    {
        path = dir.filePath("t.db");
        db = OpenConnection(path, QString::fromLatin1(name), OpenMode::Create);
        for (const char* sql : {"CREATE TABLE Parcels (ID INTEGER PRIMARY KEY, Cost REAL)",
                                "CREATE TABLE Type2 (ParcelID INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE "
                                "CASCADE, DocNo TEXT)",
                                "CREATE TABLE Type7 (ParcelID INTEGER PRIMARY KEY, \"Index\" REAL)",
                                "CREATE TABLE Notes (ID INTEGER PRIMARY KEY, Text TEXT)",
                                "CREATE VIEW Listed AS SELECT Parcels.ID, Cost, DocNo FROM Parcels JOIN Type2 ON "
                                "Type2.ParcelID = Parcels.ID",
                                "INSERT INTO Parcels VALUES (1, 10), (2, 20)", "INSERT INTO Type2 VALUES (1, 'a'), (2, 'b')",
                                "INSERT INTO Type7 VALUES (1, 1), (2, 2)"})
            ExecSql(h(), QString::fromLatin1(sql));
        QCoreApplication::processEvents();
    }
    ~Project()
    {
        const QString name = db.connectionName();
        db = QSqlDatabase();
        CloseConnection(name);
    }
    sqlite3* h() const { return SqliteHandle(db); }
};

} // namespace

TEST(TableWrites, EveryCommittedStatementNamesTheTablesItWrote)
{
    Project p;
    WrittenTables written;
    const struct {
        const char* sql;
        QStringList tables;
    } cases[] = {
        {"UPDATE Parcels SET Cost = 11 WHERE ID = 1", {"Parcels"}},
        {"INSERT INTO Notes (Text) VALUES ('x')", {"Notes"}},
        // Emptied at once: SQLite's update hook never tells of it.
        {"DELETE FROM Type7", {"Type7"}},
        // The foreign key deletes the kind row with the parcel.
        {"DELETE FROM Parcels WHERE ID = 2", {"Parcels", "Type2"}},
        // Nothing matched: nothing changed, nothing to tell.
        {"UPDATE Type2 SET DocNo = 'c' WHERE ParcelID = 99", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        written.clear();
        ExecSql(p.h(), QString::fromLatin1(c.sql));
        QCoreApplication::processEvents();
        QStringList got = written.tables;
        got.sort();
        QStringList want = c.tables;
        want.sort();
        EXPECT_EQ(got, want);
        EXPECT_FALSE(written.everyTable);
    }
    // The news names the file it was written to.
    QString file;
    const auto c = QObject::connect(&TableWrites::instance(), &TableWrites::written,
                                    [&](const TableWriteNews& n) { file = n.file; });
    ExecSql(p.h(), "UPDATE Notes SET Text = 'y'");
    QCoreApplication::processEvents();
    QObject::disconnect(c);
    EXPECT_EQ(file, WrittenFileOf(p.h()));
    EXPECT_TRUE(file.endsWith(QLatin1String("t.db"))) << file.toStdString();
}

TEST(TableWrites, ARolledBackTransactionTellsNothingAndACommitTellsOnceForAll)
{
    Project p;
    WrittenTables written;
    {
        Savepoint sp(p.h());
        ExecSql(p.h(), "UPDATE Parcels SET Cost = 1");
    } // rolled back
    QCoreApplication::processEvents();
    EXPECT_TRUE(written.tables.isEmpty());
    EXPECT_TRUE(written.origins.empty());

    // One statement prepared once and run in two transactions: named in both.
    StatementCache cache(p.h());
    for (int run = 0; run < 2; ++run) {
        written.clear();
        Savepoint sp(p.h(), &cache);
        for (int i = 0; i < 100; ++i)
            ExecSql(&cache, p.h(), "UPDATE Type7 SET \"Index\" = ? WHERE ParcelID = 1", {i});
        ExecSql(&cache, p.h(), "INSERT INTO Notes (Text) VALUES (?)", {run});
        sp.release();
        QCoreApplication::processEvents();
        EXPECT_EQ(written.origins.size(), 1u) << run; // one news for the commit
        EXPECT_TRUE(written.wrote("Type7")) << run;
        EXPECT_TRUE(written.wrote("Notes")) << run;
        EXPECT_FALSE(written.wrote("Parcels")) << run;
    }
}

TEST(TableWrites, AJobsCommitReachesTheWindowThreadWithItsMark)
{
    Project p;
    WrittenTables written;
    const int marker = 0;
    std::thread job([&] {
        const QString name = QStringLiteral("job");
        {
            QSqlDatabase db = OpenConnection(p.path, name);
            const WriteOrigin origin(&marker);
            ExecSql(SqliteHandle(db), "UPDATE Type2 SET DocNo = 'job'");
        }
        CloseConnection(name);
    });
    job.join();
    EXPECT_TRUE(written.tables.isEmpty()); // queued: not before the window thread's loop
    EXPECT_TRUE(written.wrote("Type2"));
    ASSERT_EQ(written.origins.size(), 1u);
    EXPECT_EQ(written.origins.front(), &marker);
}

TEST(TableWrites, ManyDistinctTextsInATransactionCountAsEveryTable)
{
    Project p;
    WrittenTables written;
    Savepoint sp(p.h());
    for (int i = 0; i < 600; ++i)
        ExecSql(p.h(), QStringLiteral("INSERT INTO Notes (Text) VALUES ('%1')").arg(i));
    sp.release();
    QCoreApplication::processEvents();
    EXPECT_TRUE(written.everyTable);
}

TEST(TableWrites, AQueryReadsTheTablesOfItsViewsAndJoins)
{
    Project p;
    QStringList read = TablesReadBy(p.h(), "SELECT * FROM Listed WHERE Cost > 1");
    read.sort();
    EXPECT_EQ(read, (QStringList{"Listed", "Parcels", "Type2"}));
    read = TablesReadBy(p.h(), "SELECT Type7.\"Index\", (SELECT count(*) FROM Notes) FROM Type7");
    read.sort();
    EXPECT_EQ(read, (QStringList{"Notes", "Type7"}));
    EXPECT_TRUE(TablesReadBy(p.h(), "SELECT * FROM Missing").isEmpty());
}

namespace {

// A connection of another program on the file: none of this program's
// set-up, its commits told to nobody.
struct OtherProgram {
    sqlite3* h = nullptr;
    explicit OtherProgram(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(h, 10000);
    }
    ~OtherProgram() { sqlite3_close(h); }
    void exec(const char* sql)
    {
        char* error = nullptr;
        const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
};

} // namespace

// What a text writes is known again once the schema changed, whoever
// changed it; a commit that changed the schema, or whose text no longer
// compiles, counts as a write of every table.
TEST(TableWrites, ASchemaChangedOrATextThatNoLongerCompilesCountsAsEveryTable)
{
    Project p;
    ExecSql(p.h(), "INSERT INTO Notes (Text) VALUES ('n')");
    WrittenTables written;
    const char* touchNotes = "UPDATE Notes SET Text = Text || 'a'";
    ExecSql(p.h(), touchNotes); // its tables are known from here on
    EXPECT_TRUE(written.wrote("Notes"));
    EXPECT_FALSE(written.wrote("Type7"));

    // Another program adds a trigger: the same text now writes Type7 too.
    OtherProgram other(p.path);
    other.exec("CREATE TRIGGER NotesTouchType7 AFTER UPDATE ON Notes BEGIN UPDATE Type7 SET \"Index\" = 0; END");
    written.clear();
    ExecSql(p.h(), touchNotes);
    EXPECT_TRUE(written.wrote("Type7"));
    EXPECT_TRUE(written.everyTable); // the schema changed: what any page reads may have too
    written.clear();
    ExecSql(p.h(), touchNotes);
    EXPECT_TRUE(written.wrote("Type7"));
    EXPECT_FALSE(written.everyTable);
    EXPECT_FALSE(written.wrote("Parcels"));

    // A column dropped after its UPDATE, in one transaction.
    ExecSql(p.h(), "CREATE TABLE Extra (ID INTEGER PRIMARY KEY, FF12 REAL, FF13 REAL)");
    ExecSql(p.h(), "INSERT INTO Extra VALUES (1, 1, 1)");
    written.clear();
    {
        Savepoint sp(p.h());
        ExecSql(p.h(), "UPDATE Extra SET FF12 = 2");
        ExecSql(p.h(), "ALTER TABLE Extra DROP COLUMN FF12");
        sp.release();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(written.everyTable);
    written.clear();
    // The main schema unchanged, the text of a write gone with a temporary table.
    {
        Savepoint sp(p.h());
        ExecSql(p.h(), "CREATE TEMP TABLE Picked (ID INTEGER)");
        ExecSql(p.h(), "INSERT INTO temp.Picked VALUES (1)");
        ExecSql(p.h(), "INSERT INTO Notes (Text) SELECT 'picked' FROM temp.Picked");
        ExecSql(p.h(), "DROP TABLE temp.Picked");
        sp.release();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(written.everyTable);
}

// The program's own checkpoint keeps the log from growing: a commit of more
// than 1,000 pages is checkpointed, and the next write starts the log again.
TEST(TableWrites, ALogOfMoreThanAThousandPagesIsCheckpointed)
{
    Project p;
    ExecSql(p.h(), "CREATE TABLE Blobs (ID INTEGER PRIMARY KEY, Data BLOB)");
    const QString log = p.path + QStringLiteral("-wal");
    const auto writeMany = [&] {
        ExecSql(p.h(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                       "INSERT INTO Blobs (Data) SELECT zeroblob(4000) FROM n");
        return QFileInfo(log).size();
    };
    // Each write is over a thousand pages; the log is taken in after it and
    // starts afresh (with the project's token alone).
    for (int write = 1; write <= 2; ++write) {
        EXPECT_LT(writeMany(), 16 * 4096) << "the log was not checkpointed";
        EXPECT_EQ(QueryValue(p.h(), "SELECT count(*) FROM Blobs").toInt(), 1200 * write);
    }
}

// Another program's commit (the sqlite3 shell, another copy) names no
// tables: a look on the connection tells it as a write of every table of
// the file, once; the connection's own commits are not told again; inside
// a transaction it is looked at later.
TEST(TableWrites, ALookTellsAnotherProgramsCommitOnceAsEveryTable)
{
    Project p;
    WrittenTables written;
    EXPECT_FALSE(LookForOtherWriters(p.h()));
    ExecSql(p.h(), "UPDATE Parcels SET Cost = 5");
    EXPECT_FALSE(LookForOtherWriters(p.h()));
    written.clear();

    OtherProgram other(p.path);
    other.exec("DELETE FROM Notes");
    QString file;
    const auto c = QObject::connect(&TableWrites::instance(), &TableWrites::written,
                                    [&](const TableWriteNews& n) { file = n.file; });
    EXPECT_TRUE(LookForOtherWriters(p.h()));
    QObject::disconnect(c);
    EXPECT_TRUE(written.everyTable); // told at once
    EXPECT_EQ(file, WrittenFileOf(p.h()));
    written.clear();
    EXPECT_FALSE(LookForOtherWriters(p.h()));
    EXPECT_FALSE(written.everyTable);

    other.exec("UPDATE Type2 SET DocNo = 'other'");
    {
        Savepoint sp(p.h());
        EXPECT_FALSE(LookForOtherWriters(p.h()));
        sp.release();
    }
    EXPECT_TRUE(LookForOtherWriters(p.h()));
}
