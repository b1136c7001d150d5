/*
 * Turns groups and splitting ranges into parcel sets and counts their parcels for chart bars.
 * GroupBars and RangeBars get the tests from GroupClauses, then CountParcels has VisitParcels
 * check each Type3 row against all sets in one pass. Bars and sets are built in step, so a count
 * finds its bar by index. GroupClauses keeps columns and largest values across calls, which
 * callers sharing one object share too. CountAxisFor stands apart and works from a number alone.
 */
#include "market_model/groups/GroupCounts.h"

#include <algorithm>
#include <QStringList>
#include <sqlite3.h>

#include "market_model/FactorHelpers.h"
#include "market_model/groups/GroupTree.h"
#include "platform/Feedback.h"
#include "shell/data/ReadTransaction.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

std::vector<RangeTest> GroupClauses::Tests(qint64 groupId)
{
    return Tests(ReadGroupRanges(db_, groupId));
}

// A refused group gets an empty clause and counts zero, while an accepted group with no splitting
// ranges gets no clause and holds every parcel. Both yield an empty list of tests, so the refusal
// has to be asked separately.
ParcelSet GroupClauses::SetOf(qint64 groupId)
{
    const std::vector<GroupRange> ranges = ReadGroupRanges(db_, groupId);
    ParcelSet set;
    if (GroupRangesRefusal(db_, groupId, ranges).isEmpty())
        set.add(Tests(ranges));
    else
        set.addNothing();
    return set;
}

std::vector<RangeTest> GroupClauses::Tests(const std::vector<GroupRange>& ranges)
{
    return GroupRangeTests(
        ranges, [this](qint64 factorId) { return ColumnOf(factorId); },
        [this](const QString& column) { return LargestOf(column); });
}

QString GroupClauses::ColumnOf(qint64 factorId)
{
    auto it = columns_.find(factorId);
    if (it == columns_.end())
        it = columns_.insert(factorId, GroupFactorColumn(db_, factorId));
    return *it;
}

// The first value read for a column stays for the life of the object and decides whether an upper
// bound is included, so parcels changed later need a new object.
double GroupClauses::LargestOf(const QString& column)
{
    auto it = largest_.find(column);
    if (it == largest_.end())
        it = largest_.insert(column, GetType3MaxValue(db_, column));
    return *it;
}

void ParcelSet::add(const std::vector<RangeTest>& tests)
{
    for (size_t i = 0; i < tests.size(); ++i) {
        // Relies on the tests of one factor standing together, as ReadGroupRanges orders them.
        // Factors 3, 3, 7 give two clauses; 3, 7, 3 would give three and demand both ranges of
        // factor 3 at once.
        if (i == 0 || tests[i].factorId != tests[i - 1].factorId)
            clauses.emplace_back();
        clauses.back().push_back(tests[i]);
    }
}

void ParcelSet::addClause(const std::vector<RangeTest>& tests)
{
    // An empty clause would make the set hold nothing, so an empty list adds no clause.
    if (!tests.empty())
        clauses.push_back(tests);
}

namespace {

// The sets' tests compiled against the columns they read, each column once.
struct CompiledSets {
    struct Test {
        int column;
        double low, high;
        bool highIncluded;
    };
    QStringList columns;
    std::vector<std::vector<std::vector<Test>>> sets; // per set, its clauses

    explicit CompiledSets(const std::vector<ParcelSet>& given) : sets(given.size())
    {
        for (size_t s = 0; s < given.size(); ++s)
            for (const std::vector<RangeTest>& clause : given[s].clauses) {
                std::vector<Test> tests;
                for (const RangeTest& t : clause) {
                    int c = int(columns.indexOf(t.column));
                    if (c < 0) {
                        c = int(columns.size());
                        columns << t.column;
                    }
                    tests.push_back({c, t.low, t.high, t.highIncluded});
                }
                sets[s].push_back(std::move(tests));
            }
    }
    // Whether the set holds a parcel of these values (numeric: whether the
    // column's value is a number).
    bool holds(size_t s, const std::vector<double>& values, const std::vector<char>& numeric) const
    {
        for (const std::vector<Test>& clause : sets[s]) {
            bool any = false;
            for (const Test& t : clause) {
                // A value that is not a number is kept as 0.0, which a range from -5 to 5 would
                // accept, so the flag must be checked first.
                if (!numeric[size_t(t.column)])
                    continue;
                const double v = values[size_t(t.column)];
                if (v >= t.low && (t.highIncluded ? v <= t.high : v < t.high)) {
                    any = true;
                    break;
                }
            }
            // Also reached by a clause without tests, as addNothing leaves it. A set without
            // clauses skips the loop and holds every parcel.
            if (!any)
                return false;
        }
        return true;
    }
};

} // namespace

void VisitParcels(sqlite3* db, const std::vector<ParcelSet>& sets, const QStringList& extra,
                  const std::function<void(sqlite3_stmt*, int, const std::vector<char>&)>& visit, Feedback* feedback)
{
    const CompiledSets compiled(sets);
    // The parcel ID is result column 0, the tested columns start at 1 and the extra ones follow;
    // the offsets c + 1 and columns + 1 below depend on this order.
    QStringList selected = QStringList{QStringLiteral("Type3.ParcelID")} + compiled.columns + extra;
    SqlStatement st(db, QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "))
                            + QStringLiteral(" FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID"));
    const int columns = int(compiled.columns.size());
    std::vector<double> values(size_t(columns), 0.0);
    std::vector<char> numeric(size_t(columns), 0);
    std::vector<char> in(sets.size(), 0);
    sqlite3_stmt* h = st.handle();
    qint64 rows = 0;
    while (st.step()) {
        if (sqlite3_column_type(h, 0) == SQLITE_NULL)
            continue; // COUNT(Type3.ParcelID) leaves it out
        for (int c = 0; c < columns; ++c) {
            const std::optional<double> v = StoredNumber(h, c + 1);
            numeric[size_t(c)] = v.has_value();
            values[size_t(c)] = v.value_or(0.0);
        }
        for (size_t s = 0; s < sets.size(); ++s)
            in[s] = compiled.holds(s, values, numeric);
        visit(h, columns + 1, in);
        // Cancellation is checked once every 65536 counted rows. The loop then ends without an
        // error, leaving partial results, so the caller must ask the feedback itself.
        if (feedback && (++rows & 0xFFFF) == 0 && feedback->IsCanceled())
            break;
    }
}

std::vector<qint64> CountParcels(sqlite3* db, const std::vector<ParcelSet>& sets, Feedback* feedback)
{
    std::vector<qint64> counts(sets.size(), 0);
    bool anyTest = false;
    for (const ParcelSet& set : sets)
        anyTest = anyTest || !set.clauses.empty();
    // With no clause in any set, every set holds every parcel, so one COUNT serves them all.
    if (!anyTest) {
        SqlStatement st(db, QStringLiteral("SELECT COUNT(Type3.ParcelID) FROM Type3 LEFT JOIN Parcels ON "
                                           "Type3.ParcelID=Parcels.ID"));
        std::fill(counts.begin(), counts.end(), st.step() ? st.int64(0) : 0);
        return counts;
    }
    VisitParcels(
        db, sets, {},
        [&counts](sqlite3_stmt*, int, const std::vector<char>& in) {
            for (size_t s = 0; s < in.size(); ++s)
                counts[s] += in[s];
        },
        feedback);
    return counts;
}

CountAxis CountAxisFor(qint64 largestCount)
{
    constexpr int kMostIntervals = 6;
    // Room for the value above the tallest bar: a third of it and one more.
    const qint64 wanted = std::max<qint64>(largestCount, 0) + std::max<qint64>(largestCount, 0) * 3 / 10 + 1;
    // Tries steps 1, 2, 5, 10, 20 and so on until six or fewer reach the wanted height. A largest
    // count of 10 wants 10 + 3 + 1 = 14: step 1 needs 14 intervals, step 2 needs 7, step 5 needs
    // 3, so the axis ends at 15.
    for (qint64 power = 1;; power *= 10)
        for (const qint64 step : {power, 2 * power, 5 * power}) {
            const qint64 intervals = (wanted + step - 1) / step;
            if (intervals <= kMostIntervals)
                return {intervals * step, int(intervals)};
        }
}

std::vector<CountBar> GroupBars(GroupClauses& clauses, qint64 groupingId, Feedback* feedback)
{
    const ReadTransaction read(clauses.db());
    const std::vector<GroupTreeNode> nodes = ReadGroupTree(clauses.db(), groupingId);
    std::vector<CountBar> bars;
    std::vector<ParcelSet> sets;
    for (const GroupTreeNode& n : nodes) {
        if (!n.children.empty())
            continue;
        bars.push_back({nodes.size() == 1 ? n.name : n.name.mid(7, 100), 0});
        sets.push_back(clauses.SetOf(n.id));
    }
    const std::vector<qint64> counts = CountParcels(clauses.db(), sets, feedback);
    for (size_t i = 0; i < bars.size(); ++i)
        bars[i].count = counts[i];
    return bars;
}

// Each bar is the node's own set plus one clause made of the ranges sharing a number, so a parcel
// lying in two of them counts once. If the node is refused, its empty clause is copied into every
// bar and all count zero.
std::vector<CountBar> RangeBars(GroupClauses& clauses, qint64 nodeId, qint64 factorId)
{
    const ReadTransaction read(clauses.db());
    std::vector<CountBar> bars;
    std::vector<ParcelSet> sets;
    const ParcelSet node = clauses.SetOf(nodeId);
    // A range is followed by the ranges of this split, or of a split above
    // it, that start where it ends or above.
    SqlStatement st(clauses.db(),
                    QStringLiteral("WITH RECURSIVE up(id) AS (SELECT ?1 UNION SELECT g.ParentID FROM Groups3 g "
                                   "JOIN up ON g.ID = up.id)\n"
                                   "SELECT GroupNo, MinValue, MaxValue, ")
                        + NextRangeStartSql()
                        + QStringLiteral(" FROM GroupFactors GF "
                                         "WHERE GroupID = ?1 AND FactorID = ?2 AND Derive = FALSE ORDER BY GroupNo, ID"));
    st.bind(1, nodeId);
    st.bind(2, factorId);
    std::vector<GroupRange> bar;
    QVariant number;
    const auto close = [&] {
        if (bar.empty())
            return;
        ParcelSet set = node;
        set.addClause(clauses.Tests(bar));
        sets.push_back(std::move(set));
        bars.push_back({number.isNull() ? QString() : QString::number(number.toInt()), 0});
        bar.clear();
    };
    while (st.step()) {
        // close labels the bar from number, so it must run before number takes the new row's
        // value. Ordering by GroupNo keeps equal numbers together.
        if (!bar.empty() && st.value(0) != number)
            close();
        number = st.value(0);
        // A range whose bounds are not both typed yet holds nothing (GroupRange).
        bar.push_back({factorId, true, st.number(1), st.number(2), st.number(3)});
    }
    // The loop closes a bar only when the number changes, so the last one is still open here.
    close();
    const std::vector<qint64> counts = CountParcels(clauses.db(), sets);
    for (size_t i = 0; i < bars.size(); ++i)
        bars[i].count = counts[i];
    return bars;
}
