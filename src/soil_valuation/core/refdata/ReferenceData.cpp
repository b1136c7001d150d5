/*
 * Checks, plans and carries out changes to the soil reference tables in the project's SQLite
 * database, and builds the filter texts and the price matrix read from them. The data-changing
 * commands share one path: the rights check first, then any rule that yields a refusal text, then
 * the questions, and last `runChange`, which does the writing. Nothing is written before
 * `runChange`, so leaving earlier needs no undo. A default result, neither done nor refused, means
 * that the user declined a question.
 */
#include "soil_valuation/refdata/ReferenceData.h"

#include "platform/NumberFormat.h"
#include "shell/Database.h"
#include "shell/data/ChangeHistory.h"
#include "shell/data/Confirmations.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilValuationData.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// The history row, the savepoint and the pending dependent-results deletion
// around one change; a database error becomes the result's message.
RefCommandResult runChange(Tdm& module, const QString& operationName, const std::function<int(sqlite3* db)>& change)
{
    // The change's return value becomes `count`, which also goes into the history row. It is
    // assigned inside the lambda, so it is set by the time `Finish` reads it.
    RefCommandResult result;
    // Without a name the caller writes the row (its operation is left alone).
    BASE_OPERATION& operation = module.session().currentOperation;
    if (!operationName.isEmpty())
        operation.Start(NowTDateTime());
    try {
        StoreWithDependentReset(module, [&](sqlite3* db) { result.count = change(db); });
    } catch (const DatabaseError& e) {
        // Leaving here skips `Finish`, so a failed change gets no history entry from this
        // function, and `done` stays false.
        result.refused = true;
        result.message = e.text;
        return result;
    }
    if (!operationName.isEmpty())
        operation.Finish(QString(), operationName, NowTDateTime(), 0, result.count);
    result.done = true;
    return result;
}

RefCommandResult refusal(const QString& message)
{
    // Sets `refused`, which lets the page tell a rule or missing right from a declined question,
    // where the result is left at its defaults.
    RefCommandResult r;
    r.refused = true;
    r.message = message;
    return r;
}

int count(sqlite3* db, const QString& sql, const QVariantList& values = {})
{
    return QueryValue(db, sql, values).toInt();
}

const QString kSoilsTable = QStringLiteral("\"Почвенные разности по землепользованиям\"");

} // namespace

// ---- soil register ----------------------------------------------------------

const std::vector<int>& LimingSoilTypes()
{
    // 26 is the only two-digit type among them; it is listed so on purpose.
    static const std::vector<int> types{181, 182, 183, 201, 202, 213, 241, 242, 243, 26,  262, 271, 272, 273, 281,
                                        291, 441, 442, 621, 641, 671, 672, 691, 692, 791, 792, 793, 821, 822, 823};
    return types;
}

QString LimingFilter()
{
    // The terms are joined by OR without outer brackets. A caller that adds another condition with
    // AND has to bracket the whole text, since AND binds tighter.
    QStringList terms;
    for (int type : LimingSoilTypes())
        terms << QStringLiteral(" PochvaID = %1 ").arg(type);
    return terms.join(QStringLiteral(" OR "));
}

QString DrainageFilter()
{
    QStringList terms;
    for (int i = 1; i <= 6; ++i)
        terms << QStringLiteral("PriznID%1 = 98 OR PriznID%1 = 99").arg(i);
    return terms.join(QStringLiteral(" OR "));
}

QString SoilDeleteRefusal(sqlite3* db, qint64 soilId)
{
    // An empty string means that the soil may be deleted; callers test the text itself, there is
    // no separate flag.
    const int used = count(db, QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID = ?"), {soilId});
    if (used == 0)
        return {};
    return QStringLiteral("Почвенная разновидность используется в таблице %1 (%2). "
                          "Замените её там на другую и повторите попытку удаления.")
        .arg(kSoilsTable, RecordsText(used));
}

std::vector<SoilMerge> PlanDuplicateMerge(sqlite3* db)
{
    // The inner query finds the codes held by more than one row and the lowest ID of each; the
    // join then lists the other rows. A code with IDs 3, 7 and 9 gives the merges 7 into 3 and 9
    // into 3. Rows with a NULL code are left out, so soils without a code are not treated as
    // duplicates of each other.
    std::vector<SoilMerge> plan;
    SqlStatement st(db,
                    QStringLiteral("SELECT r.ID, k.KeepID, r.Code FROM RegPochvy r "
                                   "JOIN (SELECT Code, MIN(ID) AS KeepID FROM RegPochvy WHERE Code IS NOT NULL "
                                   "GROUP BY Code HAVING COUNT(*) > 1) k ON k.Code = r.Code "
                                   "WHERE r.ID <> k.KeepID ORDER BY r.Code, r.ID"));
    while (st.step())
        plan.push_back({st.int64(1), st.int64(0), st.value(2).toString()});
    return plan;
}

QStringList DuplicateMergeCollisions(sqlite3* db, const std::vector<SoilMerge>& plan)
{
    // Works out the keys as they would be after the merge, without changing anything. With soil 7
    // going into 3, a unit that has both soils in subzone 2 gets the key (unit, 3, 2) twice and is
    // reported as one line.
    std::map<qint64, qint64> target; // soil -> soil it becomes
    for (const SoilMerge& m : plan)
        target[m.duplicate] = m.keep;
    std::map<qint64, QString> codes;
    for (const SoilMerge& m : plan)
        codes[m.keep] = m.code;
    // Every soil variety of a merged code, by its key after the merge.
    std::map<std::tuple<qint64, qint64, int>, std::vector<qint64>> byKey;
    SqlStatement st(db,
                    QStringLiteral("SELECT z.ZorID, z.RegPochvaID, z.AgroZoneNo, u.Name FROM ZorPochvy z "
                                   "LEFT JOIN Zors u ON u.ID = z.ZorID ORDER BY z.ZorID, z.RegPochvaID"));
    std::map<qint64, QString> unitNames;
    while (st.step()) {
        const qint64 soil = st.int64(1);
        // A soil that is not a duplicate stays itself. This covers the kept soils too, so their
        // existing rows meet the moved ones under the same key.
        const auto it = target.find(soil);
        const qint64 merged = it == target.end() ? soil : it->second;
        // `codes` is keyed by the kept soils, so varieties whose soil takes no part in a merge are
        // passed over.
        if (!codes.count(merged))
            continue;
        unitNames[st.int64(0)] = st.value(3).toString();
        byKey[{st.int64(0), merged, int(st.int64(2))}].push_back(soil);
    }
    QStringList lines;
    // The map is ordered by its tuple, so the lines come out by unit, then soil, then subzone.
    for (const auto& [key, soils] : byKey) {
        if (soils.size() < 2)
            continue;
        const auto& [zor, soil, zone] = key;
        // The multi-argument `arg` fills all marks in one pass, so a percent sign followed by a
        // digit in a unit's name is not taken for a mark.
        lines << QStringLiteral("землепользование \"%1\" (ID %2), почва %3, агроподзона %4")
                     .arg(unitNames[zor], QString::number(zor), codes[soil], QString::number(zone));
    }
    return lines;
}

RefCommandResult RemoveDuplicateSoils(Tdm& module)
{
    // The plan is made once and used for the collision check, the question and the writing.
    // Collisions refuse the whole run; no part of the plan is carried out.
    if (const QString r = module.changeRefusal(); !r.isEmpty())
        return refusal(r);
    sqlite3* db = module.handle();
    const std::vector<SoilMerge> plan = PlanDuplicateMerge(db);
    if (plan.empty()) {
        RefCommandResult r;
        r.message = QStringLiteral("Удалено 0 почвенных разностей.");
        return r;
    }
    if (const QStringList collisions = DuplicateMergeCollisions(db, plan); !collisions.isEmpty())
        return refusal(QStringLiteral("Дубликаты не удалены: после объединения у следующих почвенных разностей "
                                      "по землепользованиям совпали бы землепользование, почва и агроподзона:\n")
                       + collisions.join(u'\n')
                       + QStringLiteral("\nОбъедините или удалите эти почвенные разности и повторите попытку."));
    // Deleting a register row that no variety refers to changes nothing in `ZorPochvy`, so the
    // question about dependent results is asked only when at least one duplicate is in use.
    const bool used = std::any_of(plan.begin(), plan.end(), [db](const SoilMerge& m) {
        return count(db, QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID = ?"), {m.duplicate}) > 0;
    });
    if (used && !ConfirmReset(module, kSoilValueResults))
        return {};
    RefCommandResult r = runChange(module, HistoryOp::Delete, [&](sqlite3* on) {
        for (const SoilMerge& m : plan) {
            // The varieties are moved before their old soil is deleted, so no reference is left
            // pointing at a missing row. The count returned is the number of soils removed, not of
            // varieties moved.
            ExecSql(on, QStringLiteral("UPDATE ZorPochvy SET RegPochvaID = ? WHERE RegPochvaID = ?"),
                    {m.keep, m.duplicate});
            ExecSql(on, QStringLiteral("DELETE FROM RegPochvy WHERE ID = ?"), {m.duplicate});
        }
        return int(plan.size());
    });
    if (r.done)
        r.message = QStringLiteral("Удалено %1.").arg(SoilVarietiesText(r.count));
    return r;
}

// ---- land-use units ---------------------------------------------------------

QString ZorsCondition(const QString& likePattern)
{
    // The condition is put into SQL as text, not bound, so each single quote in the pattern is
    // doubled to keep it inside the literal. The LIKE wildcards pass through unchanged.
    if (likePattern.isEmpty())
        return QStringLiteral("ID > 0");
    QString quoted = likePattern;
    quoted.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("KLADR LIKE '%1'").arg(quoted);
}

ZorDependents CountZorDependents(sqlite3* db, qint64 zorId)
{
    // The order of the two counts must follow the fields of `ZorDependents`: parcels first, then
    // soils.
    return {count(db, QStringLiteral("SELECT COUNT(ParcelID) FROM Type1 WHERE ZorID = ?"), {zorId}),
            count(db, QStringLiteral("SELECT COUNT(ZorID) FROM ZorPochvy WHERE ZorID = ?"), {zorId})};
}

QString ZorDeleteQuestion(const ZorDependents& d)
{
    // With no dependents the plain question is enough; otherwise both counts are named, even if
    // one of them is 0.
    if (d.parcels + d.soils == 0)
        return QStringLiteral("Вы действительно хотите удалить выделенную запись?");
    return QStringLiteral("При удалении указанного землепользования будут удалены\r\n%1 по 1 ВР и %2.\r\n\r\n"
                          "Продолжить удаление выделенной записи?")
        .arg(ParcelsText(d.parcels), SoilVarietiesText(d.soils));
}

RefCommandResult DeleteZor(Tdm& module, qint64 zorId)
{
    // The empty operation name passed to `runChange` leaves the history row to the caller. The
    // dependent rows go first and the unit last, so `count` reflects the deletion from `Zors`
    // alone.
    if (const QString r = module.changeRefusal(); !r.isEmpty())
        return refusal(r);
    if (!ConfirmReset(module, kSoilValueResults))
        return {};
    return runChange(module, QString(), [&](sqlite3* on) {
        ExecSql(on, QStringLiteral("DELETE FROM ZorPochvy WHERE ZorID = ?"), {zorId});
        ExecSql(on, QStringLiteral("DELETE FROM Type1 WHERE ZorID = ?"), {zorId});
        return ExecSql(on, QStringLiteral("DELETE FROM Zors WHERE ID = ?"), {zorId});
    });
}

RefCommandResult DeleteZorsWithoutParcels(Tdm& module)
{
    if (const QString r = module.changeRefusal(); !r.isEmpty())
        return refusal(r);
    sqlite3* db = module.handle();
    // The outer join leaves `Type1.ZorID` NULL exactly for units without a parcel row. The same
    // subquery serves both counts and both deletions, so the question and the change follow one
    // definition.
    const QString unlinked = QStringLiteral("SELECT Zors.ID FROM Zors LEFT JOIN Type1 ON Zors.ID = Type1.ZorID "
                                            "WHERE Type1.ZorID IS NULL");
    const int units = count(db, QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(unlinked));
    const int soils = count(db, QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE ZorID IN (%1)").arg(unlinked));
    QString question = QStringLiteral("Вы действительно хотите удалить несвязанные с участками землепользования?");
    // The question is asked even when no unit qualifies, then without the counts. The second
    // question, about dependent results, follows only when soil varieties would go too.
    if (units > 0)
        question += QStringLiteral("\r\n\r\nБудут удалены %1 и %2.")
                        .arg(CountText(units, QStringLiteral("землепользование"), QStringLiteral("землепользования"),
                                       QStringLiteral("землепользований")),
                             SoilVarietiesText(soils));
    if (!module.ask(question))
        return {};
    if (soils > 0 && !ConfirmReset(module, kSoilValueResults))
        return {};
    RefCommandResult r = runChange(module, HistoryOp::Delete, [&](sqlite3* on) {
        // The varieties have to go first: the subquery reads `Zors`, and once the units are
        // deleted it would no longer find them. Deleting varieties does not alter its result, as
        // it does not read `ZorPochvy`.
        ExecSql(on, QStringLiteral("DELETE FROM ZorPochvy WHERE ZorID IN (%1)").arg(unlinked));
        return ExecSql(on, QStringLiteral("DELETE FROM Zors WHERE ID IN (%1)").arg(unlinked));
    });
    if (r.done)
        r.message = QStringLiteral("Удалено записей: %1.").arg(r.count);
    return r;
}

PopupPlace AddressTreePlace(int cellLeft, int cellTop, int cellWidth, int cellHeight, int screenBottom, int height)
{
    PopupPlace p{cellLeft, cellTop + cellHeight, cellWidth, height};
    // With a cell at top 700 and height 20, a tree 300 high would end at 1020; on a screen ending
    // at 1000 it moves up to 400, its lower edge at the cell's top. Ending exactly at the screen's
    // edge still counts as fitting.
    if (screenBottom < p.top + height)
        p.top = cellTop - height;
    return p;
}

// ---- subzones and crop prices -----------------------------------------------

RefCommandResult AddAgroZone(Tdm& module)
{
    if (const QString r = module.changeRefusal(); !r.isEmpty())
        return refusal(r);
    if (!ConfirmReset(module, kSoilValueResults))
        return {};
    // Lives outside the lambda because the new number is needed after the change has run.
    int zoneNo = 0;
    RefCommandResult r = runChange(module, HistoryOp::Add, [&](sqlite3* on) {
        // The highest number plus one: subzones 1, 2 and 4 give 5, so the gap at 3 is not filled,
        // and an empty table gives 1. Reading it inside the change keeps the number and the
        // inserts together.
        zoneNo = QueryValue(on, QStringLiteral("SELECT COALESCE(MAX(\"No\"), 0) FROM AgroZones")).toInt() + 1;
        ExecSql(on, QStringLiteral("INSERT INTO AgroZones (\"No\") VALUES (?)"), {zoneNo});
        for (int crop = 1; crop <= kPricedCrops; ++crop)
            ExecSql(on, QStringLiteral("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID) VALUES (?, ?)"),
                    {zoneNo, crop});
        return 1;
    });
    if (r.done)
        r.count = zoneNo;
    return r;
}

QString AgroZoneDeleteRefusal(sqlite3* db, int zoneNo)
{
    // Only use by soil varieties blocks the deletion. The subzone's own price rows do not, as
    // `DeleteAgroZone` removes them with it.
    const int used = count(db, QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE AgroZoneNo = ?"), {zoneNo});
    if (used == 0)
        return {};
    return QStringLiteral("Агроклиматическая подзона %1 используется в таблице %2 (%3). "
                          "Замените её там на другую и повторите попытку удаления.")
        .arg(QString::number(zoneNo), kSoilsTable, RecordsText(used));
}

RefCommandResult DeleteAgroZone(Tdm& module, int zoneNo)
{
    if (const QString r = module.changeRefusal(); !r.isEmpty())
        return refusal(r);
    sqlite3* db = module.handle();
    // The rule is checked again here, whatever the page has asked before, so a subzone in use is
    // refused on every way into this command.
    if (const QString r = AgroZoneDeleteRefusal(db, zoneNo); !r.isEmpty())
        return refusal(r);
    if (!ConfirmReset(module, kSoilValueResults))
        return {};
    return runChange(module, QString(), [&](sqlite3* on) {
        ExecSql(on, QStringLiteral("DELETE FROM VegetableCosts WHERE AgroZoneNo = ?"), {zoneNo});
        return ExecSql(on, QStringLiteral("DELETE FROM AgroZones WHERE \"No\" = ?"), {zoneNo});
    });
}

const std::array<double, kPriceStride>* PriceMatrix::zone(int zoneNo) const
{
    // `zones` and `rows` run in parallel, so a position in one is the position in the other. The
    // pointer leads into `rows` and holds only as long as the matrix lives and `rows` is not
    // resized.
    const auto it = std::find(zones.begin(), zones.end(), zoneNo);
    return it == zones.end() ? nullptr : &rows[size_t(it - zones.begin())];
}

PriceMatrix BuildPriceMatrix(const std::vector<int>& zones, const std::vector<PriceRow>& prices)
{
    PriceMatrix m;
    m.zones = zones;
    // Each subzone starts with all prices at 0, so elements without a price row stay 0. Problems
    // are gathered rather than stopping the build; callers must test `complete()` before relying
    // on the prices.
    m.rows.assign(zones.size(), {});
    std::map<int, std::map<int, int>> seen; // zone -> crop -> rows
    QStringList problems;
    for (const PriceRow& p : prices) {
        const auto it = std::find(zones.begin(), zones.end(), p.zoneNo);
        if (it == zones.end()) {
            problems << QStringLiteral("цены заданы для несуществующей агроподзоны %1").arg(p.zoneNo);
            continue;
        }
        if (p.cropId < 1 || p.cropId > kPricedCrops)
            continue; // crops 14..16 have no price of their own
        // The first row of a subzone and crop sets the price; a repeated one only raises the
        // count, which is reported below.
        if (++seen[p.zoneNo][p.cropId] == 1)
            m.rows[size_t(it - zones.begin())][size_t(p.cropId)] = p.price;
    }
    for (int zone : zones) {
        QStringList missing, repeated;
        for (int crop = 1; crop <= kPricedCrops; ++crop) {
            // Indexing the map creates a zero count where no row was seen, which is what marks a
            // crop as missing.
            const int n = seen[zone][crop];
            if (n == 0)
                missing << QString::number(crop);
            else if (n > 1)
                repeated << QString::number(crop);
        }
        if (!missing.isEmpty())
            problems
                << QStringLiteral("агроподзона %1: нет цен культур %2").arg(QString::number(zone), missing.join(u','));
        if (!repeated.isEmpty())
            problems << QStringLiteral("агроподзона %1: цены культур %2 заданы дважды")
                            .arg(QString::number(zone), repeated.join(u','));
    }
    // An unknown subzone adds the same text for each of its price rows; one mention is enough.
    problems.removeDuplicates();
    if (!problems.isEmpty())
        m.error
            = QStringLiteral("Цены на продукцию заданы не полностью: ") + problems.join(QStringLiteral("; ")) + u'.';
    return m;
}

PriceMatrix LoadPriceMatrix(sqlite3* db)
{
    std::vector<int> zones;
    {
        SqlStatement st(db, QStringLiteral("SELECT \"No\" FROM AgroZones ORDER BY \"No\""));
        while (st.step())
            zones.push_back(int(st.int64(0)));
    }
    std::vector<PriceRow> prices;
    SqlStatement st(db,
                    QStringLiteral("SELECT AgroZoneNo, VegetableID, CenaV FROM VegetableCosts "
                                   "ORDER BY AgroZoneNo, VegetableID"));
    while (st.step())
        prices.push_back({int(st.int64(0)), int(st.int64(1)), st.number(2).value_or(0.0)});
    return BuildPriceMatrix(zones, prices);
}

// ---- cost sets ----------------------------------------------------------------

QString NextCostSetName(sqlite3* db)
{
    std::set<QString> names;
    int n = 1;
    SqlStatement st(db, QStringLiteral("SELECT \"Name\" FROM Zatraty"));
    // Counts the sets while collecting their names: with three sets, n leaves the loop as 4.
    for (; st.step(); ++n)
        names.insert(st.value(0).toString());
    // Counting alone could repeat a name left after a delete.
    for (;; ++n)
        if (!names.count(QStringLiteral("Затраты%1").arg(n)))
            return QStringLiteral("Затраты%1").arg(n);
}

QString CostSetDeleteRefusal(sqlite3* db, qint64 setId)
{
    // An empty string allows the deletion; unlike the refusals for soils and subzones, this text
    // does not give the number of uses.
    if (count(db, QStringLiteral("SELECT COUNT(ZatratyID) FROM ZorPochvy WHERE ZatratyID = ?"), {setId}) == 0)
        return {};
    return QStringLiteral("Затраты, которые Вы хотите удалить, используются в таблице %1. Замените их на другие "
                          "затраты и повторите попытку удаления.")
        .arg(kSoilsTable);
}
