// The rules of the parcel datasets: the checks of a parcel, the move of a
// parcel between the kind tables and the record rules of runs over many
// parcels.
#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/ParcelKindMove.h"
#include "shell/data/ParcelRules.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

std::optional<int> ParcelKindOf(const QVariant& stored)
{
    bool ok = false;
    const double v = stored.toDouble(&ok);
    if (!ok || v != std::floor(v) || v < 1 || v > kParcelKinds)
        return std::nullopt;
    return int(v);
}

QString ParcelMapAddress(const QString& typedNumber)
{
    // The four numbers are read as "%d:%d:%d:%d" reads them: each may follow
    // blanks and carry a sign; the reading stops at the first character that
    // does not fit, and a number not read stays 0.
    qint64 n[4] = {0, 0, 0, 0};
    const QString& s = typedNumber;
    qsizetype pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= s.size() || s[pos] != u':')
                break;
            ++pos;
        }
        while (pos < s.size() && s[pos].isSpace())
            ++pos;
        const qsizetype start = pos;
        if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-'))
            ++pos;
        const qsizetype digits = pos;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9')
            ++pos;
        if (pos == digits)
            break;
        n[i] = s.mid(start, pos - start).toLongLong();
    }
    QStringList numbers;
    for (qint64 v : n)
        numbers << QString::number(v);
    const QString joined = numbers.join(QStringLiteral("%3A"));
    return QStringLiteral("https://pkk.rosreestr.ru/#/search/@470200?text=") + joined
        + QStringLiteral("&type=1&opened=") + joined;
}

RuleResult CheckParcel(const DataSet& ds, QString* cadastralNo)
{
    std::optional<QString> number = NormalizeCadastralText(ds.fieldByName(QStringLiteral("CadastralNo2"))->asString());
    if (!number)
        return {QStringLiteral("Ошибка в кадастровом номере участка."), QStringLiteral("CadastralNo")};
    const Field* calcNo = ds.fieldByName(QStringLiteral("CalcNo"));
    if (calcNo->isNull() || calcNo->asFloat() < 1 || calcNo->asFloat() > 7)
        return {QStringLiteral("Введите вид расчета - число от 1 до 7."), QStringLiteral("CalcNo")};
    const Field* area = ds.fieldByName(QStringLiteral("Area"));
    if (area->isNull() || area->asFloat() < 0.0001)
        return {QStringLiteral("Введите площадь участка."), QStringLiteral("Area")};
    if (ds.fieldByName(QStringLiteral("KLADR"))->asString().isEmpty())
        return {QStringLiteral("Укажите КЛАДР."), QStringLiteral("KLADRAddress")};
    if (cadastralNo)
        *cadastralNo = std::move(*number);
    return {};
}

namespace {

// Moves the parcel of the record from the table of its old kind to that of
// its new one, on the record's connection; an old kind 0 (out of range when
// stored) may have left a row in any kind table but the new one. Returns
// the kinds whose tables changed.
std::vector<int> moveParcelKind(DataSet& ds, int oldKind, int newKind)
{
    if (oldKind == newKind)
        return {};
    return MoveParcelKind(nullptr, SqliteHandle(ds.database()), ds.fieldByName(QStringLiteral("ID"))->value(),
                          oldKind, newKind);
}

} // namespace

void Tdm::bindParcelRules()
{
    // ---- parcels: validation and the move between the kind tables.
    // The checks of a parcel, and its cadastral number as stored.
    const DataSet::Handler checkParcel = [](DataSet& ds) {
        QString number;
        Enforce(CheckParcel(ds, &number));
        ds.fieldByName(QStringLiteral("CadastralNo"))->setValue(number);
    };
    adsParcels->beforePost = [this, checkParcel](DataSet& ds) {
        checkParcel(ds);
        Field* calcNo = ds.fieldByName(QStringLiteral("CalcNo"));
        oldKind = -1;
        newKind = -1;
        if (ds.state() == DataSetState::Insert || calcNo->changed()) {
            newKind = calcNo->asInteger();
            const QVariant stored = calcNo->oldValue();
            if (!stored.isNull()) {
                // A stored kind is read like any stored value: it may be outside 1..7.
                oldKind = ParcelKindOf(stored).value_or(0);
                if (oldKind == 0)
                    ShowMessageBox(QStringLiteral("В базе данных у участка указан неверный вид расчета (%1). "
                                                  "Участок переносится в вид расчета %2.")
                                       .arg(stored.toString())
                                       .arg(newKind),
                                   MSG_INFO);
            }
        }
    };
    adsParcels->addWriteHook([this](DataSet& ds, UpdateKind kind) {
        if (kind == UpdateKind::Delete || oldKind == newKind)
            return;
        for (int k : moveParcelKind(ds, oldKind, newKind))
            RequeryFlags[size_t(k)] = 1;
    });
    adsParcels->afterPost = [this](DataSet& ds) {
        // The pages of the kinds the parcel left and joined read their rows again.
        for (int kind : {oldKind, newKind})
            if (kind > 0)
                emit requeryNeeded(kind);
        oldKind = newKind = -1;
        LogAfterPost(ds);
    };
    // A run over many parcels checks each by the checks alone while the kind
    // stays; a change of the kind also moves the parcel between the kind
    // tables (on the run's connection), and the pages of the kinds read
    // their rows again afterwards.
    adsParcels->setRecordRules(
        {.fields = {"CadastralNo", "CadastralNo2", "CalcNo", "Area", "KLADR"},
         .check = checkParcel,
         .wholePostFields = {"CalcNo"},
         .beforeRun =
             [this](const QString& fieldName) {
                 DataSet::RunStart start;
                 if (fieldName.compare(QLatin1String("CalcNo"), Qt::CaseInsensitive) == 0)
                     start.finished = [this](int changed) {
                         if (changed == 0)
                             return;
                         for (int kind = 1; kind <= kParcelKinds; ++kind) {
                             RequeryFlags[size_t(kind)] = 1;
                             emit requeryNeeded(kind);
                         }
                     };
                 return start;
             },
         .checkReadsRecordOnly = true,
         .write =
             [](DataSet& ds, UpdateKind kind) {
                 const Field* calcNo = ds.fieldByName(QStringLiteral("CalcNo"));
                 if (kind != UpdateKind::Modify || !calcNo->changed())
                     return;
                 const QVariant stored = calcNo->oldValue();
                 moveParcelKind(ds, stored.isNull() ? -1 : ParcelKindOf(stored).value_or(0), calcNo->asInteger());
             }});
}
