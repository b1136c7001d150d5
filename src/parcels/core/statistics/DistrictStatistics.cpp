#include "parcels/statistics/DistrictStatistics.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cfenv>
#include <cmath>

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

constexpr double kLeastArea = 0.001;

// What one node (or the region) gathers for one group: sums of finite
// values kept as long doubles, whose range no such sum leaves.
struct Sums {
    double count = 0;
    long double area = 0, cost = 0;
    std::optional<double> least, greatest;

    void add(const GroupFigures& f)
    {
        count += f.count;
        area += f.area;
        cost += f.cost;
        if (f.minimum && (!least || *f.minimum < *least))
            least = f.minimum;
        if (f.maximum && (!greatest || *f.maximum > *greatest))
            greatest = f.maximum;
    }
};

// Total cost over total area, held between the least and the greatest
// specific value of the parcels it averages, rounded; 0 without an area.
double averageOf(const Sums& s, int lenSCCost)
{
    if (!(s.area > kLeastArea))
        return 0;
    double average = double(s.cost / s.area);
    if (s.least && s.greatest && *s.least <= *s.greatest)
        average = std::clamp(average, *s.least, *s.greatest);
    // Finite by construction (a mean of finite specific values); a value
    // that is none has no figure to show.
    return RoundToHalfEven(average, lenSCCost).value_or(0);
}

// The lines naming the parcels of the IDs given, `line` taking the cadastral
// number and the code; past kMaxUnknownCodeLines `rest` counts the others.
QStringList parcelLines(const QSqlDatabase& db, const std::vector<qint64>& parcelIds, const QString& line,
                        const QString& rest)
{
    QStringList lines;
    SqlStatement st(SqliteHandle(db),
                    QStringLiteral("SELECT COALESCE(NULLIF(CadastralNo, ''), CadastralNo2), KLADR FROM Parcels WHERE ID = ?"));
    for (const qint64 id : parcelIds) {
        if (lines.size() == kMaxUnknownCodeLines) {
            lines << rest.arg(qint64(parcelIds.size()) - kMaxUnknownCodeLines);
            break;
        }
        st.reset();
        st.bind(1, id);
        if (st.step())
            lines << line.arg(st.value(0).toString(), st.value(1).toString());
    }
    return lines;
}

DistrictStats emptyRow(const StatisticsNode& node, int groupCount)
{
    DistrictStats row;
    row.name = node.name.left(79);
    row.code = node.code.left(11);
    row.average.assign(groupCount, 0);
    row.minimum.assign(groupCount, 0);
    row.maximum.assign(groupCount, 0);
    row.count.assign(groupCount, 0);
    return row;
}

} // namespace

QString NoCodeRowName()
{
    return QStringLiteral("без кода КЛАДР");
}

QString AverageRuleText()
{
    return QStringLiteral(
        "Средний УПКС — стоимость участков, деленная на их площадь. Считаются только участки, у которых есть "
        "стоимость: площадь еще не оцененных участков в среднее не входит, чтобы оно не выходило за наименьший и "
        "наибольший УПКС. По этому же правилу считается ограничение УПКС по районам (коррекция).");
}

std::optional<double> RoundToHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double factor = std::pow(10.0, decimals);
    const double scaled = value * factor;
    // From 2^52 on a double has no fraction left to round (and the scaled
    // value may have overflowed).
    if (!(std::fabs(scaled) < 4503599627370496.0))
        return value;
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(scaled) / factor;
    std::fesetround(mode);
    return r;
}

QString NonFiniteCondition(const QString& column)
{
    return QStringLiteral("(%1 IS NOT NULL AND NUM(%1) IS NULL)").arg(column);
}

StatisticsTable AccumulateStatistics(const std::vector<StatisticsNode>& nodes, int groupCount, int lenSCCost,
                                     const std::vector<GroupFigures>& figures)
{
    StatisticsTable table;
    table.groupCount = groupCount;
    if (nodes.empty())
        return table;
    QHash<QString, int> byCode;
    table.rows.reserve(nodes.size());
    for (const StatisticsNode& node : nodes) {
        table.rows.push_back(emptyRow(node, groupCount));
        if (!byCode.contains(table.rows.back().code)) // the first node of a code takes its parcels
            byCode.insert(table.rows.back().code, int(table.rows.size()) - 1);
    }

    // The nodes' sums, then (last) those of the parcels without a code.
    const size_t noCode = nodes.size();
    std::vector<std::vector<Sums>> groups(nodes.size() + 1, std::vector<Sums>(groupCount));
    std::vector<Sums> totals(nodes.size() + 1);
    std::vector<Sums> region(groupCount);
    Sums regionTotal;
    QSet<QString> unknown;
    for (const GroupFigures& f : figures) {
        const QString prefix = f.kladr.left(11);
        size_t at = noCode;
        if (!f.kladr.trimmed().isEmpty()) {
            const auto node = byCode.constFind(prefix);
            if (node == byCode.constEnd()) {
                if (!unknown.contains(f.kladr)) {
                    unknown.insert(f.kladr);
                    table.unknownCodes << f.kladr;
                }
                continue;
            }
            at = size_t(*node);
        }
        totals[at].add(f);
        regionTotal.add(f);
        if (f.count == 0)
            continue;
        if (f.group < 1 || f.group > groupCount)
            continue; // no column: the totals only
        groups[at][f.group - 1].add(f);
        region[f.group - 1].add(f);
    }
    if (totals[noCode].count != 0)
        table.rows.push_back(emptyRow({NoCodeRowName(), QString()}, groupCount));

    for (size_t i = 0; i < table.rows.size(); ++i) {
        DistrictStats& row = table.rows[i];
        for (int k = 0; k < groupCount; ++k) {
            const Sums& s = groups[i][k];
            if (s.count == 0)
                continue;
            row.average[k] = averageOf(s, lenSCCost);
            row.minimum[k] = s.least.value_or(0);
            row.maximum[k] = s.greatest.value_or(0);
            row.count[k] = s.count;
        }
        if (totals[i].count != 0) {
            row.nodeCount = totals[i].count;
            if (i != noCode) { // the correction reads a node's own parcels; that row has no code
                row.ownCount = totals[i].count;
                row.ownArea = totals[i].area;
            }
            row.nodeAverage = averageOf(totals[i], lenSCCost);
        }
    }
    DistrictStats& top = table.rows.front();
    for (int k = 0; k < groupCount; ++k) {
        const Sums& s = region[k];
        top.minimum[k] = s.least.value_or(0);
        top.maximum[k] = s.greatest.value_or(0);
        if (s.area > kLeastArea)
            top.average[k] = averageOf(s, lenSCCost);
        top.count[k] = s.count;
    }
    if (regionTotal.count != 0) {
        top.nodeCount = regionTotal.count;
        top.nodeAverage = averageOf(regionTotal, lenSCCost);
    }
    return table;
}

QStringList UnknownCodeLines(const QSqlDatabase& db, const std::vector<qint64>& parcelIds)
{
    return parcelLines(db, parcelIds, QStringLiteral("Статистика некорректная. Обнаружен непонятный КЛАДР участка %1: %2."),
                       QStringLiteral("Статистика некорректная. Ещё участков с непонятным КЛАДР: %1."));
}

QStringList NonFiniteCostLines(const QSqlDatabase& db, const std::vector<qint64>& parcelIds)
{
    return parcelLines(db, parcelIds,
                       QStringLiteral("Участок %1 (КЛАДР %2) не учтен в статистике: его стоимость или УПКС не является "
                                      "конечным числом (переполнение при расчете)."),
                       QStringLiteral("Ещё участков, не учтенных в статистике из-за переполнения: %1."));
}

QString DistrictStatisticsSql(const CostChainSettings& settings, StatisticsGrouping grouping, bool capped)
{
    const bool bySegment = grouping == StatisticsGrouping::Segment;
    const CostChainUse use = !bySegment ? CostChainUse::KindStatistics
        : capped                        ? CostChainUse::DistrictStatistics
                                        : CostChainUse::DistrictStatisticsUncapped;
    const QString group = bySegment ? QStringLiteral("SegmentNo") : QStringLiteral("CalcNo");
    const QStringList columns{
        QStringLiteral("Parcels.ID"), QStringLiteral("NUM(Parcels.Area) AS ParcelArea"), QStringLiteral("Parcels.KLADR"),
        bySegment ? QStringLiteral("Segments.SegmentNo AS SegmentNo") : QStringLiteral("Parcels.CalcNo AS CalcNo")};
    const QString from = bySegment ? QStringLiteral("Parcels LEFT JOIN Segments ON Parcels.SegmentID = Segments.ID")
                                   : QStringLiteral("Parcels");
    // A parcel whose cost or specific value is no finite number counts
    // nowhere (Lost); the area of the average is that of the parcels with a
    // cost. The chain is read as rows of its own (OFFSET 0 keeps SQLite from
    // copying its expressions into every reference to its columns).
    // A segment or kind stored as no whole number is counted in no group;
    // the last column lists its parcels to name them.
    return QStringLiteral("SELECT KLADR, %1, SUM(NOT Lost), %3, MIN(IIF(Lost, NULL, TotalSCCost)), "
                          "MAX(IIF(Lost, NULL, TotalSCCost)), %4, GROUP_CONCAT(IIF(Lost, ID, NULL)), "
                          "IIF(%1 IS NULL OR NUM(%1) = ROUND(NUM(%1)), NULL, GROUP_CONCAT(ID)) "
                          "FROM (SELECT *, %5 OR %6 AS Lost FROM (%2 LIMIT -1 OFFSET 0)) GROUP BY KLADR, %1")
        .arg(group, CostChainSelect(CostChainShapeFor(use, settings), settings, columns, from),
             ScaledSum(QStringLiteral("IIF(Lost OR TotalCost IS NULL, NULL, ParcelArea)")),
             ScaledSum(QStringLiteral("IIF(Lost, NULL, TotalCost)")), NonFiniteCondition(QStringLiteral("TotalCost")),
             NonFiniteCondition(QStringLiteral("TotalSCCost")));
}

StatisticsTable ComputeDistrictStatistics(const QSqlDatabase& db, const std::vector<StatisticsNode>& nodes,
                                          StatisticsGrouping grouping, bool capped, Feedback* feedback)
{
    const int groupCount = grouping == StatisticsGrouping::Segment ? 14 : 7;
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(db, warning);
    if (nodes.empty())
        return AccumulateStatistics(nodes, groupCount, settings.lenSCCost, {});
    if (feedback)
        feedback->SetProgress(1, 3);
    std::vector<GroupFigures> figures;
    std::vector<qint64> lost, badGroup;
    SqlStatement st(SqliteHandle(db), DistrictStatisticsSql(settings, grouping, capped));
    while (st.step()) {
        GroupFigures f;
        f.kladr = st.value(0).toString();
        // A segment or kind stored as no whole number is counted in none
        // (as nothing is), its parcels named.
        const std::optional<double> group = st.number(1);
        f.group = group && *group == std::trunc(*group) ? int(std::clamp(*group, -1.0, double(1 << 20))) : 0;
        if (!st.isNull(8))
            for (const QString& id : st.value(8).toString().split(u','))
                badGroup.push_back(id.toLongLong());
        f.count = double(st.int64(2));
        f.area = FromScaledSum(st.number(3));
        f.minimum = st.number(4);
        f.maximum = st.number(5);
        f.cost = FromScaledSum(st.number(6));
        if (!st.isNull(7))
            for (const QString& id : st.value(7).toString().split(u','))
                lost.push_back(id.toLongLong());
        figures.push_back(std::move(f));
    }
    std::sort(lost.begin(), lost.end());
    if (feedback)
        feedback->SetProgress(2, 3);
    StatisticsTable table = AccumulateStatistics(nodes, groupCount, settings.lenSCCost, figures);
    table.warning = warning;
    if (!table.unknownCodes.isEmpty()) {
        std::vector<qint64> ids;
        SqlStatement parcels(SqliteHandle(db), QStringLiteral("SELECT ID FROM Parcels WHERE KLADR = ? ORDER BY ID"));
        for (const QString& code : table.unknownCodes) {
            parcels.reset();
            parcels.bind(1, code);
            while (parcels.step())
                ids.push_back(parcels.int64(0));
        }
        table.messages = UnknownCodeLines(db, ids);
    }
    table.messages << NonFiniteCostLines(db, lost);
    std::sort(badGroup.begin(), badGroup.end());
    table.messages << parcelLines(
        db, badGroup,
        QStringLiteral("Участок %1 (КЛАДР %2) не учтен в статистике: его %3 не является целым числом.")
            .arg(QStringLiteral("%1"), QStringLiteral("%2"),
                 grouping == StatisticsGrouping::Segment ? QStringLiteral("номер сегмента")
                                                         : QStringLiteral("номер вида расчета")),
        QStringLiteral("Ещё участков, не учтенных в статистике из-за номера, не являющегося целым числом: %1."));
    if (feedback)
        feedback->SetProgress(3, 3);
    return table;
}
