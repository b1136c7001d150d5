/*
 * Checks KladrAddressTree as a plain model without widgets: loading one region from the
 * classifier, the status texts of the load, address look-ups and the walk from node to node.
 * LoadedTree loads region 01 in its constructor and hands each test the filled tree together with
 * the status texts it reported. The expected numbers hang together: ten nodes, with the region as
 * node 0 and its districts and towns as nodes 1 to 9. The region is selected after a load, and the
 * walk test counts on that when it expects nine steps.
 */
#include <gtest/gtest.h>

#include "KladrFixture.h"
#include "shell/kladr/KladrTree.h"

namespace {

const QString kRegion = QStringLiteral("0100000000000");
const QString kMaikopDistrict = QStringLiteral("0100400000000");

struct LoadedTree : AdygeaKladr {
    KladrAddressTree tree;
    QStringList status;
    explicit LoadedTree(const QStringList& codesWithUnits = {})
    {
        // The third argument answers how many units lie on a code: here, how often the code stands
        // in codesWithUnits. A code listed twice answers 2, one not listed answers 0.
        const bool ok = tree.Load(
            *kladr, kRegion, [&](const QString& code) { return codesWithUnits.count(code); },
            [this](const QString& s) { status << s; });
        EXPECT_TRUE(ok);
    }
};

} // namespace

TEST(KladrTree, AdygeaHasOneRootWithItsDistrictsAndTowns)
{
    LoadedTree t({kMaikopDistrict, kMaikopDistrict});
    ASSERT_EQ(t.tree.Count(), 10);
    EXPECT_EQ(t.tree.NodeAt(0).text, QStringLiteral("Адыгея Респ"));
    EXPECT_EQ(t.tree.NodeAt(0).parent, -1);
    QStringList children;
    for (int i = 1; i < t.tree.Count(); ++i) {
        EXPECT_EQ(t.tree.NodeAt(i).parent, 0);
        children << t.tree.NodeAt(i).text;
        const bool withUnits = t.tree.NodeAt(i).code == kMaikopDistrict;
        EXPECT_EQ(t.tree.NodeAt(i).image,
                  withUnits ? KladrAddressTree::ImageWithUnits : KladrAddressTree::ImageWithoutUnits);
    }
    EXPECT_EQ(children, AdygeaLevel2Names());
    // The region's own code is not in the list, so its own count is 0; it is marked because a
    // district below it has units.
    EXPECT_EQ(t.tree.NodeAt(0).image, KladrAddressTree::ImageWithUnits);
    EXPECT_EQ(t.tree.KLADRCodes().size(), 10);
    EXPECT_EQ(t.tree.KLADRCodes()[0], kRegion);
    // The root is selected after a load.
    EXPECT_EQ(t.tree.GetSelectedCode(), kRegion);

    LoadedTree without;
    for (int i = 0; i < without.tree.Count(); ++i)
        EXPECT_EQ(without.tree.NodeAt(i).image, KladrAddressTree::ImageWithoutUnits);
}

TEST(KladrTree, StatusTextCyclesThroughOneToSevenDots)
{
    LoadedTree t;
    // Ten texts take the loop to i = 9, two steps past the seventh dot, so the wrap is really met.
    ASSERT_GE(t.status.size(), 10);
    EXPECT_EQ(t.status[0], QStringLiteral("Загрузка КЛАДР"));
    int most = 0;
    for (int i = 1; i < t.status.size(); ++i) {
        const QString& s = t.status[i];
        ASSERT_TRUE(s.startsWith(QStringLiteral("Загрузка КЛАДР")));
        const qsizetype dots = s.size() - t.status[0].size();
        // i = 7 gives 7 dots, i = 8 gives 7 % 7 + 1 = 1, and i = 14 would give 13 % 7 + 1 = 7
        // again.
        EXPECT_EQ(dots, i <= 7 ? i : (i - 1) % 7 + 1) << i;
        most = std::max(most, int(dots));
    }
    EXPECT_EQ(most, 7);
}

TEST(KladrTree, RegionMissingFromTheClassifierGivesAnEmptyTree)
{
    LoadedTree t;
    // The tree already holds region 01 here, so the failed load must also drop the old nodes and
    // the selection.
    EXPECT_FALSE(t.tree.Load(*t.kladr, QStringLiteral("7700000000000"), {}, {}));
    EXPECT_TRUE(t.tree.IsEmpty());
    EXPECT_EQ(t.tree.GetAddressByCode(kRegion), QString());
    EXPECT_EQ(t.tree.GetSelectedCode(), QString());
}

TEST(KladrTree, AddressLookups)
{
    LoadedTree t;
    const KladrAddressTree& tree = t.tree;
    EXPECT_EQ(tree.GetAddressByCode(kMaikopDistrict), QStringLiteral("Майкопский р-н"));
    // The eleven-digit form, without the last two digits, finds the same district; a twelve-digit
    // one finds nothing.
    EXPECT_EQ(tree.GetAddressByCode(QStringLiteral("01004000000")), QStringLiteral("Майкопский р-н"));
    EXPECT_EQ(tree.GetAddressByCode(QStringLiteral("010040000000")), QString());
    EXPECT_EQ(tree.GetAddressByCode(QStringLiteral("0100400000100")), QString()); // a settlement
    EXPECT_EQ(tree.GetAddressByCode(QString()), QString());
    EXPECT_EQ(tree.GetAddressByCode(kRegion), QStringLiteral("Адыгея Респ"));
    const int district = tree.IndexOfCode(kMaikopDistrict);
    EXPECT_EQ(tree.GetNodeAddress(district), QStringLiteral("Адыгея Респ, Майкопский р-н"));
    EXPECT_EQ(tree.GetNodeAddress(0), QStringLiteral("Адыгея Респ"));

    // Deeper trees: the look-up puts the ancestors below the root in front,
    // the node address every ancestor.
    KladrAddressTree deep;
    const int r = deep.AddNode(QStringLiteral("7700000000000"), QStringLiteral("R"), -1);
    const int d = deep.AddNode(QStringLiteral("7700100000000"), QStringLiteral("D"), r);
    const int s = deep.AddNode(QStringLiteral("7700100000100"), QStringLiteral("S"), d);
    // A second node with the same code: the look-up must answer with the one added first.
    deep.AddNode(QStringLiteral("7700100000100"), QStringLiteral("S again"), d);
    EXPECT_EQ(deep.GetAddressByCode(QStringLiteral("7700100000100")), QStringLiteral("D, S"));
    EXPECT_EQ(deep.GetAddressByCode(QStringLiteral("7700100000100"), false), QStringLiteral("S"));
    EXPECT_EQ(deep.GetNodeAddress(s), QStringLiteral("R, D, S"));
}

TEST(KladrTree, SelectNextNodeWalksEveryDistrictOnce)
{
    LoadedTree t;
    QStringList codes, addresses;
    const auto record = [&](const QString& code, const QString& address) {
        codes << code;
        addresses << address;
    };
    while (t.tree.SelectNextNode(record)) { }
    // The root was already selected when the walk began, so its code is not among those recorded.
    EXPECT_EQ(codes, t.tree.KLADRCodes().mid(1));
    ASSERT_EQ(addresses.size(), 9);
    for (int i = 0; i < addresses.size(); ++i)
        EXPECT_EQ(addresses[i], QStringLiteral("Адыгея Респ, ") + AdygeaLevel2Names()[i]);
    // At the last node nothing changes and nobody is told.
    const QString last = t.tree.GetSelectedCode();
    EXPECT_FALSE(t.tree.SelectNextNode(record));
    EXPECT_EQ(codes.size(), 9);
    EXPECT_EQ(t.tree.GetSelectedCode(), last);

    // With nothing selected the walk starts from the first node.
    t.tree.Select(-1);
    EXPECT_EQ(t.tree.GetSelectedCode(), QString());
    EXPECT_TRUE(t.tree.SelectNextNode());
    // Node 1, not node 0: without a selection the walk steps as if it stood on the root.
    EXPECT_EQ(t.tree.Selected(), 1);

    t.tree.SelectByCode(kMaikopDistrict);
    EXPECT_EQ(t.tree.GetSelectedCode(), kMaikopDistrict);
    // A code the tree lacks leaves the selection where it was.
    t.tree.SelectByCode(QStringLiteral("7700000000000"));
    EXPECT_EQ(t.tree.GetSelectedCode(), kMaikopDistrict);
}
