/*
 * Stores the soil varieties of land-use units: each sheet row names a unit, a soil and a subzone,
 * and its area goes into the matching ZorPochvy row or into a new one. The constructor of
 * SoilVarietyRows loads the units, soils and cost sets into hashes, so a row's names are resolved
 * without queries. For each row readCells fills a VarietyRow or returns the refusal message, row()
 * turns names into IDs, and store() updates or inserts. Units, soils and cost sets are not created
 * here, so they must be in the project beforehand.
 */
#include <QHash>
#include <QSet>
#include <cmath>
#include <optional>
#include <sqlite3.h>

#include "excel_import/CellText.h"
#include "excel_import/ImportRowLoop.h"
#include "excel_import/ImportRun.h"
#include "excel_import/ParcelsImport.h"
#include "excel_import/SoilImports.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "shell/kladr/KladrCodes.h"
#include "platform/NumberFormat.h"

namespace {

// The key of a soil variety of a unit in a subzone.
struct VarietyKey {
    // All three parts are needed: the same soil may occur in one unit under several subzones, each
    // with its own area.
    qint64 unit, soil, zone;
    bool operator==(const VarietyKey& o) const { return unit == o.unit && soil == o.soil && zone == o.zone; }
};
// QSet finds this by the key's type. It must use the same fields as operator==, so that equal keys
// get equal hashes.
size_t qHash(const VarietyKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.unit, k.soil, k.zone);
}

QString unitKey(const QString& name, const QString& kladr)
{
    // The separator keeps different pairs apart: without it "ab" with "c" and "a" with "bc" would
    // give one key.
    return name + QChar(0x1f) + kladr;
}

// Of equal names or codes the first (lowest ID) is found.
QHash<QString, qint64> idsByKey(sqlite3* db, const QString& sql, bool withKladr)
{
    // Relies on the queries sorting by ID downwards: insert replaces an equal key, so the lowest
    // ID, read last, is the one kept. The queries must return the ID first, then the name or code,
    // then the KLADR code if it is used.
    QHash<QString, qint64> ids;
    SqlStatement q(db, sql);
    while (q.step())
        ids.insert(withKladr ? unitKey(q.value(1).toString(), q.value(2).toString()) : q.value(1).toString(),
                   q.int64(0));
    return ids;
}

enum class Value { Unit, Kladr, Soil, Zone, Area, CostSet, None };

// The names must match those of SoilVarietiesTarget; any other gives None, and readCells ignores
// that column.
Value valueOf(const QString& n)
{
    return n == QLatin1String("ZorsName") ? Value::Unit
        : n == QLatin1String("KLADR")      ? Value::Kladr
        : n == QLatin1String("Code")       ? Value::Soil
        : n == QLatin1String("AgroZoneNo") ? Value::Zone
        : n == QLatin1String("Area")       ? Value::Area
        : n == QLatin1String("ZatratyName") ? Value::CostSet
                                            : Value::None;
}

// What the cells of a row give.
struct VarietyRow {
    QString unitName, unitCode, soilCode, costSetName;
    qint64 zone = 0;
    double area = 0;
};

// The soil varieties of the land-use units: the rule of one sheet row.
class SoilVarietyRows {
public:
    explicit SoilVarietyRows(ImportRun& run)
        : run_(run),
          db_(run.db),
          find_(db_, QStringLiteral("SELECT rowid FROM ZorPochvy WHERE ZorID = ? AND RegPochvaID = ? "
                                    "AND AgroZoneNo = ?")),
          insert_(db_, QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, ZatratyID, Area) "
                                      "VALUES (?, ?, ?, ?, ?)")),
          updateArea_(db_, QStringLiteral("UPDATE ZorPochvy SET Area = ? WHERE rowid = ?")),
          updateBoth_(db_, QStringLiteral("UPDATE ZorPochvy SET Area = ?, ZatratyID = ? WHERE rowid = ?"))
    {
        units_ = idsByKey(db_, QStringLiteral("SELECT ID, \"Name\", KLADR FROM Zors ORDER BY ID DESC"), true);
        soils_ = idsByKey(db_, QStringLiteral("SELECT ID, Code FROM RegPochvy ORDER BY ID DESC"), false);
        costSets_ = idsByKey(db_, QStringLiteral("SELECT ID, \"Name\" FROM Zatraty ORDER BY ID DESC"), false);
        for (const Relation& r : run.request.relations) {
            const Value v = valueOf(r.fieldName);
            // The first mapped cost column is kept for the message about an unknown name.
            if (v == Value::CostSet && !costSetMapped_) {
                costSetMapped_ = true;
                costSetColumn_ = r.column;
            }
            mapped_.push_back({r.column, v});
        }
        // Into a table that held no varieties only this run's own rows can match.
        startedEmpty_ = !QueryValue(db_, QStringLiteral("SELECT EXISTS (SELECT 1 FROM ZorPochvy)")).toBool();
    }

    RowEnd row(int row)
    {
        VarietyRow cells;
        if (const QString message = readCells(row, cells); !message.isEmpty()) {
            run_.protocol(message);
            return RowEnd::Passed;
        }
        // The name must match exactly, together with the code as readCells has cut it to the
        // district or town.
        const auto unit = units_.constFind(unitKey(cells.unitName, cells.unitCode));
        if (unit == units_.cend()) {
            run_.protocol(run_.skipped(row, QStringLiteral("проверьте наименование землепользования или его КЛАДР")));
            return RowEnd::Passed;
        }
        const auto soil = soils_.constFind(cells.soilCode);
        if (soil == soils_.cend()) {
            run_.protocol(run_.skipped(row, QStringLiteral("ошибка в коде почвы")));
            return RowEnd::Passed;
        }
        // The cost set: set only by a mapped column. An empty cell clears it;
        // a name that no cost set has leaves it as it is (and is said).
        bool setCostSet = costSetMapped_;
        // Stays null when the cell is empty, which clears the set of a stored variety. A new
        // variety with an unknown set name is also inserted with a null.
        QVariant costSet;
        if (costSetMapped_ && !cells.costSetName.isEmpty()) {
            const auto it = costSets_.constFind(cells.costSetName);
            if (it != costSets_.cend()) {
                costSet = *it;
            } else {
                setCostSet = false;
                run_.protocol(run_.atColumn(row, costSetColumn_,
                                            QStringLiteral(": нет затрат с названием \"%1\", затраты почвы не изменены")
                                                .arg(cells.costSetName)));
            }
        }
        store(row, {*unit, *soil, cells.zone}, cells.area, setCostSet, costSet);
        return RowEnd::Shown;
    }

private:
    struct Mapped {
        int column;
        Value value;
    };

    // The row's cells; the protocol line of the first that cannot be used.
    QString readCells(int row, VarietyRow& out) const
    {
        // Stops at the first unusable cell, in the order of the mapping, so a row with several
        // faults gets one line.
        for (const Mapped& m : mapped_) {
            const QString text = run_.text(row, m.column);
            const auto missing = [&](const char* what) {
                return run_.skippedAtColumn(row, m.column, QStringLiteral(": не содержит ") + QString::fromUtf8(what));
            };
            switch (m.value) {
            case Value::Unit:
                if (text.isEmpty())
                    return missing("наименование землепользования");
                out.unitName = text;
                break;
            case Value::Kladr: {
                if (text.isEmpty())
                    return missing("КЛАДР землепользования");
                // A code kept as a number has lost its leading zero: it is put back.
                const QString repaired = RepairKladrCode(text);
                // The first 8 characters name the region, district and town; the rest becomes
                // zeros, as a unit is looked up at that level. 100200304500 has 12 digits, is
                // repaired to 0100200304500 and ends as 0100200300000. A code that cannot be
                // repaired is cut the same way, and the unit lookup then decides.
                out.unitCode = (repaired.isEmpty() ? text : repaired).left(8) + QStringLiteral("00000");
                break;
            }
            case Value::Soil:
                if (text.isEmpty())
                    return missing("код почвы");
                out.soilCode = text;
                break;
            case Value::Zone:
                if (text.isEmpty())
                    return missing("номер агроподзоны");
                if (!readZone(row, m.column, text, out.zone))
                    return run_.skippedValue(row, m.column, QStringLiteral("не целое число"));
                break;
            case Value::Area:
                if (text.isEmpty())
                    return missing("значение площади");
                if (!readArea(row, m.column, text, out.area))
                    return run_.skippedValue(row, m.column, QStringLiteral("не число"));
                break;
            case Value::CostSet:
                out.costSetName = text;
                break;
            case Value::None:
                break;
            }
        }
        return {};
    }

    // False means not a whole number in the 32-bit range: 3 passes, 3.5 does not. The caller
    // refuses the row then, so whatever was left in zone is not used.
    bool readZone(int row, int column, const QString& text, qint64& zone) const
    {
        const std::optional<double> shown = CellNumberAsShown(run_.cells, row, column);
        if (!shown) {
            bool ok = false;
            zone = text.toInt(&ok);
            return ok;
        }
        zone = qint64(*shown);
        return *shown == std::trunc(*shown) && std::fabs(*shown) < 2147483648.0;
    }

    bool readArea(int row, int column, const QString& text, double& area) const
    {
        if (const std::optional<double> shown = CellNumberAsShown(run_.cells, row, column)) {
            area = *shown;
            return true;
        }
        QString t = text;
        // Only the first separator is replaced, since ParseNumberC expects a point: with a comma
        // as separator "12,5" becomes "12.5".
        const qsizetype at = t.indexOf(run_.request.decimalSeparator);
        if (at >= 0)
            t[at] = u'.';
        const std::optional<double> v = ParseNumberC(t);
        area = v.value_or(0.0);
        return v.has_value();
    }

    // Returns the rowid of the stored variety, or 0 when there is none, which store() takes as the
    // sign to insert.
    qint64 existing(const VarietyKey& key)
    {
        qint64 id = 0;
        // If the table began empty and this run has not added the key, no row can match and the
        // query is skipped. This saves a lookup for each new row of a first import.
        if (!startedEmpty_ || added_.contains(key)) {
            find_.bind(1, key.unit);
            find_.bind(2, key.soil);
            find_.bind(3, key.zone);
            if (find_.step())
                id = find_.int64(0);
            find_.reset();
        }
        return id;
    }

    void store(int row, const VarietyKey& key, double area, bool setCostSet, const QVariant& costSet)
    {
        // Looked up before the write because the failure message also depends on it: adding and
        // changing have different texts.
        const qint64 id = existing(key);
        StoreImportRow(
            run_, true,
            [&] {
                if (id == 0) {
                    insert_.bind(1, key.unit);
                    insert_.bind(2, key.soil);
                    insert_.bind(3, key.zone);
                    insert_.bind(4, costSet);
                    insert_.bind(5, area);
                    insert_.exec();
                    // Noted only after the insert went through, so that a repeated key later in
                    // the sheet is searched for and updated instead of added twice.
                    if (startedEmpty_)
                        added_.insert(key);
                } else if (setCostSet) {
                    updateBoth_.bind(1, area);
                    updateBoth_.bind(2, costSet);
                    updateBoth_.bind(3, id);
                    updateBoth_.exec();
                } else {
                    // The cost set is left alone here, either because its column is not mapped or
                    // because the name was unknown.
                    updateArea_.bind(1, area);
                    updateArea_.bind(2, id);
                    updateArea_.exec();
                }
            },
            [&](const QString&) {
                run_.protocol(run_.skipped(row, (id == 0 ? QStringLiteral("неопознанная ошибка при добавлении почвы.")
                                                         : QStringLiteral("неопознанная ошибка при изменении почвы."))
                                                    + QStringLiteral(" Возможно дублирование кода почвы или номера "
                                                                     "агроподзоны.")));
            });
    }

    ImportRun& run_;
    sqlite3* db_;
    QHash<QString, qint64> units_, soils_, costSets_;
    std::vector<Mapped> mapped_;
    bool costSetMapped_ = false;
    int costSetColumn_ = 0;
    // Set once in the constructor and not changed afterwards; the rows added since then are
    // tracked in added_.
    bool startedEmpty_ = false;
    // Filled only when the table began empty; otherwise existing() queries for every row and does
    // not need it.
    QSet<VarietyKey> added_;
    // Prepared once and bound again for each row; the order of the bindings must follow the
    // placeholders in the constructor.
    SqlStatement find_, insert_, updateArea_, updateBoth_;
};

} // namespace

// Replacing is limited to the units whose KLADR code matches the run's area; varieties of other
// units stay, and rows of the sheet may still update them.
void ImportZorPochvy(ImportRun& run)
{
    if (run.request.deleteFirst)
        ExecSql(run.db,
                QStringLiteral("DELETE FROM ZorPochvy WHERE ZorID IN (SELECT ID FROM Zors WHERE KLADR LIKE ?)"),
                {KLADRToLikePattern(run.request.kladrCode)});
    // Built after the delete so that the check for an empty table sees what the delete left, and a
    // fully emptied table gets the quicker path without lookups.
    SoilVarietyRows rows(run);
    ImportRowLoop(run, [&](int row) { return rows.row(row); });
}
