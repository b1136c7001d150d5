/*
 * Turns the factor columns of the Type3 and Analogs tables into dataset fields and looks up the
 * values of qualitative factors in FQValues. CreateFactorFields adds the fields and hooks
 * SyncFactorCodes into the dataset's beforePost, so an edited VID (the ID of an FQValues row)
 * carries that row's FCode into the FI column beside it. VID fields turn IDs into text and back
 * through two callbacks of the module, which BindFactorValueTexts sets; they are consulted when a
 * cell is read or edited, so they may be bound after the fields exist. Look-ups by text or code
 * take the first match in the order ReadFactorValues fixes.
 */
#include "shell/data/FactorHelpers.h"

#include <QRegularExpression>
#include <cmath>

#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

// The prefix is written on a match only, and in capitals, so that callers can compare it exactly:
// "vid7" gives "VID" and 7. The anchors refuse names with anything before or after, such as
// "FF12a".
int FactorColumnId(const QString& name, QString* prefix)
{
    static const QRegularExpression re(QStringLiteral("^(FF|FI|VID)(\\d+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(name);
    if (!m.hasMatch())
        return -1;
    if (prefix)
        *prefix = m.captured(1).toUpper();
    return m.captured(2).toInt();
}

// Counts down because removing a field shifts the ones behind it; counting up would skip the
// neighbour of each field removed.
void RemoveFactorFields(DataSet* ds)
{
    ds->close();
    for (int i = ds->fieldCount() - 1; i >= 0; --i)
        if (FactorColumnId(ds->field(i)->fieldName()) >= 0)
            ds->removeField(ds->field(i));
}

// Adds a field for each factor column of the table that the dataset does not have yet, so a second
// call leaves existing fields and their settings alone. The dataset is left closed; the caller
// opens it again.
void CreateFactorFields(Tdm& module, DataSet* ds)
{
    ds->close();
    // Every post of the dataset keeps FI with VID (installed once).
    if (!ds->property("nuvaFactorCodes").toBool()) {
        // The mark keeps a later call from wrapping the handler in itself again. The handler found
        // here still runs, after the sync, and so sees the new FI codes.
        ds->setProperty("nuvaFactorCodes", true);
        DataSet::Handler before = ds->beforePost;
        ds->beforePost = [before](DataSet& d) {
            SyncFactorCodes(d);
            if (before)
                before(d);
        };
    }
    // Any dataset other than adsAnalogs is taken to be one over Type3.
    const QString tableName = ds == module.adsAnalogs ? QStringLiteral("Analogs") : QStringLiteral("Type3");
    sqlite3* db = module.handle();
    QStringList columns;
    {
        SqlStatement st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        st.bind(1, tableName);
        while (st.step())
            columns << st.value(0).toString();
    }
    // Name and unit of a factor in use (Standart >= 1); none for another.
    SqlStatement factor(db, QStringLiteral("SELECT Name, EdIzm FROM Factors WHERE ID = ? AND Standart >= 1"));
    // The field handlers below keep this pointer, so the module must outlive the fields.
    Tdm* m = &module;
    for (const QString& column : columns) {
        QString prefix;
        const int id = FactorColumnId(column, &prefix);
        if (id < 0 || ds->findField(column))
            continue;
        // FF holds the number of a quantitative factor; FI and VID hold whole numbers, a code and
        // a row ID.
        const bool isInteger = prefix != QLatin1String("FF");
        Field* f = ds->addField(column, isInteger ? FieldType::Integer : FieldType::Float);
        f->setAlignment(Qt::AlignCenter);
        // The FI code is kept in step by SyncFactorCodes and not typed by the user, so its field
        // stays hidden.
        if (prefix == QLatin1String("FI")) {
            f->setVisible(false);
            continue;
        }
        f->setDisplayWidth(20);
        // One prepared statement serves the whole loop; SQLite refuses new bindings on a statement
        // that has been stepped and not reset.
        factor.reset();
        factor.bind(1, id);
        const bool found = factor.step();
        if (prefix == QLatin1String("FF")) {
            f->setDisplayFormat(QStringLiteral("0.##"));
            if (found)
                f->setDisplayLabel(WrapCaption(factor.value(0).toString(), 20) + QStringLiteral("||(")
                                   + factor.value(1).toString() + u')');
        } else {
            if (found)
                f->setDisplayLabel(WrapCaption(factor.value(0).toString(), 10));
            // A null cell, an unknown ID or an unbound callback falls through to asString: empty
            // for null, otherwise the bare number.
            f->onGetText = [m](Field& field, QString& text, bool) {
                if (m->vidTextOf) {
                    if (const auto t = m->vidTextOf(field, field.asLargeInt()); t && !field.isNull()) {
                        text = *t;
                        return;
                    }
                }
                text = field.asString();
            };
            f->onSetText = [m](Field& field, const QString& text) {
                // Without the page's grid nothing is stored.
                if (!m->vidCodeOf)
                    return;
                // The answer has two levels. An empty outer optional means the callback cannot
                // judge this field, and the text is then read as a number below; a filled outer
                // with an empty inner one means it judged and found no ID, so the cell keeps its
                // value.
                if (const auto code = m->vidCodeOf(field, text)) {
                    if (*code)
                        field.setValue(**code);
                    return; // a text not in the pick list stores nothing
                }
                // Accepts a decimal comma and rounds to a whole number: "2,6" becomes 2.6 and is
                // stored as 3.
                QString s = text.trimmed();
                s.replace(u',', u'.');
                bool ok = false;
                const double v = s.toDouble(&ok);
                if (!ok)
                    throw DatabaseError(QStringLiteral("\"%1\" не является числом").arg(text));
                field.setValue(qlonglong(std::llround(v)));
            };
        }
    }
}

// The order decides which row wins when texts or codes repeat: by text, then by code, with rows
// lacking a code first as SQLite sorts NULL lowest, then by ID. A missing code stays an empty
// optional, so callers can tell it from 0.
std::vector<FactorValue> ReadFactorValues(sqlite3* db, qint64 factorId)
{
    std::vector<FactorValue> values;
    SqlStatement st(db,
                    QStringLiteral("SELECT ID, FValue, FCode FROM FQValues WHERE FactorID = ? "
                                   "ORDER BY FValue, FCode, ID"));
    st.bind(1, factorId);
    while (st.step()) {
        FactorValue v;
        v.id = st.int64(0);
        v.text = st.value(1).toString();
        if (!st.isNull(2))
            v.code = st.int64(2);
        values.push_back(v);
    }
    return values;
}

namespace {


int intQuery(sqlite3* db, const QString& sql, qint64 factorId)
{
    return QueryValue(db, sql, {factorId}).toInt();
}

// The expression is pasted into the SQL as it stands, so it must be a valid SQL expression; it may
// name columns of Parcels too. The left join keeps Type3 rows that have no parcel. With nothing to
// aggregate the result is 0.
double type3Aggregate(sqlite3* db, const QString& fn, const QString& expression)
{
    return QueryValue(db,
                      QStringLiteral("SELECT %1(%2) FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID")
                          .arg(fn, expression))
        .toDouble();
}

} // namespace

// The factor is part of the condition, so an ID belonging to another factor gives nothing instead
// of a foreign text.
std::optional<QString> FactorValueTextById(sqlite3* db, qint64 factorId, qint64 valueId)
{
    SqlStatement st(db, QStringLiteral("SELECT FValue FROM FQValues WHERE ID = ? AND FactorID = ?"));
    st.bind(1, valueId);
    st.bind(2, factorId);
    if (!st.step())
        return std::nullopt;
    return st.value(0).toString();
}

std::optional<qint64> FactorValueIdByText(sqlite3* db, qint64 factorId, const QString& text)
{
    for (const FactorValue& v : ReadFactorValues(db, factorId))
        if (v.text == text)
            return v.id;
    return std::nullopt;
}

void BindFactorValueTexts(Tdm& module)
{
    // The handle is fetched from the field's own dataset at each call, so the callbacks hold no
    // connection that could go stale.
    auto handleOf = [](const Field& f) { return f.dataSet() ? SqliteHandle(f.dataSet()->database()) : nullptr; };
    module.vidTextOf = [handleOf](const Field& f, qint64 valueId) -> std::optional<QString> {
        sqlite3* db = handleOf(f);
        const int factor = FactorColumnId(f.fieldName());
        if (!db || factor < 0)
            return std::nullopt;
        return FactorValueTextById(db, factor, valueId);
    };
    module.vidCodeOf = [handleOf](const Field& f, const QString& text) -> std::optional<std::optional<qint64>> {
        sqlite3* db = handleOf(f);
        const int factor = FactorColumnId(f.fieldName());
        if (!db || factor < 0)
            return std::nullopt;
        if (text.trimmed().isEmpty())
            return std::optional<qint64>(); // nothing stored: the grid clears the cell itself
        // The optional returned here becomes the inner level of the result: a text that is not in
        // the list still comes back as a filled outer optional, which stops the VID field from
        // trying it as a number.
        return FactorValueIdByText(db, factor, text);
    };
}

// Runs before a post. Only VID fields whose value differs from the old one are followed, so an
// untouched VID leaves its FI as stored; a cleared VID clears the FI.
void SyncFactorCodes(DataSet& ds)
{
    sqlite3* db = nullptr;
    for (int i = 0; i < ds.fieldCount(); ++i) {
        Field* vid = ds.field(i);
        QString prefix;
        const int factor = FactorColumnId(vid->fieldName(), &prefix);
        if (factor < 0 || prefix != QLatin1String("VID") || vid->fieldKind() != FieldKind::Data || !vid->changed())
            continue;
        Field* fi = ds.findField(QStringLiteral("FI%1").arg(factor));
        if (!fi)
            continue;
        if (vid->isNull()) {
            fi->clear();
            continue;
        }
        // Fetched at the first VID that needs it; most posts change none.
        if (!db)
            db = SqliteHandle(ds.database());
        const QVariant code = QueryValue(db, QStringLiteral("SELECT FCode FROM FQValues WHERE ID = ? AND FactorID = ?"),
                                         {vid->asLargeInt(), factor});
        // A null code has two causes: the row exists without a code, which stores a null FI, or
        // there is no such row for this factor. The second query tells them apart, and the throw
        // leaves the beforePost handler before the earlier one runs.
        if (code.isNull()
            && QueryValue(db, QStringLiteral("SELECT 1 FROM FQValues WHERE ID = ? AND FactorID = ?"),
                          {vid->asLargeInt(), factor})
                   .isNull())
            throw DatabaseError(QStringLiteral("Не обнаружено значение качественного фактора!!!"), vid->fieldName());
        fi->setValue(code);
    }
}

// The two lists run in parallel: the ID at a position belongs to the text at the same position.
void FillFactorValues(sqlite3* db, qint64 factorId, QStringList& texts, QList<qint64>& ids)
{
    texts.clear();
    ids.clear();
    for (const FactorValue& v : ReadFactorValues(db, factorId)) {
        texts << v.text;
        ids << v.id;
    }
}

// Lists each code once, with the first text that has it; a missing code counts as 0. Values A
// without code, B with 0 and C with 2 give the codes "0" and "2" and the texts A and C.
void FillFactorCodes(sqlite3* db, qint64 factorId, QStringList& codes, QStringList* texts)
{
    codes.clear();
    if (texts)
        texts->clear();
    for (const FactorValue& v : ReadFactorValues(db, factorId)) {
        const QString code = QString::number(v.code.value_or(0));
        if (codes.contains(code))
            continue;
        codes << code;
        if (texts)
            *texts << v.text;
    }
}

// Codes are matched as FillFactorCodes lists them, so asking for 0 also finds a value without a
// code.
QString GetFQValueText(sqlite3* db, qint64 factorId, qint64 code)
{
    for (const FactorValue& v : ReadFactorValues(db, factorId))
        if (v.code.value_or(0) == code)
            return v.text;
    return QString();
}

// An unknown text and a value without a code both answer 0.
int GetFQValueCode(sqlite3* db, qint64 factorId, const QString& text)
{
    for (const FactorValue& v : ReadFactorValues(db, factorId))
        if (v.text == text)
            return int(v.code.value_or(0));
    return 0;
}

// DISTINCT keeps NULL as one row and COUNT(*) counts it: codes 1, 1, 2 and NULL give 3.
int CountFactorCodes(sqlite3* db, qint64 factorId)
{
    return intQuery(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT FCode FROM FQValues WHERE FactorID = ?)"),
                    factorId);
}

// MIN and MAX skip missing codes; a factor with no codes gives 0.
int GetMinFCode(sqlite3* db, qint64 factorId)
{
    return intQuery(db, QStringLiteral("SELECT MIN(FCode) AS DataValue FROM FQValues WHERE FactorID = ?"), factorId);
}

int GetMaxFCode(sqlite3* db, qint64 factorId)
{
    return intQuery(db, QStringLiteral("SELECT MAX(FCode) AS DataValue FROM FQValues WHERE FactorID = ?"), factorId);
}

double GetType3MaxValue(sqlite3* db, const QString& expression)
{
    return type3Aggregate(db, QStringLiteral("MAX"), expression);
}

double GetType3MinValue(sqlite3* db, const QString& expression)
{
    return type3Aggregate(db, QStringLiteral("MIN"), expression);
}

namespace {

QString factorBound(sqlite3* db, const QString& fn, qint64 factorId)
{
    // The factor's values over the kind-3 parcels; without such a column
    // (or without values) there is no bound.
    const QString column = QStringLiteral("FF%1").arg(factorId);
    // Asked first because a SELECT naming a column the table lacks cannot be prepared.
    const QVariant has
        = QueryValue(db, QStringLiteral("SELECT 1 FROM pragma_table_info('Type3') WHERE name = ?"), {column});
    if (has.isNull())
        return QString();
    // A column name cannot be a bound parameter, so it goes into the text, quoted. Factor 12 reads
    // FF12.
    const QVariant v = QueryValue(db, QStringLiteral("SELECT %1(%2) FROM Type3").arg(fn, QuoteIdent(column)));
    if (v.isNull())
        return QString();
    return FormatNumberForDisplay(v.toDouble(), QStringLiteral("0.##"));
}

} // namespace

QString GetGroupFactorMin(sqlite3* db, qint64 factorId)
{
    return factorBound(db, QStringLiteral("MIN"), factorId);
}

QString GetGroupFactorMax(sqlite3* db, qint64 factorId)
{
    return factorBound(db, QStringLiteral("MAX"), factorId);
}

// Throws instead of returning 0, which could be a real label value.
double FindQLabelValue(const std::vector<QLABEL>& labels, int code)
{
    for (const QLABEL& l : labels)
        if (l.Code == code)
            return l.Value;
    throw DatabaseError(QStringLiteral("Не обнаружено значение качественного фактора!!!"));
}
