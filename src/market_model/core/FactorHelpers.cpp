/*
 * Maps column names such as VID12 to factor IDs and translates between the IDs, texts and codes of
 * the values in FQValues. FactorColumnId steers both the removal of factor fields and
 * SyncFactorCodes, which writes a value's code beside its ID. Look-ups by text or code and the
 * list fillers go through ReadFactorValues, so its sort order decides which row wins when texts or
 * codes repeat. Nothing is cached between calls: a look-up inside a loop repeats its query.
 */
#include "market_model/FactorHelpers.h"

#include <QRegularExpression>
#include <cmath>

#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/StoredNumber.h"
#include "shell/data/Tdm.h"

// The whole name has to match, in either case: "vid12" gives 12 with prefix VID, "FF12a" gives -1.
// The prefix comes back in upper case so that callers can compare it with a literal; without a
// match it is left untouched.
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

void RemoveFactorFields(DataSet* ds)
{
    ds->close();
    // Runs from the last field down, since a removal shifts the fields after it and an upward loop
    // would skip one.
    for (int i = ds->fieldCount() - 1; i >= 0; --i)
        if (FactorColumnId(ds->field(i)->fieldName()) >= 0)
            ds->removeField(ds->field(i));
}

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
        // A code that does not read as a number stays unset; a fraction is cut off, 2.7 becoming
        // 2.
        if (const std::optional<double> code = st.number(2))
            v.code = qint64(*code);
        values.push_back(v);
    }
    return values;
}

namespace {

int intQuery(sqlite3* db, const QString& sql, qint64 factorId)
{
    return QueryValue(db, sql, {factorId}).toInt();
}

// Over the stored finite numbers only: a text or an infinity in one parcel's
// cell moves no bound. None at all reads as 0.
double type3Aggregate(sqlite3* db, const QString& fn, const QString& expression)
{
    // Both arguments become part of the SQL text, so expression must be valid over the columns of
    // Type3 and Parcels.
    return StoredNumber(QueryValue(db, QStringLiteral("SELECT %1(NUM(%2)) FROM Type3 LEFT JOIN Parcels ON "
                                                      "Type3.ParcelID=Parcels.ID")
                                           .arg(fn, expression)))
        .value_or(0.0);
}

} // namespace

std::optional<QString> FactorValueTextById(sqlite3* db, qint64 factorId, qint64 valueId)
{
    // Asking for the factor as well keeps a value ID of another factor from matching. A stored
    // NULL text comes back as an empty string, not as nullopt.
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
        if (!db)
            db = SqliteHandle(ds.database());
        const QVariant code = QueryValue(db, QStringLiteral("SELECT FCode FROM FQValues WHERE ID = ? AND FactorID = ?"),
                                         {vid->asLargeInt(), factor});
        // A NULL code has two causes: the value exists without a code, which is passed on to FI,
        // or the factor has no such value, which is refused. The second query tells them apart.
        if (code.isNull()
            && QueryValue(db, QStringLiteral("SELECT 1 FROM FQValues WHERE ID = ? AND FactorID = ?"),
                          {vid->asLargeInt(), factor})
                   .isNull())
            throw DatabaseError(QStringLiteral("Не обнаружено значение качественного фактора!!!"), vid->fieldName());
        fi->setValue(code);
    }
}

void FillFactorValues(sqlite3* db, qint64 factorId, QStringList& texts, QList<qint64>& ids)
{
    texts.clear();
    ids.clear();
    for (const FactorValue& v : ReadFactorValues(db, factorId)) {
        texts << v.text;
        ids << v.id;
    }
}

void FillFactorCodes(sqlite3* db, qint64 factorId, QStringList& codes, QStringList* texts)
{
    codes.clear();
    if (texts)
        texts->clear();
    for (const FactorValue& v : ReadFactorValues(db, factorId)) {
        // A missing code counts as 0, and a repeated code keeps its first text: values A (2), B
        // (2) and C (no code) give codes 2, 0 and texts A, C.
        const QString code = QString::number(v.code.value_or(0));
        if (codes.contains(code))
            continue;
        codes << code;
        if (texts)
            *texts << v.text;
    }
}

QString GetFQValueText(sqlite3* db, qint64 factorId, qint64 code)
{
    for (const FactorValue& v : ReadFactorValues(db, factorId))
        if (v.code.value_or(0) == code)
            return v.text;
    return QString();
}

int GetFQValueCode(sqlite3* db, qint64 factorId, const QString& text)
{
    // The result 0 stands for an unknown text as well as for a value whose code is 0 or missing.
    for (const FactorValue& v : ReadFactorValues(db, factorId))
        if (v.text == text)
            return int(v.code.value_or(0));
    return 0;
}

int CountFactorCodes(sqlite3* db, qint64 factorId)
{
    // The inner DISTINCT keeps NULL as a value of its own: codes 1, 1, 2 and NULL count 3, where
    // COUNT(DISTINCT FCode) would give 2.
    return intQuery(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT FCode FROM FQValues WHERE FactorID = ?)"),
                    factorId);
}

int GetMinFCode(sqlite3* db, qint64 factorId)
{
    // MIN over no rows gives NULL, which intQuery turns into 0.
    return intQuery(db, QStringLiteral("SELECT MIN(NUM(FCode)) AS DataValue FROM FQValues WHERE FactorID = ?"), factorId);
}

int GetMaxFCode(sqlite3* db, qint64 factorId)
{
    return intQuery(db, QStringLiteral("SELECT MAX(NUM(FCode)) AS DataValue FROM FQValues WHERE FactorID = ?"), factorId);
}

double GetType3MaxValue(sqlite3* db, const QString& expression)
{
    return type3Aggregate(db, QStringLiteral("MAX"), expression);
}

double GetType3MinValue(sqlite3* db, const QString& expression)
{
    return type3Aggregate(db, QStringLiteral("MIN"), expression);
}

double FindQLabelValue(const std::vector<QLABEL>& labels, int code)
{
    for (const QLABEL& l : labels)
        if (l.Code == code)
            return l.Value;
    throw DatabaseError(QStringLiteral("Не обнаружено значение качественного фактора!!!"));
}
