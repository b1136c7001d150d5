#include <QHash>
#include <QSet>
#include <cfenv>
#include <cmath>
#include <sqlite3.h>

#include "excel_import/CellText.h"
#include "excel_import/FieldConversion.h"
#include "excel_import/ImportRowLoop.h"
#include "excel_import/ImportRun.h"
#include "excel_import/ImportValues.h"
#include "excel_import/SoilImports.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

namespace {

QSet<qint64> idsOf(sqlite3* db, const char* table)
{
    QSet<qint64> ids;
    SqlStatement q(db, QStringLiteral("SELECT ID FROM %1").arg(QLatin1String(table)));
    while (q.step())
        ids.insert(q.int64(0));
    return ids;
}

// A whole number written strictly ("3"; a number cell holding a whole
// number); none for anything else ("3,5", "", "abc").
std::optional<qint64> strictInteger(const ImportRun& run, int row, int column)
{
    if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, column)) {
        if (*shown != std::trunc(*shown) || std::fabs(*shown) > 2147483647.0)
            return std::nullopt;
        return qint64(*shown);
    }
    bool ok = false;
    const int value = run.text(row, column).toInt(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// ---- The soil register --------------------------------------------------------

void ImportRegPochvy(ImportRun& run)
{
    sqlite3* db = run.db;
    const ImportRequest& req = run.request;
    run.setUnitWord(QStringLiteral(" почв"));

    if (req.deleteFirst) {
        // New soils get new numbers: whatever refers to the old ones would be
        // left pointing at nothing, so the register is replaced only when
        // nothing refers to it.
        const qint64 varieties = QueryValue(db,
                                            QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID IN "
                                                           "(SELECT ID FROM RegPochvy)"))
                                     .toLongLong();
        const qint64 links
            = QueryValue(db,
                         QStringLiteral("SELECT COUNT(*) FROM RegZP WHERE RegPochvaID IN (SELECT ID FROM RegPochvy)"))
                  .toLongLong();
        if (varieties > 0 || links > 0) {
            run.protocol(QStringLiteral("Почвенные разности не заменены: на них ссылаются почвенные разности "
                                        "землепользований (%1) и затраты по агроподзонам (%2). Ничего не удалено и "
                                        "не загружено.")
                             .arg(QString::number(varieties), QString::number(links)));
            run.showRow(req.firstRow, true);
            return;
        }
        ExecSql(db, QStringLiteral("DELETE FROM RegPochvy"));
    }

    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("RegPochvy"));
    const QSet<qint64> soilTypes = idsOf(db, "Pochvy");
    const QSet<qint64> litology = idsOf(db, "Litology");
    const QSet<qint64> suitability = idsOf(db, "PriznakiPrigodn");
    const QSet<qint64> features = idsOf(db, "PriznakiDop");

    struct Mapped {
        int column;
        const ColumnInfo* info;
        bool required;
        bool rounded; // a decimal number rounded to a whole one
    };
    std::vector<Mapped> mapped;
    for (const Relation& r : req.relations) {
        const ColumnInfo* info = FindColumn(columns, r.fieldName);
        if (!info)
            throw DatabaseError(QStringLiteral("в таблице RegPochvy нет поля %1").arg(r.fieldName));
        // The soil type and lithology are always needed; the suitability is
        // filled in (1) when empty.
        const bool required = r.fieldName == QLatin1String("PochvaID") || r.fieldName == QLatin1String("LitologyID")
            || (info->required && r.fieldName != QLatin1String("PriznakPrigodnID"));
        const bool rounded = (r.fieldName == QLatin1String("HeightG") || r.fieldName == QLatin1String("PercentGl"))
            && (info->type == ColumnType::SmallInt || info->type == ColumnType::Integer);
        mapped.push_back({r.column, info, required, rounded});
    }
    auto indexOf = [&columns](const char* name) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == QLatin1String(name))
                return int(i);
        return -1;
    };
    const int pochvaColumn = indexOf("PochvaID");
    const int litologyColumn = indexOf("LitologyID");
    const int suitabilityColumn = indexOf("PriznakPrigodnID");
    if (pochvaColumn < 0 || litologyColumn < 0 || suitabilityColumn < 0)
        throw DatabaseError(QStringLiteral("в таблице RegPochvy нет полей кодов почвы"));
    int featureColumns[6];
    for (int i = 0; i < 6; ++i)
        featureColumns[i] = indexOf(QStringLiteral("PriznID%1").arg(i + 1).toLatin1().constData());

    StatementCache cache(db);
    std::vector<QVariant> values(columns.size());
    std::vector<bool> set(columns.size());
    ImportRowLoop(run, [&](int row) -> RowEnd {
        std::fill(values.begin(), values.end(), QVariant());
        std::fill(set.begin(), set.end(), false);
        bool skipped = false;
        for (const Mapped& m : mapped) {
            const int id = int(m.info - columns.data());
            const QString text = run.text(row, m.column);
            if (m.required && text.isEmpty()) {
                run.protocol(run.skippedAtColumn(row, m.column, QStringLiteral(": нет данных")));
                skipped = true;
                break;
            }
            try {
                TypedCell cell;
                if (m.rounded) {
                    double read = 0;
                    if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, m.column)) {
                        read = *shown;
                    } else {
                        const LenientNumber v = ReadLenientFloat(text, u',');
                        read = v.value;
                        cell.bad = ReadsAsBadNumber(text, v.value, v.clean);
                    }
                    const double whole = std::nearbyint(read); // a half goes to the even neighbour
                    if (std::fabs(whole) > (m.info->type == ColumnType::SmallInt ? 32767.0 : 2147483647.0))
                        throw CellValueError{QStringLiteral("число вне диапазона")};
                    cell.value = qint64(whole);
                } else {
                    cell = ReadTypedCell(run, row, m.column, *m.info);
                }
                if (cell.store) {
                    values[std::size_t(id)] = cell.value;
                    set[std::size_t(id)] = true;
                }
                if (cell.cut)
                    run.protocol(TextCutLine(run, row, m.column, m.info->size));
                if (cell.bad) {
                    if (m.required) {
                        run.protocol(run.skippedAtColumn(row, m.column, QStringLiteral(": содержит неверные данные")));
                        skipped = true;
                        break;
                    }
                    run.protocol(run.atColumn(row, m.column, QStringLiteral(": содержит неверные данные")));
                }
            } catch (const CellValueError&) {
                run.protocol(run.skipped(row, QStringLiteral("ошибка при добавлении")));
                skipped = true;
                break;
            }
        }
        if (skipped)
            return RowEnd::Passed;

        // The codes: every check is made, each failure says so.
        auto code = [&](int id) { return set[std::size_t(id)] ? values[std::size_t(id)].toLongLong() : 0; };
        bool failed = false;
        if (!soilTypes.contains(code(pochvaColumn))) {
            run.protocol(run.skipped(row, QStringLiteral("ошибка в коде типа почвенной разновидности")));
            failed = true;
        }
        if (!litology.contains(code(litologyColumn))) {
            run.protocol(run.skipped(row, QStringLiteral("ошибка в коде типа литологического строения почвы")));
            failed = true;
        }
        if (code(suitabilityColumn) == 0) {
            values[std::size_t(suitabilityColumn)] = 1;
            set[std::size_t(suitabilityColumn)] = true;
        }
        if (!suitability.contains(code(suitabilityColumn))) {
            run.protocol(run.skipped(row, QStringLiteral("ошибка в коде признака пригодности почвы")));
            failed = true;
        }
        for (const int feature : featureColumns) {
            if (feature < 0 || !set[std::size_t(feature)])
                continue;
            const qint64 k = code(feature);
            if (k != 0 && !features.contains(k)) {
                run.protocol(
                    QStringLiteral("Строка %1 содержит код не используемого дополнительного признака с номером %2")
                        .arg(QString::number(row), QString::number(k)));
                values[std::size_t(feature)] = 0;
            }
        }
        if (failed)
            return RowEnd::Passed;

        QStringList names;
        QVariantList bound;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (set[i]) {
                names << QuoteIdent(columns[i].name);
                bound << values[i];
            }
        const bool stored = StoreImportRow(
            run, true,
            [&] {
                ExecSql(&cache, db,
                        QStringLiteral("INSERT INTO RegPochvy (%1) VALUES (%2)")
                            .arg(names.join(u','), QStringLiteral("?,").repeated(names.size()).chopped(1)),
                        bound);
            },
            [&](const QString&) {
                run.protocol(
                    run.skipped(row, QStringLiteral("ошибка при добавлении (возможно дублирование кода почвы)")));
            });
        return stored ? RowEnd::Shown : RowEnd::Passed;
    });
}

// ---- The regional cost vectors --------------------------------------------------

namespace {

constexpr int kCosts = 33; // ZV1..ZV16, ZU1..ZU16, ZI

// A vector's costs rounded to whole kopecks (a half to the even
// neighbour): equal keys are equal vectors.
QByteArray vectorKey(const double (&costs)[kCosts])
{
    QByteArray key(kCosts * int(sizeof(qint64)), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint64*>(key.data());
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    for (int i = 0; i < kCosts; ++i)
        out[i] = qint64(std::llrint(static_cast<long double>(costs[i]) * 100.0L));
    std::fesetround(mode);
    return key;
}

QString costColumn(int place)
{
    if (place < 16)
        return QStringLiteral("ZV%1").arg(place + 1);
    if (place < 32)
        return QStringLiteral("ZU%1").arg(place - 15);
    return QStringLiteral("ZI");
}

} // namespace

void ImportRegZatraty(ImportRun& run)
{
    sqlite3* db = run.db;
    const ImportRequest& req = run.request;
    run.setUnitWord(QStringLiteral(" строк"));
    if (req.deleteFirst)
        ExecSql(db, QStringLiteral("DELETE FROM RegZatraty")); // the links to them go too

    QStringList costNames;
    for (int i = 0; i < kCosts; ++i)
        costNames << costColumn(i);
    // The vectors stored already: the first of equal ones is the one reused.
    QHash<QByteArray, qint64> known;
    {
        SqlStatement q(db, QStringLiteral("SELECT ID, %1 FROM RegZatraty ORDER BY ID").arg(costNames.join(u',')));
        double costs[kCosts];
        while (q.step()) {
            for (int i = 0; i < kCosts; ++i)
                costs[i] = q.isNull(i + 1) ? 0.0 : q.value(i + 1).toDouble();
            const QByteArray key = vectorKey(costs);
            if (!known.contains(key))
                known.insert(key, q.int64(0));
        }
    }
    QHash<QString, qint64> soils;
    {
        SqlStatement q(db, QStringLiteral("SELECT ID, Code FROM RegPochvy ORDER BY ID DESC"));
        while (q.step())
            soils.insert(q.value(1).toString(), q.int64(0));
    }

    enum class Part { Soil, Zone, Cost, None };
    struct Mapped {
        int column;
        Part part;
        int place;
    };
    std::vector<Mapped> mapped;
    for (const Relation& r : req.relations) {
        Mapped m{r.column, Part::None, -1};
        const QString& name = r.fieldName;
        if (name == QLatin1String("Code")) {
            m.part = Part::Soil;
        } else if (name == QLatin1String("AgroZoneNo")) {
            m.part = Part::Zone;
        } else if (name == QLatin1String("ZI")) {
            m.part = Part::Cost;
            m.place = 32;
        } else if (name.startsWith(QLatin1String("ZV")) || name.startsWith(QLatin1String("ZU"))) {
            bool ok = false;
            const int n = name.mid(2).toInt(&ok);
            if (ok && n >= 1 && n <= 16) {
                m.part = Part::Cost;
                m.place = (name[1] == u'V' ? 0 : 16) + n - 1;
            }
        }
        mapped.push_back(m);
    }

    const QString insertVector = QStringLiteral("INSERT INTO RegZatraty (%1) VALUES (%2)")
                                     .arg(costNames.join(u','), QStringLiteral("?,").repeated(kCosts).chopped(1));
    SqlStatement insert(db, insertVector);
    SqlStatement findLink(db, QStringLiteral("SELECT rowid FROM RegZP WHERE RegPochvaID = ? AND AgroZoneNo = ?"));
    SqlStatement updateLink(db, QStringLiteral("UPDATE RegZP SET RegZatratyID = ? WHERE rowid = ?"));
    SqlStatement addLink(db,
                         QStringLiteral("INSERT INTO RegZP (RegPochvaID, AgroZoneNo, RegZatratyID) VALUES (?, ?, ?)"));

    ImportRowLoop(run, [&](int row) -> RowEnd {
        qint64 soil = 0, zone = 0;
        double costs[kCosts] = {};
        bool rejected = false;
        for (const Mapped& m : mapped) {
            if (m.part == Part::None)
                continue;
            const QString text = run.text(row, m.column);
            if (m.part == Part::Soil) {
                const auto it = soils.constFind(text);
                if (it == soils.cend()) {
                    run.protocol(run.skippedAtColumn(row, m.column, QStringLiteral(": содержит неверный код почвы")));
                    rejected = true;
                    break;
                }
                soil = *it;
            } else if (m.part == Part::Zone) {
                const std::optional<qint64> n = strictInteger(run, row, m.column);
                if (!n) {
                    run.protocol(run.skipped(row, QStringLiteral("неопознаная ошибка")));
                    rejected = true;
                    break;
                }
                zone = *n;
            } else {
                double value = 0;
                if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, m.column)) {
                    value = *shown;
                } else {
                    value = ReadLenientFloat(text, req.decimalSeparator).value;
                    if (value == 0 && !text.isEmpty() && text != QLatin1String("0")) {
                        run.protocol(run.skippedAtColumn(row, m.column, QStringLiteral(": содержит неверные данные")));
                        rejected = true;
                        break;
                    }
                }
                costs[m.place] = value;
            }
        }
        if (rejected)
            return RowEnd::Passed;

        const QByteArray key = vectorKey(costs);
        const auto it = known.constFind(key);
        qint64 vector = 0;
        if (!StoreImportRow(
                run, false,
                [&] {
                    if (it != known.cend()) {
                        vector = *it;
                    } else {
                        for (int i = 0; i < kCosts; ++i)
                            insert.bind(i + 1, costs[i]);
                        insert.exec();
                        vector = sqlite3_last_insert_rowid(db);
                    }
                    findLink.bind(1, soil);
                    findLink.bind(2, zone);
                    const bool found = findLink.step();
                    const qint64 link = found ? findLink.int64(0) : 0;
                    findLink.reset();
                    if (found) {
                        updateLink.bind(1, vector);
                        updateLink.bind(2, link);
                        updateLink.exec();
                    } else {
                        addLink.bind(1, soil);
                        addLink.bind(2, zone);
                        addLink.bind(3, vector);
                        addLink.exec();
                    }
                },
                [&](const QString&) { run.protocol(run.skipped(row, QStringLiteral("неопознаная ошибка"))); }))
            return RowEnd::Passed;
        if (it == known.cend())
            known.insert(key, vector);
        return RowEnd::Shown;
    });
}
