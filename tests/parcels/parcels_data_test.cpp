// The parcels' part of the data module: its datasets and every rule of them
// are there on a module that no page or dialog was made for (a job, a tool,
// a test).
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "kinds/KindsFixture.h"
#include "parcels/ParcelsData.h"

namespace {

void markAllRead(ParcelsData& d)
{
    for (int list = 0; list <= kParcelKinds; ++list)
        d.markRead(ParcelList(list));
}

// The list of a kind with every parcel of that kind.
DataSet* openKindList(Tdm& module, int kind)
{
    DataSet* ds = module.adsType(kind);
    ds->close();
    ds->setSql(ds->sql().replace(QStringLiteral("ParcelID = 0"), QStringLiteral("ParcelID > 0")));
    ds->open();
    return ds;
}

} // namespace

TEST(ParcelsData, RulesRunOnAModuleWithoutAnyPage)
{
    ProjectFixture p(AddKindParcels);
    // The module has the part from the program's registration alone.
    ParcelsData* part = p.module->findPart<ParcelsData>();
    ASSERT_NE(part, nullptr);
    ParcelsData& d = *part;
    for (int kind : {1, 2, 4, 5, 6, 7})
        EXPECT_EQ(p.module->adsType(kind)->name(), QStringLiteral("adsType%1").arg(kind));
    EXPECT_EQ(p.module->adsType(1), d.adsType1);
    EXPECT_EQ(p.module->adsType(8), nullptr);

    // An edit in the list of a kind leaves the register to read its rows
    // again (kind 1 excepted), with no page of the kind made.
    const struct {
        int kind;
        bool marksRegister;
    } edits[] = {{1, false}, {2, true}, {4, true}, {5, true}, {6, true}, {7, true}};
    for (const auto& e : edits) {
        DataSet* ds = openKindList(*p.module, e.kind);
        ASSERT_FALSE(ds->isEmpty()) << e.kind;
        markAllRead(d);
        ds->edit();
        ds->fieldByName("Other")->setValue(QStringLiteral("правка %1").arg(e.kind));
        ds->post();
        EXPECT_EQ(
            p.value("SELECT count(*) FROM Parcels WHERE Other = ?", {QStringLiteral("правка %1").arg(e.kind)}).toInt(),
            1);
        EXPECT_EQ(d.isStale(ParcelList::Register), e.marksRegister) << e.kind;
    }

    // A parcel moved to another kind: both kinds' lists are stale and told.
    markAllRead(d);
    QList<ParcelList> told;
    QObject::connect(&d, &ParcelsData::requeryNeeded, [&](ParcelList list) { told << list; });
    DataSet* parcels = d.adsParcels;
    parcels->open();
    ASSERT_TRUE(parcels->locate("ID", {3}));
    parcels->edit();
    parcels->fieldByName("CalcNo")->setValue(6);
    parcels->post();
    EXPECT_EQ(p.value("SELECT count(*) FROM Type6 WHERE ParcelID = 3").toInt(), 1);
    EXPECT_EQ(told, (QList<ParcelList>{ParcelList::Kind4, ParcelList::Kind6}));
    EXPECT_TRUE(d.isStale(ParcelList::Kind4));
    EXPECT_TRUE(d.isStale(ParcelList::Kind6));
    EXPECT_FALSE(d.isStale(ParcelList::Kind5));
    // A parcel without a KLADR code is refused, naming the address column.
    parcels->edit();
    parcels->fieldByName("KLADR")->setValue(QString());
    std::optional<DatabaseError> refused = ProjectFixture::refusal(parcels);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->field, "KLADRAddress");
    parcels->cancel();

    // A band of the land-survey cost scale needs its bound and its cost,
    // with no dialog of the scale made; the same check holds in a run over
    // many bands.
    DataSet* bands = d.adtMejCosts;
    ASSERT_TRUE(bands->isActive());
    bands->append();
    bands->fieldByName("Ot")->setValue(0.0);
    bands->fieldByName("Cost")->setValue(100.0);
    refused = ProjectFixture::refusal(bands);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->field, "Do");
    bands->cancel();
    EXPECT_EQ(p.value("SELECT count(*) FROM MejCosts").toInt(), 0);
    ASSERT_TRUE(bands->hasRecordRules());
    EXPECT_TRUE(bands->recordRules()->check);

    // Every list is stale again once a project opens.
    markAllRead(d);
    ASSERT_TRUE(p.module->OpenDatabase());
    for (int list = 0; list <= kParcelKinds; ++list)
        EXPECT_TRUE(d.isStale(ParcelList(list))) << list;
}
