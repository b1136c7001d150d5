#include "parcels/kind1/Kind1Valuation.h"

#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/Session.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredResult.h"
#include "shell/kladr/KladrCodes.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <vector>

namespace {

// Hectares to square metres.
constexpr double kPerSquareMetre = 0.0001;

// The sums over a set of soil varieties. The mean is taken as the sum of
// each value times its share of the area, the area summed scaled down by
// 2^32 (exact): no product or sum of finite figures overflows, and the mean
// lies between the values it averages.
struct SoilSums {
    qint64 varieties = 0;
    qint64 notValued = 0;
    double weightedMean = 0; // SUM(Area / total area * SCCost)
    long double area = 0; // SUM(Area)
};

SoilSums soilSums(sqlite3* db, const QString& where, const QVariantList& values)
{
    SqlStatement st(db, QStringLiteral("WITH v AS (SELECT NUM(Area) / 4294967296.0 AS Share, SCCost FROM ZorPochvy%1), "
                                       "t AS (SELECT TOTAL(Share) AS Whole FROM v) "
                                       "SELECT COUNT(*), SUM(CASE WHEN NUM(SCCost) IS NULL OR NUM(SCCost) = 0 THEN 1 "
                                       "ELSE 0 END), TOTAL(Share / NULLIF(t.Whole, 0) * NUM(SCCost)), t.Whole FROM v, t")
                            .arg(where));
    st.bindAll(values);
    SoilSums s;
    if (st.step()) {
        s.varieties = st.int64(0);
        s.notValued = st.int64(1);
        s.weightedMean = st.number(2).value_or(std::numeric_limits<double>::infinity());
        s.area = static_cast<long double>(st.number(3).value_or(0)) * 4294967296.0L;
    }
    return s;
}

// The mean of valued varieties with an area, per square metre, with the six
// decimals it is stored with; refused with the scope's messages otherwise.
double meanOf(const SoilSums& s, Kind1Scope scope)
{
    if (s.notValued > 0)
        throw DatabaseError(Kind1NotCalculatedMessage(scope));
    if (!(s.area > 0)) {
        const char* where = scope == Kind1Scope::Unit ? "землепользования"
            : scope == Kind1Scope::District           ? "района"
                                                      : "региона";
        throw DatabaseError(QStringLiteral("Площадь почв %1 равна нулю: средний УПКС не может быть рассчитан.")
                                .arg(QString::fromUtf8(where)));
    }
    const double mean = s.weightedMean * kPerSquareMetre;
    // A value that is no finite number goes on as an infinity: the write
    // leaves the parcels without a value and names them.
    return std::isfinite(mean) ? RoundHalfAway(mean, 6) : std::numeric_limits<double>::infinity();
}


// A parcel's area the value can be multiplied by: a number of at least
// 0.0001 m2 (the least the parcel list accepts), not infinite. Text, an empty
// cell, zero and negative areas are none.
const QString kUsableArea = QStringLiteral("(typeof(Parcels.Area) IN ('integer', 'real') AND Parcels.Area >= 0.0001 "
                                           "AND Parcels.Area <= 1.7976931348623157e308)");

// What a write left: the parcels without a usable area are counted; those
// whose value would come out as no finite number get none and are named.
struct WriteCheck {
    int withoutArea = 0;
    QStringList unvalued;
};

// The parcels a write gave no value, told by its statement row by row:
// kind1_unwritten(ID, usable area, finite specific cost).
struct Unwritten {
    int withoutArea = 0;
    std::vector<std::pair<qint64, bool>> notFinite; // parcel, whether its specific cost was finite
};

void noteUnwritten(sqlite3_context* context, int, sqlite3_value** args)
{
    auto* unwritten = static_cast<Unwritten*>(sqlite3_user_data(context));
    if (sqlite3_value_int(args[1]) == 0)
        ++unwritten->withoutArea;
    else
        unwritten->notFinite.emplace_back(sqlite3_value_int64(args[0]), sqlite3_value_int(args[2]) != 0);
    sqlite3_result_null(context);
}

// Writes the value (an SQL expression) as the specific cost of the parcels
// the rest of the statement selects and the value times the area as their
// cost, in one pass: a parcel without a usable area, or whose values would
// not be finite numbers, gets none and is told by the statement itself as it
// is written. Returns the parcels written.
int writeValues(sqlite3* db, const QString& value, const QString& rest, const QVariantList& binds, WriteCheck& check)
{
    static const QString largest = QStringLiteral("1.7976931348623157e308");
    const QString product = QStringLiteral("(%1) * Parcels.Area").arg(value);
    const QString valued = QStringLiteral("%1 AND abs(%2) <= %3").arg(kUsableArea, product, largest);
    const QString sql
        = QStringLiteral("UPDATE Parcels SET SCCost = CASE WHEN %1 THEN %2 ELSE kind1_unwritten(Parcels.ID, %3, "
                         "abs(%2) <= %4) END, Cost = CASE WHEN %1 THEN %5 END")
              .arg(valued, value, kUsableArea, largest, product)
        + rest;
    Unwritten unwritten;
    sqlite3_create_function(db, "kind1_unwritten", 3, SQLITE_UTF8 | SQLITE_DIRECTONLY, &unwritten, noteUnwritten,
                            nullptr, nullptr);
    struct Unregister {
        sqlite3* db;
        ~Unregister() { sqlite3_create_function(db, "kind1_unwritten", 3, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr); }
    } unregister{db};
    const int written = ExecSql(db, sql, binds);
    check.withoutArea = unwritten.withoutArea;
    std::sort(unwritten.notFinite.begin(), unwritten.notFinite.end());
    for (const auto& [id, finiteSpecificCost] : unwritten.notFinite)
        check.unvalued << NonFiniteResultLine(
            QStringLiteral("Участок ")
                + QueryValue(db, QStringLiteral("SELECT CadastralNo FROM Parcels WHERE ID = ?"), {id}).toString(),
            finiteSpecificCost ? QStringLiteral("Cost") : QStringLiteral("SCCost"));
    return written;
}

const QString kUnitParcels = QStringLiteral(" WHERE ID IN (SELECT ParcelID FROM Type1 WHERE ZorID = ?2)");

QString unitName(sqlite3* db, qint64 zorId)
{
    return QueryValue(db, QStringLiteral("SELECT Name FROM Zors WHERE ID = ?"), {zorId}).toString();
}

} // namespace

QString Kind1WithoutAreaMessage(int parcels)
{
    return QStringLiteral("Участков без площади (не задана, не число, ноль или меньше): %1. "
                          "УПКС и КС им не присвоены.")
        .arg(parcels);
}

QString Kind1NotCalculatedMessage(Kind1Scope scope)
{
    switch (scope) {
    case Kind1Scope::Unit:
        return QStringLiteral("Не рассчитаны УПКС по всем почвам землепользования!!!");
    case Kind1Scope::District:
        return QStringLiteral("Не рассчитаны УПКС по всем почвам района!!!");
    case Kind1Scope::Region:
        break;
    }
    return QStringLiteral("Не рассчитаны УПКС по всем почвам региона!!!");
}

void Kind1Valuation::ResetCaches()
{
    cachedZorKLADR_.clear();
    cachedDistrictValue_.reset();
    cachedRegionValue_.reset();
}

double Kind1Valuation::areaMean(const QString& pattern)
{
    ++fallbackMeans_;
    return meanOf(soilSums(db_, QStringLiteral(" WHERE ZorID IN (SELECT ID FROM Zors WHERE KLADR LIKE ?)"), {pattern}),
                  Kind1Scope::District);
}

double Kind1Valuation::regionMean()
{
    ++fallbackMeans_;
    const SoilSums s = soilSums(db_, QString(), {});
    if (s.varieties == 0)
        throw DatabaseError(QStringLiteral("В проекте нет почв землепользований: УПКС не может быть рассчитан."));
    return meanOf(s, Kind1Scope::Region);
}

double Kind1Valuation::UnitValue(qint64 zorId)
{
    const SoilSums own = soilSums(db_, QStringLiteral(" WHERE ZorID = ?"), {zorId});
    if (own.varieties > 0)
        return meanOf(own, Kind1Scope::Unit);
    // No varieties: the unit's area, then the region.
    const QString code = QueryValue(db_, QStringLiteral("SELECT KLADR FROM Zors WHERE ID = ?"), {zorId}).toString();
    if (cachedDistrictValue_ && code == cachedZorKLADR_)
        return *cachedDistrictValue_;
    const QString pattern = KLADRToLikePattern(code);
    const qint64 inArea = pattern.isEmpty() ? 0
                                            : QueryValue(db_,
                                                         QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID IN "
                                                                        "(SELECT ID FROM Zors WHERE KLADR LIKE ?)"),
                                                         {pattern})
                                                  .toLongLong();
    if (inArea > 0) {
        const double value = areaMean(pattern);
        cachedDistrictValue_ = value;
        cachedZorKLADR_ = code;
        return value;
    }
    if (!cachedRegionValue_)
        cachedRegionValue_ = regionMean();
    return *cachedRegionValue_;
}

int Kind1Valuation::ValueUnit(qint64 zorId, int* withoutArea, QStringList* unvalued)
{
    const double value = UnitValue(zorId);
    Savepoint transaction(db_);
    WriteCheck check;
    const int written = writeValues(db_, QStringLiteral("?1"), kUnitParcels, {value, zorId}, check);
    if (withoutArea)
        *withoutArea = check.withoutArea;
    if (unvalued)
        *unvalued << check.unvalued;
    transaction.release();
    return written;
}

std::vector<Kind1Unit> Kind1AreaUnits(sqlite3* db, const QString& likePattern)
{
    std::vector<Kind1Unit> units;
    if (likePattern.isEmpty())
        return units;
    SqlStatement st(db, QStringLiteral("SELECT ID, Name FROM Zors WHERE KLADR LIKE ? ORDER BY Name"));
    st.bind(1, likePattern);
    while (st.step())
        units.push_back({st.int64(0), st.value(1).toString()});
    return units;
}

std::vector<Kind1Unit> Kind1RegionUnits(sqlite3* db, const QStringList& areaCodes)
{
    std::vector<Kind1Unit> units;
    QSet<qint64> taken;
    auto take = [&](const std::vector<Kind1Unit>& more) {
        for (const Kind1Unit& u : more)
            if (!taken.contains(u.id)) {
                taken.insert(u.id);
                units.push_back(u);
            }
    };
    for (const QString& code : areaCodes)
        take(Kind1AreaUnits(db, KLADRToLikePattern(code)));
    std::vector<Kind1Unit> all;
    SqlStatement st(db, QStringLiteral("SELECT ID, Name FROM Zors ORDER BY Name, ID"));
    while (st.step())
        all.push_back({st.int64(0), st.value(1).toString()});
    take(all);
    return units;
}

bool AllSoilsCalculated(sqlite3* db, qint64 zorId)
{
    QString sql = QStringLiteral("SELECT COUNT(ZorID) FROM ZorPochvy WHERE (NUM(SCCost) IS NULL OR SCCost = 0)");
    QVariantList values;
    if (zorId != -1) {
        sql += QStringLiteral(" AND ZorID = ?");
        values << zorId;
    }
    return QueryValue(db, sql, values).toLongLong() == 0;
}

int FirstUnitNotCalculated(sqlite3* db, const std::vector<Kind1Unit>& units)
{
    for (size_t i = 0; i < units.size(); ++i)
        if (!AllSoilsCalculated(db, units[i].id))
            return int(i);
    return -1;
}

Kind1RunOutcome
ValueKind1Units(const Session& session, sqlite3* db, const std::vector<Kind1Unit>& units, Feedback* feedback,
                const std::function<void(const Kind1Unit& unit, TDateTime start, TDateTime end)>& onValued)
{
    Kind1RunOutcome out;
    out.error = ChangeRefusal(session, db);
    if (!out.error.isEmpty())
        return out;
    // The values are read and the parcels written in one write transaction:
    // no other copy's commit comes between.
    Savepoint transaction(db);
    Kind1Valuation valuation(db);
    const TDateTime start = NowTDateTime();
    // The values first, unit by unit, up to a unit that cannot be valued or
    // a cancel; then the parcels of every unit valued, in one transaction.
    struct Valued {
        const Kind1Unit* unit;
        double value;
    };
    std::vector<Valued> valued;
    const int total = int(units.size());
    for (int i = 0; i < total; ++i) {
        const Kind1Unit& unit = units[size_t(i)];
        if (feedback) {
            if (feedback->IsCanceled()) {
                out.canceled = true;
                break;
            }
            feedback->SetProgress(i, total);
            feedback->SetStatus(
                QStringLiteral("%1 (Всего %2): %3").arg(QString::number(i + 1), QString::number(total), unit.name));
        }
        try {
            valued.push_back({&unit, valuation.UnitValue(unit.id)});
        } catch (const DatabaseError& e) {
            const QString name = unit.name.isEmpty() ? unitName(db, unit.id) : unit.name;
            out.error = total == 1
                ? e.text
                : QStringLiteral("Расчет остановлен на землепользовании \"%1\" (%2 из %3): %4\n"
                                 "Землепользования, рассчитанные до него (%5), сохранены.")
                      .arg(name, QString::number(i + 1), QString::number(total), e.text, QString::number(i));
            break;
        }
    }
    // A cancel while the last unit was valued ends the run as one before it.
    if (feedback && feedback->IsCanceled())
        out.canceled = true;
    if (valued.empty())
        return out;
    if (feedback)
        feedback->SetStatus(QStringLiteral("Запись УПКС и КС участков..."));
    {
        if (valued.size() == 1) {
            // One unit: its parcels through the index.
            WriteCheck check;
            out.parcels = writeValues(db, QStringLiteral("?1"), kUnitParcels, {valued[0].value, valued[0].unit->id}, check);
            out.withoutArea = check.withoutArea;
            out.unvalued = check.unvalued;
        } else {
            // Many: the parcels in their stored order, so that each page of
            // the table is written once.
            ExecSql(db,
                    QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS Kind1Values "
                                   "(ZorID INTEGER PRIMARY KEY, Value REAL NOT NULL)"));
            ExecSql(db, QStringLiteral("DELETE FROM temp.Kind1Values"));
            StatementCache cache(db);
            for (const Valued& v : valued)
                ExecSql(&cache, db,
                        QStringLiteral("INSERT OR REPLACE INTO temp.Kind1Values (ZorID, Value) VALUES (?, ?)"),
                        {v.unit->id, v.value});
            WriteCheck check;
            out.parcels = writeValues(
                db, QStringLiteral("v.Value"),
                QStringLiteral(" FROM (SELECT Type1.ParcelID AS ParcelID, Kind1Values.Value AS Value "
                               "FROM Type1 CROSS JOIN temp.Kind1Values ON Kind1Values.ZorID = Type1.ZorID) AS v "
                               "WHERE Parcels.ID = v.ParcelID"),
                {}, check);
            out.withoutArea = check.withoutArea;
            out.unvalued = check.unvalued;
            ExecSql(db, QStringLiteral("DELETE FROM temp.Kind1Values"));
        }
        transaction.release();
    }
    out.valued = int(valued.size());
    const TDateTime end = NowTDateTime();
    if (onValued)
        for (const Valued& v : valued)
            onValued(*v.unit, start, end);
    if (feedback && !out.canceled && out.error.isEmpty())
        feedback->SetProgress(total, total);
    return out;
}

QString Kind1CanceledMessage(int valued, const QStringList& notes)
{
    const QString head = valued > 0
        ? QStringLiteral("Расчет прерван. Землепользования, рассчитанные до отмены (%1), сохранены.").arg(valued)
        : QStringLiteral("Расчет прерван. Ничего не изменено.");
    return (QStringList{head} + notes).join(u'\n');
}

namespace {

// The units of a request as they stand, and a line for each unit the window
// listed that is gone.
std::vector<Kind1Unit> requestedUnits(sqlite3* db, const Kind1Request& request, QStringList& gone)
{
    std::vector<Kind1Unit> units;
    if (request.scope == Kind1Scope::Unit) {
        for (const Kind1Unit& u : request.listed)
            if (!QueryValue(db, QStringLiteral("SELECT 1 FROM Zors WHERE ID = ?"), {u.id}).isNull())
                units.push_back(u);
    } else {
        units = request.scope == Kind1Scope::District ? Kind1AreaUnits(db, request.likePattern)
                                                       : Kind1RegionUnits(db, request.areaCodes);
    }
    for (const Kind1Unit& u : request.listed)
        if (std::none_of(units.begin(), units.end(), [&u](const Kind1Unit& v) { return v.id == u.id; }))
            gone << QStringLiteral("Землепользование \"%1\" удалено или перенесено после того, как было показано: "
                                   "не рассчитано.")
                        .arg(u.name);
    return units;
}

} // namespace

JobResult Kind1ValuationJob::RunOn(QSqlDatabase& db, Feedback& feedback)
{
    sqlite3* h = SqliteHandle(db);
    if (const QString refusal = ChangeRefusal(session_, h); !refusal.isEmpty())
        return JobResult::Failed(refusal);
    // The units and their soils are read in the run's write transaction.
    Savepoint transaction(h);
    QStringList gone;
    const std::vector<Kind1Unit> units = requestedUnits(h, request_, gone);
    if (units.empty()) // nothing to value: the units listed are gone, or there are none
        return gone.isEmpty() ? JobResult::Done(QString()) : JobResult::Failed(gone.join(u'\n'));
    const bool soilsValued = request_.scope == Kind1Scope::Region ? AllSoilsCalculated(h, -1)
                                                                   : FirstUnitNotCalculated(h, units) < 0;
    if (!soilsValued)
        return JobResult::Failed(Kind1NotCalculatedMessage(request_.scope));
    std::vector<JobHistoryRow> history;
    const Kind1RunOutcome run = ValueKind1Units(
        session_, h, units, &feedback, [&history](const Kind1Unit&, TDateTime s, TDateTime e) {
            history.push_back({QString(), HistoryOp::CalcSpecificCost, s, e, 1});
        });
    transaction.release();
    QStringList notes = gone + run.unvalued;
    if (run.withoutArea > 0)
        notes << Kind1WithoutAreaMessage(run.withoutArea);
    const QString told = notes.join(u'\n');
    JobResult result = !run.error.isEmpty() ? JobResult::Failed(told.isEmpty() ? run.error : run.error + u'\n' + told)
        : run.canceled                      ? JobResult::Canceled(Kind1CanceledMessage(run.valued, notes))
                                            : JobResult::Done(told);
    result.history = std::move(history);
    return result;
}
