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
#include "parcels/ParcelKindMove.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/data/SqlStatement.h"
#include "shell/kladr/KladrCodes.h"

namespace {

// Thrown inside the handling of one column: the row is abandoned with a
// line naming the column, the value and why it could not be read.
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

namespace {

// How a mapped column is handled, settled once for all rows.
MappedColumn mappedColumn(const Relation& r, const std::vector<ColumnInfo>& columns)
{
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
    return m;
}

// The stored parcel a row names (id 0: none).
struct StoredParcel {
    qint64 id = 0;
    QString kladr;
    qint64 kind = 0;
    QVariant kindValue; // none for a parcel this row adds
};

// What the columns of a row give besides the values.
struct ParcelRowState {
    bool kladrGiven = false, kindMapped = false;
    QString newKladr;
    qint64 n = 0; // the kind of calculation read
    qint64 previousKind = 0;
    qint64 kind = 0;
    double lastNumber = 0;
};

// The parcels: the rule of one sheet row, a parcel added or updated.
class ParcelRows {
public:
    explicit ParcelRows(ImportRun& run)
        : run_(run),
          db_(run.db),
          columns_(ReadColumnCatalogue(run.db, QStringLiteral("Parcels"))),
          sql_(run.db),
          writer_(run.db, columns_),
          kindStatements_(run.db),
          values_{columns_, {}}
    {
        if (columns_.empty())
            throw DatabaseError(QStringLiteral("в проекте нет таблицы Parcels"));
        const ImportRequest& req = run.request;
        for (const Relation& r : req.relations)
            if (r.fieldName == QLatin1String("CadastralNo2")) {
                numberColumn_ = r.column;
                break;
            }
        if (numberColumn_ == 0)
            throw DatabaseError(QStringLiteral("не указан столбец с кадастровым номером участка"));
        if (req.deleteFirst) {
            if (req.kladrCode.isEmpty())
                ExecSql(db_, QStringLiteral("DELETE FROM Parcels"));
            else
                ExecSql(db_, QStringLiteral("DELETE FROM Parcels WHERE KLADR LIKE ?"),
                        {KLADRToLikePattern(req.kladrCode)});
        }
        // The segments by their code for calculation; of equal codes the first
        // one (lowest ID) wins, as a search from the top of the table finds it.
        SqlStatement q(db_, QStringLiteral("SELECT ID, CodeCalcVRI FROM Segments ORDER BY ID DESC"));
        while (q.step())
            if (!q.isNull(1))
                segments_.insert(q.value(1).toString(), q.int64(0));
        // A new parcel of a chosen area that the row gives no code for gets the area's code.
        if (req.kladrCode.size() == 13)
            areaCode_ = req.kladrCode.left(8) + QStringLiteral("00000");
        find_ = &sql_.get(QStringLiteral("SELECT ID, KLADR, CalcNo FROM Parcels WHERE CadastralNo = ?"));
        releaseLink_ = &sql_.get(QStringLiteral("UPDATE Type1 SET ZorID = NULL WHERE ParcelID = ?"));
        for (const Relation& r : req.relations)
            mapped_.push_back(mappedColumn(r, columns_));
        segmentColumn_ = columnId(columns_, QStringLiteral("SegmentID"));
        kindColumn_ = columnId(columns_, QStringLiteral("CalcNo"));
        if (segmentColumn_ < 0 || kindColumn_ < 0)
            throw DatabaseError(QStringLiteral("в таблице Parcels нет полей SegmentID и CalcNo"));
        startedEmpty_ = !QueryValue(db_, QStringLiteral("SELECT EXISTS (SELECT 1 FROM Parcels)")).toBool();
    }

    RowEnd row(int row)
    {
        // First pass: the parcel.
        const QString written = run_.text(row, numberColumn_);
        const std::optional<QString> number = NormalizeCadastralText(written);
        if (!number) {
            run_.protocol(run_.skippedValue(row, numberColumn_, QStringLiteral("неверный кадастровый номер")));
            return RowEnd::Passed;
        }
        StoredParcel parcel = stored(*number);
        // Second pass: the columns.
        values_.values.clear();
        ParcelRowState state;
        state.kind = parcel.kind;
        for (const MappedColumn& m : mapped_)
            if (!readColumn(row, m, state))
                return RowEnd::Passed;
        // Store the row: the parcel and the release of its land-use link stand or fall together.
        const bool stored = StoreImportRow(
            run_, parcel.id == 0, [&] { write(row, parcel, *number, written, state); },
            [&](const QString& error) { run_.protocol(postFailure(run_, row, error)); });
        return stored ? RowEnd::Shown : RowEnd::Passed;
    }

private:
    StoredParcel stored(const QString& normalised)
    {
        StoredParcel parcel;
        // Into a table that was empty, only this run's own parcels can match.
        if (startedEmpty_ && !addedNumbers_.contains(normalised))
            return parcel;
        find_->bind(1, normalised);
        if (find_->step()) {
            parcel.id = find_->int64(0);
            parcel.kladr = find_->value(1).toString();
            parcel.kindValue = find_->value(2);
            parcel.kind = parcel.kindValue.toLongLong();
        }
        find_->reset();
        return parcel;
    }

    // One mapped cell of the row; false (after the protocol line) when the row is abandoned.
    bool readColumn(int row, const MappedColumn& m, ParcelRowState& state)
    {
        const int column = m.relation->column;
        try {
            switch (m.handling) {
            case MappedColumn::Segment: {
                const QString text = run_.text(row, column);
                const auto it = text.isEmpty() ? segments_.cend() : segments_.constFind(text);
                values_.setId(segmentColumn_, it == segments_.cend() ? QVariant() : QVariant(*it));
                return true;
            }
            case MappedColumn::Number:
                return true;
            case MappedColumn::Kind:
                return readKind(row, column, state);
            case MappedColumn::Kladr: {
                const QString code = RepairKladrCode(run_.text(row, column));
                if (code.isEmpty()) {
                    run_.protocol(run_.skippedValue(row, column, QStringLiteral("неверный КЛАДР")));
                    return false;
                }
                state.newKladr = code.left(8) + QStringLiteral("00000");
                state.kladrGiven = true;
                return true;
            }
            case MappedColumn::Missing:
                throw ColumnFailure{QStringLiteral("в проекте нет поля %1").arg(m.relation->fieldName)};
            case MappedColumn::Value:
                return readValue(row, m, state);
            }
        } catch (const ColumnFailure& failure) {
            run_.protocol(run_.skippedValue(row, column, failure.what));
            return false;
        }
        return true;
    }

    // The kind of calculation; a row whose kind does not read as 1 to 7 is
    // refused (false after the protocol line): a parcel is never stored
    // without its kind.
    bool readKind(int row, int column, ParcelRowState& state)
    {
        state.kindMapped = true;
        const std::optional<double> shown = CellNumberAsShown(run_.cells, row, column);
        const qint64 read = shown ? qint64(std::trunc(*shown)) : ReadLenientInteger(run_.text(row, column)).value;
        state.n = read < INT_MIN || read > INT_MAX ? 0 : read;
        if (state.n < 1 || state.n > 7) {
            run_.protocol(run_.skippedValue(row, column, QStringLiteral("не номер вида расчета (от 1 до 7)")));
            return false;
        }
        state.previousKind = state.kind;
        state.kind = state.n;
        values_.setId(kindColumn_, state.n);
        return true;
    }

    // A value of a Parcels column; a bad one refuses the row where the column is required.
    bool readValue(int row, const MappedColumn& m, ParcelRowState& state)
    {
        const int column = m.relation->column;
        const ColumnInfo& info = columns_[std::size_t(m.columnId)];
        TypedCell cell;
        try {
            cell = ReadTypedCell(run_, row, column, info);
        } catch (const CellValueError& e) {
            throw ColumnFailure{e.what};
        }
        bool bad = cell.bad;
        if (cell.store)
            values_.setId(m.columnId, cell.value);
        if (info.type == ColumnType::Float || info.type == ColumnType::Currency || info.type == ColumnType::Bcd)
            state.lastNumber = cell.value.toDouble();
        if (m.isArea && state.lastNumber <= 0)
            bad = true;
        if (!bad)
            return true;
        const QString reason = cell.bad ? QStringLiteral("не число") : QStringLiteral("площадь должна быть больше нуля");
        if (info.required) {
            run_.protocol(run_.skippedValue(row, column, reason));
            return false;
        }
        run_.protocol(run_.valueAt(row, column, reason + StoredAs(cell)));
        return true;
    }

    void write(int row, StoredParcel& parcel, const QString& normalised, const QString& written,
               const ParcelRowState& state)
    {
        bool releaseNeeded = false;
        if (state.kladrGiven && state.newKladr != parcel.kladr) {
            values_.set(QStringLiteral("KLADR"), state.newKladr);
            releaseNeeded = parcel.id != 0 && state.kind == 1;
        } else if (parcel.id == 0 && !state.kladrGiven) {
            // A new parcel of the whole region without a code is stored without one.
            values_.set(QStringLiteral("KLADR"), areaCode_.isEmpty() ? QStringLiteral("") : areaCode_);
        }
        const bool added = parcel.id == 0;
        if (added) {
            parcel.id = writer_.insert(values_, normalised, written);
            run_.insertedRow("Parcels", parcel.id);
            if (startedEmpty_)
                addedNumbers_.insert(normalised);
        } else {
            writer_.update(values_, parcel.id);
        }
        if (releaseNeeded)
            releaseLandUse(parcel, written);
        // The kind of calculation: the parcel's row in the table of its kind only.
        if (state.kindMapped)
            moveKind(row, parcel, added, state);
    }

    void releaseLandUse(const StoredParcel& parcel, const QString& written)
    {
        try {
            releaseLink_->bind(1, parcel.id);
            releaseLink_->exec();
            if (!parcel.kladr.isEmpty())
                run_.protocol(written + QStringLiteral(": связь с землепользованием разорвана по причине смены КЛАДЕР..."));
        } catch (const DatabaseError&) {
            run_.protocol(written + QStringLiteral(": ошибка при разрыве связи с землепользованием..."));
        }
    }

    void moveKind(int row, const StoredParcel& parcel, bool added, const ParcelRowState& state)
    {
        // A parcel whose stored kind is unreadable leaves every other kind table.
        const int fromKind = state.previousKind >= 1 && state.previousKind <= 7 ? int(state.previousKind)
                                                                                : StoredParcelKind(parcel.kindValue);
        try {
            MoveParcelKind(&kindStatements_, db_, parcel.id, added ? -1 : fromKind, int(state.n));
        } catch (const DatabaseError&) {
            run_.protocol(
                QStringLiteral("Строка %1: ошибка при включении участка в вид расчета №%2").arg(QString::number(row), QString::number(state.n)));
        }
    }

    ImportRun& run_;
    sqlite3* db_;
    const std::vector<ColumnInfo> columns_;
    Statements sql_;
    ParcelWriter writer_;
    StatementCache kindStatements_; // the moves between the kind tables
    RowValues values_;
    int numberColumn_ = 0;
    QHash<QString, qint64> segments_;
    QString areaCode_;
    SqlStatement* find_ = nullptr;
    SqlStatement* releaseLink_ = nullptr;
    std::vector<MappedColumn> mapped_;
    int segmentColumn_ = -1, kindColumn_ = -1;
    bool startedEmpty_ = false;
    QSet<QString> addedNumbers_;
};

} // namespace

void ImportParcels(ImportRun& run)
{
    ParcelRows rows(run);
    ImportRowLoop(run, [&](int row) { return rows.row(row); });
}
