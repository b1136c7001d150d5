// The market model's part of the data module: its datasets and every rule of
// them are there on a module that no page was made for (a job, a tool, a test).
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "market_model/MarketModelData.h"

TEST(MarketModelData, RulesRunOnAModuleWithoutAnyPage)
{
    ProjectFixture p([](sqlite3* h) { ExecSql(h, "INSERT INTO Analogs (Name) VALUES ('Аналог 1')"); });
    // The module has the part from the program's registration alone.
    MarketModelData* part = p.module->findPart<MarketModelData>();
    ASSERT_NE(part, nullptr);
    MarketModelData& m = *part;
    EXPECT_EQ(m.adtFactors->name(), "adtFactors");
    EXPECT_EQ(p.module->adsType(3), m.adsType3);

    // The name of an analog is unique, with no analog page.
    DataSet* analogs = m.adsAnalogs;
    analogs->open();
    analogs->append();
    analogs->fieldByName("Name")->setValue(QStringLiteral("Аналог 1"));
    const std::optional<DatabaseError> refused = ProjectFixture::refusal(analogs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->field, "Name");
    EXPECT_TRUE(refused->text.contains("Аналог 1")) << refused->text.toStdString();
    analogs->cancel();
    EXPECT_EQ(p.value("SELECT count(*) FROM Analogs").toInt(), 1);

    // The texts of qualitative values are bound with no factor page.
    EXPECT_TRUE(m.vidTextOf);
    EXPECT_TRUE(m.vidCodeOf);

    // The statistics by subgroups (a lower subsystem) find the ranges of the
    // groupings through the part.
    EXPECT_EQ(p.module->findPart<SubgroupRangeSource>(), &m);
}
