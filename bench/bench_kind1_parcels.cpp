// The kind-1 valuation of the region over a project of 1,000,000 parcels.
//
// value: every land-use unit of the region valued as the command "value the
// region" runs it (the check that every soil variety is valued, the units
// of the region, each unit's mean from its soil varieties in one
// transaction and one UPDATE of its kind-1 parcels, the change history's row
// of each unit), through the data module, on a copy of the project whose
// soil varieties all have values (set here when the generated project has
// none: two to four varieties per unit). The baseline is one bare UPDATE of
// Parcels.SCCost and Cost from the same per-unit means computed in one
// GROUP BY, on the same copy. Best of three, interleaved. Checked: the same
// parcels valued with the same values, one history row per unit; else
// error= and a non-zero exit.
#include "BenchDomains.h"
#include "ParcelsPageBench.h"
#include "ProjectGenerator.h"
#include "parcels/kind1/Kind1Valuation.h"
#include "shell/Database.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/Confirmations.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Soil varieties with values for every unit that has none.
void addSoilValues(sqlite3* db)
{
    if (QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE SCCost > 0")).toLongLong() > 0)
        return;
    ExecSql(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
    Savepoint transaction(db);
    SqlStatement zors(db, QStringLiteral("SELECT ID FROM Zors ORDER BY ID"));
    std::vector<qint64> ids;
    while (zors.step())
        ids.push_back(zors.int64(0));
    for (qint64 id : ids)
        for (int v = 0; v < 2 + int(id % 3); ++v)
            ExecSql(db,
                    QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, SCCost) "
                                   "VALUES (?, ?, 1, ?, ?)"),
                    {id, v + 1, 10.0 + double((id * 7 + v * 13) % 90), 5000.0 + double((id * 131 + v * 977) % 40000)});
    transaction.release();
    ExecSql(db, QStringLiteral("PRAGMA foreign_keys = ON"));
}

// The same means in one GROUP BY, written by one UPDATE.
const char* kBaseline = "UPDATE Parcels SET SCCost = m.Value, Cost = m.Value * Parcels.Area "
                        "FROM (SELECT Type1.ParcelID AS ParcelID, u.Value AS Value FROM Type1 JOIN "
                        "(SELECT ZorID, ROUND(TOTAL(Area * SCCost) / TOTAL(Area) * 0.0001, 6) AS Value "
                        "FROM ZorPochvy GROUP BY ZorID) AS u ON u.ZorID = Type1.ZorID) AS m "
                        "WHERE Parcels.ID = m.ParcelID";

} // namespace

int main(int argc, char** argv)
{
    RegisterProgramDomains();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString project = bench::GeneratedProject();
    const QString path = QFileInfo(project).absolutePath() + QStringLiteral("/kind1-valuation.nuva");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (!QFile::copy(project, path)) {
        std::printf("error=copy not made\n");
        return 1;
    }
    double valueMs = 1e300, baselineMs = 1e300;
    int units = 0, parcels = 0, baselineParcels = 0, historyRows = 0;
    double differing = -1;
    QStringList errors;
    {
        Tdm module;
        if (!bench::OpenProject(module, path))
            return 1;
        module.session().currentOperation.ObjectName = QStringLiteral("aType1Calc");
        sqlite3* db = module.handle();
        addSoilValues(db);
        QStringList areas;
        SqlStatement codes(db, QStringLiteral("SELECT DISTINCT KLADR FROM Zors ORDER BY KLADR"));
        while (codes.step())
            areas << codes.value(0).toString();
        const QString history = QStringLiteral("SELECT count(*) FROM Logs");
        for (int round = 0; round < 3; ++round) {
            ExecSql(db,
                    QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE ID IN "
                                   "(SELECT ParcelID FROM Type1)"));
            const int logsBefore = QueryValue(db, history).toInt();
            QElapsedTimer t;
            t.start();
            if (!AllSoilsCalculated(db, -1)) {
                std::printf("error=a soil variety is not valued\n");
                return 1;
            }
            const std::vector<Kind1Unit> plan = Kind1RegionUnits(db, areas);
            const Kind1RunOutcome run
                = ValueKind1Units(module.session(), db, plan, nullptr, [&module](const Kind1Unit&, TDateTime s, TDateTime e) {
                      WriteHistoryRow(module, {QString(), HistoryOp::CalcSpecificCost, s, e, 1});
                  });
            valueMs = std::min(valueMs, elapsedMs(t));
            if (!run.error.isEmpty()) {
                std::printf("error=%s\n", run.error.toUtf8().constData());
                return 1;
            }
            units = run.valued;
            parcels = run.parcels;
            historyRows = QueryValue(db, history).toInt() - logsBefore;
            ExecSql(db, QStringLiteral("DROP TABLE IF EXISTS temp.Valued"));
            ExecSql(db,
                    QStringLiteral("CREATE TEMP TABLE Valued AS SELECT ID, SCCost FROM Parcels "
                                   "WHERE ID IN (SELECT ParcelID FROM Type1)"));

            t.restart();
            baselineParcels = ExecSql(db, QString::fromLatin1(kBaseline));
            baselineMs = std::min(baselineMs, elapsedMs(t));
            differing = QueryValue(db,
                                   QStringLiteral("SELECT COUNT(*) FROM temp.Valued JOIN Parcels USING (ID) "
                                                  "WHERE Valued.SCCost IS NULL OR Parcels.SCCost IS NULL "
                                                  "OR ABS(Valued.SCCost - Parcels.SCCost) > 1e-9"))
                            .toDouble();
            if (units <= 0 || parcels != baselineParcels || differing != 0 || historyRows != units)
                errors << QStringLiteral("%1 units, %2 parcels valued (the baseline %3), %4 values differ, "
                                         "%5 history rows")
                              .arg(units)
                              .arg(parcels)
                              .arg(baselineParcels)
                              .arg(differing)
                              .arg(historyRows);
        }
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    std::printf("kind1_units=%d\nkind1_parcels=%d\nkind1_baseline_parcels=%d\nkind1_values_differing=%.0f\n", units,
                parcels, baselineParcels, differing);
    std::printf("kind1_history_rows=%d\n", historyRows);
    std::printf("kind1_value_ms=%.1f\nkind1_baseline_ms=%.1f\nkind1_ratio=%.2f\n", valueMs, baselineMs,
                valueMs / baselineMs);
    return bench::ReportErrors(errors);
}
