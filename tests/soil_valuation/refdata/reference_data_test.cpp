// The rules of the kind-1 reference data on a small project: the duplicate
// merge, the ready-made filters, the deletes with their counts and cascades,
// the subzone transaction, the price matrix and the cost-set names.
#include "RefFixture.h"
#include "shell/data/DataSet.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/refdata/ReferenceData.h"

#include <gtest/gtest.h>

namespace {

// The seed runs inside the base constructor, and `more` runs after SeedReferenceProject, so a test
// can refer to the seeded types and subzones or delete them again.
struct RefProject : ProjectFixture {
    explicit RefProject(const std::function<void(sqlite3*)>& more = {})
        : ProjectFixture([more](sqlite3* h) {
              SeedReferenceProject(h);
              if (more)
                  more(h);
          })
    {
        session().currentOperation.ObjectName = QStringLiteral("aRegPochvy");
    }
    int rows(const char* sql, const QVariantList& values = {}) const
    {
        return value(QString::fromUtf8(sql), values).toInt();
    }
};

// A project made before the soil codes were unique: three soils share code
// "10", two share "1'0" (an apostrophe in the code).
void duplicateSoils(sqlite3* h)
{
    // The unique index has to go first, or the second soil with code "10" could not be inserted.
    ExecSql(h, "DROP INDEX RegPochvy_Code");
    AddSoil(h, 5, QStringLiteral("10"), 181);
    AddSoil(h, 3, QStringLiteral("10"), 181);
    AddSoil(h, 9, QStringLiteral("10"), 181);
    AddSoil(h, 4, QStringLiteral("1'0"), 26);
    AddSoil(h, 6, QStringLiteral("1'0"), 26);
    AddSoil(h, 7, QStringLiteral("20"), 26);
    AddUnit(h, 1, QStringLiteral("Колхоз"), 0);
    // Soils 5 and 9 both become soil 3, but in subzones 1 and 2, so the merged rows do not clash.
    AddSoilVariety(h, 1, 5, 1);
    AddSoilVariety(h, 1, 9, 2);
    AddSoilVariety(h, 1, 6, 1);
}

} // namespace

TEST(SoilRegister, DuplicateMergeKeepsTheLowestIdAndMovesTheSoilVarieties)
{
    RefProject p(duplicateSoils);
    const std::vector<SoilMerge> plan = PlanDuplicateMerge(p.h());
    // One entry stands for one soil to remove, ordered by code and then by id: 6 into 4, 5 into 3,
    // 9 into 3. The apostrophe sorts before the digit 0, which puts "1'0" ahead of "10".
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].keep, 4); // "1'0": 4 keeps, 6 goes
    EXPECT_EQ(plan[0].duplicate, 6);
    EXPECT_EQ(plan[1].keep, 3); // "10": 3 keeps, 5 and 9 go
    EXPECT_EQ(plan[2].duplicate, 9);

    const RefCommandResult r = RemoveDuplicateSoils(*p.module);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.message, QStringLiteral("Удалено 3 почвенные разности."));
    // Soils 3, 4 and 7 remain of the six. Their varieties are moved, not dropped: two now belong
    // to soil 3 and one to soil 4.
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM RegPochvy"), 3);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID IN (5, 6, 9)"), 0);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID = 3"), 2);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID = 4"), 1);
    // The merge is logged once as a whole, not once per removed soil.
    EXPECT_EQ(HistoryRows(p, "tbDelete"), 1);

    // Nothing left to merge.
    EXPECT_EQ(RemoveDuplicateSoils(*p.module).message, QStringLiteral("Удалено 0 почвенных разностей."));
}

TEST(SoilRegister, DuplicateMergeThatWouldCollideIsRefusedWhole)
{
    RefProject p([](sqlite3* h) {
        duplicateSoils(h);
        // Moving soil 5 to 3 would give unit 1 two rows for soil 3 in subzone 1.
        AddSoilVariety(h, 1, 3, 1); // soil 5 of the same unit and subzone would become soil 3
    });
    const RefCommandResult r = RemoveDuplicateSoils(*p.module);
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(r.refused);
    EXPECT_TRUE(r.message.contains(QStringLiteral("землепользование \"Колхоз\" (ID 1), почва 10, агроподзона 1")))
        << r.message.toStdString();
    // The pair 4 and 6 has no clash, yet it stays unmerged too: one collision holds back the
    // complete plan.
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM RegPochvy"), 6);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID = 5"), 1);
    EXPECT_EQ(HistoryRows(p, "tbDelete"), 0);
}

TEST(SoilRegister, DataChangingCommandsRefuseTheReader)
{
    RefProject p([](sqlite3* h) {
        duplicateSoils(h);
        AddUnit(h, 2, QStringLiteral("Без участков"), 0);
    });
    // The rights are taken away after the project is filled, so the seeding itself is not
    // affected.
    AsReader(p);
    // Several of these commands would succeed or be refused for another reason with full rights;
    // subzone 2, for one, is in use. The common message shows that rights are checked first.
    const RefCommandResult results[] = {RemoveDuplicateSoils(*p.module), DeleteZorsWithoutParcels(*p.module),
                                        DeleteZor(*p.module, 1), AddAgroZone(*p.module), DeleteAgroZone(*p.module, 2)};
    for (const RefCommandResult& r : results) {
        EXPECT_TRUE(r.refused);
        EXPECT_FALSE(r.done);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Недостаточно прав"))) << r.message.toStdString();
    }
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM RegPochvy"), 6);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM Zors"), 2);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM AgroZones"), 2);
    EXPECT_TRUE(p.messages.isEmpty()); // refused before any question
}

TEST(SoilRegister, ReadyMadeFiltersOnTheRegister)
{
    RefProject p([](sqlite3* h) {
        AddSoil(h, 1, QStringLiteral("A"), 26);
        AddSoil(h, 2, QStringLiteral("B"), 181);
        // Feature 98 in the third feature field is what the drainage filter finds; the other three
        // soils have NULL there.
        AddSoil(h, 3, QStringLiteral("C"), 261, 98);
        AddSoil(h, 4, QStringLiteral("D"), 171);
    });
    DataSet* ds = SoilData(*p.module).adsRegPochvy;
    // Applies a filter, walks the visible rows from the first and joins their codes, then switches
    // the filter off so that the next call starts from the full register.
    auto codes = [ds](const QString& filter) {
        ds->setFilter(filter);
        ds->setFiltered(true);
        QStringList shown;
        for (ds->first(); !ds->eof(); ds->next())
            shown << ds->fieldByName(QStringLiteral("Code"))->asString();
        ds->setFiltered(false);
        return shown.join(u',');
    };
    EXPECT_EQ(LimingSoilTypes().size(), 30u);
    EXPECT_EQ(codes(LimingFilter()), QStringLiteral("A,B")); // 26 and 181, not 261
    EXPECT_EQ(codes(DrainageFilter()), QStringLiteral("C"));
}

TEST(SoilRegister, ASoilInUseIsNotDeleted)
{
    RefProject p([](sqlite3* h) {
        AddSoil(h, 1, QStringLiteral("A"), 26);
        AddSoil(h, 2, QStringLiteral("B"), 26);
        AddUnit(h, 1, QStringLiteral("У"), 0);
        AddSoilVariety(h, 1, 1, 1);
        AddSoilVariety(h, 1, 1, 2);
    });
    // The refusal text doubles as the answer: it names the number of soil varieties that use the
    // soil, and an empty text means the soil may be deleted.
    EXPECT_TRUE(SoilDeleteRefusal(p.h(), 1).contains(QStringLiteral("(2 записи)")));
    EXPECT_TRUE(SoilDeleteRefusal(p.h(), 2).isEmpty());
}

namespace {

// Unit 1: 3 kind-1 parcels and 5 soil varieties; unit 2: no parcels, 2 soil
// varieties; unit 3: neither.
void unitsWithDependants(sqlite3* h)
{
    // In total there are seven soil varieties, five in unit 1 and two in unit 2; the tests below
    // count against these numbers.
    for (int i = 1; i <= 5; ++i)
        AddSoil(h, i, QStringLiteral("S%1").arg(i), 26);
    AddUnit(h, 1, QStringLiteral("С участками"), 3);
    for (int i = 1; i <= 5; ++i)
        AddSoilVariety(h, 1, i, 1);
    AddUnit(h, 2, QStringLiteral("Без участков"), 0);
    AddSoilVariety(h, 2, 1, 1);
    AddSoilVariety(h, 2, 2, 2);
    AddUnit(h, 3, QStringLiteral("Пустое"), 0);
}

} // namespace

TEST(LandUnits, DeleteQuestionNamesTheCountsAndTheDeleteTakesTheDependants)
{
    RefProject p(unitsWithDependants);
    const ZorDependents d = CountZorDependents(p.h(), 1);
    EXPECT_EQ(d.parcels, 3);
    EXPECT_EQ(d.soils, 5);
    EXPECT_EQ(ZorDeleteQuestion(d),
              QStringLiteral("При удалении указанного землепользования будут удалены\r\n3 "
                             "участка по 1 ВР и 5 почвенных разностей.\r\n\r\nПродолжить "
                             "удаление выделенной записи?"));
    // With no parcels and no soil varieties the question leaves out the counts.
    EXPECT_EQ(ZorDeleteQuestion(CountZorDependents(p.h(), 3)),
              QStringLiteral("Вы действительно хотите удалить выделенную запись?"));

    EXPECT_TRUE(DeleteZor(*p.module, 1).done);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM Zors WHERE ID = 1"), 0);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = 1"), 0);
    // Only the links between the parcels and the unit are removed, three here.
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM Type1"), 0);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM Parcels"), 3); // the parcels themselves stay
}

TEST(LandUnits, UnitsWithoutParcelsGoWithTheirSoilVarieties)
{
    RefProject p(unitsWithDependants);
    // Stored results make the command ask a second question once the first has been answered with
    // yes.
    p.storeResults(kSoilValueResults);
    // Declined: nothing changes.
    p.answer = IDNO;
    EXPECT_FALSE(DeleteZorsWithoutParcels(*p.module).done);
    // A no to the first question ends the command, so the question about dependent results does
    // not appear.
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].contains(QStringLiteral("Будут удалены 2 землепользования и 2 почвенные разности.")))
        << p.messages[0].toStdString();
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM Zors"), 3);

    p.answer = IDYES;
    // Cleared so that the count of two below covers this second run alone.
    p.messages.clear();
    const RefCommandResult r = DeleteZorsWithoutParcels(*p.module);
    EXPECT_TRUE(r.done);
    // The number counts the units 2 and 3; the two soil varieties that go with them are not
    // included.
    EXPECT_EQ(r.message, QStringLiteral("Удалено записей: 2."));
    EXPECT_EQ(p.messages.size(), 2); // the question and the dependent-results question
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM Zors"), 1);
    // Seven varieties less the two of unit 2.
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM ZorPochvy"), 5);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID = 2"), 0);
    EXPECT_EQ(HistoryRows(p, "tbDelete"), 1);

    // Every unit has parcels now.
    EXPECT_EQ(DeleteZorsWithoutParcels(*p.module).message, QStringLiteral("Удалено записей: 0."));
}

TEST(LandUnits, AddressTreeOpensAboveTheCellNearTheScreenBottom)
{
    // The tree opens under the cell at 200 + 18 = 218 and, 300 high, ends at 518, within the
    // screen height of 1000.
    const PopupPlace below = AddressTreePlace(100, 200, 150, 18, 1000);
    EXPECT_EQ(below.top, 218);
    EXPECT_EQ(below.left, 100);
    EXPECT_EQ(below.width, 150);
    EXPECT_EQ(below.height, 300);
    // Below the cell it would end at 800 + 18 + 300 = 1118, past 1000, so its bottom edge is put
    // at the cell's top: 800 - 300 = 500.
    EXPECT_EQ(AddressTreePlace(100, 800, 150, 18, 1000).top, 500);
}

TEST(AgroZones, AddTakesTheNextNumberWithItsThirteenPriceRows)
{
    {
        RefProject empty([](sqlite3* h) {
            // Prices are deleted before the subzones they refer to.
            ExecSql(h, "DELETE FROM VegetableCosts");
            ExecSql(h, "DELETE FROM AgroZones");
        });
        const RefCommandResult r = AddAgroZone(*empty.module);
        EXPECT_TRUE(r.done);
        // For this command `count` carries the number of the new subzone; an empty table starts at
        // 1.
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(empty.rows("SELECT COUNT(*) FROM VegetableCosts WHERE AgroZoneNo = 1"), 13);
        EXPECT_EQ(empty.rows("SELECT MAX(VegetableID) FROM VegetableCosts"), 13);
        EXPECT_EQ(HistoryRows(empty, "tbAdd"), 1);
    }
    RefProject p([](sqlite3* h) { ExecSql(h, "INSERT INTO AgroZones (\"No\") VALUES (5)"); });
    // The next number is the highest plus one: with 1, 2 and 5 present it is 6, and the gap at 3
    // is not filled.
    EXPECT_EQ(AddAgroZone(*p.module).count, 6);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM VegetableCosts WHERE AgroZoneNo = 6"), 13);

    // Dependent results exist and the user declines: nothing is added.
    AddSoil(p.h(), 1, QStringLiteral("A"), 26);
    AddUnit(p.h(), 1, QStringLiteral("Колхоз"), 0);
    AddSoilVariety(p.h(), 1, 1, 5);
    // A stored cost value is enough to count as a dependent result and bring up the question.
    p.exec("UPDATE ZorPochvy SET SCCost = 10");
    p.answer = IDNO;
    const int asked = p.questions();
    const RefCommandResult declined = AddAgroZone(*p.module);
    EXPECT_EQ(p.questions(), asked + 1);
    // A declined command is neither done nor refused; `refused` is kept for cases where the
    // program itself says no.
    EXPECT_FALSE(declined.done);
    EXPECT_FALSE(declined.refused);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM AgroZones"), 4);
    // Subzones 1, 2 and 6 have prices; subzone 5 was inserted directly and has none, so four
    // subzones go with 39 rows.
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM VegetableCosts"), 3 * 13);
}

TEST(AgroZones, AUsedSubzoneStaysAnUnusedOneGoesWithItsPrices)
{
    RefProject p([](sqlite3* h) {
        AddSoil(h, 1, QStringLiteral("A"), 26);
        AddUnit(h, 1, QStringLiteral("У"), 0);
        AddSoilVariety(h, 1, 1, 1);
    });
    // A single soil variety is enough to keep the subzone, and its 13 prices stay with it.
    const RefCommandResult used = DeleteAgroZone(*p.module, 1);
    EXPECT_TRUE(used.refused);
    EXPECT_TRUE(used.message.contains(QStringLiteral("(1 запись)"))) << used.message.toStdString();
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM VegetableCosts WHERE AgroZoneNo = 1"), 13);

    EXPECT_TRUE(DeleteAgroZone(*p.module, 2).done);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM AgroZones"), 1);
    EXPECT_EQ(p.rows("SELECT COUNT(*) FROM VegetableCosts WHERE AgroZoneNo = 2"), 0);
}

TEST(AgroZones, RotationSharesMustSumToAHundred)
{
    RefProject p;
    DataSet* ds = SoilData(*p.module).adtAgroZones;
    ds->first();
    struct Case {
        std::vector<double> shares;
        bool accepted;
    };
    // The sums are 100, 100, 99 and 100.2, so neither a shortfall of 1 nor an excess of 0.2 may
    // pass.
    const Case cases[] = {
        {{33.3, 33.3, 33.4}, true},
        {{50, 50}, true},
        {{50, 49}, false},
        {{10, 20, 30, 40.2}, false},
    };
    for (const Case& c : cases) {
        ds->edit();
        // All 14 shares are written, with an empty value past the end of the list, so no share of
        // the previous case enters the sum.
        for (int i = 1; i <= 14; ++i)
            ds->fieldByName(QStringLiteral("VP%1").arg(i))
                ->setValue(size_t(i - 1) < c.shares.size() ? QVariant(c.shares[size_t(i - 1)]) : QVariant());
        const std::optional<DatabaseError> refused = ProjectFixture::refusal(ds);
        EXPECT_EQ(!refused, c.accepted) << c.shares.size();
        if (refused) {
            EXPECT_EQ(refused->text, QStringLiteral("Севооборот не полный. Сумма процентов не равна 100."));
            // Drops the refused edit so that the next case starts from the stored record.
            ds->cancel();
        }
    }
}

TEST(CropPrices, PriceMatrixPlacesEachPriceByItsCrop)
{
    // The price is zone x 100 + crop, so a value found in the wrong cell tells where it came from:
    // 108 belongs to subzone 1, crop 8.
    auto prices = [](int zone, const std::vector<int>& crops) {
        std::vector<PriceRow> rows;
        for (int crop : crops)
            rows.push_back({zone, crop, zone * 100.0 + crop});
        return rows;
    };
    const std::vector<int> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    auto join = [](std::vector<PriceRow> a, const std::vector<PriceRow>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<int> zones;
        std::vector<PriceRow> rows;
        const char* error; // part of the message; null: complete
    };
    std::vector<int> without7 = all;
    // Index 6 holds crop 7.
    without7.erase(without7.begin() + 6);
    // Crop 7 is missing and crop 8 appears twice, which makes 13 rows again: a check of the row
    // count alone would take this set for complete.
    std::vector<int> twice8 = without7;
    twice8.push_back(8);
    const Case cases[] = {
        {"complete", {1, 2}, join(prices(1, all), prices(2, all)), nullptr},
        {"numbers with a gap", {1, 3}, join(prices(1, all), prices(3, all)), nullptr},
        {"subzone without prices", {1, 2}, prices(1, all), "агроподзона 2: нет цен культур 1,2,3"},
        {"missing crop", {1}, prices(1, without7), "агроподзона 1: нет цен культур 7"},
        {"repeated crop", {1}, prices(1, twice8), "агроподзона 1: цены культур 8 заданы дважды"},
        {"unknown subzone", {1}, join(prices(1, all), prices(4, {1})), "несуществующей агроподзоны 4"},
    };
    for (const Case& c : cases) {
        const PriceMatrix m = BuildPriceMatrix(c.zones, c.rows);
        if (!c.error) {
            EXPECT_TRUE(m.complete()) << c.name << ": " << m.error.toStdString();
        } else {
            EXPECT_TRUE(m.error.contains(QString::fromUtf8(c.error))) << c.name << ": " << m.error.toStdString();
        }
    }
    // Crop 8 after a missing crop 7 keeps its own price.
    const PriceMatrix gap = BuildPriceMatrix({1}, prices(1, without7));
    EXPECT_EQ((*gap.zone(1))[7], 0.0);
    EXPECT_EQ((*gap.zone(1))[8], 108.0);

    const PriceMatrix m = BuildPriceMatrix({1, 3}, join(prices(1, all), prices(3, all)));
    ASSERT_NE(m.zone(3), nullptr);
    // A subzone absent from the list gives a null pointer, even when its number lies between two
    // existing ones.
    EXPECT_EQ(m.zone(2), nullptr);
    const auto& zone3 = *m.zone(3);
    // Crop numbers are used as indexes directly, so cell 0 is unused, and the cells from 14 to the
    // end of the row are padding that must stay 0.
    EXPECT_EQ(zone3[0], 0.0);
    EXPECT_EQ(zone3[1], 301.0);
    EXPECT_EQ(zone3[13], 313.0);
    for (int j = 14; j < kPriceStride; ++j)
        EXPECT_EQ(zone3[size_t(j)], 0.0);
}

TEST(CropPrices, LoadPriceMatrixReadsTheProject)
{
    RefProject p([](sqlite3* h) { ExecSql(h, "DELETE FROM VegetableCosts WHERE AgroZoneNo = 2 AND VegetableID = 5"); });
    PriceMatrix m = LoadPriceMatrix(p.h());
    // One missing price makes the matrix incomplete and is named in the error, while subzone 1 can
    // still be read.
    EXPECT_FALSE(m.complete());
    EXPECT_TRUE(m.error.contains(QStringLiteral("агроподзона 2: нет цен культур 5")));
    EXPECT_EQ((*m.zone(1))[5], 105.0);
    p.exec("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (2, 5, 205)");
    m = LoadPriceMatrix(p.h());
    EXPECT_TRUE(m.complete());
    EXPECT_EQ((*m.zone(2))[5], 205.0);
}

TEST(CostSets, NewSetTakesTheNextFreeNameAndASetInUseStays)
{
    RefProject p;
    p.exec("INSERT INTO Zatraty (ID, Name) VALUES (3, 'Затраты3'), (4, 'Затраты4')");
    EXPECT_EQ(NextCostSetName(p.h()), QStringLiteral("Затраты5"));
    // Three sets remain, so count plus one would lead to the name still held by set 4. The freed
    // name with 3 is not used again either.
    p.exec("DELETE FROM Zatraty WHERE ID = 3");
    EXPECT_EQ(NextCostSetName(p.h()), QStringLiteral("Затраты5")); // "Затраты4" is taken
    p.exec("DELETE FROM Zatraty");
    EXPECT_EQ(NextCostSetName(p.h()), QStringLiteral("Затраты1"));

    RefProject used([](sqlite3* h) {
        AddSoil(h, 1, QStringLiteral("A"), 26);
        AddUnit(h, 1, QStringLiteral("У"), 0);
        // The last argument assigns cost set 2, so that set is in use and set 1 is free.
        AddSoilVariety(h, 1, 1, 1, 2);
    });
    // As with soils, a text refuses the delete and an empty one allows it.
    EXPECT_TRUE(CostSetDeleteRefusal(used.h(), 2).startsWith(QStringLiteral("Затраты, которые Вы хотите удалить")));
    EXPECT_TRUE(CostSetDeleteRefusal(used.h(), 1).isEmpty());
}
