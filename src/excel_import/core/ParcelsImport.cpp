#include "excel_import/ParcelsImport.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <unordered_map>

#include "excel_import/CellText.h"
#include "excel_import/ImportRowLoop.h"
#include "excel_import/ImportRun.h"
#include "excel_import/ImportTarget.h"
#include "excel_import/ImportValues.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/ParcelKindMove.h"
#include "shell/data/SqlStatement.h"
#include "shell/kladr/KladrCodes.h"

namespace {

const QString kAbandoned = QStringLiteral("дублирование кадастрового номера участка или отсутствует площадь...");

// Thrown inside the handling of one column: the row is abandoned with P5.
struct ColumnFailure {
    QString what;
};

// A column of the map and how the rows handle it.
struct MappedColumn {
    const Relation* relation;
    enum Handling { Value, Segment, Number, Kind, Kladr, Missing } handling;
    int columnId; // the Parcels column a value goes to
    bool isArea;
};

int columnId(const std::vector<ColumnInfo>& columns, const QString& name)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name)
            return int(i);
    return -1;
}

// The statements of the run, each prepared once.
class Statements {
public:
    explicit Statements(sqlite3* db) : db_(db) { }

    SqlStatement& get(const QString& sql)
    {
        auto it = cache_.find(sql);
        if (it == cache_.end())
            it = cache_.emplace(sql, std::make_unique<SqlStatement>(db_, sql)).first;
        return *it->second;
    }

private:
    sqlite3* db_;
    std::unordered_map<QString, std::unique_ptr<SqlStatement>> cache_;
};

// The values a row writes, by column; a column set twice keeps the last
// value. Columns are named by their position in the table's catalogue, so
// that rows writing the same columns share one prepared statement.
struct RowValues {
    const std::vector<ColumnInfo>& columns;
    std::vector<std::pair<int, QVariant>> values;

    void set(const QString& column, const QVariant& value)
    {
        int id = 0;
        while (id < int(columns.size()) && columns[std::size_t(id)].name != column)
            ++id;
        if (id == int(columns.size()))
            throw ColumnFailure{QStringLiteral("нет поля %1").arg(column)};
        for (auto& v : values)
            if (v.first == id) {
                v.second = value;
                return;
            }
        values.emplace_back(id, value);
    }
    void setId(int id, const QVariant& value)
    {
        for (auto& v : values)
            if (v.first == id) {
                v.second = value;
                return;
            }
        values.emplace_back(id, value);
    }
    std::vector<int> key() const
    {
        std::vector<int> k;
        k.reserve(values.size());
        for (const auto& v : values)
            k.push_back(v.first);
        return k;
    }
};

// Binds a row's value. A text is bound as UTF-8 that the writer keeps until
// the statement has run, so that SQLite need not copy it again.
void bindValue(SqlStatement& stmt, int index, const QVariant& v, std::vector<QByteArray>& keep)
{
    if (v.typeId() == QMetaType::QString) {
        const QString& text = *static_cast<const QString*>(v.constData());
        if (!text.isNull()) {
            keep.push_back(text.toUtf8());
            const QByteArray& bytes = keep.back();
            if (sqlite3_bind_text(stmt.handle(), index, bytes.constData(), int(bytes.size()), SQLITE_STATIC)
                == SQLITE_OK)
                return;
        }
    } else if (v.typeId() == QMetaType::Double) {
        if (sqlite3_bind_double(stmt.handle(), index, *static_cast<const double*>(v.constData())) == SQLITE_OK)
            return;
    }
    stmt.bind(index, v); // the general way, which also reports a refused value
}

// Prepared INSERT and UPDATE statements of Parcels by the columns they write.
class ParcelWriter {
public:
    ParcelWriter(sqlite3* db, const std::vector<ColumnInfo>& columns) : db_(db), columns_(columns) { }

    qint64 insert(const RowValues& row, const QString& normalised, const QString& written)
    {
        auto& stmt = statementFor(inserts_, row, lastInsert_);
        if (!stmt) {
            QStringList names{QStringLiteral("CadastralNo"), QStringLiteral("CadastralNo2")};
            for (const auto& v : row.values)
                names << QuoteIdent(columns_[std::size_t(v.first)].name);
            stmt = std::make_unique<SqlStatement>(
                db_,
                QStringLiteral("INSERT INTO Parcels (%1) VALUES (%2)")
                    .arg(names.join(u','), QStringLiteral("?,").repeated(names.size()).chopped(1)));
        }
        keep_.clear();
        stmt->bind(1, normalised);
        stmt->bind(2, written);
        int i = 3;
        for (const auto& v : row.values)
            bindValue(*stmt, i++, v.second, keep_);
        stmt->exec();
        return sqlite3_last_insert_rowid(db_);
    }

    void update(const RowValues& row, qint64 id)
    {
        if (row.values.empty())
            return;
        auto& stmt = statementFor(updates_, row, lastUpdate_);
        if (!stmt) {
            QStringList sets;
            for (const auto& v : row.values)
                sets << QuoteIdent(columns_[std::size_t(v.first)].name) + QStringLiteral(" = ?");
            stmt = std::make_unique<SqlStatement>(
                db_, QStringLiteral("UPDATE Parcels SET %1 WHERE ID = ?").arg(sets.join(QStringLiteral(", "))));
        }
        keep_.clear();
        int i = 1;
        for (const auto& v : row.values)
            bindValue(*stmt, i++, v.second, keep_);
        stmt->bind(i, id);
        stmt->exec();
    }

private:
    using Cache = std::map<std::vector<int>, std::unique_ptr<SqlStatement>>;
    // Rows mostly write the columns the row before wrote.
    static std::unique_ptr<SqlStatement>& statementFor(Cache& cache, const RowValues& row, Cache::iterator& last)
    {
        if (last != cache.end() && last->first.size() == row.values.size()) {
            bool same = true;
            for (std::size_t i = 0; i < row.values.size() && same; ++i)
                same = last->first[i] == row.values[i].first;
            if (same)
                return last->second;
        }
        last = cache.try_emplace(row.key()).first;
        return last->second;
    }

    sqlite3* db_;
    const std::vector<ColumnInfo>& columns_;
    Cache inserts_;
    Cache updates_;
    Cache::iterator lastInsert_ = inserts_.end();
    Cache::iterator lastUpdate_ = updates_.end();
    std::vector<QByteArray> keep_; // the texts bound to the statement being run
};

// A refused post: a duplicate number, or a required column left empty.
QString postFailure(const ImportRun& run, int row, const QString& error)
{
    static const QString notNull = QStringLiteral("NOT NULL constraint failed: Parcels.");
    const qsizetype at = error.indexOf(notNull);
    if (at >= 0) {
        qsizetype end = at + notNull.size();
        while (end < error.size() && (error[end].isLetterOrNumber() || error[end] == u'_'))
            ++end;
        return run.skipped(row,
                           QStringLiteral("не заполнено обязательное поле %1")
                               .arg(error.mid(at + notNull.size(), end - at - notNull.size())));
    }
    return run.skipped(row, QStringLiteral("дублирование кадастрового номера участка"));
}

} // namespace

QString RepairKladrCode(const QString& text)
{
    QString code = text;
    if (code.size() == 12 || code.size() == 10)
        code.prepend(u'0');
    if (code.size() == 11)
        code.append(QStringLiteral("00"));
    return code.size() == 13 ? code : QString();
}

void ImportParcels(ImportRun& run)
{
    sqlite3* db = run.db;
    const ImportRequest& req = run.request;
    run.setUnitWord(QStringLiteral(" участков"));

    const std::vector<ColumnInfo> columns = ReadColumnCatalogue(db, QStringLiteral("Parcels"));
    if (columns.empty())
        throw DatabaseError(QStringLiteral("в проекте нет таблицы Parcels"));
    int numberColumn = 0;
    for (const Relation& r : req.relations)
        if (r.fieldName == QLatin1String("CadastralNo2")) {
            numberColumn = r.column;
            break;
        }
    if (numberColumn == 0)
        throw DatabaseError(QStringLiteral("не указан столбец с кадастровым номером участка"));

    if (req.deleteFirst) {
        if (req.kladrCode.isEmpty())
            ExecSql(db, QStringLiteral("DELETE FROM Parcels"));
        else
            ExecSql(db, QStringLiteral("DELETE FROM Parcels WHERE KLADR LIKE ?"), {KLADRToLikePattern(req.kladrCode)});
    }

    // The segments by their code for calculation; of equal codes the first
    // one (lowest ID) wins, as a search from the top of the table finds it.
    QHash<QString, qint64> segments;
    {
        SqlStatement q(db, QStringLiteral("SELECT ID, CodeCalcVRI FROM Segments ORDER BY ID DESC"));
        while (q.step())
            if (!q.isNull(1))
                segments.insert(q.value(1).toString(), q.int64(0));
    }
    // A new parcel of a chosen area that the row gives no code for gets the area's code.
    const QString areaCode = req.kladrCode.size() == 13 ? req.kladrCode.left(8) + QStringLiteral("00000") : QString();

    Statements sql(db);
    ParcelWriter writer(db, columns);
    SqlStatement& find = sql.get(QStringLiteral("SELECT ID, KLADR, CalcNo FROM Parcels WHERE CadastralNo = ?"));
    SqlStatement& releaseLink = sql.get(QStringLiteral("UPDATE Type1 SET ZorID = NULL WHERE ParcelID = ?"));

    // How each mapped column is handled, settled once for all rows.
    std::vector<MappedColumn> mapped;
    for (const Relation& r : req.relations) {
        MappedColumn m{&r, MappedColumn::Value, -1, false};
        const QString& name = r.fieldName;
        if (name == QLatin1String("CodeCalcVRI"))
            m.handling = MappedColumn::Segment;
        else if (name == QLatin1String("CadastralNo") || name == QLatin1String("CadastralNo2"))
            m.handling = MappedColumn::Number;
        else if (name == QLatin1String("CalcNo"))
            m.handling = MappedColumn::Kind;
        else if (name == QLatin1String("KLADR"))
            m.handling = MappedColumn::Kladr;
        else {
            const QString column = name == QLatin1String("Cost2") ? QStringLiteral("Cost")
                : name == QLatin1String("SCCost2")                ? QStringLiteral("SCCost")
                                                                  : name;
            m.columnId = columnId(columns, column);
            m.handling = m.columnId < 0 ? MappedColumn::Missing : MappedColumn::Value;
            m.isArea = name == QLatin1String("Area");
        }
        mapped.push_back(m);
    }
    const int segmentColumn = columnId(columns, QStringLiteral("SegmentID"));
    const int kindColumn = columnId(columns, QStringLiteral("CalcNo"));
    if (segmentColumn < 0 || kindColumn < 0)
        throw DatabaseError(QStringLiteral("в таблице Parcels нет полей SegmentID и CalcNo"));

    // The moves between the kind tables, their statements prepared once.
    StatementCache kindStatements(db);

    const bool startedEmpty = !QueryValue(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels)")).toBool();
    QSet<QString> addedNumbers;

    RowValues values{columns, {}};
    ImportRowLoop(run, [&](int row) -> RowEnd {
        // First pass: the parcel.
        const QString written = run.text(row, numberColumn);
        const std::optional<QString> number = NormalizeCadastralText(written);
        if (!number) {
            run.protocol(
                run.skippedAtColumn(row, numberColumn, QStringLiteral(": содержит неверный кадастровый номер")));
            return RowEnd::Passed;
        }
        const QString& normalised = *number;
        qint64 id = 0;
        QString storedKladr;
        qint64 storedKind = 0;
        QVariant storedKindValue; // none for a parcel this row adds
        // Into a table that was empty, only this run's own parcels can match.
        if (!startedEmpty || addedNumbers.contains(normalised)) {
            find.bind(1, normalised);
            if (find.step()) {
                id = find.int64(0);
                storedKladr = find.value(1).toString();
                storedKindValue = find.value(2);
                storedKind = storedKindValue.toLongLong();
            }
            find.reset();
        }

        // Second pass: the columns.
        values.values.clear();
        bool kladrGiven = false, kindMapped = false, abandoned = false;
        QString newKladr;
        qint64 n = 0;
        qint64 previousKind = 0;
        qint64 kind = storedKind;
        double lastNumber = 0;
        for (const MappedColumn& m : mapped) {
            const int column = m.relation->column;
            try {
                switch (m.handling) {
                case MappedColumn::Segment: {
                    const QString text = run.text(row, column);
                    const auto it = text.isEmpty() ? segments.cend() : segments.constFind(text);
                    values.setId(segmentColumn, it == segments.cend() ? QVariant() : QVariant(*it));
                    break;
                }
                case MappedColumn::Number:
                    break;
                case MappedColumn::Kind: {
                    kindMapped = true;
                    const std::optional<double> shown = CellNumberAsShown(run.cells, row, column);
                    const qint64 read
                        = shown ? qint64(std::trunc(*shown)) : ReadLenientInteger(run.text(row, column)).value;
                    n = read < INT_MIN || read > INT_MAX ? 0 : read;
                    if (n >= 1 && n <= 7) {
                        previousKind = kind;
                        kind = n;
                        values.setId(kindColumn, n);
                    }
                    break;
                }
                case MappedColumn::Kladr: {
                    const QString code = RepairKladrCode(run.text(row, column));
                    if (code.isEmpty()) {
                        run.protocol(run.skippedAtColumn(row, column, QStringLiteral(": содержит неверный КЛАДР")));
                        abandoned = true;
                        break;
                    }
                    newKladr = code.left(8) + QStringLiteral("00000");
                    kladrGiven = true;
                    break;
                }
                case MappedColumn::Missing:
                    throw ColumnFailure{QStringLiteral("нет поля %1").arg(m.relation->fieldName)};
                case MappedColumn::Value: {
                    const ColumnInfo& info = columns[std::size_t(m.columnId)];
                    TypedCell cell;
                    try {
                        cell = ReadTypedCell(run, row, column, info);
                    } catch (const CellValueError& e) {
                        throw ColumnFailure{e.what};
                    }
                    bool bad = cell.bad;
                    if (cell.store)
                        values.setId(m.columnId, cell.value);
                    if (info.type == ColumnType::Float || info.type == ColumnType::Currency
                        || info.type == ColumnType::Bcd)
                        lastNumber = cell.value.toDouble();
                    if (m.isArea && lastNumber <= 0)
                        bad = true;
                    if (bad) {
                        if (info.required) {
                            run.protocol(
                                run.skippedAtColumn(row, column, QStringLiteral(": содержит неверные данные")));
                            abandoned = true;
                            break;
                        }
                        run.protocol(run.atColumn(row, column, QStringLiteral(": содержит неверные данные")));
                    }
                    break;
                }
                }
            } catch (const ColumnFailure&) {
                run.protocol(run.skipped(row, kAbandoned));
                abandoned = true;
            }
            if (abandoned)
                break;
        }
        if (abandoned)
            return RowEnd::Passed;

        // Store the row: the parcel and the release of its land-use link stand or fall together.
        const bool stored = StoreImportRow(
            run, id == 0,
            [&] {
                bool releaseNeeded = false;
                if (kladrGiven && newKladr != storedKladr) {
                    values.set(QStringLiteral("KLADR"), newKladr);
                    releaseNeeded = id != 0 && kind == 1;
                } else if (id == 0 && !kladrGiven) {
                    // A new parcel of the whole region without a code is stored without one.
                    values.set(QStringLiteral("KLADR"), areaCode.isEmpty() ? QStringLiteral("") : areaCode);
                }
                const bool added = id == 0;
                if (added) {
                    id = writer.insert(values, normalised, written);
                    run.insertedRow("Parcels", id);
                    if (startedEmpty)
                        addedNumbers.insert(normalised);
                } else
                    writer.update(values, id);
                if (releaseNeeded) {
                    try {
                        releaseLink.bind(1, id);
                        releaseLink.exec();
                        if (!storedKladr.isEmpty())
                            run.protocol(
                                written
                                + QStringLiteral(": связь с землепользованием разорвана по причине смены КЛАДЕР..."));
                    } catch (const DatabaseError&) {
                        run.protocol(written + QStringLiteral(": ошибка при разрыве связи с землепользованием..."));
                    }
                }

                // The kind of calculation: the parcel's row in the table of its kind only.
                if (kindMapped) {
                    if (n < 1 || n > 7) {
                        run.protocol(QStringLiteral("Строка %1: неверный номер вида расчета (%2)")
                                         .arg(QString::number(row), QString::number(n)));
                    } else {
                        // A parcel whose stored kind is unreadable leaves every other kind table.
                        const int fromKind = previousKind >= 1 && previousKind <= 7 ? int(previousKind)
                                                                                    : StoredParcelKind(storedKindValue);
                        try {
                            MoveParcelKind(&kindStatements, db, id, added ? -1 : fromKind, int(n));
                        } catch (const DatabaseError&) {
                            run.protocol(QStringLiteral("Строка %1: ошибка при включении участка в вид расчета №%2")
                                             .arg(QString::number(row), QString::number(n)));
                        }
                    }
                }
            },
            [&](const QString& error) { run.protocol(postFailure(run, row, error)); });
        return stored ? RowEnd::Shown : RowEnd::Passed;
    });
}
