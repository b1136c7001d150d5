/*
 * Loads Groups3 into lookup tables, walks them from the requested group into a flat vector, then
 * lays the valuation marks from Parcels3St over it. Nodes refer to each other by position in that
 * vector, so its order must stay as built: MarkGroupTree needs children at higher indexes than
 * their parent, and NextLeafAfter follows the depth-first order. ReadGroupings is a separate query
 * with the same rule that a ParentID of NULL or 0 means no parent.
 */
#include "market_model/groups/GroupTree.h"

#include <QHash>
#include <QSet>
#include <functional>

#include "market_model/GroupValuation.h"
#include "shell/data/SqlStatement.h"

std::vector<GroupTreeNode> ReadGroupTree(sqlite3* db, qint64 groupId)
{
    struct Row {
        qint64 id;
        QString name;
    };
    QHash<qint64, Row> rows;
    QHash<qint64, std::vector<qint64>> childrenOf; // by ascending ID
    {
        SqlStatement st(db, QStringLiteral("SELECT ID, ParentID, \"Name\" FROM Groups3 ORDER BY ID"));
        while (st.step()) {
            const qint64 id = st.int64(0);
            rows.insert(id, {id, st.value(2).toString()});
            if (!st.isNull(1) && st.int64(1) != 0)
                childrenOf[st.int64(1)].push_back(id);
        }
    }
    std::vector<GroupTreeNode> nodes;
    if (!rows.contains(groupId))
        return nodes;
    QHash<qint64, int> indexOf;
    // Depth first; a row that names one of its descendants as parent is not followed twice.
    std::function<void(qint64, int)> add = [&](qint64 id, int parent) {
        if (indexOf.contains(id))
            return;
        const int index = int(nodes.size());
        indexOf.insert(id, index);
        GroupTreeNode node;
        node.id = id;
        node.name = rows.value(id).name;
        node.parent = parent;
        nodes.push_back(std::move(node));
        // The parent is looked up by index because push_back may move the nodes, which would leave
        // a held reference dangling.
        if (parent >= 0)
            nodes[parent].children.push_back(index);
        for (qint64 child : childrenOf.value(id))
            add(child, index);
    };
    add(groupId, -1);

    SqlStatement st(db, QStringLiteral("SELECT GroupID, AspCode, MarketCost, ModelFactors FROM Parcels3St"));
    while (st.step()) {
        const auto it = indexOf.constFind(st.int64(0));
        if (it == indexOf.constEnd())
            continue;
        Parcels3StRow row;
        row.GroupID = st.int64(0);
        if (!st.isNull(1))
            row.AspCode = st.value(1).toInt();
        row.MarketCost = st.number(2) ? QVariant(*st.number(2)) : QVariant();
        row.ModelFactors = st.value(3);
        // A node with children gets its own record's mark here too, but MarkGroupTree replaces it;
        // a group without a record stays unset.
        nodes[*it].set = GroupValuationIsSet(row);
    }
    MarkGroupTree(nodes);
    return nodes;
}

void MarkGroupTree(std::vector<GroupTreeNode>& nodes)
{
    // Children follow their parent: from the end every child is final first.
    for (int i = int(nodes.size()) - 1; i >= 0; --i) {
        GroupTreeNode& n = nodes[i];
        if (n.children.empty())
            continue;
        n.set = true;
        for (int c : n.children)
            n.set = n.set && nodes[c].set;
    }
}

std::optional<int> NextLeafAfter(const std::vector<GroupTreeNode>& nodes, int index)
{
    // With root 0, its children 1 and 4, and 2 and 3 under 1, index 1 gives 2, index 3 gives 4,
    // and index 4 gives none. Passing -1 starts at the root itself.
    for (int i = index + 1; i < int(nodes.size()); ++i)
        if (nodes[i].children.empty())
            return i;
    return std::nullopt;
}

std::vector<GroupingItem> ReadGroupings(sqlite3* db)
{
    std::vector<GroupingItem> out;
    SqlStatement st(db,
                    QStringLiteral("SELECT ID, \"Name\" FROM Groups3 WHERE ParentID IS NULL OR ParentID = 0 ORDER BY ID"));
    while (st.step())
        out.push_back({st.int64(0), st.value(1).toString()});
    return out;
}
