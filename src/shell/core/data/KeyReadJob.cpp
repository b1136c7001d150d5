/*
 * Reads the first column of a query as 64-bit keys on the job's read-only connection. RunOn
 * collects the keys and reports a cancel or a database error as a job result; ReadKeysAsJob hands
 * the job to the caller's runner and turns that result back into a return value or an exception.
 */
#include "shell/data/KeyReadJob.h"

#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/data/SqlStatement.h"

#include <sqlite3.h>

// The base is initialised before query_, so the path is read before the query is moved from.
KeyReadJob::KeyReadJob(DataSet::KeyQuery query)
    : DatabaseJob(query.databasePath, OpenMode::ReadOnly), query_(std::move(query))
{ }

JobResult KeyReadJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    sqlite3* handle = SqliteHandle(db);
    feedback.SetStatus(QStringLiteral("Чтение записей списка"));
    feedback.SetProgress(0, 0); // the order is made before the first row
    // Polled by SQLite every few thousand steps: the cancel interrupts the
    // statement.
    const SqliteProgressCheck cancel(handle, 10000, [&feedback] { return feedback.IsCanceled(); });
    std::vector<qint64> keys;
    keys.reserve(size_t(std::max(0, query_.expectedRows)));
    try {
        SqlStatement st(handle, query_.sql);
        for (const auto& [name, value] : query_.params)
            st.bind(name, value);
        sqlite3_stmt* s = st.handle();
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                keys.push_back(sqlite3_column_int64(s, 0));
                // Reports once per 65536 keys. The total is raised to the count when the estimate
                // was too low: with 50000 expected, the first report is 65536 of 65536.
                if ((keys.size() & 0xFFFF) == 0)
                    feedback.SetProgress(qint64(keys.size()), std::max<qint64>(query_.expectedRows, keys.size()));
            } else if (rc == SQLITE_DONE) {
                break;
            } else if (rc == SQLITE_INTERRUPT && feedback.IsCanceled()) {
                return JobResult::Canceled();
            } else {
                st.step(); // raises the error
            }
        }
    } catch (const DatabaseError& e) {
        // An error that arrives once the user has cancelled is reported as the cancel.
        if (feedback.IsCanceled())
            return JobResult::Canceled();
        return JobResult::Failed(e.text);
    }
    // A cancel noticed only after the last row still discards the keys.
    if (feedback.IsCanceled())
        return JobResult::Canceled();
    return JobResult::Done(keys);
}

std::vector<qint64> ReadKeysAsJob(const DataSet::KeyQuery& query,
                                  const std::function<JobResult(std::unique_ptr<Job>)>& run)
{
    const JobResult result = run(std::make_unique<KeyReadJob>(query));
    if (result.WasCanceled())
        throw AbortOperation();
    if (!result.Succeeded())
        throw DatabaseError(result.error);
    return result.Value<std::vector<qint64>>();
}
