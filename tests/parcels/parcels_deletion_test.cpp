// The deletion of many parcels as a job: every parcel named goes, with its
// rows of the kinds, over many chunks of IDs with gaps between them, and no
// parcel that was not named.
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "parcels/ParcelsDeletion.h"
#include "platform/Feedback.h"

TEST(ParcelsDeletion, EveryParcelNamedGoesOverManyChunksOfIdsWithGaps)
{
    ProjectFixture p;
    // 25,000 parcels, IDs 7 apart with a jump of a million in the middle;
    // the odd ones of kind 2, the even ones of kind 1.
    p.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
           "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) "
           "SELECT i * 7 + (i > 12000) * 1000000, 'N' || i, 'N' || i, 10, '0100000000000', 1 + i % 2 FROM n");
    p.exec("INSERT INTO Type1 (ParcelID) SELECT ID FROM Parcels WHERE CalcNo = 1");
    p.exec("INSERT INTO Type2 (ParcelID) SELECT ID FROM Parcels WHERE CalcNo = 2");
    const auto deleted = [&p](const QString& select) {
        Feedback feedback;
        const JobResult r = MakeParcelsDeletionJob(p.path, select)->Run(feedback);
        EXPECT_TRUE(r.Succeeded()) << r.error.toStdString();
        return r.Succeeded() ? r.Value<int>() : -1;
    };
    const auto count = [&p](const char* sql) { return p.value(QString::fromLatin1(sql)).toInt(); };

    // Every other parcel: those between the ones named stay.
    EXPECT_EQ(deleted(QStringLiteral("SELECT ID FROM Parcels WHERE CalcNo = 2")), 12500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Parcels WHERE CalcNo = 2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Type2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Parcels WHERE CalcNo = 1"), 12500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Type1"), 12500);

    EXPECT_EQ(deleted(kEveryParcel), 12500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Parcels"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Type1"), 0);
}
