/*
 * Checks that a factor change moves the schema, the factor's own rows and the data stored in Type3
 * and Analogs together, or leaves them all alone. The planned statements and the input validation
 * are tested as plain functions. The remaining tests send requests to ApplyFactorChange, mostly
 * through the short helpers below, or run them as a FactorChangeJob, and read the outcome back by
 * SQL. The ID returned by an addition links the steps, since the column names are built from it.
 */
#include "FactorFixture.h"
#include "market_model/FactorHelpers.h"
#include "market_model/factors/FactorChange.h"
#include "shell/data/NumberChecks.h"
#include "platform/Feedback.h"

#include <gtest/gtest.h>

namespace {

// The ID stays at the record's default here; change() fills it in for a factor that is already
// stored. Only a numeric factor gets a unit.
FactorRecord factor(const QString& name, bool numeric, int standart, bool modeling = false)
{
    FactorRecord f;
    f.name = name;
    f.numeric = numeric;
    f.edIzm = numeric ? QStringLiteral("м") : QString();
    f.standart = standart;
    f.modeling = modeling;
    return f;
}

// An ID of 0 marks a value that is not stored yet, and an empty code stands for one the user has
// not entered.
FactorValue value(qint64 id, const QString& text, std::optional<qint64> code)
{
    return {id, text, code};
}

// Returns the new factor's ID, which the tests append to FF, FI or VID to get its column names.
qint64 add(FactorFixture& fx, const FactorRecord& f, std::vector<FactorValue> values = {})
{
    return ApplyFactorChange(fx.h(), {FactorChangeRequest::Kind::Add, f, std::move(values)}).factorId;
}

// The values are the complete list the factor shall have afterwards, not a difference: a stored
// value missing from it is deleted. Pass ReadFactorValues() to keep what is there.
FactorChangeOutcome change(FactorFixture& fx, FactorRecord f, qint64 id, std::vector<FactorValue> values)
{
    f.id = id;
    return ApplyFactorChange(fx.h(), {FactorChangeRequest::Kind::Change, f, std::move(values)});
}

// A deletion is identified by the ID alone, so the rest of the record keeps its defaults.
void remove(FactorFixture& fx, qint64 id)
{
    FactorRecord f;
    f.id = id;
    ApplyFactorChange(fx.h(), {FactorChangeRequest::Kind::Delete, f, {}});
}

} // namespace

TEST(FactorColumns, StatementsOfEachTransition)
{
    using K = std::optional<FactorColumnsKind>;
    // The number is the factor's standart: the cases below expect columns for 2 and 1, and none
    // for 0.
    const K numUser = FactorColumnsKind{true, 2}, qualUser = FactorColumnsKind{false, 2};
    const K numUsed = FactorColumnsKind{true, 1}, numUnused = FactorColumnsKind{true, 0};
    const K qualUnused = FactorColumnsKind{false, 0};
    // A column is added with the check of its kind (NumberChecks.h).
    const auto add = [](const char* table, const char* column, const char* type) {
        return QStringLiteral("ALTER TABLE %1 ADD COLUMN ").arg(table) + NumberColumnDefinition(table, column, type);
    };
    // The order counts, because whole lists are compared: Type3 comes before Analogs.
    const QStringList addFF = {add("Type3", "FF7", "DOUBLE"), add("Analogs", "FF7", "DOUBLE")};
    const QStringList dropFF = {"ALTER TABLE Type3 DROP COLUMN FF7", "ALTER TABLE Analogs DROP COLUMN FF7"};
    // A qualitative factor has two columns in each table, so it takes four statements: FI for both
    // tables first, then VID for both.
    const QStringList addFI = {add("Type3", "FI7", "INT"), add("Analogs", "FI7", "INT"), add("Type3", "VID7", "INT"),
                               add("Analogs", "VID7", "INT")};
    const QStringList dropFI = {"ALTER TABLE Type3 DROP COLUMN FI7", "ALTER TABLE Analogs DROP COLUMN FI7",
                                "ALTER TABLE Type3 DROP COLUMN VID7", "ALTER TABLE Analogs DROP COLUMN VID7"};
    // A missing kind means that the factor does not exist, so it stands before an addition and
    // after a deletion. When both kinds have columns but differ in numeric, the old ones are
    // dropped before the new ones are added.
    const struct {
        K before, after;
        QStringList sql;
    } cases[] = {
        {std::nullopt, numUser, addFF},  {std::nullopt, qualUser, addFI},     {std::nullopt, numUnused, {}},
        {numUser, std::nullopt, dropFF}, {qualUser, std::nullopt, dropFI},    {numUnused, std::nullopt, {}},
        {numUser, numUser, {}},          {numUser, qualUser, dropFF + addFI}, {qualUser, numUser, dropFI + addFF},
        {numUnused, numUsed, addFF},     {numUsed, numUnused, dropFF},        {qualUnused, numUsed, addFF},
        {numUsed, qualUnused, dropFF},   {qualUnused, numUnused, {}},
    };
    // In a failure message -1 stands for a factor that does not exist, as 0 is already a standart.
    for (const auto& c : cases)
        EXPECT_EQ(FactorColumnsDdl(7, c.before, c.after), c.sql)
            << (c.before ? c.before->standart : -1) << " -> " << (c.after ? c.after->standart : -1);
    EXPECT_EQ(FactorColumnNames(12, false), (QStringList{"FI12", "VID12"}));
    // The reverse of the naming: the ID is read back from the digits after the prefix.
    EXPECT_EQ(FactorColumnId("VID12"), 12);
}

TEST(FactorChange, ColumnsFollowKindAndUse)
{
    FactorFixture fx;
    // The apostrophes in the name would end an SQL literal early, so reading the same name back
    // shows that it reaches the table unaltered.
    const qint64 dist = add(fx, factor("Расстояние до реки 'Белая'", true, StandartUser));
    EXPECT_TRUE(fx.hasColumn("Type3", QStringLiteral("FF%1").arg(dist)));
    EXPECT_TRUE(fx.hasColumn("Analogs", QStringLiteral("FF%1").arg(dist)));
    EXPECT_EQ(fx.value("SELECT Name FROM Factors WHERE ID = ?", {dist}).toString(),
              QStringLiteral("Расстояние до реки 'Белая'"));

    // A typical factor not in use has no columns until it is taken into use.
    const qint64 typical = add(fx, factor("Газ", false, StandartTypicalUnused), {value(0, "Есть", 1)});
    EXPECT_FALSE(fx.hasColumn("Type3", QStringLiteral("FI%1").arg(typical)));
    // The stored values are passed back with their IDs; an empty list would delete them along with
    // the change of use.
    change(fx, factor("Газ", false, StandartTypicalUsed), typical, ReadFactorValues(fx.h(), typical));
    for (const char* table : {"Type3", "Analogs"}) {
        EXPECT_TRUE(fx.hasColumn(table, QStringLiteral("FI%1").arg(typical)));
        EXPECT_TRUE(fx.hasColumn(table, QStringLiteral("VID%1").arg(typical)));
    }

    // Qualitative to numeric: the values stay, FI and VID go, FF comes.
    change(fx, factor("Газ", true, StandartTypicalUsed), typical, ReadFactorValues(fx.h(), typical));
    EXPECT_FALSE(fx.hasColumn("Type3", QStringLiteral("VID%1").arg(typical)));
    EXPECT_TRUE(fx.hasColumn("Analogs", QStringLiteral("FF%1").arg(typical)));
    EXPECT_EQ(fx.value("SELECT COUNT(*) FROM FQValues WHERE FactorID = ?", {typical}).toInt(), 1);

    remove(fx, dist);
    EXPECT_FALSE(fx.hasColumn("Type3", QStringLiteral("FF%1").arg(dist)));
    // A null value here means that the query found no row, so the factor itself is gone and not
    // just its columns.
    EXPECT_TRUE(fx.value("SELECT 1 FROM Factors WHERE ID = ?", {dist}).isNull());
    // IDs are never given again: a new factor cannot inherit old columns' names.
    EXPECT_GT(add(fx, factor("Новый", true, StandartUser)), typical);
}

TEST(FactorChange, FailingStatementLeavesEverythingAsItWas)
{
    FactorFixture fx;
    const qint64 id = add(fx, factor("Площадь застройки", true, StandartUser));
    // Fills the column with 1 to 6, so that a column dropped and created anew could be told from
    // the original by its contents.
    fx.exec(QStringLiteral("UPDATE Type3 SET FF%1 = ParcelID").arg(id));
    // An index on the analogs' column: its DROP fails after Type3's ran.
    fx.exec(QStringLiteral("CREATE INDEX Analogs_FF ON Analogs (FF%1)").arg(id));

    try {
        // The request changes name, kind and values at once, so each of these has something to
        // undo when the statement on Analogs fails.
        change(fx, factor("Площадь застройки (новая)", false, StandartUser), id, {value(0, "Да", 1)});
        FAIL() << "the change went through";
    } catch (const DatabaseError& e) {
        // The message has to name the column, which tells the user what the failure was about.
        EXPECT_TRUE(e.text.contains(QStringLiteral("FF%1").arg(id))) << e.text.toStdString();
    }
    EXPECT_TRUE(fx.hasColumn("Type3", QStringLiteral("FF%1").arg(id)));
    EXPECT_FALSE(fx.hasColumn("Type3", QStringLiteral("FI%1").arg(id)));
    // 1 + 2 + 3 + 4 + 5 + 6 = 21: the rollback brought back the data of the dropped Type3 column,
    // not only its definition.
    EXPECT_EQ(fx.value(QStringLiteral("SELECT SUM(FF%1) FROM Type3").arg(id)).toInt(), 21);
    EXPECT_EQ(fx.value("SELECT Name FROM Factors WHERE ID = ?", {id}).toString(), QStringLiteral("Площадь застройки"));
    EXPECT_EQ(fx.value("SELECT \"Numeric\" FROM Factors WHERE ID = ?", {id}).toInt(), 1);
    // The value that came with the refused change must not stay behind without its change.
    EXPECT_EQ(fx.value("SELECT COUNT(*) FROM FQValues").toInt(), 0);

    // The index blocks a deletion in the same way, and the factor's row has to survive together
    // with its columns.
    EXPECT_THROW(remove(fx, id), DatabaseError);
    EXPECT_FALSE(fx.value("SELECT 1 FROM Factors WHERE ID = ?", {id}).isNull());
    EXPECT_TRUE(fx.hasColumn("Type3", QStringLiteral("FF%1").arg(id)));
}

TEST(FactorChange, CodesFollowEditedValues)
{
    FactorFixture fx;
    const qint64 id = add(fx, factor("Покрытие дороги", false, StandartUser),
                          {value(0, "Асфальт", 1), value(0, "Грунт", 2), value(0, "Щебень", 3)});
    std::vector<FactorValue> values = ReadFactorValues(fx.h(), id);
    ASSERT_EQ(values.size(), 3u);
    // The IDs are taken by position, which relies on the values being read back in the order they
    // were added.
    const qint64 asphalt = values[0].id, ground = values[1].id, gravel = values[2].id;
    // One arg() call replaces every occurrence of the lowest marker, so a single arg(id) fills %2
    // in both column names.
    const QString set = QStringLiteral("UPDATE %1 SET VID%2 = ?, FI%2 = ? WHERE %3");
    for (const char* table : {"Type3", "Analogs"}) {
        // The tables have different keys: Type3 rows go by ParcelID, Analogs rows by ID.
        const QString key = QString::fromLatin1(table) == QLatin1String("Type3") ? "ParcelID" : "ID";
        // In each table rows 1, 2 and 3 get one value each, ID and code together, so every kind of
        // edit below has a row to show its effect.
        fx.exec(set.arg(table).arg(id).arg(key + " = 1"), {asphalt, 1});
        fx.exec(set.arg(table).arg(id).arg(key + " = 2"), {ground, 2});
        fx.exec(set.arg(table).arg(id).arg(key + " = 3"), {gravel, 3});
    }

    // Ground's code 2 -> 5, gravel deleted, a new value added.
    values[1].code = 5;
    // Leaving a value out of the list is what deletes it; the one appended next has ID 0 and is
    // therefore inserted.
    values.erase(values.begin() + 2);
    values.push_back(value(0, "Бетон", 4));
    const FactorChangeOutcome out = change(fx, factor("Покрытие дороги", false, StandartUser), id, values);
    EXPECT_EQ(out.rewrites, 2);
    // Joining with NULL gives NULL in SQL, so IFNULL turns a cleared pair into a readable 0/0.
    const QString row = QStringLiteral("SELECT IFNULL(VID%1, 0) || '/' || IFNULL(FI%1, 0) FROM %2 WHERE %3 = ?");
    for (const char* table : {"Type3", "Analogs"}) {
        const QString key = QString::fromLatin1(table) == QLatin1String("Type3") ? "ParcelID" : "ID";
        // Row 1 holds the untouched value and keeps its code, row 2 keeps its value ID but moves
        // from code 2 to 5, and row 3 loses both because its value was deleted.
        EXPECT_EQ(fx.value(row.arg(id).arg(table, key), {1}).toString(), QStringLiteral("%1/1").arg(asphalt)) << table;
        EXPECT_EQ(fx.value(row.arg(id).arg(table, key), {2}).toString(), QStringLiteral("%1/5").arg(ground)) << table;
        EXPECT_EQ(fx.value(row.arg(id).arg(table, key), {3}).toString(), QStringLiteral("0/0")) << table;
    }
    // The inner query sorts by text to give the joined string a fixed order. The deleted value is
    // missing and the added one is there with code 4.
    EXPECT_EQ(fx.value("SELECT group_concat(FValue || FCode, ',') FROM (SELECT * FROM FQValues WHERE FactorID = ? "
                       "ORDER BY FValue)",
                       {id})
                  .toString(),
              QStringLiteral("Асфальт1,Бетон4,Грунт5"));
}

TEST(FactorChange, ValidationOfTheDialog)
{
    // An empty message means that the input is accepted. Texts are compared trimmed and without
    // regard to letter case, Ё included, for both kinds of factor. Codes matter only for a
    // qualitative one: 0, a missing code or a blank text is refused, while two different texts may
    // share a code.
    const struct {
        const char* name;
        bool numeric;
        std::vector<FactorValue> values;
        const char* message;
    } cases[] = {
        {"   ", true, {}, "Введите правильно название фактора!!!"},
        {"Газ", false, {value(0, "Да", 1), value(0, " да ", 2)}, "Введите разные значения факторов!!!"},
        {"Газ", false, {value(0, "Ёлка", 1), value(0, "ЁЛКА", 2)}, "Введите разные значения факторов!!!"},
        {"Газ", true, {value(0, "", 1), value(0, " ", 2)}, "Введите разные значения факторов!!!"},
        {"Газ", false, {value(0, "Да", 1), value(0, "Нет", 1)}, ""},
        {"Газ", false, {value(0, "Да", 0)}, "Введите правильно код фактора!!!"},
        {"Газ", false, {value(0, "Да", std::nullopt)}, "Введите правильно код фактора!!!"},
        {"Газ", false, {value(0, "  ", 3)}, "Введите правильно код фактора!!!"},
        {"Газ", true, {value(0, "  ", 0)}, ""},
    };
    // Each case is copied because the validation writes to the values it is given, and the table
    // is const.
    for (auto c : cases)
        EXPECT_EQ(ValidateFactorInput(QString::fromUtf8(c.name), c.numeric, c.values), QString::fromUtf8(c.message))
            << c.name;
    std::vector<FactorValue> trimmed{value(0, "  Да ", 1)};
    // The message is ignored here; what counts is the side effect that the caller's texts come
    // back trimmed.
    ValidateFactorInput(QStringLiteral("Газ"), false, trimmed);
    EXPECT_EQ(trimmed[0].text, QStringLiteral("Да"));
}

TEST(FactorChange, ModelingSwitchedOnGivesGroupsTheRange)
{
    FactorFixture fx;
    // Group 7 is a child of group 5, so the range has to reach both levels.
    fx.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (5, 0, 'Группировка'), (7, 5, 'Группа 1')");
    // This factor puts both groups into GroupFactors beforehand, with Break set to 1 for group 7
    // only. The new factor's rows must not take that over.
    const qint64 other = add(fx, factor("Площадь", true, StandartUser));
    fx.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
            "VALUES (5, ?, 1, 2, 1, 0, 0), (7, ?, 1, 2, 1, 1, 0)",
            {other, other});
    const qint64 id = add(fx, factor("Удаленность", true, StandartUser));
    // Parcels 1 to 6 get 2.5 to 7.5, which are the limits expected in the groups below.
    fx.exec(QStringLiteral("UPDATE Type3 SET FF%1 = ParcelID + 1.5").arg(id));

    FactorChangeOutcome out = change(fx, factor("Удаленность", true, StandartUser, true), id, {});
    // One row is added for each of the two groups.
    EXPECT_EQ(out.groupRanges, 2);
    // Each part reads group:min-max:flags. The flags 100 are Derive 1, Break 0 and Modeling 0, so
    // the new factor neither splits a group nor enters its model by itself.
    EXPECT_EQ(fx.value("SELECT group_concat(GroupID || ':' || MinValue || '-' || MaxValue || ':' || Derive || "
                       "\"Break\" || Modeling, ' ') FROM GroupFactors WHERE FactorID = ?",
                       {id})
                  .toString(),
              QStringLiteral("5:2.5-7.5:100 7:2.5-7.5:100"));
    // Off and on again: the groups know it already.
    change(fx, factor("Удаленность", true, StandartUser, false), id, {});
    EXPECT_EQ(change(fx, factor("Удаленность", true, StandartUser, true), id, {}).groupRanges, 0);

    // No spread of values: the message, and nothing added.
    const qint64 flat = add(fx, factor("Ровный", true, StandartUser));
    // All six parcels hold 3, so minimum and maximum coincide and there is no range to give.
    fx.exec(QStringLiteral("UPDATE Type3 SET FF%1 = 3").arg(flat));
    out = change(fx, factor("Ровный", true, StandartUser, true), flat, {});
    EXPECT_EQ(out.information, QStringLiteral("По данному фактору отсутствуют данные в таблице \"3 ВР\"!!!"));
    EXPECT_EQ(fx.value("SELECT COUNT(*) FROM GroupFactors WHERE FactorID = ?", {flat}).toInt(), 0);
    const qint64 single = add(fx, factor("Один код", false, StandartUser), {value(0, "Да", 1)});
    // A qualitative factor with a single code has no spread either, but its message names the
    // table of factors instead of the parcels' table.
    out = change(fx, factor("Один код", false, StandartUser, true), single, ReadFactorValues(fx.h(), single));
    EXPECT_EQ(out.information, QStringLiteral("По данному фактору отсутствуют данные в таблице \"Факторы\"!!!"));
}

// Deleting a factor takes its values and its group ranges with it (the
// schema cascades): the groups it split lose that restriction, and a model
// stored with its column still names a column that is gone.
TEST(FactorChange, DeletionCascadesButStoredModelsKeepTheColumnName)
{
    FactorFixture fx;
    const qint64 id = add(fx, factor("Газ", false, StandartUser), {value(0, "Есть", 1), value(0, "Нет", 2)});
    fx.exec("INSERT INTO Groups3 (ID, ParentID, Name) VALUES (1, 0, 'Группировка'), (2, 1, 'Группа 1')");
    // The limits enclose code 1 and leave out code 2, so the group is restricted to the first
    // value.
    fx.exec("INSERT INTO GroupFactors (GroupID, FactorID, MinValue, MaxValue, Derive, \"Break\", Modeling) "
            "VALUES (2, ?, 0.9999, 1.0001, 1, 1, 1)",
            {id});
    // The model keeps the column name as plain text, which no foreign key ties to the factor.
    fx.exec("INSERT INTO Parcels3St (GroupID, AspCode, ModelFactors) VALUES (2, 1, ?)",
            {QStringLiteral("FI%1").arg(id)});

    remove(fx, id);
    // The whole tables can be counted, since this factor's rows are the only ones in them.
    EXPECT_EQ(fx.value("SELECT COUNT(*) FROM FQValues").toInt(), 0);
    EXPECT_EQ(fx.value("SELECT COUNT(*) FROM GroupFactors").toInt(), 0);
    EXPECT_EQ(fx.value("SELECT ModelFactors FROM Parcels3St WHERE GroupID = 2").toString(),
              QStringLiteral("FI%1").arg(id));
    // A query built from the stored name now fails, so code that reads old models has to expect
    // columns that no longer exist.
    EXPECT_THROW(fx.value(QStringLiteral("SELECT FI%1 FROM Type3").arg(id)), DatabaseError);
}

TEST(FactorChange, JobReportsProgressAndCancelRollsBack)
{
    FactorFixture fx;
    const qint64 id = add(fx, factor("Уклон", true, StandartUser));
    // The recursion yields 100 to 3100, which makes 3001 parcels on top of the fixture's six. The
    // number also serves as cadastral number and area.
    fx.exec("INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area) "
            "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 3100) "
            "SELECT 'c' || i, 'c' || i, '0100200000000', 3, i FROM n");
    fx.exec("INSERT OR IGNORE INTO Type3 (ParcelID) SELECT ID FROM Parcels");
    FactorRecord f;
    f.id = id;

    // Cancelled before the job starts, so the deletion has to end without a trace.
    Feedback canceled;
    canceled.Cancel();
    JobResult r = RunJobAndWait(
        std::make_unique<FactorChangeJob>(fx.session(), FactorChangeRequest{FactorChangeRequest::Kind::Delete, f, {}}),
        &canceled);
    EXPECT_TRUE(r.WasCanceled());
    EXPECT_TRUE(fx.hasColumn("Type3", QStringLiteral("FF%1").arg(id)));
    EXPECT_FALSE(fx.value("SELECT 1 FROM Factors WHERE ID = ?", {id}).isNull());

    Feedback feedback;
    // The start values differ on purpose: without a single report the comparison of last and total
    // would fail.
    qint64 steps = 0, last = -1, total = 0;
    QObject::connect(&feedback, &Feedback::progressChanged, [&](qint64 done, qint64 all) {
        ++steps;
        last = done;
        total = all;
    });
    // The same deletion can be requested again because the cancelled run left the factor in place.
    r = RunJobAndWait(
        std::make_unique<FactorChangeJob>(fx.session(), FactorChangeRequest{FactorChangeRequest::Kind::Delete, f, {}}),
        &feedback);
    ASSERT_TRUE(r.Succeeded()) << r.error.toStdString();
    // A numeric factor has one column in each of the two tables, hence two statements.
    EXPECT_EQ(r.Value<FactorChangeOutcome>().ddl.size(), 2);
    EXPECT_GE(steps, 2);
    // The final report has to reach the total, otherwise a progress bar would stop short of its
    // end.
    EXPECT_EQ(last, total);
    EXPECT_FALSE(fx.hasColumn("Type3", QStringLiteral("FF%1").arg(id)));
}

TEST(FactorChange, ACancelAtTheLastReportRollsTheChangeBack)
{
    // A rename runs no statement (its one report is its last); a deletion
    // still deletes the row after its columns are dropped.
    FactorFixture fx;
    const qint64 id = add(fx, factor("Уклон", true, StandartUser));
    FactorRecord renamed = factor("Крутизна", true, StandartUser);
    renamed.id = id;
    FactorRecord deleted;
    deleted.id = id;
    // Both requests aim at the same factor, which works only if the first one was really undone.
    for (const FactorChangeRequest& request : {FactorChangeRequest{FactorChangeRequest::Kind::Change, renamed, {}},
                                               FactorChangeRequest{FactorChangeRequest::Kind::Delete, deleted, {}}}) {
        SCOPED_TRACE(int(request.kind));
        Feedback feedback;
        // The cancel is raised from inside the report that says all is done, the latest moment at
        // which a listener of the progress can ask for it.
        QObject::connect(&feedback, &Feedback::progressChanged, [&](qint64 done, qint64 total) {
            if (done == total)
                feedback.Cancel();
        });
        const JobResult r = RunJobAndWait(std::make_unique<FactorChangeJob>(fx.session(), request), &feedback);
        EXPECT_TRUE(r.WasCanceled()) << int(r.outcome) << r.error.toStdString();
        // The old name proves both cases: the rename did not last, and the row was not deleted.
        EXPECT_EQ(fx.value("SELECT Name FROM Factors WHERE ID = ?", {id}).toString().toStdString(), "Уклон");
        EXPECT_TRUE(fx.hasColumn("Type3", QStringLiteral("FF%1").arg(id)));
    }
}
