#pragma once
// The job that reads the keys of a list (its first open, a new order, filter
// or area over a million parcels) on a connection of its own: the statement runs
// under SQLite's progress handler, so "Отмена" stops it even while SQLite
// sorts, before the first row comes. Its result is the keys
// (std::vector<qint64>) in the statement's order.
#include "shell/data/DataSet.h"
#include "shell/data/DatabaseJob.h"

#include <functional>
#include <memory>
#include <vector>

class KeyReadJob : public DatabaseJob {
public:
    explicit KeyReadJob(DataSet::KeyQuery query);

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    DataSet::KeyQuery query_;
};

// Reads the keys through the job under the program's progress window (the
// runner given); throws AbortOperation when cancelled, DatabaseError when
// the statement fails.
std::vector<qint64> ReadKeysAsJob(const DataSet::KeyQuery& query,
                                  const std::function<JobResult(std::unique_ptr<Job>)>& run);
