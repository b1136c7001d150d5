// The kind-5 valuation: the bordering lists as they are read, the weighted
// sum, and the run over a page's rows (by parcel ID, in one transaction,
// nothing stored when a sum is not a finite number).
#include "KindsFixture.h"
#include "grid/FilterCondition.h"
#include "parcels/CostChain.h"
#include "parcels/ListEntries.h"
#include "parcels/kinds/Kind5Valuation.h"
#include "parcels/kinds/KindPages.h"
#include "platform/Feedback.h"

#include <gtest/gtest.h>

// Reading stops at the first character that cannot continue the number, and an entry without a
// leading number counts as 0 instead of failing. Comma and point both serve as the decimal
// separator, so in "1,2,3" the second comma ends the number at 1.2.
TEST(Kind5Valuation, EntriesReadAsTheirLeadingDecimalNumber)
{
    const struct {
        const char* entry;
        double value;
    } cases[] = {
        {"10", 10},      {"10,5", 10.5}, {" 10.5 ", 10.5}, {"12.5xyz", 12.5}, {"abc", 0},   {"", 0},
        {"-3", -3},      {"+4", 4},      {".5", 0.5},      {"5.", 5},         {"1e2", 100}, {"1e", 1},
        {"nan", 0},      {"inf", 0},     {"0x1A", 0},      {"1,2,3", 1.2},    {"-", 0},     {".", 0},
        {"1e-999", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ReadBorderNumber(QString::fromUtf8(c.entry)), c.value) << c.entry;
    // Semicolons and line breaks both separate, entries are trimmed and empty ones dropped, so a
    // doubled separator does not shift the pairing of shares with values.
    EXPECT_EQ(SplitListEntries(" 40 ;;\n60\r\n; "), (QStringList{"40", "60"}));
}

// Shares are percentages paired with values by position: 40;60 with 10,5;20 gives 4.2 + 12 = 16.2.
// There is no value when a share is missing, the lists are empty or the sum is not above 0.0001;
// text such as "abc" keeps its place as a share of 0.
TEST(Kind5Valuation, WeightedSumOfTheBorderingValues)
{
    const struct {
        const char *shares, *values;
        std::optional<double> sum;
    } cases[] = {
        {"40;60", "10,5; 20", 16.2},
        {"40;60", "10;20", 16},
        {"40\n60", "10;20", 16},
        {"50", "10;20", std::nullopt}, // fewer shares than values
        {"50;30;20", "10;20", 11}, // the extra share ignored
        {"", "", std::nullopt},
        {"1", "0.01", std::nullopt}, // exactly 0.0001
        {"100", "-5", std::nullopt},
        {"abc;100", "7;3", 3},
        {"33.3333333", "1", 0.333333}, // six decimals as stored
        // Shares of values near the largest number: no overflow on the way.
        {"60;40", "1.5e308;1.5e308", 1.5e308},
        {"40;60", "1e308;1.5e308", 1.3e308},
    };
    for (const auto& c : cases) {
        const Kind5Value v = Kind5SpecificValue(QString::fromUtf8(c.shares), QString::fromUtf8(c.values));
        // A missing value is still finite: the two results are told apart, since only a sum that
        // is not finite makes the run fail.
        EXPECT_TRUE(v.finite);
        ASSERT_EQ(v.value.has_value(), c.sum.has_value()) << c.shares << " / " << c.values;
        if (c.sum) {
            // The ratio makes the tolerance relative, as the sums run from 0.333333 to 1.5e308.
            EXPECT_NEAR(*v.value / *c.sum, 1, 1e-15) << c.shares << " / " << c.values;
        }
    }
    EXPECT_FALSE(Kind5SpecificValue("100", "1e999").finite);
    EXPECT_FALSE(Kind5SpecificValue("1e308;1e308", "1e308;1e308").finite);
}

namespace {

// Builds the kind-5 page's query with the project's own cost settings. Tests use it both to choose
// the rows to value and to read back the computed columns.
QString pageSql(ProjectFixture& p, const QString& filter = {})
{
    QString warning;
    PageQuery query;
    query.baseSql = KindPageSelect(5, ReadCostChainSettings(p.module->database(), warning));
    query.filter = filter;
    return AssemblePageQuery(query);
}

} // namespace

TEST(Kind5Valuation, ValuesTheShownParcelsByTheirID)
{
    ProjectFixture p{AddKindParcels};
    Feedback feedback;
    const Kind5Outcome out = ValueKind5Parcels(p.h(), pageSql(p), {}, &feedback);
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    // Parcel 5 is counted too, although it has no sum: its old value of 2 is replaced by NULL, not
    // kept.
    EXPECT_EQ(out.rows, 2);
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 4").toDouble(), 16.2);
    EXPECT_TRUE(p.value("SELECT SCCost FROM Parcels WHERE ID = 5").isNull());
    // Another kind's parcel keeps its value.
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 9").toDouble(), 7);
    // The page's cost columns follow: 16.2 x 1000 m2.
    EXPECT_DOUBLE_EQ(p.value("SELECT Cost2 FROM (" + pageSql(p) + ") WHERE ParcelID = 4").toDouble(), 16200);
}

TEST(Kind5Valuation, AFilteredPageValuesOnlyItsRows)
{
    ProjectFixture p{AddKindParcels};
    // Gives parcel 5 a real sum, 100 % of 3, so that a valued row can be told from one merely
    // cleared.
    p.exec("UPDATE Type5 SET BorderPerimetrs = '100', BorderSCCosts = '3' WHERE ParcelID = 5");
    const Kind5Outcome out = ValueKind5Parcels(p.h(), pageSql(p, "KLADR LIKE :k"), {{"k", "01003%"}}, nullptr);
    EXPECT_EQ(out.rows, 1);
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 5").toDouble(), 3);
    // Parcel 4 would have become 16.2 had the filter been ignored.
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 4").toDouble(), 1.5);
}

TEST(Kind5Valuation, ASumThatIsNotFiniteStoresNothingAndNamesTheParcel)
{
    ProjectFixture p{AddKindParcels};
    // 1e400 is beyond the range of a double, so this parcel's sum cannot be finite.
    p.exec("UPDATE Type5 SET BorderPerimetrs = '100', BorderSCCosts = '1e400' WHERE ParcelID = 5");
    const Kind5Outcome out = ValueKind5Parcels(p.h(), pageSql(p), {}, nullptr);
    EXPECT_TRUE(out.error.contains("01:03:0000001:5")) << out.error.toStdString();
    EXPECT_EQ(out.rows, 0);
    // Parcel 4 has a good sum and the lower ID, yet keeps 1.5: one bad parcel holds back the whole
    // run.
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 4").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 5").toDouble(), 2);
}

TEST(Kind5Valuation, ACancelledRunChangesNothing)
{
    ProjectFixture p{AddKindParcels};
    Feedback feedback;
    // Cancelling before the start makes the outcome independent of timing.
    feedback.Cancel();
    const Kind5Outcome out = ValueKind5Parcels(p.h(), pageSql(p), {}, &feedback);
    EXPECT_TRUE(out.canceled);
    EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 4").toDouble(), 1.5);
}
