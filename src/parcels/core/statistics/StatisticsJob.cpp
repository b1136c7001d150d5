/*
 * Runs the given calculation on the job's connection, records the tables it read, and turns its
 * outcome into done, canceled or failed.
 */
#include "parcels/statistics/StatisticsJob.h"

#include "platform/Feedback.h"
#include "shell/SqliteBounds.h"
#include "shell/TableWrites.h"

JobResult StatisticsJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    try {
        TablesReadWhile reads(SqliteHandle(db));
        // A statement over every parcel of the region stops at the cancel.
        const SqliteProgressCheck stop(SqliteHandle(db), 1000, [&feedback] { return feedback.IsCanceled(); });
        StatisticsTable table = work_(db, feedback);
        table.tablesRead = reads.tables();
        return feedback.IsCanceled() ? JobResult::Canceled() : JobResult::Done(table);
    } catch (const DatabaseError& e) {
        // A statement stopped by the cancel can end up here as an error, so the cancel is asked
        // about first.
        if (feedback.IsCanceled())
            return JobResult::Canceled();
        return JobResult::Failed(e.text);
    }
}
