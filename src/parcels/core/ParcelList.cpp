/*
 * Builds the register's list statement and carries out the changes and lookups that go with it.
 * The plain columns and the project's cost settings feed one cost chain, and the statement a page
 * makes of it can come back to the deletion as the set of rows to remove. Both changing commands
 * ask the module for a refusal before they touch data.
 */
#include "parcels/ParcelList.h"

#include "parcels/CostChain.h"
#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/ChangeHistory.h"
#include "parcels/MinimumCost.h"
#include "parcels/ParcelsDeletion.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"
#include "shell/data/Tdm.h"

#include <QRegularExpression>

namespace {

void refuseWithoutRights(const Tdm& module)
{
    const QString refusal = module.changeRefusal();
    if (!refusal.isEmpty())
        throw DatabaseError(refusal);
}

} // namespace

const QStringList& ParcelListPlainColumns()
{
    static const QStringList columns = {
        "Parcels.ID",
        "Parcels.CadastralNo",
        "Parcels.CadastralNo2",
        "Parcels.SegmentID",
        "Parcels.CadastralBlock",
        "Parcels.Category",
        "Parcels.Name",
        "Parcels.Utilization",
        "Parcels.RazrIsp",
        "Parcels.RazrIspDoc",
        "Parcels.Right",
        "Parcels.DateRecord",
        "Parcels.Elaboration",
        "Parcels.Area",
        "Parcels.InnerArea",
        "Parcels.KLADR",
        "Segments.CodeCalcVRI",
        "Segments.NameVRI",
        "Segments.CodeVRI",
        "Parcels.CalcNo",
        "Parcels.Servitut",
        "Parcels.ServitutPercent",
        "Parcels.ServitutNote",
        "Parcels.NameSOD",
        "Parcels.Encumbrances",
        "Parcels.Address",
        "Parcels.Other",
        "Segments.SegmentNo",
        "Parcels.InnerCadastralNos",
        "Parcels.InnerNames",
        "Parcels.InnerDests",
    };
    return columns;
}

QString ParcelListSelect(const Tdm& module, QString* warning)
{
    QString complaint;
    const CostChainSettings settings = ReadCostChainSettings(module.database(), complaint);
    if (warning)
        *warning = complaint;
    const QString chain
        = CostChainSelect(CostChainShapeFor(CostChainUse::ParcelList, settings), settings, ParcelListPlainColumns(),
                          QStringLiteral("Parcels LEFT JOIN Segments ON Parcels.SegmentID = Segments.ID"));
    // The derived table takes the name Parcels again, so an outer condition written as
    // Parcels.Area still resolves, now to the list's own column.
    return QStringLiteral("SELECT * FROM (") + chain + QStringLiteral(") AS Parcels");
}

int DeleteShownParcels(Tdm& module, const QString& pageSql, const QString& operationName,
                       const std::function<JobResult(std::unique_ptr<Job>)>& run)
{
    refuseWithoutRights(module);
    BASE_OPERATION& operation = module.session().currentOperation;
    operation.Start(NowTDateTime());
    // The job gets the project's path and the statement's text rather than this connection; the
    // wrapper picks the column ID, so pageSql must yield one.
    std::unique_ptr<Job> job = MakeParcelsDeletionJob(module.database().databaseName(),
                                                      QStringLiteral("SELECT ID FROM (") + pageSql + u')');
    const JobResult result = run ? run(std::move(job)) : module.jobs().run(std::move(job), QStringLiteral("Удаление земельных участков"));
    if (result.WasCanceled())
        return 0;
    if (!result.Succeeded())
        throw DatabaseError(result.error);
    const int deleted = result.Value<int>();
    // Reached only after success: a cancelled run has returned 0 and a failed one has thrown, so
    // neither gets this far.
    operation.Finish(QString(), operationName, NowTDateTime(), 0, deleted);
    return deleted;
}

void AssignSegment(Tdm& module, qint64 parcelId, qint64 segmentId)
{
    refuseWithoutRights(module);
    // Zero or a negative id is stored as NULL, which the list's LEFT JOIN shows as a parcel with
    // empty segment columns.
    module.ExecuteCommand(QStringLiteral("UPDATE Parcels SET SegmentID = ? WHERE ID = ?"),
                          {segmentId > 0 ? QVariant(segmentId) : QVariant(), parcelId});
}

QString ParcelMapUrl(const QString& cadastralNo)
{
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+):(\\d+):(\\d+):(\\d+)\\s*$"));
    const QRegularExpressionMatch m = number.match(cadastralNo);
    if (!m.hasMatch())
        return {};
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        bool ok = false;
        // Going through a number drops leading zeros: 77:01:0001001:0012 becomes 77, 1, 1001 and
        // 12. A group too large for 64 bits clears ok and gives an empty result.
        const qulonglong v = m.captured(i).toULongLong(&ok);
        if (!ok)
            return {};
        parts << QString::number(v);
    }
    // %3A is the encoded colon. It arrives inside the argument of a single arg() call, so its %3
    // is not taken for a place marker; a further arg() chained here would replace it.
    return QStringLiteral("https://pkk.rosreestr.ru/#z=16&text=%1&type=1&app=search&opened=1")
        .arg(parts.join(QStringLiteral("%3A")));
}

double GetParcelArea(const QSqlDatabase& db, const QString& cadastralNo)
{
    return StoredNumber(QueryValue(SqliteHandle(db),
                                   QStringLiteral("SELECT Area FROM Parcels WHERE CadastralNo = ? LIMIT 1"),
                                   {cadastralNo}))
        .value_or(0);
}

QString ImportAreaCode(const QString& kladrCode)
{
    // With 13 characters, 7700000000000 yields empty and 7700000100000 is kept. A shorter code
    // cannot match the eleven zeros and comes back as it is.
    if (kladrCode.mid(2, 11) == QLatin1String("00000000000"))
        return {};
    return kladrCode;
}
