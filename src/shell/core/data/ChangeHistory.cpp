/*
 * Converts between QDateTime and day numbers, and turns the collected operation record into a row
 * of adtLogs. Finish completes the record and calls WriteLogRow, which looks up the ids of object
 * and operation and posts the row. When the writing has to wait, for the module's thread or for a
 * write lock, a copy of the record travels on and the original is cleared at once for the next
 * operation. Rows reported by jobs take the same way through Finish.
 */
#include "shell/data/ChangeHistory.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <cmath>

#include "platform/Job.h"
#include "platform/TextLength.h"
#include "shell/data/DataSet.h"
#include "shell/data/Session.h"
#include "shell/data/Tdm.h"
#include "shell/WriteLock.h"

namespace {

// How soon a row another copy's write lock kept out is written again.
constexpr int kHistoryRetryMs = 2000;

const QDateTime& epoch()
{
    static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0));
    return e;
}

} // namespace

TDateTime DateTimeToTDateTime(const QDateTime& dt)
{
    // An invalid time becomes 0, the history's "not set", which WriteLogRow treats as an
    // incomplete record.
    if (!dt.isValid())
        return 0;
    // Keeps date and time as they read and drops their time zone, so a UTC value is not converted
    // to local time first.
    const QDateTime local(dt.date(), dt.time());
    return double(epoch().msecsTo(local)) / 86400000.0;
}

QDateTime TDateTimeToDateTime(TDateTime t)
{
    // Rounds to the nearest millisecond, because a fraction of a day is seldom exact in a double
    // and cutting it off could lose one.
    return epoch().addMSecs(qint64(std::llround(t * 86400000.0)));
}

TDateTime NowTDateTime()
{
    // The local time is worked out once a minute (it consults the time zone
    // files); within the minute the clock's milliseconds are added to it.
    thread_local qint64 minuteStart = -1;
    // Kept per thread, so no lock is needed. The start value -1 is no multiple of 60000 and so
    // forces the calculation at the first call.
    thread_local TDateTime minuteValue = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At 125000 ms the minute starts at 120000 and the remaining 5000 ms are added as 5000 /
    // 86400000 of a day. A change of the local offset is noticed when the next minute begins.
    const qint64 minute = now - now % 60000;
    if (minute != minuteStart) {
        minuteValue = DateTimeToTDateTime(QDateTime::fromMSecsSinceEpoch(minute));
        minuteStart = minute;
    }
    return minuteValue + double(now - minute) / 86400000.0;
}

QString HistoryName(const QString& name)
{
    return LeftCharacters(name, 29);
}

// Leaves the names alone, so names set beforehand are still there when Finish is called with empty
// ones.
void BASE_OPERATION::Start(TDateTime time)
{
    StartTime = time;
    Count = 0;
    EndTime = 0;
}

// An empty name, or a start time of 0.1 or less, keeps what the record holds; a missing end time
// means now. The count always replaces the one collected. The object name is put back afterwards,
// while a given operation name stays.
void BASE_OPERATION::Finish(const QString& objectName, const QString& operationName, TDateTime endTime,
                            TDateTime startTime, int count)
{
    const QString remembered = ObjectName;
    if (!objectName.isEmpty())
        ObjectName = objectName;
    if (!operationName.isEmpty())
        OperationName = operationName;
    if (startTime > 0.1)
        StartTime = startTime;
    Count = count;
    EndTime = endTime > 0.1 ? endTime : NowTDateTime();
    // Must come before the object name is restored, since the row is written from the record's
    // fields.
    WriteLogRow();
    if (!objectName.isEmpty())
        ObjectName = remembered;
}

void BASE_OPERATION::WriteLogRow()
{
    // The row goes through the connection of the data module's thread: a
    // call from another thread hands a copy of the record over to it.
    if (module && QThread::currentThread() != module->thread()) {
        // The queued call runs after this one has returned, when the record may already belong to
        // another operation. The lambda is mutable because WriteLogRow clears the copy.
        BASE_OPERATION copy = *this;
        QMetaObject::invokeMethod(
            module, [copy]() mutable { copy.WriteLogRow(); }, Qt::QueuedConnection);
        StartTime = 0;
        EndTime = 0;
        Count = 0;
        return;
    }
    if (module && module->adtLogs->isActive() && StartTime > 0.001 && EndTime > 0.001 && !ObjectName.isEmpty()
        && !OperationName.isEmpty()) {
        // Compared after a failure: a changed number means the write lock refused the row, so it
        // is retried; otherwise the failure is only logged.
        const quint64 refusedBefore = WriteLockRefusals();
        try {
            const QVariant objectId = module->adtObjects->isActive()
                ? module->adtObjects->lookup(QStringLiteral("ProgName"), {ObjectName}, QStringLiteral("ID"))
                : QVariant();
            const QVariant operationId = module->adtOperations->isActive()
                ? module->adtOperations->lookup(QStringLiteral("ProgName"), {OperationName}, QStringLiteral("ID"))
                : QVariant();
            const qint64 oid = objectId.isNull() ? -1 : objectId.toLongLong();
            const qint64 pid = operationId.isNull() ? -1 : operationId.toLongLong();
            // A name the vocabulary lacks writes no row: say so, the history
            // would otherwise miss the command without a trace.
            if (oid <= 0)
                qWarning().noquote() << "change history row not written: no object" << ObjectName
                                     << "in the vocabulary (Objects)";
            if (pid <= 0)
                qWarning().noquote() << "change history row not written: no operation" << OperationName
                                     << "in the vocabulary (Operations)";
            if (oid > 0 && pid > 0) {
                DataSet* logs = module->adtLogs;
                logs->append();
                try {
                    logs->fieldByName(QStringLiteral("Comp"))->setValue(HistoryName(module->session().computerName));
                    logs->fieldByName(QStringLiteral("CompUser"))
                        ->setValue(HistoryName(module->session().windowsUserName));
                    logs->fieldByName(QStringLiteral("BaseUser"))
                        ->setValue(HistoryName(module->session().programUserName));
                    logs->fieldByName(QStringLiteral("ObjectID"))->setValue(oid);
                    logs->fieldByName(QStringLiteral("OperationID"))->setValue(pid);
                    logs->fieldByName(QStringLiteral("StartTime"))->setValue(TDateTimeToDateTime(StartTime));
                    logs->fieldByName(QStringLiteral("EndTime"))->setValue(TDateTimeToDateTime(EndTime));
                    logs->fieldByName(QStringLiteral("Count"))->setValue(Count);
                    logs->post();
                } catch (...) {
                    // Takes back the appended record so that the dataset is not left in the middle
                    // of an insert, then lets the outer handler choose between retry and log.
                    logs->cancel();
                    throw;
                }
            }
        } catch (const std::exception& e) {
            // Another copy holds the project's write lock: the window thread
            // never waits for it, the row is written again a moment later.
            if (WriteLockRefusals() != refusedBefore) {
                // The copy keeps the operation's own times, so a late row still shows when the
                // work was done. Each refused retry arrives here again and sets the next timer.
                BASE_OPERATION copy = *this;
                QTimer::singleShot(kHistoryRetryMs, module, [copy]() mutable { copy.WriteLogRow(); });
            } else {
                qWarning() << "change history row not written:" << e.what();
            }
        }
    }
    StartTime = 0;
    EndTime = 0;
    Count = 0;
}

void WriteHistoryRow(Tdm& module, const JobHistoryRow& row)
{
    // Finish takes the end before the start; both are doubles, so swapped arguments would compile.
    module.session().currentOperation.Finish(row.object, row.operation, row.end, row.start, row.count);
}

void WriteJobHistory(Tdm& module, const JobResult& result)
{
    for (const JobHistoryRow& row : result.history)
        WriteHistoryRow(module, row);
}
