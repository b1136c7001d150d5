#pragma once
// The find dialog's search of a column of a paged list as a job: one pass of
// the list's statement on the job's own connection, nothing sorted, gives
// every row whose text matches; the window thread then only picks the next
// of them from the current row (TableFind::findAmong), and "Найти далее"
// goes on through the same rows while the list's rows stay as they were.
//
//   std::optional<ColumnFindQuery> q = ColumnFindQueryOf(dataSet, field, request); // window thread
//   runner.Start(MakeColumnFindJob(*q), &feedback);
//   ... finished(result):
//   std::vector<int> rows = MatchingRows(*field, request, result.Value<ColumnFindPass>());
//   TableFindResult r = find.findAmong(rows, dataSet.currentRow());
#include <QMetaType>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "grid/TableFind.h"
#include "shell/data/DataSetDescription.h"

class Job;

struct ColumnFindQuery {
    DataSetDescription list; // with the keys of the rows shown, in their order
    QString fieldName; // the column read: the field's own, or the stored key its text is made of
    FindRequest request;
    // The field's text is made of its key (the district of a KLADR code): the
    // job gives the key's distinct values, the window thread makes their
    // texts (MatchingRows).
    bool mapped = false;
};

// What the pass read.
struct ColumnFindPass {
    std::vector<int> rows; // the matching rows, ascending
    // A mapped column: the key's distinct values and each row's among them
    // (-1: a row the pass did not meet).
    QStringList values;
    std::vector<int> valueOfRow;
};
Q_DECLARE_METATYPE(ColumnFindPass)

// The search of the field as a job; nothing where it runs on the window
// thread: a list not paged or not in Browse, one read inside a transaction of
// its connection (another connection would not see its rows), a lookup
// field, a calculated field not made of one stored column. Window thread.
std::optional<ColumnFindQuery> ColumnFindQueryOf(const DataSet& dataSet, const Field* field,
                                                 const FindRequest& request);
std::unique_ptr<Job> MakeColumnFindJob(ColumnFindQuery query);
// The matching rows of a finished pass, ascending; a mapped column's texts
// are made here, one per distinct value. Window thread.
std::vector<int> MatchingRows(const Field& field, const FindRequest& request, const ColumnFindPass& pass);
