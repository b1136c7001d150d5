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

namespace {

// The key of a soil variety of a unit in a subzone.
struct VarietyKey {
    qint64 unit, soil, zone;
    bool operator==(const VarietyKey& o) const { return unit == o.unit && soil == o.soil && zone == o.zone; }
};
size_t qHash(const VarietyKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.unit, k.soil, k.zone);
}

QString unitKey(const QString& name, const QString& kladr)
{
    return name + QChar(0x1f) + kladr;
}

} // namespace

void ImportZorPochvy(ImportRun& run)
{
    sqlite3* db = run.db;
    const ImportRequest& req = run.request;
    run.setUnitWord(QStringLiteral(" почв"));
    if (req.deleteFirst)
        ExecSql(db, QStringLiteral("DELETE FROM ZorPochvy WHERE ZorID IN (SELECT ID FROM Zors WHERE KLADR LIKE ?)"),
                {KLADRToLikePattern(req.kladrCode)});

    // The units, soils and cost sets by their names and codes; of equal
    // ones the first (lowest ID) is found.
    QHash<QString, qint64> units, soils, costSets;
    {
        SqlStatement q(db, QStringLiteral("SELECT ID, \"Name\", KLADR FROM Zors ORDER BY ID DESC"));
        while (q.step())
            units.insert(unitKey(q.value(1).toString(), q.value(2).toString()), q.int64(0));
    }
    {
        SqlStatement q(db, QStringLiteral("SELECT ID, Code FROM RegPochvy ORDER BY ID DESC"));
        while (q.step())
            soils.insert(q.value(1).toString(), q.int64(0));
    }
    {
        SqlStatement q(db, QStringLiteral("SELECT ID, \"Name\" FROM Zatraty ORDER BY ID DESC"));
        while (q.step())
            costSets.insert(q.value(1).toString(), q.int64(0));
    }

    enum class Value { Unit, Kladr, Soil, Zone, Area, CostSet, None };
    struct Mapped {
        int column;
        Value value;
    };
    std::vector<Mapped> mapped;
    bool costSetMapped = false;
    int costSetColumn = 0;
    for (const Relation& r : req.relations) {
        const QString& n = r.fieldName;
        const Value v = n == QLatin1String("ZorsName") ? Value::Unit
            : n == QLatin1String("KLADR")              ? Value::Kladr
            : n == QLatin1String("Code")               ? Value::Soil
            : n == QLatin1String("AgroZoneNo")         ? Value::Zone
            : n == QLatin1String("Area")               ? Value::Area
            : n == QLatin1String("ZatratyName")        ? Value::CostSet
                                                       : Value::None;
        if (v == Value::CostSet && !costSetMapped) {
            costSetMapped = true;
            costSetColumn = r.column;
        }
        mapped.push_back({r.column, v});
    }

    // Into a table that held no varieties only this run's own rows can match.
    const bool startedEmpty = !QueryValue(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM ZorPochvy)")).toBool();
    QSet<VarietyKey> added;
    SqlStatement find(db,
                      QStringLiteral("SELECT rowid FROM ZorPochvy WHERE ZorID = ? AND RegPochvaID = ? "
                                     "AND AgroZoneNo = ?"));
    SqlStatement insert(db,
                        QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, ZatratyID, Area) "
                                       "VALUES (?, ?, ?, ?, ?)"));
    SqlStatement updateArea(db, QStringLiteral("UPDATE ZorPochvy SET Area = ? WHERE rowid = ?"));
    SqlStatement updateBoth(db, QStringLiteral("UPDATE ZorPochvy SET Area = ?, ZatratyID = ? WHERE rowid = ?"));

    ImportRowLoop(run, [&](int row) -> RowEnd {
        QString unitName, unitCode, soilCode, costSetName;
        qint64 zone = 0;
        double area = 0;
        QString message;
        for (const Mapped& m : mapped) {
            const QString text = run.text(row, m.column);
            auto missing = [&](const char* what) {
                message
                    = run.skippedAtColumn(row, m.column, QStringLiteral(": не содержит ") + QString::fromUtf8(what));
            };
            switch (m.value) {
            case Value::Unit:
                if (text.isEmpty())
                    missing("наименование землепользования");
                else
                    unitName = text;
                break;
            case Value::Kladr:
                if (text.isEmpty()) {
                    missing("КЛАДР землепользования");
                } else {
                    // A code kept as a number has lost its leading zero: it is put back.
                    const QString repaired = RepairKladrCode(text);
                    unitCode = (repaired.isEmpty() ? text : repaired).left(8) + QStringLiteral("00000");
                }
                break;
            case Value::Soil:
                if (text.isEmpty())
                    missing("код почвы");
                else
                    soilCode = text;
                break;
            case Value::Zone:
                if (text.isEmpty()) {
                    missing("номер агроподзоны");
                } else {
                    const std::optional<double> shown = CellNumberAsShown(run.cells, row, m.column);
                    bool ok = false;
                    if (shown) {
                        ok = *shown == std::trunc(*shown) && std::fabs(*shown) < 2147483648.0;
                        zone = qint64(*shown);
                    } else {
                        zone = text.toInt(&ok);
                    }
                    if (!ok)
                        message = run.skippedAtColumn(row, m.column, QStringLiteral(": содержит неверные данные"));
                }
                break;
            case Value::Area:
                if (text.isEmpty()) {
                    missing("значение площади");
                } else if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, m.column)) {
                    area = *shown;
                } else {
                    QString t = text;
                    const qsizetype at = t.indexOf(req.decimalSeparator);
                    if (at >= 0)
                        t[at] = u'.';
                    bool ok = false;
                    area = t.toDouble(&ok);
                    if (!ok || !std::isfinite(area))
                        message = run.skippedAtColumn(row, m.column, QStringLiteral(": содержит неверные данные"));
                }
                break;
            case Value::CostSet:
                costSetName = text;
                break;
            case Value::None:
                break;
            }
            if (!message.isEmpty())
                break;
        }
        if (!message.isEmpty()) {
            run.protocol(message);
            return RowEnd::Passed;
        }

        const auto unit = units.constFind(unitKey(unitName, unitCode));
        if (unit == units.cend()) {
            run.protocol(run.skipped(row, QStringLiteral("проверьте наименование землепользования или его КЛАДР")));
            return RowEnd::Passed;
        }
        const auto soil = soils.constFind(soilCode);
        if (soil == soils.cend()) {
            run.protocol(run.skipped(row, QStringLiteral("ошибка в коде почвы")));
            return RowEnd::Passed;
        }
        // The cost set: set only by a mapped column. An empty cell clears it;
        // a name that no cost set has leaves it as it is (and is said).
        bool setCostSet = costSetMapped;
        QVariant costSet;
        if (costSetMapped && !costSetName.isEmpty()) {
            const auto it = costSets.constFind(costSetName);
            if (it != costSets.cend()) {
                costSet = *it;
            } else {
                setCostSet = false;
                run.protocol(run.atColumn(
                    row, costSetColumn,
                    QStringLiteral(": нет затрат с названием \"%1\", затраты почвы не изменены").arg(costSetName)));
            }
        }

        const VarietyKey key{*unit, *soil, zone};
        qint64 existing = 0;
        if (!startedEmpty || added.contains(key)) {
            find.bind(1, key.unit);
            find.bind(2, key.soil);
            find.bind(3, key.zone);
            if (find.step())
                existing = find.int64(0);
            find.reset();
        }
        StoreImportRow(
            run, true,
            [&] {
                if (existing == 0) {
                    insert.bind(1, key.unit);
                    insert.bind(2, key.soil);
                    insert.bind(3, key.zone);
                    insert.bind(4, costSet);
                    insert.bind(5, area);
                    insert.exec();
                    if (startedEmpty)
                        added.insert(key);
                } else if (setCostSet) {
                    updateBoth.bind(1, area);
                    updateBoth.bind(2, costSet);
                    updateBoth.bind(3, existing);
                    updateBoth.exec();
                } else {
                    updateArea.bind(1, area);
                    updateArea.bind(2, existing);
                    updateArea.exec();
                }
            },
            [&](const QString&) {
                run.protocol(run.skipped(
                    row,
                    existing == 0 ? QStringLiteral("неопознанная ошибка при добавлении почвы. Возможно дублирование "
                                                   "кода почвы или номера агроподзоны.")
                                  : QStringLiteral("неопознанная ошибка при изменении почвы. Возможно дублирование "
                                                   "кода почвы или номера агроподзоны.")));
            });
        return RowEnd::Shown;
    });
}
