// The group tree with its valuation marks on the small market project, with
// a third level under "Малые": the leaf rule table, a parent set only when
// every child is, the order of the children, a grouping without groups, and
// the tree widget (marks following a changed leaf, renaming in place, the
// walk to the next leaf).
#include "../MarketFixture.h"
#include "market_model/GroupValuation.h"
#include "market_model/groups/GroupTree.h"
#include "market_model/groups/GroupTreeView.h"

#include <gtest/gtest.h>

namespace {

// Все(1) -> Малые(2) -> {Малые.2(5), Малые.1(4)}; Большие(3). IDs 5 and 4
// in this order so that the tree's own order (by ID) shows.
void AddThirdLevel(sqlite3* h)
{
    AddMarketProject(h);
    ExecSql(h, "INSERT INTO Groups3 (ID, ParentID, Name) VALUES (5, 2, 'Малые.2'), (4, 2, 'Малые.1')");
    ExecSql(h, "INSERT INTO Parcels3St (GroupID) VALUES (4), (5)");
}

struct TreeFixture {
    ProjectFixture p{AddThirdLevel};
    void row(qint64 group, const QVariant& asp, const QVariant& cost, const QVariant& factors)
    {
        p.exec("UPDATE Parcels3St SET AspCode = ?, MarketCost = ?, ModelFactors = ? WHERE GroupID = ?",
               {asp, cost, factors, group});
    }
    std::vector<GroupTreeNode> tree() const { return ReadGroupTree(p.h(), 1); }
    static bool mark(const std::vector<GroupTreeNode>& nodes, qint64 id)
    {
        for (const GroupTreeNode& n : nodes)
            if (n.id == id)
                return n.set;
        ADD_FAILURE() << "no node " << id;
        return false;
    }
};

} // namespace

TEST(GroupTree, TreeOrderAndLeafRuleTable)
{
    TreeFixture f;
    const std::vector<GroupTreeNode> nodes = f.tree();
    QStringList order;
    for (const GroupTreeNode& n : nodes)
        order << QStringLiteral("%1:%2").arg(n.name).arg(n.parent);
    EXPECT_EQ(order.join(' '), "Все:-1 Малые:0 Малые.1:1 Малые.2:1 Большие:0");
    EXPECT_TRUE(ReadGroupTree(f.p.h(), 99).empty());

    const QVariant null;
    const struct {
        QVariant asp, cost, factors;
        bool set;
    } cases[] = {
        {0, 1000.0, null, true}, // reference parcel with its market value
        {0, 0.0, null, false}, // chosen, no value yet
        {0, null, null, false},
        {1, null, null, false}, // a model chosen without its data
        {2, null, "FF12", true},
        {3, null, "FF12", true},
        {4, null, "FF12", false}, // modelling without a chosen model
        {null, 1000.0, "FF12", false}, // nothing chosen
        {7, 1000.0, "FF12", false},
    };
    for (const auto& c : cases) {
        f.row(3, c.asp, c.cost, c.factors);
        EXPECT_EQ(TreeFixture::mark(f.tree(), 3), c.set) << c.asp.toString().toStdString() << " "
                                                         << c.cost.toString().toStdString();
    }
    // Without a valuation row at all.
    f.p.exec("DELETE FROM Parcels3St WHERE GroupID = 3");
    EXPECT_FALSE(TreeFixture::mark(f.tree(), 3));
}

TEST(GroupTree, AParentIsSetWhenAllItsChildrenAre)
{
    TreeFixture f;
    f.row(1, 0, 500.0, QVariant()); // the grouping's own row does not count once it has groups
    f.row(4, 0, 500.0, QVariant());
    f.row(3, 1, QVariant(), "FF12");
    std::vector<GroupTreeNode> nodes = f.tree();
    EXPECT_FALSE(TreeFixture::mark(nodes, 2)); // Малые.2 not set
    EXPECT_FALSE(TreeFixture::mark(nodes, 1));
    f.row(5, 2, QVariant(), "FF13");
    nodes = f.tree();
    EXPECT_TRUE(TreeFixture::mark(nodes, 2));
    EXPECT_TRUE(TreeFixture::mark(nodes, 1));
    f.row(1, QVariant(), QVariant(), QVariant());
    EXPECT_TRUE(TreeFixture::mark(f.tree(), 1));

    // A grouping of its root alone keeps the mark of its own row.
    f.p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (9, 0, 'Одна')");
    f.p.exec("INSERT INTO Parcels3St (GroupID, AspCode, MarketCost) VALUES (9, 0, 10)");
    nodes = ReadGroupTree(f.p.h(), 9);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0].set);
    const std::vector<GroupingItem> groupings = ReadGroupings(f.p.h());
    ASSERT_EQ(groupings.size(), 2u);
    EXPECT_EQ(groupings[1].name, "Одна");
}

TEST(GroupTreeView, MarksFollowALeafAndNodesAreRenamedAndWalked)
{
    TreeFixture f;
    f.row(4, 0, 500.0, QVariant());
    f.row(3, 1, QVariant(), "FF12");
    TGroupTree tree(true);
    tree.LoadGroupTree(f.p.h(), 1);
    EXPECT_EQ(tree.NodeCount(), 5);
    EXPECT_EQ(tree.SelectedGroupId(), 0);
    EXPECT_FALSE(tree.IsSet(2));
    // A market value typed for Малые.2: the leaf, then its parents.
    tree.SetLeafMark(5, true);
    EXPECT_TRUE(tree.IsSet(5));
    EXPECT_TRUE(tree.IsSet(2));
    EXPECT_TRUE(tree.IsSet(1));
    tree.SetLeafMark(2, false); // a node with children follows its children
    EXPECT_TRUE(tree.IsSet(2));
    tree.SetLeafMark(4, false);
    EXPECT_FALSE(tree.IsSet(2));
    EXPECT_FALSE(tree.IsSet(1));

    // The export's walk: the leaves after the selected node.
    ASSERT_TRUE(tree.SelectFirstNode());
    EXPECT_TRUE(tree.SelectedIsRoot());
    QList<qint64> walk;
    for (std::optional<qint64> next = tree.NextLeafAfterSelected(); next; next = tree.NextLeafAfterSelected()) {
        walk << *next;
        tree.SelectGroupNode(*next);
    }
    EXPECT_EQ(walk, (QList<qint64>{4, 5, 3}));

    // Renaming: trimmed, the root refused, blanks keep the old name.
    tree.SetRenamable(true);
    QList<std::pair<qint64, QString>> renamed;
    QObject::connect(&tree, &TGroupTree::groupRenamed,
                     [&renamed](qint64 id, const QString& name) { renamed.append({id, name}); });
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_FALSE(root->flags() & Qt::ItemIsEditable);
    QTreeWidgetItem* small = root->child(0);
    ASSERT_TRUE(small->flags() & Qt::ItemIsEditable);
    small->setText(0, QStringLiteral("  Участки у реки  "));
    small->setText(0, QStringLiteral("   "));
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0].first, 2);
    EXPECT_EQ(renamed[0].second, "Участки у реки");
    EXPECT_EQ(small->text(0), "Участки у реки");
}
