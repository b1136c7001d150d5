/*
 * Computes the specific values of soil varieties unit by unit and stores them in ZorPochvy.
 * PrepareSoilValueRun turns the chosen land-use units, the project settings, subzones and prices
 * into a plan; SoilValueJob builds that plan afresh inside its write transaction and then works
 * through it. For each unit with soils, ComputeUnit derives yields, humus balances and crop
 * rotations, and WriteUnitResults stores them. The two share batchRow, which maps a soil to its
 * row in the optimisation batch, with -1 for a soil left out. Database work stays on the job's own
 * thread while a single pool thread calculates.
 */
#include "soil_valuation/driver/SoilValues.h"

#include "shell/Database.h"
#include "shell/ProjectSettings.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredResult.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilValuationData.h"
#include "soil_valuation/kind1/HumusBalance.h"
#include "soil_valuation/kind1/Kind1Loader.h"
#include "soil_valuation/kind1/Yields.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <algorithm>
#include <future>
#include <sqlite3.h>

namespace soilvalue {

using rotation::CropCount;
using rotation::RotationFieldCount;

// Picks up to four corrections out of one text, each introduced by its Cyrillic letter in either
// case and in any order. A letter that does not occur leaves its field at the default. "К10 с-5"
// gives potato 10 and sugarBeet -5.
ReturnCorrections ParseCalcCor(const QString& text)
{
    ReturnCorrections c;
    const QString t = text.toLower();
    if (t.isEmpty())
        return c;
    // The integer at the start of the text after the letter, as a standard
    // text-to-integer conversion reads it: blanks, a sign, digits.
    auto after = [&t](QChar letter, int* value) {
        const qsizetype p = t.indexOf(letter);
        // A letter that ends the text leaves its field untouched, while a letter followed by
        // something other than a number stores 0.
        if (p < 0 || p + 1 >= t.size())
            return;
        qsizetype i = p + 1;
        while (i < t.size() && t[i].isSpace())
            ++i;
        int sign = 1;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            sign = t[i++] == QLatin1Char('-') ? -1 : 1;
        long long n = 0;
        // The bound is tested before each digit is added, so n ends at 9999999 at most and fits an
        // int: 12345678 is read as 1234567.
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9') && n < 1000000)
            n = n * 10 + (t[i++].unicode() - '0');
        *value = static_cast<int>(sign * n);
    };
    after(QChar(0x043A), &c.potato); // к
    after(QChar(0x043B), &c.flax); // л
    after(QChar(0x0441), &c.sugarBeet); // с
    after(QChar(0x043F), &c.sunflower); // п
    return c;
}

// Both ends of the id range belong to it. ComputeUnit passes the result to the optimisation as
// ClassFlags, so the answer depends on the pochvaId numbering staying as it is.
bool SoilClassFlag(const kind1::SoilRow& soil)
{
    return soil.pochvaId >= 791 && soil.pochvaId <= 872;
}

// A single 3 or 4 among the soil's prizn values is enough. The value 5 is not a restriction here;
// SoilSuitability deals with it.
bool SoilRestrictionFlag(const kind1::SoilRow& soil)
{
    return std::any_of(soil.prizn.begin(), soil.prizn.end(), [](int f) { return f == 3 || f == 4; });
}

// Code 2 overrides the stored code when the id is above 930 or a 5 stands among the prizn values.
// Otherwise a stored 0 is read as 1. The result is therefore not 0 for a soil without a stored
// code, which matters because WriteUnitResults takes a use code of 0 as "not reached".
int SoilSuitability(const kind1::SoilRow& soil)
{
    if (soil.pochvaId > 930 || std::find(soil.prizn.begin(), soil.prizn.end(), 5) != soil.prizn.end())
        return 2;
    return soil.priznakPrigodnId == 0 ? 1 : soil.priznakPrigodnId;
}

// Flattens the subzones into arrays with one row of CropCount values per subzone, counted from
// zero: crop 3 of subzone 2 lies at index CropCount + 2. Returns an empty text on success, else
// the message for the user. The output is assigned only at the very end, so a refusal leaves it as
// it was.
QString BuildZoneArrays(const std::map<int, kind1::AgroZone>& zones, const PriceMatrix& prices, ZoneArrays* out)
{
    ZoneArrays a;
    a.count = static_cast<int>(zones.size());
    if (a.count == 0)
        return QStringLiteral("Заполните таблицу агроклиматических подзон!!!");
    // Soils find their subzone by its number: the numbers must be 1..z.
    int expected = 1;
    // The map yields its keys in ascending order, so one pass finds the first gap. With subzones
    // 1, 2 and 4 the loop stops at 4 while 3 is expected, and the message asks for numbers 1 to 3
    // and names 3 as absent.
    for (const auto& [no, zone] : zones) {
        if (no != expected)
            return QStringLiteral("Агроклиматические подзоны должны быть пронумерованы подряд от 1 до %1, "
                                  "а подзоны %2 в таблице нет. Исправьте нумерацию подзон.")
                .arg(QString::number(a.count), QString::number(expected));
        ++expected;
    }
    a.shares.assign(static_cast<size_t>(a.count) * CropCount, 0.0);
    a.prices.assign(static_cast<size_t>(a.count) * CropCount, 0.0);
    a.manurePrices.assign(static_cast<size_t>(a.count), 0.0);
    for (const auto& [no, zone] : zones) {
        const size_t s = static_cast<size_t>(no - 1);
        for (int j = 1; j <= 14; ++j)
            a.shares[s * CropCount + j - 1] = zone.vp[j];
        // Zero counts as not filled in and gets its own message, ahead of the check for negative
        // values.
        if (zone.cena1t == 0)
            return QStringLiteral("Введите данные в таблицу агроклиматических подзон (цена 1 т навоза)!!!");
        if (zone.g1t == 0)
            return QStringLiteral("Введите данные в таблицу агроклиматических подзон (гумус в 1 т навоза)!!!");
        if (zone.cena1t < 0 || zone.g1t < 0)
            return QStringLiteral("Исправьте данные в таблице агроклиматических подзон: в подзоне %1 "
                                  "отрицательное значение (%2): %3!!!")
                .arg(QString::number(no),
                     zone.cena1t < 0 ? QStringLiteral("цена 1 т навоза") : QStringLiteral("гумус в 1 т навоза"),
                     QString::number(zone.cena1t < 0 ? zone.cena1t : zone.g1t));
        // The price of a tonne of manure divided by the humus in that tonne gives the price of a
        // unit of humus: 300 / 50 = 6. A zero or negative divisor has been refused above.
        a.manurePrices[s] = zone.cena1t / zone.g1t;
        const auto* row = prices.zone(no);
        // The row is null for a subzone without prices, so this check must come before the loop
        // that dereferences it. Any detail in prices.error goes on a second line of the message.
        if (!prices.complete() || !row)
            return QStringLiteral("Не заданы цены на продукцию!!!")
                + (prices.error.isEmpty() ? QString() : QStringLiteral("\n") + prices.error);
        // Prices are copied for crops 1 to 13 only, one fewer than the shares above; the rest of
        // the row keeps the 0.0 it was filled with. A price of 0 is accepted, a negative one is
        // not.
        for (int crop = 1; crop <= 13; ++crop) {
            if ((*row)[crop] < 0)
                return QStringLiteral("Исправьте цены на продукцию: цена культуры %1 в подзоне %2 отрицательна (%3)!!!")
                    .arg(QString::number(crop), QString::number(no), QString::number((*row)[crop]));
            a.prices[s * CropCount + crop - 1] = (*row)[crop];
        }
    }
    *out = std::move(a);
    return {};
}

namespace {

// The query must return id, name, KLADR code and correction text in that order, as kUnitColumns
// selects them. The values are bound to the question marks by position. A query that cannot be
// prepared or executed throws DatabaseError instead of returning an empty list.
std::vector<RunUnit> ReadUnits(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DatabaseError(SqlErrorText(q.lastError()));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        throw DatabaseError(SqlErrorText(q.lastError()));
    std::vector<RunUnit> units;
    while (q.next())
        units.push_back(
            {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), ParseCalcCor(q.value(3).toString())});
    return units;
}

const QString kUnitColumns = QStringLiteral("SELECT ID, \"Name\", KLADR, CalcCor FROM Zors ");

} // namespace

// The pattern is bound as it stands, so the caller puts the LIKE wildcards into it. An empty
// pattern selects nothing and does not reach the database.
std::vector<RunUnit> UnitsOfArea(const QSqlDatabase& db, const QString& kladrLikePattern)
{
    if (kladrLikePattern.isEmpty())
        return {};
    return ReadUnits(db, kUnitColumns + QStringLiteral("WHERE KLADR LIKE ? ORDER BY \"Name\""), {kladrLikePattern});
}

// Sorting by the first eight characters of the KLADR code keeps the units of a district together,
// which the district numbering in PrepareSoilValueRun needs. The row with ID 0 is not taken as a
// unit.
std::vector<RunUnit> UnitsOfRegion(const QSqlDatabase& db)
{
    return ReadUnits(db, kUnitColumns + QStringLiteral("WHERE ID <> 0 ORDER BY substr(KLADR, 1, 8), \"Name\""), {});
}

// An empty list means that no unit has this id; currentPlan uses that to notice units deleted
// since they were chosen.
std::vector<RunUnit> OneUnit(const QSqlDatabase& db, int zorId)
{
    return ReadUnits(db, kUnitColumns + QStringLiteral("WHERE ID = ?"), {zorId});
}

// Looks for one soil variety with a negative area in the given units and returns a message naming
// it, or an empty text when there is none. One offender is enough to refuse the run, hence the
// LIMIT 1.
QString BadSoilArea(sqlite3* db, const std::vector<RunUnit>& units)
{
    if (units.empty())
        return {};
    QStringList ids;
    for (const RunUnit& u : units)
        ids << QString::number(u.zorId);
    // The left joins keep a soil variety in the result even if its register entry or its unit is
    // not found, so a bad area is still reported. The ids are integers, so they can be put into
    // the IN list as plain text.
    SqlStatement st(db, QStringLiteral("SELECT RegPochvy.Code, Zors.\"Name\", ZorPochvy.AgroZoneNo, ZorPochvy.Area "
                                       "FROM ZorPochvy LEFT JOIN RegPochvy ON RegPochvy.ID = ZorPochvy.RegPochvaID "
                                       "LEFT JOIN Zors ON Zors.ID = ZorPochvy.ZorID WHERE ZorPochvy.ZorID IN (%1) "
                                       "AND NUM(ZorPochvy.Area) < 0 LIMIT 1")
                                            .arg(ids.join(u',')));
    if (!st.step())
        return {};
    return QStringLiteral("Исправьте площадь почвы с кодом %1 (землепользование %2, подзона %3): "
                          "задано \"%4\", а площадь должна быть неотрицательным числом!!!")
        .arg(st.value(0).toString(), st.value(1).toString(), QString::number(st.value(2).toInt()),
             st.value(3).toString());
}

// Checks in turn the permission to change, the settings, the subzones with their prices and the
// soil areas, and returns the first refusal. The plan is assigned only after every check has
// passed. currentPlan calls this again inside the job, so a check added here also applies to data
// changed since the choice.
QString PrepareSoilValueRun(const QSqlDatabase& db, const Session& session, RunScope scope,
                            std::vector<RunUnit> units, int minFields, int maxFields, SoilValuePlan* plan)
{
    if (const QString refusal = ChangeRefusal(session, db); !refusal.isEmpty())
        return refusal;
    SoilValuePlan p;
    p.session = session;
    p.session.currentDataSet = nullptr; // nothing of the window thread goes with it
    p.projectPath = db.databaseName();
    p.scope = scope;
    p.settings.minFields = minFields;
    p.settings.maxFields = maxFields;
    // PP has no fallback and its absence refuses the run, whereas an absent KK counts as 0.
    const std::optional<double> pp = ReadProjectNumber(db, QStringLiteral("PP"));
    const std::optional<double> kk = ReadProjectNumber(db, QStringLiteral("KK"));
    if (!pp)
        return QStringLiteral("Прибыль предпринимателя (PP) не задана: расчет невозможен. "
                              "Задайте ее в свойствах проекта.");
    p.settings.PP = *pp;
    p.settings.KK = kk.value_or(0);
    const QString refused = rotation::ValidateRotationSettings(p.settings);
    if (!refused.isEmpty())
        return refused;
    const QString zones = BuildZoneArrays(kind1::LoadAgroZones(db), LoadPriceMatrix(SqliteHandle(db)), &p.zones);
    if (!zones.isEmpty())
        return zones;
    const QString areas = BadSoilArea(SqliteHandle(db), units);
    if (!areas.isEmpty())
        return areas;
    // A new district begins when the first eight characters of the code differ from those of the
    // unit before, so units must arrive grouped by district. The order A, A, B gives the indices
    // 0, 0, 1; the order A, B, A would count three districts.
    for (const RunUnit& u : units) {
        const QString district = u.kladr.left(8);
        if (p.districts.isEmpty() || p.districts.back() != district)
            p.districts << district;
        p.districtOfUnit.push_back(static_cast<int>(p.districts.size()) - 1);
    }
    p.units = std::move(units);
    *plan = std::move(p);
    return {};
}

// Calculates one unit without touching the database, which lets it run beside the job's database
// work. Earlier contents of the output are reset first. A rejected soil stays in u.soils with
// batchRow -1 and a line in u.rejected, so that WriteUnitResults can still clear its stored
// values. A failure of the optimisation itself is reported through batchOk and error.
void ComputeUnit(std::vector<kind1::SoilRow> soils, const kind1::CalcInputs& inputs, const ZoneArrays& zones,
                 const rotation::RotationSettings& settings, const rotation::BatchControl& control,
                 UnitComputation* out)
{
    UnitComputation& u = *out;
    u.soils = std::move(soils);
    u.rejected.clear();
    u.batchOk = true;
    u.error.clear();
    const int n = static_cast<int>(u.soils.size());
    kind1::YieldOptions options;
    options.dataProtocol = false;
    const kind1::YieldResults yields = kind1::CalculateYields(u.soils, inputs, options);
    const QStringList yieldErrors = yields.errors.lines();

    // The soils the optimisation takes: computed by the yield calculation,
    // with their humus balance.
    std::vector<kind1::HumusBalance> humus(n);
    u.batchRow.assign(n, -1);
    int accepted = 0;
    for (int r = 0; r < n; ++r) {
        const kind1::SoilRow& s = u.soils[r];
        QString why;
        if (!yields.computed[r]) {
            why = QStringLiteral("не рассчитана урожайность");
        } else {
            // The humus balance is worked out from the soil's yields, so it is attempted only when
            // those were computed. A failure of either step fills "why", and the soil is then left
            // out.
            humus[r] = kind1::CalculateHumusBalance(s, yields.YieldRow(r), inputs, true);
            if (!humus[r].ok())
                why = humus[r].message;
        }
        if (!why.isEmpty()) {
            u.rejected << QStringLiteral("Почва с кодом %1 (землепользование %2, подзона %3): %4; УПКСЗ не рассчитан.")
                              .arg(s.code, inputs.zorNames.value(s.zorId, QString::number(s.zorId)),
                                   QString::number(s.agroZoneNo), why);
            continue;
        }
        // Accepted soils are numbered without gaps. If the second of three is rejected, batchRow
        // becomes 0, -1, 1 and the batch has two rows.
        u.batchRow[r] = accepted++;
    }
    for (const QString& line : yieldErrors)
        u.rejected << line.trimmed();

    // The batch can be sized only now that the number of accepted soils is known, which is why the
    // soils are gone through a second time to fill it.
    rotation::CropRotationBatch& b = u.batch;
    b.Resize(zones.count, accepted);
    b.ZoneShares = zones.shares;
    b.ZonePrices = zones.prices;
    b.ManurePrices = zones.manurePrices;
    b.SoilCodes.assign(accepted, QString());
    for (int r = 0; r < n; ++r) {
        const int i = u.batchRow[r];
        if (i < 0)
            continue;
        const kind1::SoilRow& s = u.soils[r];
        const double* y = yields.YieldRow(r);
        for (int crop = 1; crop <= CropCount; ++crop) {
            b.Yields[i * CropCount + crop - 1] = y[crop];
            // The cost is linear in the yield: with a yield of 30, zu 2 and zv 100 it is 30 * 2 +
            // 100 = 160. The yields and coefficients are indexed from 1, the batch arrays from 0.
            b.Costs[i * CropCount + crop - 1] = y[crop] * s.zu[crop] + s.zv[crop];
        }
        for (int crop = 1; crop <= 14; ++crop)
            b.HumusItems[i * CropCount + crop - 1] = humus[r].CropBalance(crop);
        b.ZI[i] = s.zi;
        b.ZO[i] = s.zo;
        b.ClassFlags[i] = SoilClassFlag(s) ? 1 : 0;
        b.RestrictionFlags[i] = SoilRestrictionFlag(s) ? 1 : 0;
        b.UseCodes[i] = SoilSuitability(s);
        b.SoilZones[i] = s.agroZoneNo;
        b.SoilCodes[i] = s.code;
    }
    // With no soil accepted the optimisation is skipped and batchOk stays true. The unit then
    // still reaches the write-back, where its soils are cleared.
    if (accepted > 0)
        u.batchOk = rotation::CalculateCropRotations(b, settings, control, &u.error);
}

// Each soil ends in one of three ways: its results are stored, its result columns are set to NULL,
// or its row is left alone because the calculation did not reach it. The return value counts only
// the first kind. The list for soils without a usable value may be null.
int WriteUnitResults(sqlite3* db, const UnitComputation& unit, QStringList* unvalued)
{
    // The placeholders are filled by position, so the order built here must match the values list
    // below: use code, value, 14 crop shares, the rotation fields, and last the three columns that
    // identify the row.
    QString set = QStringLiteral("UPDATE ZorPochvy SET CalcPrigodn = ?, SCCost = ?");
    for (int j = 1; j <= 14; ++j)
        set += QStringLiteral(", VP%1 = ?").arg(j);
    for (int j = 1; j <= RotationFieldCount; ++j)
        set += QStringLiteral(", VY%1 = ?").arg(j);
    set += QStringLiteral(" WHERE ZorID = ? AND RegPochvaID = ? AND AgroZoneNo = ?");
    const rotation::CropRotationBatch& b = unit.batch;
    int written = 0;
    {
        Savepoint transaction(db); // within the run's, or one of its own
        SqlStatement st(db, set);
        for (size_t r = 0; r < unit.soils.size(); ++r) {
            const kind1::SoilRow& s = unit.soils[r];
            int i = unit.batchRow[r];
            if (i >= 0 && b.UseCodes[i] != 0) {
                // A value that is not a finite number is not stored. The soil is named in the
                // list, if there is one, and then treated as left out, so its old results are
                // cleared too.
                if (const std::optional<QString> column = NonFiniteResult({{"SCCost", b.SoilValues[i]}})) {
                    if (unvalued)
                        *unvalued << NonFiniteResultLine(
                            QStringLiteral("Почва с кодом %1 (подзона %2)").arg(s.code, QString::number(s.agroZoneNo)), *column);
                    i = -1;
                }
            }
            QVariantList values;
            if (i < 0) {
                // Left out: its value stays empty, not one of an earlier run.
                for (int k = 0; k < 2 + 14 + RotationFieldCount; ++k)
                    values << QVariant();
            } else {
                if (b.UseCodes[i] == 0)
                    continue; // not reached (cancelled): stays as stored
                values << b.UseCodes[i] << b.SoilValues[i];
                for (int j = 0; j < 14; ++j)
                    values << b.CropShares[i * CropCount + j];
                for (int j = 0; j < RotationFieldCount; ++j)
                    values << b.RotationCrops[i * RotationFieldCount + j];
                ++written;
            }
            values << s.zorId << s.regPochvaId << s.agroZoneNo;
            st.reset();
            st.bindAll(values);
            st.exec();
        }
        transaction.release();
    }
    return written;
}

// The base class is initialised before the members, so projectPath is read before the plan is
// moved from. A null progress is replaced by a private one, which lets run use it without a check.
SoilValueJob::SoilValueJob(SoilValuePlan plan, std::shared_ptr<SoilValueProgress> progress)
    : DatabaseJob(plan.projectPath), plan_(std::move(plan)),
      progress_(progress ? std::move(progress) : std::make_shared<SoilValueProgress>())
{ }

namespace {

// The plan of the units chosen as they stand now: each unit read again (one
// gone is named in the protocol), the settings, subzones, prices and soil
// areas checked again. Empty when it may run, else the message.
QString currentPlan(const QSqlDatabase& db, const SoilValuePlan& chosen, SoilValuePlan* plan, QStringList* protocol)
{
    std::vector<RunUnit> units;
    for (const RunUnit& listed : chosen.units) {
        // Rereading each unit by id picks up its present name, code and corrections, not those it
        // had when it was chosen.
        std::vector<RunUnit> now = OneUnit(db, listed.zorId);
        if (now.empty())
            *protocol << QStringLiteral("Землепользование «%1» удалено после того, как было выбрано: не рассчитано.")
                             .arg(listed.name);
        else
            units.push_back(std::move(now.front()));
    }
    const QString refusal = PrepareSoilValueRun(db, chosen.session, chosen.scope, std::move(units),
                                                chosen.settings.minFields, chosen.settings.maxFields, plan);
    // PrepareSoilValueRun does not receive the thread count, so it is carried over separately from
    // the chosen plan.
    plan->threads = chosen.threads;
    return refusal;
}

} // namespace

// Opens the transaction, renews the plan and hands over to run. The permission is tested before
// the transaction starts, and once more within it by PrepareSoilValueRun. Whether the run was
// refused, failed, cancelled or completed, the report travels back in result.value; an exception
// is the exception.
JobResult SoilValueJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    SoilValueReport report;
    JobResult result;
    if (const QString refusal = ChangeRefusal(plan_.session, db); !refusal.isEmpty()) {
        report.error = refusal;
        result = JobResult::Failed(refusal);
    } else {
        // Everything the run decides by is read in its write transaction,
        // which keeps the units written however the run ends.
        Savepoint transaction(SqliteHandle(db));
        SoilValuePlan plan;
        const QString refused = currentPlan(db, plan_, &plan, &report.protocol);
        if (!refused.isEmpty()) {
            report.error = refused;
            result = JobResult::Failed(refused);
        } else {
            // run works from plan_, so the renewed plan must be in place first. The unit indices
            // in the report then refer to this plan, not to the list originally chosen.
            plan_ = std::move(plan);
            try {
                result = run(db, feedback, report);
            } catch (...) {
                // An exception would bypass the release below, so it is done here before the
                // exception goes on.
                transaction.release();
                throw;
            }
        }
        transaction.release();
    }
    result.value = QVariant::fromValue(report);
    return result;
}

// Up to three units are in hand at once: "written" has been calculated and waits for its
// write-back, "current" is being calculated, and "next" holds the soils read ahead. With units 1,
// 2 and 3, unit 1 is written and unit 3 is read while unit 2 is calculated.
JobResult SoilValueJob::run(QSqlDatabase& db, Feedback& feedback, SoilValueReport& report)
{
    SoilValueProgress& progress = *progress_;
    const kind1::CalcInputs inputs = kind1::LoadCalcInputs(db);
    report.protocol << inputs.notNumbers;
    rotation::RotationCache cache; // programmes repeat across the units of a district or region
    // This holds pointers to the cache, the progress and the cancel flag, so they must outlive
    // each calculation. The pool below has one thread, so two units do not use the cache at the
    // same time.
    rotation::BatchControl control;
    control.cancel = feedback.CancelFlag();
    control.currentSoilNo = &progress.soilNo;
    control.cache = &cache;
    control.threads = plan_.threads;
    sqlite3* handle = SqliteHandle(db);
    const int unitCount = static_cast<int>(plan_.units.size());

    // A unit is computed on a thread of this run while this thread writes the
    // unit before it back and reads the unit after it, so that the database
    // work hides behind the calculation. The order of the units, of their
    // write-backs and the effect of a cancel are those of a plain loop.
    QThreadPool calculator;
    calculator.setMaxThreadCount(1);
    // Loading adds lines to report.protocol. That is possible during a calculation because
    // ComputeUnit does not touch the report; its own lines wait in the Pending until it has
    // finished.
    auto load = [&](int k) {
        return kind1::LoadSoilRows(db, kind1::SoilSelection::Unit(plan_.units[k].zorId), &report.protocol);
    };
    struct Pending {
        int k = -1;
        UnitComputation computed;
    };
    std::unique_ptr<Pending> written; // computed, waiting for its write-back
    // Writes a computed unit; false with the report's error on failure.
    auto store = [&](Pending& p, size_t outcome) -> bool {
        // p.k is the index in the plan, while "outcome" is the index in report.units. They differ
        // once a unit without soils has been passed over: if unit 0 is empty, unit 1 has outcome
        // 0.
        const RunUnit& unit = plan_.units[p.k];
        try {
            QStringList unvalued;
            report.units[outcome].written = WriteUnitResults(handle, p.computed, &unvalued);
            for (const QString& line : unvalued)
                report.protocol << QStringLiteral("Землепользование «%1»: %2").arg(unit.name, line);
        } catch (const DatabaseError& e) {
            report.error = QStringLiteral("Землепользование «%1»: результаты расчета не записаны, изменения "
                                          "отменены.\n%2")
                               .arg(unit.name, e.text);
            report.failedUnit = p.k;
            return false;
        }
        for (const QString& line : p.computed.rejected)
            feedback.AddProtocolLine(line);
        return true;
    };
    size_t writtenOutcome = 0;
    // Succeeds when nothing is waiting. The waiting unit is dropped even if storing it failed, so
    // it is not written a second time.
    auto flush = [&]() -> bool {
        if (!written)
            return true;
        const bool ok = store(*written, writtenOutcome);
        written.reset();
        return ok;
    };

    int k = 0;
    std::vector<kind1::SoilRow> next = unitCount > 0 ? load(0) : std::vector<kind1::SoilRow>{};
    for (; k < unitCount; ++k) {
        if (feedback.IsCanceled()) {
            report.cancelled = true;
            break;
        }
        const RunUnit& unit = plan_.units[k];
        std::vector<kind1::SoilRow> soils = std::move(next);
        next.clear();
        feedback.SetStatus(unit.name);
        feedback.SetProgress(k, unitCount);
        // A unit without soils must still read the unit after it. Otherwise "next" would stay
        // empty and the following unit would also look as if it had no soils.
        if (soils.empty()) { // nothing to compute, nothing logged
            if (!flush())
                return JobResult::Failed(report.error);
            if (k + 1 < unitCount)
                next = load(k + 1);
            continue;
        }
        progress.unitNo = k + 1;
        progress.districtNo = plan_.districtOfUnit.empty() ? 1 : plan_.districtOfUnit[k] + 1;
        progress.soilNo = 0;
        progress.soilCount = static_cast<int>(soils.size());
        UnitOutcome outcome;
        outcome.zorId = unit.zorId;
        outcome.name = unit.name;
        outcome.soils = static_cast<int>(soils.size());
        outcome.start = NowTDateTime();
        // The corrections belong to this unit alone, so they are applied to a copy and do not
        // carry over to the next one.
        rotation::RotationSettings settings = plan_.settings;
        rotation::SetReturnCorrections(settings, unit.corrections.potato, unit.corrections.flax,
                                       unit.corrections.sugarBeet, unit.corrections.sunflower);
        auto current = std::make_unique<Pending>();
        current->k = k;
        std::promise<void> done;
        std::future<void> computed = done.get_future();
        // Apart from the soils, the task refers to locals of this iteration. The iteration must
        // therefore not be left, by return or by exception, before computed.get() has waited for
        // the task.
        calculator.start([&, soils = std::move(soils)]() mutable {
            try {
                ComputeUnit(std::move(soils), inputs, plan_.zones, settings, control, &current->computed);
                done.set_value();
            } catch (...) {
                // The promise carries the exception to this thread, where computed.get() throws it
                // again.
                done.set_exception(std::current_exception());
            }
        });
        // Meanwhile: the unit before is written and the unit after is read.
        bool stored = true;
        std::exception_ptr readFailure;
        try {
            // Reading ahead is pointless once a write has failed, since the run ends right after
            // the calculation returns.
            stored = flush();
            if (stored && k + 1 < unitCount)
                next = load(k + 1);
        } catch (...) {
            readFailure = std::current_exception(); // thrown once the calculation has returned
        }
        // Waits for the task as well. An exception from the calculation comes first, then a failed
        // write-back, then a failed read.
        computed.get(); // rethrows what the calculation threw
        if (!stored)
            return JobResult::Failed(report.error);
        if (readFailure)
            std::rethrow_exception(readFailure);
        // The time is taken after both the calculation and the database work beside it, so the
        // span covers whichever lasted longer.
        outcome.end = NowTDateTime();
        report.units.push_back(outcome);
        for (const QString& line : current->computed.rejected)
            report.protocol << line;
        report.protocol << current->computed.batch.Protocol;
        // A failed unit is not handed on to "written", so none of its results are stored. The
        // units before it have already been written by the flush above, and its own outcome
        // remains in the report.
        if (!current->computed.batchOk) {
            report.error = QStringLiteral("Землепользование «%1»: %2").arg(unit.name, current->computed.error);
            report.failedUnit = k;
            return JobResult::Failed(report.error);
        }
        // The unit becomes the waiting one and is stored during the next pass, or after the loop
        // if it is the last. Its outcome was just appended, hence size() - 1.
        written = std::move(current);
        writtenOutcome = report.units.size() - 1;
        // After a cancel during the calculation, this unit is still written by the flush below;
        // soils that were not reached keep their stored values.
        if (feedback.IsCanceled()) {
            report.cancelled = true;
            break;
        }
    }
    // The unit calculated last is still waiting here, whether the loop ran to its end or was
    // cancelled.
    if (!flush())
        return JobResult::Failed(report.error);
    feedback.SetProgress(unitCount, unitCount);
    return report.cancelled ? JobResult::Canceled() : JobResult::Done();
}

// Records one history operation for each unit outcome, with that unit's own start and end. Units
// without soils have no outcome and so leave no record. The page's object name is passed only if
// the current operation does not name an object already.
void FinishSoilValueRun(Tdm& module, const SoilValueReport& report)
{
    BASE_OPERATION& operation = module.session().currentOperation;
    // The run belongs to the calculation view of the soil varieties page.
    const QString object = operation.ObjectName.isEmpty() ? QStringLiteral("aZorPochvyUPKS") : QString();
    for (const UnitOutcome& u : report.units)
        operation.Finish(object, HistoryOp::CalcSpecificCost, u.end, u.start, 1);
}

// Puts the error first, then the notice of a cancel, then the protocol lines. Parts that do not
// apply are left out, so a run with nothing to report gives an empty text.
QString SoilValueRunMessage(const SoilValueReport& report)
{
    QStringList lines;
    if (!report.error.isEmpty())
        lines << report.error;
    if (report.cancelled)
        lines << QStringLiteral("Расчет УПКСЗ прерван пользователем: записаны только рассчитанные почвенные "
                                "разности, остальные сохранили прежние значения.");
    lines << report.protocol;
    return lines.join(QLatin1Char('\n'));
}

} // namespace soilvalue
