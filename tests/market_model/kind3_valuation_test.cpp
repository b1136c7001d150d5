// The kind-3 valuation on the small market project: the leaves of a node,
// the table of model cases, the reference parcel, the stop at a group with
// errors, and the run as a job with its history row and results flag.
#include "platform/Feedback.h"
#include "MarketFixture.h"
#include "market_model/GroupValuation.h"
#include "market_model/Kind3Valuation.h"
#include "market_model/MarketModelData.h"
#include "market_model/factors/FactorChange.h"
#include "market_model/groups/GroupClause.h"
#include "market_model/groups/Groupings.h"
#include "platform/Feedback.h"

#include <QCoreApplication>
#include <QHash>
#include <gtest/gtest.h>

#include <cmath>

namespace {

QLABEL label(int code, double value)
{
    QLABEL l;
    l.Code = code;
    l.Value = value;
    return l;
}

struct Valuation {
    ProjectFixture p{AddMarketProject};
    void model(qint64 group, int kind, const StoredModel& m) { SaveGroupValuation(p.h(), group, kind, &m); }
    QVariant sccost(int parcel) const { return p.value("SELECT SCCost FROM Parcels WHERE ID = ?", {parcel}); }
    QVariant cost(int parcel) const { return p.value("SELECT Cost FROM Parcels WHERE ID = ?", {parcel}); }
    Kind3RunOutcome value(qint64 group) { return ValueKind3Groups(p.h(), Kind3LeavesUnder(p.h(), group)); }
};

const QVariant kCleared;

} // namespace

TEST(Kind3Valuation, LeavesOfANodeInTreeOrder)
{
    ProjectFixture p{AddMarketProject};
    p.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (4, 2, 'Малые 1'), (5, 2, 'Малые 2')");
    auto names = [&](qint64 id) {
        QStringList out;
        for (const Kind3Group& g : Kind3LeavesUnder(p.h(), id))
            out << g.name;
        return out;
    };
    EXPECT_EQ(names(1), (QStringList{"Малые 1", "Малые 2", "Большие"}));
    EXPECT_EQ(names(3), QStringList{"Большие"});
    EXPECT_TRUE(names(42).isEmpty());
}

TEST(Kind3Valuation, ModelCasesTable)
{
    const QVariant NaN;
    struct Case {
        const char* name;
        int kind;
        StoredModel model;
        // parcels 1 to 4 of the group "Малые"; a null value: cleared
        std::vector<QVariant> expected;
        const char* error; // the message ending the run, "" none
    } cases[] = {
        {"no factors, linear", 1, {{}, {7}, {}}, {7.0, 7.0, 7.0, 7.0}, ""},
        {"no factors, multiplicative", 2, {{}, {7}, {}}, {7.0, 7.0, 7.0, 7.0}, ""},
        {"no factors, exponential", 3, {{}, {7}, {}}, {7.0, 7.0, 7.0, 7.0}, ""},
        {"linear on a numeric factor", 1, {{"FF12"}, {100, 2}, {{}}}, {120.0, 140.0, 200.0, 160.0}, ""},
        {"a NULL factor value is an error",
         1,
         {{"FF13"}, {100, 2}, {{}}},
         {104.0, NaN, 108.0, 102.0},
         "Малые - количество ошибок при вычислении УПКС: 1!!!"},
        {"exactly 0 is stored", 1, {{"FF12"}, {-20, 2}, {{}}}, {0.0, 20.0, 80.0, 40.0}, ""},
        {"3e29 is an error",
         1,
         {{"FF12"}, {3e29, 0}, {{}}},
         {NaN, NaN, NaN, NaN},
         "Малые - количество ошибок при вычислении УПКС: 4!!!"},
        {"negatives are cleared",
         1,
         {{"FF12"}, {-25, 1}, {{}}},
         {NaN, NaN, 25.0, 5.0},
         "Малые - количество отрицательных значений при вычислении УПКС: 2!!!"},
        {"errors are reported before negatives",
         1,
         {{"FF13"}, {-3, 1}, {{}}},
         {NaN, NaN, 1.0, NaN},
         "Малые - количество ошибок при вычислении УПКС: 1!!!"},
        {"label codes",
         1,
         {{"FI7"}, {0, 10}, {{label(1, 0.8), label(3, 1.2)}}},
         {8.0, 8.0, 12.0, NaN},
         "Малые - количество ошибок при вычислении УПКС: 1!!!"},
        {"no labels: the raw code", 1, {{"FI7"}, {0, 10}, {{}}}, {10.0, 10.0, 30.0, 20.0}, ""},
        {"multiplicative",
         2,
         {{"FF12", "FF13"}, {2, 0.5, 1}, {{}, {}}},
         {2 * std::sqrt(10.0) * 2, NaN, 2 * std::sqrt(50.0) * 4, 2 * std::sqrt(30.0)},
         "Малые - количество ошибок при вычислении УПКС: 1!!!"},
        {"an infinite power is an error",
         2,
         {{"FI7"}, {1, -1}, {{label(1, 0), label(2, 1), label(3, 2)}}},
         {NaN, NaN, 0.5, 1.0},
         "Малые - количество ошибок при вычислении УПКС: 2!!!"},
        {"exponential",
         3,
         {{"FF12"}, {3, 0.01}, {{}}},
         {3 * std::exp(0.1), 3 * std::exp(0.2), 3 * std::exp(0.5), 3 * std::exp(0.3)},
         ""},
        {"an overflowing exponential is an error",
         3,
         {{"FF12"}, {1, 100}, {{}}},
         {NaN, NaN, NaN, NaN},
         "Малые - количество ошибок при вычислении УПКС: 4!!!"},
        {"a column the parcels lack",
         1,
         {{"FF99"}, {1, 1}, {{}}},
         {NaN, NaN, NaN, NaN},
         "Малые - количество ошибок при вычислении УПКС: 4!!!"},
    };
    for (const Case& c : cases) {
        Valuation v;
        v.model(2, c.kind, c.model);
        const Kind3RunOutcome run = v.value(2);
        EXPECT_EQ(run.error, QString::fromUtf8(c.error)) << c.name;
        for (int parcel = 1; parcel <= 4; ++parcel) {
            const QVariant want = c.expected[std::size_t(parcel - 1)];
            if (want.isNull()) {
                EXPECT_TRUE(v.sccost(parcel).isNull()) << c.name << " parcel " << parcel;
                EXPECT_TRUE(v.cost(parcel).isNull()) << c.name << " parcel " << parcel;
            } else {
                EXPECT_NEAR(v.sccost(parcel).toDouble(), want.toDouble(), 1e-9) << c.name << " parcel " << parcel;
                EXPECT_NEAR(v.cost(parcel).toDouble(), 10 * want.toDouble(), 1e-8) << c.name << " parcel " << parcel;
            }
        }
        EXPECT_EQ(v.sccost(5).toDouble(), 99) << c.name << ": another group untouched";
    }
}

TEST(Kind3Valuation, ReferenceParcelSpreadsItsValueAndAMissingValueIsReported)
{
    Valuation v;
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID = 3");
    Kind3RunOutcome run = v.value(3);
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_EQ(run.parcelsStored, 2);
    EXPECT_DOUBLE_EQ(v.sccost(5).toDouble(), 500);
    EXPECT_DOUBLE_EQ(v.cost(5).toDouble(), 50000);
    EXPECT_DOUBLE_EQ(v.cost(6).toDouble(), 100000);

    v.p.exec("UPDATE Parcels SET SCCost = 99 WHERE ID IN (5, 6)");
    v.p.exec("UPDATE Parcels3St SET MarketCost = NULL WHERE GroupID = 3");
    run = v.value(3);
    EXPECT_EQ(run.messages, QStringList{"Большие - не задана рыночная стоимость эталонного участка!!!"});
    EXPECT_EQ(run.parcelsStored, 0);
    EXPECT_EQ(v.sccost(5).toDouble(), 99);
    // A negative market value is said as such; the group counts as set.
    v.p.exec("UPDATE Parcels3St SET MarketCost = -1000000 WHERE GroupID = 3");
    run = v.value(3);
    EXPECT_EQ(run.messages, QStringList{"Большие - рыночная стоимость эталонного участка отрицательна!!!"});
    EXPECT_TRUE(GroupValuationIsSet(*ReadParcels3St(v.p.h(), 3)));
    EXPECT_EQ(v.sccost(5).toDouble(), 99);
    v.p.exec("UPDATE Parcels3St SET MarketCost = 5, Area = 0.0000001 WHERE GroupID = 3");
    run = v.value(3);
    EXPECT_EQ(run.messages.size(), 1);
    EXPECT_EQ(v.sccost(5).toDouble(), 99); // no area: nothing to spread

    // A chosen model without coefficients: skipped and said, the next group valued.
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID = 3");
    SaveGroupValuation(v.p.h(), 2, AspLinear, nullptr);
    run = v.value(1);
    EXPECT_EQ(run.messages, QStringList{"Малые - у выбранной модели нет коэффициентов, УПКС не рассчитан!!!"});
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_EQ(run.groupsValued, 1);
    EXPECT_EQ(v.sccost(1).toDouble(), 99);
    EXPECT_DOUBLE_EQ(v.sccost(5).toDouble(), 500);
}

// Every group the run does not value is named with its reason, in the run's
// protocol; the group after it is still valued, and a run that values
// nothing says so.
TEST(Kind3Valuation, EveryGroupPassedOverIsNamedWithItsReason)
{
    struct Case {
        const char* setup; // leaves "Малые" (group 2) without a value
        const char* line;
    };
    const Case cases[] = {
        {"DELETE FROM Parcels3St WHERE GroupID = 2", "Малые - не выбран способ оценки группы, УПКС не рассчитан!!!"},
        {"UPDATE Parcels3St SET AspCode = NULL WHERE GroupID = 2",
         "Малые - не выбран способ оценки группы, УПКС не рассчитан!!!"},
        {"UPDATE Parcels3St SET AspCode = 4 WHERE GroupID = 2", "Малые - не выбрана модель, УПКС не рассчитан!!!"},
        {"UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000, Area = 0.000001 WHERE GroupID = 2",
         "Малые - не задана площадь эталонного участка (не больше 0,000001 м2), УПКС не рассчитан!!!"},
        {"UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000, Area = NULL WHERE GroupID = 2",
         "Малые - не задана площадь эталонного участка (не больше 0,000001 м2), УПКС не рассчитан!!!"},
        // A model chosen whose fit had no analogs to give coefficients.
        {"UPDATE Parcels3St SET AspCode = 2, ModelFactors = NULL, FactorsData = NULL WHERE GroupID = 2",
         "Малые - у выбранной модели нет коэффициентов, УПКС не рассчитан!!!"},
        {"UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000, Area = 10 WHERE GroupID = 2; "
         "DELETE FROM Type3 WHERE ParcelID IN (1, 2, 3, 4)",
         "Малые - в группе нет участков 3 ВР, УПКС не рассчитан!!!"},
        {"UPDATE Parcels3St SET AspCode = 7 WHERE GroupID = 2",
         "Малые - неизвестный способ оценки (код 7), УПКС не рассчитан!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        Valuation v;
        for (const QString& statement : QString::fromUtf8(c.setup).split(u';'))
            v.p.exec(statement);
        v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID = 3");
        JobResult r = RunJobAndWait(std::make_unique<Kind3ValuationJob>(*v.p.module, 1));
        ASSERT_TRUE(r.Succeeded()) << r.error.toStdString();
        EXPECT_EQ(r.protocol, QStringList{c.line});
        EXPECT_EQ(r.Value<Kind3RunOutcome>().groupsValued, 1);
        EXPECT_TRUE(Kind3RunReport(r).isEmpty()); // values were stored
        EXPECT_EQ(v.sccost(1).toDouble(), 99);
        EXPECT_DOUBLE_EQ(v.sccost(5).toDouble(), 500);

        // The same group alone: the run values nothing and says so.
        r = RunJobAndWait(std::make_unique<Kind3ValuationJob>(*v.p.module, 2));
        EXPECT_EQ(r.protocol, QStringList{c.line});
        EXPECT_EQ(Kind3RunReport(r),
                  "Расчёт УПКС завершён: ни одному участку значение не записано. "
                  "Причины названы в протоколе расчёта.");
    }
}

TEST(Kind3Valuation, StopsAtTheFirstGroupWithErrorsAndNamesIt)
{
    Valuation v;
    v.model(2, AspLinear, {{"FF13"}, {100, 2}, {{}}});
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID = 3");
    Kind3RunOutcome run = v.value(1);
    EXPECT_EQ(run.error, "Малые - количество ошибок при вычислении УПКС: 1!!!");
    EXPECT_EQ(run.groupsValued, 1);
    EXPECT_DOUBLE_EQ(v.sccost(1).toDouble(), 104); // the group itself is written
    EXPECT_EQ(v.sccost(5).toDouble(), 99); // the next group is not

    // A damaged stored model is that group's error, read no further than its blob.
    v.p.exec("UPDATE Parcels3St SET LabelsData = X'0200' WHERE GroupID = 2");
    v.p.exec("UPDATE Parcels3St SET AspCode = 1, ModelFactors = 'FI7', FactorsData = ? WHERE GroupID = 2",
             {EncodeFactorsData({1, 2})});
    run = v.value(1);
    EXPECT_TRUE(run.error.startsWith("Малые - Метки")) << run.error.toStdString();
    // Groups without a choice or without model data are passed over.
    v.p.exec("UPDATE Parcels3St SET AspCode = 4 WHERE GroupID = 2");
    run = v.value(1);
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_EQ(run.messages, QStringList{"Малые - не выбрана модель, УПКС не рассчитан!!!"});
    EXPECT_DOUBLE_EQ(v.sccost(5).toDouble(), 500);
}

TEST(Kind3Valuation, AModelOfMoreColumnsThanAQueryTakesIsToldInRussian)
{
    Valuation v;
    const int n = 100000;
    v.p.exec("UPDATE Parcels3St SET AspCode = 1, ModelFactors = ?, FactorsData = ?, LabelsData = ? WHERE GroupID = 2",
             {EncodeModelFactors(QStringList(n, "FF12")), EncodeFactorsData(std::vector<double>(n + 1, 1.0)),
              EncodeLabelsData(std::vector<std::vector<QLABEL>>(n))});
    const Kind3RunOutcome run = v.value(2);
    EXPECT_EQ(run.error, "Малые - в запросе больше столбцов, чем может прочитать база данных");
    EXPECT_EQ(v.sccost(1).toDouble(), 99);
}

TEST(Kind3Valuation, JobChecksRightsAndItsResultWritesOneHistoryRowAndSetsTheResultsFlag)
{
    Valuation v;
    v.model(2, AspLinear, {{"FF12"}, {100, 2}, {{}}});
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID = 3");
    auto history = [&v] {
        return v.p
            .value("SELECT COUNT(*) FROM Logs JOIN Operations ON Operations.ID = Logs.OperationID "
                   "WHERE Operations.ProgName = 'tbCalcCost'")
            .toInt();
    };
    v.p.session().currentOperation.ObjectName = "aType3Calc"; // the page the command is given on
    v.p.session().isAdmin = false;
    JobResult r = RunJobAndWait(std::make_unique<Kind3ValuationJob>(*v.p.module, 1));
    EXPECT_FALSE(r.Succeeded());
    EXPECT_TRUE(r.error.contains("admin"));
    EXPECT_EQ(v.sccost(1).toDouble(), 99);
    EXPECT_TRUE(r.history.empty());

    v.p.session().isAdmin = true;
    r = RunJobAndWait(std::make_unique<Kind3ValuationJob>(*v.p.module, 1));
    QCoreApplication::processEvents();
    ASSERT_TRUE(r.Succeeded()) << r.error.toStdString();
    EXPECT_EQ(r.Value<Kind3RunOutcome>().parcelsStored, 6);
    EXPECT_EQ(r.Value<Kind3RunOutcome>().groupsValued, 2);
    // The job only reports its history row; the window thread writes it.
    EXPECT_EQ(history(), 0);
    ApplyKind3ValuationResult(*v.p.module, r);
    EXPECT_TRUE(v.p.resultsStored(kKind3Results));
    EXPECT_EQ(history(), 1);
    EXPECT_DOUBLE_EQ(v.sccost(3).toDouble(), 200);
    EXPECT_DOUBLE_EQ(v.sccost(6).toDouble(), 500);

    // A run ended by a group's message still reports what it stored.
    v.model(3, AspLinear, {{"FF13"}, {-5, 1}, {{}}});
    r = RunJobAndWait(std::make_unique<Kind3ValuationJob>(*v.p.module, 1));
    EXPECT_EQ(r.error, "Большие - количество отрицательных значений при вычислении УПКС: 2!!!");
    EXPECT_EQ(r.Value<Kind3RunOutcome>().parcelsStored, 4);
    ApplyKind3ValuationResult(*v.p.module, r);
    EXPECT_TRUE(v.p.resultsStored(kKind3Results));
    EXPECT_EQ(history(), 2);
}

// Finite inputs whose product overflows: the parcel is left unvalued and
// named with the column, the others of the group are stored.
TEST(Kind3Valuation, AValueThatIsNoFiniteNumberIsNotStoredAndTheParcelIsNamed)
{
    Valuation v;
    v.p.exec("UPDATE Parcels SET Area = 10000 WHERE ID = 6");
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1e300, Area = 1e-5 WHERE GroupID = 3");
    Kind3RunOutcome run = v.value(3);
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_EQ(run.messages,
              QStringList{"Участок 01:01:0000001:6: значение Cost не является конечным числом, результаты не записаны."});
    EXPECT_EQ(run.parcelsStored, 1);
    EXPECT_DOUBLE_EQ(v.sccost(5).toDouble(), 1e305);
    EXPECT_DOUBLE_EQ(v.cost(5).toDouble(), 1e307);
    EXPECT_EQ(v.sccost(6), kCleared);
    EXPECT_EQ(v.cost(6), kCleared);

    v.p.exec("UPDATE Parcels SET Area = 1e307 WHERE ID = 1");
    v.model(2, AspLinear, {{"FF12"}, {100, 2}, {{}}});
    run = v.value(2);
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_EQ(run.messages,
              QStringList{"Участок 01:01:0000001:1: значение Cost не является конечным числом, результаты не записаны."});
    EXPECT_EQ(v.sccost(1), kCleared);
    EXPECT_DOUBLE_EQ(v.cost(2).toDouble(), 1400);
}

// Ranges typed so that two groups hold the same parcels and none holds
// another: the run values neither of those, clears their old values, and
// names each parcel in its protocol; the others are valued once.
TEST(Kind3Valuation, AParcelInSeveralGroupsOrInNoneIsNamedNeverValuedTwice)
{
    Valuation v;
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000, Area = 10 WHERE GroupID = 2");
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID = 3");
    v.p.exec("UPDATE GroupFactors SET MinValue = 25 WHERE GroupID = 3 AND FactorID = 12"); // holds 30 and 50 too
    v.p.exec("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
             "VALUES (7, '01:01:0000001:7', '01:01:0000001:7', '0100000000000', 3, 10, 99, 99)");
    v.p.exec("INSERT INTO Type3 (ParcelID, FF12, FI7, FF13) VALUES (7, 5000, 1, 1)"); // above every range
    const Kind3RunOutcome run
        = ValueKind3Groups(v.p.h(), Kind3LeavesUnder(v.p.h(), 1), nullptr, Kind3Group{1, QStringLiteral("Все")});
    EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    EXPECT_EQ(run.messages,
              (QStringList{"Участок 01:01:0000001:3 входит в несколько групп (Малые, Большие): УПКС и КС не "
                           "рассчитаны, прежние значения удалены.",
                           "Участок 01:01:0000001:4 входит в несколько групп (Малые, Большие): УПКС и КС не "
                           "рассчитаны, прежние значения удалены.",
                           "Участок 01:01:0000001:7 не входит ни в одну группу под «Все»: УПКС и КС не рассчитаны, "
                           "прежние значения удалены."}));
    EXPECT_EQ(run.parcelsStored, 4);
    EXPECT_EQ(run.groupsValued, 2);
    for (const int parcel : {1, 2})
        EXPECT_DOUBLE_EQ(v.sccost(parcel).toDouble(), 100) << parcel;
    for (const int parcel : {5, 6})
        EXPECT_DOUBLE_EQ(v.sccost(parcel).toDouble(), 500) << parcel;
    // In several groups or in none: one rule, the old values cleared.
    for (const int parcel : {3, 4, 7}) {
        EXPECT_TRUE(v.sccost(parcel).isNull()) << parcel;
        EXPECT_TRUE(v.cost(parcel).isNull()) << parcel;
    }
    EXPECT_EQ(run.parcelsCleared, 3);

    // A run cancelled while it reads the sets (the cancel is looked at once
    // 65,536 parcels are read): what the read found decides nothing, none of
    // its lines is kept, no value is cleared.
    v.p.exec("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 70099) "
             "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
             "SELECT i, '01:01:0000002:' || i, '01:01:0000002:' || i, '0100000000000', 3, 10, 99, 99 FROM n");
    v.p.exec("INSERT INTO Type3 (ParcelID, FF12, FI7, FF13) SELECT Parcels.ID, t.FF12, t.FI7, t.FF13 FROM Parcels, "
             "Type3 t WHERE Parcels.ID >= 100 AND t.ParcelID = 3"); // in both groups
    Feedback canceled;
    canceled.Cancel();
    const Kind3RunOutcome cut
        = ValueKind3Groups(v.p.h(), Kind3LeavesUnder(v.p.h(), 1), &canceled, Kind3Group{1, QStringLiteral("Все")});
    EXPECT_TRUE(cut.canceled);
    EXPECT_EQ(cut.messages.size(), 0) << "the lines of a read cut short were kept";
    EXPECT_EQ(v.p.value("SELECT COUNT(*) FROM Parcels WHERE ID >= 100 AND SCCost = 99").toInt(), 70000);
    v.p.exec("DELETE FROM Type3 WHERE ParcelID >= 100");
    v.p.exec("DELETE FROM Parcels WHERE ID >= 100");

    // Ranges that partition the parcels: nothing named.
    v.p.exec("UPDATE GroupFactors SET MinValue = 100 WHERE GroupID = 3 AND FactorID = 12");
    v.p.exec("DELETE FROM Type3 WHERE ParcelID = 7");
    EXPECT_TRUE(ValueKind3Groups(v.p.h(), Kind3LeavesUnder(v.p.h(), 1), nullptr, Kind3Group{1, QStringLiteral("Все")})
                    .messages.isEmpty());

    // A group whose every parcel is also another's is named by its parcels,
    // never as a group without parcels.
    v.p.exec("UPDATE GroupFactors SET MinValue = 25 WHERE GroupID IN (2, 3) AND FactorID = 12");
    const Kind3RunOutcome shared
        = ValueKind3Groups(v.p.h(), Kind3LeavesUnder(v.p.h(), 1), nullptr, Kind3Group{1, QStringLiteral("Все")});
    EXPECT_TRUE(shared.error.isEmpty()) << shared.error.toStdString();
    EXPECT_EQ(shared.messages.filter(QStringLiteral("входит в несколько групп (Малые, Большие)")).size(), 2);
    EXPECT_EQ(shared.messages.filter(QStringLiteral("нет участков")), QStringList()) << shared.messages.join('\n').toStdString();
}

// A grouping by each source a factor's values can come from (the sources the
// factor dialog offers, and every column the run writes): 21 parcels whose
// value of the source spreads over two groups, valued by reference at 100
// and 200 per m2, run twice with nothing changed between. A grouping by a
// column the run writes (in any case of letters, as SQLite reads a column
// name) is refused before anything is written, naming the factor and what to
// do; any other gives each parcel its group's value once, and the same
// values again on the second run.
TEST(Kind3Valuation, AGroupingByAColumnTheRunWritesIsRefusedAndAnyOtherValuesAlikeOnASecondRun)
{
    QStringList sources;
    for (const FactorDataSource& s : FactorDataSources())
        sources << s.source;
    for (const QString& column : Kind3WrittenColumns()) {
        if (!sources.contains(column))
            sources << column;
        sources << column.toLower();
    }
    int refused = 0, valued = 0;
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        ProjectFixture p([&source](sqlite3* h) {
            ExecSql(h, "INSERT INTO Factors (ID, Name, Numeric, DataSource, EdIzm, Standart, Modeling) "
                       "VALUES (20, 'Фактор', 1, ?, '', 2, 1)",
                    {source});
            AddFactorColumn(h, "Type3", "FF20 REAL");
            for (int i = 0; i <= 20; ++i) {
                const QString no = QStringLiteral("01:01:0000001:%1").arg(i + 1);
                // The source's column spreads; the others are alike.
                const auto spread = [&](const char* column, double alike, double step) {
                    return source.compare(QLatin1String(column), Qt::CaseInsensitive) == 0 ? QVariant(step * i)
                                                                                          : QVariant(alike);
                };
                ExecSql(h,
                        "INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
                        "VALUES (?, ?, ?, '0100000000000', 3, ?, ?, ?)",
                        {i + 1, no, no, source == "Area" ? QVariant(10.0 + i) : QVariant(15.0), spread("SCCost", 7, 1),
                         spread("Cost", 300, 100)});
                ExecSql(h, "INSERT INTO Type3 (ParcelID, FF20) VALUES (?, ?)", {i + 1, double(i)});
            }
        });
        sqlite3* h = p.h();
        const qint64 grouping = AddGrouping(h, QStringLiteral("Все"));
        ASSERT_EQ(WriteSplittingRanges(h, grouping, 20, SplitWay::Count, 2), 2);
        const std::vector<qint64> groups = BuildGroups(p.session(), h, grouping, true);
        ASSERT_EQ(groups.size(), 2u);
        QHash<QString, double> valueOf; // per parcel, its group's value per m2 before the run
        int held = 0;
        for (size_t g = 0; g < groups.size(); ++g) {
            p.exec("UPDATE Parcels3St SET AspCode = 0, Area = 1, MarketCost = ? WHERE GroupID = ?",
                   {100.0 * double(g + 1), groups[g]});
            for (const QString& id :
                 FirstColumn(h, "SELECT Type3.ParcelID FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID"
                                    + BuildGroupWhere(h, groups[g]))) {
                valueOf.insert(id, 100.0 * double(g + 1));
                ++held;
            }
        }
        ASSERT_EQ(held, 21);
        ASSERT_EQ(valueOf.size(), 21);
        const auto runOnce = [&] {
            return ValueKind3Groups(h, Kind3LeavesUnder(h, grouping), nullptr, Kind3Group{grouping, QStringLiteral("Все")});
        };
        if (Kind3WrittenColumns().contains(source, Qt::CaseInsensitive)) {
            ++refused;
            const QStringList stored = FirstColumn(h, "SELECT quote(SCCost) || ' ' || quote(Cost) FROM Parcels ORDER BY ID");
            const Kind3RunOutcome run = runOnce();
            EXPECT_TRUE(run.error.contains(QStringLiteral("по фактору «Фактор»"))) << run.error.toStdString();
            EXPECT_TRUE(run.error.contains(QStringLiteral("Создайте пользовательский фактор"))) << run.error.toStdString();
            EXPECT_EQ(run.parcelsStored + run.parcelsCleared + run.groupsValued, 0);
            EXPECT_EQ(FirstColumn(h, "SELECT quote(SCCost) || ' ' || quote(Cost) FROM Parcels ORDER BY ID"), stored);
            continue;
        }
        ++valued;
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            const Kind3RunOutcome run = runOnce();
            EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
            EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join(u'\n').toStdString();
            EXPECT_EQ(run.parcelsStored, 21);
            EXPECT_EQ(run.groupsValued, 2);
            for (int id = 1; id <= 21; ++id) {
                const QString key = QString::number(id);
                EXPECT_DOUBLE_EQ(p.value("SELECT SCCost FROM Parcels WHERE ID = ?", {id}).toDouble(), valueOf.value(key))
                    << "parcel " << id;
                EXPECT_DOUBLE_EQ(p.value("SELECT Cost FROM Parcels WHERE ID = ?", {id}).toDouble(),
                                 valueOf.value(key) * p.value("SELECT Area FROM Parcels WHERE ID = ?", {id}).toDouble())
                    << "parcel " << id;
            }
        }
    }
    // Every column the run writes refused, in both spellings; every other source valued.
    EXPECT_EQ(refused, 2 * int(Kind3WrittenColumns().size()));
    EXPECT_EQ(valued + refused, int(sources.size()));
    EXPECT_GE(valued, 2);
}

// A trigger of the project that moves a parcel to another group as the run
// writes its neighbour: the run values nothing by a place the parcel no
// longer has; it names the parcel and clears its value.
TEST(Kind3Valuation, AParcelTheRunsOwnWritesMoveIsNamedAndKeepsNoValue)
{
    Valuation v;
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000, Area = 10 WHERE GroupID = 2");
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID = 3");
    v.p.exec("CREATE TRIGGER MoveNeighbour AFTER UPDATE OF SCCost ON Parcels WHEN NEW.ID = 1 BEGIN "
             "UPDATE Type3 SET FF12 = 500 WHERE ParcelID = 2; END");
    const Kind3RunOutcome run
        = ValueKind3Groups(v.p.h(), Kind3LeavesUnder(v.p.h(), 1), nullptr, Kind3Group{1, QStringLiteral("Все")});
    EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    EXPECT_EQ(run.messages,
              QStringList{"Участок 01:01:0000001:2 во время расчёта перешёл из «Малые» в «Большие» (его факторы "
                          "изменены при записи значений): УПКС и КС не рассчитаны, значения удалены."});
    EXPECT_TRUE(v.sccost(2).isNull());
    EXPECT_TRUE(v.cost(2).isNull());
    for (const int parcel : {1, 3, 4})
        EXPECT_DOUBLE_EQ(v.sccost(parcel).toDouble(), 100) << parcel;
    for (const int parcel : {5, 6})
        EXPECT_DOUBLE_EQ(v.sccost(parcel).toDouble(), 500) << parcel;
    EXPECT_EQ(run.parcelsCleared, 1);
}

// A cancel while the sets are read decides nothing: a parcel in no group
// keeps its old values, and nothing is named.
TEST(Kind3Valuation, ACancelWhileTheSetsAreReadWritesNothing)
{
    Valuation v;
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000, Area = 10 WHERE GroupID IN (2, 3)");
    v.p.exec("INSERT INTO Parcels (ID, CadastralNo, CadastralNo2, KLADR, CalcNo, Area, SCCost, Cost) "
             "VALUES (7, '01:01:0000001:7', '01:01:0000001:7', '0100000000000', 3, 10, 99, 990)");
    v.p.exec("INSERT INTO Type3 (ParcelID, FF12, FI7, FF13) VALUES (7, 5000, 1, 1)"); // in no group
    const QStringList stored = FirstColumn(v.p.h(), "SELECT quote(SCCost) || ' ' || quote(Cost) FROM Parcels");
    Feedback feedback;
    feedback.Cancel();
    const Kind3RunOutcome run = ValueKind3Groups(v.p.h(), Kind3LeavesUnder(v.p.h(), 1), &feedback,
                                                 Kind3Group{1, QStringLiteral("Все")});
    EXPECT_TRUE(run.canceled);
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join(u'\n').toStdString();
    EXPECT_EQ(run.parcelsCleared + run.parcelsStored, 0);
    EXPECT_EQ(FirstColumn(v.p.h(), "SELECT quote(SCCost) || ' ' || quote(Cost) FROM Parcels"), stored);
}

// A group gone between the window's choice and the run is named, and the run
// writes nothing (it never reads as a group of every parcel).
TEST(Kind3Valuation, AGroupGoneSinceTheWindowChoseItIsNamedAndNothingIsWritten)
{
    Valuation v;
    v.p.exec("UPDATE Parcels3St SET AspCode = 0, MarketCost = 1000000, Area = 2000 WHERE GroupID IN (1, 2, 3)");
    auto job = std::make_unique<Kind3ValuationJob>(*v.p.module, 2);
    v.p.exec("DELETE FROM Groups3 WHERE ID = 2");
    const JobResult r = RunJobAndWait(std::move(job));
    EXPECT_EQ(r.outcome, JobResult::Outcome::Failed);
    EXPECT_EQ(r.error, "Группа «Малые» удалена после того, как была выбрана (изменена другой копией программы): "
                       "расчёт УПКС не выполнен.");
    EXPECT_EQ(v.p.value("SELECT COUNT(*) FROM Parcels WHERE SCCost IS NOT 99").toInt(), 0);
}
