#include "parcels/Segments.h"

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

int ParcelsOfSegment(const Tdm& module, qint64 segmentId)
{
    return QueryValue(module.handle(), QStringLiteral("SELECT COUNT(*) FROM Parcels WHERE SegmentID = ?"), {segmentId})
        .toInt();
}

QString SegmentDeleteQuestion(int parcelCount)
{
    if (parcelCount > 0)
        return QStringLiteral(
                   "С удаляемой записью связаны участки: %1 шт.\r\nВы действительно хотите удалить эту запись?")
            .arg(parcelCount);
    return QStringLiteral("Вы действительно хотите удалить выделенную запись?");
}

void DeleteSegment(Tdm& module, qint64 segmentId)
{
    const QString refusal = module.changeRefusal();
    if (!refusal.isEmpty())
        throw DatabaseError(refusal);
    sqlite3* db = module.handle();
    Savepoint transaction(db);
    ExecSql(db, QStringLiteral("UPDATE Parcels SET SegmentID = NULL WHERE SegmentID = ?"), {segmentId});
    ExecSql(db, QStringLiteral("DELETE FROM Segments WHERE ID = ?"), {segmentId});
    transaction.release();
}
