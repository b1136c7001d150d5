#include "shell/SqliteBounds.h"
#include "platform/Feedback.h"
#include "platform/RunningJob.h"

#include <algorithm>
#include <sqlite3.h>

namespace {

// A measure of the schema walks all of it: it is measured when SQLite's
// memory has grown by kMeasureStep since the last measure (a schema being
// read grows it; other statements hardly do), and at the 1st, 2nd, 4th...
// progress call on this thread since its last open (should SQLite not count
// its memory), so that the measures cost no more than the schema's read.
constexpr sqlite3_int64 kMeasureStep = 4 * 1024 * 1024;
thread_local quint64 calls = 0;
thread_local sqlite3_int64 measuredAt = 0; // SQLite's memory at the last measure
thread_local bool schemaTooLarge = false;
// The connection this thread is opening: the running job's cancel stops its
// statements (its first read of the schema) until SqliteOpenEnded; a
// connection once open is stopped by its job's own polls, which keep what
// the job finished.
thread_local const void* opening = nullptr;

} // namespace

int SqliteBoundsProgress(void* handle)
{
    if (const Feedback* f = RunningJobFeedback(); f && handle == opening && f->IsCanceled())
        return 1;
    const sqlite3_int64 memory = sqlite3_memory_used();
    measuredAt = std::min(measuredAt, memory);
    if ((++calls & (calls - 1)) != 0 && memory - measuredAt < kMeasureStep)
        return 0;
    measuredAt = memory;
    int used = 0, highest = 0;
    if (sqlite3_db_status(static_cast<sqlite3*>(handle), SQLITE_DBSTATUS_SCHEMA_USED, &used, &highest, 0)
            == SQLITE_OK
        && used > kMaxSqliteSchemaBytes) {
        schemaTooLarge = true;
        return 1;
    }
    return 0;
}

void BoundSqliteHandle(sqlite3* handle)
{
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kMaxSqliteValueBytes);
    sqlite3_limit(handle, SQLITE_LIMIT_SQL_LENGTH, kMaxSqliteStatementBytes);
    calls = 0;
    measuredAt = sqlite3_memory_used();
    schemaTooLarge = false;
    opening = handle;
    sqlite3_progress_handler(handle, kSqliteProgressOps, &SqliteBoundsProgress, handle);
}

QString SqliteBoundsStop()
{
    return schemaTooLarge ? QStringLiteral("схема базы данных (описание её таблиц) больше %1 МБ")
                                .arg(kMaxSqliteSchemaBytes / (1024 * 1024))
                          : QString();
}

void SqliteOpenEnded(sqlite3* handle)
{
    if (opening == handle)
        opening = nullptr;
}
