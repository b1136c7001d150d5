/*
 * Turns a fitted model into the columns ModelFactors, FactorsData and LabelsData of Parcels3St and
 * back, and settles and tests a group's valuation code. BuildStoredModel gathers the model and
 * SaveGroupValuation encodes and writes it; on the way back ReadParcels3St hands over the raw
 * columns and DecodeStoredModel checks and unpacks them. The binary data carries no version mark,
 * so the encoders and the decoder have to change together or models already stored stop reading
 * correctly.
 */
#include "market_model/GroupValuation.h"
#include "platform/NumberFormat.h"

#include <cmath>

#include <QtEndian>
#include <cstring>
#include <limits>

#include "shell/Database.h"
#include "shell/data/SqlStatement.h"

static_assert(std::numeric_limits<double>::is_iec559, "the stored model holds IEEE 754 doubles");

namespace {

// Stores the exact bits in little-endian order whatever the machine, so a project file reads the
// same elsewhere and a coefficient comes back without rounding.
void putDouble(QByteArray& out, double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    char b[8];
    qToLittleEndian(bits, b);
    out.append(b, 8);
}

void putInt32(QByteArray& out, qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

double getDouble(const char* p)
{
    // Reads from any byte offset: the second label's value in a list starts at byte 20, which is
    // no multiple of 8.
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

// The separator is not escaped, so a column name must not contain a semicolon. GroupValuationIsSet
// takes NULL for "no model", which is why a model without factors needs a text here.
QString EncodeModelFactors(const QStringList& columns)
{
    // A model without factors stores an empty text, not NULL.
    return columns.isEmpty() ? QStringLiteral("") : columns.join(u';');
}

QByteArray EncodeFactorsData(const std::vector<double>& coefs)
{
    QByteArray out;
    out.reserve(qsizetype(coefs.size() * 8));
    for (double c : coefs)
        putDouble(out, c);
    return out;
}

// For each factor, a 4-byte count and then 12 bytes per label, the code (4) and the value (8): two
// labels take 28 bytes. A factor without labels still writes its count of 0, since the decoder
// expects one list per column. ValueID, ValueText and MeanPrice are not stored.
QByteArray EncodeLabelsData(const std::vector<std::vector<QLABEL>>& labels)
{
    QByteArray out;
    for (const std::vector<QLABEL>& list : labels) {
        putInt32(out, qint32(list.size()));
        for (const QLABEL& l : list) {
            putInt32(out, l.Code);
            putDouble(out, l.Value);
        }
    }
    return out;
}

bool DecodeStoredModel(const QString& modelFactors, const QByteArray& factorsData, const QByteArray& labelsData,
                       StoredModel& out, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    StoredModel m;
    // Splitting an empty text would yield one empty name, and a model without factors would seem
    // to have one.
    if (!modelFactors.isEmpty())
        m.columns = modelFactors.split(u';');
    const qsizetype n = m.columns.size();
    // There is one coefficient more than there are factors, so two columns need at least 24 bytes;
    // bytes beyond that are ignored.
    if (factorsData.size() < (n + 1) * 8)
        return fail(QStringLiteral("Коэффициенты модели повреждены: %1 вместо %2")
                        .arg(BytesText(factorsData.size()), QString::number((n + 1) * 8)));
    for (qsizetype i = 0; i <= n; ++i)
        m.coefs.push_back(getDouble(factorsData.constData() + i * 8));
    qsizetype pos = 0;
    const qsizetype size = labelsData.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (size - pos < 4)
            return fail(QStringLiteral("Метки качественных факторов модели повреждены (фактор %1)").arg(m.columns[i]));
        const qint32 count = qFromLittleEndian<qint32>(labelsData.constData() + pos);
        pos += 4;
        // Checked before the list is allocated, so a damaged count cannot ask for huge memory or a
        // read past the end. Dividing avoids the overflow that count * 12 could cause: with 30
        // bytes left, 30 / 12 = 2 labels fit and a count of 3 is refused.
        if (count < 0 || (size - pos) / 12 < count)
            return fail(QStringLiteral("Метки качественных факторов модели повреждены (фактор %1)").arg(m.columns[i]));
        std::vector<QLABEL> list(count);
        for (QLABEL& l : list) {
            l.Code = qFromLittleEndian<qint32>(labelsData.constData() + pos);
            l.Value = getDouble(labelsData.constData() + pos + 4);
            pos += 12;
        }
        m.labels.push_back(std::move(list));
    }
    // The result is handed over only when everything was read, so a failure leaves out as it was.
    out = std::move(m);
    return true;
}

// The indexes must lie within factors. Columns and labels are added in the same pass, which keeps
// them parallel as EncodeLabelsData and the decoder need.
StoredModel BuildStoredModel(const std::vector<FACTOR>& factors, const std::vector<int>& modelFactorIndex,
                             const std::vector<KOEF_MODEL_DATA>& coefs)
{
    StoredModel m;
    for (int i : modelFactorIndex) {
        m.columns << factors[std::size_t(i)].ColumnName;
        m.labels.push_back(factors[std::size_t(i)].Labels);
    }
    for (const KOEF_MODEL_DATA& c : coefs)
        m.coefs.push_back(c.Coef);
    return m;
}

std::optional<Parcels3StRow> ReadParcels3St(sqlite3* db, qint64 groupId)
{
    SqlStatement st(db,
                    QStringLiteral("SELECT GroupID, CadastralNo, Area, MarketCost, DocDate, DocNo, AppraisersFIO, "
                                   "AppraisersAddr, \"File\", FileName, AspCode, ModelFactors, FactorsData, LabelsData "
                                   "FROM Parcels3St WHERE GroupID = ?"));
    st.bind(1, groupId);
    if (!st.step())
        return std::nullopt;
    Parcels3StRow r;
    r.GroupID = st.int64(0);
    r.CadastralNo = st.value(1).toString();
    // A value that is not a number becomes a null QVariant, so it stays distinct from a stored 0.
    r.Area = st.number(2) ? QVariant(*st.number(2)) : QVariant();
    r.MarketCost = st.number(3) ? QVariant(*st.number(3)) : QVariant();
    r.DocDate = st.value(4);
    r.DocNo = st.value(5).toString();
    r.AppraisersFIO = st.value(6).toString();
    r.AppraisersAddr = st.value(7).toString();
    r.File = st.value(8).toString();
    r.FileName = st.value(9).toString();
    // A code stored as no whole number is no choice (as nothing stored).
    if (const std::optional<double> code = st.number(10); code && *code == std::trunc(*code) && std::abs(*code) < 1e9)
        r.AspCode = int(*code);
    r.ModelFactors = st.isNull(11) ? QVariant() : QVariant(st.value(11).toString());
    r.hasFactorsData = !st.isNull(12);
    r.FactorsData = st.value(12).toByteArray();
    r.hasLabelsData = !st.isNull(13);
    r.LabelsData = st.value(13).toByteArray();
    return r;
}

bool GroupValuationIsSet(const Parcels3StRow& row)
{
    if (!row.AspCode)
        return false;
    if (*row.AspCode == AspReference)
        return !row.MarketCost.isNull() && row.MarketCost.toDouble() != 0;
    // The test is for NULL, not for emptiness: an empty text is a valid model without factors.
    if (*row.AspCode >= AspLinear && *row.AspCode <= AspExponential)
        return !row.ModelFactors.isNull();
    return false;
}

// A reference parcel wins over any chosen model. Without statistical modelling there is no code at
// all, while modelling with a choice outside the linear to exponential range gives AspNoModel.
std::optional<int> ChooseAspCode(bool referenceParcel, bool statisticalModelling, int chosenModel)
{
    if (referenceParcel)
        return AspReference;
    if (!statisticalModelling)
        return std::nullopt;
    if (chosenModel >= AspLinear && chosenModel <= AspExponential)
        return chosenModel;
    return AspNoModel;
}

void SaveGroupValuation(sqlite3* db, qint64 groupId, int aspCode, const StoredModel* model)
{
    const bool isModel = aspCode >= AspLinear && aspCode <= AspExponential;
    if (isModel && model && !model->coefs.empty()) {
        ExecSql(db,
                QStringLiteral("UPDATE Parcels3St SET AspCode = ?, ModelFactors = ?, FactorsData = ?, LabelsData = ? "
                               "WHERE GroupID = ?"),
                {aspCode, EncodeModelFactors(model->columns), EncodeFactorsData(model->coefs),
                 EncodeLabelsData(model->labels), groupId});
        return;
    }
    // Clears the model columns along with the new code, so no earlier model stays behind. A model
    // code given without coefficients ends here too, and GroupValuationIsSet then reports it as
    // not set. Both statements only update: a group without a row in Parcels3St gets none.
    ExecSql(db,
            QStringLiteral("UPDATE Parcels3St SET AspCode = ?, ModelFactors = NULL, FactorsData = NULL, "
                           "LabelsData = NULL WHERE GroupID = ?"),
            {aspCode, groupId});
}
