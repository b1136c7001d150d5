// The cost dictionary reads the statistics by segment that the statistics
// page keeps in the project.
#include "ProjectFixture.h"
#include "parcels/statistics/DistrictStatistics.h"
#include "xml_exchange/export/RegisterExport.h"

#include <gtest/gtest.h>

// Computes the statistics by segment for one parcel, stores them in the project and reads them
// back as rows of the cost dictionary. The dictionary is empty before the store and after the
// clearing, so its rows come from the stored statistics and not from the parcels.
TEST(DistrictStatisticsDictionary, ReadsTheRowsTheStatisticsKept)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Segments (ID, NameVRI, SegmentNo) VALUES (1, 'Ж', 2)");
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, SegmentID) VALUES "
                "(1, '01:01:1:1', '01:01:1:1', '0100100000000', 1, 100, 12.5, 1)");
    });
    const QSqlDatabase db = p.module->database();
    EXPECT_TRUE(ReadDictionaryStats(db).empty());
    const std::vector<StatisticsNode> nodes{{"Республика", "0100000000000"}, {"Район", "0100100000000"}};
    ASSERT_TRUE(StoreSegmentStatistics(db, ComputeDistrictStatistics(db, nodes, StatisticsGrouping::Segment, true)));
    const std::vector<DictionaryStatsRow> rows = ReadDictionaryStats(db);
    ASSERT_EQ(rows.size(), 2u);
    // The codes come back without the last two digits: 0100000000000 becomes 01000000000.
    EXPECT_EQ(rows[0].code, "01000000000");
    EXPECT_EQ(rows[1].code, "01001000000");
    EXPECT_DOUBLE_EQ(rows[1].minimum[1], 12.5);
    EXPECT_DOUBLE_EQ(rows[1].average[1], 12.5);
    // The republic's row takes in the district's parcel, whose single cost is therefore its
    // average too.
    EXPECT_DOUBLE_EQ(rows[0].average[1], 12.5);
    // Segment number 2 goes to index 1; index 0 has no parcel and reads as 0.
    EXPECT_DOUBLE_EQ(rows[1].average[0], 0);
    ClearSegmentStatistics(db); // a project opened again
    EXPECT_TRUE(ReadDictionaryStats(db).empty());
}
