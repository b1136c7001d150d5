/*
 * Checks the rules an import keeps around its workbooks, without reading one: how the header row
 * limits the first data row, what a chosen KLADR code selects in the database, and how a run over
 * several workbooks asks, replaces and stops. For the last, FolderRun hands RunImports one
 * callback for the question and one for the load, and both record their calls so that the tests
 * can compare order and flags.
 */
#include <gtest/gtest.h>

#include "ImportFixture.h"
#include "excel_import/ImportSession.h"

namespace {

TEST(RowNumbers, TheFirstRowStaysAfterTheHeader)
{
    RowNumbers r;
    EXPECT_TRUE(r.setFirst(3));
    // First row 3 would lie above header 5, so it is pushed to 5 + 1 = 6. Moving the header back
    // up to 2 later leaves it at 6.
    r.setHeader(5);
    EXPECT_EQ(r.header(), 5);
    EXPECT_EQ(r.first(), 6);
    // Row 5 is the header itself and 100 is beyond the accepted range; a refused value leaves the
    // stored one as it was.
    EXPECT_FALSE(r.setFirst(5));
    EXPECT_FALSE(r.setFirst(100));
    EXPECT_EQ(r.first(), 6);
    r.setHeader(2);
    EXPECT_EQ(r.first(), 6);
    r.setHeader(0);
    EXPECT_EQ(r.header(), 1);
}

TEST(ParcelsLaunch, OnlyTheRegionChosenMeansTheWholeRegion)
{
    ImportFixture p([](sqlite3* h) {
        ExecSql(h,
                QStringLiteral("INSERT INTO Parcels (CadastralNo, CadastralNo2, Area, KLADR) VALUES "
                               "('01:01:0000001:0001', '1:1:1:1', 5, '7701000000000')"));
    });
    // The one parcel lies in 7701. The bare region code 77 yields an empty code and finds it, 7702
    // finds nothing, 7701 finds it again.
    const ParcelsLaunch region = PrepareParcelsLaunch(p.h(), QStringLiteral("7700000000000"));
    EXPECT_TRUE(region.kladrCode.isEmpty());
    EXPECT_TRUE(region.wholeRegion);
    EXPECT_TRUE(region.dataExists);
    const ParcelsLaunch district = PrepareParcelsLaunch(p.h(), QStringLiteral("7702000000000"));
    EXPECT_EQ(district.kladrCode, QStringLiteral("7702000000000"));
    EXPECT_FALSE(district.wholeRegion);
    EXPECT_FALSE(district.dataExists);
    EXPECT_TRUE(PrepareParcelsLaunch(p.h(), QStringLiteral("7701000000000")).dataExists);
}

struct FolderRun {
    Feedback feedback;
    QStringList ran;
    QList<bool> replaced;
    int questions = 0;
    QString cancelIn;

    ImportRunSummary run(bool dataExists, LoadChoice answer)
    {
        ImportRequest pattern;
        pattern.kind = 1;
        return RunImports(
            {QStringLiteral("/d/a.xlsx"), QStringLiteral("/d/b.xls"), QStringLiteral("/d/c.ods")}, pattern, dataExists,
            [&] {
                ++questions;
                return answer;
            },
            [&](const ImportRequest& r) {
                ran << r.workbookPath;
                replaced << r.deleteFirst;
                // Two rows per workbook make the summed total checkable: three workbooks give 6.
                ImportResult result;
                result.storedRows = 2;
                result.canceled = r.workbookPath == cancelIn;
                return result;
            },
            feedback);
    }
};

TEST(RunImports, TheQuestionIsAskedOnceAndReplacesBeforeTheFirstWorkbookOnly)
{
    FolderRun f;
    const ImportRunSummary s = f.run(true, LoadChoice::Replace);
    EXPECT_EQ(f.questions, 1);
    // A delete before the second workbook would remove the rows just loaded from the first.
    EXPECT_EQ(f.replaced, (QList<bool>{true, false, false}));
    EXPECT_EQ(s.workbooks, 3);
    EXPECT_EQ(s.storedRows, 6);
    EXPECT_EQ(f.feedback.Protocol(),
              (QStringList{QStringLiteral("*** Загрузка файла: a.xlsx"), QStringLiteral("*** Загрузка файла: b.xls"),
                           QStringLiteral("*** Загрузка файла: c.ods")}));

    FolderRun none;
    // Cancel would end the run if it were asked for; without existing data it is not.
    none.run(false, LoadChoice::Cancel);
    EXPECT_EQ(none.questions, 0);
    EXPECT_EQ(none.ran.size(), 3);
}

// Cancel in the question ends the whole folder run; a workbook cancelled in
// its rows ends it after that workbook.
TEST(RunImports, CancelEndsTheFolderRun)
{
    FolderRun asked;
    const ImportRunSummary s = asked.run(true, LoadChoice::Cancel);
    EXPECT_TRUE(s.canceled);
    EXPECT_TRUE(asked.ran.isEmpty());

    FolderRun during;
    during.cancelIn = QStringLiteral("/d/b.xls");
    const ImportRunSummary d = during.run(true, LoadChoice::Add);
    EXPECT_TRUE(d.canceled);
    EXPECT_EQ(during.ran, (QStringList{QStringLiteral("/d/a.xlsx"), QStringLiteral("/d/b.xls")}));
    EXPECT_EQ(during.replaced, (QList<bool>{false, false}));
}

} // namespace
