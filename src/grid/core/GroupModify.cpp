#include "grid/GroupModify.h"

#include "platform/NumberFormat.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <optional>
#include <sqlite3.h>

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/app/Domains.h"
#include "shell/data/AbortOperation.h"
#include "shell/data/DataSet.h"
#include "shell/data/DataSetDescription.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"

namespace {

const QString kFailed = QStringLiteral("Произошла ошибка при модификации таблицы. Изменения отменены");

// Runs the dataset's own checks through a wrapper that tells a refusal by
// a check from a failure of the write that follows it.
class CheckWatch {
public:
    explicit CheckWatch(DataSet& ds) : ds_(ds), saved_(ds.beforePost)
    {
        if (saved_)
            ds_.beforePost = [this](DataSet& d) {
                inCheck = true;
                saved_(d);
                inCheck = false;
            };
    }
    ~CheckWatch() { ds_.beforePost = saved_; }
    bool inCheck = false;

private:
    DataSet& ds_;
    DataSet::Handler saved_;
};

// The value of an SQL argument as the dataset reads a column.
QVariant argumentValue(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
        return QVariant();
    }
}

// nuva_modify_has(F [, K]) on the run's connection while it lives: 1 when
// a record storing F (and K) has the run's value as the walk tells it (the
// field's text is the one given), 0 when it has not, NULL when the walk's
// own reading must tell.
class HasValueFunction {
public:
    HasValueFunction(sqlite3* db, const Field* f, const Field* k, const ModifyValue& value)
        : db_(db), f_(f), k_(k), value_(value)
    {
        sqlite3_create_function(db_, kName, k_ ? 2 : 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, call, nullptr, nullptr);
    }
    ~HasValueFunction() { sqlite3_create_function(db_, kName, k_ ? 2 : 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr); }
    HasValueFunction(const HasValueFunction&) = delete;
    HasValueFunction& operator=(const HasValueFunction&) = delete;

private:
    static constexpr const char* kName = "nuva_modify_has";

    static void call(sqlite3_context* context, int, sqlite3_value** argv)
    {
        const auto& self = *static_cast<const HasValueFunction*>(sqlite3_user_data(context));
        const std::optional<bool> has = self.has(argv);
        if (has)
            sqlite3_result_int(context, *has ? 1 : 0);
        else
            sqlite3_result_null(context);
    }

    std::optional<bool> has(sqlite3_value** argv) const
    {
        const bool null = sqlite3_value_type(argv[0]) == SQLITE_NULL;
        if (!k_ && value_.text.isEmpty()) {
            // A stored date or truth value may read as none.
            const FieldType type = f_->dataType();
            if (!null && (type == FieldType::Boolean || type == FieldType::DateTime))
                return std::nullopt;
            return null;
        }
        if (null || f_->storedText(argumentValue(argv[0])) != value_.text)
            return false;
        if (!k_)
            return true;
        switch (sqlite3_value_type(argv[1])) {
        case SQLITE_NULL:
            return false;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(argv[1]) == value_.key;
        default:
            return std::nullopt;
        }
    }

    sqlite3* db_;
    const Field* f_;
    const Field* k_;
    const ModifyValue& value_;
};

QString counted(int changed, int total)
{
    // "из 1 записи", "из 2 записей", "из 21 записи"
    return QStringLiteral("изменено %1 из %2")
        .arg(QString::number(changed), CountText(total, QStringLiteral("записи"), QStringLiteral("записей"),
                                                 QStringLiteral("записей")));
}

} // namespace

bool IsQualitativeFactorField(const QString& fieldName)
{
    static const QRegularExpression re(QStringLiteral("^VID\\d+$"), QRegularExpression::CaseInsensitiveOption);
    return re.match(fieldName).hasMatch();
}

ModifyValue TypedModifyValue(const QString& fieldName, const QString& typed)
{
    return ModifyValue{fieldName, typed.trimmed(), QString(), 0};
}

ModifyValue PickListModifyValue(const QString& fieldName, const QString& keyFieldName,
                                const std::optional<PickListEntry>& entry)
{
    ModifyValue v{fieldName, QString(), keyFieldName, 0};
    if (entry) {
        v.text = entry->text;
        v.key = entry->id;
    }
    return v;
}

ModifyValue KladrModifyValue(const QString& code)
{
    return ModifyValue{QStringLiteral("KLADR"), code.trimmed(), QString(), 0};
}

ModifyValueResult FactorModifyValue(sqlite3* db, const QString& fieldName, const QString& keyFieldName,
                                    const std::optional<qint64>& entryId)
{
    ModifyValueResult r;
    if (!entryId) {
        r.error = QStringLiteral("Выберите из списка значение качественного фактора!!!");
        return r;
    }
    const QVariant code = QueryValue(db, QStringLiteral("SELECT FCode FROM FQValues WHERE ID = ?"), {*entryId});
    if (code.isNull() || !code.isValid()) {
        r.error = QStringLiteral("Отсутствует код для качественного фактора!!!");
        return r;
    }
    r.value = ModifyValue{fieldName, QString::number(*entryId), keyFieldName, code.toLongLong()};
    return r;
}

ModifyValueResult ResolveModifyValue(sqlite3* db, const GroupModifyRequest& request)
{
    using Input = GroupModifyRequest::Input;
    if (request.input == Input::PickList && IsQualitativeFactorField(request.fieldName))
        return FactorModifyValue(db, request.fieldName, request.keyFieldName,
                                 request.entry ? std::optional<qint64>(request.entry->id) : std::nullopt);
    ModifyValueResult r;
    switch (request.input) {
    case Input::Typed:
        r.value = TypedModifyValue(request.fieldName, request.typed);
        break;
    case Input::PickList:
        r.value = PickListModifyValue(request.fieldName, request.keyFieldName, request.entry);
        break;
    case Input::Kladr:
        r.value = KladrModifyValue(request.kladrCode);
        break;
    }
    return r;
}

namespace {

// The walk over the records of the copy: each record given the value and
// checked and written, the refusals counted and written to the protocol,
// the run stopped by a write that fails or by the user. A dataset with
// record rules is walked reading only the fields the rules and the value
// need, each record checked by the rules and written by one statement; any
// other dataset record by record through its whole post.
class CopyWalk {
public:
    CopyWalk(DataSet& ds, const ModifyValue& value, Field* f, Field* k,
             const std::optional<DataSet::RecordRules>& rules, Feedback* feedback, const std::function<void()>& onChunk,
             GroupModifyResult& result)
        : ds_(ds), value_(value), f_(f), k_(k), rules_(rules), feedback_(feedback), onChunk_(onChunk), result_(result),
          watch_(ds), bulk_(ds)
    { }

    // Every record; throws when setting a value, moving or writing fails
    // as a whole.
    void run()
    {
        try {
            if (!rules_)
                walkWhole();
            else if (!writeByStatements())
                walkPartially();
        } catch (...) {
            walk_ = nullptr;
            throw;
        }
    }

    // Why the run stopped (Stopped).
    QString stopError;

private:
    // The records by statements over chunks of their keys, in the order of
    // keys, where the record rules are said in SQL: the records they hold
    // for get the value, those that have it are passed over. False when the
    // records cannot be written so, or when a chunk holds a record that
    // needs the rules' own check (before that chunk is written): the walk
    // then goes on from there (walkFrom).
    bool writeByStatements()
    {
        const QString passes = rules_->check || rules_->write ? rules_->passesSql : QStringLiteral("1");
        if (passes.isEmpty() || readByRules(f_) || readByRules(k_))
            return false;
        std::vector<std::pair<const Field*, QVariant>> values;
        if (!storedValues(values))
            return false;
        const std::optional<DataSet::KeyedWrite> w = ds_.keyedWrite(values);
        if (!w)
            return false;
        sqlite3* db = SqliteHandle(ds_.database());
        RegisterRuleFunctions(db);
        const HasValueFunction hasFunction(db, f_, k_, value_);
        ChunkStatements st(db, *w, hasValueText(w->columns), passes, values);
        const std::vector<qint64>& keys = w->keys;
        if (!goOn(0))
            return true;
        for (size_t from = 0; from < keys.size(); from += size_t(GroupModify::kChunkRows)) {
            const size_t end = std::min(keys.size(), from + size_t(GroupModify::kChunkRows));
            bool needsCheck = false;
            try {
                needsCheck = st.needsCheck(keys, from, end);
            } catch (const DatabaseError&) {
                if (canceled())
                    return true;
                throw; // a read that fails fails the run, as a move of the walk does
            }
            if (needsCheck) {
                walkFrom_ = keys[from];
                return false;
            }
            try {
                result_.changed += st.write(keys, from, end);
            } catch (const DatabaseError&) {
                if (canceled())
                    return true;
                // The chunk's statement failed as a whole: record by record
                // up to the failing one.
                if (!writeEach(st, keys, from, end))
                    return true;
            }
            if (!goOn(int(end)))
                return true;
        }
        return true;
    }

    // Whether a record storing the written columns has the value, in SQL:
    // a text field's stored text is its text (SQLite orders every text
    // after '' and before every blob); any other reading is the field's
    // own (nuva_modify_has).
    QString hasValueText(const QStringList& columns) const
    {
        const QString function = QStringLiteral("nuva_modify_has(") + columns.join(QStringLiteral(", ")) + u')';
        const FieldType type = f_->dataType();
        if (k_ || value_.text.isEmpty() || (type != FieldType::Text && type != FieldType::Memo))
            return function;
        return QStringLiteral("CASE WHEN %1 >= '' COLLATE BINARY AND %1 < x'' THEN %1 = ?1 COLLATE BINARY ELSE %2 END")
            .arg(columns[0], function);
    }

    // The statements of the chunks of keys: whether a record of the chunk
    // needs the rules' own check (it lacks the value and they may not hold,
    // or whether it has the value is not told in SQL), and the write of
    // those that lack the value.
    class ChunkStatements {
    public:
        ChunkStatements(sqlite3* db, const DataSet::KeyedWrite& w, const QString& has, const QString& passes,
                        const std::vector<std::pair<const Field*, QVariant>>& values)
        {
            QStringList marks;
            for (int i = 0; i < GroupModify::kChunkRows; ++i)
                marks << QStringLiteral("?%1").arg(i + 3);
            const QString list = w.keyColumn + QStringLiteral(" IN (") + marks.join(u',') + u')';
            const QString range = w.keyColumn + QStringLiteral(" BETWEEN ?3 AND ?4");
            // The records that need the check times kNeedsCheck plus those
            // that have the value, in one sum.
            const QString needs = QString::number(kNeedsCheck);
            const QString select = QStringLiteral("SELECT total(CASE ") + has
                + QStringLiteral(" WHEN 1 THEN 1 WHEN 0 THEN CASE WHEN (") + passes + QStringLiteral(") AND ")
                + w.required + QStringLiteral(" THEN 0 ELSE ") + needs + QStringLiteral(" END ELSE ") + needs
                + QStringLiteral(" END) FROM ") + w.table + QStringLiteral(" WHERE ");
            QString update = QStringLiteral("UPDATE ") + w.table + QStringLiteral(" SET ") + w.columns[0]
                + QStringLiteral(" = ?1");
            if (w.columns.size() > 1)
                update += QStringLiteral(", ") + w.columns[1] + QStringLiteral(" = ?2");
            update += QStringLiteral(" WHERE ");
            const QString lacking = QStringLiteral(" AND ") + has + QStringLiteral(" = 0");
            selectList_.emplace(db, select + list);
            selectRange_.emplace(db, select + range);
            writeList_.emplace(db, update + list);
            writeRange_.emplace(db, update + range);
            writeLackingList_.emplace(db, update + list + lacking);
            writeLackingRange_.emplace(db, update + range + lacking);
            writeOne_.emplace(db, update + w.keyColumn + QStringLiteral(" = ?3") + lacking);
            for (auto* st : {&*selectList_, &*selectRange_, &*writeList_, &*writeRange_, &*writeLackingList_,
                             &*writeLackingRange_, &*writeOne_})
                for (size_t i = 0; i < values.size(); ++i)
                    st->bind(int(i) + 1, values[i].second);
        }

        // Whether a record of keys[from, end) needs the rules' own check.
        bool needsCheck(const std::vector<qint64>& keys, size_t from, size_t end)
        {
            SqlStatement& st = bindKeys(*selectList_, *selectRange_, keys.data() + from, end - from);
            st.step();
            const qint64 sum = sqlite3_column_int64(st.handle(), 0);
            st.reset();
            having_ = sum % kNeedsCheck;
            return sum >= kNeedsCheck;
        }

        // Writes the records of keys[from, end) that lack the value (after
        // needsCheck of the same keys); the records written.
        int write(const std::vector<qint64>& keys, size_t from, size_t end)
        {
            if (having_ == 0)
                return bindKeys(*writeList_, *writeRange_, keys.data() + from, end - from).exec();
            return bindKeys(*writeLackingList_, *writeLackingRange_, keys.data() + from, end - from).exec();
        }
        int writeOne(qint64 key)
        {
            sqlite3_bind_int64(writeOne_->handle(), 3, key);
            return writeOne_->exec();
        }

    private:
        // Keys that follow on are bound as their range, others as a list
        // (the last one repeated).
        static SqlStatement& bindKeys(SqlStatement& list, SqlStatement& range, const qint64* keys, size_t count)
        {
            if (keys[count - 1] - keys[0] == qint64(count) - 1) {
                sqlite3_bind_int64(range.handle(), 3, keys[0]);
                sqlite3_bind_int64(range.handle(), 4, keys[count - 1]);
                return range;
            }
            for (int i = 0; i < GroupModify::kChunkRows; ++i)
                sqlite3_bind_int64(list.handle(), i + 3, keys[std::min(size_t(i), count - 1)]);
            return list;
        }

        static constexpr qint64 kNeedsCheck = 1 << 20; // more than the records of a chunk
        std::optional<SqlStatement> selectList_, selectRange_, writeList_, writeRange_, writeLackingList_,
            writeLackingRange_, writeOne_;
        qint64 having_ = 0; // records of the chunk that have the value
    };

    // The records of keys[from, end) one statement each; false (the run
    // stopped) at the first that fails.
    bool writeEach(ChunkStatements& st, const std::vector<qint64>& keys, size_t from, size_t end)
    {
        for (size_t i = from; i < end; ++i) {
            try {
                result_.changed += st.writeOne(keys[i]);
            } catch (const DatabaseError& e) {
                if (!canceled())
                    stop(e.text);
                return false;
            }
        }
        return true;
    }

    // Whether the check of the record rules reads a field the run writes.
    bool readByRules(const Field* x) const
    {
        return x && rules_->fields.contains(x->fieldName(), Qt::CaseInsensitive);
    }

    // The values the fields take as the walk sets them (setValue); false
    // when the field refuses them: the walk then meets the refusal where it
    // would.
    bool storedValues(std::vector<std::pair<const Field*, QVariant>>& values) const
    {
        if (f_->readOnly())
            return false;
        try {
            const QVariant typed = k_ || !value_.text.isEmpty() ? f_->typedValue(value_.text) : QVariant();
            values.emplace_back(f_, f_->toStorage(typed));
            if (k_)
                values.emplace_back(k_, k_->toStorage(QVariant(qlonglong(value_.key))));
        } catch (const DatabaseError&) {
            return false;
        }
        return true;
    }

    bool canceled()
    {
        if (!feedback_ || !feedback_->IsCanceled())
            return false;
        result_.status = GroupModifyResult::Canceled;
        return true;
    }

    void walkPartially()
    {
        // The records in the order of their keys; writes of records that
        // follow one another may be joined when the checks read nothing but
        // the record.
        DataSet::PartialWalk partial(ds_,
                                     rules_->fields + QStringList{f_->fieldName(), k_ ? k_->fieldName() : QString()},
                                     !rules_->check || rules_->checkReadsRecordOnly);
        walk_ = &partial;
        int done = 0;
        if (goOn(done))
            while (partial.next()) {
                if (ds_.bookmark().key < walkFrom_) { // written by statements
                    ++done;
                    continue;
                }
                if (!modifyRecord(partial.row()) || !goOn(++done))
                    break;
            }
        if (result_.status != GroupModifyResult::Stopped)
            flushHeld();
        walk_ = nullptr;
    }

    void walkWhole()
    {
        ds_.first();
        for (int i = 0; i < result_.total && goOn(i); ++i) {
            if (i > 0)
                ds_.next();
            if (!modifyRecord(i))
                break;
        }
    }

    void stop(const QString& error)
    {
        result_.status = GroupModifyResult::Stopped;
        stopError = WriteErrorText(error);
    }

    // Writes held by the walk go now; a failure among them stops the run at
    // the failing record (those after it were not written either).
    void flushHeld()
    {
        if (!walk_)
            return;
        try {
            walk_->flush();
        } catch (const DataSet::PartialWalk::HeldWriteError& e) {
            result_.changed -= e.unwritten;
            stop(e.text);
        }
    }

    void refuse(int row, const QString& why)
    {
        ds_.cancel();
        ++result_.refused;
        if (feedback_ && !why.isEmpty())
            feedback_->AddProtocolLine(QStringLiteral("Запись %1: %2").arg(QString::number(row + 1), why));
    }

    bool hasValue() const
    {
        if (k_)
            return !f_->isNull() && f_->text() == value_.text && !k_->isNull() && k_->asLargeInt() == value_.key;
        if (value_.text.isEmpty())
            return f_->isNull();
        return f_->text() == value_.text;
    }

    void setValue()
    {
        ds_.edit();
        if (k_) {
            f_->setText(value_.text);
            k_->setValue(value_.key);
        } else if (value_.text.isEmpty()) {
            f_->clear();
        } else {
            f_->setText(value_.text);
        }
    }

    // One record: its value set and posted unless it has it already; false
    // stops the run.
    bool modifyRecord(int row)
    {
        ++result_.walked;
        if (hasValue())
            return true;
        setValue();
        return walk_ ? checkAndWrite(row) : postWhole(row);
    }

    // The record rules' check and the record's one statement.
    bool checkAndWrite(int row)
    {
        try {
            if (rules_->check)
                rules_->check(ds_);
        } catch (const AbortOperation&) {
            refuse(row, QString());
            return true;
        } catch (const DataSet::FieldNotRead&) {
            throw; // no refusal: the run cannot go on
        } catch (const DatabaseError& e) {
            refuse(row, e.text);
            return true;
        }
        try {
            walk_->write();
            ++result_.changed;
            return true;
        } catch (const DataSet::PartialWalk::HeldWriteError& e) {
            // An earlier record's write, held until now, failed.
            ds_.cancel();
            result_.changed -= e.unwritten;
            stop(e.text);
        } catch (const DatabaseError& e) {
            ds_.cancel();
            flushHeld();
            if (result_.status != GroupModifyResult::Stopped)
                stop(e.text);
        }
        return false;
    }

    // The dataset's whole post: a refusal of its checks skips the record, a
    // failure of the write stops the run.
    bool postWhole(int row)
    {
        watch_.inCheck = false;
        try {
            ds_.post();
            ++result_.changed;
        } catch (const AbortOperation&) {
            refuse(row, QString());
        } catch (const DatabaseError& e) {
            if (!watch_.inCheck) {
                ds_.cancel();
                stop(e.text);
                return false;
            }
            watch_.inCheck = false;
            refuse(row, e.text);
        }
        return true;
    }

    // Between records: progress, and false when the user cancelled.
    bool goOn(int done)
    {
        if (done > 0 && done % GroupModify::kChunkRows == 0) {
            flushHeld();
            if (result_.status == GroupModifyResult::Stopped)
                return false;
            if (feedback_)
                feedback_->SetProgress(done, result_.total);
            if (onChunk_)
                onChunk_();
        }
        if (feedback_ && feedback_->IsCanceled()) {
            result_.status = GroupModifyResult::Canceled;
            return false;
        }
        return true;
    }

    DataSet& ds_;
    const ModifyValue& value_;
    Field* f_;
    Field* k_;
    const std::optional<DataSet::RecordRules>& rules_;
    Feedback* feedback_;
    const std::function<void()>& onChunk_;
    GroupModifyResult& result_;
    CheckWatch watch_;
    // The same few statements for every record: prepared once.
    DataSet::BulkRun bulk_;
    DataSet::PartialWalk* walk_ = nullptr;
    // The first key the walk goes over; the records before it were written
    // by statements.
    qint64 walkFrom_ = std::numeric_limits<qint64>::min();
};

// The closing message of a run that was not refused as a whole.
void describeRun(GroupModifyResult& result, const QString& stopError)
{
    switch (result.status) {
    case GroupModifyResult::Done:
        if (result.refused > 0)
            result.message = QStringLiteral("Модификация закончена: %1; не изменено проверкой записей: %2.")
                                 .arg(counted(result.changed, result.total), QString::number(result.refused));
        break;
    case GroupModifyResult::Canceled:
        result.message = QStringLiteral("Модификация прервана: %1.").arg(counted(result.changed, result.total));
        break;
    case GroupModifyResult::Stopped:
        result.message = QStringLiteral("Модификация остановлена ошибкой: %1.\n%2")
                             .arg(counted(result.changed, result.total), stopError);
        break;
    case GroupModifyResult::Failed:
        break;
    }
}

// The records of the copy changed in the job's transaction, which this
// commits, or rolls back when the run fails as a whole; `written` runs in it
// when any record was written.
GroupModifyResult modifyCopy(DataSet& ds, std::optional<Savepoint>& transaction, const ModifyValue& value,
                             Feedback* feedback, const std::function<void()>& onChunk,
                             const std::function<void(DataSet&, QStringList&)>& written)
{
    GroupModifyResult result;
    Field* f = ds.findField(value.fieldName);
    Field* k = value.keyFieldName.isEmpty() ? nullptr : ds.findField(value.keyFieldName);
    if (!f || (!value.keyFieldName.isEmpty() && !k)) {
        result.status = GroupModifyResult::Failed;
        result.message = QStringLiteral("В таблице нет поля \"%1\".").arg(f ? value.keyFieldName : value.fieldName);
        return result;
    }
    result.total = ds.recordCount();
    if (result.total == 0)
        return result;
    if (feedback)
        feedback->SetProgress(0, result.total);

    // Text handlers of the value's fields may read any field: they need the
    // whole record, and so does a field of the whole post.
    std::optional<DataSet::RecordRules> rules = ds.recordRules();
    auto needsWholePost = [&](const Field* x) {
        return x
            && (x->onGetText || x->onSetText || rules->wholePostFields.contains(x->fieldName(), Qt::CaseInsensitive));
    };
    if (rules && (!ds.canWalkPartially() || needsWholePost(f) || needsWholePost(k)))
        rules.reset();
    QString stopError;
    ds.disableControls();
    // The job's new connection keeps its small page cache: growing it to
    // hold the run's pages costs more than letting them spill to the log.
    {
        CopyWalk walk(ds, value, f, k, rules, feedback, onChunk, result);
        try {
            walk.run();
            if (result.changed > 0 && written) {
                QStringList lines;
                written(ds, lines);
                for (const QString& line : lines)
                    if (feedback)
                        feedback->AddProtocolLine(line);
            }
            transaction->release();
        } catch (const std::exception& e) {
            // Setting a value, moving or committing failed: nothing of the
            // run stays.
            if (ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert)
                ds.cancel();
            transaction.reset(); // rolled back
            const auto* dbError = dynamic_cast<const DatabaseError*>(&e);
            result.status = GroupModifyResult::Failed;
            result.changed = 0;
            result.message = kFailed + u'\n' + WriteErrorText(dbError ? dbError->text : QString::fromUtf8(e.what()));
        }
        stopError = walk.stopError;
    }
    if (feedback)
        feedback->SetProgress(result.total, result.total);
    describeRun(result, stopError);
    ds.enableControls();
    return result;
}

GroupModifyResult failed(const QString& message)
{
    GroupModifyResult r;
    r.status = GroupModifyResult::Failed;
    r.message = message;
    return r;
}

// The job: the copy of the page's dataset opened on the job's connection
// and its records changed.
class GroupModifyJob : public DatabaseJob {
public:
    GroupModifyJob(DataSetDescription description, ModifyValue value, std::function<void()> onChunk,
                   std::function<void(DataSet&, QStringList&)> written)
        : DatabaseJob(description.databasePath), description_(std::move(description)), value_(std::move(value)),
          onChunk_(std::move(onChunk)), written_(std::move(written))
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override
    {
        // The file's write lock is taken before the job reads anything: a
        // connection that has read and must then write fails at once when
        // another program wrote meanwhile, where one that starts writing
        // waits for it. The run writes in this transaction itself: a
        // savepoint within it would copy every page the run changes aside
        // first.
        std::optional<Savepoint> transaction;
        try {
            if (!BeginWriting(transaction, SqliteHandle(db), feedback)) {
                GroupModifyResult canceled; // cancelled while it waited for another copy's lock
                canceled.status = GroupModifyResult::Canceled;
                canceled.message = QStringLiteral("Модификация прервана: ничего не изменено.");
                return JobResult::Canceled(canceled);
            }
        } catch (const DatabaseError& e) {
            const GroupModifyResult result = failed(kFailed + u'\n' + WriteErrorText(e.text));
            return JobResult::Failed(result.message, result);
        }
        DataSet copy(description_.name);
        copy.setConnection(db.connectionName());
        if (description_.keys) { // handed over, not copied
            copy.presetKeys(std::move(*description_.keys));
            description_.keys.reset();
        }
        OpenDescribed(copy, description_);
        // A run that returned early wrote nothing: its transaction is rolled
        // back with it.
        return asJobResult(modifyCopy(copy, transaction, value_, &feedback, onChunk_, written_));
    }

private:
    // The run's outcome as a job's: a cancelled run is Canceled, a run that
    // failed or stopped at a record is Failed, both keeping what was done.
    static JobResult asJobResult(const GroupModifyResult& result)
    {
        switch (result.status) {
        case GroupModifyResult::Done:
            break;
        case GroupModifyResult::Canceled:
            return JobResult::Canceled(result);
        case GroupModifyResult::Stopped:
        case GroupModifyResult::Failed:
            return JobResult::Failed(result.message, result);
        }
        return JobResult::Done(result);
    }

    DataSetDescription description_;
    ModifyValue value_;
    std::function<void()> onChunk_;
    std::function<void(DataSet&, QStringList&)> written_;
};

} // namespace

std::unique_ptr<Job> GroupModify::Prepare(DataSet& ds, const ModifyValue& value)
{
    refusal_ = GroupModifyResult();
    pending_ = false;
    dataSet_ = nullptr;
    finished_ = nullptr;
    if (!ds.isActive())
        return nullptr;
    if (ds.readOnly()) {
        refusal_ = failed(QStringLiteral("Таблица открыта только для чтения: изменять записи нельзя."));
        return nullptr;
    }
    Field* f = ds.findField(value.fieldName);
    if (!f || (!value.keyFieldName.isEmpty() && !ds.findField(value.keyFieldName))) {
        refusal_ = failed(
            QStringLiteral("В таблице нет поля \"%1\".").arg(f ? value.keyFieldName : value.fieldName));
        return nullptr;
    }
    try {
        ds.checkBrowseMode(); // a pending edit of the page first
    } catch (const std::exception& e) {
        const auto* dbError = dynamic_cast<const DatabaseError*>(&e);
        refusal_ = failed(dbError ? dbError->text : QStringLiteral("Текущая запись не сохранена."));
        return nullptr;
    }
    refusal_.total = ds.recordCount();
    if (refusal_.total == 0)
        return nullptr;
    // The checks of a dataset whose handlers stay with their owner go to
    // the job as its record rules; without them the records cannot be
    // changed elsewhere.
    const std::optional<DataSet::RecordRules> rules = ds.recordRules();
    if (ds.ownerBound() && !rules) {
        refusal_ = failed(QStringLiteral("Записи таблицы \"%1\" нельзя изменить группой.").arg(ds.name()));
        return nullptr;
    }
    // A value no record may take is refused once, before any record is
    // read: the value as the field stores it (a text handler's value is the
    // record's to tell) against the conditions of the rules on it alone.
    if (rules && rules->valueRefusal) {
        const Field* k = value.keyFieldName.isEmpty() ? nullptr : ds.findField(value.keyFieldName);
        const std::pair<const Field*, QVariant> given[] = {
            {f, k || !value.text.isEmpty() ? QVariant(value.text) : QVariant()},
            {k, QVariant(qlonglong(value.key))}};
        for (const auto& [field, text] : given) {
            if (!field || field->onSetText)
                continue;
            QVariant stored;
            try {
                stored = field->toStorage(field == f && !text.isNull() ? field->typedValue(text.toString()) : text);
            } catch (const DatabaseError&) {
                continue; // the walk tells the refusal of the text as it always has
            }
            if (const QString why = rules->valueRefusal(field->fieldName(), stored); !why.isEmpty()) {
                refusal_ = failed(QStringLiteral("Записи не изменены: значение «%1» поля «%2» не может принять ни одна "
                                                 "запись. %3")
                                      .arg(field == f ? value.text : QString::number(value.key),
                                           field->displayLabel(), why));
                return nullptr;
            }
        }
    }
    DataSet::RunStart start;
    if (rules && rules->beforeRun) {
        try {
            start = rules->beforeRun(f->fieldName());
        } catch (const AbortOperation&) {
            refusal_ = failed(QString()); // the user declined
            return nullptr;
        } catch (const DatabaseError& e) {
            refusal_ = failed(e.text);
            return nullptr;
        }
    }
    dataSet_ = &ds;
    remembered_ = ds.recNo();
    start_ = NowTDateTime();
    finished_ = start.finished;
    pending_ = true;
    return std::make_unique<GroupModifyJob>(DescribeDataSet(ds), value, onChunk, start.written);
}

GroupModifyResult GroupModify::Finish(const JobResult& jobResult)
{
    if (!pending_)
        return refusal_;
    pending_ = false;
    // Done, Canceled or Failed, the job's run keeps its own account.
    GroupModifyResult result = jobResult.Value<GroupModifyResult>();
    if (!jobResult.Holds<GroupModifyResult>()) {
        // The job stopped before it had changed anything (its connection or
        // the copy's statement failed, or it was cancelled before it began).
        result = failed(kFailed + (jobResult.error.isEmpty() ? QString() : u'\n' + jobResult.error));
        if (jobResult.WasCanceled()) {
            result.status = GroupModifyResult::Canceled;
            result.message = QStringLiteral("Модификация прервана: ничего не изменено.");
        }
        result.total = refusal_.total;
    }
    const int changed = result.status == GroupModifyResult::Failed ? 0 : result.changed;
    if (changed > 0 && writeHistory)
        writeHistory(start_, changed);
    if (finished_)
        finished_(changed);
    finished_ = nullptr;

    // The page's dataset shows what the table holds, at the record it was
    // on: its rows read again where all went as asked, else reopened.
    if (DataSet* ds = dataSet_.data()) {
        try {
            if (result.status == GroupModifyResult::Done && result.refused == 0) {
                ds->refreshRows();
            } else {
                ds->reopen();
            }
            if (remembered_ > 0 && remembered_ <= ds->recordCount())
                ds->setRecNo(remembered_);
        } catch (const AbortOperation&) {
            // The read cut short by a cancel (the program ending) says nothing.
        } catch (const std::exception& e) {
            result.message += (result.message.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromUtf8(e.what());
        }
    }
    dataSet_ = nullptr;
    return result;
}

GroupModifyResult GroupModify::run(DataSet& ds, const ModifyValue& value, Feedback* feedback)
{
    std::unique_ptr<Job> job = Prepare(ds, value);
    if (!job)
        return refusal_;
    return Finish(RunJobAndWait(std::move(job), feedback));
}
