/*
 * Searches one column of a list away from the window thread, in three steps. ColumnFindQueryOf
 * decides whether the column can be read on another connection and describes the read; the job
 * scans it read-only into a ColumnFindPass; MatchingRows turns that pass into row numbers. A plain
 * column is matched during the scan, while a mapped one only has its distinct keys collected there
 * and is matched in the last step.
 */
#include "grid/FindJob.h"

#include <QHash>
#include <algorithm>
#include <sqlite3.h>

#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/data/DatabaseJob.h"

namespace {

constexpr int kPollRows = 4096; // rows between two looks at the cancel

class ColumnFindJob : public DatabaseJob {
public:
    // The base class is initialised before query_, so the path is read before the query is moved
    // from.
    explicit ColumnFindJob(ColumnFindQuery query)
        : DatabaseJob(query.list.databasePath, OpenMode::ReadOnly), query_(std::move(query))
    { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override
    {
        // The number of keys is the number of rows shown; it sizes valueOfRow, which the scan
        // indexes by row.
        const int count = query_.list.keys ? int(query_.list.keys->size()) : 0;
        feedback.SetProgress(0, count);
        // A statement that gives no row for long (a filter over many rows)
        // stops at the cancel too.
        const SqliteProgressCheck cancel(SqliteHandle(db), 10000, [&feedback] { return feedback.IsCanceled(); });
        TableFind match;
        match.setRequest(query_.request);
        ColumnFindPass pass;
        QHash<QString, int> valueAt;
        if (query_.mapped)
            pass.valueOfRow.assign(size_t(count), -1);
        int visited = 0;
        bool canceled = false;
        try {
            DataSet list(query_.list.name);
            list.setConnection(db.connectionName());
            OpenDescribed(list, query_.list);
            const Field* field = list.findField(query_.fieldName);
            if (!field)
                return JobResult::Failed(QStringLiteral("Поиск: в списке нет поля «%1»").arg(query_.fieldName));
            // Returning false from the callback ends the scan.
            list.scanDisplayTextsByKey(field, [&](int row, const QString& text) {
                if (query_.mapped) {
                    auto it = valueAt.constFind(text);
                    // A new value gets the current size of values as its index, just before it is
                    // appended there. Keys A, B, A give values A, B and row entries 0, 1, 0.
                    if (it == valueAt.constEnd()) {
                        it = valueAt.insert(text, int(pass.values.size()));
                        pass.values << text;
                    }
                    pass.valueOfRow[size_t(row)] = *it;
                } else if (match.matches(text)) {
                    pass.rows.push_back(row);
                }
                if (++visited % kPollRows == 0) {
                    feedback.SetProgress(visited, count);
                    if (feedback.IsCanceled()) {
                        // Ending the scan does not end RunOn, so the flag carries the cancel past
                        // it.
                        canceled = true;
                        return false;
                    }
                }
                return true;
            });
        } catch (const DatabaseError& e) {
            // A statement interrupted by the cancel can surface as a database error, so the cancel
            // is asked about first and not reported as a failure.
            if (feedback.IsCanceled())
                return JobResult::Canceled();
            return JobResult::Failed(e.text);
        }
        // Also catches a cancel since the last poll, so an incomplete pass is not handed on as
        // done.
        if (canceled || feedback.IsCanceled())
            return JobResult::Canceled();
        // The scan need not meet the rows in the list's order, but the pass promises them
        // ascending.
        std::sort(pass.rows.begin(), pass.rows.end());
        feedback.SetProgress(count, count);
        return JobResult::Done(pass);
    }

private:
    ColumnFindQuery query_;
};

} // namespace

std::optional<ColumnFindQuery> ColumnFindQueryOf(const DataSet& dataSet, const Field* field,
                                                 const FindRequest& request)
{
    if (!field || field->dataSet() != &dataSet || !dataSet.isActive() || dataSet.state() != DataSetState::Browse)
        return std::nullopt;
    sqlite3* handle = SqliteHandle(dataSet.database());
    // SQLite reports 0 here while a transaction is open on the connection.
    if (!handle || sqlite3_get_autocommit(handle) == 0)
        return std::nullopt;
    ColumnFindQuery query;
    query.request = request;
    if (field->fieldKind() == FieldKind::Data) {
        query.fieldName = field->fieldName();
    } else if (field->fieldKind() == FieldKind::Calculated && field->textOfKey()) {
        // The job reads stored columns only, so the key behind the text must itself be a Data
        // field.
        const Field* key = dataSet.findField(field->keyField());
        if (!key || key->fieldKind() != FieldKind::Data)
            return std::nullopt;
        query.fieldName = key->fieldName();
        query.mapped = true;
    } else {
        return std::nullopt;
    }
    query.list = DescribeDataSet(dataSet);
    // Without keys the rows found could not be placed in the list, and without a path the job has
    // no file to open.
    if (!query.list.keys || query.list.databasePath.isEmpty())
        return std::nullopt;
    return query;
}

std::unique_ptr<Job> MakeColumnFindJob(ColumnFindQuery query)
{
    return std::make_unique<ColumnFindJob>(std::move(query));
}

std::vector<int> MatchingRows(const Field& field, const FindRequest& request, const ColumnFindPass& pass)
{
    // Both are empty for a plain column, whose rows are ready; a mapped pass over no rows ends
    // here too, with an empty result.
    if (pass.values.isEmpty() && pass.valueOfRow.empty())
        return pass.rows;
    TableFind match;
    match.setRequest(request);
    std::vector<char> matches;
    matches.reserve(size_t(pass.values.size()));
    for (const QString& value : pass.values)
        matches.push_back(match.matches(field.textOfKey()(value)));
    std::vector<int> rows;
    for (size_t row = 0; row < pass.valueOfRow.size(); ++row) {
        const int value = pass.valueOfRow[row];
        // The sign is tested before the index is used. Entries 0, 1, -1, 0 with only value 0
        // matching give rows 0 and 3, already ascending.
        if (value >= 0 && matches[size_t(value)])
            rows.push_back(int(row));
    }
    return rows;
}
