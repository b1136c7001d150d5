#include "parcels/statistics/DistrictCorrection.h"
#include "platform/NumberFormat.h"

#include <limits>
#include <sqlite3.h>

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredResult.h"

namespace {

QString inList(const QStringList& codes)
{
    QStringList quoted;
    for (const QString& c : codes)
        quoted << QLatin1Char('\'') + QuoteSQLText(c) + QLatin1Char('\'');
    return quoted.join(QStringLiteral(", "));
}

} // namespace

const QStringList& CappedSegmentCodes()
{
    static const QStringList codes{"01:182", "03:012", "03:093", "06:091", "06:093", "07:041", "07:051"};
    return codes;
}

const QStringList& ReferenceSegmentCodes()
{
    static const QStringList codes{"01:087", "01:088", "01:090", "01:091", "01:092", "01:100", "01:101",
                                   "01:102", "01:110", "01:111", "01:112", "01:122", "01:132", "01:150",
                                   "01:172", "01:180", "01:181", "06:020", "06:021", "06:030", "06:031",
                                   "06:040", "06:050", "06:060", "06:090", "06:092", "06:101", "06:110",
                                   "06:111", "07:012", "07:013", "07:042", "08:010", "08:012", "10:011"};
    return codes;
}

QString CorrectionSumsSql(const CostChainSettings& settings)
{
    const QString from = QStringLiteral("Parcels LEFT JOIN Segments ON Parcels.SegmentID = Segments.ID "
                                        "WHERE Segments.CodeCalcVRI IN (%1) AND Parcels.KLADR >= ?1 AND "
                                        "Parcels.KLADR < ?2")
                             .arg(inList(ReferenceSegmentCodes()));
    // Scaled sums, as the statistics take them: a parcel whose cost is no
    // finite number counts nowhere (the statistics name it), the area is
    // that of the parcels with a cost.
    return QStringLiteral("SELECT %2, %3, COUNT(*) FROM (SELECT *, %4 OR %5 AS Lost FROM (%1 LIMIT -1 OFFSET 0))")
        .arg(CostChainSelect(CostChainShapeFor(CostChainUse::CorrectionSums, settings), settings,
                             {QStringLiteral("Parcels.ID"), QStringLiteral("NUM(Parcels.Area) AS ParcelArea")}, from),
             ScaledSum(QStringLiteral("IIF(Lost, NULL, TotalCost)")),
             ScaledSum(QStringLiteral("IIF(Lost OR TotalCost IS NULL, NULL, ParcelArea)")),
             NonFiniteCondition(QStringLiteral("TotalCost")), NonFiniteCondition(QStringLiteral("TotalSCCost")));
}

QString CorrectionUpdateSql()
{
    return QStringLiteral("UPDATE Parcels SET AvSCCost = ?1 WHERE KLADR >= ?2 AND KLADR < ?3 AND SegmentID IN "
                          "(SELECT ID FROM Segments WHERE CodeCalcVRI IN (%1))")
        .arg(inList(CappedSegmentCodes()));
}

std::pair<QString, QString> KLADRPrefixRange(const QString& prefix)
{
    // U+10FFFF sorts after every character in the bytes of UTF-8.
    return {prefix, prefix + QString::fromUcs4(U"\U0010FFFF")};
}

CorrectionResult RunDistrictCorrection(const QSqlDatabase& db, const Session& session,
                                       const std::vector<StatisticsNode>& nodes, Feedback* feedback)
{
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    CorrectionResult result;
    // The statistics the caps come from and the caps written are of one
    // snapshot: the write transaction is taken before the statistics are read.
    Savepoint transaction(SqliteHandle(db));
    result.statistics = ComputeDistrictStatistics(db, nodes, StatisticsGrouping::Segment, false);
    result.cappedNodes = ApplyDistrictCorrection(db, session, result.statistics, feedback, &result.statistics.messages);
    transaction.release();
    return result;
}

int ApplyDistrictCorrection(const QSqlDatabase& db, const Session& session, const StatisticsTable& uncapped,
                            Feedback* feedback, QStringList* unvalued)
{
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    sqlite3* h = SqliteHandle(db);
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(db, warning);
    SqlStatement sums(h, CorrectionSumsSql(settings));
    SqlStatement update(h, CorrectionUpdateSql());
    Savepoint transaction(h); // within the caller's write transaction, or one of its own
    ExecSql(h, QStringLiteral("UPDATE Parcels SET AvSCCost = NULL WHERE AvSCCost IS NOT NULL"));
    int capped = 0;
    const auto& rows = uncapped.rows;
    const auto canceled = [feedback] { return feedback && feedback->IsCanceled(); };
    for (size_t i = 0; i < rows.size(); ++i) {
        if (canceled())
            return -1; // rolled back
        if (feedback)
            feedback->SetProgress(qint64(i), qint64(rows.size()));
        const DistrictStats& row = rows[i];
        if (row.ownCount == 0)
            continue; // no parcel of its own to cap
        if (row.code.isEmpty()) {
            if (unvalued)
                *unvalued
                    << QStringLiteral("Участки без кода КЛАДР (%1): ограничение УПКС не записано.").arg(row.ownCount);
            continue;
        }
        const auto [low, high] = KLADRPrefixRange(row.code);
        sums.reset();
        sums.bind(1, low);
        sums.bind(2, high);
        if (!sums.step())
            continue;
        const long double cost = FromScaledSum(sums.number(0));
        const long double area = FromScaledSum(sums.number(1));
        const qint64 parcels = sums.int64(2);
        sums.reset(); // the read ends before the write
        if (parcels == 0) { // no parcel of the reference segments: nothing to average
            if (unvalued)
                *unvalued << QStringLiteral("%1: нет эталонных участков, ограничение УПКС не записано.").arg(row.name);
            continue;
        }
        // The mean of finite specific values is finite; a node without the
        // area of a valued parcel gets no cap, and either is named.
        if (!(area > 0.001)) {
            if (unvalued)
                *unvalued << QStringLiteral("%1: у оцененных участков опорных сегментов нет площади, средний УПКС "
                                            "не рассчитан.")
                                 .arg(row.name);
            continue;
        }
        const double mean = double(cost / area);
        if (const std::optional<QString> column = NonFiniteResult({{"AvSCCost", mean}})) {
            if (unvalued)
                *unvalued << NonFiniteResultLine(row.name, *column);
            continue;
        }
        // Six decimals, as the cap has always been stored.
        const double average = ParseNumberC(QString::number(mean, 'f', 6)).value_or(mean);
        update.reset();
        update.bind(1, average);
        update.bind(2, low);
        update.bind(3, high);
        update.exec();
        ++capped;
    }
    if (canceled())
        return -1;
    transaction.release();
    if (feedback)
        feedback->SetProgress(qint64(rows.size()), qint64(rows.size()));
    return capped;
}
