#include "market_model/groups/Groupings.h"

#include <QStringList>
#include <climits>
#include <algorithm>
#include <cmath>

#include "market_model/FactorHelpers.h"
#include "market_model/groups/GroupClause.h"
#include "shell/Database.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"
#include "platform/NumberFormat.h"
#include <limits>

namespace {

constexpr double kShift = 0.0001;
constexpr double kWholeTolerance = 0.00001;

bool isWhole(double v)
{
    return std::fabs(v - RoundHalfEven(v)) < kWholeTolerance;
}

// A whole number moved by the shift below or above it; where a double is too
// coarse for the shift to show, by the double's least step instead, so that
// no bound is the whole number it was made from and the ranges written from
// the same whole number meet there at any magnitude. Never past the largest
// finite number.
double shifted(double whole, double by)
{
    const double moved = whole + by;
    if (moved != whole)
        return moved;
    constexpr double largest = std::numeric_limits<double>::max();
    return std::clamp(std::nextafter(whole, by > 0 ? HUGE_VAL : -HUGE_VAL), -largest, largest);
}

SplitResult refused(const QString& why)
{
    SplitResult r;
    r.error = why;
    return r;
}

void refuseWhileSplit(sqlite3* db, qint64 nodeId)
{
    if (GroupHasChildren(db, nodeId))
        throw DatabaseError(QStringLiteral("Группа уже разбита на подгруппы: сначала удалите разбиение."));
}

QStringList columnsOf(sqlite3* db, const QString& table)
{
    QStringList names;
    SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    st.bind(1, table);
    while (st.step())
        names << st.value(0).toString();
    return names;
}

QVariant nullOr(const QVariant& v)
{
    return v.isNull() ? QVariant() : v;
}

// A splitting range with a bound not typed, named by its group, factor and number.
QString emptyBoundRefusal(sqlite3* db, const QString& group, qint64 factorId, const QVariant& number, bool hasMin)
{
    const QVariant factor = QueryValue(db, QStringLiteral("SELECT \"Name\" FROM Factors WHERE ID = ?"), {factorId});
    return QStringLiteral("Группа «%1» не разбита: у диапазона № %2 фактора «%3» не задано %4. Задайте обе границы "
                          "диапазона или удалите его.")
        .arg(group, number.toString(), factor.isNull() ? QString::number(factorId) : factor.toString(),
             hasMin ? QStringLiteral("«Макс. значение»") : QStringLiteral("«Мин. значение»"));
}

} // namespace

double RoundHalfEven(double v)
{
    const double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5)
        return 2.0 * std::round(v / 2.0);
    return r;
}

template <typename Real>
SplitResult splitRange(double min, double max, double add, SplitWay way, double value, SplitSpan span)
{
    qint64 n = 1;
    const Real width = static_cast<Real>(max) - min;
    Real step = width;
    if (way == SplitWay::Count) {
        if (!std::isfinite(value) || value < 1)
            return refused(QStringLiteral("Количество интервалов должно быть целым числом не меньше 2."));
        if (value > kMaxSplitRanges)
            return refused(QStringLiteral("Количество интервалов (%1) больше допустимого: не более %2.")
                               .arg(ShortestNumberText(value), QString::number(kMaxSplitRanges)));
        n = qint64(value);
        step = (width + add) / Real(n);
    } else if (way == SplitWay::Step) {
        if (!std::isfinite(value) || value <= 0)
            return refused(QStringLiteral("Шаг разбиения должен быть больше нуля."));
        step = value;
        const double count = double(std::trunc((width + add) / step));
        if (count < 1)
            return refused(QStringLiteral("Шаг разбиения (%1) больше диапазона значений фактора (от %2 до %3).")
                               .arg(ShortestNumberText(value), ShortestNumberText(min), ShortestNumberText(max)));
        if (count > kMaxSplitRanges) {
            // A count past what a whole number holds exactly is told as too many.
            const QString ranges = count < 1e15 ? CountText(qint64(count), QStringLiteral("интервал"),
                                                            QStringLiteral("интервала"), QStringLiteral("интервалов"))
                                                : QStringLiteral("слишком много интервалов");
            return refused(QStringLiteral("Шаг разбиения %1 слишком мал: он дает %2, допустимо не более %3.")
                               .arg(ShortestNumberText(value), ranges, QString::number(kMaxSplitRanges)));
        }
        n = qint64(count);
    }
    SplitResult r;
    r.ranges.reserve(size_t(n));
    Real lo = min, hi = min + step;
    // A bound as a double: past the largest number only in long doubles,
    // where it is held at the largest.
    const auto bound = [](Real b) {
        return double(std::clamp<Real>(b, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()));
    };
    if (span == SplitSpan::Range) {
        // The parent's own bounds at both ends; an inner bound rounded where
        // that keeps the ranges in order inside the parent, else exact.
        const double below = std::nextafter(max, -HUGE_VAL); // the last range keeps a value of its own
        double previous = min;
        for (qint64 i = 0; i < n; ++i) {
            SplitRange range;
            range.groupNo = int(i + 1);
            range.minValue = previous;
            if (i == n - 1) {
                range.maxValue = max;
            } else {
                // Rounded only where that leaves room before the next exact
                // division, so that no range is empty while the exact parts are not.
                const double exact = bound(min + Real(i + 1) * step);
                const double next = i + 2 < n ? bound(min + Real(i + 2) * step) : max;
                const double rounded = shifted(RoundHalfEven(exact), -kShift);
                range.maxValue = rounded > previous && rounded < next && rounded < max
                    ? rounded
                    : std::clamp(exact, previous, std::max(previous, below));
            }
            previous = range.maxValue;
            r.ranges.push_back(range);
        }
        return r;
    }
    for (qint64 i = 0; i < n; ++i) {
        SplitRange range;
        range.groupNo = int(i + 1);
        // The first range starts at or below the minimum ...
        range.minValue = shifted(i == 0 && RoundHalfEven(min) > min ? std::floor(min) : RoundHalfEven(bound(lo)), -kShift);
        // ... and the last ends above the maximum.
        range.maxValue = i < n - 1 ? shifted(RoundHalfEven(bound(hi)), -kShift)
                                   : std::max(shifted(RoundHalfEven(bound(hi)), kShift), shifted(std::ceil(max), kShift));
        r.ranges.push_back(range);
        lo = hi;
        hi += step;
    }
    return r;
}

SplitResult SplitFactorRange(double min, double max, SplitWay way, double value, SplitSpan span)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return refused(QStringLiteral("Не заданы границы диапазона фактора."));
    if (max < min)
        return refused(QStringLiteral("Минимальное значение фактора (%1) больше максимального (%2).")
                           .arg(ShortestNumberText(min), ShortestNumberText(max)));
    // A range of one value holds no parcels to part: its children would all
    // end at that value.
    if (span == SplitSpan::Range && min == max && way != SplitWay::Whole)
        return refused(QStringLiteral("Диапазон группы по фактору состоит из одного значения (%1): разбивать нечего.")
                           .arg(ShortestNumberText(min)));
    // Whole bounds of values: one more value than their difference. A range
    // of a split is as wide as its bounds' difference.
    const double add = span == SplitSpan::Values && isWhole(min) && isWhole(max) ? 1 : 0;
    // The width and the bounds in doubles, or in long doubles where the
    // width of finite bounds overflows a double (1e308 less -1e308).
    return std::isfinite(max - min + add) ? splitRange<double>(min, max, add, way, value, span)
                                          : splitRange<long double>(min, max, add, way, value, span);
}

SplitChoiceCheck CheckSplitChoice(const SplitCandidate* factor, int way, bool showWay, const QString& data)
{
    if (!factor)
        return {};
    if (!showWay || way == int(SplitWay::Whole))
        return {true, {}}; // a single code: one range whatever the way
    if (way != int(SplitWay::Count) && way != int(SplitWay::Step))
        return {};
    double value = 0;
    if (way == int(SplitWay::Count)) {
        const std::optional<long long> n = ParseIntegerC(data.trimmed());
        if (!n || *n < 2 || *n > kMaxSplitRanges)
            return {false, QStringLiteral("Количество интервалов должно быть целым числом от 2 до %1.")
                               .arg(kMaxSplitRanges)};
        value = double(*n);
    } else {
        const std::optional<double> step = ParseDisplayNumber(data);
        if (!step || !(*step > 0))
            return {false, QStringLiteral("Шаг разбиения должен быть числом больше нуля.")};
        value = *step;
    }
    const SplitResult split = SplitFactorRange(factor->minValue, factor->maxValue, SplitWay(way), value,
                                               factor->splitsAncestor ? SplitSpan::Range : SplitSpan::Values);
    if (!split.error.isEmpty())
        return {false, split.error};
    return {true, {}};
}

std::vector<SplitCandidate> SplitCandidates(sqlite3* db, qint64 nodeId)
{
    // One item per factor: the span of all its own ranges (the ranges of a
    // split that share a number are one group's ranges together).
    std::vector<SplitCandidate> out;
    SqlStatement st(db, QStringLiteral("SELECT GF.FactorID, MIN(F.Name), MIN(F.Numeric), MAX(GF.\"Break\"), "
                                       "MIN(GF.MinValue), MAX(GF.MaxValue) "
                                       "FROM GroupFactors GF JOIN Factors F ON F.ID = GF.FactorID "
                                       "WHERE GF.GroupID = ?1 AND GF.Derive = TRUE AND GF.FactorID NOT IN "
                                       "(SELECT FactorID FROM GroupFactors WHERE GroupID = ?1 AND Derive = FALSE) "
                                       "AND GF.MinValue IS NOT NULL AND GF.MaxValue IS NOT NULL "
                                       "GROUP BY GF.FactorID ORDER BY MIN(F.Name), GF.FactorID"));
    st.bind(1, nodeId);
    while (st.step()) {
        SplitCandidate c;
        c.factorId = st.int64(0);
        c.name = st.value(1).toString();
        c.numeric = StoredFlag(st.value(2));
        c.splitsAncestor = StoredFlag(st.value(3));
        c.minValue = st.number(4).value_or(0.0);
        c.maxValue = st.number(5).value_or(0.0);
        c.codeCount = c.numeric ? 0 : CountFactorCodes(db, c.factorId);
        out.push_back(c);
    }
    return out;
}

namespace {

// The node's own ranges of a factor with both bounds (a range without them
// holds nothing, GroupRange), in order of their bounds, and whether any of
// them bounds the node's parcels (its Break). Read as the clause reads them.
struct OwnRanges {
    std::vector<SplitRange> ranges;
    bool bounding = false;
};

OwnRanges ownRanges(sqlite3* db, qint64 nodeId, qint64 factorId)
{
    OwnRanges own;
    bool any = false;
    for (const GroupRange& r : ReadGroupRanges(db, nodeId)) {
        if (r.factorId != factorId)
            continue;
        any = true;
        if (!r.hasBounds())
            continue;
        own.ranges.push_back({*r.minValue, *r.maxValue, 0});
        own.bounding = own.bounding || r.splits;
    }
    std::stable_sort(own.ranges.begin(), own.ranges.end(), [](const SplitRange& a, const SplitRange& b) {
        return a.minValue < b.minValue || (a.minValue == b.minValue && a.maxValue < b.maxValue);
    });
    const auto name = [&] {
        const QVariant n = QueryValue(db, QStringLiteral("SELECT Name FROM Factors WHERE ID = ?"), {factorId});
        return n.isNull() ? QString::number(factorId) : QStringLiteral("«%1»").arg(n.toString());
    };
    if (!any)
        throw DatabaseError(QStringLiteral("У группы нет диапазона фактора %1.").arg(name()));
    if (own.ranges.empty())
        throw DatabaseError(QStringLiteral("У диапазона группы по фактору %1 не заданы границы: группа не содержит "
                                           "участков по этому фактору, разбивать нечего. Задайте границы "
                                           "диапазона в разбиении группы выше.")
                                .arg(name()));
    return own;
}

// The ranges that part the node's own ranges: each range of the split of
// their span, taken within each own range it meets (the parts of one split
// range share its number), so that every value of every own range is in
// exactly one part. A split range that meets no own range (a gap between
// them) gives none, and the numbers stay consecutive.
std::vector<SplitRange> partsOfOwnRanges(const OwnRanges& own, const SplitResult& split)
{
    std::vector<SplitRange> parts;
    int number = 0;
    for (size_t k = 0; k < split.ranges.size(); ++k) {
        const SplitRange& piece = split.ranges[k];
        const bool last = k + 1 == split.ranges.size();
        const size_t first = parts.size();
        for (const SplitRange& r : own.ranges) {
            const double low = std::max(piece.minValue, r.minValue), high = std::min(piece.maxValue, r.maxValue);
            // A range of one value is kept by the split range that holds the value.
            const bool holds = low < high
                || (r.minValue == r.maxValue && low == high && piece.minValue <= low
                    && (low < piece.maxValue || (last && low == piece.maxValue)));
            if (!holds)
                continue;
            const bool twin = std::any_of(parts.begin() + std::ptrdiff_t(first), parts.end(), [&](const SplitRange& p) {
                return p.minValue == low && p.maxValue == high;
            });
            if (!twin)
                parts.push_back({low, high, number + 1});
        }
        if (parts.size() > first)
            ++number;
    }
    return parts;
}

} // namespace

int WriteSplittingRanges(sqlite3* db, qint64 nodeId, qint64 factorId, SplitWay way, double value,
                         std::optional<qint64> replacedFactor)
{
    refuseWhileSplit(db, nodeId);
    const OwnRanges own = ownRanges(db, nodeId, factorId);
    double min = own.ranges.front().minValue, max = own.ranges.front().maxValue;
    for (const SplitRange& r : own.ranges) {
        min = std::min(min, r.minValue);
        max = std::max(max, r.maxValue);
    }
    const bool numeric
        = StoredFlag(QueryValue(db, QStringLiteral("SELECT Numeric FROM Factors WHERE ID = ?"), {factorId}));
    // A qualitative factor with a single code: one range over its span.
    if (!numeric && CountFactorCodes(db, factorId) <= 1)
        way = SplitWay::Whole;
    // Ranges that bound the node's parcels are parted exactly, each of them.
    const SplitResult split
        = SplitFactorRange(min, max, way, value, own.bounding ? SplitSpan::Range : SplitSpan::Values);
    if (!split.error.isEmpty())
        throw DatabaseError(split.error);
    const std::vector<SplitRange> parts = own.bounding ? partsOfOwnRanges(own, split) : split.ranges;
    const auto deleteReplaced = [&] {
        if (replacedFactor)
            DeleteSplittingFactor(db, nodeId, *replacedFactor);
    };
    if (replacedFactor == factorId)
        deleteReplaced();
    SqlStatement insert(db, QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, GroupNo, "
                                           "Derive, \"Break\", Modeling) VALUES (?, ?, ?, ?, ?, FALSE, ?, FALSE)"));
    for (const SplitRange& r : parts) {
        insert.reset();
        insert.bindAll({nodeId, factorId, r.minValue, r.maxValue, r.groupNo, own.bounding ? 1 : 0});
        insert.exec();
    }
    if (replacedFactor != factorId)
        deleteReplaced();
    return parts.empty() ? 0 : parts.back().groupNo;
}

void DeleteSplittingFactor(sqlite3* db, qint64 nodeId, qint64 factorId)
{
    refuseWhileSplit(db, nodeId);
    ExecSql(db, QStringLiteral("DELETE FROM GroupFactors WHERE FactorID = ? AND GroupID = ? AND Derive = FALSE"),
            {factorId, nodeId});
}

qint64 AddSplittingRange(sqlite3* db, qint64 nodeId, qint64 factorId)
{
    refuseWhileSplit(db, nodeId);
    const int count = QueryValue(db,
                                 QStringLiteral("SELECT COUNT(*) FROM GroupFactors WHERE GroupID = ? AND "
                                                "FactorID = ? AND Derive = FALSE"),
                                 {nodeId, factorId})
                          .toInt();
    // The factor's mark of an ancestor's split, so that it stays one splitting factor.
    const QVariant brk = QueryValue(db,
                                    QStringLiteral("SELECT \"Break\" FROM GroupFactors WHERE GroupID = ? AND "
                                                   "FactorID = ? AND Derive = FALSE ORDER BY ID LIMIT 1"),
                                    {nodeId, factorId});
    ExecSql(db,
            QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, GroupNo, Derive, \"Break\", Modeling) "
                           "VALUES (?, ?, ?, FALSE, ?, FALSE)"),
            {nodeId, factorId, count + 1, StoredFlag(brk) ? 1 : 0});
    return QueryValue(db, QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
}

void DeleteSplittingRange(sqlite3* db, qint64 rangeId)
{
    const QVariant node
        = QueryValue(db, QStringLiteral("SELECT GroupID FROM GroupFactors WHERE ID = ? AND Derive = FALSE"), {rangeId});
    if (node.isNull())
        return;
    refuseWhileSplit(db, node.toLongLong());
    ExecSql(db, QStringLiteral("DELETE FROM GroupFactors WHERE ID = ? AND Derive = FALSE"), {rangeId});
}

qint64 AddGrouping(sqlite3* db, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw DatabaseError(QStringLiteral("Введите название группировки."));
    ExecSql(db, QStringLiteral("INSERT INTO Groups3 (ParentID, \"Name\") VALUES (NULL, ?)"), {trimmed});
    const qint64 id = QueryValue(db, QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    ExecSql(db, QStringLiteral("INSERT INTO Parcels3St (GroupID) VALUES (?)"), {id});

    // The factors whose values the kind-3 parcels can hold.
    const QStringList type3 = columnsOf(db, QStringLiteral("Type3"));
    const QStringList parcels = columnsOf(db, QStringLiteral("Parcels"));
    std::vector<std::pair<qint64, QString>> factors;
    {
        SqlStatement st(db, QStringLiteral("SELECT ID FROM Factors ORDER BY \"Name\", ID"));
        while (st.step()) {
            QString column;
            try {
                column = GroupFactorColumn(db, st.int64(0));
            } catch (const DatabaseError&) {
                continue; // a source that names no column
            }
            const bool present = column.startsWith(QLatin1String("Type3."))
                ? type3.contains(column.mid(6), Qt::CaseInsensitive)
                : parcels.contains(column, Qt::CaseInsensitive) || type3.contains(column, Qt::CaseInsensitive);
            if (present)
                factors.emplace_back(st.int64(0), column);
        }
    }
    if (factors.empty())
        return id;
    // Every span in one pass over the parcels.
    QStringList aggregates;
    for (const auto& f : factors)
        aggregates << QStringLiteral("MIN(NUM(%1)), MAX(NUM(%1))").arg(f.second);
    SqlStatement spans(db, QStringLiteral("SELECT ") + aggregates.join(QStringLiteral(", "))
                               + QStringLiteral(" FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID"));
    if (!spans.step())
        return id;
    std::vector<std::pair<double, double>> bounds;
    for (size_t i = 0; i < factors.size(); ++i)
        bounds.emplace_back(spans.number(int(2 * i)).value_or(0.0), spans.number(int(2 * i + 1)).value_or(0.0));
    spans.reset();
    SqlStatement insert(db, QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, "
                                           "\"Break\", Modeling) VALUES (?, ?, ?, ?, TRUE, FALSE, FALSE)"));
    for (size_t i = 0; i < factors.size(); ++i) {
        if (bounds[i].first == bounds[i].second)
            continue; // one value over all parcels (or none): nothing to split
        insert.reset();
        insert.bindAll({id, factors[i].first, bounds[i].first, bounds[i].second});
        insert.exec();
    }
    return id;
}

void RenameGroup(sqlite3* db, qint64 groupId, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw DatabaseError(QStringLiteral("Введите название группы."));
    ExecSql(db, QStringLiteral("UPDATE Groups3 SET \"Name\" = ? WHERE ID = ?"), {trimmed, groupId});
}

int DeleteGroupSubtree(sqlite3* db, qint64 groupId, bool keepNode)
{
    // The descendants, each once (a cycle in the table ends the walk).
    std::vector<qint64> ids;
    {
        SqlStatement st(db, QStringLiteral("WITH RECURSIVE sub(id, depth) AS (SELECT ID, 1 FROM Groups3 WHERE "
                                           "ParentID = ?1 AND ID <> ?1 UNION SELECT g.ID, sub.depth + 1 FROM Groups3 g "
                                           "JOIN sub ON g.ParentID = sub.id WHERE g.ID <> ?1 AND sub.depth < 100000) "
                                           "SELECT id FROM sub GROUP BY id ORDER BY MAX(depth) DESC, id"));
        st.bind(1, groupId);
        while (st.step())
            ids.push_back(st.int64(0));
    }
    if (!keepNode && !QueryValue(db, QStringLiteral("SELECT 1 FROM Groups3 WHERE ID = ?"), {groupId}).isNull())
        ids.push_back(groupId); // children first
    SqlStatement ranges(db, QStringLiteral("DELETE FROM GroupFactors WHERE GroupID = ?"));
    SqlStatement record(db, QStringLiteral("DELETE FROM Parcels3St WHERE GroupID = ?"));
    SqlStatement group(db, QStringLiteral("DELETE FROM Groups3 WHERE ID = ?"));
    for (qint64 id : ids)
        for (SqlStatement* st : {&ranges, &record, &group}) {
            st->reset();
            st->bind(1, id);
            st->exec();
        }
    return int(ids.size());
}

bool GroupHasChildren(sqlite3* db, qint64 groupId)
{
    return !QueryValue(db, QStringLiteral("SELECT 1 FROM Groups3 WHERE ParentID = ? AND ID <> ? LIMIT 1"),
                       {groupId, groupId})
                .isNull();
}

bool GroupHasSplittingFactors(sqlite3* db, qint64 groupId)
{
    return !QueryValue(db, QStringLiteral("SELECT 1 FROM GroupFactors WHERE GroupID = ? AND Derive = FALSE LIMIT 1"),
                       {groupId})
                .isNull();
}

std::vector<qint64> BuildGroups(const Session& session, sqlite3* db, qint64 nodeId, bool isRoot)
{
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        throw DatabaseError(refusal);
    refuseWhileSplit(db, nodeId);
    const QVariant nodeName = QueryValue(db, QStringLiteral("SELECT \"Name\" FROM Groups3 WHERE ID = ?"), {nodeId});
    if (nodeName.isNull() && QueryValue(db, QStringLiteral("SELECT 1 FROM Groups3 WHERE ID = ?"), {nodeId}).isNull())
        throw DatabaseError(QStringLiteral("Группа %1 не найдена.").arg(nodeId));

    struct Range {
        QVariant minValue, maxValue;
    };
    struct Factor {
        qint64 id;
        std::vector<std::vector<Range>> numbers; // the ranges of each range number, by number
    };
    std::vector<Factor> factors;
    {
        SqlStatement st(db, QStringLiteral("SELECT GF.FactorID FROM GroupFactors GF LEFT JOIN Factors F ON "
                                           "GF.FactorID = F.ID WHERE GF.GroupID = ? AND GF.Derive = FALSE "
                                           "GROUP BY GF.FactorID ORDER BY MIN(F.Name), GF.FactorID"));
        st.bind(1, nodeId);
        while (st.step())
            factors.push_back({st.int64(0), {}});
    }
    if (factors.empty())
        throw DatabaseError(QStringLiteral("Не заданы факторы для разбиения группы."));
    SqlStatement ranges(db, QStringLiteral("SELECT GroupNo, MinValue, MaxValue FROM GroupFactors WHERE GroupID = ? "
                                           "AND FactorID = ? AND Derive = FALSE ORDER BY GroupNo, ID"));
    for (Factor& f : factors) {
        ranges.reset();
        ranges.bindAll({nodeId, f.id});
        QVariant number;
        while (ranges.step()) {
            // A range whose bounds are not both typed would make a group
            // that holds nothing: the user finishes it or deletes it first.
            if (!ranges.number(1) || !ranges.number(2))
                throw DatabaseError(emptyBoundRefusal(db, nodeName.toString(), f.id, ranges.value(0),
                                                      ranges.number(1).has_value()));
            if (f.numbers.empty() || ranges.value(0) != number)
                f.numbers.emplace_back();
            number = ranges.value(0);
            f.numbers.back().push_back({nullOr(ranges.value(1)), nullOr(ranges.value(2))});
        }
    }
    // The node's own ranges of the other factors, inherited by every child.
    struct Own {
        qint64 factorId;
        QVariant minValue, maxValue, derive, brk;
    };
    std::vector<Own> inherited;
    {
        SqlStatement st(db, QStringLiteral("SELECT FactorID, MinValue, MaxValue, Derive, \"Break\" FROM GroupFactors "
                                           "WHERE GroupID = ? AND Derive = TRUE AND FactorID NOT IN (SELECT FactorID "
                                           "FROM GroupFactors WHERE GroupID = ? AND Derive = FALSE) "
                                           "ORDER BY FactorID, ID"));
        st.bindAll({nodeId, nodeId});
        while (st.step())
            inherited.push_back({st.int64(0), nullOr(st.value(1)), nullOr(st.value(2)), StoredFlag(st.value(3)) ? 1 : 0,
                                 StoredFlag(st.value(4)) ? 1 : 0});
    }

    SqlStatement group(db, QStringLiteral("INSERT INTO Groups3 (ParentID, \"Name\") VALUES (?, ?)"));
    SqlStatement record(db, QStringLiteral("INSERT INTO Parcels3St (GroupID) VALUES (?)"));
    SqlStatement range(db, QStringLiteral("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, "
                                          "\"Break\", Modeling) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    const auto insertRange = [&](const QVariantList& values) {
        range.reset();
        range.bindAll(values);
        range.exec();
    };
    std::vector<qint64> children;
    std::vector<size_t> at(factors.size(), 0); // the combination: one range number per factor
    for (int k = 1;; ++k) {
        const QString name = isRoot ? QStringLiteral("Группа %1").arg(k)
                                    : QStringLiteral("%1.%2").arg(nodeName.toString(), QString::number(k));
        group.reset();
        group.bindAll({nodeId, name});
        group.exec();
        const qint64 child = QueryValue(db, QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        children.push_back(child);
        record.reset();
        record.bind(1, child);
        record.exec();
        for (const Own& o : inherited)
            insertRange({child, o.factorId, o.minValue, o.maxValue, o.derive, o.brk, 1});
        for (size_t j = 0; j < factors.size(); ++j)
            for (const Range& r : factors[j].numbers[at[j]])
                insertRange({child, factors[j].id, r.minValue, r.maxValue, 1, 1, 0});
        // The next combination, the last factor fastest.
        size_t j = factors.size();
        while (j > 0) {
            --j;
            if (++at[j] < factors[j].numbers.size())
                break;
            at[j] = 0;
            if (j == 0)
                return children;
        }
    }
}
