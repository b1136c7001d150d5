// The news of committed writes: every statement that writes names its
// tables once its transaction is committed, on any connection and in any
// thread; nothing rolled back is told; a text repeated a million times is
// noted once.
#include <QCoreApplication>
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
