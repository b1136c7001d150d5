/*
 * Counts the parcels of a segment, words the question before its deletion and deletes it. The
 * count and the deletion are separate transaction jobs; the deletion doesn't use the count, but
 * detaches whichever parcels refer to the segment when it runs.
 */
#include "parcels/Segments.h"

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "shell/data/TransactionJob.h"

int ParcelsOfSegment(Tdm& module, qint64 segmentId, const JobRun& run)
{
    return RunTransactionJob(
        module, QStringLiteral("Подсчёт участков сегмента"),
        [segmentId](const QSqlDatabase& db, QStringList&) {
            return QueryValue(SqliteHandle(db), QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE SegmentID = ?"),
                              {segmentId})
                .toInt();
        },
        run, nullptr, TransactionUse::ReadsOnly);
}

QString SegmentDeleteQuestion(int parcelCount)
{
    if (parcelCount > 0)
        return QStringLiteral(
                   "С удаляемой записью связаны участки: %1 шт.\r\nВы действительно хотите удалить эту запись?")
            .arg(parcelCount);
    return QStringLiteral("Вы действительно хотите удалить выделенную запись?");
}

void DeleteSegment(Tdm& module, qint64 segmentId, const JobRun& run)
{
    // Refused before the job starts, so nothing is written.
    const QString refusal = module.changeRefusal();
    if (!refusal.isEmpty())
        throw DatabaseError(refusal);
    RunTransactionJob(module, QStringLiteral("Удаление сегмента"), [segmentId](const QSqlDatabase& connection, QStringList&) {
        sqlite3* db = SqliteHandle(connection);
        // Detached first and in the same transaction: the parcels stay in the register without a
        // segment, and none refers to a removed row.
        ExecSql(db, QStringLiteral("UPDATE Parcels SET SegmentID = NULL WHERE SegmentID = ?"), {segmentId});
        return ExecSql(db, QStringLiteral("DELETE FROM Segments WHERE ID = ?"), {segmentId});
    }, run);
}
