#include "parcels/ParcelList.h"

#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/CostExpression.h"
#include "shell/data/SqlStatement.h"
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
    const QSqlDatabase db = module.database();
    const int s = ReadLenSCCost(db);
    const int c = ReadLenCost(db);
    const bool kind6FromSpecific = ReadTypeCost6(db) == 1;
    QString complaint;
    QString minimum = BuildTotalCostExpr(module, false, complaint);
    if (minimum.trimmed().isEmpty())
        minimum = QStringLiteral("ServitutCost2");
    if (warning)
        *warning = complaint;

    // SQLite cannot name a column of the same select list, so each step of
    // the chain is one level of nested selects.
    const QString costKinds = kind6FromSpecific ? QStringLiteral("Parcels.CalcNo IN (2, 4, 7)")
                                                : QStringLiteral("Parcels.CalcNo IN (2, 4, 6, 7)");
    const QString flooredCost = QStringLiteral("IIF(Parcels.Cost < 0.000001, 0, Parcels.Cost)");
    const QString specific = QStringLiteral("ROUND(IIF(%1, %2 / Parcels.Area, IIF(Parcels.SCCost < 0.000001, 0, "
                                            "Parcels.SCCost)), %3)")
                                 .arg(costKinds, flooredCost)
                                 .arg(s);
    const QString cost = kind6FromSpecific
        ? QStringLiteral("ROUND(IIF(%1, Parcels.Cost, %2 * Parcels.Area), %3)").arg(costKinds, specific).arg(c)
        : QStringLiteral("ROUND(IIF(%1, %2, IIF(%3 < 0.000001, 0, %3) * Parcels.Area), %4)")
              .arg(costKinds, flooredCost, specific)
              .arg(c);

    QString level = QStringLiteral("SELECT ") + ParcelListPlainColumns().join(QStringLiteral(", "))
        + QStringLiteral(", ROUND(Parcels.AvSCCost, %1) AS AvSCCost, ROUND(Parcels.CurCost, %2) AS CurCost, "
                         "ROUND(ROUND(Parcels.CurCost, %2) / Parcels.Area, %1) AS CurSCCost, ")
              .arg(s)
              .arg(c)
        + specific + QStringLiteral(" AS SCCost2, ") + cost
        + QStringLiteral(" AS Cost2 FROM Parcels LEFT JOIN Segments ON Parcels.SegmentID = Segments.ID");
    const QStringList steps = {
        QStringLiteral("ROUND(IIF(Servitut <> 0, Cost2 + Servitut, IIF(ServitutPercent <> 0, "
                       "Cost2 + Cost2 * ServitutPercent / 100., Cost2)), %1) AS ServitutCost")
            .arg(c),
        QStringLiteral("ROUND(ServitutCost / Area, %1) AS ServitutSCCost").arg(s),
        QStringLiteral("ROUND(IIF(AvSCCost IS NULL, ServitutSCCost, IIF(AvSCCost < ServitutSCCost, AvSCCost, "
                       "ServitutSCCost)), %1) AS ServitutSCCost2, ROUND(IIF(AvSCCost IS NULL, ServitutCost, "
                       "IIF(AvSCCost < ServitutSCCost, AvSCCost * Area, ServitutCost)), %2) AS ServitutCost2")
            .arg(s)
            .arg(c),
        QStringLiteral("ROUND(%1, %2) AS TotalCost").arg(minimum).arg(c),
        QStringLiteral("ROUND(TotalCost / Area, %1) AS TotalSCCost").arg(s),
    };
    for (int i = 0; i < steps.size(); ++i)
        level = QStringLiteral("SELECT c%1.*, %2 FROM (%3) AS c%1").arg(i).arg(steps[i], level);
    return QStringLiteral("SELECT * FROM (") + level + QStringLiteral(") AS Parcels");
}

int DeleteShownParcels(Tdm& module, const QString& pageSql, const QString& operationName)
{
    refuseWithoutRights(module);
    BASE_OPERATION& operation = module.session().currentOperation;
    operation.Start(NowTDateTime());
    sqlite3* db = module.handle();
    int deleted = 0;
    {
        // The rows of the kinds go with their parcel (the schema's cascade).
        Savepoint transaction(db);
        ExecSql(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS DeletedParcels (ID INTEGER PRIMARY KEY)"));
        ExecSql(db, QStringLiteral("DELETE FROM temp.DeletedParcels"));
        ExecSql(db, QStringLiteral("INSERT OR IGNORE INTO temp.DeletedParcels (ID) SELECT ID FROM (") + pageSql + u')');
        deleted = ExecSql(db, QStringLiteral("DELETE FROM Parcels WHERE ID IN (SELECT ID FROM temp.DeletedParcels)"));
        ExecSql(db, QStringLiteral("DELETE FROM temp.DeletedParcels"));
        transaction.release();
    }
    operation.Finish(QString(), operationName, NowTDateTime(), 0, deleted);
    return deleted;
}

void AssignSegment(Tdm& module, qint64 parcelId, qint64 segmentId)
{
    refuseWithoutRights(module);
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
        const qulonglong v = m.captured(i).toULongLong(&ok);
        if (!ok)
            return {};
        parts << QString::number(v);
    }
    return QStringLiteral("https://pkk.rosreestr.ru/#z=16&text=%1&type=1&app=search&opened=1")
        .arg(parts.join(QStringLiteral("%3A")));
}

QString ImportAreaCode(const QString& kladrCode)
{
    if (kladrCode.mid(2, 11) == QLatin1String("00000000000"))
        return {};
    return kladrCode;
}
