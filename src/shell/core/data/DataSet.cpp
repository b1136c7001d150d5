/*
 * Runs a scrollable, editable cursor over a SQLite table or statement. open() reads the columns
 * and then either the list of keys, whose rows are fetched later in pages, or, where there is no
 * key column, the rows themselves. Field reads go through one active row: the row a RowScope has
 * set, else the edit buffer, else the row at current_. edit() and insertAt() fill the buffer,
 * post() runs the handlers and the write, and finishPost() puts the result back among the held
 * rows, while cancel() drops it. A move posts a pending edit first, and views follow through
 * signals that disableControls() holds back.
 */
#include "shell/data/DataSet.h"
#include "shell/data/DataSetWindows.h"
#include "shell/data/JobHost.h"
#include "shell/data/KeyReadJob.h"
#include "shell/Functions.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <sqlite3.h>
#include <unordered_map>

#include "platform/DateMask.h"
#include "platform/NumberFormat.h"
#include "platform/TextLength.h"
#include "shell/TableWrites.h"
#include "shell/data/DataSetParts.h"
#include "shell/data/ExpressionTypes.h"
#include "shell/data/SqlClauses.h"
#include "shell/data/SqlStatement.h"

namespace {

// Row r lies on page r / 100 at place r - page * 100, so row 250 is at place 50 of page 2. A page
// read binds up to this many keys in one IN list.
constexpr int kPageSize = 100;
// Together with the page size this keeps up to 4000 rows in memory; fetchPage() drops a page
// before it stores one more.
constexpr size_t kMaxPages = 40;

// The declared types of the stored columns a statement reads: of the table
// a qualifier names, else of the first table the statement reads that has
// such a column.
ExpressionTypes::StoredType storedColumnTypes(sqlite3* db, const QString& sql)
{
    // Shared by the copies of the returned function: the statement's tables are looked up at the
    // first column that needs them and kept for the next ones.
    auto tables = std::make_shared<std::optional<QStringList>>();
    return [db, sql, tables](const QString& qualifier, const QString& column) {
        // Gives nothing when the table has no such column or the name is no table, as with an
        // alias used as qualifier; the search then goes on with the tables of the statement.
        const auto declared = [&](const QString& table) -> std::optional<FieldType> {
            SqlStatement st(db, QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE lower(name) = lower(?)"));
            st.bindAll({table, column});
            if (!st.step())
                return std::nullopt;
            int size = 0;
            return FieldTypeOfDeclaration(st.value(0).toString(), size);
        };
        try {
            if (!qualifier.isEmpty())
                if (const auto t = declared(qualifier))
                    return *t;
            if (!*tables)
                *tables = TablesReadBy(db, sql);
            for (const QString& table : **tables)
                if (const auto t = declared(table))
                    return *t;
        } catch (const DatabaseError&) {
        }
        // A database error ends up here as well: it costs the column its type, not the dataset its
        // open.
        return FieldType::Unknown;
    };
}

} // namespace

// AbortOperation is no DatabaseError, so code that handles database errors, such as
// keysOrClosed(), lets it pass. Thrown from a before-handler it leaves the operation ahead of the
// write.
void Abort()
{
    throw AbortOperation();
}

// ---------------------------------------------------------------- DataSet

// Makes a row the active one for the field reads of a view, and restores the
// previous active row afterwards, also when a handler throws.
class DataSet::RowScope {
public:
    // Saves the scope in force, so scopes can nest: computing the lookups of a row while a view
    // reads it returns to the view's row afterwards. The row is not owned and must outlive the
    // scope.
    RowScope(DataSet& ds, const Row* row, int index) : ds_(ds), savedRow_(ds.scopeRow_), savedIndex_(ds.scopeIndex_)
    {
        ds.scopeRow_ = row;
        ds.scopeIndex_ = index;
    }
    ~RowScope()
    {
        ds_.scopeRow_ = savedRow_;
        ds_.scopeIndex_ = savedIndex_;
    }

private:
    DataSet& ds_;
    const Row* savedRow_;
    int savedIndex_;
};

DataSet::DataSet(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
}

DataSet::~DataSet()
{
    endScan();
}

void DataSet::setConnection(const QString& connectionName)
{
    connection_ = connectionName;
}

QSqlDatabase DataSet::database() const
{
    // The false keeps Qt from opening a closed connection on the way; handle() turns that case
    // into an error.
    return QSqlDatabase::database(connection_, false);
}

// When statements_ is set, its connection wins over the named one, so statements taken from it and
// those prepared here run on the same SQLite handle. Throws instead of returning null.
sqlite3* DataSet::handle() const
{
    if (statements_)
        return statements_->db();
    const QSqlDatabase db = database();
    if (!db.isOpen())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    sqlite3* h = SqliteHandle(db);
    if (!h)
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    return h;
}

// A dataset reads either a table or a statement: setting one clears the other, and an empty table_
// marks statement mode from then on. Meant for a closed dataset, since page reads use the current
// name with the keys already held.
void DataSet::setTableName(const QString& table)
{
    table_ = table;
    sql_.clear();
}

void DataSet::setIndexFieldNames(const QString& names)
{
    indexFields_ = names;
}

void DataSet::setSql(const QString& sql)
{
    QString s = sql.trimmed();
    // The text is later placed inside brackets as a subquery, where a closing semicolon would end
    // the statement too early.
    while (s.endsWith(u';'))
        s.chop(1);
    sql_ = s;
    table_.clear();
}

void DataSet::setKeyField(const QString& name)
{
    keyField_ = name;
}

// The value is only stored here. bindParams() gives it to the key read and again to the page and
// row reads, so the list of records follows a new value after a requery.
void DataSet::setParam(const QString& name, const QVariant& value)
{
    params_[name] = value;
}

QVariant DataSet::param(const QString& name) const
{
    const auto it = params_.find(name);
    return it == params_.end() ? QVariant() : it->second;
}

// A field that readMetadata() made gives way to the one declared here, and pointers to the old one
// become invalid; a second declaration of the same name is an error.
Field* DataSet::addField(const QString& name, FieldType type, FieldKind kind, int size)
{
    if (Field* existing = findField(name)) {
        if (existing->persistent_)
            throw DatabaseError(QStringLiteral("Поле \"%1\" уже есть в наборе данных %2").arg(name, this->name()));
        removeField(existing);
    }
    auto f = std::make_unique<Field>(this, name, type, kind, size);
    f->persistent_ = true;
    // Added while open, a calculated or lookup field takes the next place in Row::calc. Clearing
    // calcDone makes ensureCalc() size that vector anew in the rows already held. A data field is
    // tied to its column by the next readMetadata().
    if (kind != FieldKind::Data && isActive()) {
        f->column_ = calcCount_++;
        for (auto& r : rows_)
            r.calcDone = false;
        for (auto& [n, p] : pages_)
            for (auto& r : p.rows)
                r.calcDone = false;
        editRow_.calcDone = false;
    }
    Field* raw = f.get();
    fields_.push_back(std::move(f));
    forgetWriteTexts();
    return raw;
}

Field* DataSet::findField(const QString& name) const
{
    // Names are nearly always asked for as they are spelt.
    for (const auto& f : fields_)
        if (f->name_ == name)
            return f.get();
    // Ignoring case comes second, so an exact match wins: with fields "id" and "ID", asking for
    // "ID" gives the second one although the first also fits.
    for (const auto& f : fields_)
        if (f->name_.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

// Throws where findField() gives null, so callers can use the result unchecked.
Field* DataSet::fieldByName(const QString& name) const
{
    Field* f = findField(name);
    if (!f)
        throw DatabaseError(QStringLiteral("%1: поле \"%2\" не найдено").arg(this->name(), name));
    return f;
}

QStringList DataSet::fieldNames() const
{
    QStringList out;
    for (const auto& f : fields_)
        out << f->name_;
    return out;
}

void DataSet::removeField(Field* f)
{
    auto it = std::find_if(fields_.begin(), fields_.end(), [f](const auto& p) { return p.get() == f; });
    if (it == fields_.end())
        return;
    fields_.erase(it);
    forgetWriteTexts();
    // Views holding the field find their fields again.
    if (!controlsDisabled())
        emit rowsReset();
}

// In table mode the rowid comes first, which readMetadata() relies on to find the key, and it also
// ends the ORDER BY so that equal values keep one order between reads. With the order field "Name
// DESC" the text ends in ORDER BY Name DESC, rowid, the name being quoted.
QString DataSet::selectText() const
{
    const bool useFilter = filtered_ && !filter_.trimmed().isEmpty();
    if (!table_.isEmpty()) {
        QString s = QStringLiteral("SELECT rowid AS \"_rowid_\", * FROM ") + QuoteIdent(table_);
        if (useFilter)
            s += QStringLiteral(" WHERE (") + filter_ + u')';
        const QString order = orderByText();
        s += order.isEmpty() ? QStringLiteral(" ORDER BY rowid") : order + QStringLiteral(", rowid");
        return s;
    }
    // A statement that is no query (PRAGMA and the like) is read as it stands.
    static const QRegularExpression queryStart(QStringLiteral("^\\s*(SELECT|WITH|VALUES)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Neither the filter nor the order fields are applied to such a statement.
    if (!queryStart.match(sql_).hasMatch())
        return sql_;
    // The line break before the closing bracket matters: a statement that ends in a -- comment
    // would otherwise swallow the bracket.
    QString s = QStringLiteral("SELECT * FROM (\n") + sql_ + QStringLiteral("\n) AS _q");
    if (useFilter)
        s += QStringLiteral(" WHERE (") + filter_ + u')';
    return s + orderByText();
}

// Order fields are separated by semicolons and may carry ASC or DESC: "Name desc; No" gives ORDER
// BY Name DESC, No, followed by the key in statement mode. ASC is dropped, being SQLite's default.
// The argument stands in for sql_ when the keys of a new text are read before it is set.
QString DataSet::orderByText(const QString& statement) const
{
    static const QRegularExpression direction(QStringLiteral("\\s+(ASC|DESC)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList parts;
    for (const QString& item : indexFields_.split(u';', Qt::SkipEmptyParts)) {
        QString name = item.trimmed();
        if (name.isEmpty())
            continue;
        QString dir;
        const QRegularExpressionMatch m = direction.match(name);
        if (m.hasMatch()) {
            dir = m.captured(1).toUpper() == QLatin1String("DESC") ? QStringLiteral(" DESC") : QString();
            name = name.left(m.capturedStart()).trimmed();
        }
        parts << QuoteIdent(name) + dir;
    }
    if (parts.isEmpty()) {
        // A statement with no order of its own is read in the order of its
        // keys: SQLite may give the rows of one statement in another order
        // for other columns (an index that holds them), and the keys read at
        // the open, a pass over one column and the export must meet the rows
        // in the order the page shows.
        if (table_.isEmpty() && !keyField_.isEmpty()
            && OuterKeywordAt(statement.isEmpty() ? sql_ : statement, QLatin1String("ORDER"), QLatin1String("BY")) < 0)
            return QStringLiteral(" ORDER BY ") + QuoteIdent(keyField_);
        return QString();
    }
    // Rows of equal values keep the order of their keys.
    if (table_.isEmpty() && !keyField_.isEmpty())
        parts << QuoteIdent(keyField_);
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

// The pointer must be to a SqlStatement; the cast does not check it.
void DataSet::bindParams(void* stmt) const
{
    auto* st = static_cast<SqlStatement*>(stmt);
    for (const auto& [name, value] : params_)
        st->bind(name, value);
}

// Ties the columns to the fields by name, makes fields for columns that have none, and finds the
// key column, which decides between paging and loading whole. The statement is prepared but not
// stepped, so no row is read. Throws when the key or a declared data field has no column.
void DataSet::readMetadata()
{
    // A copy takes the columns of the dataset it copies: a statement of many
    // nested SELECTs costs more to prepare than a run reads.
    std::vector<Column> columns;
    // Good for one open: the preset is used up here, and the next open asks the database again.
    if (presetColumns_) {
        columns = std::move(*presetColumns_);
        presetColumns_.reset();
    } else {
        SqlStatement st(handle(), selectText());
        bindParams(&st);
        sqlite3_stmt* s = st.handle();
        // For an expression SQLite gives null as declared type, table and origin. These become
        // empty strings, and an empty declared type is what sends the column to expressionType()
        // below.
        auto text = [](const char* c) { return c ? QString::fromUtf8(c) : QString(); };
        columns.resize(size_t(sqlite3_column_count(s)));
        for (int i = 0; i < int(columns.size()); ++i)
            columns[size_t(i)] = Column{text(sqlite3_column_name(s, i)), text(sqlite3_column_decltype(s, i)),
                                        text(sqlite3_column_table_name(s, i)), text(sqlite3_column_origin_name(s, i))};
    }
    const int n = int(columns.size());
    std::unique_ptr<ExpressionTypes> expressions; // made for the first computed column
    const auto expressionType = [&](const QString& name) {
        if (!expressions)
            expressions = std::make_unique<ExpressionTypes>(sql_, storedColumnTypes(handle(), sql_));
        return expressions->typeOf(name);
    };
    forgetWriteTexts();
    columnCount_ = n;
    keyColumn_ = -1;
    // Position -1 means no column found yet. After the loop it tells which declared fields are
    // missing, an error, and which automatic ones have to go.
    for (auto& f : fields_)
        if (f->kind_ == FieldKind::Data)
            f->column_ = -1;
    for (int i = 0; i < n; ++i) {
        const Column& column = columns[size_t(i)];
        const QString& name = column.name;
        // Column 0 is the rowid that selectText() put in front; it serves as the key and gets no
        // field.
        if (!table_.isEmpty() && i == 0) {
            keyColumn_ = 0;
            continue;
        }
        if (table_.isEmpty() && !keyField_.isEmpty() && keyColumn_ < 0
            && name.compare(keyField_, Qt::CaseInsensitive) == 0)
            keyColumn_ = i;
        Field* f = findField(name);
        // A calculated or lookup field hides a column of the same name.
        if (f && f->kind_ != FieldKind::Data)
            continue;
        if (f && f->column_ >= 0)
            continue; // a second column of the same name
        if (!f) {
            auto nf = std::make_unique<Field>(this, name, FieldType::Unknown, FieldKind::Data, 0);
            f = nf.get();
            fields_.push_back(std::move(nf));
        }
        f->column_ = i;
        int size = 0;
        FieldType t = FieldTypeOfDeclaration(column.declaredType, size);
        // A computed column is what its expression gives.
        if (column.declaredType.isEmpty() && table_.isEmpty())
            t = expressionType(name);
        if (!f->persistent_) {
            // A field made at open follows its column's declaration.
            const bool wasNumber
                = f->type_ == FieldType::Integer || f->type_ == FieldType::Float || f->type_ == FieldType::Currency;
            const bool isNewField = f->type_ == FieldType::Unknown && f->size_ == 0;
            f->type_ = t;
            f->size_ = size;
            const bool number = t == FieldType::Integer || t == FieldType::Float || t == FieldType::Currency;
            // Set only when the field turns into a number, so an alignment changed since then
            // survives a reopen in which the column is still numeric.
            if (number && (isNewField || !wasNumber))
                f->alignment_ = Qt::AlignRight | Qt::AlignVCenter;
        } else {
            // A declared field keeps its own type and size; the column fills in what was left
            // open.
            if (f->type_ == FieldType::Unknown)
                f->type_ = t;
            if (f->size_ == 0)
                f->size_ = size;
        }
        // An origin mapped by hand survives the open. Otherwise a table's column maps to itself,
        // and a statement's column to the table and column SQLite reports, both empty for an
        // expression.
        if (!f->mappedByHand_) {
            if (!table_.isEmpty()) {
                f->originTable_ = table_;
                f->originColumn_ = name;
            } else {
                f->originTable_ = column.table;
                f->originColumn_ = column.origin;
            }
        }
    }
    if (table_.isEmpty() && !keyField_.isEmpty() && keyColumn_ < 0)
        throw DatabaseError(QStringLiteral("%1: нет ключевого столбца \"%2\"").arg(name(), keyField_));
    for (const auto& f : fields_)
        if (f->kind_ == FieldKind::Data && f->column_ < 0 && f->persistent_)
            throw DatabaseError(QStringLiteral("%1: поле \"%2\" не найдено").arg(name(), f->name_));
    // Fields made at an earlier open whose column is gone go with it.
    fields_.erase(
        std::remove_if(fields_.begin(), fields_.end(),
                       [](const auto& f) { return !f->persistent_ && f->kind_ == FieldKind::Data && f->column_ < 0; }),
        fields_.end());
    // Calculated and lookup fields are numbered from 0 on their own: their column_ is a place in
    // Row::calc, that of a data field a place in Row::values.
    calcCount_ = 0;
    for (auto& f : fields_)
        if (f->kind_ != FieldKind::Data)
            f->column_ = calcCount_++;
    paged_ = keyColumn_ >= 0;
    columns_ = std::move(columns);
    columnsOf_ = {table_, sql_};
}

namespace {
// Totals over the datasets of the whole process, not set back here. A page made up of pending
// keys, or a single row read again by refetchRow(), does not count as a window.
std::atomic<quint64> windowReads{0};
std::atomic<quint64> keysInPlace{0};
std::atomic<quint64> keysAsJobs{0};
}

quint64 DataSetWindowsRead()
{
    return windowReads.load();
}

quint64 DataSetKeysReadInPlace()
{
    return keysInPlace.load();
}

quint64 DataSetKeysReadAsJobs()
{
    return keysAsJobs.load();
}

// SQLite's autocommit flag is 0 while a transaction is open. handle() throws when the connection
// is closed, but it is not asked for an unpaged dataset or one without a job host.
bool DataSet::readsKeysAsJob() const
{
    // Inside a transaction of this connection the rows are read here: another
    // connection would not see what it has written.
    return paged_ && jobs_ && handle() && sqlite3_get_autocommit(handle()) != 0;
}

// Changes nothing in the dataset, so a reopen can call it while the old rows are still in place.
// Filter, order and parameters are those of selectText(), which makes position i of the result row
// i of the list. The argument replaces sql_ in statement mode; empty means the current text.
std::vector<qint64> DataSet::readKeys(const QString& statement) const
{
    QString sql;
    if (!table_.isEmpty()) {
        // The first " FROM " is the one selectText() writes ahead of the table name, so the same
        // word inside a name or the filter does no harm.
        const QString full = selectText();
        // The same statement with the rowid as the only column.
        sql = QStringLiteral("SELECT rowid") + full.mid(full.indexOf(QLatin1String(" FROM ")));
    } else {
        QString own = statement.trimmed();
        while (own.endsWith(u';'))
            own.chop(1);
        sql = QStringLiteral("SELECT ") + QuoteIdent(keyField_) + QStringLiteral(" FROM (\n")
            + (own.isEmpty() ? sql_ : own) + QStringLiteral("\n) AS _q");
        if (filtered_ && !filter_.trimmed().isEmpty())
            sql += QStringLiteral(" WHERE (") + filter_ + u')';
        sql += orderByText(own);
    }
    if (readsKeysAsJob()) {
        // A database in memory or a temporary one has no file name that a second connection could
        // open; its keys are read here.
        const char* file = sqlite3_db_filename(handle(), "main");
        if (file && *file) {
            ++keysAsJobs;
            return ReadKeysAsJob(KeyQuery{QString::fromUtf8(file), sql, params_, int(largestKeyCount_)},
                                 jobs_->under(QStringLiteral("Чтение записей")));
        }
    }
    ++keysInPlace;
    SqlStatement st(handle(), sql);
    bindParams(&st);
    sqlite3_stmt* s = st.handle();
    std::vector<qint64> keys;
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            // Keys must be integers: SQLite converts what it finds, and NULL or text that is no
            // number would come out as 0.
            keys.push_back(sqlite3_column_int64(s, 0));
        } else if (rc == SQLITE_DONE) {
            break;
        } else {
            st.step(); // raises the error
        }
    }
    return keys;
}

void DataSet::loadKeys()
{
    // The version goes up when keys are added, removed or replaced as a whole. finishPost(), which
    // puts one key in its place, leaves it alone.
    ++keysVersion_;
    keys_.clear();
    keys_ = readKeys();
}

// For datasets without a key column: the rows could not be asked for again one by one, so the
// whole result is held.
void DataSet::loadAll()
{
    SqlStatement st(handle(), selectText());
    bindParams(&st);
    rows_.clear();
    while (st.step()) {
        Row r;
        r.values.resize(size_t(columnCount_));
        for (int i = 0; i < columnCount_; ++i)
            r.values[size_t(i)] = st.value(i);
        rows_.push_back(std::move(r));
    }
}

// Does nothing when already open. beforeOpen runs ahead of the first read, so it can still set
// parameters or the text; afterOpen and afterScroll run at the end, in Browse state with the
// cursor on the first row, or at -1 when there is none.
void DataSet::open()
{
    endScan();
    if (isActive())
        return;
    if (beforeOpen)
        beforeOpen(*this);
    try {
        readMetadata();
        ++keysVersion_;
        keys_.clear();
        rows_.clear();
        pages_.clear();
        // Keys that requery(), reopen() or ReopenDataSet() read ahead are taken over instead of
        // being read a second time.
        if (paged_ && presetKeys_)
            keys_ = std::move(*presetKeys_);
        else if (paged_)
            loadKeys();
        else
            loadAll();
        presetKeys_.reset();
        largestKeyCount_ = std::max(largestKeyCount_, keys_.size());
    } catch (...) {
        // A failed open leaves the dataset closed and empty: the state is still Inactive, and the
        // presets go too, so that a later open does not take lists meant for this one.
        presetKeys_.reset();
        presetColumns_.reset();
        keys_.clear();
        rows_.clear();
        pages_.clear();
        throw;
    }
    const int count = int(paged_ ? keys_.size() : rows_.size());
    current_ = count > 0 ? 0 : -1;
    bof_ = true;
    eof_ = count == 0;
    editIndex_ = -1;
    modified_ = false;
    setState(DataSetState::Browse);
    emitReset();
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
}

// A pending edit or insert is dropped here without a post and without the cancel handlers. The
// lists also hand back their memory, which clear() alone would keep.
void DataSet::close()
{
    endScan();
    if (!isActive())
        return;
    if (beforeClose)
        beforeClose(*this);
    ++keysVersion_;
    keys_.clear();
    keys_.shrink_to_fit();
    rows_.clear();
    rows_.shrink_to_fit();
    pages_.clear();
    // With -1 the walk's record cannot be taken for a row of the next open, since edit() and
    // currentRowRef() compare this index with current_.
    if (walk_) {
        walk_->index = -1;
        walk_->edited = false;
    }
    editRow_ = Row();
    oldRow_ = Row();
    editIndex_ = -1;
    current_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    setState(DataSetState::Inactive);
    emitReset();
    if (afterClose)
        afterClose(*this);
}

namespace {

// The keys a reopen reads first. A statement the database refuses leaves the
// list closed with the error, as an open does; a cancel (AbortOperation)
// leaves it as it was.
std::vector<qint64> keysOrClosed(DataSet& ds)
{
    try {
        return ds.readKeys();
    } catch (const DatabaseError&) {
        ds.close();
        throw;
    }
}

} // namespace

// Ends on the first record, where reopen() goes back to the one it was on. Keys that are not read
// as a job are read by open() after the close, so an error there finds the dataset closed.
void DataSet::requery()
{
    // A list reads its new keys first: a cancel or a statement the database
    // refuses changes nothing.
    std::optional<std::vector<qint64>> keys;
    if (isActive() && paged_ && readsKeysAsJob())
        keys = keysOrClosed(*this);
    close();
    presetKeys_ = std::move(keys);
    open();
}

void DataSet::reopen()
{
    if (!isActive()) {
        open();
        return;
    }
    // Taken before the close, which resets the cursor.
    const Bookmark b = bookmark();
    std::optional<std::vector<qint64>> keys;
    if (paged_ && readsKeysAsJob())
        keys = keysOrClosed(*this);
    close();
    presetKeys_ = std::move(keys);
    open();
    gotoBookmark(b);
}

// In paged mode the length of the key list is the count, so no row has to be read for it. A record
// being inserted is included, as insertAt() has put its placeholder into the list.
int DataSet::recordCount() const
{
    if (!isActive())
        return 0;
    return int(paged_ ? keys_.size() : rows_.size());
}

// Counts from 1, with 0 for no current record. Inside a RowScope, as in onCalcFields, it is the
// number of the row being computed and not that of the cursor.
int DataSet::recNo() const
{
    if (scopeIndex_ >= 0)
        return scopeIndex_ + 1;
    return current_ + 1;
}

// Numbers outside the list are brought to its ends: of 10 records, 0 gives the first and 15 the
// last. Both end flags are cleared even there, so a loop that runs until eof_ still handles the
// record it starts on.
void DataSet::setRecNo(int n)
{
    const int count = recordCount();
    if (count == 0)
        return;
    n = std::clamp(n, 1, count);
    doScroll(n - 1);
    bof_ = eof_ = false;
}

// The bare move: no handlers, no post, and no signal when the row stays the same.
void DataSet::moveTo(int row)
{
    if (row == current_)
        return;
    current_ = row;
    if (!controlsDisabled())
        emit currentChanged(row);
}

// The pending edit is posted before the move; if that throws, the cursor stays where it is. The
// scroll handlers run even when the row does not change.
void DataSet::doScroll(int row)
{
    checkBrowseMode();
    if (beforeScroll)
        beforeScroll(*this);
    moveTo(row);
    if (afterScroll)
        afterScroll(*this);
}

// first() and last() set their end flag at once, whereas next() and prior() set it on a step that
// finds no further record.
void DataSet::first()
{
    checkActive();
    if (recordCount() > 0)
        doScroll(0);
    else
        checkBrowseMode();
    bof_ = true;
    eof_ = recordCount() == 0;
}

void DataSet::last()
{
    checkActive();
    if (recordCount() > 0)
        doScroll(recordCount() - 1);
    else
        checkBrowseMode();
    eof_ = true;
    bof_ = recordCount() == 0;
}

// Arriving at the last record does not set eof_; the step after it does. With 3 records two calls
// lead to index 2, and the third sets eof_ and stays there, so a loop that tests eof_ before its
// work handles the last record too.
void DataSet::next()
{
    if (current_ >= 0 && current_ < recordCount() - 1) {
        doScroll(current_ + 1);
        bof_ = eof_ = false;
    } else {
        checkBrowseMode();
        eof_ = true;
    }
}

void DataSet::prior()
{
    if (current_ > 0) {
        doScroll(current_ - 1);
        bof_ = eof_ = false;
    } else {
        checkBrowseMode();
        bof_ = true;
    }
}

// A target outside the list stops at the end and sets its flag. From index 2 of 10 records, -5
// gives -3 and goes to index 0 with bof_; 20 gives 22 and goes to index 9 with eof_.
void DataSet::moveBy(int n)
{
    const int count = recordCount();
    if (count == 0)
        return;
    const int target = current_ + n;
    if (target < 0) {
        doScroll(0);
        bof_ = true;
        eof_ = false;
    } else if (target >= count) {
        doScroll(count - 1);
        eof_ = true;
        bof_ = false;
    } else {
        doScroll(target);
        bof_ = eof_ = false;
    }
}

void DataSet::checkActive() const
{
    if (!isActive())
        throw DatabaseError(QStringLiteral("Набор данных %1 закрыт").arg(name()));
}

void DataSet::checkCanModify() const
{
    if (readOnly_)
        throw DatabaseError(QStringLiteral("Набор данных %1 только для чтения").arg(name()));
}

void DataSet::setState(DataSetState s)
{
    if (s == state_)
        return;
    state_ = s;
    emit stateChanged(s);
}

// editRow_ takes the values to be changed and oldRow_ keeps those from before. A second call
// during an edit does nothing, and an empty dataset starts an insert instead. beforeEdit runs
// ahead of the copy, so a handler that throws leaves the record in Browse.
void DataSet::edit()
{
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        return;
    checkActive();
    if (recordCount() == 0) {
        insert();
        return;
    }
    checkCanModify();
    if (beforeEdit)
        beforeEdit(*this);
    if (walk_ && walk_->index >= 0 && walk_->index == current_) {
        // The walk's record is edited in place: the post gives it back its
        // values, a cancel the old ones.
        std::swap(editRow_, walk_->row);
        // Tells cancel() that the walk's row now sits in the buffer and has to be handed back.
        walk_->edited = true;
        editRow_.calcDone = false;
        if (walk_->setUnread) {
            oldRow_ = editRow_;
        } else {
            // Only the columns read hold values: the copy takes those (into
            // the old values of the walk's last record, when it has them).
            const std::vector<QVariant>& values = editRow_.values;
            if (oldRow_.values.size() != values.size()) {
                oldRow_.values.clear();
                oldRow_.values.resize(values.size());
            }
            for (size_t c = 0; c < values.size() && c < walk_->read.size(); ++c)
                if (walk_->read[c])
                    oldRow_.values[c] = values[c];
            oldRow_.calc = editRow_.calc;
            oldRow_.calcDone = editRow_.calcDone;
            oldRow_.stale = editRow_.stale;
            oldRow_.partial = editRow_.partial;
        }
    } else {
        editRow_ = currentRowRef();
        // Calculated fields are then computed from the buffer and not taken over from the held
        // row.
        editRow_.calcDone = false;
        oldRow_ = editRow_;
    }
    editIndex_ = current_;
    modified_ = false;
    setState(DataSetState::Edit);
    if (afterEdit)
        afterEdit(*this);
}

void DataSet::insert()
{
    insertAt(false);
}

void DataSet::append()
{
    insertAt(true);
}

// The new record enters the list at once, before the current one or at the end, so that counts and
// views include it; cancel() takes it out again. beforeInsert and beforeScroll come ahead of that,
// and one that throws leaves the list as it was.
void DataSet::insertAt(bool atEnd)
{
    endScan();
    checkActive();
    checkCanModify();
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    if (beforeScroll)
        beforeScroll(*this);
    const int pos = atEnd ? recordCount() : (current_ >= 0 ? current_ : 0);
    Row r;
    r.values.resize(size_t(columnCount_));
    if (paged_) {
        ++keysVersion_;
        // Stands for the key the record does not have yet: page reads pass over it, and
        // finishPost() puts the real key in its place.
        keys_.insert(keys_.begin() + pos, kPendingKey);
        // Rows behind the new one move by a place, so the held pages no longer fit their
        // positions. An append moves none, and finishPost() drops the page the new record falls
        // on.
        if (!atEnd)
            invalidatePages();
    } else {
        rows_.insert(rows_.begin() + pos, r);
    }
    editRow_ = r;
    oldRow_ = r;
    editIndex_ = pos;
    current_ = pos;
    bof_ = eof_ = false;
    modified_ = false;
    setState(DataSetState::Insert);
    if (!controlsDisabled()) {
        emit rowsInserted(pos, pos);
        emit currentChanged(pos);
    }
    if (onNewRecord)
        onNewRecord(*this);
    // Values filled in by onNewRecord are defaults and do not count as a change by the user.
    modified_ = false;
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
}

// May run the post handlers, write to the database and throw, so callers have it done before they
// touch the cursor or the list.
void DataSet::checkBrowseMode()
{
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        post();
}

// Reads through the active row, which during an edit or insert is the buffer. Calculated and
// lookup fields are left out.
void DataSet::checkRequired() const
{
    for (const auto& f : fields_)
        if (f->required_ && f->kind_ == FieldKind::Data && f->isNull())
            throw DatabaseError(QStringLiteral("Поле \"%1\" должно иметь значение")
                                    .arg(OneLineCaption(f->displayLabel())));
}

// beforePost comes ahead of the check for required fields, so it can still fill them in. When the
// write throws, finishPost() is not reached: the state and the buffer stay, and the record can be
// corrected and posted again. afterPost runs in Browse state.
void DataSet::post()
{
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    if (beforePost)
        beforePost(*this);
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return; // a handler cancelled
    checkRequired();
    const UpdateKind kind = state_ == DataSetState::Insert ? UpdateKind::Insert : UpdateKind::Modify;
    writeRow(kind);
    finishPost(kind);
    if (afterPost)
        afterPost(*this);
}

// Stores an edit without beforePost and afterPost. It takes no insert: a state other than Edit is
// an error.
void DataSet::writeEdit()
{
    endScan();
    if (state_ != DataSetState::Edit)
        throw DatabaseError(QStringLiteral("Набор данных %1 не находится в режиме редактирования").arg(name()));
    checkRequired();
    if (onWriteRow || updateTables_.size() > 1) {
        // More than one statement: together or not at all.
        Savepoint sp(handle(), statements_);
        if (onWriteRow)
            onWriteRow(*this, UpdateKind::Modify);
        else
            builtinWrite(UpdateKind::Modify);
        sp.release();
    } else {
        // A single statement is atomic in SQLite by itself and goes without the savepoint.
        builtinWrite(UpdateKind::Modify);
    }
    finishPost(UpdateKind::Modify);
}

// Brings the buffer back into the held rows after a successful write and returns to Browse. The
// place is editIndex_, which edit() and insertAt() have recorded.
void DataSet::finishPost(UpdateKind kind)
{
    endScan();
    const int row = editIndex_;
    bool keepOld = false; // the old values of a walk's record stay for the next one's edit
    if (paged_) {
        if (kind == UpdateKind::Insert) {
            const QVariant k = editRow_.values[size_t(keyColumn_)];
            // Without a key in the buffer the placeholder stays, and page reads go on passing over
            // this row.
            keys_[size_t(row)] = k.isValid() && !k.isNull() ? k.toLongLong() : kPendingKey;
        } else if (keyColumn_ >= 0) {
            const QVariant k = editRow_.values[size_t(keyColumn_)];
            // An edit may change the key itself; the row could not be found again under the old
            // one.
            if (k.isValid() && !k.isNull())
                keys_[size_t(row)] = k.toLongLong();
        }
        // The posted row alone is read again, when it is next asked for
        // (columns computed by the statement, values set by triggers); the
        // other rows of its page stay.
        const auto page = pages_.find(row / kPageSize);
        if (editRow_.partial) {
            // Only some columns are known: the held row is read again, the
            // walk's record takes the values posted.
            if (page != pages_.end())
                page->second.rows[size_t(row - page->first * kPageSize)].stale = true;
            if (walk_ && walk_->index == row) {
                std::swap(walk_->row, editRow_);
                walk_->row.calcDone = false;
                walk_->edited = false;
                keepOld = !walk_->setUnread;
            }
        } else if (kind == UpdateKind::Insert || page == pages_.end()) {
            // A page held since before an append has no place for the new record, so it is dropped
            // and read whole when next needed.
            pages_.erase(row / kPageSize);
        } else {
            Row& held = page->second.rows[size_t(row - page->first * kPageSize)];
            held = std::move(editRow_);
            held.calcDone = false;
            held.stale = true;
        }
    } else {
        // Rows loaded whole have no key to be read again by: the posted values stay as they are,
        // and just the calculated fields are computed anew.
        editRow_.calcDone = false;
        rows_[size_t(row)] = editRow_;
    }
    emptyRow(editRow_);
    if (!keepOld)
        emptyRow(oldRow_);
    editIndex_ = -1;
    modified_ = false;
    setState(DataSetState::Browse);
    emitRowChanged(row);
}

void DataSet::emptyRow(Row& r)
{
    // The vectors keep their room for the next edit.
    r.values.clear();
    r.calc.clear();
    r.calcDone = r.stale = r.partial = false;
}

// Nothing is written: a new record leaves the list, an edited one shows its held values again. The
// state is tested a second time because beforeCancel may itself have ended the edit.
void DataSet::cancel()
{
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    if (beforeCancel)
        beforeCancel(*this);
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    const int row = editIndex_;
    const bool wasInsert = state_ == DataSetState::Insert;
    if (walk_ && walk_->edited) {
        // edit() swapped the walk's own row into the buffer, so its old values have to come back
        // from oldRow_.
        std::swap(walk_->row, oldRow_);
        walk_->edited = false;
    }
    emptyRow(editRow_);
    emptyRow(oldRow_);
    editIndex_ = -1;
    modified_ = false;
    if (wasInsert) {
        eraseRow(row);
        const int count = recordCount();
        // The cursor goes to the record that moved up into the place, or to the last one: with 5
        // left after removing index 5, it becomes 4.
        current_ = count == 0 ? -1 : std::min(row, count - 1);
        eof_ = count == 0;
        setState(DataSetState::Browse);
        if (!controlsDisabled()) {
            emit rowsRemoved(row, row);
            emit currentChanged(current_);
        }
    } else {
        setState(DataSetState::Browse);
        emitRowChanged(row);
    }
    if (afterCancel)
        afterCancel(*this);
}

// Takes the row out of the lists, not out of the database. The rows behind it move up, so the
// pages go as well, and the caller has to set current_ afterwards.
void DataSet::eraseRow(int row)
{
    endScan();
    if (paged_) {
        ++keysVersion_;
        keys_.erase(keys_.begin() + row);
        invalidatePages();
    } else {
        rows_.erase(rows_.begin() + row);
    }
}

// A record still being inserted is just cancelled, with nothing to delete in the database. A
// pending edit is dropped first and its stored record deleted. The handlers come before the write
// and can stop it by throwing.
void DataSet::deleteRecord()
{
    checkActive();
    if (state_ == DataSetState::Insert) {
        cancel();
        return;
    }
    if (state_ == DataSetState::Edit)
        cancel();
    if (recordCount() == 0)
        throw DatabaseError(QStringLiteral("Операция невозможна: набор данных %1 пуст").arg(name()));
    checkCanModify();
    if (beforeDelete)
        beforeDelete(*this);
    if (beforeScroll)
        beforeScroll(*this);
    const int row = current_;
    // The write comes before the removal from the list, so a refused delete leaves the record in
    // view.
    writeRow(UpdateKind::Delete);
    eraseRow(row);
    const int count = recordCount();
    current_ = count == 0 ? -1 : std::min(row, count - 1);
    // Deleting index 4 of 5 leaves 4 records: the cursor goes to 3 and eof_ is set. Deleting index
    // 2 keeps the cursor at 2, on the record that followed, with eof_ clear. A loop that deletes
    // until eof_ thus needs no next().
    eof_ = count == 0 || row >= count;
    bof_ = count == 0;
    if (!controlsDisabled()) {
        emit rowsRemoved(row, row);
        emit currentChanged(current_);
    }
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
}

// The condition is SQL and goes into the WHERE clause as it stands. An open dataset with filtering
// on is read again at once and ends on its first record; otherwise the text waits for
// setFiltered() or the next open.
void DataSet::setFilter(const QString& condition)
{
    if (condition == filter_)
        return;
    const QString before = filter_;
    filter_ = condition;
    if (isActive() && filtered_) {
        try {
            requery();
        } catch (...) {
            filter_ = before; // cancelled or refused: the rows are those of the old filter
            throw;
        }
    }
}

// With an empty condition the rows would be the same, so just the flag changes.
void DataSet::setFiltered(bool on)
{
    if (on == filtered_)
        return;
    filtered_ = on;
    if (isActive() && !filter_.trimmed().isEmpty()) {
        try {
            requery();
        } catch (...) {
            filtered_ = !on;
            throw;
        }
    }
}

// The keys stay and the rows are read again on demand. References obtained from rowRef() end here.
void DataSet::invalidatePages()
{
    endScan();
    pages_.clear();
}

// Reads a page with one query and places the rows by key, since IN does not give them in the order
// of the list. Of 250 keys, page 2 covers 200 to 249. A key whose row is gone leaves a row of
// empty values, so positions stay right.
void DataSet::fetchPage(int page)
{
    const int begin = page * kPageSize;
    const int end = std::min<int>(int(keys_.size()), begin + kPageSize);
    Page p;
    p.rows.resize(size_t(std::max(0, end - begin)));
    std::unordered_map<qint64, int> where;
    QVariantList keys;
    for (int i = begin; i < end; ++i) {
        Row& r = p.rows[size_t(i - begin)];
        r.values.resize(size_t(columnCount_));
        const qint64 k = keys_[size_t(i)];
        if (k == kPendingKey)
            continue;
        // Keys are expected to be unique: a repeated one is asked for once and filled at its first
        // place.
        if (where.emplace(k, i - begin).second)
            keys << QVariant(qlonglong(k));
    }
    if (!keys.isEmpty()) {
        ++windowReads;
        SqlStatement st(statements_, handle(), keyedSelect(int(keys.size())));
        bindParams(&st);
        // Named parameters first, then the keys by position after them.
        const int named = sqlite3_bind_parameter_count(st.handle()) - int(keys.size());
        // SQLite numbers a plain ? after the highest number so far, and the key marks stand last.
        // With 2 named parameters and 100 keys the count is 102, named is 2, and the keys go to 3
        // up to 102.
        for (int i = 0; i < keys.size(); ++i)
            st.bind(named + i + 1, keys[i]);
        while (st.step()) {
            const auto it = where.find(st.int64(keyColumn_));
            if (it == where.end())
                continue;
            Row& r = p.rows[size_t(it->second)];
            for (int c = 0; c < columnCount_; ++c)
                r.values[size_t(c)] = st.value(c);
        }
    }
    p.used = ++useCounter_;
    if (pages_.size() >= kMaxPages) {
        // The lowest use number marks the page left untouched for the longest time.
        auto oldest = pages_.begin();
        for (auto it = pages_.begin(); it != pages_.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        pages_.erase(oldest);
    }
    pages_[page] = std::move(p);
}

// The columns come in the order of selectText(), so the values fit the fields' positions. Filter
// and order are left out, as the key list has settled both; a posted row that no longer meets the
// filter therefore stays in view until a requery.
QString DataSet::keyedSelect(int keyCount) const
{
    QStringList marks;
    for (int i = 0; i < keyCount; ++i)
        marks << QStringLiteral("?");
    if (!table_.isEmpty())
        return QStringLiteral("SELECT rowid AS \"_rowid_\", * FROM %1 WHERE rowid IN (%2)")
            .arg(QuoteIdent(table_), marks.join(u','));
    return QStringLiteral("SELECT * FROM (\n") + StatementWithoutOuterOrder(sql_) + QStringLiteral("\n) AS _q WHERE ")
        + QuoteIdent(keyField_) + QStringLiteral(" IN (") + marks.join(u',') + u')';
}

// Reads one row in place, leaving the rest of its page. If the key is no longer found, for example
// because an edit took the row out of the statement's own conditions, the values already held
// remain.
void DataSet::refetchRow(Row& r, int row)
{
    r.stale = false;
    r.calcDone = false;
    const qint64 key = keys_[size_t(row)];
    if (key == kPendingKey)
        return;
    SqlStatement st(statements_, handle(), keyedSelect(1));
    bindParams(&st);
    // The single key mark is the last parameter, so its number equals the count.
    st.bind(sqlite3_bind_parameter_count(st.handle()), QVariant(qlonglong(key)));
    if (st.step())
        for (int c = 0; c < columnCount_ && size_t(c) < r.values.size(); ++c)
            r.values[size_t(c)] = st.value(c);
}

// The index must lie within the list. The reference holds until the page is dropped, so it should
// not be kept across further page reads, a refresh or a change of the list.
DataSet::Row& DataSet::rowRef(int row)
{
    if (!paged_)
        return rows_[size_t(row)];
    const int page = row / kPageSize;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        fetchPage(page);
        it = pages_.find(page);
    }
    it->second.used = ++useCounter_;
    Row& r = it->second.rows[size_t(row - page * kPageSize)];
    if (r.stale)
        refetchRow(r, row);
    return r;
}

const DataSet::Row* DataSet::activeRow() const
{
    // The scope comes before the buffer: a view that paints row 7 while row 3 is being edited must
    // get the values of row 7.
    if (scopeRow_)
        return scopeRow_;
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        return &editRow_;
    if (current_ < 0 || current_ >= recordCount())
        return nullptr;
    // Reading the current row may fetch its page or refresh a stale row, hence the cast in a const
    // method.
    return &const_cast<DataSet*>(this)->currentRowRef();
}

// During a walk the record it has read is used, with no page fetched for it.
DataSet::Row& DataSet::currentRowRef()
{
    if (walk_ && walk_->index >= 0 && walk_->index == current_)
        return walk_->row;
    return rowRef(current_);
}

// A partial row has values just in the columns marked in walk_->read. Another column throws, where
// it would otherwise pass for null.
void DataSet::checkRead(const Row& row, const Field* f) const
{
    if (!row.partial)
        return;
    if (!walk_ || f->column_ < 0 || size_t(f->column_) >= walk_->read.size() || !walk_->read[size_t(f->column_)])
        throw FieldNotRead(QStringLiteral("%1: поле \"%2\" записи не прочитано (его нет среди полей правил набора)")
                               .arg(name(), f->name_));
}

DataSet::Row* DataSet::activeRowMutable()
{
    return const_cast<Row*>(activeRow());
}

// Computes the calculated and lookup values of a row and keeps them until calcDone is cleared.
// Lookups come first, so onCalcFields finds them ready.
void DataSet::ensureCalc(Row& row, int rowIndex)
{
    if (row.calcDone)
        return;
    // Set before the work, so a call that comes back for the same row while its values are being
    // computed returns at once.
    row.calcDone = true;
    row.calc.assign(size_t(calcCount_), QVariant());
    RowScope scope(*this, &row, rowIndex);
    for (const auto& f : fields_)
        if (f->kind_ == FieldKind::Lookup && f->column_ >= 0)
            row.calc[size_t(f->column_)] = computeLookup(f.get());
    if (onCalcFields)
        onCalcFields(*this);
}

// The key values come from the row in scope, and several key fields, separated by semicolons, are
// passed in their order. A closed or unset lookup dataset, an unknown key field or a null key
// value gives null without a search.
QVariant DataSet::computeLookup(const Field* f)
{
    if (!f->lookupDataSet_ || !f->lookupDataSet_->isActive())
        return QVariant();
    QVariantList values;
    for (const QString& k : f->keyFields_.split(u';', Qt::SkipEmptyParts)) {
        const Field* kf = findField(k.trimmed());
        if (!kf)
            return QVariant();
        const QVariant v = kf->value();
        if (!v.isValid() || v.isNull())
            return QVariant();
        values << v;
    }
    return f->lookupDataSet_->lookup(f->lookupKeyFields_, values, f->lookupResultField_);
}

// The row under edit is taken from the buffer, so views show values not yet posted. An index
// outside the list gives null.
const DataSet::Row* DataSet::viewRow(int row)
{
    if (!isActive() || row < 0 || row >= recordCount())
        return nullptr;
    // A record being edited from some columns only is shown as stored.
    return (row == editIndex_ && state_ != DataSetState::Browse && !editRow_.partial) ? &editRow_ : &rowRef(row);
}

// Reads a field of the given row without moving the cursor or running the scroll handlers. A null
// field or a row outside the list gives an empty value of the getter's type.
template <class Get> auto DataSet::readAt(int row, const Field* f, Get get) -> decltype(get(*f))
{
    const Row* r = f ? viewRow(row) : nullptr;
    if (!r)
        return {};
    RowScope scope(*this, r, row);
    return get(*f);
}

QVariant DataSet::valueAt(int row, const Field* f)
{
    return readAt(row, f, [](const Field& x) { return x.value(); });
}

QString DataSet::displayTextAt(int row, const Field* f)
{
    return readAt(row, f, [](const Field& x) { return x.displayText(); });
}

QString DataSet::textAt(int row, const Field* f)
{
    return readAt(row, f, [](const Field& x) { return x.text(); });
}

// In paged mode the page of the current row goes as a whole, so its neighbours are read again too.
// An unpaged dataset reads nothing and just tells its views.
void DataSet::refreshRow()
{
    endScan();
    if (!isActive() || current_ < 0)
        return;
    if (paged_)
        pages_.erase(current_ / kPageSize);
    emitRowChanged(current_);
}

// Keeps the key list and reads the values again, so records that others added do not appear. An
// unpaged dataset, or one in Edit or Insert, is reopened instead.
void DataSet::refreshRows()
{
    if (!isActive())
        return;
    if (!paged_ || state_ != DataSetState::Browse) {
        reopen();
        return;
    }
    invalidatePages();
    emitReset();
}

// Calls nest and need as many calls of enableControls(). Handlers and stateChanged still run in
// between.
void DataSet::disableControls()
{
    ++disabled_;
}

void DataSet::enableControls()
{
    // The last matching call sends one reset in place of the signals held back; a surplus call has
    // no effect.
    if (disabled_ > 0 && --disabled_ == 0) {
        emit rowsReset();
        emit currentChanged(current_);
    }
}

void DataSet::emitReset()
{
    if (controlsDisabled())
        return;
    emit rowsReset();
    emit currentChanged(current_);
}

void DataSet::emitRowChanged(int row)
{
    if (!controlsDisabled() && row >= 0)
        emit rowChanged(row);
}

// ---------------------------------------------------------------- wrappers

void OpenDataSet(DataSet& ds)
{
    ds.open();
}

void PostDataSet(DataSet& ds)
{
    ds.post();
}

// Goes back to the record's number, not its key, so the cursor may be on another record when the
// list has changed. A closed dataset stays closed, and the keepsSql property makes it ignore a new
// text.
void ReopenDataSet(DataSet* ds, const QString& sql)
{
    if (!ds || !ds->isActive())
        return;
    const int recNo = ds->recNo();
    const bool newSql = !sql.isEmpty() && !ds->property("keepsSql").toBool();
    // A large list reads its new keys before it closes: a cancel leaves it
    // as it was.
    std::optional<std::vector<qint64>> keys;
    // The new text is passed along because setSql() runs only after the close.
    if (ds->readsKeysAsJob())
        keys = ds->readKeys(newSql ? sql : QString());
    ds->close();
    if (newSql)
        ds->setSql(sql);
    if (keys)
        ds->presetKeys(std::move(*keys));
    OpenDataSet(*ds);
    // From record 38 of a list that now has 20, the cursor goes to 20.
    if (recNo > 0 && ds->recordCount() > 0)
        ds->setRecNo(std::min(recNo, ds->recordCount()));
}
