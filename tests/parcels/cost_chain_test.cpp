/*
 * Checks that the SQL statement built by CostChainSelect and the C++ function EvaluateCostChain
 * compute the same parcel costs. A test fills a temporary SQLite project file with parcels,
 * selectChain runs the statement and collects its columns by parcel ID and name, and the evaluator
 * gets the same ParcelCostInput directly. The two sides meet through the column names, which
 * fieldOf turns into members of ParcelCosts, and are compared as text with 17 digits, so without a
 * tolerance. Hand-worked cases pin the values themselves, random parcels cover the combinations of
 * shape and minimum-cost rule. The last two tests look at what a caller may add to the statement
 * and at how the settings are read from the project tables.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <random>
#include <stdexcept>

#include "parcels/CostChain.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

using Value = std::optional<double>;

// A project file with the tables the chain reads.
class ChainDatabase {
public:
    ChainDatabase()
    {
        // Counts the objects of the whole process, so each one opens its connection under a name
        // of its own: cost_chain_test_1, cost_chain_test_2 and so on.
        static int serial = 0;
        name_ = QStringLiteral("cost_chain_test_%1").arg(++serial);
        db_ = OpenConnection(dir_.filePath(QStringLiteral("chain.db")), name_, OpenMode::Create);
        exec("CREATE TABLE Segments (ID INTEGER PRIMARY KEY, SegmentNo TEXT)");
        exec("CREATE TABLE Parcels (ID INTEGER PRIMARY KEY, KLADR TEXT, SegmentID INTEGER, CalcNo INTEGER, "
             "Area REAL, Cost REAL, SCCost REAL, Servitut REAL, ServitutPercent REAL, AvSCCost REAL, CurCost REAL)");
        exec("CREATE TABLE ProjectData2 (VarName TEXT(255) NOT NULL PRIMARY KEY, VarValue TEXT(255))");
        // Do is quoted because it is a keyword of SQLite.
        exec("CREATE TABLE MejCosts (ID INTEGER PRIMARY KEY AUTOINCREMENT, Ot REAL, \"Do\" REAL, Cost REAL, "
             "PerGa BOOLEAN INTEGER)");
    }
    ~ChainDatabase()
    {
        // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is
        // emptied before CloseConnection. The directory goes last: dir_ is destroyed after this
        // body has run, when the file is no longer held open here.
        db_ = QSqlDatabase();
        CloseConnection(name_);
    }
    sqlite3* h() const { return SqliteHandle(db_); }
    const QSqlDatabase& db() const { return db_; }
    void exec(const QString& sql, const QVariantList& values = {}) const { ExecSql(h(), sql, values); }

    void insert(qint64 id, const ParcelCostInput& p) const
    {
        // An empty value is bound as NULL and a 0 as 0; the chain treats the two differently, so
        // they must not be merged here. SegmentID is not set and stays NULL.
        const auto v = [](const Value& x) { return x ? QVariant(*x) : QVariant(); };
        exec("INSERT INTO Parcels (ID, KLADR, CalcNo, Area, Cost, SCCost, Servitut, ServitutPercent, AvSCCost, "
             "CurCost) VALUES (?, '01', ?, ?, ?, ?, ?, ?, ?, ?)",
             {id, p.calcNo ? QVariant(*p.calcNo) : QVariant(), v(p.area), v(p.cost), v(p.scCost), v(p.servitut),
              v(p.servitutPercent), v(p.avSCCost), v(p.curCost)});
    }

private:
    QTemporaryDir dir_;
    QString name_;
    QSqlDatabase db_;
};

// The computed columns by name, for the evaluator's side.
const std::array<std::pair<const char*, Value ParcelCosts::*>, 11>& costFields()
{
    // Pairs a column name with a pointer to the member holding the same value, which makes the
    // comparison independent of column order. A column added to the chain needs an entry here, or
    // fieldOf throws for it.
    static const std::array<std::pair<const char*, Value ParcelCosts::*>, 11> fields{{
        {"AvSCCost", &ParcelCosts::avSCCost},
        {"CurCost", &ParcelCosts::curCost},
        {"CurSCCost", &ParcelCosts::curSCCost},
        {"SCCost2", &ParcelCosts::scCost2},
        {"Cost2", &ParcelCosts::cost2},
        {"ServitutCost", &ParcelCosts::servitutCost},
        {"ServitutSCCost", &ParcelCosts::servitutSCCost},
        {"ServitutSCCost2", &ParcelCosts::servitutSCCost2},
        {"ServitutCost2", &ParcelCosts::servitutCost2},
        {"TotalCost", &ParcelCosts::totalCost},
        {"TotalSCCost", &ParcelCosts::totalSCCost},
    }};
    return fields;
}

Value fieldOf(const ParcelCosts& costs, const QString& name)
{
    for (const auto& [n, member] : costFields())
        if (name == QLatin1String(n))
            return costs.*member;
    // A misspelt or unlisted column ends the test instead of passing as an empty value.
    throw std::logic_error("no such cost column");
}

// The chain's columns of every parcel, by ID, as the statement gives them.
std::map<qint64, std::map<QString, Value>> selectChain(const ChainDatabase& db, const CostChainShape& shape,
                                                       const CostChainSettings& settings)
{
    // The ID is the only caller column, so it is column 0 of the result and the computed ones
    // follow from 1. The ORDER BY can be appended because the statement accepts further clauses
    // after its end.
    SqlStatement st(db.h(),
                    CostChainSelect(shape, settings, {QStringLiteral("Parcels.ID")}, QStringLiteral("Parcels"))
                        + QStringLiteral(" ORDER BY ID"));
    std::map<qint64, std::map<QString, Value>> rows;
    while (st.step()) {
        auto& row = rows[st.int64(0)];
        for (int i = 1; i < st.columnCount(); ++i)
            row[st.columnName(i)] = st.isNull(i) ? Value() : Value(st.value(i).toDouble());
    }
    return rows;
}

std::string text(const Value& v)
{
    // 17 significant digits tell any two different doubles apart, so equal texts mean the same
    // number. An empty value equals only another empty one.
    return v ? QString::number(*v, 'g', 17).toStdString() : std::string("NULL");
}

MinimumCostRule fixedCost(double cost)
{
    // Choice 0: one minimum for a parcel of whatever size. A corrected cost of 800 with a minimum
    // of 1000 gives a total of 1000. In the parcel list this choice also makes kind 6 start from
    // its cost.
    return {0, cost, 0, {}};
}
MinimumCostRule fixedSpecific(double specific)
{
    // Choice 1: the minimum is per square metre, so 2.5 on an area of 400 demands 1000. In the
    // parcel list it also makes kind 6 start from its specific value: 3 on an area of 1000 gives
    // 3000, whatever the stored cost.
    return {1, 0, specific, {}};
}
// Up to 1 ha a fixed 1500, up to 5 ha 300 per hectare.
MinimumCostRule twoBands()
{
    // Bounds are in hectares while parcel areas are in square metres: 9999 falls in the first band
    // and costs 1500, 20000 is 2 ha and costs 2 * 300 = 600. Above the last bound there is no
    // minimum.
    return {3, 0, 0, {{1, 1500, false}, {5, 300, true}}};
}

const CostChainShape parcelList{CostBase::ByKindFloored, CorrectionFamily::OnCost};
const CostChainShape kind4Page{CostBase::FromCost, CorrectionFamily::OnSpecificValue};
const CostChainShape kind4PageOnCost{CostBase::FromCost, CorrectionFamily::OnCost};
// The false leaves out the leading columns, so the computed ones start at SCCost2. AvSCCost must
// therefore not be listed as expected for this shape: looking it up in the row would throw.
const CostChainShape statistics{CostBase::ByKind, CorrectionFamily::OnSpecificValue, false};
// The last flag takes the current value per metre from the stored amount: 1000.005 / 3 = 333.335.
// The other page shapes divide the rounded 1000.01 and get 333.3367.
const CostChainShape kind2Page{CostBase::FromCost, CorrectionFamily::OnSpecificValue, true, true};

// One parcel with the columns worth checking; columns not listed in expected are not compared.
// Trailing inputs left out of parcel are empty, not 0.
struct HandCase {
    const char* what;
    CostChainShape shape;
    MinimumCostRule rule;
    ParcelCostInput parcel; // calcNo, area, cost, scCost, servitut, servitutPercent, avSCCost, curCost
    std::vector<std::pair<const char*, Value>> expected;
};

} // namespace

// Values worked by hand with LenCost 2 and LenSCCost 4; the statement and the
// evaluator must both give them.
TEST(CostChain, WorkedValuesOfTheChain)
{
    const Value none;
    // The correction family shows in the order of rounding. On the specific value, 1.2346 * 1.1 =
    // 1.35806 becomes 1.3581, and times 1000 gives 1358.10. On the cost, the rounded 1234.57 * 1.1
    // = 1358.027 gives 1358.03, and per metre 1.3580. Starting from the unrounded 1234.5678 would
    // give 1358.02.
    const ParcelCostInput percentRow{4, 1000, 1234.5678, {}, {}, 10, {}, {}};
    // Copies percentRow, so the capped cases differ from it in nothing but the cap. The uncapped
    // specific value is 1.3581: a cap of 1.3 wins and gives 1.3 * 1000 = 1300.
    auto capped = [&](Value cap) {
        ParcelCostInput p = percentRow;
        p.avSCCost = cap;
        return p;
    };
    // Several cases have numbers chosen so that a wrong order of steps shows. A cost of 0.125 on
    // an area of 2 is rounded to 0.13 first, and 0.13 / 2 = 0.065; the unrounded cost would give
    // 0.0625. An amount of 100 beside 10 percent adds only the amount: 1234.57 + 100 = 1334.57. A
    // minimum works on the corrected cost and carries over to the value per metre: 800 raised to
    // 1000 on an area of 400 gives 2.5.
    const std::vector<HandCase> cases{
        {"kind 4: cost and specific value rounded",
         kind4Page,
         fixedCost(0),
         {4, 100, 1234.5678},
         {{"Cost2", 1234.57}, {"SCCost2", 12.3457}, {"TotalCost", 1234.57}, {"TotalSCCost", 12.3457}}},
        {"kind 4 in the parcel list",
         parcelList,
         fixedCost(0),
         {4, 100, 1234.5678},
         {{"SCCost2", 12.3457}, {"Cost2", 1234.57}}},
        {"percentage on the rounded specific value",
         kind4Page,
         fixedCost(0),
         percentRow,
         {{"SCCost2", 1.2346}, {"ServitutCost", 1358.10}, {"ServitutSCCost", 1.3581}, {"ServitutCost2", 1358.10}}},
        {"percentage on the cost",
         kind4PageOnCost,
         fixedCost(0),
         percentRow,
         {{"ServitutCost", 1358.03}, {"ServitutSCCost", 1.3580}}},
        {"cap lower than the corrected value",
         kind4Page,
         fixedCost(0),
         capped(1.3),
         {{"ServitutSCCost2", 1.3}, {"ServitutCost2", 1300.00}, {"TotalCost", 1300.00}}},
        {"cap equal to the corrected value",
         kind4Page,
         fixedCost(0),
         capped(1.3581),
         {{"ServitutSCCost2", 1.3581}, {"ServitutCost2", 1358.10}}},
        {"capped cost raised to the fixed minimum",
         kind4Page,
         fixedCost(1500),
         capped(1.3),
         {{"ServitutCost2", 1300.00}, {"TotalCost", 1500.00}, {"TotalSCCost", 1.5}}},
        // The page compares the rounded cap (1.3581, not lower), the
        // statistics the stored one (1.35805, lower).
        {"page: rounded cap",
         kind4Page,
         fixedCost(0),
         capped(1.35805),
         {{"AvSCCost", 1.3581}, {"ServitutSCCost2", 1.3581}, {"ServitutCost2", 1358.10}}},
        {"statistics: stored cap",
         statistics,
         fixedCost(0),
         capped(1.35805),
         {{"ServitutSCCost2", 1.3581}, {"ServitutCost2", 1358.05}}},
        {"amount and percentage: only the amount",
         kind4Page,
         fixedCost(0),
         {4, 1000, 1234.5678, {}, 100, 10},
         {{"ServitutCost", 1334.57}, {"ServitutSCCost", 1.3346}}},
        {"no correction",
         parcelList,
         fixedCost(0),
         {4, 1000, 1234.5678, {}, 0, {}},
         {{"ServitutCost", 1234.57}, {"ServitutCost2", 1234.57}}},
        {"fixed minimum for any kind",
         parcelList,
         fixedCost(1000),
         {3, 400, {}, 2},
         {{"ServitutCost2", 800}, {"TotalCost", 1000}, {"TotalSCCost", 2.5}}},
        {"specific minimum",
         statistics,
         fixedSpecific(2.5),
         {3, 400, {}, 2},
         {{"TotalCost", 1000}, {"TotalSCCost", 2.5}}},
        {"scale: first band", parcelList, twoBands(), {2, 9999, 100}, {{"TotalCost", 1500}}},
        {"scale: second band, per hectare", parcelList, twoBands(), {2, 20000, 100}, {{"TotalCost", 600}}},
        {"scale: above every band", parcelList, twoBands(), {2, 60000, 100}, {{"TotalCost", 100}}},
        // A band holds the areas below its bound: exactly 1 ha is the second band, exactly 5 ha none.
        {"scale: exactly a band's bound", parcelList, twoBands(), {2, 10000, 100}, {{"TotalCost", 300}}},
        {"scale: exactly the last bound", parcelList, twoBands(), {2, 50000, 100}, {{"TotalCost", 100}}},
        {"list, kind 6 by specific value: negative cost of kind 2",
         parcelList,
         fixedSpecific(0),
         {2, 100, -5},
         {{"SCCost2", 0}, {"Cost2", -5}}},
        {"list, kind 6 by cost: negative cost of kind 2",
         parcelList,
         fixedCost(0),
         {2, 100, -5},
         {{"SCCost2", 0}, {"Cost2", 0}}},
        {"list: kind 6 by specific value",
         parcelList,
         fixedSpecific(0),
         {6, 1000, 5000, 3},
         {{"SCCost2", 3}, {"Cost2", 3000}}},
        {"list: kind 6 by cost", parcelList, fixedCost(0), {6, 1000, 5000, 3}, {{"SCCost2", 5}, {"Cost2", 5000}}},
        {"list: kind 2 with a specific value and no cost",
         parcelList,
         fixedCost(1000),
         {2, 1000, {}, 7},
         {{"SCCost2", none}, {"Cost2", none}, {"ServitutCost", none}, {"TotalCost", none}, {"TotalSCCost", none}}},
        {"list: kind 1 below the floor",
         parcelList,
         fixedCost(0),
         {1, 1000, {}, 0.0000005},
         {{"SCCost2", 0}, {"Cost2", 0}}},
        {"zero area: empty costs, stored values still shown",
         parcelList,
         fixedCost(1000),
         {4, 0, 5000, {}, {}, {}, 2, 7000},
         {{"AvSCCost", 2},
          {"CurCost", 7000},
          {"CurSCCost", none},
          {"SCCost2", none},
          {"Cost2", none},
          {"TotalCost", none},
          {"TotalSCCost", none}}},
        {"no area",
         kind4Page,
         twoBands(),
         {4, {}, 5000},
         {{"Cost2", none}, {"ServitutCost2", none}, {"TotalCost", none}}},
        {"current value per metre from the rounded value",
         kind4Page,
         fixedCost(0),
         {4, 3, 10, {}, {}, {}, {}, 1000.005},
         {{"CurCost", 1000.01}, {"CurSCCost", 333.3367}}},
        {"current value per metre from the stored value",
         kind2Page,
         fixedCost(0),
         {2, 3, 10, {}, {}, {}, {}, 1000.005},
         {{"CurCost", 1000.01}, {"CurSCCost", 333.335}}},
        {"halves rounded away from zero",
         kind4Page,
         fixedCost(0),
         {4, 2, 0.125},
         {{"Cost2", 0.13}, {"SCCost2", 0.065}}},
    };

    ChainDatabase db;
    for (const HandCase& k : cases) {
        SCOPED_TRACE(k.what);
        // The decimals of the specific value come first, those of the cost second.
        const CostChainSettings settings{4, 2, k.rule};
        // The cases share one database, so the previous parcel has to go before the next is
        // inserted under the same ID 1.
        db.exec("DELETE FROM Parcels");
        db.insert(1, k.parcel);
        const auto rows = selectChain(db, k.shape, settings);
        // Must stop the test on failure, because the next line dereferences the first row.
        ASSERT_EQ(rows.size(), 1u);
        const auto& sqlRow = rows.begin()->second;
        const ParcelCosts evaluated = EvaluateCostChain(k.shape, settings, k.parcel);
        for (const auto& [column, expected] : k.expected) {
            // Each side is held against the hand-worked value and not just against the other, so a
            // mistake made in both is found too.
            EXPECT_EQ(text(sqlRow.at(column)), text(expected)) << column << " (statement)";
            EXPECT_EQ(text(fieldOf(evaluated, column)), text(expected)) << column << " (evaluator)";
        }
    }
}

namespace {

// Random parcels: every kind, empty and zero values, negative and tiny
// amounts, values with more decimals than kept (ties among them).
class ParcelGenerator {
public:
    // A fixed seed repeats the same parcels from run to run. The standard does not fix the
    // algorithms of the distributions, so another standard library may produce different ones.
    explicit ParcelGenerator(unsigned seed) : rng_(seed) { }

    ParcelCostInput next()
    {
        ParcelCostInput p;
        // Each draw advances the one generator, so adding, removing or reordering draws changes
        // the values that come after, including the rules and settings drawn later in the test.
        if (!chance(0.04))
            p.calcNo = int(pick(1, 7));
        // The chances apply in turn: 4 percent empty, then 3 percent of the rest zero, then 2
        // percent of what remains negative, otherwise an area up to 20 ha.
        p.area = chance(0.04) ? Value() : chance(0.03) ? Value(0) : chance(0.02) ? Value(-50) : amount(1, 200000, 2);
        // An empty outer optional from special() means no special value, and the ordinary amount
        // is used. The argument of value_or is evaluated either way, so the generator advances by
        // the amount's draws even when they are discarded.
        p.cost = special().value_or(*amount(0, 5e6, 4));
        p.scCost = special().value_or(*amount(0, 3000, 5));
        p.servitut = chance(0.5) ? Value() : chance(0.4) ? Value(0) : amount(-20000, 20000, 2);
        p.servitutPercent = chance(0.4) ? Value() : chance(0.3) ? Value(0) : amount(-30, 50, 3);
        // A cap is given only beside a specific value. One in five equals it exactly, the others
        // lie between 0 and twice its size, so that both outcomes of the comparison occur. The max
        // with 1 keeps the upper limit above 0 when the specific value is zero or negative, as the
        // distribution needs low <= high.
        if (!chance(0.4) && p.scCost)
            p.avSCCost = chance(0.2) ? *p.scCost : *amount(0, 2 * std::max(*p.scCost, 1.0), 6);
        p.curCost = chance(0.2) ? Value() : amount(0, 5e6, 3);
        return p;
    }

    // Both ends are included: pick(1, 7) can return 1 and 7. The bounds are converted to whole
    // numbers, so fractions in them would be lost.
    double pick(double low, double high) { return std::uniform_int_distribution<long long>(low, high)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // A number with up to `decimals` decimals, read from its text the way a
    // typed value is stored.
    Value amount(double low, double high, int decimals)
    {
        // The number of decimals is drawn as well, so 12.3456 may become 12, 12.3 or 12.346. Going
        // through text gives the double nearest to the decimal number. The result is never empty,
        // which is why callers may dereference it directly.
        const double raw = std::uniform_real_distribution<double>(low, high)(rng_);
        return QString::number(raw, 'f', int(pick(0, decimals))).toDouble();
    }

private:
    // Two levels of optional: nullopt means nothing special was drawn, while a contained empty
    // Value means the field is to be empty. The four chances apply in turn and together give a
    // special value in about 17 percent of the calls.
    std::optional<Value> special()
    {
        if (chance(0.06))
            return Value();
        if (chance(0.04))
            return Value(0);
        // Positive, yet rounded to 0 at every number of decimals the test uses.
        if (chance(0.04))
            return Value(0.0000004);
        if (chance(0.04))
            return amount(-1000, -0.01, 2);
        return std::nullopt;
    }
    std::mt19937 rng_;
};

} // namespace

// The statement against the evaluator on random parcels, for every base,
// family and form of the statement under each minimum-cost rule.
TEST(CostChain, StatementAgreesWithEvaluatorOnRandomParcels)
{
    ChainDatabase db;
    ParcelGenerator gen(20261212);
    // Drawn once up front, because the same parcels are used twice: inserted into the table and
    // handed to the evaluator. Parcel i has the ID i + 1.
    const std::vector<ParcelCostInput> parcels = [&] {
        std::vector<ParcelCostInput> out;
        for (int i = 0; i < 300; ++i)
            out.push_back(gen.next());
        return out;
    }();
    // A single transaction spares SQLite a commit for each of the 300 inserts.
    db.exec("BEGIN");
    for (size_t i = 0; i < parcels.size(); ++i)
        db.insert(qint64(i + 1), parcels[i]);
    db.exec("COMMIT");

    // Choices 2 and 3 both take a scale of bands. The last bound of 12.5 ha lies below the largest
    // areas of 20 ha, so some parcels fall above every band.
    const std::vector<MinimumCostRule> rules{
        {0, *gen.amount(0, 50000, 2), 0, {}},
        {1, 0, *gen.amount(0, 30, 4), {}},
        {2, 0, 0, {{0.5, 2000, false}, {3, 700.25, true}, {12.5, 450, true}}},
        {3, 0, 0, {}}, // empty scale: no minimum
    };
    const CostBase bases[]{CostBase::ByKindFloored, CostBase::ByKind, CostBase::FromCost, CostBase::FromSpecific,
                           CostBase::FromSpecificFloored};
    int checked = 0;
    for (const MinimumCostRule& rule : rules) {
        // Drawn once per rule, so all shapes under a rule share the same decimals.
        const CostChainSettings settings{int(gen.pick(0, 5)), int(gen.pick(0, 4)), rule};
        for (const CostBase base : bases)
            for (const auto family : {CorrectionFamily::OnCost, CorrectionFamily::OnSpecificValue})
                for (int form = 0; form < 4; ++form) {
                    // Form 0 has the leading columns, form 1 also takes the current value per
                    // metre from the stored amount, form 2 has neither, and form 3 sets the last
                    // flag without the leading columns.
                    const CostChainShape shape{base, family, form < 2, form == 1, form == 3};
                    SCOPED_TRACE(testing::Message() << "rule " << rule.choice << ", base " << int(base) << ", family "
                                                    << int(family) << ", form " << form << ", decimals "
                                                    << settings.lenSCCost << "/" << settings.lenCost);
                    const auto rows = selectChain(db, shape, settings);
                    ASSERT_EQ(rows.size(), parcels.size());
                    for (size_t i = 0; i < parcels.size(); ++i) {
                        const ParcelCosts expected = EvaluateCostChain(shape, settings, parcels[i]);
                        const auto& row = rows.at(qint64(i + 1));
                        // The shape itself says which columns to expect; at() throws if the
                        // statement does not return one of them.
                        for (const QString& column : CostChainColumns(shape)) {
                            // The first difference ends the test, since one wrong formula would
                            // otherwise report thousands of lines.
                            ASSERT_EQ(text(row.at(column)), text(fieldOf(expected, column)))
                                << "parcel " << i + 1 << ", column " << column.toStdString();
                            ++checked;
                        }
                    }
                }
    }
    // Four rules, five bases, two families and four forms make 160 statements over 300 parcels, or
    // 48000 rows. The count fails the test if the loops or the column lists shrink so far that
    // little is compared.
    EXPECT_GT(checked, 100000);
}

// What a page adds to the statement: its own columns and joins, a condition on
// stored columns inside, and a condition and order on computed ones after it.
TEST(CostChain, StatementTakesCallerColumnsConditionsAndOrder)
{
    ChainDatabase db;
    db.exec("INSERT INTO Segments VALUES (1, '0101')");
    db.insert(1, {4, 100, 1000});
    db.insert(2, {4, 100, 3000});
    db.insert(3, {3, 100, {}, 20});
    db.insert(4, {3, 100, {}, 50});
    // Parcel 2 keeps KLADR '01' and has no segment. Its cost of 3000 would pass the outer
    // condition, so its absence from the result shows that the inner condition works.
    db.exec("UPDATE Parcels SET SegmentID = 1, KLADR = '02' WHERE ID <> 2");
    const CostChainSettings settings{4, 2, fixedCost(0)};
    const QString select = CostChainSelect(
        parcelList, settings,
        {QStringLiteral("Parcels.ID"), QStringLiteral("Parcels.KLADR"), QStringLiteral("Segments.SegmentNo AS Segment"),
         QStringLiteral("Parcels.Area * 2 AS \"Double area\""), QStringLiteral("Parcels.Cost AS Cost")},
        QStringLiteral("Parcels LEFT JOIN Segments ON Segments.ID = Parcels.SegmentID WHERE Parcels.KLADR LIKE '02%'"));

    // Of the parcels left, 1 costs 1000 and is dropped, 3 costs 100 * 20 = 2000 and just passes,
    // and 4 costs 100 * 50 = 5000. Descending order puts 4 before 3.
    SqlStatement st(db.h(), select + QStringLiteral(" WHERE TotalCost >= 2000 ORDER BY TotalCost DESC, ID"));
    QStringList names;
    for (int i = 0; i < st.columnCount(); ++i)
        names << st.columnName(i);
    // The caller's columns come first and in the order given, which the indexes 0 to 4 below rely
    // on.
    EXPECT_EQ(names, QStringList({"ID", "KLADR", "Segment", "Double area", "Cost"}) + CostChainColumns(parcelList));
    QList<qint64> ids;
    while (st.step()) {
        ids << st.int64(0);
        if (st.int64(0) == 4) {
            EXPECT_EQ(st.value(2).toString(), "0101");
            EXPECT_EQ(st.value(3).toDouble(), 200);
            EXPECT_TRUE(st.isNull(4)); // the caller's own Cost beside the computed columns
        }
    }
    EXPECT_EQ(ids, QList<qint64>({4, 3}));

    // Each caller column must have a definite name: a star is refused, and so is an expression
    // without AS, though the same kind of expression was accepted above under an alias.
    EXPECT_THROW(CostChainSelect(parcelList, settings, {QStringLiteral("Parcels.*")}, QStringLiteral("Parcels")),
                 std::invalid_argument);
    EXPECT_THROW(CostChainSelect(parcelList, settings, {QStringLiteral("Area * 2")}, QStringLiteral("Parcels")),
                 std::invalid_argument);
}

// The settings come from the project; kind 6 changes its base with TypeCost6.
TEST(CostChain, SettingsAndShapesOfTheStatements)
{
    ChainDatabase db;
    // TypeCost6 3 asks for the scale while MejCosts is still empty, so the read succeeds with no
    // bands and leaves a warning.
    db.exec("INSERT INTO ProjectData2 VALUES ('LenSCCost', '3'), ('LenCost', '1'), ('TypeCost6', '3')");
    QString warning;
    CostChainSettings settings = ReadCostChainSettings(db.db(), warning);
    EXPECT_EQ(settings.lenSCCost, 3);
    EXPECT_EQ(settings.lenCost, 1);
    EXPECT_EQ(warning, "Заполните таблицу \"Стоимость межевания\"!!!");
    EXPECT_TRUE(settings.rule.bands.empty());

    // Inserted with the upper band first; the bands must still come back by ascending bound,
    // because the nested conditions below take the first bound that exceeds the area.
    db.exec("INSERT INTO MejCosts (Ot, \"Do\", Cost, PerGa) VALUES (1, 5, 300, 1), (0, 1, 1500, 0)");
    settings = ReadCostChainSettings(db.db(), warning);
    EXPECT_EQ(warning, "");
    ASSERT_EQ(settings.rule.bands.size(), 2u);
    EXPECT_EQ(settings.rule.bands[0].upperHa, 1);
    // Bounds turn from hectares into square metres, 1 into 10000 and 5 into 50000. The comparison
    // is strict, so an area equal to a bound moves on to the next band, and past the last one the
    // cost stays as it is.
    EXPECT_EQ(TotalCostExpression(settings.rule, QStringLiteral("ServitutCost2")),
              "IIF(Area < 10000.000000, IIF(ServitutCost2 < 1500.000000, 1500.000000, ServitutCost2), "
              "IIF(Area < 50000.000000, IIF(ServitutCost2 < Area/10000.*300.000000, Area/10000.*300.000000, "
              "ServitutCost2), ServitutCost2))");

    db.exec("UPDATE ProjectData2 SET VarValue = '1' WHERE VarName = 'TypeCost6'");
    // A decimal comma is accepted: '0,75' is read as 0.75.
    db.exec("INSERT INTO ProjectData2 VALUES ('EnterSCCost6', '0,75')");
    settings = ReadCostChainSettings(db.db(), warning);
    EXPECT_TRUE(settings.kind6BySpecificValue());
    EXPECT_EQ(settings.rule.enterSCCost6, 0.75);
    EXPECT_EQ(CostChainShapeFor(CostChainUse::Kind6Page, settings).base, CostBase::FromSpecific);
    // The base of the kind 6 page follows the rule's choice in the settings passed in, with no new
    // read of the database.
    settings.rule.choice = 0;
    EXPECT_EQ(CostChainShapeFor(CostChainUse::Kind6Page, settings).base, CostBase::FromCost);

    const CostChainShape list = CostChainShapeFor(CostChainUse::ParcelList, settings);
    EXPECT_EQ(list.base, CostBase::ByKindFloored);
    EXPECT_EQ(list.family, CorrectionFamily::OnCost);
    EXPECT_TRUE(list.leadingColumns);
    const CostChainShape sums = CostChainShapeFor(CostChainUse::CorrectionSums, settings);
    EXPECT_EQ(sums.family, CorrectionFamily::OnCost);
    EXPECT_TRUE(sums.totalOverServitutCost);
    EXPECT_FALSE(sums.leadingColumns);
    EXPECT_EQ(CostChainColumns(sums).first(), "SCCost2");
    EXPECT_TRUE(CostChainShapeFor(CostChainUse::Kind2Page, settings).curSCCostFromStored);
    EXPECT_FALSE(CostChainShapeFor(CostChainUse::Kind4Page, settings).curSCCostFromStored);

    // With TypeCost6 at 1 this value is needed, so unreadable text is an error and not replaced by
    // a default.
    db.exec("UPDATE ProjectData2 SET VarValue = 'x' WHERE VarName = 'EnterSCCost6'");
    EXPECT_THROW(ReadCostChainSettings(db.db(), warning), DatabaseError);

    // Settings that cannot be read: no decimals, no minimum, and the pages say which.
    db.exec("UPDATE ProjectData2 SET VarValue = 'abc' WHERE VarName = 'LenCost'");
    // A number of decimals that is out of range counts as unreadable and becomes 0; it is not cut
    // down to some largest value.
    db.exec("UPDATE ProjectData2 SET VarValue = '400' WHERE VarName = 'LenSCCost'");
    db.exec("UPDATE ProjectData2 SET VarValue = '' WHERE VarName = 'TypeCost6'");
    settings = ReadCostChainSettings(db.db(), warning);
    EXPECT_EQ(settings.lenSCCost, 0);
    EXPECT_EQ(settings.lenCost, 0);
    // Choice -1 stands for no rule, so the expression passed in comes back unchanged. EnterSCCost6
    // still holds 'x', but without choice 1 it no longer makes the read throw.
    EXPECT_EQ(settings.rule.choice, -1);
    EXPECT_EQ(TotalCostExpression(settings.rule, QStringLiteral("ServitutCost2")), "ServitutCost2");
    EXPECT_EQ(warning, settings.settingsError);
    for (const char* name : {"\"LenSCCost\"", "\"LenCost\"", "\"TypeCost6\""})
        EXPECT_TRUE(warning.contains(QString::fromUtf8(name))) << warning.toStdString();
}
