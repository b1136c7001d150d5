#include "shell/TableWrites.h"
#include "shell/hold/ProjectLog.h"

#include "platform/JobsUnderWay.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <cstring>
#include <map>
#include <sqlite3.h>

namespace {

// More distinct write statements in one transaction than this (a run that
// writes each row with a text of its own) count as a write of every table.
constexpr int kMaxTexts = 512;
// Texts whose tables a connection keeps (compiled again when forgotten).
constexpr int kMaxKnownTexts = 4096;

// What the authorizer collects while a text of ours is compiled.
struct Collect {
    bool reads = false; // tables read (SQLITE_READ) instead of written
    QStringList tables;
    int calls = 0; // none: another authorizer replaced ours
    Collect* outer = nullptr; // a recording that was under way before this one
};

thread_local const void* currentOrigin = nullptr;

// The watch of one connection.
struct Watch {
    sqlite3* db = nullptr;
    int (*commitCheck)(void*) = nullptr;
    // The open transaction: the texts of its write statements, the last of
    // them (a run repeating one statement is noted once), whose they were.
    QSet<QByteArray> pending;
    QByteArray last;
    bool pendingAll = false;
    bool anyNoted = false;
    const void* pendingOrigin = nullptr;
    // The transaction being committed.
    QSet<QByteArray> committed;
    bool committedAll = false;
    const void* committedOrigin = nullptr;
    // The tables each text writes, under the schema of that version.
    QHash<QByteArray, QStringList> tablesOf;
    qint64 schemaVersion = -1;
    Collect* collect = nullptr;
    // Permits to run SQL that opens another file (OtherFilePermit).
    int otherFilePermits = 0;
    // The functions SQLite keeps out of schemas, in lower case.
    QSet<QByteArray> directOnly;
    Collect* recording = nullptr; // TablesReadWhile: the innermost under way
    // The file's version as this connection last saw it: it changes when
    // another connection (another program's included) commits.
    qint64 dataVersion = -1;

    void clearPending()
    {
        pending.clear();
        last.clear();
        pendingAll = anyNoted = false;
        pendingOrigin = nullptr;
    }
};

QMutex watchesMutex;
std::map<const sqlite3*, Watch*> watches;

QAtomicInt listeners;

Watch* watchOf(const sqlite3* db)
{
    QMutexLocker lock(&watchesMutex);
    const auto it = watches.find(db);
    return it == watches.end() ? nullptr : it->second;
}

void appendOnce(QStringList& tables, const char* name)
{
    const QString table = QString::fromUtf8(name);
    if (!tables.contains(table, Qt::CaseInsensitive))
        tables << table;
}

// SQL that opens a file by a name the SQL gives: ATTACH of a file (VACUUM
// INTO attaches its target; a plain VACUUM or ATTACH '' a temporary database,
// ATTACH ':memory:' one in memory) and the loading of an extension. SQLite
// names the file to the authorizer only when the SQL gives it as a literal:
// a name bound as a parameter or made by an expression comes as none, and is
// refused whatever it will be.
bool opensAnotherFile(int action, const char* a1, const char* a2)
{
    if (action == SQLITE_ATTACH)
        return !a1 || (*a1 && std::strcmp(a1, ":memory:") != 0);
    return action == SQLITE_FUNCTION && a2 && sqlite3_stricmp(a2, "load_extension") == 0;
}

// SQL that reaches the program's memory or files outside the project: a
// function SQLite itself keeps out of schemas (SQLITE_DIRECTONLY in its list
// of functions: the loading of an extension, the tokenizer function that
// reads and writes native addresses), and the pragmas that write the schema
// as text, move temporary files to another folder, map the file into memory
// or let a schema's functions run unchecked. A pragma's value is only read
// where reading it is harmless.
bool reachesMemoryOrFiles(const Watch& w, int action, const char* a1, const char* a2);

bool ofMain(const char* database)
{
    return !database || std::strcmp(database, "main") == 0;
}

int authorize(void* ctx, int action, const char* a1, const char* a2, const char* database, const char*)
{
    auto* w = static_cast<Watch*>(ctx);
    if ((opensAnotherFile(action, a1, a2) && w->otherFilePermits == 0) || reachesMemoryOrFiles(*w, action, a1, a2))
        return SQLITE_DENY;
    if (action == SQLITE_READ && a1 && ofMain(database))
        for (Collect* r = w->recording; r; r = r->outer)
            appendOnce(r->tables, a1);
    Collect* c = w->collect;
    if (!c)
        return SQLITE_OK;
    ++c->calls;
    const bool wanted = c->reads ? action == SQLITE_READ
                                 : action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
    if (wanted && a1 && ofMain(database))
        appendOnce(c->tables, a1);
    return SQLITE_OK;
}

bool reachesMemoryOrFiles(const Watch& w, int action, const char* a1, const char* a2)
{
    if (action == SQLITE_FUNCTION)
        return a2 && w.directOnly.contains(QByteArray(a2).toLower());
    if (action != SQLITE_PRAGMA || !a1)
        return false;
    const QByteArray pragma = QByteArray(a1).toLower();
    if (pragma == "writable_schema" || pragma == "temp_store_directory" || pragma == "data_store_directory")
        return true;
    return a2 && (pragma == "mmap_size" || pragma == "trusted_schema" || pragma == "schema_version");
}

// The functions SQLite keeps out of schemas, asked once of a database in
// memory: a statement on the project's own connection would read its file
// (and a gone copy's log index) before the open has judged them. Every
// connection of the program has SQLite's built-in functions alike; its own
// are none of these.
const QSet<QByteArray>& directOnlyFunctions()
{
    static const QSet<QByteArray> names = [] {
        QSet<QByteArray> found;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_function_list WHERE flags & ?", -1, &st, nullptr)
                == SQLITE_OK) {
                sqlite3_bind_int(st, 1, SQLITE_DIRECTONLY);
                while (sqlite3_step(st) == SQLITE_ROW)
                    found.insert(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower());
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return found;
    }();
    return names;
}

// Compiles the text under the collecting authorizer; false when it does
// not compile or the authorizer is not ours.
bool collectTables(Watch& w, const QByteArray& text, Collect& c)
{
    w.collect = &c;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(w.db, text.constData(), int(text.size()), &stmt, nullptr);
    sqlite3_finalize(stmt);
    w.collect = nullptr;
    return rc == SQLITE_OK && c.calls > 0;
}

// A number the connection answers to a pragma; -1 when it cannot be read
// (the file locked by another program's write, for one).
qint64 pragmaNumber(sqlite3* db, const char* pragma)
{
    sqlite3_stmt* stmt = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// The news goes to the application's thread, queued (the writer's caller
// finishes before any page reads), or at once when asked there.
void tell(const TableWriteNews& news, bool atOnce = false)
{
    TableWrites* writes = &TableWrites::instance();
    if (atOnce && QThread::currentThread() == writes->thread())
        emit writes->written(news);
    else
        QMetaObject::invokeMethod(writes, [writes, news] { emit writes->written(news); }, Qt::QueuedConnection);
}

bool told()
{
    return listeners.loadRelaxed() > 0 && QCoreApplication::instance();
}

// Once per run of a statement (not per row): a statement that writes has
// its text noted for its transaction.
int traced(unsigned, void* ctx, void* p, void*)
{
    auto& w = *static_cast<Watch*>(ctx);
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    // No write transaction open: what was noted before (a statement that
    // took no write transaction, as a pragma) belongs to no commit.
    if (w.anyNoted && sqlite3_txn_state(w.db, "main") != SQLITE_TXN_WRITE)
        w.clearPending();
    if (sqlite3_stmt_readonly(stmt))
        return 0;
    if (!w.anyNoted) {
        w.anyNoted = true;
        w.pendingOrigin = currentOrigin;
    } else if (w.pendingOrigin != currentOrigin) {
        w.pendingOrigin = nullptr;
    }
    if (w.pendingAll)
        return 0;
    const char* sql = sqlite3_sql(stmt);
    if (!sql)
        return 0;
    const QByteArray raw = QByteArray::fromRawData(sql, int(std::strlen(sql)));
    if (w.last == raw)
        return 0;
    auto it = w.pending.constFind(raw);
    if (it == w.pending.constEnd()) {
        if (w.pending.size() >= kMaxTexts) {
            w.pendingAll = true;
            w.pending.clear();
            w.last.clear();
            return 0;
        }
        it = w.pending.insert(QByteArray(sql));
    }
    w.last = *it;
    return 0;
}

int committing(void* ctx)
{
    auto& w = *static_cast<Watch*>(ctx);
    if (w.commitCheck && w.commitCheck(w.db) != 0)
        return 1; // the rollback hook forgets the transaction
    if (WritingLogToken()) { // writes no table; the news of the commit before it stay
        w.clearPending();
        return 0;
    }
    w.committed = std::move(w.pending);
    w.committedAll = w.pendingAll;
    w.committedOrigin = w.pendingOrigin;
    w.clearPending();
    return 0;
}

void rolledBack(void* ctx)
{
    auto& w = *static_cast<Watch*>(ctx);
    w.clearPending();
    w.committed.clear();
    w.committedAll = false;
}

// After the commit has taken place (the write lock released): the news
// goes to the application's thread.
int tellCommitted(Watch& w, sqlite3* db, const char* database)
{
    if (std::strcmp(database, "main") != 0)
        return SQLITE_OK;
    TableWriteNews news;
    news.everyTable = w.committedAll;
    news.origin = w.committedOrigin;
    const QSet<QByteArray> texts = std::move(w.committed);
    w.committed.clear();
    w.committedAll = false;
    if (texts.isEmpty() && !news.everyTable)
        return SQLITE_OK;
    // The schema changed since the texts were compiled (a trigger added, a
    // view or a column changed, here or by another program): a text may now
    // write other tables, and any page may read other rows.
    if (const qint64 schema = pragmaNumber(db, "PRAGMA schema_version"); schema != w.schemaVersion) {
        w.tablesOf.clear();
        // A connection that had not read the schema before knows of no change.
        news.schemaChanged = w.schemaVersion >= 0;
        w.schemaVersion = schema;
        news.everyTable = true;
    }
    if (!told())
        return SQLITE_OK;
    for (const QByteArray& text : texts) {
        if (news.everyTable)
            break;
        auto it = w.tablesOf.constFind(text);
        if (it == w.tablesOf.constEnd()) {
            Collect c;
            if (!collectTables(w, text, c)) {
                news.everyTable = true;
                break;
            }
            if (w.tablesOf.size() >= kMaxKnownTexts)
                w.tablesOf.clear();
            it = w.tablesOf.insert(text, c.tables);
        }
        for (const QString& table : *it)
            if (!news.tables.contains(table, Qt::CaseInsensitive))
                news.tables << table;
    }
    if (news.tables.isEmpty() && !news.everyTable)
        return SQLITE_OK;
    news.file = WrittenFileOf(db);
    tell(news);
    return SQLITE_OK;
}

// The news told, the log is checkpointed as SQLite's own hook does (this
// hook replaces it).
int walCommitted(void* ctx, sqlite3* db, const char* database, int frames)
{
    if (WritingLogToken())
        return SQLITE_OK;
    auto& w = *static_cast<Watch*>(ctx);
    tellCommitted(w, db, database);
    // Not into a file the commit check would refuse (its log not as locked).
    if (!w.commitCheck || w.commitCheck(w.db) == 0)
        LogCommitted(db, database, frames);
    return SQLITE_OK;
}

void watchMarker(sqlite3_context* ctx, int, sqlite3_value**)
{
    sqlite3_result_null(ctx);
}

// The watch goes when SQLite closes the connection (the destructor of a
// function only it holds).
void forgetWatch(void* p)
{
    auto* w = static_cast<Watch*>(p);
    {
        QMutexLocker lock(&watchesMutex);
        const auto it = watches.find(w->db);
        if (it != watches.end() && it->second == w)
            watches.erase(it);
    }
    delete w;
}

} // namespace

bool TableWriteNews::wrote(const QString& table) const
{
    return everyTable || tables.contains(table, Qt::CaseInsensitive);
}

TableWrites& TableWrites::instance()
{
    static TableWrites* const writes = [] {
        auto* w = new TableWrites;
        if (QCoreApplication* app = QCoreApplication::instance(); app && w->thread() != app->thread())
            w->moveToThread(app->thread());
        return w;
    }();
    return *writes;
}

void TableWrites::connectNotify(const QMetaMethod&)
{
    listeners.ref();
}

void TableWrites::disconnectNotify(const QMetaMethod&)
{
    listeners.deref();
}

WriteOrigin::WriteOrigin(const void* origin) : previous_(currentOrigin)
{
    currentOrigin = origin;
}

WriteOrigin::~WriteOrigin()
{
    currentOrigin = previous_;
}

QStringList TablesReadBy(sqlite3* handle, const QString& sql)
{
    Watch* w = handle ? watchOf(handle) : nullptr;
    if (!w)
        return {};
    Collect c;
    c.reads = true;
    return collectTables(*w, sql.toUtf8(), c) ? c.tables : QStringList();
}

struct TablesReadWhile::Recording {
    Watch* watch = nullptr;
    Collect collect;
};

TablesReadWhile::TablesReadWhile(sqlite3* handle) : recording_(new Recording)
{
    recording_->watch = handle ? watchOf(handle) : nullptr;
    if (Watch* w = recording_->watch) {
        recording_->collect.reads = true;
        recording_->collect.outer = w->recording;
        w->recording = &recording_->collect;
    }
}

TablesReadWhile::~TablesReadWhile()
{
    if (Watch* w = recording_->watch; w && w->recording == &recording_->collect)
        w->recording = recording_->collect.outer;
    delete recording_;
}

QStringList TablesReadWhile::tables() const
{
    return recording_->collect.tables;
}

QString WrittenFileOf(sqlite3* handle)
{
    const char* file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    return file ? QString::fromUtf8(file) : QString();
}

bool LookForOtherWriters(sqlite3* handle)
{
    Watch* w = handle ? watchOf(handle) : nullptr;
    // Inside a transaction the connection sees its own snapshot, and a run
    // of ours is followed once it has ended: look later.
    if (!w || !sqlite3_get_autocommit(handle) || JobsUnderWay::instance().any())
        return false;
    const qint64 version = pragmaNumber(handle, "PRAGMA data_version");
    if (version < 0 || version == w->dataVersion)
        return false;
    w->dataVersion = version;
    // The other commit may have changed the schema: a table, a column, a view.
    const qint64 schema = pragmaNumber(handle, "PRAGMA schema_version");
    // A connection that never read the schema's version counts it as changed.
    const bool schemaChanged = schema >= 0 && schema != w->schemaVersion;
    if (schema >= 0 && schema != w->schemaVersion) {
        w->tablesOf.clear();
        w->schemaVersion = schema;
    }
    if (told()) {
        TableWriteNews news;
        news.file = WrittenFileOf(handle);
        news.everyTable = true;
        news.schemaChanged = schemaChanged;
        tell(news, true); // a page being shown shows the rows stored
    }
    return true;
}

void TellRowsGoneUnseen(sqlite3* handle, const QString& table)
{
    if (!handle || !told())
        return;
    TableWriteNews news;
    news.file = WrittenFileOf(handle);
    news.tables << table;
    tell(news);
}

void NoteFileVersion(sqlite3* handle)
{
    if (Watch* w = handle ? watchOf(handle) : nullptr) {
        w->dataVersion = pragmaNumber(handle, "PRAGMA data_version");
        w->schemaVersion = pragmaNumber(handle, "PRAGMA schema_version");
    }
}

OtherFilePermit::OtherFilePermit(sqlite3* handle) : watch_(handle ? watchOf(handle) : nullptr)
{
    if (watch_)
        ++static_cast<Watch*>(watch_)->otherFilePermits;
}

OtherFilePermit::~OtherFilePermit()
{
    if (watch_)
        --static_cast<Watch*>(watch_)->otherFilePermits;
}

void WatchTableWrites(sqlite3* handle, int (*commitCheck)(void*))
{
    auto* w = new Watch;
    w->db = handle;
    w->commitCheck = commitCheck;
    {
        QMutexLocker lock(&watchesMutex);
        watches[handle] = w;
    }
    w->directOnly = directOnlyFunctions();
    sqlite3_create_function_v2(handle, "nuva_table_writes", 0, SQLITE_UTF8, w, watchMarker, nullptr, nullptr,
                               forgetWatch);
    sqlite3_set_authorizer(handle, authorize, w);
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, traced, w);
    sqlite3_commit_hook(handle, committing, w);
    sqlite3_rollback_hook(handle, rolledBack, w);
    sqlite3_wal_hook(handle, walCommitted, w);
}
