#include "market_model/groups/GroupCounts.h"

#include <QStringList>
#include <sqlite3.h>

#include "market_model/FactorHelpers.h"
#include "market_model/groups/GroupTree.h"
#include "platform/Feedback.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"

std::vector<RangeTest> GroupClauses::Tests(qint64 groupId)
{
    return Tests(ReadGroupRanges(db_, groupId));
}

std::vector<RangeTest> GroupClauses::Tests(const std::vector<GroupRange>& ranges)
{
    return GroupRangeTests(
        ranges, [this](qint64 factorId) { return ColumnOf(factorId); },
        [this](const QString& column) { return LargestOf(column); });
}

QString GroupClauses::Where(qint64 groupId)
{
    return GroupWhereClause(Tests(groupId));
}

QString GroupClauses::ColumnOf(qint64 factorId)
{
    auto it = columns_.find(factorId);
    if (it == columns_.end())
        it = columns_.insert(factorId, GroupFactorColumn(db_, factorId));
    return *it;
}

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
        if (i == 0 || tests[i].factorId != tests[i - 1].factorId)
            clauses.emplace_back();
        clauses.back().push_back(tests[i]);
    }
}

void ParcelSet::addClause(const std::vector<RangeTest>& tests)
{
    if (!tests.empty())
        clauses.push_back(tests);
}

std::vector<qint64> CountParcels(sqlite3* db, const std::vector<ParcelSet>& sets, Feedback* feedback)
{
    std::vector<qint64> counts(sets.size(), 0);
    // The columns the sets test, each read once; a test refers to its column by index.
    QStringList columns;
    struct Test {
        int column;
        double low, high;
        bool highIncluded;
    };
    std::vector<std::vector<std::vector<Test>>> compiled(sets.size());
    for (size_t s = 0; s < sets.size(); ++s)
        for (const std::vector<RangeTest>& clause : sets[s].clauses) {
            std::vector<Test> tests;
            for (const RangeTest& t : clause) {
                int c = int(columns.indexOf(t.column));
                if (c < 0) {
                    c = int(columns.size());
                    columns << t.column;
                }
                tests.push_back({c, t.low, t.high, t.highIncluded});
            }
            compiled[s].push_back(std::move(tests));
        }
    QString sql = QStringLiteral("SELECT COUNT(Type3.ParcelID)");
    if (!columns.isEmpty())
        sql = QStringLiteral("SELECT Type3.ParcelID, ") + columns.join(QStringLiteral(", "));
    sql += QStringLiteral(" FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID");
    SqlStatement st(db, sql);
    if (columns.isEmpty()) {
        const qint64 all = st.step() ? st.int64(0) : 0;
        std::fill(counts.begin(), counts.end(), all);
        return counts;
    }
    std::vector<double> values(columns.size());
    std::vector<char> numeric(columns.size());
    sqlite3_stmt* h = st.handle();
    qint64 rows = 0;
    while (st.step()) {
        if (sqlite3_column_type(h, 0) == SQLITE_NULL)
            continue; // COUNT(Type3.ParcelID) leaves it out
        for (int c = 0; c < int(columns.size()); ++c) {
            const std::optional<double> v = StoredNumber(h, c + 1);
            numeric[c] = v.has_value();
            values[c] = v.value_or(0.0);
        }
        for (size_t s = 0; s < compiled.size(); ++s) {
            bool in = true;
            for (const std::vector<Test>& clause : compiled[s]) {
                bool any = false;
                for (const Test& t : clause) {
                    if (!numeric[t.column])
                        continue;
                    const double v = values[t.column];
                    if (v >= t.low && (t.highIncluded ? v <= t.high : v < t.high)) {
                        any = true;
                        break;
                    }
                }
                if (!any) {
                    in = false;
                    break;
                }
            }
            if (in)
                ++counts[s];
        }
        if (feedback && (++rows & 0xFFFF) == 0 && feedback->IsCanceled())
            break;
    }
    return counts;
}

std::vector<CountBar> GroupBars(GroupClauses& clauses, qint64 groupingId, Feedback* feedback)
{
    const std::vector<GroupTreeNode> nodes = ReadGroupTree(clauses.db(), groupingId);
    std::vector<CountBar> bars;
    std::vector<ParcelSet> sets;
    for (const GroupTreeNode& n : nodes) {
        if (!n.children.empty())
            continue;
        bars.push_back({nodes.size() == 1 ? n.name : n.name.mid(7, 100), 0});
        ParcelSet set;
        set.add(clauses.Tests(n.id));
        sets.push_back(std::move(set));
    }
    const std::vector<qint64> counts = CountParcels(clauses.db(), sets, feedback);
    for (size_t i = 0; i < bars.size(); ++i)
        bars[i].count = counts[i];
    return bars;
}

std::vector<CountBar> RangeBars(GroupClauses& clauses, qint64 nodeId, qint64 factorId)
{
    std::vector<CountBar> bars;
    std::vector<ParcelSet> sets;
    const std::vector<RangeTest> node = clauses.Tests(nodeId);
    SqlStatement st(clauses.db(), QStringLiteral("SELECT GroupNo, MinValue, MaxValue FROM GroupFactors "
                                                 "WHERE GroupID = ? AND FactorID = ? AND Derive = FALSE "
                                                 "ORDER BY GroupNo, ID"));
    st.bind(1, nodeId);
    st.bind(2, factorId);
    std::vector<GroupRange> bar;
    QVariant number;
    const auto close = [&] {
        if (bar.empty())
            return;
        ParcelSet set;
        set.add(node);
        set.addClause(clauses.Tests(bar));
        sets.push_back(std::move(set));
        bars.push_back({number.isNull() ? QString() : QString::number(number.toInt()), 0});
        bar.clear();
    };
    while (st.step()) {
        if (!bar.empty() && st.value(0) != number)
            close();
        number = st.value(0);
        // Bounds not typed yet read as 0.
        bar.push_back({factorId, true, st.number(1).value_or(0.0), st.number(2).value_or(0.0)});
    }
    close();
    const std::vector<qint64> counts = CountParcels(clauses.db(), sets);
    for (size_t i = 0; i < bars.size(); ++i)
        bars[i].count = counts[i];
    return bars;
}
