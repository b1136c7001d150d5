// The parcels' part of the data module: its datasets and every rule of them
// are there on a module that no page or dialog was made for (a job, a tool,
// a test).
#include <gtest/gtest.h>

#include <cmath>

#include "ProjectFixture.h"
#include "WrittenTables.h"
#include "kinds/KindsFixture.h"
#include "grid/GroupModify.h"
#include "platform/Feedback.h"
#include "parcels/ParcelList.h"
#include "parcels/ParcelsData.h"
#include "parcels/kinds/Kind6Values.h"
#include "parcels/kinds/SurveyCostScale.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/app/ProjectProperties.h"

namespace {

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

    // An edit in the list of a kind tells the pages it wrote the parcels,
    // as its post is the dataset's own.
    WrittenTables written;
    for (int kind : {1, 2, 4, 5, 6, 7}) {
        DataSet* ds = openKindList(*p.module, kind);
        ASSERT_FALSE(ds->isEmpty()) << kind;
        written.clear();
        ds->edit();
        ds->fieldByName("Other")->setValue(QStringLiteral("правка %1").arg(kind));
        ds->post();
        EXPECT_EQ(
            p.value("SELECT count(*) FROM Parcels WHERE Other = ?", {QStringLiteral("правка %1").arg(kind)}).toInt(),
            1);
        EXPECT_TRUE(written.wrote("Parcels")) << kind;
        EXPECT_EQ(written.origins, std::vector<const void*>{ds}) << kind;
    }

    // A parcel moved to another kind: the news names both kinds' tables.
    written.clear();
    DataSet* parcels = d.adsParcels;
    parcels->open();
    ASSERT_TRUE(parcels->locate("ID", {3}));
    parcels->edit();
    parcels->fieldByName("CalcNo")->setValue(6);
    parcels->post();
    EXPECT_EQ(p.value("SELECT count(*) FROM Type6 WHERE ParcelID = 3").toInt(), 1);
    EXPECT_TRUE(written.wrote("Type4"));
    EXPECT_TRUE(written.wrote("Type6"));
    EXPECT_FALSE(written.wrote("Type5"));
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
}

TEST(ParcelsData, TheAreaOfAParcelIsReadByItsNumberBound)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                   "(1, '01:02:0000003:0004', '1:2:3:4', 1500.5, '0100000000000', 1), "
                   "(2, '01:02:0000003:0005', '1:2:3:5', 7, '0100000000000', 1)");
    });
    // A stored area that is no number is read as none.
    WithoutNumberChecks(p.h());
    p.exec("UPDATE Parcels SET Area = 'много' WHERE ID = 2");
    const QSqlDatabase db = p.module->database();
    EXPECT_EQ(GetParcelArea(db, "01:02:0000003:0004"), 1500.5);
    EXPECT_EQ(GetParcelArea(db, "01:02:0000003:0005"), 0);
    EXPECT_EQ(GetParcelArea(db, "99:99:9999999:9999"), 0);
    EXPECT_EQ(GetParcelArea(db, "x' OR '1'='1"), 0);
}

TEST(ParcelsData, Kind6ValuesFollowTheRuleInForce)
{
    // Rule 3 with two bands: up to 1 ha 5,000 a parcel, up to 10 ha 4,000 a hectare.
    ProjectFixture p([](sqlite3* h) {
        AddKindParcels(h);
        ExecSql(h, "UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
        ExecSql(h, "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 5000, 0), (1, 10, 4000, 1)");
    });
    ParcelsData& d = ParcelData(*p.module);
    auto costs = [&](int id) {
        return std::pair{p.value("SELECT Cost FROM Parcels WHERE ID = ?", {id}),
                         p.value("SELECT SCCost FROM Parcels WHERE ID = ?", {id})};
    };
    auto expectValues = [&](int id, double cost, double area) {
        const auto [c, sc] = costs(id);
        EXPECT_DOUBLE_EQ(c.toDouble(), cost) << id;
        EXPECT_DOUBLE_EQ(sc.toDouble(), cost / area) << id;
    };

    // A band of the scale changed: the kind-6 parcel of 2 ha follows it.
    DataSet* scale = d.adtMejCosts;
    scale->open();
    ASSERT_TRUE(scale->locate("Ot", {1}));
    scale->edit();
    scale->fieldByName("Cost")->setValue(5000);
    scale->post();
    expectValues(6, 10000, 20000);

    // Parcels that become kind 6 take the rule's values in their post.
    struct Move {
        const char* rule;
        const char* amount; // EnterCost6 of rule 0
        int id;
        double area;
        double cost; // NaN: the values stay as they were
    };
    const Move moves[] = {
        {"3", "0", 3, 100, 5000}, // 0.01 ha: the first band
        {"0", "1500", 1, 1000, 1500},
        {"2", "1500", 8, 1000, std::nan("")}, // typed by hand: the stored 5000 stays
    };
    DataSet* parcels = d.adsParcels;
    parcels->open();
    for (const Move& m : moves) {
        SCOPED_TRACE(m.id);
        p.exec("UPDATE ProjectData2 SET VarValue = ? WHERE VarName = 'TypeCost6'", {QString::fromLatin1(m.rule)});
        p.exec("UPDATE ProjectData2 SET VarValue = ? WHERE VarName = 'EnterCost6'", {QString::fromLatin1(m.amount)});
        ASSERT_TRUE(parcels->locate("ID", {m.id}));
        parcels->edit();
        parcels->fieldByName("CalcNo")->setValue(6);
        parcels->post();
        if (std::isnan(m.cost))
            EXPECT_DOUBLE_EQ(costs(m.id).first.toDouble(), 5000);
        else
            expectValues(m.id, m.cost, m.area);
    }

    // Under rule 3 a kind-6 parcel of another area takes its band's value;
    // a band deleted leaves the parcels beyond the last band without one.
    p.exec("UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
    ASSERT_TRUE(parcels->locate("ID", {6}));
    parcels->edit();
    parcels->fieldByName("Area")->setValue(30000);
    parcels->post();
    expectValues(6, 15000, 30000);
    ASSERT_TRUE(scale->locate("Ot", {1}));
    scale->deleteRecord();
    EXPECT_TRUE(costs(6).first.isNull());
    expectValues(3, 5000, 100);
}

// An area that is no number counts as none under every rule: what depends on
// it is not stored. A value that comes out as no finite number is stored as
// none, and the parcel named.
TEST(ParcelsData, Kind6ValuesAreFiniteNumbersOrNone)
{
    ProjectFixture p([](sqlite3* h) {
        AddKindParcels(h);
        ExecSql(h, "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 5000, 0), (1, 10, 4000, 1)");
    });
    WithoutNumberChecks(p.h());
    const auto values = [&](const QString& area) {
        p.exec(QStringLiteral("UPDATE Parcels SET Area = %1 WHERE ID = 6").arg(area));
        QStringList lines;
        RefreshKind6Values(p.module->database(), std::nullopt, &lines);
        return std::tuple{p.value("SELECT Cost FROM Parcels WHERE ID = 6"),
                          p.value("SELECT SCCost FROM Parcels WHERE ID = 6"), lines};
    };
    const QVariant none;
    const struct {
        const char *rule, *key, *amount;
        QVariant cost, sccost;
    } rules[] = {{"0", "EnterCost6", "1500", 1500.0, none},
                 {"1", "EnterSCCost6", "2", none, 2.0},
                 {"3", "KLADR", "0100000000000", none, none}};
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.rule);
        p.exec("UPDATE ProjectData2 SET VarValue = ? WHERE VarName = 'TypeCost6'", {QString::fromLatin1(rule.rule)});
        p.exec("UPDATE ProjectData2 SET VarValue = ? WHERE VarName = ?",
               {QString::fromLatin1(rule.amount), QString::fromLatin1(rule.key)});
        // Under the scale the parcel gets no value at all, and is named.
        const QStringList named = QString::fromLatin1(rule.rule) == "3"
            ? QStringList{"Участок 01:02:0000001:6: площадь не задана числом, значение по шкале \"Стоимость "
                          "межевания\" не записано."}
            : QStringList();
        for (const char* area : {"'abc'", "'12,5'", "9e999", "-9e999", "X'3132'"})
            EXPECT_EQ(values(QString::fromLatin1(area)), std::tuple(rule.cost, rule.sccost, named)) << area;
    }

    p.exec("UPDATE ProjectData2 SET VarValue = '1' WHERE VarName = 'TypeCost6'");
    p.exec("UPDATE ProjectData2 SET VarValue = '1e300' WHERE VarName = 'EnterSCCost6'");
    const auto [cost, sccost, lines] = values("1e10");
    EXPECT_TRUE(cost.isNull());
    EXPECT_TRUE(sccost.isNull());
    EXPECT_EQ(lines, QStringList{"Участок 01:02:0000001:6: значение Cost не является конечным числом, результаты не "
                                 "записаны."});
}

// Every write that brings the kind-6 values up to date names the parcel whose
// value came out as no finite number, where its user sees it: a post in a
// message once it has ended, a run over many records and the settings in
// their protocol.
TEST(ParcelsData, EveryWriteOfKind6ValuesNamesTheParcelItLeftWithoutOne)
{
    ProjectFixture p([](sqlite3* h) {
        AddKindParcels(h);
        ExecSql(h, "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1e303, 4000, 1)");
    });
    ParcelsData& d = ParcelData(*p.module);
    GroupModify group;
    group.writeHistory = [](TDateTime, int) {};
    // A post's job (the scale's, under the rule by the scale) names it in its protocol.
    QStringList protocol;
    p.module->jobs().setProtocolView([&](const QString&, const QStringList& lines) { protocol << lines; });
    const auto post = [&](DataSet& ds, const char* key, int keyValue, const char* field, const QVariant& value) {
        p.messages.clear();
        protocol.clear();
        ds.open();
        EXPECT_TRUE(ds.locate(QString::fromLatin1(key), {keyValue}));
        ds.edit();
        ds.fieldByName(QString::fromLatin1(field))->setValue(value);
        ds.post();
        return p.messages + protocol;
    };
    const auto run = [&](DataSet& ds, const char* field, const char* value) {
        Feedback feedback;
        ds.open();
        EXPECT_EQ(group.run(ds, TypedModifyValue(field, value), &feedback).status, GroupModifyResult::Done);
        return feedback.Protocol();
    };
    const auto settings = [&](int rule, const char* amount) {
        ProjectProperties edited = LoadProjectProperties(p.module->database(), p.session());
        edited.typeCost6 = rule;
        edited.enterSCCost6 = QString::fromLatin1(amount);
        QStringList lines;
        StoreProjectProperties(
            p.module->database(), edited, {}, p.session(),
            [&](const QSqlDatabase& on, const QStringList& keys, QStringList& out) { return d.settingsStored(on, keys, out); },
            &lines);
        return lines;
    };
    // Rule 1 of 1e300 a square metre on 1e10 m2, rule 3 of 1e10 a hectare
    // on 1e302 ha, rule 1 of 1,000 on 1e306 m2: beyond the largest number.
    const struct {
        const char* write;
        const char *rule, *specificCost, *area;
        std::function<QStringList()> run;
    } writes[] = {
        {"a post of the area", "1", "1e300", "20000", [&] { return post(*d.adsParcels, "ID", 6, "Area", 1e10); }},
        {"a run over the area", "1", "1e300", "20000", [&] { return run(*d.adsParcels, "Area", "10000000000"); }},
        {"a post of the scale", "3", "0", "1e306", [&] { return post(*d.adtMejCosts, "Ot", 0, "Cost", 1e10); }},
        {"a run over the scale", "3", "0", "1e306", [&] { return run(*d.adtMejCosts, "Cost", "10000000000"); }},
        {"the settings", "0", "0", "1e306", [&] { return settings(1, "1000"); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.write);
        d.adsParcels->close();
        d.adtMejCosts->close();
        p.exec("UPDATE MejCosts SET Cost = 4000");
        p.exec(QStringLiteral("UPDATE Parcels SET Area = %1, Cost = 600 WHERE ID = 6").arg(QString::fromLatin1(w.area)));
        p.exec("UPDATE ProjectData2 SET VarValue = ? WHERE VarName = 'TypeCost6'", {QString::fromLatin1(w.rule)});
        p.exec("UPDATE ProjectData2 SET VarValue = ? WHERE VarName = 'EnterSCCost6'",
               {QString::fromLatin1(w.specificCost)});
        const QStringList told = w.run();
        // The number as the parcel holds it (a post writes it in its full form).
        EXPECT_EQ(told, QStringList{QStringLiteral("Участок %1: значение Cost не является конечным числом, результаты "
                                                   "не записаны.")
                                        .arg(p.value("SELECT CadastralNo FROM Parcels WHERE ID = 6").toString())});
        EXPECT_TRUE(p.value("SELECT Cost FROM Parcels WHERE ID = 6").isNull());
    }
}

// The scale's job under the rule by the scale: it writes the columns of the
// band the user changed (another copy's change to another column of the
// band stays), names the kind-6 parcels the scale leaves without a value, and
// refuses to delete the last band, as the settings refuse the rule over an
// empty scale; so does the dataset's own write.
TEST(ParcelsData, TheScalesJobWritesTheChangeNamesTheParcelsLeftWithoutAValueAndKeepsABand)
{
    ProjectFixture p([](sqlite3* h) {
        AddKindParcels(h);
        ExecSql(h, "UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
        ExecSql(h, "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 5000, 0), (1, 10, 4000, 1)");
    });
    DataSet* bands = ParcelData(*p.module).adtMejCosts;
    bands->open();
    QStringList protocol;
    const auto runJob = [&](UpdateKind kind) {
        Feedback feedback;
        const JobResult r = MakeSurveyBandJob(p.path, *bands, kind)->Run(feedback);
        protocol = feedback.Protocol();
        return r;
    };
    const auto band = [&](const char* column) {
        return p.value(QStringLiteral("SELECT \"%1\" FROM MejCosts WHERE Ot = 1").arg(QLatin1String(column)));
    };
    ASSERT_TRUE(bands->locate("Ot", {1}));
    bands->edit();
    bands->fieldByName("Cost")->setValue(3000);
    {
        QSqlDatabase other = OpenConnection(p.path, QStringLiteral("other copy"));
        ExecSql(SqliteHandle(other), "UPDATE MejCosts SET \"Do\" = 20 WHERE Ot = 1");
    }
    CloseConnection(QStringLiteral("other copy"));
    JobResult r = runJob(UpdateKind::Modify);
    ASSERT_TRUE(r.Succeeded()) << r.error.toStdString();
    bands->cancel();
    EXPECT_DOUBLE_EQ(band("Do").toDouble(), 20);
    EXPECT_DOUBLE_EQ(band("Cost").toDouble(), 3000);
    EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM Parcels WHERE ID = 6").toDouble(), 6000);
    EXPECT_EQ(protocol, QStringList());

    // The last band's bound below the parcel of 2 ha: the parcel is named.
    bands->requery();
    ASSERT_TRUE(bands->locate("Ot", {1}));
    bands->edit();
    bands->fieldByName("Do")->setValue(1.5);
    r = runJob(UpdateKind::Modify);
    bands->cancel();
    ASSERT_TRUE(r.Succeeded()) << r.error.toStdString();
    EXPECT_TRUE(p.value("SELECT Cost FROM Parcels WHERE ID = 6").isNull());
    EXPECT_EQ(protocol, QStringList{"Участок 01:02:0000001:6: площадь 20000 м² не входит ни в один диапазон шкалы "
                                      "\"Стоимость межевания\", значение не записано."});

    // The only band is kept: by the job and by the dataset's own write.
    p.exec("DELETE FROM MejCosts WHERE Ot = 0");
    bands->requery();
    bands->first();
    for (const auto& remove : std::vector<std::function<void()>>{[&] { runJob(UpdateKind::Delete); },
                                                                  [&] { bands->deleteRecord(); }})
        try {
            remove();
            ADD_FAILURE() << "the last band was deleted under the rule by the scale";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.text, EmptyScaleRefusal());
        }
    EXPECT_EQ(p.value("SELECT count(*) FROM MejCosts").toInt(), 1);
    // Under another rule it may go.
    p.exec("UPDATE ProjectData2 SET VarValue = '2' WHERE VarName = 'TypeCost6'");
    bands->deleteRecord();
    EXPECT_EQ(p.value("SELECT count(*) FROM MejCosts").toInt(), 0);
}

// Every write that makes the kind-6 values stale brings them up to date in
// its own transaction: a group run over the parcels' area or over the scale
// under rule 3, the fixed cost of rule 0 stored by the settings and changed.
TEST(ParcelsData, Kind6ValuesFollowGroupRunsAndTheSettings)
{
    ProjectFixture p([](sqlite3* h) {
        AddKindParcels(h);
        ExecSql(h, "UPDATE ProjectData2 SET VarValue = '3' WHERE VarName = 'TypeCost6'");
        ExecSql(h, "INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (0, 1, 5000, 0), (1, 10, 4000, 1)");
    });
    ParcelsData& d = ParcelData(*p.module);
    auto cost6 = [&] { return p.value("SELECT Cost FROM Parcels WHERE ID = 6"); };
    GroupModify group;
    group.writeHistory = [](TDateTime, int) {};

    d.adsParcels->open();
    ASSERT_EQ(group.run(*d.adsParcels, TypedModifyValue("Area", "30000")).status, GroupModifyResult::Done);
    EXPECT_DOUBLE_EQ(cost6().toDouble(), 12000); // 3 ha of 4,000
    d.adtMejCosts->open();
    ASSERT_EQ(group.run(*d.adtMejCosts, TypedModifyValue("Cost", "6000")).status, GroupModifyResult::Done);
    EXPECT_DOUBLE_EQ(cost6().toDouble(), 18000); // 3 ha of 6,000

    const QSqlDatabase db = p.module->database();
    auto store = [&](int rule, const char* amount) {
        ProjectProperties settings = LoadProjectProperties(db, p.session());
        settings.typeCost6 = rule;
        settings.enterCost6 = QString::fromLatin1(amount);
        StoreProjectProperties(db, settings, {}, p.session(),
                               [&](const QSqlDatabase& on, const QStringList& keys, QStringList& lines) { return d.settingsStored(on, keys, lines); });
    };
    store(0, "1500");
    EXPECT_DOUBLE_EQ(cost6().toDouble(), 1500);
    store(0, "2500");
    EXPECT_DOUBLE_EQ(cost6().toDouble(), 2500);
    // A fixed cost of 0 (which the settings never store) is none: a parcel
    // moved into kind 6 keeps the cost it has.
    p.exec("UPDATE ProjectData2 SET VarValue = '0' WHERE VarName = 'EnterCost6'");
    ASSERT_TRUE(d.adsParcels->locate("ID", {1}));
    d.adsParcels->edit();
    d.adsParcels->fieldByName("CalcNo")->setValue(6);
    d.adsParcels->post();
    EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM Parcels WHERE ID = 1").toDouble(), 1234.5678);
}
