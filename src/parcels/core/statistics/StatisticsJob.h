#pragma once
// A calculation of statistics on a connection of its own; its result is the
// table (StatisticsTable, with the tables it read). The calculation's
// statements stop at the cancel; a cancelled calculation keeps nothing (a
// correction rolls back) and its result is Canceled.
#include "parcels/statistics/DistrictStatistics.h"
#include "shell/data/DatabaseJob.h"

#include <functional>

class StatisticsJob : public DatabaseJob {
public:
    using Work = std::function<StatisticsTable(const QSqlDatabase&, Feedback&)>;
    StatisticsJob(const QString& path, Work work) : DatabaseJob(path), work_(std::move(work)) { }

protected:
    JobResult RunOn(QSqlDatabase& db, Feedback& feedback) override;

private:
    Work work_;
};
