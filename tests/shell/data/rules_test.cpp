/*
 * Drives the datasets of one project module through edits, as a user would make them, and checks
 * what reaches the SQLite tables. Each test with a project seeds its tables through a raw handle,
 * takes datasets from the module, posts changes, and reads the rows back with separate queries, so
 * a stale dataset buffer cannot hide a wrong write. The soil and market tests follow one path: a
 * post is validated, then the user is asked if stored valuation results would be lost, then the
 * change and the deletion of those results are carried out. Session flags tell whether such
 * results exist, and the fixture supplies the user's answer and a running count of questions.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "WrittenTables.h"
#include "market_model/FactorHelpers.h"
#include "market_model/MarketModelData.h"
#include "parcels/ParcelsData.h"
#include "shell/data/Confirmations.h"
#include "shell/data/ParcelRules.h"
#include "shell/forms/ParcelPopupMenu.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/SoilRules.h"
#include "parcels/kind1/Kind1Valuation.h"

namespace {

// Seeds one land use with two soils that already have values, and two parcels of kinds 1 and 2
// with their kind rows. Tests depend on exact numbers here: the zone shares add up to 100 (30 + 30
// + 40), both soil rows have SCCost, and most keys are 1, so 42 or 99 can stand for a missing row.
void soilFixture(sqlite3* h)
{
    ExecSql(h, "INSERT INTO Zors (ID, Name, KLADR) VALUES (1, 'Колхоз', '0100000000000')");
    ExecSql(h, "INSERT INTO Pochvy (ID, Name) VALUES (1, 'Чернозем')");
    ExecSql(h, "INSERT INTO Litology (ID, Stroenie) VALUES (1, 'Суглинок')");
    ExecSql(h,
            "INSERT INTO RegPochvy (ID, Code, PochvaID, LitologyID, PriznakPrigodnID) VALUES (1, 'A1', 1, 1, 1), "
            "(2, 'B2', 1, 1, 1)");
    ExecSql(h, "INSERT INTO AgroZones (No, VP1, VP2, VP3) VALUES (1, 30, 30, 40)");
    ExecSql(h, "INSERT INTO Zatraty (ID, Name) VALUES (1, 'Базовые')");
    // Two soils under one land use let a test see that a reset reaches the row that was not
    // edited, and that giving both the same RegPochvaID breaks the unique key.
    ExecSql(h,
            "INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area, ZatratyID, SCCost) "
            "VALUES (1, 1, 1, 5, 1, 120.5), (1, 2, 1, 3, 1, 99)");
    // Parcel 1 carries a kind-1 value that depends on the soils. Parcel 2 has no SCCost but a Cost
    // of 1000, which must survive a soil reset.
    ExecSql(h,
            "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo, SCCost, Cost) "
            "VALUES (1, '01:01:0000001:0001', '1:1:1:1', 10, '0100000000000', 1, 4.5, 45), "
            "(2, '01:01:0000002:0001', '1:1:2:1', 20, '0100000000000', 2, NULL, 1000)");
    ExecSql(h, "INSERT INTO Type1 (ParcelID, ZorID) VALUES (1, 1)");
    ExecSql(h, "INSERT INTO Type2 (ParcelID, DocNo) VALUES (2, 'N1')");
}

// Opens the soil varieties of land use 1. The dataset's own SQL selects land use 0, which has no
// rows in the fixture, so the condition is swapped in the text while the dataset is closed. The
// replacement needs that exact wording: if the module's SQL changes, replace() silently alters
// nothing and the tests see no soils.
DataSet* openZorPochvy(ProjectFixture& p)
{
    DataSet* ds = SoilData(*p.module).adsZorPochvy;
    ds->close();
    ds->setSql(ds->sql().replace("WHERE ZorID = 0", "WHERE ZorID = 1"));
    ds->open();
    return ds;
}

DataSet* openParcels(ProjectFixture& p)
{
    DataSet* ds = ParcelData(*p.module).adsParcels;
    ds->open();
    return ds;
}

} // namespace

// Each case appends a parcel with one wrong input and expects the message together with the column
// it points at; the last case is accepted and shows the stored form of the number.
TEST(ParcelRules, ValidationMessagesAndTheNormalisedNumber)
{
    ProjectFixture p(soilFixture);
    DataSet* ds = openParcels(p);
    struct Case {
        const char* number;
        // A QVariant can be null, so a missing kind or area is tested beside the out-of-range
        // ones; both must give the same message.
        QVariant calcNo;
        QVariant area;
        const char* kladr;
        const char* message; // empty: accepted
        const char* column;
    } cases[] = {
        {"12:01:12a", 3, 10.0, "0100000000000", "Ошибка в кадастровом номере участка.", "CadastralNo"},
        {"-1:2:3:4", 3, 10.0, "0100000000000", "Ошибка в кадастровом номере участка.", "CadastralNo"},
        {"12:01:1234567:15", QVariant(), 10.0, "0100000000000", "Введите вид расчета - число от 1 до 7.", "CalcNo"},
        {"12:01:1234567:15", 0, 10.0, "0100000000000", "Введите вид расчета - число от 1 до 7.", "CalcNo"},
        {"12:01:1234567:15", 8, 10.0, "0100000000000", "Введите вид расчета - число от 1 до 7.", "CalcNo"},
        {"12:01:1234567:15", 3, 0.00009, "0100000000000", "Введите площадь участка.", "Area"},
        {"12:01:1234567:15", 3, QVariant(), "0100000000000", "Введите площадь участка.", "Area"},
        {"12:01:1234567:15", 3, 10.0, "", "Укажите КЛАДР.", "KLADRAddress"},
        {"12:01:1234567:15", 3, 0.0001, "0100000000000", "", ""},
    };
    // The cases sit on the limits: kinds 0 and 8 are refused around the range 1 to 7, and an area
    // of 0.00009 is refused while 0.0001 passes.
    for (const Case& c : cases) {
        ds->append();
        ds->fieldByName("CadastralNo2")->setValue(QString::fromUtf8(c.number));
        ds->fieldByName("CalcNo")->setValue(c.calcNo);
        ds->fieldByName("Area")->setValue(c.area);
        ds->fieldByName("KLADR")->setValue(QString::fromUtf8(c.kladr));
        if (*c.message) {
            const auto refused = p.refusal(ds);
            ASSERT_TRUE(refused) << c.number;
            EXPECT_EQ(refused->text, QString::fromUtf8(c.message)) << c.number;
            // The column named is not necessarily the one that was set: an empty KLADR is reported
            // on KLADRAddress.
            EXPECT_EQ(refused->field, QString::fromUtf8(c.column));
            // A refused post leaves the new row open, so the user can correct it. The test has to
            // cancel it before the next append.
            EXPECT_EQ(ds->state(), DataSetState::Insert);
            ds->cancel();
        } else {
            ds->post();
            // The text goes into CadastralNo2 and the rule derives CadastralNo from it, padding
            // the last group to four digits: 15 becomes 0015.
            EXPECT_EQ(ds->fieldByName("CadastralNo")->asString(), "12:01:1234567:0015");
        }
    }
    EXPECT_TRUE(p.messages.isEmpty()); // nothing is shown by the rules themselves
}

// Follows the row in the TypeN table that belongs to a parcel's CalcNo: created with a new parcel,
// exchanged when the kind changes, kept when it does not, and restored when the exchange fails.
TEST(ParcelRules, KindRowsMoveWithTheParcelInOneTransaction)
{
    ProjectFixture p(soilFixture);
    DataSet* ds = openParcels(p);
    // A new parcel of kind 3 gets its kind row at once.
    ds->append();
    ds->fieldByName("CadastralNo2")->setValue("1:1:3:1");
    ds->fieldByName("CalcNo")->setValue(3);
    ds->fieldByName("Area")->setValue(50.0);
    ds->fieldByName("KLADR")->setValue("0100000000000");
    // Set up before the post and cleared before the next change, so each wrote() check speaks
    // about a single post.
    WrittenTables written;
    ds->post();
    // The key is read from the dataset after the post, so the new ID must already be in the
    // current record; the kind row is looked up by it.
    const qint64 id = ds->fieldByName("ID")->asLargeInt();
    EXPECT_EQ(p.value("SELECT count(*) FROM Type3 WHERE ParcelID = ?", {id}).toInt(), 1);
    EXPECT_TRUE(written.wrote("Type3"));

    // Kind 2 -> 5: the Type2 row goes, an empty Type5 row comes; the pages
    // of both are told.
    written.clear();
    ASSERT_TRUE(ds->locate("ID", {2}));
    ds->edit();
    ds->fieldByName("CalcNo")->setValue(5);
    ds->post();
    EXPECT_EQ(p.value("SELECT count(*) FROM Type2 WHERE ParcelID = 2").toInt(), 0);
    // The empty CalcNote shows that the Type5 row is a fresh one and carries nothing over from the
    // old kind.
    EXPECT_EQ(p.value("SELECT count(*) FROM Type5 WHERE ParcelID = 2 AND CalcNote IS NULL").toInt(), 1);
    EXPECT_TRUE(written.wrote("Type2"));
    EXPECT_TRUE(written.wrote("Type5"));
    EXPECT_FALSE(written.wrote("Type4"));
    // A parcel whose kind did not change keeps its kind row.
    ds->edit();
    ds->fieldByName("Area")->setValue(21.0);
    ds->post();
    EXPECT_EQ(p.value("SELECT count(*) FROM Type5 WHERE ParcelID = 2").toInt(), 1);

    // A move that fails leaves the parcel and its kind row as they were.
    p.exec("CREATE TRIGGER NoType7 BEFORE INSERT ON Type7 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger aborts the insert into Type7, so moving from kind 5 to 7 fails partway. If the
    // parcel and kind tables were written in separate transactions, CalcNo could become 7 without
    // a kind row, or the Type5 row could be lost.
    ds->edit();
    ds->fieldByName("CalcNo")->setValue(7);
    EXPECT_THROW(ds->post(), DatabaseError);
    // The failed post leaves the edit pending; it is dropped here, and the checks below query the
    // tables directly.
    ds->cancel();
    EXPECT_EQ(p.value("SELECT CalcNo FROM Parcels WHERE ID = 2").toInt(), 5);
    EXPECT_EQ(p.value("SELECT count(*) FROM Type5 WHERE ParcelID = 2").toInt(), 1);
}

// Opens a parcel whose stored CalcNo lies outside 1 to 7, changes it to a valid kind and expects
// one message naming the bad number, one proper kind row and no leftovers.
TEST(ParcelRules, AStoredKindOutOfRangeIsReportedAndCorrected)
{
    // Stored kinds no valid edit produces; the parcel also has a stray kind-4 row.
    const QVariant stored[] = {64, 0, -3, 8, 1000000000000LL};
    // Every value gets a project of its own, so the message count starts from zero. The last one
    // does not fit in 32 bits: narrowed to int it would read -727379968, and the message would no
    // longer contain the stored number.
    for (const QVariant& kind : stored) {
        ProjectFixture p([&](sqlite3* h) {
            ExecSql(h,
                    "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo) "
                    "VALUES (1, '01:01:0000001:0001', '1:1:1:1', 10, '0100000000000', ?)",
                    {kind});
            ExecSql(h, "INSERT INTO Type4 (ParcelID) VALUES (1)");
        });
        DataSet* ds = openParcels(p);
        ds->edit();
        ds->fieldByName("CalcNo")->setValue(2);
        ds->post();
        // This is an ASSERT because the next line reads messages[0]. One message for the whole
        // open, edit and post also means the bad kind is not reported repeatedly.
        ASSERT_EQ(p.messages.size(), 1) << kind.toString().toStdString();
        EXPECT_TRUE(p.messages[0].contains(kind.toString())) << p.messages[0].toStdString();
        EXPECT_EQ(p.value("SELECT CalcNo FROM Parcels WHERE ID = 1").toInt(), 2);
        EXPECT_EQ(p.value("SELECT count(*) FROM Type2 WHERE ParcelID = 1").toInt(), 1);
        // The stray Type4 row goes although the old kind did not point to it, so the clean-up
        // cannot rely on the previous CalcNo to find the table to delete from.
        EXPECT_EQ(p.value("SELECT count(*) FROM Type4 WHERE ParcelID = 1").toInt(), 0);
        // The module keeps working.
        ds->close();
        p.module->CloseDatabase();
        EXPECT_TRUE(p.module->OpenDatabase());
    }
    // The conversion gives a kind for a number in range or for text that reads as one, and an
    // empty optional for 8, null and non-numeric text. Callers must therefore check the result
    // before using it as a table number.
    EXPECT_EQ(ParcelKindOf(QVariant(7)), 7);
    EXPECT_EQ(ParcelKindOf(QVariant(QStringLiteral("3"))), 3);
    EXPECT_FALSE(ParcelKindOf(QVariant(8)));
    EXPECT_FALSE(ParcelKindOf(QVariant()));
    EXPECT_FALSE(ParcelKindOf(QVariant(QStringLiteral("x"))));
}

// Takes one soil row through each outcome of a post in turn: invalid, missing reference, refused
// by the user, harmless change, and accepted change. The steps share one project, so questions()
// runs on through 0, 1, 1, 2, 2 and the order of the blocks matters.
TEST(SoilRules, RefusedOrInvalidEditsKeepTheStoredResults)
{
    ProjectFixture p(soilFixture);
    // The fixture stores values but sets no flag, so the flag must already follow from the data.
    // Without it no question would be asked, and the checks below would lose their meaning.
    ASSERT_TRUE(p.session().resultsExist(kSoilValueResults));
    DataSet* ds = openZorPochvy(p);
    ASSERT_EQ(ds->recordCount(), 2);
    // Counts in the table itself rather than in the dataset, so it shows what was really stored.
    const auto soilValues = [&] { return p.value("SELECT count(*) FROM ZorPochvy WHERE SCCost IS NOT NULL").toInt(); };

    // Invalid area: refused before anything is asked.
    ds->edit();
    ds->fieldByName("Area")->setValue(0.0);
    auto refused = p.refusal(ds);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "Укажите площадь почвенной разновидности!!!");
    EXPECT_EQ(refused->field, "Area");
    EXPECT_EQ(p.questions(), 0);
    ds->cancel();

    // A missing referenced row: the message names the table by its title and
    // the column of that table is made current.
    const struct {
        // The first name is the key column given a missing value, the last is the column the
        // refusal must point at. They can differ: a bad ZatratyID is reported on ZatratyName, a
        // bad AgroZoneNo on itself.
        const char* field;
        const char* title;
        const char* column;
    } references[] = {{"RegPochvaID", "Почвенные разности по региону", "Code"},
                      {"AgroZoneNo", "Агроклиматические подзоны", "AgroZoneNo"},
                      {"ZatratyID", "Затраты на возделывание культур", "ZatratyName"}};
    for (const auto& r : references) {
        ds->edit();
        // No register entry, zone or cost set in the fixture has the key 99, so each pass breaks
        // exactly one reference.
        ds->fieldByName(r.field)->setValue(99);
        refused = p.refusal(ds);
        ASSERT_TRUE(refused) << r.field;
        EXPECT_TRUE(refused->text.contains(QString::fromUtf8(r.title))) << refused->text.toStdString();
        EXPECT_EQ(refused->field, QString::fromUtf8(r.column));
        EXPECT_EQ(p.questions(), 0);
        ds->cancel();
    }

    // The user refuses: nothing changes.
    p.answer = IDNO;
    ds->edit();
    ds->fieldByName("Area")->setValue(7.0);
    // A refusal by the user is raised as AbortOperation, apart from the DatabaseError that reports
    // a failed write.
    EXPECT_THROW(ds->post(), AbortOperation);
    EXPECT_EQ(p.questions(), 1);
    // After the user's No the dataset is back in Browse by itself and needs no cancel(), unlike
    // after a validation error, where the edit stays open.
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(soilValues(), 2);
    EXPECT_EQ(p.value("SELECT Area FROM ZorPochvy WHERE RegPochvaID = 1").toDouble(), 5.0);
    EXPECT_TRUE(p.session().resultsExist(kSoilValueResults));

    // A change of none of the compared columns is stored without a question.
    ds->edit();
    ds->fieldByName("VP2")->setValue(12.0);
    ds->post();
    // The count is cumulative: still 1 means that this post asked nothing new.
    EXPECT_EQ(p.questions(), 1);
    EXPECT_EQ(p.value("SELECT VP2 FROM ZorPochvy WHERE RegPochvaID = 1").toDouble(), 12.0);
    EXPECT_EQ(soilValues(), 2);

    // Yes: the change and the deletion of the dependent values together.
    p.answer = IDYES;
    // Counts the reload signal. One post must raise it once, even though the reset empties the
    // values of several rows.
    int reloads = 0;
    QObject::connect(&SoilData(*p.module), &SoilValuationData::reloadZorPochvy, [&] { ++reloads; });
    ds->edit();
    ds->fieldByName("Area")->setValue(7.0);
    ds->fieldByName("VP1")->setValue(55.0); // every edited column is stored
    ds->post();
    EXPECT_EQ(p.questions(), 2);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(p.value("SELECT Area FROM ZorPochvy WHERE RegPochvaID = 1").toDouble(), 7.0);
    EXPECT_EQ(p.value("SELECT VP1 FROM ZorPochvy WHERE RegPochvaID = 1").toDouble(), 55.0);
    // Both soils lose their value, including the one that was not edited.
    EXPECT_EQ(soilValues(), 0);
    // The kind-1 parcel value is calculated from the soils and goes with them, while parcel 2 of
    // kind 2 keeps its Cost.
    EXPECT_TRUE(p.value("SELECT SCCost FROM Parcels WHERE ID = 1").isNull());
    EXPECT_EQ(p.value("SELECT Cost FROM Parcels WHERE ID = 2").toDouble(), 1000.0);
    EXPECT_FALSE(p.session().resultsExist(kSoilValueResults));
    // The reset of the soil values takes the kind-1 results along, so both flags must be down. A
    // flag left up would bring a question about values that no longer exist.
    EXPECT_FALSE(p.session().resultsExist(kKind1ParcelResults));
    // Once the values are gone, later changes pass without a question.
    ds->edit();
    ds->fieldByName("Area")->setValue(8.0);
    ds->post();
    EXPECT_EQ(p.questions(), 2);
}

// With nobody to ask, the answer counts as No: the post is aborted, and the area, the values and
// the flag stay as they were.
TEST(Confirmations, WithoutAPromptTheStoredResultsAreKept)
{
    ProjectFixture p(soilFixture);
    p.module->setPrompt(nullptr);
    DataSet* ds = openZorPochvy(p);
    ds->edit();
    ds->fieldByName("Area")->setValue(7.0);
    EXPECT_THROW(ds->post(), AbortOperation);
    EXPECT_EQ(p.value("SELECT Area FROM ZorPochvy WHERE RegPochvaID = 1").toDouble(), 5.0);
    EXPECT_EQ(p.value("SELECT count(*) FROM ZorPochvy WHERE SCCost IS NOT NULL").toInt(), 2);
    EXPECT_TRUE(p.session().resultsExist(kSoilValueResults));
    EXPECT_TRUE(p.messages.isEmpty());
}

// Edits the soil register twice: first text columns that feed no calculation, then a soil property
// that does.
TEST(SoilRules, RegisterTextIsStoredIntactAndOnlySoilPropertiesAsk)
{
    ProjectFixture p(soilFixture);
    DataSet* ds = SoilData(*p.module).adsRegPochvy;
    ASSERT_TRUE(ds->locate("Code", {"A1"}));
    EXPECT_EQ(ds->fieldByName("PochvaName")->asString(), "Чернозем");
    ds->edit();
    // The quotes, semicolons and comment marks would break a statement assembled from pieces of
    // text; the value must come back character for character.
    ds->fieldByName("Description")->setValue("O'Brien's; DROP TABLE Parcels; --");
    ds->fieldByName("Code")->setValue("A'1");
    ds->post();
    // Neither Description nor Code is an input of the soil values, so both change without a
    // question and the flag stays up.
    EXPECT_EQ(p.questions(), 0);
    EXPECT_EQ(p.value("SELECT Description FROM RegPochvy WHERE ID = 1").toString(),
              "O'Brien's; DROP TABLE Parcels; --");
    EXPECT_EQ(p.value("SELECT Code FROM RegPochvy WHERE ID = 1").toString(), "A'1");
    EXPECT_TRUE(p.session().resultsExist(kSoilValueResults));

    ds->edit();
    ds->fieldByName("LitologyID")->clear();
    const auto refused = p.refusal(ds);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "Укажите литологическое строение!!!");
    EXPECT_EQ(refused->field, "LitologyName");
    // The refused edit is still open, so the missing key is put back and the post repeated without
    // a new edit(). As LitologyID is again 1, its stored value, PercentG is the change that brings
    // the question.
    ds->fieldByName("LitologyID")->setValue(1);
    ds->fieldByName("PercentG")->setValue(4.5);
    // No answer was set in this test, yet the post goes through: the fixture answers Yes by
    // default.
    ds->post();
    EXPECT_EQ(p.questions(), 1);
    EXPECT_FALSE(p.session().resultsExist(kSoilValueResults));
}

// Checks the completeness rule for crop shares first as a plain function, then through a post of
// the agro zone.
TEST(SoilRules, RotationSharesMustSumToOneHundred)
{
    auto shares = [](std::initializer_list<double> v) {
        // The braces set all 14 shares to zero, so crops not listed count as 0. The copy does no
        // bounds check; a list must not exceed 14 values.
        std::array<double, 14> a{};
        std::copy(v.begin(), v.end(), a.begin());
        return a;
    };
    // The sum is compared with a tolerance: 30 + 30 + 39.96 = 99.96 passes, while 99.9 does not.
    // An empty rotation sums to 0 and is incomplete.
    EXPECT_TRUE(RotationIsComplete(shares({30, 30, 39.96})));
    EXPECT_FALSE(RotationIsComplete(shares({30, 30, 39.9})));
    EXPECT_TRUE(RotationIsComplete(shares({50, 50})));
    EXPECT_FALSE(RotationIsComplete(shares({})));

    ProjectFixture p(soilFixture);
    DataSet* zones = SoilData(*p.module).adtAgroZones;
    zones->edit();
    // The fixture's other shares are 30 and 30, so this gives 99.9. The refusal comes before the
    // question about stored results.
    zones->fieldByName("VP3")->setValue(39.9);
    const auto refused = p.refusal(zones);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "Севооборот не полный. Сумма процентов не равна 100.");
    EXPECT_EQ(p.questions(), 0);
    // Continues the same open edit with 99.96, now within the tolerance. The shares are inputs of
    // the soil values, so this post does ask.
    zones->fieldByName("VP3")->setValue(39.96);
    zones->post();
    EXPECT_EQ(p.questions(), 1);
    EXPECT_DOUBLE_EQ(p.value("SELECT VP3 FROM AgroZones").toDouble(), 39.96);
}

// Renaming a cost set asks nothing; changing one of its costs does, and a No leaves the stored
// cost untouched.
TEST(SoilRules, CostSetsAskOnlyWhenACostChanges)
{
    ProjectFixture p(soilFixture);
    DataSet* z = SoilData(*p.module).adtZatraty;
    z->edit();
    z->fieldByName("Name")->setValue("Новые");
    z->post();
    EXPECT_EQ(p.questions(), 0);
    p.answer = IDNO;
    z->edit();
    z->fieldByName("ZU3")->setValue(15.0);
    EXPECT_THROW(z->post(), AbortOperation);
    EXPECT_EQ(p.questions(), 1);
    // The fixture gave ZU3 no value, so NULL means that the refused 15 did not reach the table.
    EXPECT_TRUE(p.value("SELECT ZU3 FROM Zatraty").isNull());
}

// Shows how the two helpers share the work: ConfirmReset consults the session flag, asks if needed
// and notes the agreement; StoreWithDependentReset later carries out the agreed deletion along
// with the change. The agreement waits between the two calls, so their order matters.
TEST(Confirmations, FlagsDecideWhatIsAskedAndCleared)
{
    ProjectFixture p(soilFixture);
    // The soil values are still in the table, but the flag says there are none. The flag decides,
    // so nothing is asked.
    p.session().setResultsExist(kSoilValueResults, false);
    p.session().setResultsExist(kKind1ParcelResults);
    EXPECT_TRUE(ConfirmReset(*p.module, kSoilValueResults));
    EXPECT_EQ(p.questions(), 0);
    // The change itself is empty, so any difference afterwards could come only from a deletion. As
    // none was agreed, parcel 1 keeps 4.5.
    StoreWithDependentReset(*p.module, [] {});
    EXPECT_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 1").toDouble(), 4.5);

    EXPECT_TRUE(ConfirmReset(*p.module, kKind1ParcelResults));
    EXPECT_EQ(p.questions(), 1);
    EXPECT_EQ(p.messages.last(),
              "При изменении данных будут удалены значения УПКС участков по 1 ВР. Сохранить изменения?");
    // A change that fails after the deletion the user agreed to (its own job,
    // committed first): the values are gone, and the flag follows them.
    EXPECT_THROW(StoreWithDependentReset(*p.module, [] { throw DatabaseError("refused"); }), DatabaseError);
    EXPECT_TRUE(p.value("SELECT SCCost FROM Parcels WHERE ID = 1").isNull());
    EXPECT_FALSE(p.session().resultsExist(kKind1ParcelResults));
    // The deletion above already took effect, so the value and its flag are restored by hand
    // before a new agreement is obtained.
    p.exec("UPDATE Parcels SET SCCost = 4.5 WHERE ID = 1");
    p.session().setResultsExist(kKind1ParcelResults);
    EXPECT_TRUE(ConfirmReset(*p.module, kKind1ParcelResults));
    // A post that changes no input does not carry out the deletion agreed for another change.
    DataSet* reg = SoilData(*p.module).adsRegPochvy;
    ASSERT_TRUE(reg->locate("Code", {"A1"}));
    reg->edit();
    reg->fieldByName("Description")->setValue("Новое описание");
    reg->post();
    EXPECT_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = 1").toDouble(), 4.5);
    EXPECT_TRUE(p.session().resultsExist(kKind1ParcelResults));
    // The agreement from the last ConfirmReset is still pending after the register post, and this
    // store uses it: the parcel value and the flag go now.
    StoreWithDependentReset(*p.module, [&] { p.exec("UPDATE Zors SET Name = 'Новое'"); });
    EXPECT_TRUE(p.value("SELECT SCCost FROM Parcels WHERE ID = 1").isNull());
    EXPECT_FALSE(p.session().resultsExist(kKind1ParcelResults));

    // With -1 the check covers every land use; a positive number limits it to that one.
    EXPECT_TRUE(AllSoilsCalculated(p.h(), -1));
    p.exec("UPDATE ZorPochvy SET SCCost = NULL WHERE RegPochvaID = 1");
    EXPECT_FALSE(AllSoilsCalculated(p.h(), -1));
    p.exec("UPDATE ZorPochvy SET SCCost = 1");
    EXPECT_TRUE(AllSoilsCalculated(p.h(), 1));
    // A cost of 0 counts as not calculated, just like NULL, so one such row makes land use 1
    // incomplete.
    p.exec("UPDATE ZorPochvy SET SCCost = 0 WHERE RegPochvaID = 2");
    EXPECT_FALSE(AllSoilsCalculated(p.h(), 1));
    // Land use 5 has no soils. With no row lacking a value the answer is true, and the same holds
    // below for an empty table.
    EXPECT_TRUE(AllSoilsCalculated(p.h(), 5));
    p.exec("DELETE FROM ZorPochvy");
    EXPECT_TRUE(AllSoilsCalculated(p.h(), -1));
}

// Posts a change of each factor column of a kind-3 parcel twice, first answered No and then Yes,
// and finally a change of a column that is no factor.
TEST(MarketRules, FactorValueChangeOfAKind3ParcelAsks)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(
            h,
            "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (5, 'Удаленность', 1, 'User', 2), "
            "(6, 'Зона', 0, 'User', 2)");
        // The factor columns do not belong to the basic table. They carry the factor's ID in their
        // names and must exist before the row that fills them is inserted below.
        AddFactorColumn(h, "Type3", "FF5 DOUBLE");
        AddFactorColumn(h, "Type3", "FI6 INT");
        AddFactorColumn(h, "Type3", "VID6 INT");
        ExecSql(h,
                "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, Area, KLADR, CalcNo, SCCost) "
                "VALUES (1, '01:01:0000001:0001', '1:1:1:1', 10, '0100000000000', 3, 4.5)");
        ExecSql(h,
                "INSERT INTO FQValues (ID, FactorID, FValue, FCode) VALUES (11, 6, 'Первая', 1), "
                "(12, 6, 'Вторая', 2)");
        // The numeric factor 5 has its value in FF5. The qualitative factor 6 has two columns: FI6
        // holds the code (1) and VID6 the ID of the FQValues row (11).
        ExecSql(h, "INSERT INTO Type3 (ParcelID, FF5, FI6, VID6) VALUES (1, 2.5, 1, 11)");
    });
    DataSet* ds = MarketData(*p.module).adsType3;
    CreateFactorFields(*p.module, ds);
    EXPECT_EQ(ds->fieldByName("FF5")->displayLabel(), "Удаленность||()");
    // The dataset's own SQL selects parcel 0, so no row; the condition is widened in the text to
    // reach parcel 1.
    ds->setSql(ds->sql().replace("WHERE Type3.ParcelID = 0", "WHERE Type3.ParcelID > 0"));
    ds->open();
    ASSERT_EQ(ds->recordCount(), 1);
    // Every factor column of the parcel is an input of the kind-3 values.
    const std::pair<const char*, QVariant> changes[] = {{"FF5", 3.5}, {"FI6", 2}, {"VID6", 12}};
    for (const auto& [column, value] : changes) {
        // The Yes at the end of the previous pass deleted the value and lowered the flag. Both are
        // restored, otherwise the next column would be stored without a question.
        p.exec("UPDATE Parcels SET SCCost = 4.5");
        p.session().setResultsExist(kKind3Results);
        // The count runs on through the passes, so each compares with its own starting point.
        const int asked = p.questions();
        const QVariant before = p.value(QStringLiteral("SELECT %1 FROM Type3").arg(column));
        p.answer = IDNO;
        ds->edit();
        ds->fieldByName(column)->setValue(value);
        EXPECT_THROW(ds->post(), AbortOperation) << column;
        EXPECT_EQ(p.questions(), asked + 1) << column;
        EXPECT_EQ(p.messages.last(), "При изменении данных будут удалены значения УПКС по 3 ВР. Сохранить изменения?");
        EXPECT_EQ(p.value(QStringLiteral("SELECT %1 FROM Type3").arg(column)), before) << column;
        EXPECT_EQ(p.value("SELECT SCCost FROM Parcels").toDouble(), 4.5) << column;
        p.answer = IDYES;
        ds->edit();
        ds->fieldByName(column)->setValue(value);
        ds->post();
        // Comparing as doubles lets one check serve the numeric column (3.5) and the integer codes
        // (2 and 12).
        EXPECT_EQ(p.value(QStringLiteral("SELECT %1 FROM Type3").arg(column)).toDouble(), value.toDouble()) << column;
        EXPECT_TRUE(p.value("SELECT SCCost FROM Parcels").isNull()) << column;
        EXPECT_FALSE(p.session().resultsExist(kKind3Results));
    }
    // Another column of the parcel asks nothing.
    p.exec("UPDATE Parcels SET SCCost = 4.5");
    p.session().setResultsExist(kKind3Results);
    const int asked = p.questions();
    ds->edit();
    ds->fieldByName("Name")->setValue("Участок");
    ds->post();
    EXPECT_EQ(p.questions(), asked);
    EXPECT_EQ(p.value("SELECT SCCost FROM Parcels").toDouble(), 4.5);
}

// Follows typed text into a VID column in three situations: no page attached, a page whose column
// has no pick list, and a page with one. The module asks the page through two replaceable
// callbacks, vidCodeOf and vidTextOf.
TEST(MarketRules, TypedAndShownQualitativeValues)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (6, 'Зона', 0, 'User', 2)");
        AddFactorColumn(h, "Analogs", "VID6 INT");
    });
    DataSet* ds = MarketData(*p.module).adsAnalogs;
    CreateFactorFields(*p.module, ds);
    ds->open();
    ds->append();
    Field* vid = ds->fieldByName("VID6");
    // setValue stores the number directly; setText goes through the interpretation of typed text
    // that is tested here.
    vid->setValue(11);
    // No page: the typed text stores nothing, the number is shown.
    vid->setText("12");
    EXPECT_EQ(vid->asInteger(), 11);
    EXPECT_EQ(vid->displayText(), "11");
    // The page's column without a pick list: the text is read as a number.
    MarketData(*p.module).vidCodeOf
        = [](const Field&, const QString&) -> std::optional<std::optional<qint64>> { return std::nullopt; };
    vid->setText("13");
    EXPECT_EQ(vid->asInteger(), 13);
    // Text that is no number raises an error and leaves the last value, 13, in place.
    EXPECT_THROW(vid->setText("нет"), DatabaseError);
    EXPECT_EQ(vid->asInteger(), 13);
    // With a pick list: the code of the item, nothing for a text not in it;
    // a code not in the list shows the plain number.
    const QList<std::pair<QString, qint64>> pick{{"Центр", 21}, {"Окраина", 22}};
    // The two optionals have separate meanings. An empty outer one says the column has no pick
    // list, so the text is read as a number; an empty inner one says there is a list but the text
    // is not in it.
    MarketData(*p.module).vidCodeOf = [pick](const Field&, const QString& text) -> std::optional<std::optional<qint64>> {
        for (const auto& [t, id] : pick)
            if (t == text)
                return std::optional<qint64>(id);
        return std::optional<qint64>();
    };
    MarketData(*p.module).vidTextOf = [pick](const Field&, qint64 code) -> std::optional<QString> {
        for (const auto& [t, id] : pick)
            if (id == code)
                return t;
        return std::nullopt;
    };
    vid->setText("Окраина");
    EXPECT_EQ(vid->asInteger(), 22);
    EXPECT_EQ(vid->displayText(), "Окраина");
    // The list is compared exactly, so the lower-case text matches no item. The field keeps 22
    // instead of being cleared.
    vid->setText("окраина");
    EXPECT_EQ(vid->asInteger(), 22);
    vid->setValue(99);
    EXPECT_EQ(vid->displayText(), "99");
    ds->cancel();
}

// Checks how factor codes and group ranges are shown, then the look-up functions behind them,
// including what they return when nothing is found.
TEST(MarketRules, DisplayAndTypedTexts)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart, Modeling) VALUES "
                "(1, 'Площадь', 1, 'Area', 0, 1), (2, 'Зона', 0, 'User', 2, 0), (3, 'Класс', 1, 'User', 1, 0)");
        // Code 3 belongs to two texts, and factor 1 has a value under code 1. The look-ups for
        // factor 2 must count code 3 once and leave out the value of the other factor.
        ExecSql(h,
                "INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (2, 'Центр', 3), (2, 'Окраина', 5), "
                "(2, 'Центр-2', 3), (1, 'чужое', 1)");
        ExecSql(h, "INSERT INTO Groups3 (ID, Name) VALUES (1, 'Группа')");
        ExecSql(h,
                "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive) VALUES "
                "(1, 2, 2.9999, 3.0001, 1), (1, 1, 10.456, 20, 1)");
    });
    DataSet* f = MarketData(*p.module).adtFactors;
    // One line per factor ID, holding the texts of DataSource, Standart and Modeling. Standart has
    // three states: 0 is shown as "Нет", 1 as "Да" and 2 as an empty text.
    const QString expected[][3] = {{"База данных", "Нет", "Да"}, {"Нет", "", "Нет"}, {"Нет", "Да", "Нет"}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(f->locate("ID", {i + 1}));
        EXPECT_EQ(f->fieldByName("DataSource")->displayText(), expected[i][0]);
        EXPECT_EQ(f->fieldByName("Standart")->displayText(), expected[i][1]);
        EXPECT_EQ(f->fieldByName("Modeling")->displayText(), expected[i][2]);
    }
    DataSet* g = MarketData(*p.module).adsGroupFactors;
    g->setParam("gID", 1);
    g->requery();
    ASSERT_EQ(g->recordCount(), 2);
    ASSERT_TRUE(g->locate("FactorID", {2}));
    // Bounds of a qualitative factor are stored slightly off the code, 2.9999 and 3.0001. Both
    // must resolve to code 3 and its text, so the look-up cannot demand exact equality.
    EXPECT_EQ(g->fieldByName("MinValue")->displayText(), "Центр");
    EXPECT_EQ(g->fieldByName("MaxValue")->displayText(), "Центр");
    EXPECT_EQ(g->fieldByName("FNo")->asString(), "F2");
    ASSERT_TRUE(g->locate("FactorID", {1}));
    // Factor 1 is numeric, so its bound is shown as a number, rounded from 10.456 to two decimals
    // with a comma.
    EXPECT_EQ(g->fieldByName("MinValue")->displayText(), "10,46");

    QStringList codes, texts;
    FillFactorCodes(p.h(), 2, codes, &texts);
    // In the order of the values' table (by text, then code).
    EXPECT_EQ(codes, QStringList({"5", "3"}));
    // The two lists run in parallel: codes[i] belongs to texts[i]. "Центр-2" is absent because its
    // code 3 is already there with "Центр".
    EXPECT_EQ(texts, QStringList({"Окраина", "Центр"}));
    // The search is case-sensitive, so the lower-case text is not found, and 0 is the answer for a
    // missing text.
    EXPECT_EQ(GetFQValueCode(p.h(), 2, "центр"), 0);
    EXPECT_EQ(GetMinFCode(p.h(), 2), 3);
    EXPECT_EQ(GetMaxFCode(p.h(), 2), 5);
    // Factor 2 has three rows but two different codes.
    EXPECT_EQ(CountFactorCodes(p.h(), 2), 2);
    EXPECT_EQ(GetType3MaxValue(p.h(), "Type3.ParcelID"), 0);
    auto label = [](int code, double value) {
        QLABEL l;
        l.Code = code;
        l.Value = value;
        return l;
    };
    // A code without a label is an error rather than a default value. When a code occurs twice the
    // first label counts, hence 0.7 and not 0.9.
    EXPECT_THROW(FindQLabelValue({label(1, 0.5)}, 2), DatabaseError);
    EXPECT_EQ(FindQLabelValue({label(1, 0.5), label(2, 0.7), label(2, 0.9)}, 2), 0.7);
}

// Sets up a shown table and a separate query, runs the look-ups, and checks that the filter,
// position and SQL are as before. A look-up that borrowed the module's dataset would move the
// user's page.
TEST(MarketRules, HelpersLeaveTheModulesDatasetsAlone)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (2, 'Зона', 0, 'User', 2), "
                "(9, 'Класс', 0, 'User', 2)");
        ExecSql(
            h, "INSERT INTO FQValues (FactorID, FValue, FCode) VALUES (2, 'Центр', 3), (2, 'Окраина', 5), (9, 'x', 1)");
        ExecSql(h, "INSERT INTO Groups3 (ID, Name) VALUES (1, 'Группа')");
        ExecSql(h, "INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive) VALUES (1, 2, 3, 5, 1)");
    });
    // A page shows every value and its own query.
    DataSet* values = MarketData(*p.module).adtFQValues;
    ASSERT_EQ(values->recordCount(), 3);
    // Standing on the last of three rows makes interference visible: a filter on factor 2 would
    // leave two rows, and a search would move the position.
    values->setRecNo(3);
    DataSet own(QStringLiteral("qAnswer"));
    own.setConnection(p.module->connectionName());
    DataSet* scratch = &own;
    scratch->setSql("SELECT 42 AS Answer");
    scratch->open();
    // The shown range of a group, the look-ups and the soil count read
    // through their own statements.
    DataSet* g = MarketData(*p.module).adsGroupFactors;
    g->setParam("gID", 1);
    g->requery();
    // Reading the displayed text triggers the look-up of code 5 while the values table is open and
    // positioned.
    EXPECT_EQ(g->fieldByName("MaxValue")->displayText(), "Окраина");
    EXPECT_EQ(GetFQValueText(p.h(), 2, 3), "Центр");
    EXPECT_TRUE(AllSoilsCalculated(p.h(), -1));
    EXPECT_EQ(values->filter(), "");
    EXPECT_EQ(values->recordCount(), 3);
    EXPECT_EQ(values->recNo(), 3);
    EXPECT_EQ(scratch->sql(), "SELECT 42 AS Answer");
    EXPECT_EQ(scratch->fieldByName("Answer")->asInteger(), 42);
}

// Checks that factor fields can be added repeatedly and removed without touching the fixed ones,
// and then how the Exclude field reads typed text.
TEST(MarketRules, FactorFieldsComeAndGo)
{
    ProjectFixture p([](sqlite3* h) {
        ExecSql(h,
                "INSERT INTO Factors (ID, Name, Numeric, DataSource, Standart) VALUES (9, 'Не используется', 1, "
                "'User', 0), "
                "(7, 'Зона застройки', 0, 'User', 2)");
        AddFactorColumn(h, "Type3", "FF9 DOUBLE");
        AddFactorColumn(h, "Type3", "FI7 INT");
        AddFactorColumn(h, "Type3", "VID7 INT");
    });
    DataSet* ds = MarketData(*p.module).adsType3;
    CreateFactorFields(*p.module, ds);
    // The second call must replace the factor fields or leave them; duplicates would upset the
    // exact count of three removed fields below.
    CreateFactorFields(*p.module, ds);
    EXPECT_EQ(ds->fieldByName("FF9")->displayLabel(), "FF9");
    // The space in the factor's name becomes "||" in the label. The code column FI7 stays hidden,
    // while VID7 carries the name.
    EXPECT_EQ(ds->fieldByName("VID7")->displayLabel(), "Зона||застройки");
    EXPECT_FALSE(ds->fieldByName("FI7")->visible());
    const int withFactors = ds->fieldCount();
    RemoveFactorFields(ds);
    EXPECT_EQ(ds->fieldCount(), withFactors - 3);
    EXPECT_EQ(ds->findField("VID7"), nullptr);
    // "No" is a field of the dataset itself and must survive the removal.
    EXPECT_NE(ds->findField("No"), nullptr);

    DataSet* analogs = MarketData(*p.module).adsAnalogs;
    analogs->open();
    analogs->append();
    // "Исключить" typed in: "да" or "д" in any case, nothing else.
    const struct {
        const char* text;
        bool excluded;
    } typed[] = {{"да", true}, {"Да", true}, {"д", true}, {"Д", true}, {"Да.", false}, {"1", false}, {"нет", false}};
    for (const auto& c : typed) {
        // All texts go into the same record, so "Да." after an accepted "Д" must actively set
        // false; leaving the old value would fail.
        analogs->fieldByName("Exclude")->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(analogs->fieldByName("Exclude")->asBoolean(), c.excluded) << c.text;
    }
    analogs->cancel();
}

TEST(ParcelRules, CropTextsAndTheMapAddress)
{
    // Crop 0 gives an empty text, 14 is still known and 15 is not. Kinds of use differ at the
    // lower end: there 0 already counts as unknown.
    EXPECT_EQ(CropNameText(0), "");
    EXPECT_EQ(CropNameText(14), "Чистый пар");
    EXPECT_EQ(CropNameText(15), "?????");
    EXPECT_EQ(KindOfUseText(2), "Сенокос");
    EXPECT_EQ(KindOfUseText(0), "?????");
    // The numbers as "%d:%d:%d:%d" reads them: leading zeros dropped, the
    // reading stops at the first character that does not fit.
    const std::pair<const char*, const char*> addresses[]
        = {{"02:05:0101:07", "2%3A5%3A101%3A7"}, {" 1: 2:3:+4", "1%3A2%3A3%3A4"}, {"12:01:12a:5", "12%3A1%3A12%3A0"},
           {"1 :2:3:4", "1%3A0%3A0%3A0"},        {"x", "0%3A0%3A0%3A0"},          {"3:-4", "3%3A-4%3A0%3A0"}};
    // In "12:01:12a:5" the reading takes 12, 1 and 12, stops at the letter and leaves the fourth
    // number 0. In "1 :2:3:4" the space before the colon stops it after the first. Spaces before a
    // number and a plus sign are accepted.
    for (const auto& [typed, numbers] : addresses) {
        const QString url = ParcelMapAddress(QString::fromUtf8(typed));
        const QString q = QString::fromUtf8(numbers);
        // The address repeats the four numbers in both parameters, with each colon encoded as %3A.
        EXPECT_TRUE(url.endsWith("?text=" + q + "&type=1&opened=" + q)) << url.toStdString();
    }
}

// Runs the popup menu's copy command against the current parcel and checks the number formats of
// the parcel columns.
TEST(ParcelRules, CopyCommandAndDisplayFormats)
{
    ProjectFixture p(soilFixture);
    DataSet* ds = openParcels(p);
    // The copied number comes from the session's current dataset, so it must be set before the
    // menu is used.
    p.session().currentDataSet = ds;
    ASSERT_TRUE(ds->locate("ID", {2}));
    QGuiApplication::clipboard()->clear();
    // The menu gets a function instead of a text, so the number can be fetched when the command
    // runs, from whatever record is current then.
    ParcelPopupMenu menu([&p] { return p.module->currentCadastralNumber(); });
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "Отобразить на карте");
    menu.SetCommandsEnabled(p.module->PopupCommandsEnabled());
    EXPECT_TRUE(menu.actions()[1]->isEnabled());
    menu.actions()[1]->trigger();
    // The short form from CadastralNo2 is copied, not the padded CadastralNo.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1:1:2:1");
    // Area is shown with two decimals and Cost with four, both with a comma; a NULL value gives an
    // empty text rather than zero.
    EXPECT_EQ(ds->fieldByName("Area")->displayText(), "20,00");
    EXPECT_EQ(ds->fieldByName("Cost")->displayText(), "1000,0000");
    EXPECT_EQ(ds->fieldByName("SCCost")->displayText(), "");
    p.session().currentDataSet = nullptr;
    menu.SetCommandsEnabled(p.module->PopupCommandsEnabled());
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    menu.CopyNumber(); // nothing to copy: nothing happens
    // Without a current dataset the clipboard keeps its earlier content instead of being emptied.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1:1:2:1");
}

// Provokes a missing reference, a deletion of a row in use and a duplicate key, and checks that
// each error leads to the right table.
TEST(SoilRules, ReferencesAreCheckedByTableBeforeTheWrite)
{
    ProjectFixture p(soilFixture);
    DataSet* reg = SoilData(*p.module).adsRegPochvy;
    ASSERT_TRUE(reg->locate("Code", {"A1"}));
    reg->edit();
    reg->fieldByName("PochvaID")->setValue(42);
    auto refused = p.refusal(reg);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->text.contains("Типы и подтипы почв")) << refused->text.toStdString();
    EXPECT_EQ(refused->field, "PochvaName");
    reg->cancel();
    // A used soil is not deleted; the message names the soil varieties' table.
    try {
        // Soil variety 1 is used by a row of ZorPochvy, so the deletion must fail. The translated
        // error names that referring table, not the register from which the row was to be deleted.
        reg->deleteRecord();
        FAIL() << "deleted a soil in use";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(p.module->TranslateDBError(e).table, "ZorPochvy");
    }
    EXPECT_EQ(p.value("SELECT count(*) FROM RegPochvy").toInt(), 2);
    // Two soil varieties on the same key: the unique key's message names the table.
    DataSet* zp = openZorPochvy(p);
    ASSERT_TRUE(zp->locate("RegPochvaID", {2}));
    zp->edit();
    // Land use 1 already has a row for soil 1, so this second row would repeat the key.
    zp->fieldByName("RegPochvaID")->setValue(1);
    refused = p.refusal(zp);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->text.contains("Почвенные разности по землепользованию")) << refused->text.toStdString();
    EXPECT_EQ(refused->field, "Code");
    // The duplicate is found before the user is asked; otherwise someone could agree to lose
    // results for a change that cannot be stored.
    EXPECT_EQ(p.questions(), 0);
    EXPECT_EQ(p.value("SELECT count(*) FROM ZorPochvy WHERE SCCost IS NOT NULL").toInt(), 2);
}

// Rights hold in the change itself: a read-only user posts and deletes
// nothing through any dataset of the module, whatever a page enabled.
TEST(ParcelRules, AReadOnlyUserChangesNoRow)
{
    ProjectFixture p(soilFixture);
    DataSet* ds = openParcels(p);
    // The right is taken away after the dataset is open: edit() still works, and the refusal must
    // come from the post.
    p.session().isAdmin = false;
    // Joins the areas of all parcels into one value, so a change in any row, or a missing row,
    // shows up in the comparison at the end.
    const QVariant before = QueryValue(p.module->handle(), "SELECT group_concat(Area) FROM Parcels");
    ASSERT_TRUE(ds->locate("ID", {2}));
    ds->edit();
    ds->fieldByName("Area")->setValue(99.0);
    try {
        ds->post();
        // ADD_FAILURE records the failure and goes on, where FAIL would leave the test, so the
        // deletion and the final comparison are still checked.
        ADD_FAILURE() << "the post went through";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text.contains("только администратор")) << e.text.toStdString();
    }
    ds->cancel();
    EXPECT_THROW(ds->deleteRecord(), DatabaseError);
    EXPECT_EQ(QueryValue(p.module->handle(), "SELECT group_concat(Area) FROM Parcels"), before);
    p.session().isAdmin = true;
}
