#pragma once
// The tree of a grouping shown on the market model's pages: the grouping as
// the root, its groups below in ascending ID order, the whole tree
// expanded; node text = the group's name, node data = its ID. With marks
// every node shows whether its valuation is set (a parent when all its
// children are); the groupings page shows the tree without them and lets
// the user rename the groups (not the grouping) in place.
#include <QTreeWidget>
#include <optional>
#include <vector>

#include "market_model/groups/GroupTree.h"

struct sqlite3;

class TGroupTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TGroupTree(bool marks, QWidget* parent = nullptr);

    // Loads the grouping (any group: its subtree) with its marks; clears the
    // tree when there is none. Nothing is selected.
    void LoadGroupTree(sqlite3* db, qint64 groupId);
    void Clear();

    // The ID of the selected node; 0 when none.
    qint64 SelectedGroupId() const;
    QString SelectedText() const;
    // Selects the first node whose data is the ID (false: none has it).
    bool SelectGroupNode(qint64 groupId);
    // Selects the root (false: the tree is empty).
    bool SelectFirstNode();
    bool SelectedIsRoot() const;
    bool SelectedHasChildren() const;
    bool IsEmpty() const { return topLevelItemCount() == 0; }
    int NodeCount() const { return int(nodes_.size()); }
    const std::vector<GroupTreeNode>& Nodes() const { return nodes_; }
    // The first leaf after the selected node in tree order (a node with
    // children is passed over); none at the end or without a selection.
    std::optional<qint64> NextLeafAfterSelected() const;

    // ---- marks --------------------------------------------------------------
    // The mark of the node (false for an unknown ID).
    bool IsSet(qint64 groupId) const;
    // A leaf's valuation changed (its market value and area both given, or
    // not): its mark, then the marks of every parent. A node with children
    // keeps the mark of its children.
    void SetLeafMark(qint64 groupId, bool set);

    // ---- renaming (groupings page) --------------------------------------------
    // Lets the user edit the text of every node but the root.
    void SetRenamable(bool on);

signals:
    // The selected node changed (0: none).
    void groupSelected(qint64 groupId);
    // The user typed a new text for the node (trimmed; not empty, not the old one).
    void groupRenamed(qint64 groupId, const QString& name);

private:
    QTreeWidgetItem* itemOf(qint64 groupId) const;
    int indexOf(qint64 groupId) const;
    void showMarks();
    void itemEdited(QTreeWidgetItem* item, int column);

    bool marks_;
    bool renamable_ = false;
    bool loading_ = false;
    std::vector<GroupTreeNode> nodes_;
    std::vector<QTreeWidgetItem*> items_; // by node index
};
