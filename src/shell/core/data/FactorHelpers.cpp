#include "shell/data/FactorHelpers.h"

#include <QRegularExpression>
#include <cmath>

#include "shell/Functions.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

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
    for (int i = ds->fieldCount() - 1; i >= 0; --i)
        if (FactorColumnId(ds->field(i)->fieldName()) >= 0)
            ds->removeField(ds->field(i));
}

void CreateFactorFields(DataSet* ds)
{
    ds->close();
    const QString tableName = ds == dm->adsAnalogs ? QStringLiteral("Analogs") : QStringLiteral("Type3");
    QStringList columns;
    {
        SqlStatement st(dm->handle(), QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        st.bind(1, tableName);
        while (st.step())
            columns << st.value(0).toString();
    }
    DataSet* factors = dm->adtFactors;
    factors->disableControls();
    const int recNo = factors->recNo();
    const QString oldFilter = factors->filter();
    const bool oldFiltered = factors->filtered();
    factors->setFiltered(false);
    factors->setFilter(QStringLiteral("Standart >= 1"));
    factors->setFiltered(true);
    for (const QString& column : columns) {
        QString prefix;
        const int id = FactorColumnId(column, &prefix);
        if (id < 0 || ds->findField(column))
            continue;
        const bool isInteger = prefix != QLatin1String("FF");
        Field* f = ds->addField(column, isInteger ? FieldType::Integer : FieldType::Float);
        f->setAlignment(Qt::AlignCenter);
        if (prefix == QLatin1String("FI")) {
            f->setVisible(false);
            f->setTag(0);
            continue;
        }
        f->setTag(1);
        f->setDisplayWidth(20);
        const bool found = factors->isActive() && factors->locate(QStringLiteral("ID"), {id});
        if (prefix == QLatin1String("FF")) {
            f->setDisplayFormat(QStringLiteral("0.##"));
            if (found)
                f->setDisplayLabel(WrapCaption(factors->fieldByName(QStringLiteral("Name"))->asString(), 20)
                                   + QStringLiteral("||(") + factors->fieldByName(QStringLiteral("EdIzm"))->asString()
                                   + u')');
        } else {
            if (found)
                f->setDisplayLabel(WrapCaption(factors->fieldByName(QStringLiteral("Name"))->asString(), 10));
            f->onGetText = [](Field& field, QString& text, bool display) {
                if (dm && dm->vidTextOf) {
                    if (const auto t = dm->vidTextOf(field, field.asLargeInt()); t && !field.isNull()) {
                        text = *t;
                        return;
                    }
                }
                Q_UNUSED(display);
                text = field.asString();
            };
            f->onSetText = [](Field& field, const QString& text) {
                // Without the page's grid nothing is stored.
                if (!dm || !dm->vidCodeOf)
                    return;
                if (const auto code = dm->vidCodeOf(field, text)) {
                    if (*code)
                        field.setValue(**code);
                    return; // a text not in the pick list stores nothing
                }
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
    factors->setFiltered(false);
    factors->setFilter(oldFilter);
    factors->setFiltered(oldFiltered);
    if (factors->isActive() && recNo > 0 && recNo <= factors->recordCount())
        factors->setRecNo(recNo);
    factors->enableControls();
}

namespace {

DataSet* valuesOf(qint64 factorId)
{
    DataSet* v = dm->adtFQValues;
    const QString filter = QStringLiteral("FactorID = %1").arg(factorId);
    if (v->filter() != filter) {
        v->setFiltered(false);
        v->setFilter(filter);
    }
    v->setFiltered(true);
    v->first();
    return v;
}

int intQuery(const QString& sql, qint64 factorId)
{
    return QueryValue(dm->handle(), sql, {factorId}).toInt();
}

double type3Aggregate(const QString& fn, const QString& expression)
{
    DataSet* q = dm->ADOQuery;
    q->close();
    q->setSql(QStringLiteral("SELECT %1(%2) AS DataValue FROM Type3 LEFT JOIN Parcels ON Type3.ParcelID=Parcels.ID ")
                  .arg(fn, expression));
    OpenDataSet(*q);
    return q->fieldByName(QStringLiteral("DataValue"))->asFloat();
}

} // namespace

void FillFactorValues(qint64 factorId, QStringList& texts, QList<qint64>& ids)
{
    texts.clear();
    ids.clear();
    for (DataSet* v = valuesOf(factorId); !v->eof(); v->next()) {
        texts << v->fieldByName(QStringLiteral("FValue"))->asString();
        ids << v->fieldByName(QStringLiteral("ID"))->asLargeInt();
    }
}

void FillFactorCodes(qint64 factorId, QStringList& codes, QStringList* texts)
{
    codes.clear();
    if (texts)
        texts->clear();
    for (DataSet* v = valuesOf(factorId); !v->eof(); v->next()) {
        const QString code = QString::number(v->fieldByName(QStringLiteral("FCode"))->asLargeInt());
        if (codes.contains(code))
            continue;
        codes << code;
        if (texts)
            *texts << v->fieldByName(QStringLiteral("FValue"))->asString();
    }
}

QString GetFQValueText(qint64 factorId, qint64 code)
{
    for (DataSet* v = valuesOf(factorId); !v->eof(); v->next())
        if (v->fieldByName(QStringLiteral("FCode"))->asLargeInt() == code)
            return v->fieldByName(QStringLiteral("FValue"))->asString();
    return QString();
}

int GetFQValueCode(qint64 factorId, const QString& text)
{
    for (DataSet* v = valuesOf(factorId); !v->eof(); v->next())
        if (v->fieldByName(QStringLiteral("FValue"))->asString() == text)
            return v->fieldByName(QStringLiteral("FCode"))->asInteger();
    return 0;
}

int CountFactorCodes(qint64 factorId)
{
    return intQuery(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT FCode FROM FQValues WHERE FactorID = ?)"),
                    factorId);
}

int GetMinFCode(qint64 factorId)
{
    return intQuery(QStringLiteral("SELECT MIN(FCode) AS DataValue FROM FQValues WHERE FactorID = ?"), factorId);
}

int GetMaxFCode(qint64 factorId)
{
    return intQuery(QStringLiteral("SELECT MAX(FCode) AS DataValue FROM FQValues WHERE FactorID = ?"), factorId);
}

double GetType3MaxValue(const QString& expression)
{
    return type3Aggregate(QStringLiteral("MAX"), expression);
}

double GetType3MinValue(const QString& expression)
{
    return type3Aggregate(QStringLiteral("MIN"), expression);
}

namespace {

QString factorBound(const QString& fn, qint64 factorId)
{
    // The factor's values over the kind-3 parcels; without such a column
    // (or without values) there is no bound.
    const QString column = QStringLiteral("FF%1").arg(factorId);
    const QVariant has
        = QueryValue(dm->handle(), QStringLiteral("SELECT 1 FROM pragma_table_info('Type3') WHERE name = ?"), {column});
    if (has.isNull())
        return QString();
    const QVariant v = QueryValue(dm->handle(), QStringLiteral("SELECT %1(%2) FROM Type3").arg(fn, QuoteIdent(column)));
    if (v.isNull())
        return QString();
    return FormatNumberForDisplay(v.toDouble(), QStringLiteral("0.##"));
}

} // namespace

QString GetGroupFactorMin(qint64 factorId)
{
    return factorBound(QStringLiteral("MIN"), factorId);
}

QString GetGroupFactorMax(qint64 factorId)
{
    return factorBound(QStringLiteral("MAX"), factorId);
}

double FindQLabelValue(const std::vector<QLABEL>& labels, int code)
{
    for (const QLABEL& l : labels)
        if (l.FCode == code)
            return l.Value;
    throw DatabaseError(QStringLiteral("Не обнаружено значение качественного фактора!!!"));
}
