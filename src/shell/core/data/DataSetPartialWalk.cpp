// The runs of a dataset over many records (the group modification): the
// prepared statements of a run, the record rules, and the walk over the
// records by key that reads only the fields it is given and writes each
// record by one statement, or joins the writes of records that follow one
// another.
#include "shell/data/DataSet.h"

#include <algorithm>
#include <functional>
#include <sqlite3.h>

#include "shell/data/DataSetParts.h"
#include "shell/data/SqlStatement.h"

namespace {

constexpr size_t kWalkKeys = 200; // keys of one read of a partial walk
constexpr size_t kMaxHeld = 1000; // records of one joined write

// The column's value into `value`: into the room of the value held when
// that is one of the same kind (a number, or a text of plain letters).
void readInto(QVariant& value, const SqlStatement& st, int column)
{
    sqlite3_stmt* s = st.handle();
    const int held = value.typeId();
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        if (held == QMetaType::LongLong) {
            *static_cast<qlonglong*>(value.data()) = sqlite3_column_int64(s, column);
            return;
        }
        break;
    case SQLITE_FLOAT:
        if (held == QMetaType::Double) {
            *static_cast<double*>(value.data()) = sqlite3_column_double(s, column);
            return;
        }
        break;
    case SQLITE_TEXT:
        if (held == QMetaType::QString) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
            const int size = sqlite3_column_bytes(s, column);
            if (std::all_of(text, text + size, [](char c) { return uchar(c) < 0x80; })) {
                *static_cast<QString*>(value.data()) = QLatin1StringView(text, size);
                return;
            }
        }
        break;
    default:
        break;
    }
    value = st.value(column);
}

} // namespace

DataSet::BulkRun::BulkRun(DataSet& dataSet) : dataSet_(dataSet)
{
    if (!dataSet_.statements_) {
        cache_ = std::make_unique<StatementCache>(dataSet_.handle());
        dataSet_.statements_ = cache_.get();
    }
}

DataSet::BulkRun::~BulkRun()
{
    if (cache_)
        dataSet_.statements_ = nullptr;
}

std::optional<DataSet::RecordRules> DataSet::recordRules() const
{
    if (recordRules_)
        return recordRules_;
    if (beforeEdit || afterEdit || beforePost || afterPost || beforeScroll || afterScroll || onWriteRow
        || !writeHooks_.empty())
        return std::nullopt;
    return RecordRules();
}

std::optional<DataSet::KeyedWrite>
DataSet::keyedWrite(const std::vector<std::pair<const Field*, QVariant>>& values) const
{
    // The writes elsewhere of a job's copy of an owner-bound dataset are
    // its record rules' `write` (DataSetDescription.h), which the caller
    // answers for; those of any other dataset are not said in SQL.
    if (!canWalkPartially() || readOnly_ || onWriteRow || (!writeHooks_.empty() && !ownerBound_))
        return std::nullopt;
    KeyedWrite w;
    QString table;
    if (!table_.isEmpty()) {
        table = table_;
        w.keyColumn = QStringLiteral("rowid");
    } else if (updateTables_.size() == 1 && updateTables_[0].keyColumns.size() == 1
               && updateTables_[0].keyFields.value(0).compare(keyField_, Qt::CaseInsensitive) == 0) {
        table = updateTables_[0].table;
        w.keyColumn = QuoteIdent(updateTables_[0].keyColumns[0]);
    } else {
        return std::nullopt;
    }
    w.table = QuoteIdent(table);
    // The column a field is written to; empty: none (or the key).
    const auto columnOf = [&](const Field* f) {
        return f && f->kind_ == FieldKind::Data && f->column_ >= 0 && f->column_ != keyColumn_
                && f->originTable_.compare(table, Qt::CaseInsensitive) == 0
            ? f->originColumn_
            : QString();
    };
    for (const auto& [f, v] : values) {
        const QString column = columnOf(f);
        if (column.isEmpty() || (f->required_ && (!v.isValid() || v.isNull())))
            return std::nullopt;
        try {
            checkSize(f, v);
        } catch (const DatabaseError&) {
            return std::nullopt;
        }
        w.columns << QuoteIdent(column);
    }
    QStringList required;
    for (const auto& f : fields_) {
        if (!f->required_ || f->kind_ != FieldKind::Data || f->column_ == keyColumn_
            || std::any_of(values.begin(), values.end(), [&](const auto& fv) { return fv.first == f.get(); }))
            continue;
        const QString column = columnOf(f.get());
        if (column.isEmpty())
            return std::nullopt;
        required << QuoteIdent(column) + QStringLiteral(" IS NOT NULL");
    }
    w.required = required.isEmpty() ? QStringLiteral("1") : required.join(QStringLiteral(" AND "));
    w.keys.reserve(keys_.size());
    for (qint64 key : keys_)
        if (key != kPendingKey)
            w.keys.push_back(key);
    std::sort(w.keys.begin(), w.keys.end());
    return w;
}

DataSet::PartialWalk::PartialWalk(DataSet& dataSet, const QStringList& fieldNames, bool joinWrites) : dataSet_(dataSet)
{
    DataSet& ds = dataSet_;
    if (!ds.canWalkPartially() || ds.walk_)
        throw DatabaseError(QStringLiteral("Набор данных %1 нельзя обойти по ключам").arg(ds.name()));
    std::vector<char> read(size_t(ds.columnCount_), 0);
    read[size_t(ds.keyColumn_)] = 1;
    auto mark = [&](const Field* f) {
        if (f && f->kind_ == FieldKind::Data && f->column_ >= 0 && f->column_ < ds.columnCount_)
            read[size_t(f->column_)] = 1;
    };
    for (const QString& name : fieldNames)
        mark(ds.findField(name));
    for (const auto& ut : ds.updateTables_)
        for (const QString& k : ut.keyFields)
            mark(ds.findField(k));
    for (const auto& f : ds.fields_)
        if (f->required_)
            mark(f.get());

    QStringList selected;
    for (int c = 0; c < ds.columnCount_; ++c) {
        if (!read[size_t(c)])
            continue;
        if (c == ds.keyColumn_)
            keyAt_ = int(columns_.size());
        columns_.push_back(c);
        selected << (!ds.table_.isEmpty() && c == ds.keyColumn_ ? QStringLiteral("rowid")
                                                                : QuoteIdent(ds.columns_[size_t(c)].name));
    }
    // Rows shown in the order of their keys (no row pending) need no list
    // of their own: a large one costs more to build than it saves.
    const std::vector<qint64>& keys = ds.keys_;
    inKeyOrder_ = (keys.empty() || keys.front() != kPendingKey)
        && std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<qint64>()) == keys.end();
    keysVersion_ = ds.keysVersion_;
    if (!inKeyOrder_) {
        order_.reserve(keys.size());
        for (int i = 0; i < int(keys.size()); ++i)
            if (keys[size_t(i)] != kPendingKey)
                order_.emplace_back(keys[size_t(i)], i);
        std::sort(order_.begin(), order_.end());
    }
    count_ = inKeyOrder_ ? keys.size() : order_.size();
    // One statement for every chunk: the last one repeats its last key.
    keyCount_ = int(std::min<size_t>(kWalkKeys, std::max<size_t>(count_, 1)));
    QStringList marks;
    for (int i = 0; i < keyCount_; ++i)
        marks << QStringLiteral("?");
    const QString from = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "))
        + (ds.table_.isEmpty() ? QStringLiteral(" FROM (\n") + StatementWithoutOuterOrder(ds.sql_)
                   + QStringLiteral("\n) AS _q WHERE ") + QuoteIdent(ds.keyField_)
                               : QStringLiteral(" FROM ") + QuoteIdent(ds.table_) + QStringLiteral(" WHERE rowid"));
    sql_ = from + QStringLiteral(" IN (") + marks.join(u',') + u')';
    rangeSql_ = from + QStringLiteral(" BETWEEN ? AND ?");
    ds.walk_ = std::make_unique<Walk>();
    ds.walk_->read = std::move(read);
    // The old values kept by an earlier walk are not this walk's (the edits
    // of a walk fill only the columns it reads).
    if (ds.state_ == DataSetState::Browse)
        emptyRow(ds.oldRow_);

    // Writes are joined over a range of the one key column of the one table
    // written, which is the dataset's key.
    if (joinWrites && !ds.onWriteRow) {
        if (!ds.table_.isEmpty()) {
            rangeKey_ = QStringLiteral("rowid");
            table_ = ds.table_;
        } else if (ds.updateTables_.size() == 1 && ds.updateTables_[0].keyColumns.size() == 1
                   && ds.updateTables_[0].keyFields.value(0).compare(ds.keyField_, Qt::CaseInsensitive) == 0) {
            rangeKey_ = QuoteIdent(ds.updateTables_[0].keyColumns[0]);
            table_ = ds.updateTables_[0].table;
            tableNo_ = 0;
        }
    }
}

void DataSet::PartialWalk::write()
{
    DataSet& ds = dataSet_;
    if (rangeKey_.isEmpty()) {
        ds.writeEdit();
        return;
    }
    if (ds.state_ != DataSetState::Edit)
        throw DatabaseError(QStringLiteral("Набор данных %1 не находится в режиме редактирования").arg(ds.name()));
    ds.checkRequired();
    ds.checkCanModify();
    const std::vector<const Field*>& fs = ds.writeFieldsOf(table_);
    if (ds.collectChanges(tableNo_, fs)) {
        const qint64 key = ds.keys_[size_t(ds.editIndex_)];
        bool joins = held_ > 0 && held_ < int(kMaxHeld) && key == heldLast_ + 1 && ds.changedColumns_ == heldColumns_;
        for (size_t i = 0; joins && i < heldValues_.size(); ++i) {
            const QVariant& v = *ds.changedValues_[i];
            joins = v.typeId() == heldValues_[i].typeId() && SameFieldValue(v, heldValues_[i]);
        }
        if (!joins) {
            flush();
            heldColumns_ = ds.changedColumns_;
            heldValues_.clear();
            for (const QVariant* v : ds.changedValues_)
                heldValues_.push_back(*v);
            heldRangeText_
                = ds.updateText(table_, fs, true, [this] { return rangeKey_ + QStringLiteral(" BETWEEN ? AND ?"); });
            heldOneText_ = ds.updateText(table_, fs, false, [this] { return rangeKey_ + QStringLiteral(" = ?"); });
            heldFirst_ = key;
        }
        heldLast_ = key;
        ++held_;
    }
    ds.finishPost(UpdateKind::Modify);
}

void DataSet::PartialWalk::runHeld(const QString& text, qint64 from, qint64 to)
{
    DataSet& ds = dataSet_;
    SqlStatement st(ds.statements_, ds.handle(), text);
    int i = 0;
    for (const QVariant& v : heldValues_)
        st.bind(++i, v);
    sqlite3_bind_int64(st.handle(), ++i, from);
    if (to >= from)
        sqlite3_bind_int64(st.handle(), ++i, to);
    st.exec();
}

void DataSet::PartialWalk::flush()
{
    const int count = held_;
    if (count == 0)
        return;
    held_ = 0;
    try {
        runHeld(count == 1 ? heldOneText_ : heldRangeText_, heldFirst_, count == 1 ? heldFirst_ - 1 : heldLast_);
        return;
    } catch (const DatabaseError& e) {
        if (count == 1)
            throw HeldWriteError(e, 1);
    }
    // The joined statement failed as a whole: record by record up to the
    // failing one.
    for (int i = 0; i < count; ++i) {
        try {
            runHeld(heldOneText_, heldFirst_ + i, heldFirst_ + i - 1);
        } catch (const DatabaseError& e) {
            throw HeldWriteError(e, count - i);
        }
    }
}

DataSet::PartialWalk::~PartialWalk()
{
    DataSet& ds = dataSet_;
    if (ds.state_ == DataSetState::Edit && ds.editRow_.partial) {
        try {
            ds.cancel();
        } catch (const std::exception&) {
            // the edit goes anyway: its values are partial
        }
        if (ds.state_ == DataSetState::Edit) {
            ds.editRow_ = Row();
            ds.oldRow_ = Row();
            ds.editIndex_ = -1;
            ds.modified_ = false;
            ds.setState(DataSetState::Browse);
        }
    }
    ds.walk_.reset();
}

std::pair<qint64, int> DataSet::PartialWalk::entry(size_t i) const
{
    return inKeyOrder_ ? std::pair<qint64, int>(dataSet_.keys_[i], int(i)) : order_[i];
}

bool DataSet::PartialWalk::loadChunk()
{
    DataSet& ds = dataSet_;
    inChunk_ = 0;
    if (next_ >= count_) {
        chunk_.clear();
        return false;
    }
    if (inKeyOrder_ && (keysVersion_ != ds.keysVersion_ || count_ != ds.keys_.size()))
        throw DatabaseError(QStringLiteral("Набор данных %1 перечитан во время обхода").arg(ds.name()));
    const size_t end = std::min(count_, next_ + size_t(keyCount_));
    chunkOrder_.clear();
    for (size_t i = next_; i < end; ++i)
        chunkOrder_.push_back(entry(i));
    const auto first = chunkOrder_.cbegin();
    const auto last = chunkOrder_.cend();
    // Keys close together are read as one range of keys (the rows between
    // that are not shown are passed over), others by their list.
    const bool range = quint64(std::prev(last)->first) - quint64(first->first) < quint64(2 * (end - next_));
    SqlStatement st(ds.statements_, ds.handle(), range ? rangeSql_ : sql_);
    ds.bindParams(&st);
    sqlite3_stmt* s = st.handle();
    if (range) {
        const int named = sqlite3_bind_parameter_count(s) - 2;
        sqlite3_bind_int64(s, named + 1, first->first);
        sqlite3_bind_int64(s, named + 2, std::prev(last)->first);
    } else {
        const int named = sqlite3_bind_parameter_count(s) - keyCount_;
        for (int i = 0; i < keyCount_; ++i)
            sqlite3_bind_int64(s, named + i + 1, chunkOrder_[std::min(size_t(i), chunkOrder_.size() - 1)].first);
    }
    chunk_.resize(end - next_);
    read_.assign(end - next_, 0);
    auto at = first; // the rows come in the order of their keys, as a rule
    while (st.step()) {
        const qint64 key = sqlite3_column_int64(s, keyAt_);
        if (at == last || at->first != key) {
            at = std::lower_bound(first, last, key, [](const auto& e, qint64 k) { return e.first < k; });
            if (at == last || at->first != key)
                continue;
        }
        // Up to the last column read: the rest is not there. (The room is
        // that of an earlier record: its other columns are never read.)
        std::vector<QVariant>& values = chunk_[size_t(at - first)];
        if (values.size() <= size_t(columns_.back()))
            values.resize(size_t(columns_.back()) + 1);
        read_[size_t(at - first)] = 1;
        for (size_t j = 0; j < columns_.size(); ++j)
            readInto(values[size_t(columns_[j])], st, int(j));
        ++at;
    }
    next_ = end;
    return true;
}

bool DataSet::PartialWalk::next()
{
    DataSet& ds = dataSet_;
    for (;;) {
        if (inChunk_ >= chunk_.size() && !loadChunk()) {
            row_ = -1;
            return false;
        }
        const size_t at = inChunk_++;
        if (!read_[at])
            continue; // gone from the table
        std::vector<QVariant>& values = chunk_[at];
        const auto [key, row] = chunkOrder_[at];
        if (!ds.isActive() || row >= ds.recordCount() || ds.keys_[size_t(row)] != key)
            throw DatabaseError(QStringLiteral("Набор данных %1 перечитан во время обхода").arg(ds.name()));
        ds.walkTo(row, values);
        row_ = row;
        return true;
    }
}

void DataSet::walkTo(int row, std::vector<QVariant>& values)
{
    checkBrowseMode();
    if (beforeScroll)
        beforeScroll(*this);
    Row& r = walk_->row;
    std::swap(r.values, values); // the chunk keeps the room
    r.calc.clear();
    r.calcDone = false;
    r.stale = false;
    r.partial = true;
    walk_->index = row;
    moveTo(row);
    bof_ = eof_ = false;
    if (afterScroll)
        afterScroll(*this);
}
