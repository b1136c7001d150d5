/*
 * Turns sheet rows into soils of RegPochvy, one new soil for each accepted row, and into cost
 * vectors of RegZatraty that RegZP links to a soil and a subzone. Each import first carries out a
 * requested delete, then builds a row object that loads its lookup data, and hands that object's
 * row() to ImportRowLoop. row() reads and checks the cells, then either reports a refusal and
 * returns Passed or writes through StoreImportRow. The lookups are read once, in the constructors,
 * so the delete has to come first. Cost rows find their soil by its code in RegPochvy, so the
 * register must be filled before them.
 */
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

// The table name goes into the SQL as it stands, so pass only fixed names, as the constructor of
// SoilRegisterRows does.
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
    // A number cell is judged by its number, and the text is parsed only when there is none. 3.0
    // gives 3, while 3.5 ends here with no value and is not tried again as text.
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

namespace {

// New soils get new numbers: whatever refers to the old ones would be left
// pointing at nothing, so the register is replaced only when nothing refers
// to it. False (after the protocol line) when something does.
bool deleteRegister(ImportRun& run)
{
    sqlite3* db = run.db;
    // Only references to soils that exist now are counted; a variety or link whose soil is already
    // gone does not block the replacement.
    const qint64 varieties = QueryValue(db,
                                        QStringLiteral("SELECT COUNT(*) FROM ZorPochvy WHERE RegPochvaID IN "
                                                       "(SELECT ID FROM RegPochvy)"))
                                 .toLongLong();
    const qint64 links
        = QueryValue(db, QStringLiteral("SELECT COUNT(*) FROM RegZP WHERE RegPochvaID IN (SELECT ID FROM RegPochvy)"))
              .toLongLong();
    // Both counts are taken before the test so that the message can name each of them. Returning
    // here leaves the register untouched, and the caller then imports nothing.
    if (varieties > 0 || links > 0) {
        run.protocol(QStringLiteral("Почвенные разности не заменены: на них ссылаются почвенные разности "
                                    "землепользований (%1) и затраты по агроподзонам (%2). Ничего не удалено и "
                                    "не загружено.")
                         .arg(QString::number(varieties), QString::number(links)));
        run.showRow(run.request.firstRow, true);
        return false;
    }
    ExecSql(db, QStringLiteral("DELETE FROM RegPochvy"));
    return true;
}

// A decimal number rounded to a whole one (a half to the even neighbour).
TypedCell roundedCell(const ImportRun& run, int row, int column, const ColumnInfo& info)
{
    TypedCell cell;
    double read = 0;
    if (const std::optional<double> shown = CellNumberAsShown(run.cells, row, column)) {
        read = *shown;
    } else {
        const QString text = run.text(row, column);
        const LenientNumber v = ReadLenientFloat(text, u',');
        read = v.value;
        // Text that does not read as a number is only marked here; readCells decides whether that
        // refuses the row or just gives a warning.
        cell.bad = ReadsAsBadNumber(text, v.value, v.clean);
    }
    // nearbyint follows the current rounding mode, which is to nearest even unless changed: 2.5
    // gives 2 and 3.5 gives 4.
    const double whole = std::nearbyint(read);
    // The range is tested after rounding: for a SmallInt column 32767.4 becomes 32767 and passes,
    // while 32767.5 becomes 32768 and is refused. readCells catches the error and drops only this
    // row.
    if (std::fabs(whole) > (info.type == ColumnType::SmallInt ? 32767.0 : 2147483647.0))
        throw CellValueError{QStringLiteral("число вне диапазона")};
    cell.value = qint64(whole);
    return cell;
}

// The soil register: the rule of one sheet row, a new soil.
class SoilRegisterRows {
public:
    // Resolves every mapped field to its catalogue column before a row is read. A field or code
    // column that the table lacks throws here, so nothing has been stored by then.
    explicit SoilRegisterRows(ImportRun& run)
        : run_(run), columns_(ReadColumnCatalogue(run.db, QStringLiteral("RegPochvy"))), cache_(run.db)
    {
        sqlite3* db = run.db;
        soilTypes_ = idsOf(db, "Pochvy");
        litology_ = idsOf(db, "Litology");
        suitability_ = idsOf(db, "PriznakiPrigodn");
        features_ = idsOf(db, "PriznakiDop");
        for (const Relation& r : run.request.relations) {
            const ColumnInfo* info = FindColumn(columns_, r.fieldName);
            if (!info)
                throw DatabaseError(QStringLiteral("в таблице RegPochvy нет поля %1").arg(r.fieldName));
            // The soil type and lithology are always needed; the suitability is
            // filled in (1) when empty.
            const bool required = r.fieldName == QLatin1String("PochvaID")
                || r.fieldName == QLatin1String("LitologyID")
                || (info->required && r.fieldName != QLatin1String("PriznakPrigodnID"));
            // Rounding applies only where the project keeps these two fields in whole-number
            // columns; with another column type the cell goes through ReadTypedCell like the rest.
            const bool rounded = (r.fieldName == QLatin1String("HeightG") || r.fieldName == QLatin1String("PercentGl"))
                && (info->type == ColumnType::SmallInt || info->type == ColumnType::Integer);
            mapped_.push_back({r.column, info, required, rounded});
        }
        // These positions are looked up even when the field is not mapped, because checkCodes
        // reads all three codes and may fill in the suitability itself.
        pochvaColumn_ = indexOf(QStringLiteral("PochvaID"));
        litologyColumn_ = indexOf(QStringLiteral("LitologyID"));
        suitabilityColumn_ = indexOf(QStringLiteral("PriznakPrigodnID"));
        if (pochvaColumn_ < 0 || litologyColumn_ < 0 || suitabilityColumn_ < 0)
            throw DatabaseError(QStringLiteral("в таблице RegPochvy нет полей кодов почвы"));
        // A project may lack some of these columns; their place is then -1 and checkCodes passes
        // over them.
        for (int i = 0; i < 6; ++i)
            featureColumns_[i] = indexOf(QStringLiteral("PriznID%1").arg(i + 1));
        values_.resize(columns_.size());
        set_.resize(columns_.size());
    }

    // Checks the cells, then inserts only the columns that were set, so the others are left to the
    // table's defaults. The buffers are shared by all rows and must be cleared first, or a value
    // of the previous row would slip into this one.
    RowEnd row(int row)
    {
        std::fill(values_.begin(), values_.end(), QVariant());
        std::fill(set_.begin(), set_.end(), false);
        if (!readCells(row) || !checkCodes(row))
            return RowEnd::Passed;
        // The names follow catalogue order, so rows that set the same columns give the same SQL
        // text for the statement cache. The list cannot be empty: checkCodes leaves the
        // suitability set.
        QStringList names;
        QVariantList bound;
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (set_[i]) {
                names << QuoteIdent(columns_[i].name);
                bound << values_[i];
            }
        const bool stored = StoreImportRow(
            run_, true,
            [&] {
                // One placeholder for each name: three names repeat to "?,?,?," and losing the
                // last character gives "?,?,?".
                ExecSql(&cache_, run_.db,
                        QStringLiteral("INSERT INTO RegPochvy (%1) VALUES (%2)")
                            .arg(names.join(u','), QStringLiteral("?,").repeated(names.size()).chopped(1)),
                        bound);
            },
            [&](const QString&) {
                run_.protocol(
                    run_.skipped(row, QStringLiteral("ошибка при добавлении (возможно дублирование кода почвы)")));
            });
        return stored ? RowEnd::Shown : RowEnd::Passed;
    }

private:
    // The info pointer points into columns_, and its distance from the start of that vector is
    // also the index into values_ and set_.
    struct Mapped {
        int column;
        const ColumnInfo* info;
        bool required;
        bool rounded; // a decimal number rounded to a whole one
    };

    int indexOf(const QString& name) const
    {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].name == name)
                return int(i);
        return -1;
    }

    // The mapped cells into the values; false (after the protocol line) when the row is refused.
    bool readCells(int row)
    {
        for (const Mapped& m : mapped_) {
            // For the third column of the catalogue the pointer difference is 2, which is its
            // place in values_ and set_.
            const int id = int(m.info - columns_.data());
            if (m.required && run_.text(row, m.column).isEmpty()) {
                run_.protocol(run_.skippedAtColumn(row, m.column, QStringLiteral(": нет данных")));
                return false;
            }
            TypedCell cell;
            try {
                cell = m.rounded ? roundedCell(run_, row, m.column, *m.info)
                                 : ReadTypedCell(run_, row, m.column, *m.info);
            } catch (const CellValueError& e) {
                run_.protocol(run_.skippedValue(row, m.column, e.what));
                return false;
            }
            // A cell not marked for storing leaves its column unset, so the INSERT does not
            // mention it.
            if (cell.store) {
                values_[std::size_t(id)] = cell.value;
                set_[std::size_t(id)] = true;
            }
            if (cell.cut)
                run_.protocol(TextCutLine(run_, row, m.column, m.info->size));
            // A bad number refuses the row only in a required column. Elsewhere the line reports
            // what was stored instead and the row goes on. Values already put in the buffers by a
            // refused row do no harm, since row() clears them.
            if (cell.bad) {
                const QString bad = QStringLiteral("не число");
                run_.protocol(m.required ? run_.skippedValue(row, m.column, bad)
                                         : run_.valueAt(row, m.column, bad + StoredAs(cell)));
                if (m.required)
                    return false;
            }
        }
        return true;
    }

    // An unset column and a stored 0 both read as 0, which checkCodes treats as no code given.
    qint64 code(int id) const { return set_[std::size_t(id)] ? values_[std::size_t(id)].toLongLong() : 0; }

    // The codes: every check is made, each failure says so.
    bool checkCodes(int row)
    {
        bool failed = false;
        const auto check = [&](const QSet<qint64>& known, int id, const char* what) {
            if (!known.contains(code(id))) {
                run_.protocol(run_.skipped(row, QString::fromUtf8(what)));
                failed = true;
            }
        };
        check(soilTypes_, pochvaColumn_, "ошибка в коде типа почвенной разновидности");
        check(litology_, litologyColumn_, "ошибка в коде типа литологического строения почвы");
        // A missing or zero suitability becomes 1 and is still checked below, so the row is
        // refused if PriznakiPrigodn has no ID 1.
        if (code(suitabilityColumn_) == 0) {
            values_[std::size_t(suitabilityColumn_)] = 1;
            set_[std::size_t(suitabilityColumn_)] = true;
        }
        check(suitability_, suitabilityColumn_, "ошибка в коде признака пригодности почвы");
        // Unlike the three main codes, an unknown additional feature does not refuse the row: it
        // is reported and replaced by 0. A code of 0 passes without a message.
        for (const int feature : featureColumns_) {
            if (feature < 0 || !set_[std::size_t(feature)])
                continue;
            const qint64 k = code(feature);
            if (k != 0 && !features_.contains(k)) {
                run_.protocol(
                    QStringLiteral("Строка %1 содержит код не используемого дополнительного признака с номером %2")
                        .arg(QString::number(row), QString::number(k)));
                values_[std::size_t(feature)] = 0;
            }
        }
        return !failed;
    }

    ImportRun& run_;
    // Must not change after construction, because mapped_ keeps pointers to its elements.
    const std::vector<ColumnInfo> columns_;
    StatementCache cache_;
    // The known IDs are loaded once, so checking a row's codes needs no query.
    QSet<qint64> soilTypes_, litology_, suitability_, features_;
    std::vector<Mapped> mapped_;
    int pochvaColumn_ = -1, litologyColumn_ = -1, suitabilityColumn_ = -1;
    int featureColumns_[6] = {};
    // values_ and set_ run parallel to columns_: the same index means the same column in all
    // three.
    std::vector<QVariant> values_;
    std::vector<bool> set_;
};

} // namespace

// When replacement was asked for but is refused, the import ends before any row is read, so the
// old register stays as it was and nothing is added to it.
void ImportRegPochvy(ImportRun& run)
{
    if (run.request.deleteFirst && !deleteRegister(run))
        return;
    SoilRegisterRows rows(run);
    ImportRowLoop(run, [&](int row) { return rows.row(row); });
}

// ---- The regional cost vectors --------------------------------------------------

namespace {

// Places 0 to 15 are ZV1 to ZV16, 16 to 31 are ZU1 to ZU16, and 32 is ZI. The keys, the SQL column
// lists and the bindings all rely on this order.
constexpr int kCosts = 33; // ZV1..ZV16, ZU1..ZU16, ZI

// A vector's costs rounded to whole kopecks (a half to the even
// neighbour): equal keys are equal vectors.
QByteArray vectorKey(const double (&costs)[kCosts])
{
    // The buffer starts uninitialised, 33 numbers of 8 bytes or 264 bytes in all, so the loop has
    // to write every slot for equal vectors to give equal keys.
    QByteArray key(kCosts * int(sizeof(qint64)), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint64*>(key.data());
    // llrint follows the thread's rounding mode, so the mode is fixed for the loop and then put
    // back for the other code.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // 12.34 and 12.344 both become 1234, so a row with the second cost shares a vector that holds
    // the first. 0.125 gives 12.5 and rounds to the even 12.
    for (int i = 0; i < kCosts; ++i)
        out[i] = qint64(std::llrint(static_cast<long double>(costs[i]) * 100.0L));
    std::fesetround(mode);
    return key;
}

// The reverse of costMapped: place 0 is ZV1, 16 is ZU1 (16 - 15), 31 is ZU16 and 32 is ZI.
QString costColumn(int place)
{
    if (place < 16)
        return QStringLiteral("ZV%1").arg(place + 1);
    if (place < 32)
        return QStringLiteral("ZU%1").arg(place - 15);
    return QStringLiteral("ZI");
}

enum class Part { Soil, Zone, Cost, None };

// A mapped column of the cost vectors and the place of a cost in the vector.
struct CostMapped {
    int column;
    Part part;
    // Index into the costs array; it stays -1 for a column that is not a cost.
    int place;
};

// Places a column by its field name, so the order of the mapped columns does not matter. A name it
// does not know gets None, and readCells skips it.
CostMapped costMapped(const Relation& r)
{
    CostMapped m{r.column, Part::None, -1};
    const QString& name = r.fieldName;
    if (name == QLatin1String("Code")) {
        m.part = Part::Soil;
    } else if (name == QLatin1String("AgroZoneNo")) {
        m.part = Part::Zone;
    } else if (name == QLatin1String("ZI")) {
        m.part = Part::Cost;
        m.place = 32;
    } else if (name.startsWith(QLatin1String("ZV")) || name.startsWith(QLatin1String("ZU"))) {
        // ZU3 gives n = 3 and place 16 + 3 - 1 = 18. A number outside 1 to 16, as in ZV17, would
        // index past its group, so the part stays None.
        bool ok = false;
        const int n = name.mid(2).toInt(&ok);
        if (ok && n >= 1 && n <= 16) {
            m.part = Part::Cost;
            m.place = (name[1] == u'V' ? 0 : 16) + n - 1;
        }
    }
    return m;
}

// Used for both the INSERT and the SELECT. Place i is parameter i + 1 because parameters count
// from 1, and result column i + 1 because ID comes first.
QStringList costNames()
{
    QStringList names;
    for (int i = 0; i < kCosts; ++i)
        names << costColumn(i);
    return names;
}

// The regional cost vectors: the rule of one sheet row, a soil and subzone
// linked to its vector.
class CostVectorRows {
public:
    // Loads the stored vectors and the soil codes once; after that a row needs queries only for
    // its link.
    explicit CostVectorRows(ImportRun& run)
        : run_(run),
          insert_(run.db, QStringLiteral("INSERT INTO RegZatraty (%1) VALUES (%2)")
                              .arg(costNames().join(u','), QStringLiteral("?,").repeated(kCosts).chopped(1))),
          findLink_(run.db, QStringLiteral("SELECT rowid FROM RegZP WHERE RegPochvaID = ? AND AgroZoneNo = ?")),
          updateLink_(run.db, QStringLiteral("UPDATE RegZP SET RegZatratyID = ? WHERE rowid = ?")),
          addLink_(run.db, QStringLiteral("INSERT INTO RegZP (RegPochvaID, AgroZoneNo, RegZatratyID) VALUES (?, ?, ?)"))
    {
        // The vectors stored already: the first of equal ones is the one reused.
        SqlStatement q(run.db,
                       QStringLiteral("SELECT ID, %1 FROM RegZatraty ORDER BY ID").arg(costNames().join(u',')));
        double costs[kCosts];
        while (q.step()) {
            // A NULL cost counts as 0, so a stored vector with gaps equals a row whose same costs
            // are empty or not mapped.
            for (int i = 0; i < kCosts; ++i)
                costs[i] = q.number(i + 1).value_or(0);
            const QByteArray key = vectorKey(costs);
            if (!known_.contains(key))
                known_.insert(key, q.int64(0));
        }
        // The descending order matters: a later insert replaces an earlier one with the same code,
        // so the lowest ID remains.
        SqlStatement s(run.db, QStringLiteral("SELECT ID, Code FROM RegPochvy ORDER BY ID DESC"));
        while (s.step())
            soils_.insert(s.value(1).toString(), s.int64(0));
        for (const Relation& r : run.request.relations)
            mapped_.push_back(costMapped(r));
    }

    // Links the row's soil and subzone to a vector, reusing a known equal one or storing a new
    // one. A row refused by readCells writes nothing.
    RowEnd row(int row)
    {
        qint64 soil = 0, zone = 0;
        // Costs that are not mapped stay 0 and take part in the key like the others.
        double costs[kCosts] = {};
        if (!readCells(row, soil, zone, costs))
            return RowEnd::Passed;
        const QByteArray key = vectorKey(costs);
        const auto it = known_.constFind(key);
        qint64 vector = 0;
        if (!StoreImportRow(
                run_, false,
                [&] {
                    // The vector comes first because the link needs its ID. The iterator stays
                    // valid here, since known_ is not changed until the store is over.
                    vector = it != known_.cend() ? *it : insertVector(costs);
                    link(soil, zone, vector);
                },
                [&](const QString&) { run_.protocol(run_.skipped(row, QStringLiteral("неопознаная ошибка"))); }))
            return RowEnd::Passed;
        // The new ID is remembered only after the store succeeded; otherwise later rows could link
        // to a vector that a failed row never left behind.
        if (it == known_.cend())
            known_.insert(key, vector);
        return RowEnd::Shown;
    }

private:
    // The soil, the subzone and the costs of the row; false (after the protocol line) when it is refused.
    bool readCells(int row, qint64& soil, qint64& zone, double (&costs)[kCosts]) const
    {
        for (const CostMapped& m : mapped_) {
            if (m.part == Part::None)
                continue;
            const QString text = run_.text(row, m.column);
            if (m.part == Part::Soil) {
                // The text must equal the stored code exactly, including any leading zeros.
                const auto it = soils_.constFind(text);
                if (it == soils_.cend()) {
                    run_.protocol(run_.skippedValue(row, m.column, QStringLiteral("неверный код почвы")));
                    return false;
                }
                soil = *it;
            } else if (m.part == Part::Zone) {
                const std::optional<qint64> n = strictInteger(run_, row, m.column);
                if (!n) {
                    run_.protocol(run_.skippedValue(row, m.column, QStringLiteral("не целое число")));
                    return false;
                }
                zone = *n;
            } else if (const std::optional<double> shown = CellNumberAsShown(run_.cells, row, m.column)) {
                costs[m.place] = *shown;
            } else {
                // Text that cannot be read comes back as 0, so a 0 is accepted only from an empty
                // cell or from "0" itself; any other text giving 0 refuses the row.
                costs[m.place] = ReadLenientFloat(text, run_.request.decimalSeparator).value;
                if (costs[m.place] == 0 && !text.isEmpty() && text != QLatin1String("0")) {
                    run_.protocol(run_.skippedValue(row, m.column, QStringLiteral("не число")));
                    return false;
                }
            }
        }
        return true;
    }

    qint64 insertVector(const double (&costs)[kCosts])
    {
        for (int i = 0; i < kCosts; ++i)
            insert_.bind(i + 1, costs[i]);
        insert_.exec();
        // This is the connection's latest insert, so it must be read before link() adds a row of
        // its own.
        return sqlite3_last_insert_rowid(run_.db);
    }

    // The soil and subzone's link to the vector, added or moved.
    void link(qint64 soil, qint64 zone, qint64 vector)
    {
        // An existing pair is moved to the new vector instead of getting a second link, so when a
        // sheet repeats a pair its last stored row counts.
        findLink_.bind(1, soil);
        findLink_.bind(2, zone);
        const bool found = findLink_.step();
        const qint64 link = found ? findLink_.int64(0) : 0;
        // The rowid is read before the reset, which ends the result row and frees the statement
        // for the next sheet row.
        findLink_.reset();
        if (found) {
            updateLink_.bind(1, vector);
            updateLink_.bind(2, link);
            updateLink_.exec();
        } else {
            addLink_.bind(1, soil);
            addLink_.bind(2, zone);
            addLink_.bind(3, vector);
            addLink_.exec();
        }
    }

    ImportRun& run_;
    // From the rounded costs, as made by vectorKey, to the ID of the vector in RegZatraty.
    QHash<QByteArray, qint64> known_;
    QHash<QString, qint64> soils_;
    std::vector<CostMapped> mapped_;
    SqlStatement insert_, findLink_, updateLink_, addLink_;
};

} // namespace

void ImportRegZatraty(ImportRun& run)
{
    if (run.request.deleteFirst)
        ExecSql(run.db, QStringLiteral("DELETE FROM RegZatraty")); // the links to them go too
    // Must be built after the delete: the constructor remembers the IDs of stored vectors, and
    // rows would otherwise be linked to deleted ones.
    CostVectorRows rows(run);
    ImportRowLoop(run, [&](int row) { return rows.row(row); });
}
