// The parcels' part of the data module: its datasets, their fields, and
// every rule of them: the checks of a parcel and its move between the kind
// tables (also in runs over many parcels), the register marked stale by an
// edit in a kind's list, and the check of a band of the land-survey cost
// scale.
#include "parcels/ParcelsData.h"

#include <cmath>
#include <utility>

#include "parcels/ParcelsDeletion.h"
#include "parcels/kinds/Kind6Values.h"
#include "parcels/kinds/SurveyCostScale.h"
#include "shell/ProjectSettings.h"
#include "shell/Functions.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

// The kinds whose parcels this part lists (3 is the market model's).
constexpr int kOwnKinds[] = {1, 2, 4, 5, 6, 7};

// The parcels of one kind of valuation with their kind row.
QString typeSelectText(int kind)
{
    if (kind == 1)
        return QStringLiteral(
            "SELECT Parcels.*, Type1.ParcelID, Type1.ZorID, Type1.SCCost AS Type1SCCost, Zors.Name AS ZorName,\n"
            "Zors.CalcCor\n"
            "FROM (Type1 LEFT JOIN Parcels ON Type1.ParcelID = Parcels.ID)\n"
            "LEFT JOIN Zors ON Type1.ZorID = Zors.ID\nWHERE Type1.ParcelID = 0");
    return QStringLiteral("SELECT Parcels.*, %1.*\nFROM %1 LEFT JOIN Parcels ON %1.ParcelID = Parcels.ID\n"
                          "WHERE %1.ParcelID = 0")
        .arg(QStringLiteral("Type%1").arg(kind));
}

// Moves the parcel of the record from the table of its old kind to that of
// its new one, on the record's connection; an old kind 0 (out of range when
// stored) may have left a row in any kind table but the new one. Returns
// the kinds whose tables changed.
std::vector<int> moveParcelKind(DataSet& ds, int oldKind, int newKind)
{
    if (oldKind == newKind)
        return {};
    return MoveParcelKind(nullptr, SqliteHandle(ds.database()), ds.fieldByName(QStringLiteral("ID"))->value(), oldKind,
                          newKind);
}

// CheckParcel of a stored parcel said in SQL: it holds where the check
// passes and stores the cadastral number as it is (the kind stays). SQLite
// orders every number before every text and every text before every blob:
// a range of numbers holds no text, "< x''" no blob.
const QString kParcelPassesSql = QStringLiteral(
    "CadastralNo = nuva_cadastral_number(CadastralNo2) COLLATE BINARY AND CalcNo BETWEEN 1 AND 7\n"
    "AND Area BETWEEN 0.0001 AND 9e999 AND KLADR <> '' COLLATE BINARY AND KLADR < x''");

} // namespace

ParcelsData& ParcelData(Tdm& module)
{
    ParcelsData* part = module.findPart<ParcelsData>();
    if (!part)
        throw DatabaseError(QStringLiteral("Данные земельных участков не подключены к модулю данных"));
    return *part;
}

const ParcelsData& ParcelData(const Tdm& module)
{
    return ParcelData(const_cast<Tdm&>(module));
}

QString ParcelColumnFormat(const QString& fieldName)
{
    static const QStringList amounts{"SCCost",   "Cost",     "CurCost",     "CurSCCost", "Servitut",
                                     "AvSCCost", "Type1SCCost", "Cost2",   "SCCost2"};
    static const QStringList areas{"Area", "InnerArea"};
    static const QStringList dates{"DateRecord", "DocDate"};
    static const QStringList fractions{"IndexPercent", "ServitutPercent"};
    if (amounts.contains(fieldName))
        return AmountFormat();
    if (areas.contains(fieldName))
        return AreaFormat();
    if (dates.contains(fieldName))
        return DateFormat();
    if (fractions.contains(fieldName))
        return FractionFormat();
    return {};
}

DataModulePart::CostDecimals ParcelCostDecimals(const QString& fieldName)
{
    static const QStringList specific{"SCCost",      "CurSCCost",   "SCCost2",        "Type1SCCost",
                                      "AvSCCost",    "TotalSCCost", "ServitutSCCost"};
    static const QStringList costs{"Cost",         "CurCost",       "Cost2",   "TotalCost",
                                   "ServitutCost", "ServitutCost2", "Servitut"};
    if (specific.contains(fieldName))
        return DataModulePart::CostDecimals::SpecificValue;
    if (costs.contains(fieldName))
        return DataModulePart::CostDecimals::Cost;
    return DataModulePart::CostDecimals::None;
}

DataModulePart::CostDecimals ParcelsData::costDecimals(const DataSet& ds, const QString& fieldName) const
{
    for (const DataSet* list : editedDataSets())
        if (list == &ds)
            return ParcelCostDecimals(fieldName);
    return CostDecimals::None;
}

const std::vector<ParcelCondition>& ParcelConditions()
{
    static const auto null = [](const QVariant& v) { return v.isNull() || !v.isValid(); };
    static const std::vector<ParcelCondition> conditions{
        {"CadastralNo2", "CadastralNo", "Ошибка в кадастровом номере участка.",
         [](const QVariant& v) { return NormalizeCadastralText(null(v) ? QString() : v.toString()).has_value(); }},
        {"CalcNo", "CalcNo", "Введите вид расчета - число от 1 до 7.",
         [](const QVariant& v) { return !null(v) && v.toDouble() >= 1 && v.toDouble() <= 7; }},
        {"Area", "Area", "Введите площадь участка.", [](const QVariant& v) { return !null(v) && v.toDouble() >= 0.0001; }},
        {"KLADR", "KLADRAddress", "Укажите КЛАДР.", [](const QVariant& v) { return !null(v) && !v.toString().isEmpty(); }},
    };
    return conditions;
}

RuleResult CheckParcel(const DataSet& ds, QString* cadastralNo)
{
    for (const ParcelCondition& c : ParcelConditions())
        if (!c.holds(ds.fieldByName(QString::fromLatin1(c.field))->value()))
            return {QString::fromUtf8(c.message), QString::fromLatin1(c.shownField)};
    if (cadastralNo)
        *cadastralNo = *NormalizeCadastralText(ds.fieldByName(QStringLiteral("CadastralNo2"))->asString());
    return {};
}

QString ParcelValueRefusal(const QString& fieldName, const QVariant& value)
{
    for (const ParcelCondition& c : ParcelConditions())
        if (fieldName.compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0 && !c.holds(value))
            return QString::fromUtf8(c.message);
    return QString();
}

void ParcelsData::makeDataSets(Tdm& module)
{
    adsParcels = module.addDataSet({.name = "adsParcels",
                                    .sql = "SELECT Parcels.*, Parcels.CurCost / Parcels.Area AS CurSCCost\n"
                                           "FROM Parcels\nWHERE ID > 0\nORDER BY CadastralNo",
                                    .key = "ID",
                                    .updates = {"Parcels:ID"},
                                    .onDemand = true});
    adtCadastrToKLADR = module.addDataSet({.name = "adtCadastrToKLADR", .table = "CadastrToKLADR", .order = "CADASTR"});
    DataSet** kinds[] = {&adsType1, &adsType2, &adsType4, &adsType5, &adsType6, &adsType7};
    for (size_t i = 0; i < std::size(kOwnKinds); ++i) {
        const QString table = QStringLiteral("Type%1").arg(kOwnKinds[i]);
        *kinds[i] = module.addDataSet({.name = QStringLiteral("adsType%1").arg(kOwnKinds[i]),
                                       .sql = typeSelectText(kOwnKinds[i]),
                                       .key = "ParcelID",
                                       .updates = {table + ":ParcelID", "Parcels:ID"},
                                       .insertTable = table});
    }
    adtSegments = module.addDataSet({.name = "adtSegments", .table = "Segments"});
    adtMejCosts = module.addDataSet({.name = "adtMejCosts", .table = "MejCosts", .order = "Ot"});
    // Under the rule by the scale a band's post changes the kind-6 parcels'
    // values: both are stored by a job the module's host runs.
    StoreSurveyBandsAsJobs(*adtMejCosts, module.jobs().under(QStringLiteral("Стоимость межевания")));
}

void ParcelsData::addFields(Tdm& module)
{
    for (DataSet* ds : {adsParcels, adsType1, adsType2, adsType4, adsType5, adsType6, adsType7, adtSegments,
                        adtMejCosts, adtCadastrToKLADR})
        module.addNumberField(*ds);
    for (DataSet* ds : {adsParcels, adtCadastrToKLADR, adsType1})
        module.addAddressField(*ds, ds == adtCadastrToKLADR);
}

DataSet* ParcelsData::kindDataSet(int kind) const
{
    switch (kind) {
    case 1:
        return adsType1;
    case 2:
        return adsType2;
    case 4:
        return adsType4;
    case 5:
        return adsType5;
    case 6:
        return adsType6;
    case 7:
        return adsType7;
    default:
        return nullptr;
    }
}

void ParcelsData::beforeOpen(Tdm&)
{
    emptyScaleSaid = false;
}

std::vector<DataSet*> ParcelsData::editedDataSets() const
{
    return {adsParcels, adsType1, adsType2, adsType4, adsType5, adsType6, adsType7};
}

void ParcelsData::bindRules(Tdm&)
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
        oldKind_ = -1;
        newKind_ = -1;
        // A parcel that becomes kind 6, or a kind-6 parcel of another area,
        // takes the values of the minimum-cost rule in the same write.
        kind6Values_ = calcNo->asInteger() == 6
            && (ds.state() == DataSetState::Insert || calcNo->changed()
                || ds.fieldByName(QStringLiteral("Area"))->changed());
        if (ds.state() == DataSetState::Insert || calcNo->changed()) {
            newKind_ = calcNo->asInteger();
            const QVariant stored = calcNo->oldValue();
            if (!stored.isNull()) {
                // A stored kind is read like any stored value: it may be outside 1..7.
                oldKind_ = ParcelKindOf(stored).value_or(0);
                if (oldKind_ == 0)
                    ShowMessageBox(QStringLiteral("В базе данных у участка указан неверный вид расчета (%1). "
                                                  "Участок переносится в вид расчета %2.")
                                       .arg(stored.toString(), QString::number(newKind_)),
                                   MSG_INFO);
            }
        }
    };
    adsParcels->addWriteHook([this](DataSet& ds, UpdateKind kind) {
        if (kind == UpdateKind::Delete)
            return;
        if (oldKind_ != newKind_)
            moveParcelKind(ds, oldKind_, newKind_);
        kind6Unvalued_.clear();
        if (kind6Values_)
            RefreshKind6Values(ds.database(), ds.fieldByName(QStringLiteral("ID"))->asLargeInt(), &kind6Unvalued_);
    });
    adsParcels->afterPost = [this](DataSet& ds) {
        oldKind_ = newKind_ = -1;
        module_.LogAfterPost(ds);
        showKind6Unvalued();
    };
    // A run over many parcels checks each by the checks alone while the kind
    // stays; a change of the kind also moves the parcel between the kind
    // tables (on the run's connection).
    adsParcels->setRecordRules({.fields = {"CadastralNo", "CadastralNo2", "CalcNo", "Area", "KLADR"},
                                .check = checkParcel,
                                .wholePostFields = {"CalcNo"},
                                .beforeRun =
                                    [](const QString& fieldName) {
                                        DataSet::RunStart start;
                                        // Parcels that became kind 6 or changed their area take
                                        // the rule's values in the run's transaction.
                                        if (fieldName.compare(QLatin1String("CalcNo"), Qt::CaseInsensitive) == 0
                                            || fieldName.compare(QLatin1String("Area"), Qt::CaseInsensitive) == 0)
                                            start.written = [](DataSet& copy, QStringList& lines) {
                                                RefreshKind6Values(copy.database(), std::nullopt, &lines);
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
                                        moveParcelKind(ds, stored.isNull() ? -1 : ParcelKindOf(stored).value_or(0),
                                                       calcNo->asInteger());
                                    },
                                .passesSql = kParcelPassesSql,
                                .valueRefusal = ParcelValueRefusal});

    // ---- the lists of the kinds: the change history counts their posts.
    for (DataSet* ds : {adsType1, adsType2, adsType4, adsType5, adsType6, adsType7})
        ds->afterPost = [this](DataSet& d) { module_.LogAfterPost(d); };

    // ---- the land-survey cost scale: a band needs its bound and its cost;
    // under the rule by the scale the kind-6 values follow it in the write.
    const DataSet::Handler checkBand = [](DataSet& d) { CheckSurveyCostBand(d); };
    adtMejCosts->beforePost = checkBand;
    adtMejCosts->addWriteHook([this](DataSet& d, UpdateKind) {
        kind6Unvalued_.clear();
        RefuseEmptyScaleUnderItsRule(d.database());
        if (ReadTypeCost6(d.database()) == 3)
            RefreshKind6Values(d.database(), std::nullopt, &kind6Unvalued_);
    });
    adtMejCosts->afterPost = [this](DataSet&) { showKind6Unvalued(); };
    adtMejCosts->afterDelete = [this](DataSet&) { showKind6Unvalued(); };
    adtMejCosts->setRecordRules({.fields = {"Do", "Cost"},
                                 .check = checkBand,
                                 .beforeRun =
                                     [](const QString&) {
                                         DataSet::RunStart start;
                                         start.written = [](DataSet& copy, QStringList& lines) {
                                             if (ReadTypeCost6(copy.database()) == 3)
                                                 RefreshKind6Values(copy.database(), std::nullopt, &lines);
                                         };
                                         return start;
                                     },
                                 .checkReadsRecordOnly = true});
}

std::vector<StoredResults> ParcelsData::storedResults() const
{
    return {{.id = kKind1ParcelResults,
             .question = QStringLiteral(
                 "При изменении данных будут удалены значения УПКС участков по 1 ВР. Сохранить изменения?"),
             .existsSql = QStringLiteral("SELECT 1 FROM Parcels WHERE CalcNo = 1 AND SCCost IS NOT NULL LIMIT 1"),
             .deleteSql = {QStringLiteral("UPDATE Parcels SET SCCost = NULL, Cost = NULL WHERE CalcNo = 1")}}};
}

QString ParcelsData::settingRefusal(const QSqlDatabase& db, const QString& key, const QString& value) const
{
    if (key == QLatin1String("TypeCost6") && value == QLatin1String("3") && SurveyScaleIsEmpty(db))
        return EmptyScaleRefusal();
    return {};
}

bool ParcelsData::settingsStored(const QSqlDatabase& db, const QStringList& changedKeys, QStringList& lines)
{
    if (!Kind6SettingsChanged(db, changedKeys))
        return false;
    StoreKind6ValuesOfSettings(db, &lines);
    return true;
}

std::unique_ptr<Job> ParcelsData::everyParcelDeletion(const QString& projectPath) const
{
    return MakeParcelsDeletionJob(projectPath, kEveryParcel);
}

void ParcelsData::showKind6Unvalued()
{
    if (kind6Unvalued_.isEmpty())
        return;
    const QStringList lines = std::exchange(kind6Unvalued_, {});
    ShowMessageBox(lines.join(u'\n'), MSG_INFO);
}
