/*
 * Holds two imports, each a class that prepares its statements and lookups once and then handles
 * one sheet row at a time for ImportRowLoop. ImportType1Links finds a Type1 parcel, finds or adds
 * the land-use unit of the given name in the parcel's KLADR area, and links the two.
 * ImportVegetableCosts builds its SQL from the mapped price columns, then updates or inserts the
 * price row of a zone and crop. In both, StoreImportRow wraps the writes of a row, and structural
 * problems throw before the first row.
 */
#include <QHash>
#include "platform/NumberFormat.h"
#include <QSet>
#include <cmath>
#include <memory>
#include <optional>
#include <sqlite3.h>

#include "excel_import/CellText.h"
#include "excel_import/ImportRowLoop.h"
#include "excel_import/ImportRun.h"
#include "excel_import/ImportValues.h"
#include "excel_import/SoilImports.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

// ---- The land-use units of the kind-1 parcels -------------------------------------

namespace {

// The kind-1 parcel a row names, with its land-use unit and area code.
struct LinkedParcel {
    qint64 id = 0;
    // 0 when the parcel has no unit yet.
    qint64 unit = 0;
    QString kladr; // empty: no such kind-1 parcel
};

// What the row gives of the unit.
struct UnitCells {
    QString name, correction;
    // Tells an empty correction cell, which clears the stored text, from a map without that
    // column, which leaves it alone.
    bool correctionMapped = false;
};

// The columns of the units; the name and the correction must be there.
std::vector<ColumnInfo> unitColumns(sqlite3* db)
{
    std::vector<ColumnInfo> zors = ReadColumnCatalogue(db, QStringLiteral("Zors"));
    // Because of this check the column pointers taken by LandUseLinkRows cannot be null, and they
    // are used there without a test.
    if (!FindColumn(zors, QStringLiteral("Name")) || !FindColumn(zors, QStringLiteral("CalcCor")))
        throw DatabaseError(QStringLiteral("в таблице Zors нет полей Name и CalcCor"));
    return zors;
}

// The land-use units of the kind-1 parcels: the rule of one sheet row.
class LandUseLinkRows {
public:
    // zors_ is declared ahead of the two column pointers and so is filled first; they point into
    // it. The five statements are prepared once and bound anew for each row.
    explicit LandUseLinkRows(ImportRun& run)
        : run_(run),
          zors_(unitColumns(run.db)),
          nameInfo_(FindColumn(zors_, QStringLiteral("Name"))),
          correctionInfo_(FindColumn(zors_, QStringLiteral("CalcCor"))),
          findParcel_(run.db, QStringLiteral("SELECT t.ParcelID, t.ZorID, p.KLADR FROM Type1 t "
                                             "JOIN Parcels p ON p.ID = t.ParcelID WHERE p.CadastralNo = ?")),
          findUnit_(run.db, QStringLiteral("SELECT ID, CalcCor FROM Zors WHERE \"Name\" = ? AND KLADR = ? "
                                           "ORDER BY ID LIMIT 1")),
          setCorrection_(run.db, QStringLiteral("UPDATE Zors SET CalcCor = ? WHERE ID = ?")),
          addUnit_(run.db, QStringLiteral("INSERT INTO Zors (\"Name\", KLADR, CalcCor) VALUES (?, ?, ?)")),
          link_(run.db, QStringLiteral("UPDATE Type1 SET ZorID = ? WHERE ParcelID = ?"))
    {
    }

    RowEnd row(int row)
    {
        int numberColumn = 0;
        const LinkedParcel parcel = locate(row, numberColumn);
        if (parcel.kladr.isEmpty()) {
            run_.protocol(
                run_.skippedValue(row, numberColumn, QStringLiteral("нет участка с таким кадастровым номером")));
            return RowEnd::Passed;
        }
        UnitCells cells;
        // The cells are checked before StoreImportRow, so an unusable name or correction leaves
        // nothing to undo.
        if (const QString message = readUnit(row, cells); !message.isEmpty()) {
            run_.protocol(message);
            return RowEnd::Passed;
        }
        // The unit found or added and the parcel linked stand or fall together.
        if (!StoreImportRow(
                run_, false, [&] { store(parcel, cells); },
                [&](const QString&) {
                    run_.protocol(run_.skipped(row, QStringLiteral("дублирование землепользования")));
                }))
            return RowEnd::Passed;
        return RowEnd::Shown;
    }

private:
    // The parcel, by the first number column (numberColumn: the last column looked at).
    LinkedParcel locate(int row, int& numberColumn)
    {
        LinkedParcel parcel;
        for (const Relation& r : run_.request.relations) {
            // Set before the field is tested, so the caller's protocol line has a column even when
            // no number column is mapped.
            numberColumn = r.column;
            if (r.fieldName != QLatin1String("CadastralNo"))
                continue;
            const std::optional<QString> number = NormalizeCadastralText(run_.text(row, r.column));
            if (!number) {
                run_.protocol(
                    run_.skippedValue(row, r.column, QStringLiteral("неверный кадастровый номер")));
                break;
            }
            findParcel_.bind(1, *number);
            if (findParcel_.step()) {
                parcel.id = findParcel_.int64(0);
                // NULL becomes 0, so store() sees a difference from the unit's ID and writes the
                // link.
                parcel.unit = findParcel_.isNull(1) ? 0 : findParcel_.int64(1);
                parcel.kladr = findParcel_.value(2).toString();
            }
            // SQLite refuses new bindings on a statement that has been stepped and not reset. The
            // values were copied out above, as they are gone after this.
            findParcel_.reset();
            // Only the first number column counts, whether or not it led to a parcel.
            break;
        }
        return parcel;
    }

    QString tooLong(int row, int column, const ColumnInfo& info) const
    {
        return run_.skippedAtColumn(row, column,
                                    QStringLiteral(": содержит текст размером более %1").arg(CharactersAfterBoundText(info.size)));
    }

    // The unit's name and correction; the protocol line of a row that cannot be used.
    QString readUnit(int row, UnitCells& cells) const
    {
        // Stops at the first cell that cannot be used and returns its protocol line; an empty
        // string means the row may be stored.
        for (const Relation& r : run_.request.relations) {
            const QString text = run_.text(row, r.column);
            if (r.fieldName == QLatin1String("ZorName")) {
                // A unit needs a name, so an empty cell refuses the row. An empty correction is
                // accepted below.
                if (text.isEmpty())
                    return run_.skippedAtColumn(row, r.column, QStringLiteral(": нет данных"));
                // A size of 0 means no limit. With a size of 50, a text of 50 passes and one of 51
                // is refused.
                if (nameInfo_->size > 0 && text.size() > nameInfo_->size)
                    return tooLong(row, r.column, *nameInfo_);
                cells.name = text;
            } else if (r.fieldName == QLatin1String("CalcCor")) {
                if (correctionInfo_->size > 0 && text.size() > correctionInfo_->size)
                    return tooLong(row, r.column, *correctionInfo_);
                cells.correction = text;
                cells.correctionMapped = true;
            }
        }
        return {};
    }

    void store(const LinkedParcel& parcel, const UnitCells& cells)
    {
        qint64 unit = 0;
        // Name and KLADR together identify a unit, so the same name in another area is a different
        // unit. Among duplicates the query picks the lowest ID.
        findUnit_.bind(1, cells.name);
        findUnit_.bind(2, parcel.kladr);
        const bool found = findUnit_.step();
        QString storedCorrection;
        if (found) {
            unit = findUnit_.int64(0);
            // A NULL correction reads as an empty string, so an empty cell over a NULL causes no
            // write below.
            storedCorrection = findUnit_.value(1).toString();
        }
        findUnit_.reset();
        // An empty correction is stored as NULL, not as an empty text.
        const QVariant correctionValue = cells.correction.isEmpty() ? QVariant() : QVariant(cells.correction);
        if (!found) {
            addUnit_.bind(1, cells.name);
            addUnit_.bind(2, parcel.kladr);
            addUnit_.bind(3, cells.correctionMapped ? correctionValue : QVariant());
            addUnit_.exec();
            // Must be read straight after the INSERT: another insert on this connection would
            // change the number.
            unit = sqlite3_last_insert_rowid(run_.db);
        } else if (cells.correctionMapped && storedCorrection != cells.correction) {
            // The correction belongs to the unit, so the change holds for each parcel linked to
            // it, not just the one in this row.
            setCorrection_.bind(1, correctionValue);
            setCorrection_.bind(2, unit);
            setCorrection_.exec();
        }
        // A parcel already linked to this unit needs no write. One at unit 12 whose row names unit
        // 15 gets ZorID 15, and unit 12 itself stays.
        if (parcel.unit != unit) {
            link_.bind(1, unit);
            link_.bind(2, parcel.id);
            link_.exec();
        }
    }

    ImportRun& run_;
    const std::vector<ColumnInfo> zors_;
    // Both pointers lead into zors_, which is const and so keeps its elements in place.
    const ColumnInfo* const nameInfo_;
    const ColumnInfo* const correctionInfo_;
    SqlStatement findParcel_, findUnit_, setCorrection_, addUnit_, link_;
};

} // namespace

void ImportType1Links(ImportRun& run)
{
    LandUseLinkRows rows(run);
    ImportRowLoop(run, [&](int row) { return rows.row(row); });
}

// ---- The crop prices ---------------------------------------------------------------

namespace {

// The crop prices: the rule of one sheet row, the prices of a crop in a
// subzone updated or added.
class CropPriceRows {
public:
    explicit CropPriceRows(ImportRun& run)
        : run_(run),
          columns_(ReadColumnCatalogue(run.db, QStringLiteral("VegetableCosts"))),
          cache_(run.db)
    {
        // Zones and crops are loaded once, so checking a row's keys costs no query.
        SqlStatement q(run.db, QStringLiteral("SELECT \"No\" FROM AgroZones"));
        while (q.step())
            zones_.insert(q.int64(0));
        // Descending order makes the lowest ID win for a repeated name, since insert() replaces
        // the earlier entry: with IDs 9 and 4, the crop maps to 4.
        SqlStatement c(run.db, QStringLiteral("SELECT ID, \"Name\" FROM Vegetables ORDER BY ID DESC"));
        while (c.step())
            crops_.insert(c.value(1).toString(), c.int64(0));
        // The price columns a row writes, by their type; the keys are not among them.
        QStringList names;
        for (const Relation& r : run.request.relations) {
            if (r.fieldName == QLatin1String("AgroZoneNo") || r.fieldName == QLatin1String("VegetableName"))
                continue;
            const ColumnInfo* info = FindColumn(columns_, r.fieldName);
            // A mapped field that the table lacks stops the import before the first row.
            if (!info)
                throw DatabaseError(QStringLiteral("в таблице VegetableCosts нет поля %1").arg(r.fieldName));
            const bool number = info->type == ColumnType::Float || info->type == ColumnType::Currency
                || info->type == ColumnType::Bcd;
            // Columns of other types are left out without a message, and the row's other prices
            // are still written.
            if (!number && info->type != ColumnType::Text)
                continue;
            // written_ and names grow together. The nth value collected in store() belongs to the
            // nth column name in both statements.
            written_.push_back({r.column, info});
            names << QuoteIdent(info->name);
        }
        QStringList sets;
        for (const QString& n : names)
            sets << n + QStringLiteral(" = ?");
        // The prices come first here and the keys last, while the INSERT below begins with the
        // keys. store() joins its value lists in the matching order.
        update_ = QStringLiteral("UPDATE VegetableCosts SET %1 WHERE AgroZoneNo = ? AND VegetableID = ?")
                      .arg(sets.join(QStringLiteral(", ")));
        // The placeholders are repeated with a trailing comma that is then cut: two price columns
        // and two keys give "?,?,?,?".
        insert_ = QStringLiteral("INSERT INTO VegetableCosts (%1) VALUES (%2)")
                      .arg((QStringList{QStringLiteral("AgroZoneNo"), QStringLiteral("VegetableID")} + names).join(u','),
                           QStringLiteral("?,").repeated(names.size() + 2).chopped(1));
        exists_ = std::make_unique<SqlStatement>(
            run.db, QStringLiteral("SELECT 1 FROM VegetableCosts WHERE AgroZoneNo = ? AND VegetableID = ?"));
    }

    RowEnd row(int row)
    {
        // -1 marks a key not found. It stays when the cell is wrong or the column is not mapped,
        // and either one refuses the row.
        qint64 zone = -1, crop = -1;
        const int stopColumn = readKeys(row, zone, crop);
        if (zone < 0 || crop < 0) {
            run_.protocol(run_.skippedAtColumn(row, stopColumn,
                                               QStringLiteral(": отсутствует номер агрозоны или название культуры")));
            return RowEnd::Passed;
        }
        StoreImportRow(
            run_, true, [&] { store(row, zone, crop); },
            [&](const QString&) {
                run_.protocol(
                    run_.skipped(row, QStringLiteral("неопознанная ошибка при изменении записи в базе данных")));
            });
        // Returned whether or not the write succeeded; a refused write shows only in its protocol
        // line.
        return RowEnd::Shown;
    }

private:
    struct Written {
        int column;
        const ColumnInfo* info;
    };

    // The subzone and the crop of the row; the column the reading stopped at.
    int readKeys(int row, qint64& zone, qint64& crop)
    {
        // Moves with the key columns alone, so the protocol line points at the last key looked at;
        // 0 if neither key is mapped.
        int stopColumn = 0;
        for (const Relation& r : run_.request.relations) {
            const bool isZone = r.fieldName == QLatin1String("AgroZoneNo");
            if (!isZone && r.fieldName != QLatin1String("VegetableName"))
                continue;
            stopColumn = r.column;
            const QString text = run_.text(row, r.column);
            if (isZone) {
                bool ok = false;
                // The whole text has to be an integer: "3" is accepted, while "3.0" and an empty
                // cell are not.
                const qint64 n = text.toLongLong(&ok);
                if (!ok || !zones_.contains(n)) {
                    run_.protocol(
                        run_.skippedValue(row, r.column, QStringLiteral("неверный номер агрозоны")));
                    break;
                }
                zone = n;
            } else {
                // The name must match exactly, including letter case.
                const auto it = crops_.constFind(text);
                if (it == crops_.cend()) {
                    run_.protocol(
                        run_.skippedValue(row, r.column, QStringLiteral("неверное название культуры")));
                    break;
                }
                crop = *it;
            }
        }
        return stopColumn;
    }

    void store(int row, qint64 zone, qint64 crop)
    {
        QVariantList values;
        for (const Written& w : written_) {
            TypedCell cell;
            try {
                cell = ReadTypedCell(run_, row, w.column, *w.info);
            } catch (const CellValueError& e) {
                throw DatabaseError(e.what); // the row is refused like a write
            }
            // An empty price cell is stored as 0.0 in a number column, whereas a text column takes
            // the empty value as it is.
            values << (cell.value.isValid() || w.info->type == ColumnType::Text ? cell.value : QVariant(0.0));
        }
        exists_->bind(1, zone);
        exists_->bind(2, crop);
        const bool found = exists_->step();
        // Ends the read before the write to the same table and leaves the statement ready for the
        // next row.
        exists_->reset();
        if (found) {
            // Without price columns an existing row stays as it is and update_, whose SET list
            // would be empty, is not run. A missing row is still inserted with its two keys.
            if (!values.isEmpty())
                ExecSql(&cache_, run_.db, update_, values + QVariantList{zone, crop});
        } else {
            ExecSql(&cache_, run_.db, insert_, QVariantList{zone, crop} + values);
        }
    }

    ImportRun& run_;
    // The entries of written_ point into this vector, so it stays const for the life of the
    // object.
    const std::vector<ColumnInfo> columns_;
    StatementCache cache_;
    std::unique_ptr<SqlStatement> exists_;
    QSet<qint64> zones_;
    QHash<QString, qint64> crops_;
    std::vector<Written> written_;
    QString update_, insert_;
};

} // namespace

void ImportVegetableCosts(ImportRun& run)
{
    // Reads the zones and crops and builds the SQL here; changes made to those tables during the
    // loop would not be seen.
    CropPriceRows rows(run);
    ImportRowLoop(run, [&](int row) { return rows.row(row); });
}
