#include "parcels/statistics/SubgroupStatistics.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <QSet>
#include <cmath>
#include <limits>
#include <sqlite3.h>

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/ReadTransaction.h"
#include "shell/data/RowVisit.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

namespace {

// A leaf selects a parcel when, for every factor, one of its ranges holds
// the value (the clause: ranges of a factor joined by OR, factors by AND).
// The bounds are read once; the distinct ranges of a column are tested in one
// pass over its values, and a leaf joins the results of its ranges, a bit
// per parcel, 64 parcels a word.
using Bits = std::vector<quint64>;

size_t wordsFor(size_t n)
{
    return (n + 63) / 64;
}

class RangeMasks {
public:
    explicit RangeMasks(const std::vector<std::vector<double>>& columns) : columns_(columns) { }

    // The index of the results of the range over its column (made by
    // build()): a set bit where it holds. A parcel without a value (NaN) is in
    // no range, as NULL is in none in SQL.
    int of(const SubgroupRange& test)
    {
        for (size_t i = 0; i < tests_.size(); ++i)
            if (tests_[i].column == test.column && tests_[i].low == test.low && tests_[i].high == test.high
                && tests_[i].highIncluded == test.highIncluded)
                return int(i);
        tests_.push_back(test);
        return int(tests_.size()) - 1;
    }

    // Tests every range given to of(), a column at a time. The bounds of a
    // column's ranges cut its values into pieces, each bound a piece of its
    // own and each stretch between two bounds one: a range holds on the whole
    // of a piece or on none of it, so each value is placed once (a binary
    // search among the bounds) and set in the ranges of its piece.
    void build()
    {
        masks_.assign(tests_.size(), Bits());
        for (size_t c = 0; c < columns_.size(); ++c) {
            std::vector<double> bounds;
            std::vector<int> ranges;
            for (size_t t = 0; t < tests_.size(); ++t)
                if (size_t(tests_[t].column) == c) {
                    ranges.push_back(int(t));
                    bounds.push_back(tests_[t].low);
                    bounds.push_back(tests_[t].high);
                }
            if (ranges.empty())
                continue;
            // A bound that is no number takes no value: it cuts nothing.
            bounds.erase(std::remove_if(bounds.begin(), bounds.end(), [](double b) { return std::isnan(b); }),
                         bounds.end());
            std::sort(bounds.begin(), bounds.end());
            bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
            // Piece 2j is the stretch below bound j (above bound j - 1), piece
            // 2j + 1 bound j itself: the ranges that hold on each.
            constexpr double kInfinity = std::numeric_limits<double>::infinity();
            const size_t pieces = 2 * bounds.size() + 1;
            std::vector<std::vector<int>> holding(pieces);
            for (size_t p = 0; p < pieces; ++p) {
                const size_t j = p / 2;
                for (const int t : ranges) {
                    const SubgroupRange& r = tests_[size_t(t)];
                    const bool holds = p % 2 == 1 ? r.holds(bounds[j])
                                                  : r.low <= (j > 0 ? bounds[j - 1] : -kInfinity)
                            && r.high >= (j < bounds.size() ? bounds[j] : kInfinity);
                    if (holds)
                        holding[p].push_back(t);
                }
            }
            const std::vector<double>& values = columns_[c];
            for (const int t : ranges)
                masks_[size_t(t)].assign(wordsFor(values.size()), 0);
            for (size_t i = 0; i < values.size(); ++i) {
                const double v = values[i];
                if (std::isnan(v))
                    continue;
                const auto above = std::upper_bound(bounds.begin(), bounds.end(), v);
                const size_t j = size_t(above - bounds.begin());
                const size_t p = j > 0 && bounds[j - 1] == v ? 2 * (j - 1) + 1 : 2 * j;
                for (const int t : holding[p])
                    masks_[size_t(t)][i / 64] |= quint64(1) << (i % 64);
            }
        }
    }
    const Bits& mask(int index) const { return masks_[size_t(index)]; }

private:
    const std::vector<std::vector<double>>& columns_;
    std::vector<SubgroupRange> tests_;
    std::vector<Bits> masks_;
};

struct LeafTest {
    std::vector<std::vector<int>> factors; // of each factor, the masks of its ranges

    // Bit i of members is set when the leaf selects parcel i (i < n); the
    // bits past the last parcel stay clear.
    void select(const RangeMasks& masks, size_t n, Bits& members, Bits& any) const
    {
        const size_t words = wordsFor(n);
        quint64* __restrict in = members.data();
        quint64* __restrict inRange = any.data();
        std::fill(in, in + words, ~quint64(0));
        if (n % 64 != 0)
            in[words - 1] = (quint64(1) << (n % 64)) - 1;
        for (const std::vector<int>& ranges : factors) {
            std::fill(inRange, inRange + words, quint64(0));
            for (const int r : ranges) {
                const quint64* __restrict holds = masks.mask(r).data();
                for (size_t w = 0; w < words; ++w)
                    inRange[w] |= holds[w];
            }
            for (size_t w = 0; w < words; ++w)
                in[w] &= inRange[w];
        }
    }
};

// Sums of finite values as long doubles, whose range no such sum leaves.
struct Sums {
    double count = 0;
    long double area = 0, cost = 0;
    std::optional<double> least, greatest;
};

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

void collect(StatementCache& cache, qint64 groupId, const QString& name, QSet<qint64>& seen,
             std::vector<SubgroupLeaf>& out)
{
    if (seen.contains(groupId))
        return; // a loop in the stored tree
    seen.insert(groupId);
    std::vector<std::pair<qint64, QString>> children;
    {
        SqlStatement st(&cache, cache.db(),
                        QStringLiteral("SELECT ID, \"Name\" FROM Groups3 WHERE ParentID = ? ORDER BY ID"));
        st.bind(1, groupId);
        while (st.step())
            children.emplace_back(st.int64(0), st.value(1).toString());
    }
    if (children.empty())
        out.push_back({groupId, name});
    for (const auto& [id, childName] : children)
        collect(cache, id, childName, seen, out);
}

} // namespace

std::vector<SubgroupLeaf> CollectSubgroups(sqlite3* db, qint64 groupId)
{
    std::vector<SubgroupLeaf> out;
    SqlStatement st(db, QStringLiteral("SELECT \"Name\" FROM Groups3 WHERE ID = ?"));
    st.bind(1, groupId);
    if (!st.step())
        return out;
    QSet<qint64> seen;
    StatementCache cache(db); // the children's read, prepared once
    collect(cache, groupId, st.value(0).toString(), seen, out);
    return out;
}

namespace {

// A kind-3 parcel as the statistics sum it.
struct SubgroupParcel {
    double area; // 0 when it has no cost
    double totalCost; // 0 when none
    double totalSCCost; // NaN when none
    qint64 id;
    int kladr; // its index among the codes read
    bool lost; // left out: its cost or specific value is no finite number
};

// The lines naming each counted parcel whose code matches no node.
QStringList unknownCodeLines(const QSqlDatabase& db, const QStringList& unknownCodes, const QStringList& kladrs,
                             const std::vector<SubgroupParcel>& parcels, const std::vector<char>& counted)
{
    std::vector<char> unknown(size_t(kladrs.size()));
    for (const QString& code : unknownCodes)
        unknown[size_t(kladrs.indexOf(code))] = 1;
    std::vector<qint64> ids;
    for (size_t i = 0; i < parcels.size(); ++i)
        if (counted[i] && unknown[size_t(parcels[i].kladr)])
            ids.push_back(parcels[i].id);
    std::sort(ids.begin(), ids.end());
    return UnknownCodeLines(db, ids);
}

// What one read of the kind-3 parcels gives.
struct KindThreeParcels {
    std::vector<SubgroupParcel> parcels;
    std::vector<std::vector<double>> values; // by factor column, one per parcel; NaN: none
    std::vector<std::optional<double>> largest; // of each factor column, over every kind-3 row
    QStringList kladrs; // the codes read, by their index
    std::vector<qint64> lost; // the parcels left out
};

KindThreeParcels readKindThreeParcels(sqlite3* h, const CostChainSettings& settings, const QStringList& columns,
                                      Feedback* feedback)
{
    // One read of the kind-3 parcels: the chain's values and the factor
    // values of each, and the largest value of every factor column (as
    // GetType3MaxValue gives it: over every kind-3 row). The current cost is
    // read only where the chain gives it; a factor column that is one of the
    // chain's (the area) is read once.
    const CostChainShape shape = CostChainShapeFor(CostChainUse::SubgroupStatistics, settings);
    QStringList names = {QStringLiteral("Parcels.ID"),       QStringLiteral("Parcels.KLADR"),
                         QStringLiteral("Parcels.CalcNo"),   QStringLiteral("Parcels.Area"),
                         QStringLiteral("Parcels.Cost"),     QStringLiteral("Parcels.SCCost"),
                         QStringLiteral("Parcels.Servitut"), QStringLiteral("Parcels.ServitutPercent"),
                         QStringLiteral("Parcels.AvSCCost")};
    if (shape.leadingColumns)
        names << QStringLiteral("Parcels.CurCost");
    const int columnCount = int(columns.size());
    std::vector<int> at(static_cast<size_t>(columnCount)); // of each factor column, its place in the row
    for (int c = 0; c < columnCount; ++c) {
        const QString& column = columns[c];
        at[size_t(c)] = int(names.indexOf(column.contains(u'.') ? column : QStringLiteral("Parcels.") + column));
        if (at[size_t(c)] < 0) {
            at[size_t(c)] = int(names.size());
            names << column;
        }
    }
    KindThreeParcels out;
    std::vector<std::optional<double>>& largest = out.largest;
    largest.resize(size_t(columnCount));

    // The kind-3 rows counted first (SQLite counts a table's rows without
    // reading them) so that the parcels' figures are stored without moving.
    const auto kind3Rows
        = size_t(std::max<qint64>(0, QueryValue(h, QStringLiteral("SELECT count(*) FROM Type3")).toLongLong()));
    std::vector<SubgroupParcel>& parcels = out.parcels;
    parcels.reserve(kind3Rows);
    std::vector<std::vector<double>>& values = out.values;
    values.resize(size_t(columnCount));
    for (std::vector<double>& column : values)
        column.reserve(kind3Rows);
    QHash<QByteArray, int> kladrIndex;
    std::vector<qint64>& lost = out.lost;
    QStringList& kladrs = out.kladrs;
    qint64 rows = 0;
    const bool curCost = shape.leadingColumns;
    const auto readRow = [&](sqlite3_value* const* row) {
        const bool hasParcel = sqlite3_value_type(row[0]) != SQLITE_NULL;
        const qint64 id = sqlite3_value_int64(row[0]);
        for (int c = 0; c < columnCount; ++c) {
            const std::optional<double> v = StoredNumber(row[at[size_t(c)]]);
            if (v && (!largest[c] || *v > *largest[c]))
                largest[c] = v;
            if (hasParcel)
                values[size_t(c)].push_back(v.value_or(kNoValue));
        }
        if ((++rows & 0xFFFF) == 0 && feedback)
            feedback->SetStatus(QStringLiteral("Прочитано участков: %1").arg(rows));
        if (!hasParcel)
            return; // a kind-3 row without its parcel

        ParcelCostInput in;
        // A kind that is no whole number is none of the kinds, as in SQL.
        if (const std::optional<double> kind = StoredNumber(row[2]); kind && *kind == std::trunc(*kind))
            in.calcNo = int(std::clamp(*kind, -1.0, 100.0));
        in.area = StoredNumber(row[3]);
        in.cost = StoredNumber(row[4]);
        in.scCost = StoredNumber(row[5]);
        in.servitut = StoredNumber(row[6]);
        in.servitutPercent = StoredNumber(row[7]);
        in.avSCCost = StoredNumber(row[8]);
        if (curCost)
            in.curCost = StoredNumber(row[9]);
        const ParcelCosts costs = EvaluateCostChain(shape, settings, in);

        const char* stored = reinterpret_cast<const char*>(sqlite3_value_text(row[1]));
        const int bytes = stored ? sqlite3_value_bytes(row[1]) : 0;
        const char* text = stored ? stored : "";
        auto code = kladrIndex.constFind(QByteArray::fromRawData(text, bytes));
        if (code == kladrIndex.constEnd()) {
            code = kladrIndex.insert(QByteArray(text, bytes), int(kladrs.size()));
            kladrs << QString::fromUtf8(stored, bytes);
        }
        // A cost or specific value that is no finite number (an overflow of
        // finite figures): the parcel counts nowhere and is named.
        const auto notFinite = [](const std::optional<double>& v) { return v && !std::isfinite(*v); };
        if (notFinite(costs.totalCost) || notFinite(costs.totalSCCost)) {
            lost.push_back(id);
            parcels.push_back({0, 0, kNoValue, id, *code, true});
            return;
        }
        parcels.push_back({costs.totalCost ? in.area.value_or(0) : 0, costs.totalCost.value_or(0),
                           costs.totalSCCost.value_or(kNoValue), id, *code, false});
    };
    VisitRows(h, names, QStringLiteral("Type3 LEFT JOIN Parcels ON Type3.ParcelID = Parcels.ID"), readRow);
    return out;
}
} // namespace

StatisticsTable ComputeSubgroupStatistics(const QSqlDatabase& db, const std::vector<StatisticsNode>& nodes,
                                          const std::vector<SubgroupLeaf>& leaves, const SubgroupRangeSource& source,
                                          Feedback* feedback)
{
    sqlite3* h = SqliteHandle(db);
    QString warning;
    const CostChainSettings settings = ReadCostChainSettings(db, warning);
    const int n = int(leaves.size());
    if (nodes.empty() || n == 0) {
        StatisticsTable empty = AccumulateStatistics(nodes, n, settings.lenSCCost, {});
        return empty;
    }

    // The ranges of every leaf, by the columns they test.
    const SubgroupRanges ranges = source.subgroupRanges(h, leaves);
    const QStringList& columns = ranges.columns;
    if (feedback)
        feedback->SetProgress(1, 10);

    KindThreeParcels read = readKindThreeParcels(h, settings, columns, feedback);
    std::vector<SubgroupParcel>& parcels = read.parcels;
    QStringList& kladrs = read.kladrs;
    std::vector<qint64>& lost = read.lost;
    if (feedback)
        feedback->SetProgress(6, 10);

    // The tests of each leaf, by the rule of its clause.
    std::vector<LeafTest> tests(n);
    RangeMasks masks(read.values);
    for (int k = 0; k < n; ++k)
        for (const std::vector<SubgroupRange>& factor : ranges.ofLeaf(k, read.largest)) {
            tests[k].factors.emplace_back();
            for (const SubgroupRange& r : factor)
                tests[k].factors.back().push_back(masks.of(r));
        }
    masks.build();

    std::vector<std::vector<Sums>> sums(kladrs.size(), std::vector<Sums>(n));
    const size_t count = parcels.size();
    Bits members(wordsFor(count)), any(wordsFor(count));
    std::vector<char> counted(count);
    const auto leftOut = [&ranges](int k) {
        return k < int(ranges.leftOut.size()) && !ranges.leftOut[k].isEmpty();
    };
    for (int k = 0; k < n; ++k) {
        if (leftOut(k))
            continue;
        tests[k].select(masks, count, members, any);
        // A leaf holds few of the parcels: its set bits, one by one.
        for (size_t w = 0; w < members.size(); ++w) {
            for (quint64 bits = members[w]; bits != 0; bits &= bits - 1) {
                const size_t i = w * 64 + size_t(std::countr_zero(bits));
                const SubgroupParcel& p = parcels[i];
                if (p.lost)
                    continue;
                counted[i] = 1;
                Sums& g = sums[size_t(p.kladr)][size_t(k)];
                g.count += 1;
                g.area += p.area;
                g.cost += p.totalCost;
                if (!std::isnan(p.totalSCCost)) {
                    if (!g.least || p.totalSCCost < *g.least)
                        g.least = p.totalSCCost;
                    if (!g.greatest || p.totalSCCost > *g.greatest)
                        g.greatest = p.totalSCCost;
                }
            }
        }
    }
    if (feedback)
        feedback->SetProgress(9, 10);

    std::vector<GroupFigures> figures;
    for (int i = 0; i < int(kladrs.size()); ++i)
        for (int k = 0; k < n; ++k) {
            const Sums& g = sums[i][k];
            if (g.count > 0)
                figures.push_back({kladrs[i], k + 1, g.count, g.area, g.cost, g.least, g.greatest});
        }
    StatisticsTable table = AccumulateStatistics(nodes, n, settings.lenSCCost, figures);
    table.warning = warning;
    if (!table.unknownCodes.isEmpty())
        table.messages = unknownCodeLines(db, table.unknownCodes, kladrs, parcels, counted);
    for (int k = 0; k < n; ++k)
        if (leftOut(k))
            table.messages << ranges.leftOut[k];
    std::sort(lost.begin(), lost.end());
    table.messages << NonFiniteCostLines(db, lost);
    if (feedback)
        feedback->SetProgress(10, 10);
    return table;
}

StatisticsTable ComputeGroupingStatistics(const QSqlDatabase& db, const std::vector<StatisticsNode>& nodes,
                                          qint64 groupingId, const SubgroupRangeSource& source, Feedback* feedback)
{
    const ReadTransaction read(SqliteHandle(db));
    std::vector<SubgroupLeaf> leaves = CollectSubgroups(SqliteHandle(db), groupingId);
    StatisticsTable table = ComputeSubgroupStatistics(db, nodes, leaves, source, feedback);
    table.leaves = std::move(leaves);
    return table;
}
