#pragma once
// The tree of one grouping of kind-3 parcels as the pages show it: the
// grouping is the root, its groups the descendants, children in ascending
// ID order. Every node carries its valuation mark: a leaf is set when its
// valuation record (Parcels3St) has a reference parcel with a market value
// or a stored model (GroupValuationIsSet); a node with children is set when
// all its children are; a grouping made of its root alone keeps the mark of
// its own record.
#include <QString>
#include <optional>
#include <vector>

struct sqlite3;

struct GroupTreeNode {
    qint64 id = 0;
    QString name;
    int parent = -1; // index of the parent; -1 for the root
    std::vector<int> children; // indexes, by ascending ID
    bool set = false; // the valuation mark
};

// The nodes in tree order (a parent before its children, depth first, the
// root at index 0); empty when there is no such group. The whole table is
// read with two statements, whatever the size of the tree.
std::vector<GroupTreeNode> ReadGroupTree(sqlite3* db, qint64 groupId);

// The marks of the nodes with children from their leaves (bottom up).
void MarkGroupTree(std::vector<GroupTreeNode>& nodes);

// The first leaf after the node of the index in tree order; none at the end.
std::optional<int> NextLeafAfter(const std::vector<GroupTreeNode>& nodes, int index);

// The groupings of the project (rows of Groups3 without a parent) by ID.
struct GroupingItem {
    qint64 id = 0;
    QString name;
};
std::vector<GroupingItem> ReadGroupings(sqlite3* db);
