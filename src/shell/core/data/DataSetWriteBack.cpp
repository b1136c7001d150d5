// The write-back of a dataset: the tables a post writes and the columns of
// each field, the statements of an insert, an update and a delete (built
// once per set of fields), and the checks of a value against its column.
#include "shell/data/DataSet.h"
#include "platform/NumberFormat.h"
#include "shell/Functions.h"

#include <QScopeGuard>
#include <sqlite3.h>

#include "platform/TextLength.h"
#include "shell/TableWrites.h"
#include "shell/data/SqlStatement.h"

// Registers a table the post writes, or replaces the keys of one already known, its name matched
// without regard to case. The order of first registration matters: the first table is the one
// inserted into and deleted from unless insertTable_ names another. Without keyFields the key
// columns' own names serve as field names, so a key column "id" is read from the field "id".
void DataSet::setUpdateTable(const QString& table, const QStringList& keyColumns, const QStringList& keyFields)
{
    // A cached UPDATE holds the table's key condition but is found by table number and columns
    // alone, so new keys would go on using the old WHERE.
    forgetWriteTexts();
    for (auto& u : updateTables_)
        if (u.table.compare(table, Qt::CaseInsensitive) == 0) {
            u.keyColumns = keyColumns;
            u.keyFields = keyFields.isEmpty() ? keyColumns : keyFields;
            return;
        }
    // The position in this list is the table number that builtinWrite hands to collectChanges, and
    // so a part of the key of the cached texts.
    updateTables_.push_back({table, keyColumns, keyFields.isEmpty() ? keyColumns : keyFields});
}

void DataSet::mapField(const QString& fieldName, const QString& table, const QString& column)
{
    // A name the dataset does not have yet gets a field of its own, so a mapping can be made
    // before the field exists.
    Field* f = findField(fieldName);
    if (!f)
        f = addField(fieldName);
    f->originTable_ = table;
    f->originColumn_ = column;
    f->mappedByHand_ = true;
    // Which fields a table writes depends on their origin, so both caches are stale from here on.
    forgetWriteTexts();
}

// The two caches go together: the texts are built from the field lists. References given by
// writeFieldsOf and updateText end here, so none may be held across a call.
void DataSet::forgetWriteTexts()
{
    writeFields_.clear();
    updateTexts_.clear();
}

// The fields whose changes an UPDATE of the table may write, worked out once and then served from
// the cache. The pointers are borrowed from fields_. The dataset's own key column is left out of
// the first pass and, for a dataset without table_, put at the end.
const std::vector<const Field*>& DataSet::writeFieldsOf(const QString& table)
{
    auto it = writeFields_.find(table);
    if (it != writeFields_.end())
        return it->second;
    std::vector<const Field*> out;
    for (const auto& f : fields_)
        if (f->kind_ == FieldKind::Data && f->column_ >= 0 && f->column_ != keyColumn_
            && f->originTable_.compare(table, Qt::CaseInsensitive) == 0 && !f->originColumn_.isEmpty())
            out.push_back(f.get());
    // The key column of the dataset itself may be a column of the table too
    // (a SELECT's key: written last, as any other column that changed).
    if (table_.isEmpty() && keyColumn_ >= 0)
        for (const auto& f : fields_)
            if (f->column_ == keyColumn_ && f->kind_ == FieldKind::Data
                && f->originTable_.compare(table, Qt::CaseInsensitive) == 0)
                out.push_back(f.get());
    return writeFields_.emplace(table, std::move(out)).first->second;
}

namespace {

// The first field of the row whose column its table no longer has (dropped by
// another copy of the program or another program since the row was read),
// told as the refusal of the post; empty when every column is there.
QString goneColumnText(sqlite3* db, const std::vector<std::unique_ptr<Field>>& fields)
{
    for (const auto& f : fields) {
        if (f->fieldKind() != FieldKind::Data || f->originTable().isEmpty() || f->originColumn().isEmpty())
            continue;
        const QVariant there = QueryValue(db, QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"),
                                          {f->originTable(), f->originColumn()});
        if (there.isNull())
            return QStringLiteral("Изменение не сохранено: столбца «%1» больше нет в проекте — его удалили в другой "
                                  "копии программы или другой программой (например, удалили фактор), пока запись "
                                  "редактировалась. Нажмите Esc, чтобы отменить правку: список будет прочитан заново.")
                .arg(f->displayLabel());
    }
    return QString();
}

} // namespace

// Writes the row being posted or deleted: start hooks first, then either the row writer or a
// savepoint around the write and the write hooks. The row writer may decline by returning nothing,
// and the write then goes on below as if there were none.
void DataSet::writeRow(UpdateKind kind)
{
    sqlite3* db = handle();
    // The pages showing this dataset hold the row as written: the news of
    // the commit is not theirs to follow.
    const WriteOrigin origin(this);
    for (auto& hook : writeStartHooks_)
        hook(*this, kind);
    if (rowWriter_) {
        // builtinWrite makes this check itself, but the row writer goes past it. With onWriteRow
        // set, neither route checks here.
        if (!onWriteRow)
            checkCanModify();
        if (const std::optional<qint64> written = rowWriter_(*this, kind)) {
            // Only an insert has a new key to put into editRow_; an update or a delete leaves the
            // row's key as it was.
            if (kind == UpdateKind::Insert)
                takeInsertedKey(*written);
            return;
        }
    }
    try {
        // The write hooks run before the release, so a hook that throws leaves the savepoint
        // unreleased, just as a failed write does.
        Savepoint sp(db, statements_);
        if (onWriteRow)
            onWriteRow(*this, kind);
        else
            builtinWrite(kind);
        for (auto& hook : writeHooks_)
            hook(*this, kind);
        sp.release();
    } catch (const DatabaseError&) {
        // Columns are looked up only after a failure, so a successful post pays nothing for it.
        // The savepoint object is already destroyed when this handler runs. When every column is
        // still there, the first error goes on unchanged.
        if (const QString gone = goneColumnText(db, fields_); !gone.isEmpty())
            throw DatabaseError(gone);
        throw;
    }
}

// The same write through another connection, giving the rowid. It runs neither the start hooks nor
// the row writer, and a failure passes on without the look for a dropped column.
qint64 DataSet::writeRowOn(sqlite3* db, UpdateKind kind)
{
    StatementCache cache(db);
    StatementCache* const own = statements_;
    statements_ = &cache;
    // Locals are destroyed in reverse order: the savepoint first, then this guard puts the
    // dataset's own cache back, and only then the temporary cache dies. statements_ therefore
    // never points at a dead cache, even when the write throws.
    const auto back = qScopeGuard([this, own] { statements_ = own; });
    Savepoint sp(db, statements_);
    if (onWriteRow)
        onWriteRow(*this, kind);
    else
        builtinWrite(kind);
    // Read before the hooks, because an insert made by a hook on this connection would replace the
    // value. It names the row written only after an insert.
    const qint64 rowid = sqlite3_last_insert_rowid(db);
    for (auto& hook : writeHooks_)
        hook(*this, kind);
    sp.release();
    return rowid;
}

sqlite3* DataSet::connection() const
{
    return handle();
}

// The limit holds for Text fields alone, and a size of 0 means no limit. With size 50 a value of
// 50 characters passes and one of 51 throws.
void DataSet::checkSize(const Field* f, const QVariant& v)
{
    if (f->type_ == FieldType::Text && f->size_ > 0 && CharacterCount(v.toString()) > f->size_)
        throw DatabaseError(QStringLiteral("Значение поля \"%1\" длиннее %2")
                                .arg(OneLineCaption(f->displayLabel()), CharactersAfterBoundText(f->size_)));
}

// Compares the edited row with the old one and leaves the result in two members that updateText
// and the binding read next. changedColumns_ starts with the table number: table -1 with columns 3
// and 5 changed gives {-1, 3, 5}. changedValues_ holds pointers in the same order, so editRow_
// must not change before they are bound. False means nothing to write.
bool DataSet::collectChanges(int tableNo, const std::vector<const Field*>& fs)
{
    static const QVariant none;
    // A row may be shorter than the column number; the static empty value stands in, so the
    // reference outlives the call.
    auto columnRef = [](const Row& r, size_t c) -> const QVariant& { return c < r.values.size() ? r.values[c] : none; };
    changedColumns_.assign(1, tableNo);
    changedValues_.clear();
    // A record of a walk changes only in the columns the walk read, unless
    // a column it did not read was set.
    const std::vector<char>* read = editRow_.partial && walk_ && !walk_->setUnread ? &walk_->read : nullptr;
    for (const Field* f : fs) {
        const size_t c = size_t(f->column_);
        if ((c >= editRow_.values.size() && c >= oldRow_.values.size()) || (read && (c >= read->size() || !(*read)[c])))
            continue; // a column a partial walk did not read
        const QVariant& v = columnRef(editRow_, c);
        const QVariant& old = columnRef(oldRow_, c);
        // A value cleared by the user differs from the old one and is written as NULL; a column
        // empty on both sides is passed over.
        if ((v.isValid() || old.isValid()) && !SameFieldValue(v, old)) {
            // Only changed values are measured, so an overlong text already stored does not block
            // the edit of another field.
            checkSize(f, v);
            changedColumns_.push_back(f->column_);
            changedValues_.push_back(&v);
        }
    }
    return changedColumns_.size() > 1;
}

// The cached UPDATE for one set of changed columns. keyText is called only when the text is first
// built, so its condition may depend on the table but not on the row; the key's values are bound
// each time.
const QString& DataSet::updateText(const QString& table, const std::vector<const Field*>& fs, bool range,
                                   const std::function<QString()>& keyText)
{
    std::vector<int> key = changedColumns_;
    // Marks the two kinds of WHERE apart, so a range update and a one-row update of the same
    // columns do not share a text: {-1, 3, 5, -2} is the one-row key.
    key.push_back(range ? -1 : -2);
    QString& text = updateTexts_[key];
    if (text.isEmpty()) {
        QStringList sets;
        // The fields are walked in the order collectChanges walked them, so each "?" meets its own
        // value. The search starts one past the beginning to skip the table number.
        for (const Field* f : fs)
            if (std::find(changedColumns_.begin() + 1, changedColumns_.end(), f->column_) != changedColumns_.end())
                sets << QuoteIdent(f->originColumn_) + QStringLiteral(" = ?");
        text = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                   .arg(QuoteIdent(table), sets.join(QStringLiteral(", ")), keyText());
    }
    return text;
}

// Writes the row by generated statements, in one of two ways: a dataset with table_ addresses its
// row by rowid, any other goes through updateTables_ and their key columns.
void DataSet::builtinWrite(UpdateKind kind)
{
    checkCanModify();
    sqlite3* db = handle();
    // A delete works on the current row, since nothing is being edited.
    const Row& row = kind == UpdateKind::Delete ? rowRef(current_) : editRow_;
    auto columnValue = [&](const Row& r, const Field* f) {
        return f->column_ >= 0 && size_t(f->column_) < r.values.size() ? r.values[size_t(f->column_)] : QVariant();
    };
    auto dataFieldsOf = [&](const QString& table) {
        std::vector<const Field*> out;
        for (const auto& f : fields_)
            if (f->kind_ == FieldKind::Data && f->column_ >= 0 && f->column_ != keyColumn_
                && f->originTable_.compare(table, Qt::CaseInsensitive) == 0 && !f->originColumn_.isEmpty())
                out.push_back(f.get());
        return out;
    };

    // The UPDATE of the changed columns of one table (nothing when none
    // changed).
    auto update = [&](int tableNo, const QString& table, const std::vector<const Field*>& fs, auto&& keyValues,
                      auto&& keyText) {
        if (!collectChanges(tableNo, fs))
            return;
        SqlStatement st(statements_, db, updateText(table, fs, false, keyText));
        // SQLite numbers parameters from 1, and the SET values stand before the key in the text:
        // two changed columns and a one-column key bind as 1, 2 and 3.
        int i = 0;
        for (const QVariant* v : changedValues_)
            st.bind(++i, *v);
        for (const QVariant& key : keyValues())
            st.bind(++i, key);
        // A row deleted (or its key changed) elsewhere since it was read:
        // the value typed into it is not shown as saved.
        if (st.exec() == 0) {
            TellRowsGoneUnseen(db, table);
            throw DatabaseError(kRowNoLongerStored);
        }
    };

    if (!table_.isEmpty()) {
        if (kind == UpdateKind::Modify) {
            // The key comes from the old row, the one the table still holds. Table number -1
            // cannot clash with the indexes of updateTables_, which start at 0.
            update(
                -1, table_, writeFieldsOf(table_), [&] { return QVariantList{oldRow_.values[size_t(keyColumn_)]}; },
                [] { return QStringLiteral("rowid = ?"); });
            return;
        }
        const auto fs = dataFieldsOf(table_);
        if (kind == UpdateKind::Delete) {
            ExecSql(statements_, db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(QuoteIdent(table_)),
                    {row.values[size_t(keyColumn_)]});
            return;
        }
        QStringList cols;
        QVariantList vals;
        for (const Field* f : fs) {
            const QVariant v = columnValue(editRow_, f);
            // Empty values are left out of the column list, not inserted as NULL, so the table's
            // own DEFAULT applies to them.
            if (!(v.isNull() || !v.isValid())) {
                checkSize(f, v);
                cols << QuoteIdent(f->originColumn_);
                vals << v;
            }
        }
        // SQL has no INSERT with an empty column list, so a wholly empty record needs this form.
        if (cols.isEmpty()) {
            ExecSql(statements_, db, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(table_)));
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            ExecSql(statements_, db,
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(QuoteIdent(table_), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                    vals);
        }
        takeInsertedKey(sqlite3_last_insert_rowid(db));
        return;
    }

    if (updateTables_.empty())
        throw DatabaseError(QStringLiteral("Набор данных %1 только для чтения").arg(name()));
    // The one table that an insert or a delete touches; a Modify goes through all the update
    // tables.
    const QString target = insertTable_.isEmpty() ? updateTables_.front().table : insertTable_;
    // The values come in the order of keyColumns, the same order in which keyText writes its
    // conditions: columns a and b give "a = ? AND b = ?". A null key value finds no row, because
    // "= NULL" is never true in SQL.
    auto keyValues = [&](const UpdateTable& ut, const Row& r) {
        QVariantList vals;
        for (int i = 0; i < ut.keyColumns.size(); ++i)
            vals << columnValue(r, fieldByName(ut.keyFields.value(i)));
        return vals;
    };
    auto keyText = [&](const UpdateTable& ut) {
        QStringList parts;
        for (const QString& column : ut.keyColumns)
            parts << QuoteIdent(column) + QStringLiteral(" = ?");
        return parts.join(QStringLiteral(" AND "));
    };
    if (kind == UpdateKind::Delete) {
        // Only the target's row is deleted; the rows joined to it from the other tables stay.
        for (const auto& ut : updateTables_)
            if (ut.table.compare(target, Qt::CaseInsensitive) == 0) {
                ExecSql(statements_, db,
                        QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteIdent(ut.table), keyText(ut)),
                        keyValues(ut, row));
            }
        return;
    }
    if (kind == UpdateKind::Modify) {
        // Each table gets its own UPDATE, and one without changes gets none. A later table that
        // fails throws out to the caller, whose savepoint covers the earlier ones too.
        for (int i = 0; i < int(updateTables_.size()); ++i) {
            const UpdateTable& ut = updateTables_[size_t(i)];
            update(
                i, ut.table, writeFieldsOf(ut.table), [&] { return keyValues(ut, oldRow_); },
                [&] { return keyText(ut); });
        }
        return;
    }
    // Insert into the target table.
    QStringList cols, marks;
    QVariantList vals;
    for (const auto& f : fields_) {
        // Unlike the insert of a table_ dataset, the key column is not skipped here: a key already
        // filled in is inserted, and an empty one is left out like any empty value.
        if (f->kind_ != FieldKind::Data || f->column_ < 0 || f->originColumn_.isEmpty()
            || f->originTable_.compare(target, Qt::CaseInsensitive) != 0)
            continue;
        const QVariant v = columnValue(editRow_, f.get());
        if (!v.isValid() || v.isNull())
            continue;
        checkSize(f.get(), v);
        cols << QuoteIdent(f->originColumn_);
        marks << QStringLiteral("?");
        vals << v;
    }
    if (cols.isEmpty())
        ExecSql(statements_, db, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(target)));
    else
        ExecSql(statements_, db,
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(QuoteIdent(target), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                vals);
    takeInsertedKey(sqlite3_last_insert_rowid(db));
}

// Puts the key of the new row into editRow_, which must already have a place for each key column.
// It has to follow the insert at once, before anything else inserts on the connection.
void DataSet::takeInsertedKey(qlonglong id)
{
    // The insert above left this key out, so whatever the row held is replaced.
    if (!table_.isEmpty()) {
        editRow_.values[size_t(keyColumn_)] = QVariant(id);
        return;
    }
    // The key fields of the table inserted into, and the dataset's key, where
    // the record left them empty.
    const QString target = !insertTable_.isEmpty() || updateTables_.empty() ? insertTable_ : updateTables_.front().table;
    for (const auto& ut : updateTables_)
        if (ut.table.compare(target, Qt::CaseInsensitive) == 0)
            for (const QString& kfName : ut.keyFields)
                if (Field* kf = findField(kfName); kf && kf->column_ >= 0) {
                    QVariant& v = editRow_.values[size_t(kf->column_)];
                    // A key that was filled in before the insert is kept; only an empty one takes
                    // the rowid.
                    if (!v.isValid() || v.isNull())
                        v = id;
                }
    // The dataset's key may be a column that is not among the table's key fields, so it is filled
    // separately.
    if (keyColumn_ >= 0) {
        QVariant& v = editRow_.values[size_t(keyColumn_)];
        if (!v.isValid() || v.isNull())
            v = id;
    }
}
