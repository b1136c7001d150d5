/*
 * Fills the existing Type2 to Type7 rows of parcels from sheet rows. KindTableTarget lists the
 * fields a workbook may supply, keeping those the project's tables really have. ImportKindTable
 * sorts the mapped columns once by destination, then for each row finds the parcel, reads all
 * cells and writes the kind row and the Parcels values as one unit. ImportType2Plain takes a
 * separate path: it gathers a row's texts by field name and writes them with a single UPDATE. Both
 * go through ImportRowLoop and report refused rows as protocol lines.
 */
#include "excel_import/KindTableImports.h"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "excel_import/CellText.h"
#include "excel_import/FieldConversion.h"
#include "excel_import/ImportRowLoop.h"
#include "excel_import/ImportRun.h"
#include "platform/TextLength.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

namespace {

// A field offered for mapping. With a null column the type and size come from the kind's own
// table, otherwise from the named Parcels column.
struct FieldDesign {
    const char* name;
    const char* caption;
    const char* column; // the column that gives type and size
};

const FieldDesign kKey{"CadastralNo", "Кадастровый номер", "Parcels.CadastralNo"};
const FieldDesign kCost2{"Cost2", "КС||(руб.)", "Parcels.Cost"};
const FieldDesign kSCCost2{"SCCost2", "УПКС||(руб./м2)", "Parcels.SCCost"};
const FieldDesign kServitut{"Servitut", "Поправка||(руб.)", "Parcels.Servitut"};
const FieldDesign kServitutPercent{"ServitutPercent", "Поправка||(%)", "Parcels.ServitutPercent"};
const FieldDesign kAppraisal[] = {
    {"DocNo", "Номер документа", nullptr},
    {"DocDate", "Дата документа", nullptr},
    {"AppraisersFIO", "Фамилия, имя, отчество", nullptr},
    {"AppraisersAddr", "Адрес", nullptr},
    {"File", "Путь к файлу", nullptr},
    {"FileName", "Имя файла", nullptr},
};

// The fields of a kind in the order they are offered, the key first. typeCost6 matters for kinds
// 16 and 17 alone, where 2 or 3 adds the two cost fields.
std::vector<FieldDesign> kindFields(int kind, int typeCost6)
{
    std::vector<FieldDesign> f{kKey};
    const bool parcelValues = typeCost6 == 2 || typeCost6 == 3;
    switch (kind) {
    case 6:
        f.insert(f.end(), std::begin(kAppraisal), std::end(kAppraisal));
        break;
    case 12:
    case 14:
        f.insert(f.end(), std::begin(kAppraisal), std::end(kAppraisal));
        f.push_back(kCost2);
        if (kind == 14)
            f.push_back({"Note", "Примечание", nullptr});
        f.push_back(kServitut);
        f.push_back(kServitutPercent);
        break;
    case 15:
        f.push_back({"CalcNote", "Описание расчета", nullptr});
        f.push_back(kServitut);
        f.push_back(kServitutPercent);
        f.push_back({"BorderCadastralsNo", "Кадастровые номера||граничащих земельных участков", nullptr});
        f.push_back({"BorderPerimetrs", "Периметр граничащих||земельных участков (%)", nullptr});
        f.push_back({"BorderSCCosts", "УПКС граничащих||земельных участков (руб./м2)", nullptr});
        break;
    case 16:
    case 17:
        f.push_back(kServitut);
        f.push_back(kServitutPercent);
        if (kind == 17) {
            f.push_back({"Index", "Индексация||(руб.)", nullptr});
            f.push_back({"IndexPercent", "Индексация||(%)", nullptr});
        }
        if (parcelValues) {
            f.push_back(kCost2);
            f.push_back(kSCCost2);
        }
        break;
    default:
        // An unknown kind loses even the key, so the list comes back empty.
        f.clear();
    }
    return f;
}

// Kinds 6 and 12 share Type2; above that the number is the kind less ten, so 14 gives Type4 and 17
// gives Type7.
QString kindTable(int kind)
{
    return QStringLiteral("Type%1").arg(kind == 6 ? 2 : kind - 10);
}

// The parcel values a row sends to Parcels, in the order of the statement.
const char* const kParcelValues[] = {"Servitut", "ServitutPercent", "Cost", "SCCost"};

// The index doubles as the slot in a row's values array, so the order of kParcelValues must match
// the way IndexParcelValue is called (2 is Cost, 3 is SCCost).
int parcelValueIndex(const QString& name)
{
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kParcelValues[i]))
            return i;
    return -1;
}

// A value sent to Parcels carries six decimals.
double sixDecimals(double v)
{
    // For example 12.34567891 becomes 12.345679.
    return std::round(v * 1e6) / 1e6;
}

// What the row's parcel brings to the calculation. A NULL area or cost is read as 0, and a zero
// area keeps IndexParcelValue from dividing.
struct Located {
    qint64 parcelId = 0;
    double area = 0, curCost = 0;
};

// A column of the map and where its value goes.
struct Target {
    const Relation* relation;
    // Missing is the starting value, so a column that fits none of the cases refuses each row that
    // gets as far as its cells.
    enum { Key, KindColumn, ParcelValue, Missing } handling = Missing;
    const ColumnInfo* column = nullptr; // the kind table's column (also for Index, IndexPercent)
    int parcelValue = -1; // 0..3, or 4 index, 5 index percent
};

// Thrown inside a row: the row is abandoned with the kind's line.
// Why a row is refused: its protocol line (empty: a reason the row cannot tell).
struct RowFailure {
    QString line;
};

} // namespace

// Describes the kind's table and its fillable fields. A project without that table gets a target
// with no fields.
ImportTarget KindTableTarget(int kind, sqlite3* db)
{
    ImportTarget t;
    t.kind = kind;
    t.table = kindTable(kind);
    // Stays 0 for the other kinds, and a missing or non-numeric setting also converts to 0, so the
    // cost fields are then not offered.
    int typeCost6 = 0;
    if (kind == 16 || kind == 17)
        typeCost6 = QueryValue(db, QStringLiteral("SELECT VarValue FROM ProjectData2 WHERE VarName = 'TypeCost6'"))
                        .toString()
                        .trimmed()
                        .toInt();
    const std::vector<ColumnInfo> own = ReadColumnCatalogue(db, t.table);
    const std::vector<ColumnInfo> parcels = ReadColumnCatalogue(db, QStringLiteral("Parcels"));
    if (own.empty())
        return t;
    for (const FieldDesign& d : kindFields(kind, typeCost6)) {
        const QString name = QString::fromLatin1(d.name);
        // mid(8) cuts off the prefix "Parcels.", so "Parcels.SCCost" is looked up as "SCCost".
        const ColumnInfo* column
            = d.column ? FindColumn(parcels, QString::fromLatin1(d.column).mid(8)) : FindColumn(own, name);
        // A field whose column this project lacks is left out of the list without a message.
        if (!column)
            continue;
        // The last value marks the key field and is true for CadastralNo alone.
        t.fields.push_back(
            {name, QString::fromUtf8(d.caption), column->type, column->size, qstrcmp(d.name, kKey.name) == 0});
    }
    return t;
}

// With a previous value of 1000 and an area of 50, an index of 200 gives cost 1200 and specific
// cost 24. An index of 10 percent gives 1100 and 22.
void IndexParcelValue(double curCost, double area, double index, double indexPercent, double& cost, double& scCost)
{
    if (index != 0) {
        cost = curCost + index;
        if (area > 0.001)
            scCost = cost / area;
    }
    // Starts again from curCost, not from the sum above, so with both indexes given the percentage
    // replaces the rouble result instead of adding to it.
    if (indexPercent != 0) {
        cost = curCost * indexPercent * 0.01 + curCost;
        if (area > 0.001)
            scCost = cost / area;
    }
}

namespace {

// How each column of the map is handled for the kind's table.
Target targetOf(const Relation& r, const std::vector<ColumnInfo>& columns, int kind)
{
    Target t{&r};
    // The lists offer Cost2 and SCCost2, but the Parcels columns are Cost and SCCost; the names
    // are turned back here before any comparison.
    const QString name = r.fieldName == QLatin1String("Cost2") ? QStringLiteral("Cost")
        : r.fieldName == QLatin1String("SCCost2")              ? QStringLiteral("SCCost")
                                                               : r.fieldName;
    if (name == QLatin1String("CadastralNo")) {
        t.handling = Target::Key;
    } else if ((t.parcelValue = parcelValueIndex(name)) >= 0) {
        // Tested before the kind table's own columns, so a field with one of these four names goes
        // to Parcels even if the kind table has a column of that name.
        t.handling = Target::ParcelValue;
    } else if ((t.column = FindColumn(columns, name)) && t.column->type != ColumnType::AutoIncrement
               && name != QLatin1String("ParcelID")) {
        t.handling = Target::KindColumn;
        // For kind 17 these two columns do double duty: the cell is stored in Type7 and also kept
        // in slot 4 or 5 for the indexation.
        const bool indexation = kind == 17;
        if (indexation && name == QLatin1String("Index"))
            t.parcelValue = 4;
        else if (indexation && name == QLatin1String("IndexPercent"))
            t.parcelValue = 5;
        // A long text goes only into the table of kind 5.
        if (t.column->type == ColumnType::Memo && kind != 15)
            t.handling = Target::Missing;
    }
    return t;
}

// Kinds 12 to 17: the rule of one sheet row, the parcel's kind row and its values.
class KindTableRows {
public:
    // Members are initialised in the order they are declared. table_ has to stay ahead of columns_
    // and findSql_, which are built from it.
    explicit KindTableRows(ImportRun& run)
        : run_(run),
          table_(kindTable(run.request.kind)),
          indexation_(run.request.kind == 17),
          columns_(ReadColumnCatalogue(run.db, table_)),
          cache_(run.db),
          findSql_(QStringLiteral("SELECT T.ParcelID, P.Area, P.CurCost FROM Parcels P JOIN %1 T ON T.ParcelID = P.ID "
                                  "WHERE P.CadastralNo = ?")
                       .arg(table_))
    {
        // Thrown before any row is touched, so a project without the table fails once and not row
        // by row.
        if (columns_.empty())
            throw DatabaseError(QStringLiteral("в проекте нет таблицы %1").arg(table_));
        for (const Relation& r : run.request.relations) {
            // Each target points into the request's relations and into columns_; neither may
            // change while the rows run.
            targets_.push_back(targetOf(r, columns_, run.request.kind));
            // The first key column finds the parcel. Further ones are still marked as Key, and
            // readCells passes over them.
            if (targets_.back().handling == Target::Key && !key_)
                key_ = &r;
        }
    }

    RowEnd row(int row)
    {
        if (!key_)
            return RowEnd::Passed; // no key: no row is found
        Located found;
        if (!locate(row, found))
            return RowEnd::Passed;
        // Zero stands for "not given". A zero in the sheet therefore leaves the parcel's stored
        // value alone.
        double values[6] = {0, 0, 0, 0, 0, 0};
        sets_.clear();
        try {
            // All cells are read before anything is written, so a refused cell leaves nothing to
            // undo.
            readCells(row, values);
        } catch (const RowFailure& failure) {
            run_.protocol(failure.line.isEmpty() ? run_.skipped(row, QStringLiteral("неизвестная ошибка")) : failure.line);
            return RowEnd::Passed;
        }
        // The kind row and the parcel's values go back together.
        const bool stored = StoreImportRow(
            run_, false,
            [&] {
                updateKindRow(found.parcelId);
                updateParcelValues(found, values);
            },
            [&](const QString&) { run_.protocol(run_.skipped(row, QStringLiteral("неизвестная ошибка"))); });
        return stored ? RowEnd::Shown : RowEnd::Passed;
    }

private:
    // The parcel the row names, with its kind row; false (after the protocol line) when there is none.
    bool locate(int row, Located& found)
    {
        const std::optional<QString> number = NormalizeCadastralText(run_.text(row, key_->column));
        if (!number) {
            run_.protocol(
                run_.skippedValue(row, key_->column, QStringLiteral("неверный кадастровый номер")));
            return false;
        }
        SqlStatement q(&cache_, run_.db, findSql_);
        q.bind(1, *number);
        // The join demands a row in the kind's table, so a parcel that exists without one gets the
        // same line as an unknown number.
        if (!q.step()) {
            run_.protocol(
                run_.skippedValue(row, key_->column, QStringLiteral("нет участка с таким кадастровым номером")));
            return false;
        }
        found.parcelId = q.int64(0);
        found.area = q.number(1).value_or(0);
        found.curCost = q.number(2).value_or(0);
        return true;
    }

    // The mapped cells into the kind row's columns and the parcel's values. Throws RowFailure.
    void readCells(int row, double (&values)[6])
    {
        for (const Target& t : targets_) {
            if (t.handling == Target::Key)
                continue;
            // Thrown whatever the cell holds, even when it is empty.
            if (t.handling == Target::Missing)
                throw RowFailure{};
            const int column = t.relation->column;
            // Error cells are caught before the conversion to text, so that the protocol names the
            // cell.
            if (run_.cells.kind(row, column) == CellKind::Error)
                throw RowFailure{run_.errorCellLine(row, column)};
            // The cells keep their blanks here.
            const QString text = CellToText(run_.cells, row, column, run_.request.decimalSeparator);
            if (t.handling == Target::ParcelValue) {
                // If two columns lead to the same value, such as Cost and Cost2, the later one in
                // the map wins.
                values[t.parcelValue] = CellNumber(run_, row, column, text);
                continue;
            }
            std::optional<QVariant> v;
            try {
                v = ConvertCellForColumn(run_, row, column, text, *t.column);
            } catch (const FieldTooLong& e) {
                // Cut to the column's size; the row is stored and the line tells it.
                run_.protocol(TextCutLine(run_, row, column, e.size));
                // Only this cell is shortened; reading continues with the next column.
                // ImportType2Plain refuses the row in the same case.
                v = QVariant(LeftCharacters(text, e.size));
            } catch (const CellValueError& e) {
                throw RowFailure{run_.skippedValue(row, column, e.what.isEmpty() ? QStringLiteral("неверное значение") : e.what)};
            }
            // A cell that yields no value counts as index 0, which means no indexation.
            if (t.parcelValue >= 4)
                values[t.parcelValue] = v ? v->toDouble() : 0;
            // Without a value the column stays out of the UPDATE and keeps what the database has.
            if (v)
                set(t.column, *v);
        }
    }

    // A column set twice keeps the last value.
    void set(const ColumnInfo* column, const QVariant& value)
    {
        for (auto& s : sets_)
            if (s.first == column) {
                s.second = value;
                return;
            }
        sets_.emplace_back(column, value);
    }

    void updateKindRow(qint64 parcelId)
    {
        // SET with no assignments would be a syntax error, and there is nothing to store.
        if (sets_.empty())
            return;
        QStringList assignments;
        for (const auto& s : sets_)
            assignments << QuoteIdent(s.first->name) + QStringLiteral(" = ?");
        // Table and column names come from the code and the catalogue and go into the text, while
        // the cell values are bound. For two columns the parameters are 1 and 2, and the parcel's
        // ID is 3.
        SqlStatement update(&cache_, run_.db,
                            QStringLiteral("UPDATE %1 SET %2 WHERE ParcelID = ?").arg(table_, assignments.join(u',')));
        int i = 1;
        for (const auto& s : sets_)
            update.bind(i++, s.second);
        update.bind(i, parcelId);
        update.exec();
    }

    // The parcel's values the row gives as non-zero (kind 17 indexes them first).
    void updateParcelValues(const Located& found, double (&values)[6])
    {
        if (std::all_of(std::begin(values), std::end(values), [](double v) { return v == 0; }))
            return;
        // Must come before the zero filter below, because it fills Cost and SCCost. A Cost of 900
        // in the sheet with a previous value of 1000 and 5 percent is stored as 1050.
        if (indexation_)
            IndexParcelValue(found.curCost, found.area, values[4], values[5], values[2], values[3]);
        QStringList assignments;
        QVariantList bound;
        for (int i = 0; i < 4; ++i)
            if (values[i] != 0) {
                assignments << QString::fromLatin1(kParcelValues[i]) + QStringLiteral(" = ?");
                bound << sixDecimals(values[i]);
            }
        // Possible even after the first check: an index that brings the cost to exactly zero
        // leaves no value to send.
        if (assignments.isEmpty())
            return;
        // The ID is added last because its placeholder stands after those of the SET list.
        bound << found.parcelId;
        ExecSql(&cache_, run_.db, QStringLiteral("UPDATE Parcels SET %1 WHERE ID = ?").arg(assignments.join(u',')),
                bound);
    }

    ImportRun& run_;
    const QString table_;
    const bool indexation_;
    // targets_ and sets_ keep pointers to these elements, so the vector must not be changed after
    // construction.
    const std::vector<ColumnInfo> columns_;
    StatementCache cache_;
    const QString findSql_;
    std::vector<Target> targets_;
    // Null when the map has no cadastral number; row() then passes over each sheet row without a
    // message.
    const Relation* key_ = nullptr;
    // The current row's columns and values. It is a member used again for each row, hence the
    // clear() in row().
    std::vector<std::pair<const ColumnInfo*, QVariant>> sets_;
};

} // namespace

void ImportKindTable(ImportRun& run)
{
    // Built once for the whole run, so the column map is sorted and the table checked before the
    // first row.
    KindTableRows rows(run);
    ImportRowLoop(run, ErrorCells::Read, [&](int row) { return rows.row(row); });
}

namespace {

// A text of a row by its field name (names compared without letter case).
struct PlainValue {
    // The sheet column travels with the text, because the conversion and the protocol lines need
    // to know where it came from.
    QString name;
    QString text;
    int column;
};

// The parcel (0: the row ends, after its line, or no key is mapped) and the
// row's texts; a later column of the same field wins, an empty one drops it.
qint64 readPlainRow(ImportRun& run, StatementCache& cache, int row, std::vector<PlainValue>& list, bool& ended)
{
    qint64 parcelId = 0;
    for (const Relation& r : run.request.relations) {
        const QString text = run.text(row, r.column);
        if (r.fieldName == QLatin1String("CadastralNo")) {
            // The key may stand anywhere in the map. Texts read before it are already in the list
            // and are simply unused if the parcel is not found.
            parcelId = LocateParcelOfKind(run, cache, QStringLiteral("Type2"), row, r.column, text);
            if (parcelId == 0) {
                ended = true;
                return 0;
            }
            continue;
        }
        auto it = std::find_if(list.begin(), list.end(), [&](const PlainValue& v) {
            return v.name.compare(r.fieldName, Qt::CaseInsensitive) == 0;
        });
        // With one field mapped to columns 3 and 5, the cells "17" and "18" leave "18" from column
        // 5, while "17" and an empty cell leave nothing to write.
        if (text.isEmpty()) {
            if (it != list.end())
                list.erase(it);
        } else if (it != list.end()) {
            it->text = text;
            it->column = r.column;
        } else {
            list.push_back({r.fieldName, text, r.column});
        }
    }
    return parcelId;
}

// The texts into the parcel's Type2 row through the columns' types. Throws
// CellValueError, DatabaseError, or FieldTooLong (longColumn: its column).
void writePlainRow(ImportRun& run, StatementCache& cache, const std::vector<ColumnInfo>& columns, int row,
                   qint64 parcelId, const std::vector<PlainValue>& list, int& longColumn)
{
    QStringList assignments;
    QVariantList bound;
    for (const PlainValue& v : list) {
        const ColumnInfo* info = nullptr;
        for (const ColumnInfo& c : columns)
            if (c.name.compare(v.name, Qt::CaseInsensitive) == 0)
                info = &c;
        // One field that Type2 does not have, or an attempt to set the parcel link itself, refuses
        // the whole row.
        if (!info || info->name == QLatin1String("ParcelID"))
            throw CellValueError{};
        std::optional<QVariant> value;
        try {
            value = ConvertCellForColumn(run, row, v.column, v.text, *info);
        } catch (const FieldTooLong&) {
            // The exception carries the size but not the place, so the column is handed to the
            // caller separately for its protocol line.
            longColumn = v.column;
            throw;
        }
        if (!value)
            continue;
        assignments << QuoteIdent(info->name) + QStringLiteral(" = ?");
        bound << *value;
    }
    if (assignments.isEmpty())
        return;
    bound << parcelId;
    // The row's values go out in one statement, which SQLite applies whole or not at all, so a
    // failed row leaves no half-written columns.
    ExecSql(&cache, run.db, QStringLiteral("UPDATE Type2 SET %1 WHERE ParcelID = ?").arg(assignments.join(u',')),
            bound);
}

} // namespace

void ImportType2Plain(ImportRun& run)
{
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(run.db, QStringLiteral("Type2"));
    if (columns.empty())
        throw DatabaseError(QStringLiteral("в проекте нет таблицы Type2"));
    StatementCache cache(run.db);
    const QString failed = QStringLiteral("неопознанная ошибка при изменении записи в базе данных");
    std::vector<PlainValue> list;
    ImportRowLoop(run, ErrorCells::Read, [&](int row) -> RowEnd {
        // The list is shared by all rows; without clearing it, one parcel's texts would pass to
        // the next.
        list.clear();
        bool ended = false;
        const qint64 parcelId = readPlainRow(run, cache, row, list, ended);
        if (ended || parcelId == 0)
            return RowEnd::Passed; // no key mapped: no row is found
        int longColumn = 0;
        try {
            writePlainRow(run, cache, columns, row, parcelId, list, longColumn);
            // Reached when writePlainRow did not throw. That includes a row without any value to
            // write, which counts as stored too.
            run.countStored();
        } catch (const FieldTooLong& e) {
            run.protocol(TooLongLine(run, row, longColumn, e.size));
        } catch (const CellValueError&) {
            run.protocol(run.skipped(row, failed));
        } catch (const DatabaseError&) {
            run.protocol(run.skipped(row, failed));
        }
        // Once the parcel is found the row ends as Shown, even if its values were refused.
        return RowEnd::Shown;
    });
}
