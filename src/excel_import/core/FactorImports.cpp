/*
 * Describes three workbook imports to the column map and carries them out: factor values for the
 * parcels in Type3, the Analogs table and the Factors table. The Target functions offer the fields
 * to map; the Import functions take the chosen relations, read the column catalogue once and pass
 * ImportRowLoop a lambda that finds the record of a row, converts its cells and writes it with one
 * statement. The lists names and bound run in parallel, entry by entry, and an UPDATE gets its key
 * appended last. Trouble with a single row mostly ends as a line in run.protocol.
 */
#include "excel_import/FactorImports.h"

#include <QHash>
#include <cmath>
#include <sqlite3.h>

#include "excel_import/CellText.h"
#include "excel_import/FactorValues.h"
#include "excel_import/FieldConversion.h"
#include "excel_import/ImportRowLoop.h"
#include "excel_import/ImportRun.h"
#include "platform/TextLength.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"

namespace {

const QString kNotStored = QStringLiteral("неопознанная ошибка при изменении записи в базе данных");

// The factor columns of a table as fields: FF<id> and VID<id>, captioned by
// their factor (a numeric one with its unit).
void addFactorFields(sqlite3* db, const std::vector<ColumnInfo>& columns, ImportTarget& t)
{
    SqlStatement factor(db, QStringLiteral("SELECT Name, EdIzm FROM Factors WHERE ID = ?"));
    for (const ColumnInfo& c : columns) {
        FactorColumn fc;
        if (!ReadFactorColumn(c.name, fc))
            continue;
        // One prepared statement serves all factors; SQLite takes a new binding only after the
        // previous run has been reset.
        factor.reset();
        factor.bind(1, fc.factorId);
        // The column's own name remains the caption when Factors has no row for the ID.
        QString caption = c.name;
        if (factor.step()) {
            caption = factor.value(0).toString();
            const QString unit = factor.value(1).toString();
            if (!fc.qualitative && !unit.isEmpty())
                caption += QStringLiteral("||(") + unit + u')';
        }
        // A qualitative factor is given by its value's text.
        t.fields.push_back({c.name, caption, fc.qualitative ? ColumnType::Text : c.type, 0, false});
    }
}

struct FieldDesign {
    const char* name;
    const char* caption;
};

// The table's columns of the designs that the project has; the key must be mapped.
template <std::size_t N>
void addNamedFields(const std::vector<ColumnInfo>& columns, const FieldDesign (&designs)[N], ImportTarget& t)
{
    // Fields come in the order of the designs. One whose column the table lacks is left out, so
    // the map cannot offer a column that could not be written.
    for (const FieldDesign& d : designs) {
        const QString name = QString::fromLatin1(d.name);
        if (const ColumnInfo* c = FindColumn(columns, name))
            t.fields.push_back({name, QString::fromUtf8(d.caption), c->type, c->size, name == QLatin1String("Name")});
    }
}

// A numeric factor's cell that holds no number.
struct BadFactorNumber {
    // Thrown by RowFactors::assignments and caught row by row, so a bad number costs its row and
    // not the import.
    qint64 factorId;
    QString text;
};

// The factor values of one sheet row, in the order their names were first
// set: an FF column keeps the cell's text, a VID column the ID of the value
// its text names. An empty text takes the name out.
class RowFactors {
public:
    struct Item {
        QString name;
        FactorColumn factor;
        QString text;
        int column; // the sheet column
        // The ID found in the FactorValueList for a qualitative factor, 0 for a numeric one.
        qint64 valueId;
    };
    void clear() { items_.clear(); }
    void set(const QString& name, const FactorColumn& factor, const QString& text, int column, qint64 valueId = 0)
    {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.name == name; });
        // An empty numeric cell drops the column from the row, so an UPDATE leaves the stored
        // value as it was instead of clearing it. Qualitative entries are kept, since the callers
        // have already resolved their text to a value.
        if (text.isEmpty() && !factor.qualitative) {
            if (it != items_.end())
                items_.erase(it);
            return;
        }
        // Replacing in place keeps the first position, and with it the order of the columns in the
        // statement.
        if (it == items_.end())
            items_.push_back({name, factor, text, column, valueId});
        else
            *it = {name, factor, text, column, valueId};
    }
    // The columns and values to store (FI<id> follows VID<id>); throws
    // BadFactorNumber for a numeric text that is no finite number.
    void assignments(const ImportRun& run, int row, const FactorValueList& values, QStringList& names,
                     QVariantList& bound) const
    {
        // Appends to names and bound without clearing them, as ImportAnalogs has already put its
        // plain columns there. A throw leaves both partly filled; the callers then give the row up
        // and clear the lists for the next one.
        for (const Item& i : items_) {
            if (i.factor.qualitative) {
                // The result is used without a test for null, so values has to be the list the ID
                // was found in. For factor 7 this adds VID7 with the value's ID and FI7 with its
                // FCode.
                const FQVALUE* v = values.byId(i.valueId);
                names << i.name << QStringLiteral("FI%1").arg(i.factor.factorId);
                bound << v->ID << v->FCode;
            } else {
                bool clean = true;
                const double number = CellNumber(run, row, i.column, i.text, &clean);
                if (!clean || !std::isfinite(number))
                    throw BadFactorNumber{i.factor.factorId, i.text};
                names << i.name;
                bound << number;
            }
        }
    }

private:
    std::vector<Item> items_;
};

// "Строка N пропущена. Фактор F<id> содержит недопустимое значение".
QString badValueLine(int row, qint64 factorId)
{
    return QStringLiteral("Строка %1 пропущена. Фактор F%2 содержит недопустимое значение")
        .arg(QString::number(row), QString::number(factorId));
}

// "Строка N пропущена. Фактор F<id> содержит недопустимое значение «text»":
// a numeric factor's text that is no number.
QString badNumberLine(int row, const BadFactorNumber& bad)
{
    // The cell text is filled into a piece of its own, so a percent sign in it is not mistaken for
    // a placeholder. Its length is limited to keep the line readable.
    return badValueLine(row, bad.factorId) + QStringLiteral(" «%1»").arg(LeftCharacters(bad.text, 50));
}

// The qualitative value a cell names; null when its factor has none with
// that text (the empty text included).
const FQVALUE* cellValue(const FactorValueList& values, const FactorColumn& factor, const QString& text)
{
    // The pointer leads into values, which has to stay loaded while it is used; callers test it
    // for null before they take the ID.
    return values.find(factor.factorId, FactorValueKey(text));
}

// The column names must be columns of the table: a factor given up since
// the map was made fails the row rather than the statement.
void checkColumns(const std::vector<ColumnInfo>& columns, const QStringList& names)
{
    // Column names become part of the SQL text and cannot be bound, so they are checked before the
    // statement is built or run. The callers catch the error as a failed row.
    for (const QString& n : names)
        if (!FindColumn(columns, n))
            throw DatabaseError(QStringLiteral("нет поля %1").arg(n));
}

// The table's catalogue and its Name column (refused when the project lacks the table).
const ColumnInfo& nameColumnOf(const std::vector<ColumnInfo>& columns, const QString& table)
{
    // The reference points into columns, so the caller has to keep that vector for as long as it
    // uses the result. A missing Name column is taken as a missing table.
    const ColumnInfo* c = FindColumn(columns, QStringLiteral("Name"));
    if (!c)
        throw DatabaseError(QStringLiteral("в проекте нет таблицы %1").arg(table));
    return *c;
}

void insertRow(StatementCache& cache, sqlite3* db, const QString& table, const QStringList& names,
               const QVariantList& bound)
{
    QStringList quoted;
    for (const QString& n : names)
        quoted << QuoteIdent(n);
    // Three names give "?,?,?"; the chopped character is the last comma. names must not be empty,
    // or both pairs of brackets would be, and bound has to follow its order.
    ExecSql(&cache, db,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, quoted.join(u','), QStringLiteral("?,").repeated(names.size()).chopped(1)),
            bound);
}

QString assignmentList(const QStringList& names)
{
    // Names a and b give a = ? and b = ?, quoted and joined by a comma. A condition written after
    // the list takes the next bound value.
    QStringList a;
    for (const QString& n : names)
        a << QuoteIdent(n) + QStringLiteral(" = ?");
    return a.join(u',');
}

} // namespace

ImportTarget Type3FactorsTarget(sqlite3* db)
{
    ImportTarget t;
    t.kind = 5;
    t.table = QStringLiteral("Type3");
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, t.table);
    // Without the table the target has no fields, not even the cadastral number, so no map can be
    // accepted for it.
    if (columns.empty())
        return t;
    // This field is not looked up in the catalogue: ImportType3Factors uses it to find the parcel
    // and does not write it to Type3.
    t.fields.push_back(
        {QStringLiteral("CadastralNo"), QStringLiteral("Кадастровый номер"), ColumnType::Text, 40, true});
    addFactorFields(db, columns, t);
    return t;
}

ImportTarget AnalogsTarget(sqlite3* db)
{
    static const FieldDesign kOrdinary[] = {
        {"Exclude", "Исклю-||чение"},
        {"Name", "Наименование"},
        {"CadastralNo", "Кадастровый номер"},
        {"Area", "Площадь||участка||(м2)"},
        {"Source", "Источник информации"},
        {"PromoText", "Текст объявления"},
        {"SCCost", "Удельная||стоимость||(руб./м2)"},
        {"Cost", "Стоимость||(руб.)"},
        {"Category", "Категория"},
        {"Elaboration", "Местоположение||(свободное описание)"},
    };
    ImportTarget t;
    t.kind = 7;
    t.table = QStringLiteral("Analogs");
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, t.table);
    addNamedFields(columns, kOrdinary, t);
    addFactorFields(db, columns, t);
    return t;
}

ImportTarget FactorsTarget(sqlite3* db)
{
    static const FieldDesign kFields[] = {
        {"Name", "Название фактора стоимости"},
        {"Numeric", "Количественный||фактор"},
        {"DataSource", "Источник||информации"},
        {"EdIzm", "Единица||измерения"},
        {"Modeling", "Для||модели"},
    };
    ImportTarget t;
    t.kind = 19;
    t.table = QStringLiteral("Factors");
    addNamedFields(ReadColumnCatalogue(db, t.table), kFields, t);
    return t;
}

void ImportType3Factors(ImportRun& run)
{
    sqlite3* db = run.db;
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("Type3"));
    FactorValueList values;
    values.load(db);

    struct Mapped {
        const Relation* relation;
        enum { Number, Factor, Unknown } handling;
        FactorColumn factor;
    };
    std::vector<Mapped> mapped;
    // Each relation is classified once, before the rows, so that no field name is parsed again for
    // every cell. The pointers lead into run.request.relations, which must not change during the
    // loop. A name that is neither the key nor a factor column keeps Unknown.
    for (const Relation& r : run.request.relations) {
        Mapped m{&r, Mapped::Unknown, {}};
        if (r.fieldName == QLatin1String("CadastralNo"))
            m.handling = Mapped::Number;
        else if (ReadFactorColumn(r.fieldName, m.factor) && r.fieldName.startsWith(m.factor.qualitative ? u'V' : u'F'))
            m.handling = Mapped::Factor;
        mapped.push_back(m);
    }

    StatementCache cache(db);
    RowFactors factors;
    // The dash equals no list of factor columns, so the first row that gets as far as the
    // comparison builds lastSql.
    QStringList names, lastNames{QStringLiteral("-")};
    QString lastSql;
    QVariantList bound;
    ImportRowLoop(run, ErrorCells::Read, [&](int row) -> RowEnd {
        factors.clear();
        qint64 parcelId = 0;
        bool skipped = false, stop = false;
        for (const Mapped& m : mapped) {
            const int column = m.relation->column;
            const QString text = run.text(row, column);
            if (m.handling == Mapped::Number) {
                parcelId = LocateParcelOfKind(run, cache, QStringLiteral("Type3"), row, column, text);
                // 0 means that no parcel was found for the row; its remaining cells are then left
                // unread.
                if (parcelId == 0) {
                    skipped = true;
                    break;
                }
            } else if (m.handling == Mapped::Factor) {
                if (m.factor.qualitative) {
                    // An empty or unknown text skips the whole row here, while an empty numeric
                    // cell just leaves its own column out.
                    const FQVALUE* v = cellValue(values, m.factor, text);
                    if (!v) {
                        run.protocol(badValueLine(row, m.factor.factorId));
                        skipped = true;
                        break;
                    }
                    factors.set(m.relation->fieldName, m.factor, text, column, v->ID);
                } else {
                    factors.set(m.relation->fieldName, m.factor, text, column);
                }
            } else {
                // A field name of unknown form would fail again in the following rows, so the
                // lambda returns Stop instead of Passed.
                run.protocol(QStringLiteral("Программная ошибка при работе с названием поля фактора: ")
                             + m.relation->fieldName);
                skipped = stop = true;
                break;
            }
        }
        if (stop)
            return RowEnd::Stop;
        // parcelId is also 0 when no relation names CadastralNo; nothing is written then.
        if (skipped || parcelId == 0)
            return RowEnd::Passed;
        try {
            names.clear();
            bound.clear();
            factors.assignments(run, row, values, names, bound);
            // Rows mostly set the columns the row before set.
            if (names != lastNames) {
                // The check comes before lastNames is changed. If it throws, lastNames and lastSql
                // still belong together, and the same names are checked again in the next row.
                checkColumns(columns, names);
                lastNames = names;
                lastSql = QStringLiteral("UPDATE Type3 SET %1 WHERE ParcelID = ?").arg(assignmentList(names));
            }
            // When all the numeric cells of a row are empty there may be nothing to set; the row
            // still counts as stored.
            if (!names.isEmpty()) {
                // The key goes last, for the question mark in WHERE that follows the assignments.
                bound << parcelId;
                ExecSql(&cache, db, lastSql, bound);
            }
            run.countStored();
        } catch (const BadFactorNumber& bad) {
            run.protocol(badNumberLine(row, bad));
        } catch (const DatabaseError&) {
            run.protocol(run.skipped(row, kNotStored));
        }
        // A row whose statement or number failed also ends with Shown, whereas ImportAnalogs
        // returns Passed for it.
        return RowEnd::Shown;
    });
}

void ImportAnalogs(ImportRun& run)
{
    sqlite3* db = run.db;
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("Analogs"));
    const ColumnInfo* nameColumn = &nameColumnOf(columns, QStringLiteral("Analogs"));
    FactorValueList values;
    values.load(db);
    StatementCache cache(db);
    const QString duplicate = QStringLiteral("дублирование наименования участка");

    RowFactors factors;
    QStringList names;
    QVariantList bound;
    ImportRowLoop(run, ErrorCells::Read, [&](int row) -> RowEnd {
        factors.clear();
        names.clear();
        bound.clear();
        // The name finds the analog: cut to the column first, as it is stored.
        QString name;
        // The name is read ahead of the other columns, wherever its pair stands in the map, since
        // it decides between UPDATE and INSERT.
        for (const Relation& r : run.request.relations)
            if (r.fieldName == QLatin1String("Name"))
                name = run.text(row, r.column);
        if (name.isEmpty()) {
            run.protocol(run.skipped(row, QStringLiteral("отсутствует имя участка")));
            return RowEnd::Passed;
        }
        // Without the cut a long name would not match its stored form, and importing the sheet
        // again would not find the analog. With a size of 4, "abcdef" is sought and stored as
        // "abcd"; a size of 0 leaves the name whole.
        if (nameColumn->size > 0)
            name = LeftCharacters(name, nameColumn->size);
        qint64 id = 0;
        {
            // The braces end the life of q before the row is written. id stays 0 when no analog
            // has the name, which means INSERT further down.
            SqlStatement q(&cache, db, QStringLiteral("SELECT ID FROM Analogs WHERE Name = ?"));
            q.bind(1, name);
            if (q.step())
                id = q.int64(0);
        }

        bool skipped = false;
        // Keeps one entry per column and the two lists in step: a column set again gets its value
        // replaced at the same place.
        auto setColumn = [&](const QString& column, const QVariant& v) {
            const qsizetype at = names.indexOf(column);
            if (at >= 0) {
                bound[at] = v;
            } else {
                names << column;
                bound << v;
            }
        };
        for (const Relation& r : run.request.relations) {
            const QString text = run.text(row, r.column);
            FactorColumn factor;
            // A name starting with FI goes on to the plain columns below; for a mapped VID column,
            // assignments adds the matching FI column itself.
            if (ReadFactorColumn(r.fieldName, factor) && !r.fieldName.startsWith(QLatin1String("FI"))) {
                if (factor.qualitative) {
                    const FQVALUE* v = cellValue(values, factor, text);
                    if (!v) {
                        run.protocol(badValueLine(row, factor.factorId));
                        skipped = true;
                        break;
                    }
                    factors.set(r.fieldName, factor, text, r.column, v->ID);
                } else {
                    factors.set(r.fieldName, factor, text, r.column);
                }
                continue;
            }
            if (r.fieldName == QLatin1String("Exclude")) {
                const QString lowered = text.toLower();
                // "да" and "д" in any letter case give 1; other texts, the empty one included,
                // give 0.
                setColumn(r.fieldName, lowered == QStringLiteral("да") || lowered == QStringLiteral("д") ? 1 : 0);
                continue;
            }
            if (r.fieldName == QLatin1String("Name")) {
                setColumn(r.fieldName, name);
                continue;
            }
            const ColumnInfo* info = FindColumn(columns, r.fieldName);
            // A column the database numbers itself is not written from the sheet; its cell is
            // passed over without a protocol line.
            if (info && info->type == ColumnType::AutoIncrement)
                continue;
            try {
                // Thrown inside the try block, so that a column the table lacks skips the row in
                // the same way as a value that cannot be converted.
                if (!info)
                    throw CellValueError{};
                // An empty result leaves the column out of the statement, so an existing analog
                // keeps what it has there.
                if (const std::optional<QVariant> v = ConvertCellForColumn(run, row, r.column, text, *info))
                    setColumn(info->name, *v);
            } catch (const FieldTooLong& e) {
                run.protocol(TooLongLine(run, row, r.column, e.size));
                skipped = true;
                break;
            } catch (const CellValueError&) {
                run.protocol(run.skipped(row, duplicate + QStringLiteral("...")));
                skipped = true;
                break;
            }
        }
        if (skipped)
            return RowEnd::Passed;
        try {
            // The factor columns follow the plain ones in both lists, and the check then covers
            // them all before either statement is run.
            factors.assignments(run, row, values, names, bound);
            checkColumns(columns, names);
            if (id != 0) {
                if (!names.isEmpty()) {
                    bound << id;
                    ExecSql(&cache, db, QStringLiteral("UPDATE Analogs SET %1 WHERE ID = ?").arg(assignmentList(names)),
                            bound);
                }
            } else {
                if (!names.contains(QStringLiteral("Name"))) {
                    names << QStringLiteral("Name");
                    bound << name;
                }
                insertRow(cache, db, QStringLiteral("Analogs"), names, bound);
            }
        } catch (const BadFactorNumber& bad) {
            run.protocol(badNumberLine(row, bad));
            return RowEnd::Passed;
        } catch (const DatabaseError&) {
            run.protocol(run.skipped(row, duplicate));
            return RowEnd::Passed;
        }
        // Reached only when the write went through, as both handlers return.
        run.countStored();
        return RowEnd::Shown;
    });
}

void ImportFactors(ImportRun& run)
{
    sqlite3* db = run.db;
    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("Factors"));
    const ColumnInfo* nameColumn = &nameColumnOf(columns, QStringLiteral("Factors"));
    const Relation* nameRelation = nullptr;
    for (const Relation& r : run.request.relations)
        if (r.fieldName == QLatin1String("Name")) {
            nameRelation = &r;
            break;
        }
    // Thrown before the loop, so no row has been written yet. Without a name column a factor can
    // be neither found nor added.
    if (!nameRelation)
        throw DatabaseError(QStringLiteral("не указан столбец с названием фактора"));

    // The factors by name without letter case (Cyrillic included); of equal
    // names the first stored.
    struct Known {
        qint64 id;
        bool numeric;
        bool inUse; // the factor has its columns in Type3 and Analogs
    };
    QHash<QString, Known> known;
    {
        // Names are compared in memory because SQLite's built-in case folding covers just ASCII,
        // while toLower also turns "ПЛОЩАДЬ" into "площадь". The order by ID makes the contains
        // test keep the lowest ID of equal names.
        SqlStatement q(db, QStringLiteral("SELECT ID, Name, Numeric, Standart FROM Factors ORDER BY ID"));
        while (q.step()) {
            const QString key = q.value(1).toString().toLower();
            if (!known.contains(key))
                known.insert(key, {q.int64(0), q.int64(2) != 0, q.int64(3) > 0});
        }
    }
    StatementCache cache(db);

    QStringList names;
    QVariantList bound;
    ImportRowLoop(run, ErrorCells::Read, [&](int row) -> RowEnd {
        QString name = run.text(row, nameRelation->column);
        if (name.isEmpty()) {
            run.protocol(
                run.skippedAtColumn(row, nameRelation->column, QStringLiteral(": отсутствует название фактора")));
            return RowEnd::Passed;
        }
        if (nameColumn->size > 0)
            name = LeftCharacters(name, nameColumn->size);
        // Looked up anew in each row, so a name repeated further down the sheet finds the factor
        // an earlier row added and updates it. The iterator is good until known is changed, which
        // happens after its last use.
        const auto found = known.constFind(name.toLower());
        names.clear();
        bound.clear();
        bool skipped = false;
        for (const Relation& r : run.request.relations) {
            // The name is the key here: a factor that was found keeps its stored spelling, and a
            // new one gets its name with the INSERT.
            if (r.fieldName == QLatin1String("Name"))
                continue;
            const ColumnInfo* info = FindColumn(columns, r.fieldName);
            // This stands outside the try blocks of the row, so the error leaves the lambda
            // instead of becoming a protocol line for the row.
            if (!info)
                throw DatabaseError(QStringLiteral("в таблице Factors нет поля %1").arg(r.fieldName));
            if (info->type != ColumnType::Bool && info->type != ColumnType::Text)
                continue;
            try {
                // The result is dereferenced at once, so ConvertCellForColumn has to return a
                // value for Bool and Text columns, which are the only ones that get here.
                const QVariant v = *ConvertCellForColumn(run, row, r.column, run.text(row, r.column), *info);
                // A factor in use keeps its kind: its columns in the kind-3
                // parcels and the analogs are of that kind.
                if (info->name == QLatin1String("Numeric") && found != known.cend() && found->inUse
                    && (v.toInt() != 0) != found->numeric) {
                    run.protocol(run.skippedAtColumn(
                        row, r.column,
                        QStringLiteral(": вид используемого фактора меняется только на странице факторов")));
                    skipped = true;
                    break;
                }
                const qsizetype at = names.indexOf(info->name);
                if (at >= 0)
                    bound[at] = v;
                else
                    names << info->name, bound << v;
            } catch (const FieldTooLong& e) {
                run.protocol(TooLongLine(run, row, r.column, e.size));
                skipped = true;
                break;
            }
        }
        if (skipped)
            return RowEnd::Passed;
        // The source becomes "User" whatever the sheet says. This also keeps names from being
        // empty, so the UPDATE below has at least one assignment.
        const qsizetype source = names.indexOf(QStringLiteral("DataSource"));
        if (source >= 0)
            bound[source] = QStringLiteral("User");
        else
            names << QStringLiteral("DataSource"), bound << QStringLiteral("User");
        try {
            // The entry in known is not refreshed by the UPDATE. Its numeric flag is consulted
            // just for factors in use, and those cannot change their kind here, so the entry stays
            // right.
            if (found != known.cend()) {
                bound << found->id;
                ExecSql(&cache, db, QStringLiteral("UPDATE Factors SET %1 WHERE ID = ?").arg(assignmentList(names)),
                        bound);
            } else {
                // Standart 0 stands for a factor not in use, in line with the false given to known
                // below, so a later row may still change its kind.
                names << QStringLiteral("Name") << QStringLiteral("Standart");
                bound << name << 0;
                insertRow(cache, db, QStringLiteral("Factors"), names, bound);
                const qsizetype numeric = names.indexOf(QStringLiteral("Numeric"));
                // The ID has to be read before another INSERT on this connection. known grows
                // after the INSERT has succeeded, so a failed row leaves no entry that later rows
                // would try to update.
                known.insert(name.toLower(),
                             {sqlite3_last_insert_rowid(db), numeric >= 0 && bound[numeric].toInt() != 0, false});
            }
            run.countStored();
        } catch (const DatabaseError&) {
            run.protocol(run.skipped(row, kNotStored));
        }
        return RowEnd::Shown;
    });
}
