#pragma once
// The job that reads the keys of a large list (a new order, filter or area
// over a million parcels) on a connection of its own: the statement runs
// under SQLite's progress handler, so "Отмена" stops it even while SQLite
// sorts, before the first row comes.
#include "shell/data/DataSet.h"
#include "shell/data/DatabaseJob.h"

#include <memory>
#include <vector>

class KeyReadJob : public DatabaseJob {
public:
    KeyReadJob(DataSet::KeyQuery query, std::shared_ptr<std::vector<qint64>> keys);

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    DataSet::KeyQuery query_;
    std::shared_ptr<std::vector<qint64>> keys_;
};

// Reads the keys through the job under the program's progress window (the
// runner given); throws AbortOperation when cancelled, DatabaseError when
// the statement fails.
std::vector<qint64> ReadKeysAsJob(const DataSet::KeyQuery& query,
                                  const std::function<JobResult(std::unique_ptr<Job>)>& run);
