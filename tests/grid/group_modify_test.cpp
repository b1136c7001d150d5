// The group modification: values of each column kind, refused and failing
// records, cancel, one transaction, the history count and the current
// record afterwards.
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <set>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ProjectFixture.h"
#include "SqliteProbe.h"
#include "BusyTimeout.h"
#include "grid/GroupModify.h"
#include "market_model/MarketModelData.h"
#include "parcels/ParcelsData.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "soil_valuation/SoilValuationData.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString name = QStringLiteral("groupmodify");
    sqlite3* h = nullptr;
    std::unique_ptr<DataSet> ds;
    std::vector<std::pair<TDateTime, int>> history;

    explicit Fixture(int rows = 250)
    {
        h = SqliteHandle(OpenConnection(dir.filePath("g.nuva"), name, OpenMode::Create));
        ExecSql(h, "CREATE TABLE Zors (ID INTEGER PRIMARY KEY, Name TEXT)");
        ExecSql(h,
                "CREATE TABLE Parcels (ID INTEGER PRIMARY KEY, Name TEXT(20), Area REAL, ZorID INTEGER, "
                "KLADR TEXT(13), VID3 INTEGER, FCode3 INTEGER, Kind INTEGER)");
        ExecSql(h, "CREATE TABLE FQValues (ID INTEGER PRIMARY KEY, FCode INTEGER)");
        ExecSql(h, "INSERT INTO FQValues VALUES (5, 51), (6, NULL)");
        ExecSql(h, "BEGIN");
        for (int i = 1; i <= rows; ++i)
            ExecSql(h, "INSERT INTO Parcels (ID, Name, Area, ZorID, Kind) VALUES (?, ?, ?, ?, ?)",
                    {i, QString("Участок %1").arg(i), 10.0 * i, 1, i % 2});
        ExecSql(h, "COMMIT");
        ds = std::make_unique<DataSet>("adsParcels");
        ds->setConnection(name);
        ds->setSql("SELECT Parcels.* FROM Parcels ORDER BY ID");
        ds->setKeyField("ID");
        ds->setUpdateTable("Parcels", {"ID"});
        ds->open();
    }
    ~Fixture()
    {
        ds.reset();
        CloseConnection(name);
    }
    GroupModify engine()
    {
        GroupModify m;
        m.writeHistory = [this](TDateTime start, int count) { history.emplace_back(start, count); };
        return m;
    }
    int count(const QString& condition) const
    {
        return QueryValue(h, "SELECT COUNT(*) FROM Parcels WHERE " + condition).toInt();
    }
    // The dataset's check of a post; also declared as its record rules (the
    // run then reads only the fields named and joins the writes).
    void setCheck(const DataSet::Handler& check, bool asRecordRules)
    {
        ds->beforePost = check;
        if (asRecordRules)
            ds->setRecordRules({.fields = {"ID"}, .check = check, .checkReadsRecordOnly = true});
    }
};

// Each run either way: the whole post of every record, or the record rules.
class GroupModifyChecks : public testing::TestWithParam<bool> { };
INSTANTIATE_TEST_SUITE_P(BothWays, GroupModifyChecks, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "RecordRules" : "WholePost";
});

} // namespace

TEST_P(GroupModifyChecks, RefusedRecordsAreSkippedAndNotCounted)
{
    Fixture fx;
    fx.setCheck(
        [](DataSet& d) {
            const int id = d.fieldByName("ID")->asInteger();
            if (id == 7)
                Abort(); // a check that has told the user itself
            if (id == 8)
                throw DatabaseError("Площадь участка 8 не может быть изменена");
        },
        GetParam());
    fx.ds->setRecNo(42);
    Feedback feedback;
    const GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Area", " 12,5 "), &feedback);
    EXPECT_EQ(r.status, GroupModifyResult::Done);
    EXPECT_EQ(r.total, 250);
    EXPECT_EQ(r.changed, 248);
    EXPECT_EQ(r.refused, 2);
    EXPECT_EQ(r.message, "Модификация закончена: изменено 248 из 250 записей; не изменено проверкой записей: 2.");
    EXPECT_EQ(fx.count("Area = 12.5"), 248);
    EXPECT_EQ(fx.count("ID IN (7, 8) AND Area <> 12.5"), 2);
    ASSERT_EQ(fx.history.size(), 1u);
    EXPECT_EQ(fx.history[0].second, 248);
    EXPECT_EQ(feedback.Protocol().size(), 1);
    EXPECT_EQ(fx.ds->recNo(), 42);
    EXPECT_FALSE(fx.ds->controlsDisabled());
    EXPECT_EQ(sqlite3_get_autocommit(fx.h), 1);
    // The dataset shows what the table holds.
    EXPECT_DOUBLE_EQ(fx.ds->fieldByName("Area")->asFloat(), 12.5);

    // A second run changes nothing: no history row.
    fx.ds->beforePost = nullptr;
    fx.ds->setRecNo(7);
    fx.ds->edit();
    fx.ds->fieldByName("Area")->setValue(12.5);
    fx.ds->post();
    fx.ds->setRecNo(8);
    fx.ds->edit();
    fx.ds->fieldByName("Area")->setValue(12.5);
    fx.ds->post();
    const GroupModifyResult again = fx.engine().run(*fx.ds, TypedModifyValue("Area", "12,5"));
    EXPECT_EQ(again.changed, 0);
    EXPECT_TRUE(again.message.isEmpty());
    EXPECT_EQ(fx.history.size(), 1u);
}

TEST_P(GroupModifyChecks, FailingPostStopsWithAnHonestCount)
{
    Fixture fx;
    fx.setCheck(
        [](DataSet& d) {
            if (d.fieldByName("ID")->asInteger() == 7)
                Abort();
        },
        GetParam());
    ExecSql(fx.h,
            "CREATE TRIGGER NoChange150 BEFORE UPDATE ON Parcels WHEN NEW.ID = 150 "
            "BEGIN SELECT RAISE(ABORT, 'запись 150 заблокирована'); END");
    fx.ds->setRecNo(200);
    const GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Name", "Новое"));
    EXPECT_EQ(r.status, GroupModifyResult::Stopped);
    EXPECT_EQ(r.changed, 148); // neither the refused record nor the failing one
    EXPECT_EQ(r.refused, 1);
    EXPECT_TRUE(r.message.startsWith("Модификация остановлена ошибкой: изменено 148 из 250 записей.\n"))
        << r.message.toStdString();
    EXPECT_TRUE(r.message.contains("запись 150 заблокирована")) << r.message.toStdString();
    // The records before it stay changed and are recorded; the rest are not.
    EXPECT_EQ(fx.count("Name = 'Новое'"), 148);
    EXPECT_EQ(fx.count("Name = 'Новое' AND (ID >= 150 OR ID = 7)"), 0);
    ASSERT_EQ(fx.history.size(), 1u);
    EXPECT_EQ(fx.history[0].second, 148);
    EXPECT_EQ(fx.ds->recNo(), 200);
    EXPECT_EQ(sqlite3_get_autocommit(fx.h), 1);
}

TEST(GroupModify, AnyOtherErrorUndoesTheWholeRun)
{
    Fixture fx;
    // A value the column cannot take: the first record already fails.
    GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Area", "много"));
    EXPECT_EQ(r.status, GroupModifyResult::Failed);
    EXPECT_TRUE(r.message.startsWith("Произошла ошибка при модификации таблицы. Изменения отменены"));
    EXPECT_TRUE(fx.history.empty());

    // A failure late in the run (here: moving to record 180) leaves none
    // of the earlier records changed, as the message says.
    fx.ds->beforeScroll = [](DataSet& d) {
        if (d.recNo() == 179)
            throw DatabaseError("нет связи с базой");
    };
    r = fx.engine().run(*fx.ds, TypedModifyValue("Name", "Новое"));
    fx.ds->beforeScroll = nullptr;
    EXPECT_EQ(r.status, GroupModifyResult::Failed);
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(fx.count("Name = 'Новое'"), 0);
    EXPECT_TRUE(fx.history.empty());
    fx.ds->setRecNo(5);
    EXPECT_EQ(fx.ds->fieldByName("Name")->asString(), "Участок 5"); // the dataset was reloaded
    EXPECT_EQ(sqlite3_get_autocommit(fx.h), 1);
}

TEST(GroupModify, CancelKeepsWhatWasChanged)
{
    Fixture fx(1000);
    Feedback feedback;
    GroupModify m = fx.engine();
    m.onChunk = [&] { feedback.Cancel(); };
    const GroupModifyResult r = m.run(*fx.ds, TypedModifyValue("Kind", "3"), &feedback);
    EXPECT_EQ(r.status, GroupModifyResult::Canceled);
    EXPECT_EQ(fx.count("Kind = 3"), GroupModify::kChunkRows);
    EXPECT_EQ(r.changed, GroupModify::kChunkRows);
    EXPECT_EQ(r.message, QString("Модификация прервана: изменено %1 из 1000 записей.").arg(GroupModify::kChunkRows));
    ASSERT_EQ(fx.history.size(), 1u);
    EXPECT_EQ(fx.history[0].second, GroupModify::kChunkRows);
}

// The job says how the run ended as every job does: Done, Canceled, or
// Failed (a value the column cannot take, a transaction that cannot start),
// each keeping the run's account, which the dialog shows.
TEST(GroupModify, TheJobsOutcomeSaysHowTheRunEnded)
{
    Fixture fx(1000);
    const auto outcome = [&](const ModifyValue& value, Feedback* feedback, GroupModify m) {
        std::unique_ptr<Job> job = m.Prepare(*fx.ds, value);
        EXPECT_TRUE(job != nullptr);
        const JobResult r = RunJobAndWait(std::move(job), feedback);
        EXPECT_TRUE(r.Holds<GroupModifyResult>());
        const GroupModifyResult account = r.Value<GroupModifyResult>();
        EXPECT_EQ(m.Finish(r).status, account.status);
        return std::make_pair(r.outcome, account.status);
    };
    using Outcome = JobResult::Outcome;
    EXPECT_EQ(outcome(TypedModifyValue("Kind", "4"), nullptr, fx.engine()),
              std::make_pair(Outcome::Done, GroupModifyResult::Done));

    Feedback feedback;
    GroupModify canceled = fx.engine();
    canceled.onChunk = [&] { feedback.Cancel(); };
    EXPECT_EQ(outcome(TypedModifyValue("Kind", "3"), &feedback, std::move(canceled)),
              std::make_pair(Outcome::Canceled, GroupModifyResult::Canceled));

    EXPECT_EQ(outcome(TypedModifyValue("Area", "много"), nullptr, fx.engine()),
              std::make_pair(Outcome::Failed, GroupModifyResult::Failed));

    // Another connection holds the file's write lock: the job waits, saying
    // so, until «Отмена», and changes nothing.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(fx.dir.filePath("g.nuva")).constData(), &other), SQLITE_OK);
    ExecSql(other, "BEGIN IMMEDIATE");
    Feedback waiting;
    QString said;
    QObject::connect(
        &waiting, &Feedback::statusChanged, &waiting,
        [&](const QString& status) {
            if (said.isEmpty() && status.startsWith(QStringLiteral("Ожидание"))) {
                said = status;
                waiting.Cancel();
            }
        },
        Qt::DirectConnection);
    EXPECT_EQ(outcome(TypedModifyValue("Kind", "5"), &waiting, fx.engine()),
              std::make_pair(Outcome::Canceled, GroupModifyResult::Canceled));
    EXPECT_EQ(said, QStringLiteral("Ожидание: проект изменяет другое действие этой программы"));
    ExecSql(other, "ROLLBACK");
    sqlite3_close(other);
    EXPECT_EQ(fx.count("Kind = 5"), 0);
}

TEST(GroupModify, OnlyTheShownRecordsChange)
{
    Fixture fx;
    fx.ds->setFilter("Kind = 1");
    fx.ds->setFiltered(true);
    const GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Name", ""));
    EXPECT_EQ(r.total, 125);
    EXPECT_EQ(r.changed, 125);
    EXPECT_EQ(fx.count("Name IS NULL"), 125);
    EXPECT_EQ(fx.count("Name IS NULL AND Kind = 0"), 0);
}

TEST(GroupModify, ValuesOfPickListKladrAndFactorColumns)
{
    Fixture fx(3);
    // A pick-list entry: its text and its identifier.
    GroupModifyResult r = fx.engine().run(*fx.ds, PickListModifyValue("Name", "ZorID", PickListEntry{"Зона 2", 2}));
    EXPECT_EQ(r.changed, 3);
    EXPECT_EQ(fx.count("Name = 'Зона 2' AND ZorID = 2"), 3);
    // No entry chosen: an empty text and 0 with a key field ...
    fx.engine().run(*fx.ds, PickListModifyValue("Name", "ZorID", std::nullopt));
    EXPECT_EQ(fx.count("Name = '' AND ZorID = 0"), 3);
    // ... the column cleared without one.
    fx.engine().run(*fx.ds, PickListModifyValue("Name", "", std::nullopt));
    EXPECT_EQ(fx.count("Name IS NULL"), 3);
    // An address: its code in the field KLADR.
    fx.engine().run(*fx.ds, KladrModifyValue("5000000100000"));
    EXPECT_EQ(fx.count("KLADR = '5000000100000'"), 3);

    // A qualitative factor needs a chosen value with a code.
    using Input = GroupModifyRequest::Input;
    GroupModifyRequest factor{"VID3", "FCode3", Input::PickList, "", std::nullopt, ""};
    ModifyValueResult v = ResolveModifyValue(fx.h, factor);
    EXPECT_EQ(v.error, "Выберите из списка значение качественного фактора!!!");
    factor.entry = PickListEntry{"Без кода", 6};
    v = ResolveModifyValue(fx.h, factor);
    EXPECT_EQ(v.error, "Отсутствует код для качественного фактора!!!");
    factor.entry = PickListEntry{"Суглинок", 5};
    v = ResolveModifyValue(fx.h, factor);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value->text, "5");
    EXPECT_EQ(v.value->key, 51);
    // The other controls as they are.
    EXPECT_EQ(ResolveModifyValue(fx.h, {"Name", "", Input::Typed, "  x  ", std::nullopt, ""}).value->text, "x");
    EXPECT_EQ(ResolveModifyValue(fx.h, {"Name", "", Input::Kladr, "", std::nullopt, "50000001"}).value->fieldName,
              "KLADR");
    r = fx.engine().run(*fx.ds, *v.value);
    EXPECT_EQ(r.changed, 3);
    EXPECT_EQ(fx.count("VID3 = 5 AND FCode3 = 51"), 3);
    EXPECT_TRUE(IsQualitativeFactorField("VID12"));
    EXPECT_FALSE(IsQualitativeFactorField("VIDX"));
}

TEST(GroupModify, EmptyOrReadOnlyDataSetChangesNothing)
{
    Fixture fx(0);
    GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Name", "x"));
    EXPECT_EQ(r.status, GroupModifyResult::Done);
    EXPECT_EQ(r.changed, 0);
    EXPECT_TRUE(fx.history.empty());

    Fixture ro(2);
    ro.ds->setReadOnly(true);
    r = ro.engine().run(*ro.ds, TypedModifyValue("Name", "x"));
    EXPECT_EQ(r.status, GroupModifyResult::Failed);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(ro.count("Name = 'x'"), 0);
}

TEST(GroupModify, RecordRulesReadOnlyTheFieldsTheyName)
{
    Fixture fx;
    // Shown in another order than that of the keys.
    fx.ds->close();
    fx.ds->setSql("SELECT Parcels.* FROM Parcels ORDER BY Name DESC");
    fx.ds->open();
    fx.ds->setRecNo(5);
    const QString fifth = fx.ds->fieldByName("Name")->asString();
    fx.ds->setRecordRules({.fields = {"Kind"}, .check = [](DataSet& d) { (void)d.fieldByName("Kind")->asInteger(); }});
    GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Area", "7"));
    EXPECT_EQ(r.status, GroupModifyResult::Done);
    EXPECT_EQ(r.changed, 250);
    EXPECT_EQ(fx.count("Area = 7"), 250);
    // The page shows what was written, at the same record and in its order.
    EXPECT_EQ(fx.ds->recNo(), 5);
    EXPECT_EQ(fx.ds->fieldByName("Name")->asString(), fifth);
    const Field* area = fx.ds->fieldByName("Area");
    for (int row : {0, 4, 100, 249})
        EXPECT_DOUBLE_EQ(fx.ds->valueAt(row, area).toDouble(), 7.0) << row;

    // A check that reads a field it did not name: the run is undone and the
    // message names the field.
    fx.ds->setRecordRules({.fields = {}, .check = [](DataSet& d) { (void)d.fieldByName("Kind")->asInteger(); }});
    r = fx.engine().run(*fx.ds, TypedModifyValue("Area", "8"));
    EXPECT_EQ(r.status, GroupModifyResult::Failed);
    EXPECT_TRUE(r.message.contains("\"Kind\"")) << r.message.toStdString();
    EXPECT_EQ(fx.count("Area = 7"), 250);
    EXPECT_EQ(fx.history.size(), 1u);
}

TEST(GroupModify, TheRecordRulesReadEachRecordsOwnTexts)
{
    // Texts of several lengths, letters beyond Latin and empty ones over
    // more records than the walk reads at once: the check sees each
    // record's own.
    Fixture fx(450);
    auto kladrOf = [](qint64 id) {
        return id % 7 == 0 ? QVariant() : QVariant(id % 5 == 0 ? QString("Ш%1").arg(id * 37) : QString::number(id * 37));
    };
    for (int id = 1; id <= 450; ++id)
        ExecSql(fx.h, "UPDATE Parcels SET KLADR = ? WHERE ID = ?", {kladrOf(id), id});
    fx.ds->setRecordRules({.fields = {"KLADR"},
                           .check =
                               [&](DataSet& d) {
                                   const QVariant expected = kladrOf(d.fieldByName("ID")->asLargeInt());
                                   if (d.fieldByName("KLADR")->asString() != expected.toString()
                                       || d.fieldByName("KLADR")->isNull() != expected.isNull())
                                       throw DatabaseError("не тот КЛАДР");
                               },
                           .checkReadsRecordOnly = true});
    const GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Name", "Новое"));
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(r.changed, 450);
}

TEST(GroupModify, AFieldTheRecordRulesSetWithoutNamingItIsWrittenToo)
{
    // The run reads only the fields named; a check that sets another one
    // still gets it written with the record.
    Fixture fx;
    fx.ds->setRecordRules({.fields = {"Name"},
                           .check = [](DataSet& d) { d.fieldByName("Kind")->setValue(9); },
                           .checkReadsRecordOnly = true});
    const GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Name", "Новое"));
    EXPECT_EQ(r.status, GroupModifyResult::Done);
    EXPECT_EQ(r.changed, 250);
    EXPECT_EQ(fx.count("Name = 'Новое' AND Kind = 9"), 250);
}

TEST(GroupModify, ASecondWalkWritesNoColumnOnlyTheFirstRead)
{
    // Two walks of one dataset, the second reading fewer fields and setting
    // one it did not read: the fields only the first read stay.
    Fixture fx(5);
    for (const QStringList& fields : {QStringList{"Name", "Area"}, QStringList{"Area"}}) {
        DataSet::PartialWalk walk(*fx.ds, fields);
        while (walk.next()) {
            fx.ds->edit();
            fx.ds->fieldByName(fields.size() == 2 ? "Area" : "Kind")->setValue(7);
            walk.write();
        }
    }
    EXPECT_EQ(fx.count("Name LIKE 'Участок _' AND Area = 7 AND Kind = 7"), 5);
}

TEST(GroupModify, TheParcelListKeepsItsRules)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) VALUES "
                "(1, '01:01:0000001:0001', '1:1:1:1', 10, '0100000000000', 1), "
                "(2, NULL, '1:1:2:1', 20, '0100000000000', 1), "
                "(3, '01:01:0000003:0001', '1:1:3:1', 0, '0100000000000', 1)");
        ExecSql(h, "INSERT INTO Type1 (ParcelID) VALUES (1), (2), (3)");
    });
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    parcels->open();
    GroupModify engine;
    // By the record rules: the parcel without an area is refused, the
    // cadastral number is stored in its full form.
    Feedback feedback;
    GroupModifyResult r = engine.run(*parcels, TypedModifyValue("Name", "Пашня"), &feedback);
    EXPECT_EQ(r.changed, 2);
    EXPECT_EQ(r.refused, 1);
    ASSERT_EQ(feedback.Protocol().size(), 1);
    EXPECT_TRUE(feedback.Protocol()[0].contains("Введите площадь участка.")) << feedback.Protocol()[0].toStdString();
    EXPECT_EQ(p.value("SELECT CadastralNo FROM Parcels WHERE ID = 2").toString(), "01:01:0000002:0001");
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE Name = 'Пашня'").toInt(), 2);

    // The kind is changed by the whole post: the parcels move to the table
    // of their new kind.
    r = engine.run(*parcels, TypedModifyValue("CalcNo", "2"));
    EXPECT_EQ(r.changed, 2);
    EXPECT_EQ(p.value("SELECT group_concat(ParcelID) FROM Type2").toString(), "1,2");
    EXPECT_EQ(p.value("SELECT group_concat(ParcelID) FROM Type1").toString(), "3");

    // A cadastral number another parcel has: the run stops saying so in Russian.
    r = engine.run(*parcels, TypedModifyValue("CadastralNo2", "01:01:0000001:0001"));
    EXPECT_EQ(r.status, GroupModifyResult::Stopped);
    EXPECT_TRUE(r.message.contains("Участок с таким кадастровым номером уже есть в таблице \"Земельные участки\""))
        << r.message.toStdString();
    EXPECT_FALSE(r.message.contains("UNIQUE"));
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE CadastralNo = '01:01:0000001:0001'").toInt(), 1);

    // Without the rights of a change nothing is written.
    p.session().isAdmin = false;
    r = engine.run(*parcels, TypedModifyValue("Name", "Сад"));
    EXPECT_EQ(r.status, GroupModifyResult::Failed);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(p.value("SELECT COUNT(*) FROM Parcels WHERE Name = 'Сад'").toInt(), 0);
}

TEST(GroupModify, RunsInAJobOnACopyOfThePagesDataSet)
{
    Fixture fx(10);
    std::set<const DataSet*> checked;
    std::set<QThread*> threads;
    fx.ds->beforePost = [&](DataSet& d) {
        checked.insert(&d);
        threads.insert(QThread::currentThread());
    };
    const GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Name", "Новое"));
    EXPECT_EQ(r.changed, 10);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_NE(*checked.begin(), fx.ds.get());
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), QThread::currentThread());
    EXPECT_EQ(fx.ds->fieldByName("Name")->asString(), "Новое"); // read again afterwards
}

// The data module's datasets keep their handlers: the run carries their
// record rules, asks its question once before it starts and deletes the
// results it makes stale in its own transaction.
TEST(GroupModify, TheModulesRulesGoWithTheRun)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Zors (ID, Name, KLADR) VALUES (1, 'Колхоз', '0100000000000')");
        ExecSql(h, "INSERT INTO Pochvy (ID, Name) VALUES (1, 'Чернозем')");
        ExecSql(h, "INSERT INTO Litology (ID, Stroenie) VALUES (1, 'Суглинок')");
        ExecSql(h, "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES (1, 'A1', 1, 1, 1), "
                   "(2, 'B2', 1, 1, 1)");
        ExecSql(h, "INSERT INTO AgroZones (No, VP1, VP2, VP3) VALUES (1, 30, 30, 40)");
        ExecSql(h, "INSERT INTO Zatraty (ID, Name) VALUES (1, 'Базовые')");
        ExecSql(h, "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID, SCCost) "
                   "VALUES (1, 1, 1, 5, 1, 120.5), (1, 2, 1, 3, 1, 99)");
    });
    DataSet* soils = SoilData(*p.module).adsZorPochvy;
    soils->close();
    soils->setSql(soils->sql().replace("WHERE ZorID = 0", "WHERE ZorID = 1"));
    soils->open();
    ASSERT_EQ(soils->recordCount(), 2);
    GroupModify engine;
    const int asked = p.questions();

    struct Case {
        const char* value;
        int answer;
        GroupModifyResult::Status status;
        int changed, refused, questions;
        double area; // stored afterwards
        bool resultsKept;
    } cases[] = {
        {"0", IDYES, GroupModifyResult::Done, 0, 2, 1, 5, true}, // refused by the check: nothing deleted
        {"4", IDNO, GroupModifyResult::Failed, 0, 0, 1, 5, true}, // the question declined: nothing runs
        {"4", IDYES, GroupModifyResult::Done, 2, 0, 1, 4, false},
    };
    int questions = asked;
    for (const Case& c : cases) {
        p.storeResults(kSoilValueResults);
        p.answer = c.answer;
        const GroupModifyResult r = engine.run(*soils, TypedModifyValue("Area", c.value));
        questions += c.questions;
        EXPECT_EQ(r.status, c.status) << c.value;
        EXPECT_EQ(r.changed, c.changed) << c.value;
        EXPECT_EQ(r.refused, c.refused) << c.value;
        EXPECT_EQ(p.questions(), questions) << c.value;
        EXPECT_DOUBLE_EQ(p.value("SELECT Area FROM ZorPochvy WHERE RegPochvaID = 1").toDouble(), c.area);
        EXPECT_EQ(p.value("SELECT COUNT(SCCost) FROM ZorPochvy").toInt(), c.resultsKept ? 2 : 0) << c.value;
        EXPECT_EQ(p.resultsStored(kSoilValueResults), c.resultsKept) << c.value;
    }

    // A dataset whose post has news for the window per record is not run.
    DataSet* reference = MarketData(*p.module).adtParcels3St;
    p.exec("INSERT INTO Groups3 (ID, Name) VALUES (1, 'Группа')");
    p.exec("INSERT INTO Parcels3St (GroupID, MarketCost, Area) VALUES (1, 10, 1)");
    reference->open();
    const GroupModifyResult r = engine.run(*reference, TypedModifyValue("MarketCost", "5"));
    EXPECT_EQ(r.status, GroupModifyResult::Failed);
    EXPECT_TRUE(r.message.contains("нельзя изменить группой")) << r.message.toStdString();
}

// Another program holds the file's write lock when a post of the grid
// starts: the window thread does not wait for it, the post is refused at once
// naming the holder, and what was typed stays in the row; posted again once
// the other program has committed, both programs' writes are kept. A post
// whose write reads the file first (as rules that look up other rows do) is
// refused the same way: its transaction takes the write lock when it begins,
// so it never reads a state the other program's commit makes stale.
TEST(GroupModify, AnotherProgramsWriteRefusesAPostUntilItEnds)
{
    // The other program is no copy of this one: the window's connection
    // cannot name it and waits its busy timeout before refusing; a short
    // one shows the refusal as well as the program's own.
    const BusyTimeout shortWait(200);
    for (const bool readsFirst : {false, true}) {
        SCOPED_TRACE(readsFirst ? "the write reads first" : "the write alone");
        Fixture fx;
        const QString file = fx.dir.filePath("g.nuva");
        if (readsFirst)
            fx.ds->onWriteRow = [](DataSet& ds, UpdateKind kind) {
                QSqlQuery read(ds.database());
                read.exec("SELECT SUM(Area) FROM Parcels");
                read.next();
                ds.defaultWrite(kind);
            };
        auto other = StartSqliteProbe(file, {"BEGIN IMMEDIATE", "UPDATE Parcels SET Area = 2 WHERE ID = 250",
                                             "say:locked", "wait", "COMMIT"});
        ASSERT_TRUE(WaitForProbeLine(*other, "locked"));
        fx.ds->setRecNo(3);
        fx.ds->edit();
        fx.ds->fieldByName("Name")->setValue(QString("Запись"));
        try {
            fx.ds->post();
            ADD_FAILURE() << "posted while another program held the lock";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.text.startsWith("Проект сейчас изменяет другая программа.")) << e.text.toStdString();
        }
        EXPECT_EQ(fx.ds->state(), DataSetState::Edit);
        EXPECT_EQ(fx.ds->fieldByName("Name")->asString(), "Запись");
        other->write("\n");
        other->closeWriteChannel();
        const ProbeRun done = FinishSqliteProbe(*other);
        EXPECT_EQ(done.status, 0) << done.output.toStdString();
        EXPECT_NO_THROW(fx.ds->post());
        EXPECT_EQ(fx.count("ID = 3 AND Name = 'Запись'"), 1);
        EXPECT_EQ(fx.count("ID = 250 AND Area = 2"), 1);
    }
}

namespace {

constexpr int kSharedRows = 2000; // the other program takes those past half
const char* const kOtherProgramFile = "NUVA_GROUP_MODIFY_FILE";

// Group modifications of the rows of one half, one after another, each of
// them by the record rules (the walk, its held writes); what went wrong is
// returned, one line a run.
QString ModifyHalfRepeatedly(const QString& file, bool upperHalf, const std::function<bool(int)>& goOn)
{
    const QString name = QStringLiteral("groupmodify-half");
    QString failures;
    {
        OpenConnection(file, name);
        DataSet ds("adsParcels");
        ds.setConnection(name);
        ds.setSql(QStringLiteral("SELECT Parcels.* FROM Parcels WHERE ID %1 %2 ORDER BY ID")
                      .arg(upperHalf ? ">" : "<=")
                      .arg(kSharedRows / 2));
        ds.setKeyField("ID");
        ds.setUpdateTable("Parcels", {"ID"});
        ds.setRecordRules({.fields = {"ID"}, .check = [](DataSet&) { }, .checkReadsRecordOnly = true});
        ds.open();
        for (int run = 0; goOn(run); ++run) {
            GroupModify m;
            const GroupModifyResult r = m.run(ds, TypedModifyValue("Area", QString::number(run % 7 + 1)));
            if (r.status != GroupModifyResult::Done || r.changed + r.refused == 0)
                failures += QStringLiteral("run %1: %2\n").arg(run).arg(r.message);
        }
    }
    CloseConnection(name);
    return failures;
}

} // namespace

// The other program of the test below: the test program started again on
// this test, on the file it is given.
TEST(GroupModify, DISABLED_OtherProgramsRun)
{
    const QString file = qEnvironmentVariable(kOtherProgramFile);
    ASSERT_FALSE(file.isEmpty());
    const QString failures = ModifyHalfRepeatedly(file, true, [](int run) { return run < 60; });
    EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
}

// Two programs run group modifications of different rows of one table at the
// same time: each waits for the other's write lock (the busy timeout) and
// none fails with the file reported as locked.
TEST(GroupModify, TwoProgramsModifyingAtOnceWaitForEachOther)
{
    Fixture fx(kSharedRows);
    const QString file = fx.dir.filePath("g.nuva");
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kOtherProgramFile, file);
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=GroupModify.DISABLED_OtherProgramsRun"});
    ASSERT_TRUE(other.waitForStarted(10000));
    // Runs of this program for as long as the other one runs.
    const QString failures = ModifyHalfRepeatedly(file, false, [&](int run) {
        other.waitForFinished(0);
        return run < 3000 && (run < 5 || other.state() != QProcess::NotRunning);
    });
    if (other.state() != QProcess::NotRunning)
        other.waitForFinished(60000);
    ASSERT_EQ(other.state(), QProcess::NotRunning);
    const QString output = QString::fromUtf8(other.readAll());
    EXPECT_EQ(other.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("locked")) << output.toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
    EXPECT_EQ(fx.count("Area BETWEEN 1 AND 7"), kSharedRows);
}


namespace {

// What the parcels of the second chunk of a run lack (or have in a form the
// check completes); the first chunk's parcels pass their checks.
enum class Flaw { None, CadastralNumber, Area, Kladr, Kind, Each };

// A parcel list of 300 parcels over two chunks of the run, the second with
// the flaw given (Each: one of the four every few parcels). Every third
// parcel already has the value "7" in its text and number columns.
void PrepareParcelList(sqlite3* h, Flaw flaw)
{
    ExecSql(h, "BEGIN");
    for (int id = 1; id <= 300; ++id) {
        const Flaw has = id <= GroupModify::kChunkRows ? Flaw::None
            : flaw != Flaw::Each                       ? (id % 3 == 1 ? flaw : Flaw::None)
                                                       : std::array{Flaw::None, Flaw::CadastralNumber, Flaw::Area,
                                                                    Flaw::Kladr, Flaw::Kind}[size_t(id % 5)];
        const int kind = id % 7 + 1;
        const QVariant seven = id % 3 == 0 ? QVariant(7) : QVariant();
        const QVariant sevenText = id % 3 == 0 ? QVariant("7") : QVariant();
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo, Name, Other, Address, "
                "InnerArea, CurCost, Category) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {id,
                 has == Flaw::CadastralNumber ? QVariant() : QVariant(QString("01:01:%1:0001").arg(id, 7, 10, QChar('0'))),
                 QString("1:1:%1:1").arg(id), has == Flaw::Area ? 0.0 : 10.0 * id,
                 has == Flaw::Kladr ? QString() : QString("0100000000000"),
                 has == Flaw::Kind ? QVariant() : QVariant(kind), sevenText, sevenText, sevenText, seven, seven, seven});
        if (has != Flaw::Kind)
            ExecSql(h, QString("INSERT INTO Type%1 (ParcelID) VALUES (?)").arg(kind), {id});
    }
    ExecSql(h, "COMMIT");
}

// What a run left: its account, its protocol, the history count and every
// row of the project.
struct RunOutcome {
    GroupModifyResult result;
    QStringList protocol;
    int history = 0;
    QByteArray project;
    QStringList parcels;
};

RunOutcome ModifyParcels(ProjectFixture& p, const ModifyValue& value, bool cancelAtFirstChunk = false)
{
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    if (!parcels->isActive())
        parcels->open();
    RunOutcome out;
    Feedback feedback;
    GroupModify engine;
    engine.writeHistory = [&](TDateTime, int count) { out.history += count; };
    if (cancelAtFirstChunk)
        engine.onChunk = [&] { feedback.Cancel(); };
    out.result = engine.run(*parcels, value, &feedback);
    out.protocol = feedback.Protocol();
    out.project = ProjectFingerprint(p.h());
    out.parcels = FirstColumn(p.h(), "SELECT quote(ID) || '|' || quote(CadastralNo) || '|' || quote(Area) || '|' || "
                                     "quote(KLADR) || '|' || quote(CalcNo) || '|' || quote(Name) || '|' || quote(Other) "
                                     "|| '|' || quote(Category) FROM Parcels ORDER BY ID");
    return out;
}

void ExpectSameOutcome(const RunOutcome& bySql, const RunOutcome& walked, const std::string& what)
{
    EXPECT_EQ(bySql.result.status, walked.result.status) << what;
    EXPECT_EQ(bySql.result.total, walked.result.total) << what;
    EXPECT_EQ(bySql.result.changed, walked.result.changed) << what;
    EXPECT_EQ(bySql.result.refused, walked.result.refused) << what;
    EXPECT_EQ(bySql.result.message, walked.result.message) << what;
    EXPECT_EQ(bySql.protocol, walked.protocol) << what;
    EXPECT_EQ(bySql.history, walked.history) << what;
    EXPECT_EQ(bySql.parcels, walked.parcels) << what;
    EXPECT_EQ(bySql.project, walked.project) << what;
}

// Values typed into a column of each kind: one every record can take, an
// empty one, one the column may refuse.
QStringList TypedValuesOf(FieldType type)
{
    switch (type) {
    case FieldType::Text:
    case FieldType::Memo:
        return {"7", "Новое", "", QString(300, QChar(u'ш'))};
    case FieldType::Integer:
        return {"7", "", "много"};
    case FieldType::Float:
    case FieldType::Currency:
        return {"7", "12,5", "12,50", "", "много"};
    case FieldType::DateTime:
        return {"01.02.2020", "", "много"};
    case FieldType::Boolean:
        return {"да", ""};
    default:
        return {"7"};
    }
}

// The parcel list, run either way from the same state: with its record
// rules said in SQL, and with their own check alone (every record walked).
struct ParcelListRuns {
    explicit ParcelListRuns(Flaw flaw) : p([flaw](sqlite3* h) { PrepareParcelList(h, flaw); }) { }
    ProjectFixture p;
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    DataSet::RecordRules rules = *parcels->recordRules();

    // Both runs of the value, the second over the project as it was before
    // the first; the project is left as the walk left it.
    std::pair<RunOutcome, RunOutcome> bothWays(const ModifyValue& value, bool cancelAtFirstChunk = false)
    {
        sqlite3* before = nullptr;
        sqlite3_open(":memory:", &before);
        copyDatabase(p.h(), before);
        const RunOutcome bySql = ModifyParcels(p, value, cancelAtFirstChunk);
        copyDatabase(before, p.h());
        sqlite3_close(before);
        parcels->close();
        DataSet::RecordRules walking = rules;
        walking.passesSql.clear();
        parcels->setRecordRules(walking);
        const RunOutcome walked = ModifyParcels(p, value, cancelAtFirstChunk);
        parcels->setRecordRules(rules);
        return {bySql, walked};
    }

    static void copyDatabase(sqlite3* from, sqlite3* to)
    {
        sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
        ASSERT_TRUE(b != nullptr) << sqlite3_errmsg(to);
        EXPECT_EQ(sqlite3_backup_step(b, -1), SQLITE_DONE);
        sqlite3_backup_finish(b);
    }
};

} // namespace

// Every column of the parcel list the group modification can write, each
// with values of its kind: the records written by statements end exactly as
// those walked one by one through the checks (the account, the refusals,
// the protocol, every row of the project), the typed text that is no number
// refused in Russian the same way. A column the checks do not read is
// written by statements over the chunk of parcels that all pass.
TEST(GroupModify, WritingByStatementsEndsAsTheWalkOverEveryParcelColumn)
{
    ParcelListRuns runs(Flaw::Each);
    DataSet* parcels = runs.parcels;
    parcels->open();
    ASSERT_FALSE(runs.rules.passesSql.isEmpty());
    const auto writable = [&](const Field* f) {
        return f->fieldKind() == FieldKind::Data && !f->readOnly() && f->fieldName() != parcels->keyField()
            && f->originTable().compare("Parcels", Qt::CaseInsensitive) == 0;
    };
    QStringList columns, bySqlColumns, expected;
    for (int i = 0; i < parcels->fieldCount(); ++i)
        if (const Field* f = parcels->field(i); writable(f)) {
            columns << f->fieldName();
            if (!runs.rules.fields.contains(f->fieldName(), Qt::CaseInsensitive)
                && !runs.rules.wholePostFields.contains(f->fieldName(), Qt::CaseInsensitive))
                expected << f->fieldName();
        }
    // Every column of the table but its key.
    EXPECT_EQ(columns, FirstColumn(runs.p.h(), "SELECT name FROM pragma_table_info('Parcels') WHERE pk = 0"));
    // A pick-list column with its key field: the parcels of the second
    // chunk are walked (some of them are refused).
    const auto [bySql, walked] = runs.bothWays(PickListModifyValue("Name", "Category", PickListEntry{"Пашня", 3}));
    ExpectSameOutcome(bySql, walked, "pick list");
    EXPECT_EQ(bySql.result.walked, 300 - GroupModify::kChunkRows);
    EXPECT_GT(bySql.result.refused, 0);

    for (const QString& name : columns) {
        const QStringList typed = TypedValuesOf(parcels->findField(name)->dataType());
        for (const QString& text : typed) {
            const std::string what = (name + " = '" + text.left(10) + "'").toStdString();
            const auto [bySql, walked] = runs.bothWays(TypedModifyValue(name, text));
            ExpectSameOutcome(bySql, walked, what);
            if (text == "много") {
                EXPECT_TRUE(bySql.result.message.contains(QString("\"много\" не является"))) << what;
            }
            if (text == typed[0] && bySql.result.walked <= bySql.result.total - GroupModify::kChunkRows)
                bySqlColumns << name;
        }
    }
    // Every column the checks neither read nor hand to the whole post.
    EXPECT_EQ(bySqlColumns, expected);

}

// «Отмена» after the first chunk: both ways keep the records of that chunk
// and say how many.
TEST(GroupModify, ACancelledRunByStatementsKeepsWhatTheWalkKeeps)
{
    ParcelListRuns runs(Flaw::Each);
    const auto [bySql, walked] = runs.bothWays(TypedModifyValue("Other", "Новое"), true);
    ExpectSameOutcome(bySql, walked, "cancel");
    EXPECT_EQ(bySql.result.status, GroupModifyResult::Canceled);
    EXPECT_EQ(bySql.result.walked, 0);
    EXPECT_EQ(bySql.result.message,
              QString("Модификация прервана: изменено %1 из 300 записей.").arg(GroupModify::kChunkRows));
}

// Each flaw of a parcel the check refuses or completes keeps the chunk that
// holds it from the statements: the walk goes over it, and both ways end
// alike.
TEST(GroupModify, EveryFlawTheCheckFindsIsWalked)
{
    for (const Flaw flaw : {Flaw::None, Flaw::CadastralNumber, Flaw::Area, Flaw::Kladr, Flaw::Kind}) {
        const std::string what = "flaw " + std::to_string(int(flaw));
        ParcelListRuns runs(flaw);
        const auto [bySql, walked] = runs.bothWays(TypedModifyValue("Other", "Новое"));
        ExpectSameOutcome(bySql, walked, what);
        EXPECT_EQ(bySql.result.walked, flaw == Flaw::None ? 0 : 300 - GroupModify::kChunkRows) << what;
        EXPECT_EQ(bySql.result.changed + bySql.result.refused, 300) << what;
    }
}

// A write refused in the middle of a chunk written by statements: the
// records before it stay written and counted, the rest are not, as when
// the records are walked.
TEST(GroupModify, AFailingRecordStopsTheStatementsWhereTheWalkWouldStop)
{
    Fixture fx;
    ExecSql(fx.h,
            "CREATE TRIGGER NoChange150 BEFORE UPDATE ON Parcels WHEN NEW.ID = 150 "
            "BEGIN SELECT RAISE(ABORT, 'запись 150 заблокирована'); END");
    const GroupModifyResult r = fx.engine().run(*fx.ds, TypedModifyValue("Name", "Новое"));
    EXPECT_EQ(r.walked, 0);
    EXPECT_EQ(r.status, GroupModifyResult::Stopped);
    EXPECT_EQ(r.changed, 149);
    EXPECT_TRUE(r.message.startsWith("Модификация остановлена ошибкой: изменено 149 из 250 записей.\n"))
        << r.message.toStdString();
    EXPECT_EQ(fx.count("Name = 'Новое'"), 149);
    EXPECT_EQ(fx.count("Name = 'Новое' AND ID >= 150"), 0);
    ASSERT_EQ(fx.history.size(), 1u);
    EXPECT_EQ(fx.history[0].second, 149);
}

// A page whose keys have gaps (parcels filtered out between those shown):
// a column the checks read (walked record by record, the writes joined over
// keys that follow on) and one they do not (written by statements over
// chunks of keys), each leaves every parcel the page does not show as it was.
TEST(GroupModify, AParcelThePageDoesNotShowIsNotWrittenByEitherWay)
{
    ProjectFixture p([](sqlite3* h) { PrepareParcelList(h, Flaw::None); });
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    const QString hidden = "ID % 10 = 5";
    const QString rows = "SELECT quote(Area) || '|' || quote(Other) FROM Parcels WHERE " + hidden + " ORDER BY ID";
    const QStringList before = FirstColumn(p.h(), rows);
    ASSERT_EQ(before.size(), 30);
    struct Way {
        const char* column;
        bool walked;
    } ways[] = {{"Area", true}, {"Other", false}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.column);
        parcels->close();
        parcels->setFilter("NOT (" + hidden + ")");
        parcels->setFiltered(true);
        parcels->open();
        const RunOutcome out = ModifyParcels(p, TypedModifyValue(way.column, "7"));
        EXPECT_EQ(out.result.status, GroupModifyResult::Done) << out.result.message.toStdString();
        EXPECT_EQ(out.result.total, 270);
        EXPECT_EQ(out.result.walked > 0, way.walked);
        EXPECT_EQ(p.value(QString("SELECT COUNT(*) FROM Parcels WHERE NOT (%1) AND %2 = 7").arg(hidden, way.column))
                      .toInt(),
                  270);
        EXPECT_EQ(FirstColumn(p.h(), rows).join(u' ').toStdString(), before.join(u' ').toStdString());
    }
    parcels->setFiltered(false);
}

// A pick-list value whose text another key has too: a parcel holding that
// text under the other key lacks the value and is written, by statements as
// by the walk.
TEST(GroupModify, ATextOfTwoPickListKeysIsWrittenWhereTheKeyDiffers)
{
    ParcelListRuns runs(Flaw::None);
    runs.p.exec("UPDATE Parcels SET Name = 'Пашня', Category = 2 WHERE ID % 4 = 0");
    runs.p.exec("UPDATE Parcels SET Name = 'Пашня', Category = 3 WHERE ID % 4 = 1");
    const auto [bySql, walked] = runs.bothWays(PickListModifyValue("Name", "Category", PickListEntry{"Пашня", 3}));
    ExpectSameOutcome(bySql, walked, "pick list");
    EXPECT_LT(bySql.result.walked, 300);
    EXPECT_EQ(bySql.result.changed, 225);
    EXPECT_EQ(runs.p.value("SELECT COUNT(*) FROM Parcels WHERE Name = 'Пашня' AND Category = 3").toInt(), 300);
}

// The parcels' check said in SQL holds only where the check itself passes and
// leaves the record as it is: every field the record rules name, given each
// value its column can store (bounds, NULL, empty and blank texts, texts of
// numbers, blobs), in a parcel that passes otherwise. The fields are the
// rules' own, so a condition the check gains on any field they name is met
// here; each field has values on both sides of the check.
TEST(GroupModify, TheParcelsCheckInSqlHoldsOnlyWhereTheCheckPassesUnchanged)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) "
                   "VALUES (1, '01:01:0000001:0001', '1:1:1:1', 10, '0100000000000', 2)");
        ExecSql(h, "INSERT INTO Type2 (ParcelID) VALUES (1)");
    });
    DataSet* parcels = ParcelData(*p.module).adsParcels;
    const DataSet::RecordRules rules = *parcels->recordRules();
    ASSERT_FALSE(rules.passesSql.isEmpty());
    RegisterRuleFunctions(p.h());
    const QStringList values = {
        "NULL", "''", "' '", "'   '", "0", "-1", "1", "0.5", "0.99999", "1.00001", "6.99999", "7", "7.00001", "8",
        "0.00009999", "0.0001", "0.00010001", "1e308", "-1e308", "'abc'", "'0'", "'7'", "'1:1:1:1'",
        "'01:01:0000001:0001'", "'01:01:0000001:1'", "' 01:01:0000001:0001'", "'01:01:0000001:0001 '",
        "'1:1:1:2'", "'0100000000000'", "'01000000000'", "x''", "x'30'", "char(0)", "'1:1:1:1' || char(0)"};
    // The rules name every column a condition of the check reads.
    for (const ParcelCondition& c : ParcelConditions())
        EXPECT_TRUE(rules.fields.contains(QString::fromLatin1(c.field), Qt::CaseInsensitive)) << c.field;
    for (const QString& field : rules.fields) {
        int passing = 0, failing = 0, stored = 0;
        for (const QString& v : values) {
            const std::string what = (field + " = " + v).toStdString();
            p.exec("UPDATE Parcels SET CadastralNo = '01:01:0000001:0001', CadastralNo2 = '1:1:1:1', Area = 10, "
                   "KLADR = '0100000000000', CalcNo = 2 WHERE ID = 1");
            try {
                p.exec(QString("UPDATE Parcels SET %1 = %2 WHERE ID = 1").arg(field, v));
            } catch (const DatabaseError&) {
                continue; // the column's own check refuses it: no such parcel is stored
            }
            ++stored;
            const bool sqlHolds
                = p.value("SELECT (" + rules.passesSql + ") IS 1 FROM Parcels WHERE ID = 1").toBool();
            parcels->close();
            parcels->open();
            ASSERT_TRUE(parcels->locate("ID", {1})) << what;
            const QVariant storedNumber = parcels->fieldByName("CadastralNo")->value();
            parcels->edit();
            bool passes = true;
            try {
                rules.check(*parcels);
            } catch (const DatabaseError&) {
                passes = false;
            }
            const bool unchanged = parcels->fieldByName("CadastralNo")->value() == storedNumber;
            parcels->cancel();
            (passes ? passing : failing) += 1;
            if (sqlHolds) {
                EXPECT_TRUE(passes && unchanged) << what;
            }
        }
        EXPECT_GT(stored, 3) << field.toStdString();
        // Values on both sides of the check, but for the number the check
        // writes itself.
        if (field != "CadastralNo") {
            EXPECT_GT(passing, 0) << field.toStdString();
            EXPECT_GT(failing, 0) << field.toStdString();
        }
    }
}

// A value no parcel may take, by a condition of the parcels' check on the
// written column alone (each condition of the check): refused once, before
// any record is read, with the condition's message; nothing written, no
// line per record.
TEST(GroupModify, AValueNoParcelMayTakeIsRefusedOnceBeforeTheWalk)
{
    const QStringList typed = {"", "0", "-1", "9", "abc", "0,00001"};
    ASSERT_FALSE(ParcelConditions().empty());
    for (const ParcelCondition& c : ParcelConditions()) {
        const QString field = QString::fromLatin1(c.field);
        int refused = 0;
        for (const QString& text : typed) {
            const std::string what = (field + " = '" + text + "'").toStdString();
            ProjectFixture p([](sqlite3* h) { PrepareParcelList(h, Flaw::None); });
            const QByteArray before = ProjectFingerprint(p.h());
            const ModifyValue value = field == "KLADR" ? KladrModifyValue(text) : TypedModifyValue(field, text);
            const RunOutcome out = ModifyParcels(p, value);
            if (!out.result.message.startsWith("Записи не изменены"))
                continue;
            ++refused;
            EXPECT_EQ(out.result.status, GroupModifyResult::Failed) << what;
            EXPECT_TRUE(out.result.message.contains(QString::fromUtf8(c.message))) << what;
            EXPECT_EQ(out.result.changed + out.result.refused + out.result.walked, 0) << what;
            EXPECT_TRUE(out.protocol.isEmpty()) << what;
            EXPECT_EQ(out.history, 0) << what;
            EXPECT_EQ(out.project, before) << what;
        }
        EXPECT_GT(refused, 0) << c.field;
    }
}
