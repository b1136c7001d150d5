// The parcels' part of the data module: its datasets, their fields, and
// every rule of them: the checks of a parcel and its move between the kind
// tables (also in runs over many parcels), the register marked stale by an
// edit in a kind's list, and the check of a band of the land-survey cost
// scale.
#include "parcels/ParcelsData.h"

#include <cmath>

#include "parcels/kinds/SurveyCostScale.h"
#include "shell/Functions.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/ParcelKindMove.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"

namespace {

// The part is in every module made in a program that reaches it.
const bool registered = RegisterDataModulePart(
    4, [](Tdm& module) -> std::unique_ptr<DataModulePart> { return std::make_unique<ParcelsData>(module); });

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

} // namespace

ParcelsData& ParcelData(Tdm& module)
{
    (void)registered;
    ParcelsData* part = module.findPart<ParcelsData>();
    if (!part)
        throw DatabaseError(QStringLiteral("Данные земельных участков не подключены к модулю данных"));
    return *part;
}

const ParcelsData& ParcelData(const Tdm& module)
{
    return ParcelData(const_cast<Tdm&>(module));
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

void ParcelsData::makeDataSets(Tdm& module)
{
    adsParcels = module.addDataSet({.name = "adsParcels",
                                    .sql = "SELECT Parcels.*, Parcels.CurCost / Parcels.Area AS CurSCCost\n"
                                           "FROM Parcels\nWHERE ID > 0\nORDER BY CadastralNo",
                                    .key = "ID",
                                    .updates = {"Parcels:ID"}});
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
    markAllStale();
}

std::vector<DataSet*> ParcelsData::editedDataSets() const
{
    return {adsParcels, adsType1, adsType2, adsType4, adsType5, adsType6, adsType7};
}

std::vector<DataSet*> ParcelsData::parcelLists() const
{
    return editedDataSets();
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
        if (kind == UpdateKind::Delete || oldKind_ == newKind_)
            return;
        for (int k : moveParcelKind(ds, oldKind_, newKind_))
            markStale(KindList(k));
    });
    adsParcels->afterPost = [this](DataSet& ds) {
        // The pages of the kinds the parcel left and joined read their rows again.
        for (int kind : {oldKind_, newKind_})
            if (kind > 0)
                emit requeryNeeded(KindList(kind));
        oldKind_ = newKind_ = -1;
        module_.LogAfterPost(ds);
    };
    // A run over many parcels checks each by the checks alone while the kind
    // stays; a change of the kind also moves the parcel between the kind
    // tables (on the run's connection), and the pages of the kinds read
    // their rows again afterwards.
    adsParcels->setRecordRules({.fields = {"CadastralNo", "CadastralNo2", "CalcNo", "Area", "KLADR"},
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
                                                    markStale(KindList(kind));
                                                    emit requeryNeeded(KindList(kind));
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
                                        moveParcelKind(ds, stored.isNull() ? -1 : ParcelKindOf(stored).value_or(0),
                                                       calcNo->asInteger());
                                    }});

    // ---- the lists of the kinds: the change history counts their posts;
    // an edit in the list of kind 2, 4, 5, 6 or 7 changes what the register
    // shows.
    for (DataSet* ds : {adsType1, adsType2, adsType4, adsType5, adsType6, adsType7})
        ds->afterPost = [this, marksRegister = ds != adsType1](DataSet& d) {
            module_.LogAfterPost(d);
            if (marksRegister)
                markStale(ParcelList::Register);
        };

    // ---- the land-survey cost scale: a band needs its bound and its cost.
    const DataSet::Handler checkBand = [](DataSet& d) { CheckSurveyCostBand(d); };
    adtMejCosts->beforePost = checkBand;
    adtMejCosts->setRecordRules({.fields = {"Do", "Cost"}, .check = checkBand, .checkReadsRecordOnly = true});
}
