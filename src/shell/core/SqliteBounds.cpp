#include "shell/SqliteBounds.h"
#include "platform/Feedback.h"
#include "platform/RunningJob.h"

#include <algorithm>
#include <sqlite3.h>

int SqliteOpenCanceled(); // nonzero when a cancel of this thread's opens says so

namespace {

// A measure of the schema walks all of it: it is measured when SQLite's
// memory has grown by kMeasureStep since the last measure (a schema being
// read grows it; other statements hardly do), and at the 1st, 2nd, 4th...
// progress call on this thread since its last open (should SQLite not count
// its memory), so that the measures cost no more than the schema's read.
constexpr sqlite3_int64 kMeasureStep = 4 * 1024 * 1024;
thread_local quint64 calls = 0;
thread_local quint64 allCalls = 0; // never set back: the thread's SQL work
thread_local sqlite3_int64 measuredAt = 0; // SQLite's memory at the last measure
thread_local bool schemaTooLarge = false;
// The connection this thread is opening: the running job's cancel stops its
// statements (its first read of the schema) until SqliteOpenEnded; a
// connection once open is stopped by its job's own polls, which keep what
// the job finished.
thread_local const void* opening = nullptr;

// The checks added on this thread, the last added first.
thread_local SqliteProgressCheck* lastCheck = nullptr;
// The cancel of the opens on this thread outside a job, if any.
thread_local const SqliteOpenCancel* openCancel = nullptr;

int boundsProgress(void* handle)
{
    ++allCalls;
    if (handle == opening) {
        if (const Feedback* f = RunningJobFeedback(); f && f->IsCanceled())
            return 1;
        if (SqliteOpenCanceled())
            return 1;
    }
    const sqlite3_int64 memory = sqlite3_memory_used();
    measuredAt = std::min(measuredAt, memory);
    ++calls;
    if ((calls & (calls - 1)) != 0 && memory - measuredAt < kMeasureStep)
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

} // namespace

int SqliteOpenCanceled()
{
    for (const SqliteOpenCancel* c = openCancel; c; c = c->outer_)
        if (c->canceled_ && c->canceled_())
            return 1;
    return 0;
}

SqliteOpenCancel::SqliteOpenCancel(std::function<bool()> canceled) : canceled_(std::move(canceled)), outer_(openCancel)
{
    openCancel = this;
}

SqliteOpenCancel::~SqliteOpenCancel()
{
    openCancel = outer_;
}

quint64 SqliteStepsOnThisThread()
{
    return allCalls * kSqliteProgressOps;
}

void BoundSqliteHandle(sqlite3* handle)
{
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kMaxSqliteValueBytes);
    sqlite3_limit(handle, SQLITE_LIMIT_SQL_LENGTH, kMaxSqliteStatementBytes);
    calls = 0;
    measuredAt = sqlite3_memory_used();
    schemaTooLarge = false;
    opening = handle;
    sqlite3_progress_handler(handle, kSqliteProgressOps, &boundsProgress, handle);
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

SqliteProgressCheck::SqliteProgressCheck(sqlite3* handle, int ops, std::function<bool()> stop)
    : handle_(handle), every_(std::max(1, ops / kSqliteProgressOps)), stop_(std::move(stop)), before_(lastCheck)
{
    lastCheck = this;
    install();
}

SqliteProgressCheck::~SqliteProgressCheck()
{
    // Taken from the thread's checks wherever it stands among them.
    for (SqliteProgressCheck** at = &lastCheck; *at; at = &(*at)->before_)
        if (*at == this) {
            *at = before_;
            break;
        }
    for (SqliteProgressCheck* c = lastCheck; c; c = c->before_)
        if (c->handle_ == handle_) {
            c->install();
            return;
        }
    sqlite3_progress_handler(handle_, kSqliteProgressOps, &boundsProgress, handle_);
}

void SqliteProgressCheck::install()
{
    sqlite3_progress_handler(handle_, kSqliteProgressOps, &SqliteProgressCheck::progress, this);
}

int SqliteProgressCheck::progress(void* self)
{
    auto* check = static_cast<SqliteProgressCheck*>(self);
    if (boundsProgress(check->handle_) != 0)
        return 1;
    for (SqliteProgressCheck* c = check; c; c = c->before_)
        if (c->handle_ == check->handle_ && ++c->calls_ >= c->every_) {
            c->calls_ = 0;
            if (c->stop_())
                return 1;
        }
    return 0;
}
