#pragma once
// The news of every committed write: each connection of the program (set up
// when it is opened, shell/Database.h) notes the write statements it runs and, once
// their transaction is committed, tells the window thread which tables of
// which file they wrote. Pages follow this news (what they show is read
// again) instead of each command saying which lists it made stale.
//
// How a write is noted. A statement that writes is seen once per run (the
// connection's statement trace, never per row): its text is kept for its
// transaction. At the commit the texts are turned into the tables they write
// by compiling each once more under the connection's authorizer, which names
// every table an INSERT, UPDATE or DELETE touches (also one emptied by a
// DELETE without WHERE, which SQLite's update hook never reports, and the
// rows the foreign keys delete with a parcel). Each text is compiled once per
// connection. The news is sent from the connection's write-ahead log hook,
// which SQLite calls after the commit has taken place: a page reading the
// rows then reads what was committed, whatever thread wrote them.
#include <QObject>
#include <QString>
#include <QStringList>

struct sqlite3;

// What one commit wrote.
struct TableWriteNews {
    QString file; // the database file, as SQLite names it
    QStringList tables; // the tables written, as the schema names them
    // Count every table as written: too many statements to name, a schema
    // changed, another program's commit (LookForOtherWriters).
    bool everyTable = false;
    // The schema differs from what the connection saw before the commit (a
    // column, a table, a view or a trigger added, changed or dropped): a view
    // builds its columns again.
    bool schemaChanged = false;
    const void* origin = nullptr; // the writer that marked itself (WriteOrigin), else none
    // Whether the news names the table (case aside).
    bool wrote(const QString& table) const;
};

// The one sender of the news, living in the application's thread.
class TableWrites : public QObject {
    Q_OBJECT
public:
    static TableWrites& instance();

signals:
    // Sent in the application's thread after the commit.
    void written(const TableWriteNews& news);

protected:
    // Nobody following the news: the connections name no tables.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;
};

// Marks the writes of the calling thread while it lives as the given
// writer's (a dataset's post: its own page holds the row as written).
class WriteOrigin {
public:
    explicit WriteOrigin(const void* origin);
    ~WriteOrigin();
    WriteOrigin(const WriteOrigin&) = delete;
    WriteOrigin& operator=(const WriteOrigin&) = delete;

private:
    const void* previous_;
};

// The tables a SELECT reads (views resolved to their tables), compiled on
// the connection; empty when it does not compile.
QStringList TablesReadBy(sqlite3* handle, const QString& sql);

// Records the tables of the file the statements prepared on the connection
// read while it lives (views resolved to their tables): what a view that runs
// statements of its own (a chart, a table of figures) follows. Made in the
// thread that uses the connection.
class TablesReadWhile {
public:
    explicit TablesReadWhile(sqlite3* handle);
    ~TablesReadWhile();
    TablesReadWhile(const TablesReadWhile&) = delete;
    TablesReadWhile& operator=(const TablesReadWhile&) = delete;
    QStringList tables() const;

private:
    struct Recording;
    Recording* recording_;
};

// Whether another connection committed to the connection's file since the
// last look (or since it was opened): SQLite's data version. A write of this
// program's own connections is told with its tables at its commit; another
// program's (another copy, the sqlite3 shell) names none, so it is told as a
// write of every table. One pragma: cheap enough for an idle timer. The
// program looks while it waits for the user (the main window's idle pass,
// once a second), when the window is activated and when a page is shown;
// only outside a transaction and while no run is under way (the pages
// follow a run once it has ended). Called in the application's thread.
bool LookForOtherWriters(sqlite3* handle);

// A write found only by its effect (an UPDATE of a row read moments ago that
// changed nothing: another program deleted it): the table is told as written
// so that its pages read it again once their edit ends.
void TellRowsGoneUnseen(sqlite3* handle, const QString& table);

// The connection's main file as the news names it.
QString WrittenFileOf(sqlite3* handle);

// The file as the connection sees it now (its data and schema versions):
// the looks and the commits that follow are measured against it. Done by the
// open once the connection has read the file.
void NoteFileVersion(sqlite3* handle);

// Every connection refuses SQL that opens a file by a name the SQL gives
// (ATTACH, VACUUM INTO, load_extension): a project's text (a view, a
// trigger, a statement a user types) reaches no other file. While a permit
// lives, its connection may: the file layer's compaction writes its copy so.
class OtherFilePermit {
public:
    explicit OtherFilePermit(sqlite3* handle);
    ~OtherFilePermit();
    OtherFilePermit(const OtherFilePermit&) = delete;
    OtherFilePermit& operator=(const OtherFilePermit&) = delete;

private:
    void* watch_;
};

// Sets the watch up on a connection (done for every connection when it is
// opened). `commitCheck` refuses a commit when it returns non-zero: the
// connection has one commit hook, which runs it first.
void WatchTableWrites(sqlite3* handle, int (*commitCheck)(void*));
