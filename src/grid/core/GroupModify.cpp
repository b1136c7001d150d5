#include "grid/GroupModify.h"

#include <QRegularExpression>
#include <sqlite3.h>

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"

namespace {

constexpr int kRunCacheKb = 64 * 1024;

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

QString counted(int changed, int total)
{
    return QStringLiteral("изменено %1 из %2 записей").arg(changed).arg(total);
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

GroupModifyResult GroupModify::run(DataSet& ds, const ModifyValue& value, Feedback* feedback)
{
    GroupModifyResult result;
    if (!ds.isActive())
        return result;
    if (ds.readOnly()) {
        result.status = GroupModifyResult::Failed;
        result.message = QStringLiteral("Таблица открыта только для чтения: изменять записи нельзя.");
        return result;
    }
    Field* f = ds.findField(value.fieldName);
    Field* k = value.keyFieldName.isEmpty() ? nullptr : ds.findField(value.keyFieldName);
    if (!f || (!value.keyFieldName.isEmpty() && !k)) {
        result.status = GroupModifyResult::Failed;
        result.message = QStringLiteral("В таблице нет поля \"%1\".").arg(f ? value.keyFieldName : value.fieldName);
        return result;
    }
    try {
        ds.checkBrowseMode(); // a pending edit of the page first
    } catch (const std::exception& e) {
        result.status = GroupModifyResult::Failed;
        const auto* dbError = dynamic_cast<const DatabaseError*>(&e);
        result.message = dbError ? dbError->text : QStringLiteral("Текущая запись не сохранена.");
        return result;
    }
    result.total = ds.recordCount();
    if (result.total == 0)
        return result;

    // A dataset with record rules (or without handlers) is walked reading
    // only the fields the rules and the value need, each record checked by
    // the rules and written by one statement; any other dataset record by
    // record through its whole post. Text handlers of the value's fields
    // may read any field: they need the whole record too.
    std::optional<DataSet::RecordRules> rules = ds.recordRules();
    auto needsWholePost = [&](const Field* x) {
        return x
            && (x->onGetText || x->onSetText || rules->wholePostFields.contains(x->fieldName(), Qt::CaseInsensitive));
    };
    if (rules && (!ds.canWalkPartially() || needsWholePost(f) || needsWholePost(k)))
        rules.reset();
    if (rules && rules->beforeRun) {
        try {
            rules->beforeRun();
        } catch (const DatabaseError& e) {
            result.status = GroupModifyResult::Failed;
            result.message = e.text;
            return result;
        }
    }

    const int remembered = ds.recNo();
    const TDateTime start = NowTDateTime();
    sqlite3* db = SqliteHandle(ds.database());
    bool reload = false;
    QString stopError;
    ds.disableControls();
    // The pages a long run dirties stay in memory until the commit instead
    // of spilling to the log file on the way (restored afterwards).
    const QVariant cacheSize = QueryValue(db, QStringLiteral("PRAGMA cache_size"));
    if (cacheSize.toLongLong() > -kRunCacheKb) // a positive size counts pages: small ones
        ExecSql(db, QStringLiteral("PRAGMA cache_size = -%1").arg(kRunCacheKb));
    {
        CheckWatch watch(ds);
        // The same few statements for every record: prepared once.
        DataSet::BulkRun bulk(ds);
        try {
            ExecSql(db, QStringLiteral("SAVEPOINT group_modify"));
        } catch (const DatabaseError& e) {
            ds.enableControls();
            result.status = GroupModifyResult::Failed;
            result.message = kFailed + u'\n' + e.text;
            return result;
        }
        DataSet::PartialWalk* walk = nullptr;
        auto stop = [&](const QString& error) {
            result.status = GroupModifyResult::Stopped;
            stopError = WriteErrorText(error);
            reload = true;
        };
        // Writes held by the walk go now; a failure among them stops the run
        // at the failing record (those after it were not written either).
        auto flushHeld = [&] {
            if (!walk)
                return;
            try {
                walk->flush();
            } catch (const DataSet::PartialWalk::HeldWriteError& e) {
                result.changed -= e.unwritten;
                stop(e.text);
            }
        };
        auto refuse = [&](int row, const QString& why) {
            ds.cancel();
            reload = true;
            ++result.refused;
            if (feedback && !why.isEmpty())
                feedback->AddProtocolLine(QStringLiteral("Запись %1: %2").arg(row + 1).arg(why));
        };
        // One record: its value set and posted unless it has it already;
        // false stops the run.
        auto modifyRecord = [&](int row) {
            bool same;
            if (k)
                same = !f->isNull() && f->text() == value.text && !k->isNull() && k->asLargeInt() == value.key;
            else if (value.text.isEmpty())
                same = f->isNull();
            else
                same = f->text() == value.text;
            if (same)
                return true;
            ds.edit();
            if (k) {
                f->setText(value.text);
                k->setValue(value.key);
            } else if (value.text.isEmpty()) {
                f->clear();
            } else {
                f->setText(value.text);
            }
            if (walk) {
                try {
                    if (rules->check)
                        rules->check(ds);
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
                    walk->write();
                    ++result.changed;
                    return true;
                } catch (const DataSet::PartialWalk::HeldWriteError& e) {
                    // An earlier record's write, held until now, failed.
                    ds.cancel();
                    result.changed -= e.unwritten;
                    stop(e.text);
                } catch (const DatabaseError& e) {
                    ds.cancel();
                    flushHeld();
                    if (result.status != GroupModifyResult::Stopped)
                        stop(e.text);
                }
                return false;
            }
            watch.inCheck = false;
            try {
                ds.post();
                ++result.changed;
            } catch (const AbortOperation&) {
                refuse(row, QString());
            } catch (const DatabaseError& e) {
                if (!watch.inCheck) {
                    ds.cancel();
                    stop(e.text);
                    return false;
                }
                watch.inCheck = false;
                refuse(row, e.text);
            }
            return true;
        };
        // Between records: progress, and false when the user cancelled.
        auto goOn = [&](int done) {
            if (done > 0 && done % kChunkRows == 0) {
                flushHeld();
                if (result.status == GroupModifyResult::Stopped)
                    return false;
                if (feedback)
                    feedback->SetProgress(done, result.total);
                if (onChunk)
                    onChunk();
            }
            if (feedback && feedback->IsCanceled()) {
                result.status = GroupModifyResult::Canceled;
                return false;
            }
            return true;
        };
        try {
            if (rules) {
                // The records in the order of their keys; writes of records
                // that follow one another may be joined when the checks read
                // nothing but the record.
                DataSet::PartialWalk partial(
                    ds, rules->fields + QStringList{f->fieldName(), k ? k->fieldName() : QString()},
                    !rules->check || rules->checkReadsRecordOnly);
                walk = &partial;
                int done = 0;
                if (goOn(done))
                    while (partial.next() && modifyRecord(partial.row()) && goOn(++done)) { }
                if (result.status != GroupModifyResult::Stopped)
                    flushHeld();
                walk = nullptr;
            } else {
                ds.first();
                for (int i = 0; i < result.total && goOn(i); ++i) {
                    if (i > 0)
                        ds.next();
                    if (!modifyRecord(i))
                        break;
                }
            }
            ExecSql(db, QStringLiteral("RELEASE group_modify"));
        } catch (const std::exception& e) {
            walk = nullptr;
            // Setting a value, moving or committing failed: nothing of the
            // run stays.
            if (ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert)
                ds.cancel();
            try {
                ExecSql(db, QStringLiteral("ROLLBACK TO group_modify"));
                ExecSql(db, QStringLiteral("RELEASE group_modify"));
            } catch (const std::exception&) { }
            const auto* dbError = dynamic_cast<const DatabaseError*>(&e);
            result.status = GroupModifyResult::Failed;
            result.changed = 0;
            result.message = kFailed + u'\n' + WriteErrorText(dbError ? dbError->text : QString::fromUtf8(e.what()));
            reload = true;
        }
    }
    ExecSql(db, QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize.toLongLong()));
    if (feedback)
        feedback->SetProgress(result.total, result.total);

    if (result.status != GroupModifyResult::Failed && result.changed > 0) {
        if (writeHistory)
            writeHistory(start, result.changed);
    }
    switch (result.status) {
    case GroupModifyResult::Done:
        if (result.refused > 0)
            result.message = QStringLiteral("Модификация закончена: %1; не изменено проверкой записей: %2.")
                                 .arg(counted(result.changed, result.total))
                                 .arg(result.refused);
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

    // Back to the record the page was on.
    try {
        if (reload)
            ds.reopen();
        if (remembered > 0 && remembered <= ds.recordCount())
            ds.setRecNo(remembered);
    } catch (const std::exception& e) {
        result.message += (result.message.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromUtf8(e.what());
    }
    ds.enableControls();
    return result;
}
