#pragma once
// Which kind-3 parcels belong to a group, decided once for every use: the
// range tests of the group's clause (GroupRangeTests, the bounds as the
// clause's text writes them), with the largest value of each tested column
// read once per run. The counts of the groupings page (per leaf group, per
// splitting range) test the parcels' values in one pass over Type3 instead
// of one statement per group, and agree with a COUNT over the clause.
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "market_model/groups/GroupClause.h"

class Feedback;
struct sqlite3;
struct sqlite3_stmt;

// A set of parcels: every clause holds; a clause holds when one of its
// tests does (the ranges of one factor, joined by OR in the text).
struct ParcelSet {
    std::vector<std::vector<RangeTest>> clauses;
    // Adds the tests as the clause text groups them: consecutive tests of
    // one factor make one clause.
    void add(const std::vector<RangeTest>& tests);
    // Adds the tests as one clause (the ranges of one splitting range).
    void addClause(const std::vector<RangeTest>& tests);
    // Adds a clause no parcel meets.
    void addNothing() { clauses.emplace_back(); }
};

// The clauses and tests of the groups of one run: factor columns and the
// largest values are read once.
class GroupClauses {
public:
    explicit GroupClauses(sqlite3* db) : db_(db) { }
    sqlite3* db() const { return db_; }
    // The tests of the group's own restricting ranges (Derive and Break).
    std::vector<RangeTest> Tests(qint64 groupId);
    // The set of the group's parcels by those tests; no parcel for a group
    // without parcels of its own (GroupRangesRefusal).
    ParcelSet SetOf(qint64 groupId);
    // The tests of ranges given by the caller (all of them restricting).
    std::vector<RangeTest> Tests(const std::vector<GroupRange>& ranges);
    QString ColumnOf(qint64 factorId);
    double LargestOf(const QString& column);

private:
    sqlite3* db_;
    QHash<qint64, QString> columns_;
    QHash<QString, double> largest_;
};

// The number of kind-3 parcels in each set, read in one pass (an empty set:
// every kind-3 parcel). A value that is NULL or not a number is in no range,
// as in the statement.
std::vector<qint64> CountParcels(sqlite3* db, const std::vector<ParcelSet>& sets, Feedback* feedback = nullptr);

// Every kind-3 parcel with the sets that hold it (in[s]), read in one pass:
// visit gets the row, the index of its first column of `extra` (columns the
// caller reads, such as Parcels.CadastralNo) and the sets' answers.
void VisitParcels(sqlite3* db, const std::vector<ParcelSet>& sets, const QStringList& extra,
                  const std::function<void(sqlite3_stmt* row, int extraFrom, const std::vector<char>& in)>& visit,
                  Feedback* feedback = nullptr);

// One bar of a chart of the groupings page.
struct CountBar {
    QString label;
    qint64 count = 0;
};

// The count axis of such a chart: from 0 to `top` in `intervals` equal whole
// steps (1, 2 or 5 times a power of ten; at most six), with room above the
// largest count for the value written over its bar, so that every tick is a
// whole number of parcels.
struct CountAxis {
    qint64 top = 1;
    int intervals = 1;
};
CountAxis CountAxisFor(qint64 largestCount);

// The chart of the groups: one bar per leaf of the grouping's tree (the
// grouping itself while it has no groups), labelled with the leaf's name
// from its 8th character (the whole name while the tree is one node). The
// tree, the ranges and the parcels are read in one read transaction; a leaf
// without parcels of its own (GroupRangesRefusal) counts none.
std::vector<CountBar> GroupBars(GroupClauses& clauses, qint64 groupingId, Feedback* feedback = nullptr);

// The histogram of a node's splitting factor: one bar per range number
// (the ranges sharing a number together), counting the node's parcels in
// those ranges; labelled with the number.
std::vector<CountBar> RangeBars(GroupClauses& clauses, qint64 nodeId, qint64 factorId);
