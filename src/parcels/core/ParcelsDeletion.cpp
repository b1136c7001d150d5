#include "parcels/ParcelsDeletion.h"

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/SqliteBounds.h"
#include "shell/data/DatabaseJob.h"
#include "shell/data/SqlStatement.h"

#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int kChunk = 10000; // parcels deleted between two polls of the cancel
constexpr int kCheckOps = 100000; // steps of a statement between two polls

class ParcelsDeletionJob : public DatabaseJob {
public:
    ParcelsDeletionJob(const QString& path, QString select) : DatabaseJob(path), select_(std::move(select)) { }

protected:
    JobResult RunOn(QSqlDatabase& connection, Feedback& feedback) override
    {
        sqlite3* db = SqliteHandle(connection);
        feedback.SetStatus(QStringLiteral("Удаление земельных участков"));
        // The write lock first: the parcels named are those of the moment
        // it is had, and no other program's change comes between.
        std::optional<Savepoint> transaction;
        if (!BeginWriting(transaction, db, feedback))
            return JobResult::Canceled(0);
        const SqliteProgressCheck cancel(db, kCheckOps, [&feedback] { return feedback.IsCanceled(); });
        // The IDs named, in order, in a table of the job's connection (gone
        // with it); the parcels go a range of them at a time.
        std::vector<qint64> ids;
        try {
            ExecSql(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS DeletedParcels (ID INTEGER PRIMARY KEY)"));
            ExecSql(db, QStringLiteral("DELETE FROM temp.DeletedParcels"));
            ExecSql(db, QStringLiteral("INSERT OR IGNORE INTO temp.DeletedParcels (ID) SELECT ID FROM (") + select_
                            + QStringLiteral(") WHERE ID IS NOT NULL"));
            SqlStatement read(db, QStringLiteral("SELECT ID FROM temp.DeletedParcels ORDER BY ID"));
            while (read.step())
                ids.push_back(read.int64(0));
        } catch (const DatabaseError&) {
            if (feedback.IsCanceled())
                return JobResult::Canceled(0);
            throw;
        }
        const qint64 total = qint64(ids.size());
        SqlStatement remove(db, QStringLiteral("DELETE FROM Parcels WHERE ID IN "
                                               "(SELECT ID FROM temp.DeletedParcels WHERE ID BETWEEN ? AND ?)"));
        int deleted = 0;
        for (qint64 first = 0; first < total; first += kChunk) {
            feedback.SetProgress(first, total);
            if (feedback.IsCanceled())
                return JobResult::Canceled(0); // rolled back with the transaction
            remove.bind(1, ids[size_t(first)]);
            remove.bind(2, ids[size_t(std::min(first + kChunk, total) - 1)]);
            try {
                deleted += remove.exec();
            } catch (const DatabaseError&) {
                if (feedback.IsCanceled())
                    return JobResult::Canceled(0);
                throw;
            }
        }
        transaction->release();
        feedback.SetProgress(total, total);
        return JobResult::Done(deleted);
    }

private:
    QString select_;
};

} // namespace

std::unique_ptr<Job> MakeParcelsDeletionJob(const QString& projectPath, const QString& parcelsSelect)
{
    return std::make_unique<ParcelsDeletionJob>(projectPath, parcelsSelect);
}
