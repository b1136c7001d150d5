#pragma once
// ---------------------------------------------------------------------------
// The dataset layer: every page, rule and tool of the program reads and writes
// the project through these datasets.
//
//   DataSet ds("adsParcels");
//   ds.setConnection(connectionName);       // a connection of OpenConnection
//   ds.setSql("SELECT Parcels.*, CurCost/Area AS CurSCCost FROM Parcels "
//             "WHERE ID > 0 ORDER BY CadastralNo");
//   ds.setKeyField("ID");                   // unique integer column: paged mode
//   ds.setUpdateTable("Parcels", {"ID"});  // write-back of the joined SELECT
//   ds.open();                              // or: ds.setTableName("Segments")
//
// Source. A dataset is either a table (setTableName, ordered by
// setIndexFieldNames, keyed by the table's rowid) or a SELECT (setSql, named
// parameters ":name" set with setParam). A SELECT with a unique integer key
// column (setKeyField) is "paged": open() reads only the ordered keys (one
// integer per row) and the columns of a row are fetched a page of rows at a
// time when somebody asks for them; at most a few thousand rows of values are
// held. A SELECT without a key column is read whole at open (small results:
// normative tables, counts, look-ups); a statement that is no query (PRAGMA)
// is read as it stands. No statement stays open between two calls, so no read
// transaction is kept open.
//
// Fields. Every result column gets a Field (created at the first open unless
// the page declared it before with addField: declared fields are
// "persistent", and open() refuses a statement without their columns). A
// field made at open stays, with its settings (title, format, visibility,
// Tag), across close and open while its column is there; it goes at the open
// that no longer has its column. Field pointers stay valid until then.
// Calculated and lookup fields are declared with addField(..., FieldKind::...)
// and computed when a row is read (onCalcFields, or the lookup definition).
// A Field carries name, type, size (declared TEXT(n)), display label ("||" =
// line break in the grid), display and edit format, display width in
// characters, visibility, read-only, required, alignment, and the role Tag of
// the spreadsheet import (10 key, 1 loadable, 0 not loaded). onGetText and
// onSetText replace the text of a value and the conversion of typed text.
//
// State. Inactive / Browse / Edit / Insert; recNo() is 1-based (0 when
// empty); Field::value() is the value of the current record (the edit buffer
// in Edit and Insert), Field::oldValue() the stored value before the edit.
// post() runs beforePost (which may abort), writes the row inside a savepoint
// (so it joins a transaction of the caller), runs the write hooks inside the
// same savepoint, then afterPost. cancel(), deleteRecord(), edit(), insert(),
// append() work as their names say. Moving while in Edit/Insert posts first.
//
// Write-back. A table dataset writes its own table by rowid. A SELECT writes
// each table registered with setUpdateTable(table, key columns[, key
// fields]): the changed fields whose origin column (read from SQLite, or set
// with mapField) belongs to that table are written with UPDATE ... WHERE the
// key columns equal the old values of the key fields. INSERT and DELETE go to
// setInsertTable (default: the first update table). A page's own statement is
// given through onWriteRow, which replaces the built-in write. Text longer
// than the declared size (in characters, as SQLite's length() counts them) is
// refused with a message naming the field.
//
// Events (std::function members; a handler aborts the operation by throwing:
// Abort() for a silent abort, DatabaseError for an error with a message):
// beforeOpen/afterOpen, beforeClose/afterClose, beforeInsert/afterInsert,
// beforeEdit/afterEdit, beforePost/afterPost, beforeCancel/afterCancel,
// beforeDelete/afterDelete, beforeScroll/afterScroll, onNewRecord,
// onCalcFields. addWriteHook: extra writes in the transaction of a post or a
// delete (a failure rolls back the row too); addWriteStartHook: work just
// before that transaction begins, once every check has passed (a failure
// refuses the write); setRowWriter: the row written elsewhere in place of
// that transaction.
//
// Runs over many records (the group modification): setRecordRules declares
// the checks of one record and the fields they need, in place of the whole
// post; a PartialWalk then visits the records by key reading only those
// fields, and writes them one statement each, or one over a range of keys.
//
// Filter (setFilter: an SQL condition over the result columns, applied by
// the database; setFiltered switches it), locate / lookup, bookmarks,
// reopen() at the same record (by key, else by record number, clamped),
// disableControls/enableControls.
//
// Views: valueAt(row, field), displayTextAt(row, field) read any row (0-based)
// without moving the current record. Signals: rowsReset (open, close,
// requery, filter, enableControls, a field removed), rowChanged(row),
// rowsInserted(first,last), rowsRemoved(first,last), currentChanged(row),
// stateChanged(state).
// ---------------------------------------------------------------------------
#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/Database.h"
#include "shell/data/AbortOperation.h"
#include "shell/data/Field.h"

struct sqlite3;

enum class DataSetState { Inactive, Browse, Edit, Insert };
enum class UpdateKind { Modify, Insert, Delete };

enum LocateOption { LocateCaseInsensitive = 1, LocatePartialKey = 2 };

// The refusal of a change to a row that is no longer stored (deleted
// elsewhere after the page read it): the value typed is not kept.
inline const QString kRowNoLongerStored
    = QStringLiteral("Изменение не сохранено: этой записи больше нет в базе данных (ее удалили в другом окне или "
                     "другой командой). Отмените изменение: список будет прочитан заново.");

class JobHost;
class QStringDecoder;
class SqlStatement;
class StatementCache;
struct DataSetDescription;

class DataSet : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(DataSet&)>;
    using WriteHandler = std::function<void(DataSet&, UpdateKind)>;

    struct Bookmark {
        qint64 key = 0;
        int recNo = 0;
        bool valid = false;
    };

    explicit DataSet(const QString& name = QString(), QObject* parent = nullptr);
    ~DataSet() override;

    // While one lives, the dataset's writes and reads of pages keep their
    // statements prepared on its connection (a run over many records); the
    // statements are finalized with it. The connection must stay open.
    class BulkRun {
    public:
        explicit BulkRun(DataSet& dataSet);
        ~BulkRun();
        BulkRun(const BulkRun&) = delete;
        BulkRun& operator=(const BulkRun&) = delete;

    private:
        DataSet& dataSet_;
        std::unique_ptr<StatementCache> cache_; // none inside another run
    };

    // A field of a record read partly that was not read: a fault of the
    // caller's list of fields, not a refusal of the record.
    struct FieldNotRead : DatabaseError {
        using DatabaseError::DatabaseError;
    };
    // Visits the records of a paged dataset (one with a key) in the order of
    // their keys, reading of each only some fields: those named, the key,
    // the keys of the update tables and the required fields. Over a large
    // table that is several times faster than walking the shown order with
    // whole records. Each record visited is made current (with the scroll
    // events); its fields read as usual and edit(), post(), writeEdit() and
    // cancel() work on it. Reading a field of it that was not read throws
    // FieldNotRead. Views (valueAt, displayTextAt) still read whole rows. A
    // record gone from the table since the open is passed over.
    class PartialWalk {
    public:
        // joinWrites: write() may hold writes back to join them (only when
        // nothing reads the table between two records: the joined writes
        // land later).
        PartialWalk(DataSet& dataSet, const QStringList& fieldNames, bool joinWrites = false);
        ~PartialWalk();
        PartialWalk(const PartialWalk&) = delete;
        PartialWalk& operator=(const PartialWalk&) = delete;

        bool next(); // the next record made current; false after the last
        int row() const { return row_; } // the visited record's row (0-based, shown order)

        // The record being edited written as writeEdit() does. With joined
        // writes the write may be held, to go with those of the next records
        // whose keys follow on and that set the same columns to the same
        // values: one statement over the range of their keys. A write that
        // fails now throws DatabaseError (nothing of the record is written;
        // held writes of earlier records go first and may fail as in
        // flush()).
        void write();
        // Writes what is held. When that fails, the held records are written
        // one by one up to the failing one, whose error is thrown with the
        // number of held records left unwritten (it and those after it).
        // Held writes not flushed are dropped with the walk.
        void flush();
        struct HeldWriteError : DatabaseError {
            HeldWriteError(const DatabaseError& e, int unwrittenCount) : DatabaseError(e), unwritten(unwrittenCount) { }
            int unwritten;
        };

    private:
        bool loadChunk();
        void runHeld(const QString& text, qint64 from, qint64 to); // to < from: one key

        // The entry of the record i in the order of keys.
        std::pair<qint64, int> entry(size_t i) const;

        DataSet& dataSet_;
        // (key, row), by key; empty when the rows are in the order of
        // their keys: the dataset's keys are the order then, as long as
        // no rows come or go (its keysVersion_).
        std::vector<std::pair<qint64, int>> order_;
        bool inKeyOrder_ = false;
        quint64 keysVersion_ = 0;
        size_t count_ = 0; // records to visit
        size_t next_ = 0; // first entry not yet read
        std::vector<int> columns_; // the result columns read
        int keyAt_ = 0; // the key's place among them
        QString sql_; // the records of a list of keys
        QString rangeSql_; // the records of a range of keys
        int keyCount_ = 0; // keys bound per statement of a list
        std::vector<std::pair<qint64, int>> chunkOrder_; // the entries of the chunk's records
        std::vector<std::vector<QVariant>> chunk_; // the values read of the chunk's records
        std::vector<char> read_; // per record of the chunk: read (else gone from the table)
        size_t inChunk_ = 0;
        int row_ = -1;
        // Joined writes: the key column of a range (empty: no joining), the
        // table written, and what is held.
        QString rangeKey_;
        int tableNo_ = -1;
        QString table_;
        std::vector<int> heldColumns_;
        std::vector<QVariant> heldValues_;
        qint64 heldFirst_ = 0, heldLast_ = 0;
        int held_ = 0;
        QString heldRangeText_, heldOneText_;
    };

    // The checks of one record for a run that changes many records (the
    // group modification), in place of the whole post. The run works in a
    // job on a copy of the dataset over a connection of its own, so `check`
    // and `write` read and set only the record they are given and reach the
    // database only through that record's dataset (its `database()`): they
    // touch nothing of the window thread. `check` reads and sets only
    // `fields` of the record being edited (a refusal throws, as from
    // beforePost); `write` (when set) makes the writes elsewhere that the
    // record's post needs, after its row. They stand for the post's
    // handlers while none of `wholePostFields` changes: a change of one of
    // those needs the whole post, which on the copy is `check`, the row's
    // write and `write`. `beforeRun`, in the window thread before the run,
    // throws when no record may be changed at all (rights; Abort when the
    // user declined a question) and returns what the run carries out
    // besides the records.
    struct RunStart {
        // In the run's transaction, after the records, when any was written
        // (the deletion of the results the change makes stale); what it adds
        // to lines goes to the run's protocol.
        std::function<void(DataSet& copy, QStringList& lines)> written{};
        // In the window thread once the run has ended, with the number of
        // records written (the news of what changed).
        std::function<void(int changed)> finished{};
    };
    struct RecordRules {
        QStringList fields{};
        Handler check{};
        QStringList wholePostFields{};
        std::function<RunStart(const QString& fieldName)> beforeRun{};
        bool checkReadsRecordOnly = false; // check reads nothing but the record (no table)
        WriteHandler write{};
        // `check` and `write` said in SQL where they can be: a condition over
        // the columns of the table written that holds only for a record
        // `check` passes leaving it as it is and `write` has nothing to do
        // for (it may call the functions of RegisterRuleFunctions). A run
        // writes the records it holds for by statements and puts the others
        // through `check`. Empty: every record goes through `check`.
        QString passesSql{};
        // The conditions of `check` on one field's value alone: why no record
        // may take the value (a run refuses it before it walks a record);
        // empty where some record may.
        std::function<QString(const QString& fieldName, const QVariant& value)> valueRefusal{};
    };
    void setRecordRules(RecordRules rules) { recordRules_ = std::move(rules); }
    bool hasRecordRules() const { return recordRules_.has_value(); }
    // The dataset's record rules; empty ones for a dataset with no handler
    // of an edit, a post or a move; nothing when it has handlers but no
    // record rules (the whole post is needed).
    std::optional<RecordRules> recordRules() const;
    bool canWalkPartially() const { return isActive() && paged_; }
    // How a run may write values into the records shown by statements over
    // the table itself: the one table the dataset writes, keyed by its key;
    // the columns of the fields given; a condition that holds where the
    // dataset's required fields hold values; the keys of the records shown,
    // in the order of keys. Nothing when the dataset writes otherwise, a
    // field is not a column of that table, a value would be refused by the
    // write of a record (too long, a required field cleared), or the
    // dataset writes elsewhere by hooks that are not its record rules'.
    struct KeyedWrite {
        QString table, keyColumn; // quoted
        QStringList columns; // quoted, one per value
        QString required; // "1" when no field is required
        std::vector<qint64> keys;
    };
    std::optional<KeyedWrite> keyedWrite(const std::vector<std::pair<const Field*, QVariant>>& values) const;
    // The handlers of a dataset whose owner binds them to its own state and
    // connection (the data module's datasets) stay with it: a copy of the
    // dataset for a job (DataSetDescription.h) carries only its record rules
    // and the text handlers of its data fields. Other datasets' handlers work
    // on the dataset they are given and go with a copy.
    void setOwnerBound(bool v) { ownerBound_ = v; }
    bool ownerBound() const { return ownerBound_; }

    QString name() const { return objectName(); }

    // Connection by Qt connection name (of OpenConnection).
    void setConnection(const QString& connectionName);
    QString connectionName() const { return connection_; }
    QSqlDatabase database() const;

    // Source.
    void setTableName(const QString& table);
    QString tableName() const { return table_; }
    // "AgroZoneNo;VegetableID"; a name may end with " ASC" or " DESC". A
    // SELECT is ordered by them too (over its own ORDER BY) while they are set;
    // unset, a SELECT with a key and no ORDER BY of its own is read in the
    // order of its keys.
    void setIndexFieldNames(const QString& names);
    QString indexFieldNames() const { return indexFields_; }
    void setSql(const QString& sql);
    QString sql() const { return sql_; }
    void setKeyField(const QString& name);
    QString keyField() const { return keyField_; }
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;
    // The statement that reads the rows (filter and order included) and its
    // parameters, for a reader on another connection (the spreadsheet export).
    QString rowsStatement() const { return selectText(); }
    const std::map<QString, QVariant>& params() const { return params_; }

    // Fields.
    Field* addField(const QString& name, FieldType type = FieldType::Unknown, FieldKind kind = FieldKind::Data,
                    int size = 0);
    Field* findField(const QString& name) const;
    Field* fieldByName(const QString& name) const; // throws DatabaseError when missing
    int fieldCount() const { return int(fields_.size()); }
    Field* field(int i) const { return fields_[size_t(i)].get(); }
    QStringList fieldNames() const;
    void removeField(Field* f); // the dataset must be closed

    // Write-back.
    void setUpdateTable(const QString& table, const QStringList& keyColumns,
                        const QStringList& keyFields = QStringList());
    void setInsertTable(const QString& table) { insertTable_ = table; }
    void mapField(const QString& fieldName, const QString& table, const QString& column);
    void setReadOnly(bool v) { readOnly_ = v; }
    bool readOnly() const { return readOnly_; }
    void addWriteHook(WriteHandler h) { writeHooks_.push_back(std::move(h)); }
    void addWriteStartHook(WriteHandler h) { writeStartHooks_.push_back(std::move(h)); }
    // Writes the row of a post or a delete elsewhere, after the write-start
    // hooks, in place of the dataset's own transaction (a job on a connection
    // of its own stores the row with the writes that go with it). Returns
    // the rowid of the row written (of an insert: the new one), nothing to
    // leave the write to the dataset. The owner's: a copy for a job carries
    // none.
    using RowWriter = std::function<std::optional<qint64>(DataSet&, UpdateKind)>;
    void setRowWriter(RowWriter w) { rowWriter_ = std::move(w); }
    const RowWriter& rowWriter() const { return rowWriter_; }
    // The built-in write of the current row, for an onWriteRow handler that
    // wraps it.
    void defaultWrite(UpdateKind kind) { builtinWrite(kind); }
    // The row of a post or a delete written on another connection, inside
    // its transaction (a row writer's job holds it and commits): the write
    // of the dataset and its write hooks, as in its own transaction, on the
    // window thread while the job waits. Returns the rowid the write left
    // (of an insert: the new row's).
    qint64 writeRowOn(sqlite3* db, UpdateKind kind);
    // The connection the dataset reads and writes through now: its own, or
    // the one of a write on another connection or of a run over many
    // records. An onWriteRow handler or a write hook writes through it.
    sqlite3* connection() const;

    // Open and close.
    void open();
    void close();
    bool isActive() const { return state_ != DataSetState::Inactive; }
    void requery(); // close and open, at the first record
    void reopen(); // close and open at the same record (key, else record number)

    // Reading a list's keys. A paged dataset of a data module reads its keys
    // (at its first open, and for a new order, filter or parameter) as a job
    // on its own connection run by the module's host (setJobs): under the
    // program's progress window, whose "Отмена" throws AbortOperation; the
    // size of a list is not known before it is read, so every list goes this
    // way. requery, reopen, setFilter,
    // setFiltered and ReopenDataSet read the new keys before they close, so a
    // cancel leaves the dataset open on its rows and its filter.
    struct KeyQuery {
        QString databasePath; // the project file
        QString sql; // one column: the keys in order
        std::map<QString, QVariant> params;
        int expectedRows = 0; // the rows of the last open
    };
    // The host that runs the key reads: the data module's (none: the keys
    // are read here).
    void setJobs(const JobHost* jobs) { jobs_ = jobs; }
    // True when reading the keys goes through the host.
    bool readsKeysAsJob() const;
    // The keys an open would read for the statement `sql` (the dataset's own
    // when empty) with the dataset's filter, order and parameters.
    std::vector<qint64> readKeys(const QString& sql = QString()) const;
    // The keys the next open takes instead of reading them.
    void presetKeys(std::vector<qint64> keys) { presetKeys_ = std::move(keys); }
    // A result column as the statement declares it: its name, declared type,
    // and the table and column it comes from.
    struct Column {
        QString name, declaredType, table, origin;
    };
    void refreshRow(); // drop the cached values of the current row
    // Drops the values held of every row (changed on another connection):
    // a paged dataset reads them again when next asked for, keeping its
    // rows and record; one read whole is reopened.
    void refreshRows();
    // The rows read again around the record being edited or inserted (another
    // writer changed them): the other rows' keys and values are read anew; the
    // record keeps the user's values, its place (by its key; a new record or
    // one deleted elsewhere after the row before it) and stays current. The
    // views are told by rows removed, inserted and changed, never by a reset,
    // so an editor open on the record stays. Held: the dataset cannot (not
    // editing, no key column, a partial walk) and keeps its rows.
    enum class AroundEdit { Held, Read, EditedRowGone };
    bool readsAroundEdit() const;
    AroundEdit readAgainAroundEdit();

    // State and navigation.
    DataSetState state() const { return state_; }
    int recordCount() const;
    int recNo() const; // 1-based; 0 when empty or inactive
    void setRecNo(int n);
    int currentRow() const { return current_; } // 0-based; -1 when empty
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int n);
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool isEmpty() const { return recordCount() == 0; }

    // Editing.
    void edit();
    void insert();
    void append();
    void post();
    // The record being edited (Edit state) written by the dataset's write
    // alone: no beforePost, write hooks or afterPost; for a run whose
    // record rules checked it.
    void writeEdit();
    void cancel();
    void deleteRecord();
    void checkBrowseMode(); // posts a pending edit
    bool modified() const { return modified_; }

    // Filter.
    void setFilter(const QString& condition);
    QString filter() const { return filter_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // Search.
    bool locate(const QString& fieldNames, const QVariantList& values, int options = 0);
    QVariant lookup(const QString& fieldNames, const QVariantList& values, const QString& resultField);

    Bookmark bookmark() const;
    bool gotoBookmark(const Bookmark& b);
    qint64 currentKey() const; // key of the current row (paged and table datasets)

    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }

    // Any row, 0-based, without moving.
    QVariant valueAt(int row, const Field* f);
    QString displayTextAt(int row, const Field* f);
    QString textAt(int row, const Field* f); // as edited (Field::text)
    // The display texts of a field over rows first..last (0-based, in
    // order) read in one pass of the dataset's statement when the field is
    // a plain data column, else row by row as displayTextAt; visit returns
    // false to stop. For long walks (find, export) over a paged dataset.
    // A pass that reached `last` short of the end is kept, so that a scan of
    // the same field from last + 1 (the find's next slice) reads on without
    // running the statement again; endScan drops it (a change of the rows,
    // a close and the end of a pass do too).
    void scanDisplayTexts(const Field* f, int first, int last,
                          const std::function<bool(int row, const QString& text)>& visit);
    void endScan();
    // The display texts of a field over every row, read in one pass of the
    // dataset's statement without its order (nothing is sorted), each
    // visited with the row (0-based) its key holds, in no order; a row whose
    // key the pass does not meet is not visited. A field that is no plain
    // data column is read row by row, in order. For a job over a copy of a
    // paged dataset (the find); visit returns false to stop.
    void scanDisplayTextsByKey(const Field* f, const std::function<bool(int row, const QString& text)>& visit);

    // Events.
    Handler beforeOpen, afterOpen, beforeClose, afterClose;
    Handler beforeInsert, afterInsert, beforeEdit, afterEdit;
    Handler beforePost, afterPost, beforeCancel, afterCancel;
    Handler beforeDelete, afterDelete, beforeScroll, afterScroll;
    Handler onNewRecord, onCalcFields;
    WriteHandler onWriteRow; // replaces the built-in write of a row

signals:
    void rowsReset();
    void rowChanged(int row);
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void currentChanged(int row);
    void stateChanged(DataSetState state);
    void rowsChanged(int first, int last); // values of rows read again

private:
    friend class Field;
    friend DataSetDescription DescribeDataSet(const DataSet& ds);
    friend void OpenDescribed(DataSet& copy, const DataSetDescription& description);
    struct Row {
        std::vector<QVariant> values;
        std::vector<QVariant> calc;
        bool calcDone = false;
        bool stale = false; // posted: read again from the database when next asked for
        bool partial = false; // read by a PartialWalk: only its columns hold values
    };
    struct Page {
        std::vector<Row> rows;
        quint64 used = 0;
    };
    struct UpdateTable {
        QString table;
        QStringList keyColumns, keyFields;
    };

    sqlite3* handle() const;
    QString selectText() const; // the rows' statement with filter
    // " ORDER BY ..." of the index field names (or the key), or empty; for the
    // dataset's statement or the one given.
    QString orderByText(const QString& statement = QString()) const;
    void bindParams(void* stmt) const;
    void readMetadata();
    void loadKeys();
    void loadAll();
    Row& rowRef(int row);
    const Row* activeRow() const;
    Row& currentRowRef(); // the current record (the walk's record while it is visited)
    void checkRead(const Row& row, const Field* f) const; // throws for a column a walk did not read
    void walkTo(int row, std::vector<QVariant>& values); // takes the values, gives back room
    Row* activeRowMutable();
    void ensureCalc(Row& row, int rowIndex);
    void fetchPage(int page);
    QString keyedSelect(int keyCount) const; // a paged dataset's rows with the given keys
    void refetchRow(Row& r, int row);
    void invalidatePages();
    class RowScope;
    void checkActive() const;
    void checkCanModify() const;
    const Row* viewRow(int row);
    void eraseRow(int row); // drops a row from the held keys or rows
    // Reads one field of any row through `get` while that row is in scope;
    // an empty result for a row or field that is not there.
    template <class Get> auto readAt(int row, const Field* f, Get get) -> decltype(get(*f));
    void setState(DataSetState s);
    void insertAt(bool atEnd);
    void moveTo(int row);
    void doScroll(int row);
    void writeRow(UpdateKind kind);
    void checkRequired() const;
    static void checkSize(const Field* f, const QVariant& v); // a text no longer than its column takes
    void takeInsertedKey(qlonglong id); // the new row's key into the record inserted
    // The data fields of a write table that the edit changed, into
    // changedColumns_ (the table's number, then their columns) and
    // changedValues_; false when none.
    bool collectChanges(int tableNo, const std::vector<const Field*>& fs);
    // The UPDATE of the changed columns, by one key (keyText) or over a
    // range of the one key column (keyText: "column BETWEEN ? AND ?").
    const QString& updateText(const QString& table, const std::vector<const Field*>& fs, bool range,
                              const std::function<QString()>& keyText);
    static void emptyRow(Row& r);
    void finishPost(UpdateKind kind); // the posted record into the held rows; Browse
    void forgetWriteTexts();
    // The data fields written into a table (those of its columns; for a
    // SELECT the key field last when it is a column of the table).
    const std::vector<const Field*>& writeFieldsOf(const QString& table);
    void builtinWrite(UpdateKind kind);
    void emitReset();
    void emitRowChanged(int row);
    QVariant computeLookup(const Field* f);
    // A column of a paged dataset read by its statement as it stands (no
    // handler or calculation between the stored value and its text).
    bool plainColumn(const Field* f) const;
    // The display text of the second column of a pass's row (the first is
    // the key); a text column decoded into `text`, whose room the rows share.
    void passText(SqlStatement& st, const Field* f, QStringDecoder& utf8, QString& text) const;
    int findRowOfKey(qint64 key) const;
    bool rowMatches(int row, const std::vector<Field*>& fs, const QVariantList& values, int options);

    QString connection_;
    QString table_, indexFields_, sql_, keyField_;
    std::map<QString, QVariant> params_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<UpdateTable> updateTables_;
    QString insertTable_;
    bool readOnly_ = false;
    std::vector<WriteHandler> writeHooks_;
    std::vector<WriteHandler> writeStartHooks_; // the owner's: a copy for a job carries none
    RowWriter rowWriter_;
    const JobHost* jobs_ = nullptr;
    StatementCache* statements_ = nullptr; // of the bulk run going on
    std::map<QString, std::vector<const Field*>> writeFields_;
    std::map<std::vector<int>, QString> updateTexts_; // (table, changed columns...) -> UPDATE
    std::vector<int> changedColumns_; // room of a write
    std::vector<const QVariant*> changedValues_;
    std::optional<RecordRules> recordRules_;
    bool ownerBound_ = false;
    std::vector<Column> columns_; // the result columns of the last open
    std::pair<QString, QString> columnsOf_; // the table and statement they were read of
    std::optional<std::vector<Column>> presetColumns_; // the columns of the next open (a copy's)
    struct Walk {
        std::vector<char> read; // per result column: read by the walk
        Row row; // the record visited
        int index = -1; // its row; -1: none
        bool edited = false; // the edit holds the record's values (edit())
        bool setUnread = false; // a column not read was set: the writes look at every column
    };
    std::unique_ptr<Walk> walk_; // of the PartialWalk going on

    DataSetState state_ = DataSetState::Inactive;
    bool paged_ = false;
    int keyColumn_ = -1;
    int columnCount_ = 0;
    int calcCount_ = 0;
    std::vector<qint64> keys_; // paged: ordered keys
    quint64 keysVersion_ = 0; // changes when rows come or go (not when a row's key changes)
    std::optional<std::vector<qint64>> presetKeys_; // the keys of the next open (a copy's)
    size_t largestKeyCount_ = 0; // the most keys an open has read
    std::vector<Row> rows_; // whole: every row
    std::map<int, Page> pages_;
    quint64 useCounter_ = 0;
    int current_ = -1;
    bool eof_ = true, bof_ = true;
    Row editRow_, oldRow_;
    int editIndex_ = -1; // row being edited or inserted
    bool modified_ = false;
    QString filter_;
    bool filtered_ = false;
    int disabled_ = 0;
    struct ScanPass;
    std::unique_ptr<ScanPass> scanPass_; // the pass kept by scanDisplayTexts
    mutable const Row* scopeRow_ = nullptr; // row read by valueAt/onCalcFields
    mutable int scopeIndex_ = -1;
};

// Pending key of a row inserted but not yet posted.
inline constexpr qint64 kPendingKey = std::numeric_limits<qint64>::min();

// The active-record helpers of the shared functions.
void OpenDataSet(DataSet& ds);
void PostDataSet(DataSet& ds);
// Closes and opens the dataset again at the same record number, lowered to
// the new count; a new SQL text is set first when given. Nothing happens for
// a closed dataset.
void ReopenDataSet(DataSet* ds, const QString& sql = QString());
