// The soil valuation's part of the data module: its datasets, their fields
// and titles, and every rule of them: the soil write-backs, the references
// of the soil varieties and the register, the subzones' rotations, and the
// questions before the inputs of the kind-1 results change.
#include "soil_valuation/SoilValuationData.h"

#include "shell/Functions.h"
#include "shell/data/Confirmations.h"
#include "shell/data/DataRulesParts.h"
#include "shell/data/DataSet.h"
#include "shell/data/SqlStatement.h"
#include "shell/data/Tdm.h"
#include "soil_valuation/SoilRules.h"

namespace {

QString columnList(const QString& table, const QString& prefix, int from, int to)
{
    QStringList cols;
    for (int i = from; i <= to; ++i)
        cols << QStringLiteral("%1.%2%3").arg(table, prefix, QString::number(i));
    return cols.join(QStringLiteral(", "));
}

// The soil varieties with their costs and soil properties (each column
// once: the three tables' ID columns are not repeated).
QString calcPochvySelectText()
{
    return QStringLiteral("SELECT ZorPochvy.*, Zatraty.Name AS ZatratyName, %1, %2,\n"
                          "RegPochvy.Code, RegPochvy.Description, RegPochvy.PochvaID, RegPochvy.LitologyID,\n"
                          "RegPochvy.PriznakPrigodnID, %3, RegPochvy.PercentG, RegPochvy.HeightG,\n"
                          "RegPochvy.PercentGl, RegPochvy.ZI, RegPochvy.ZO\n"
                          "FROM (ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID = RegPochvy.ID)\n"
                          "LEFT JOIN Zatraty ON ZorPochvy.ZatratyID = Zatraty.ID")
        .arg(columnList(QStringLiteral("Zatraty"), QStringLiteral("ZV"), 1, 16),
             columnList(QStringLiteral("Zatraty"), QStringLiteral("ZU"), 1, 16),
             columnList(QStringLiteral("RegPochvy"), QStringLiteral("PriznID"), 1, 6));
}

// The regional soils with the names of their classifier entries.
QString regPochvySelectText()
{
    QString dop;
    QString dopJoins;
    for (int i = 1; i <= 6; ++i) {
        dop += QStringLiteral(", D%1.Priznak AS Prizn%1Name").arg(i);
        dopJoins += QStringLiteral("\nLEFT JOIN PriznakiDop AS D%1 ON RegPochvy.PriznID%1 = D%1.ID").arg(i);
    }
    return QStringLiteral("SELECT RegPochvy.*, Pochvy.Name AS PochvaName, Litology.Stroenie AS LitologyName,\n"
                          "PriznakiPrigodn.Priznak AS PriznakPrigodnName%1\n"
                          "FROM RegPochvy LEFT JOIN Pochvy ON RegPochvy.PochvaID = Pochvy.ID\n"
                          "LEFT JOIN Litology ON RegPochvy.LitologyID = Litology.ID\n"
                          "LEFT JOIN PriznakiPrigodn ON RegPochvy.PriznakPrigodnID = PriznakiPrigodn.ID%2\n"
                          "ORDER BY Code")
        .arg(dop, dopJoins);
}

// The rules shared by the two joined soil datasets: an insert asks and is
// stored by the dataset (the page then edits the new row); an edit is
// checked by checkEdit (which returns whether an input of the stored values
// changed), then asks; a refused write is reported with the tables' titles
// and the column of the offending table; after an edit the page reads the
// rows again; the cancel of the edit of a row just added removes that row.
void bindSoilRules(Tdm& t, SoilValuationData& part, DataSet* ds, std::vector<std::pair<QString, QString>> fieldByTable,
                   void (SoilValuationData::*reload)(), void (SoilValuationData::*deleteRow)(),
                   std::function<bool(DataSet&)> checkEdit)
{
    ds->beforePost = [&t, checkEdit](DataSet& d) {
        const bool inserting = d.state() == DataSetState::Insert;
        if (inserting || checkEdit(d)) {
            if (!ConfirmReset(t, kSoilValueResults))
                cancelAndAbort(d);
            t.setPendingOwner(&d); // an edit of no input carries out no deletion
        }
        d.setProperty("insertPost", inserting);
    };
    ds->onWriteRow = [&t, fieldByTable](DataSet& d, UpdateKind kind) {
        try {
            d.defaultWrite(kind);
        } catch (const DatabaseError& e) {
            const Tdm::TranslatedError translated = t.TranslateDBError(e);
            QString field;
            for (const auto& [name, column] : fieldByTable)
                if (translated.table == name)
                    field = column;
            throw DatabaseError(translated.text, field);
        }
    };
    ds->afterPost = [&t, &part, reload](DataSet& d) {
        t.LogAfterPost(d);
        part.rowJustAdded = d.property("insertPost").toBool();
        if (!part.rowJustAdded && d.property("reloadAfterPost").toBool())
            emit(part.*reload)();
        d.setProperty("reloadAfterPost", false);
    };
    ds->beforeCancel = [&part](DataSet& d) {
        d.setProperty("deleteAfterCancel", part.rowJustAdded);
        part.rowJustAdded = false;
    };
    ds->afterCancel = [&part, deleteRow](DataSet& d) {
        if (d.property("deleteAfterCancel").toBool())
            emit(part.*deleteRow)();
        d.setProperty("deleteAfterCancel", false);
    };
}

} // namespace

SoilValuationData& SoilData(Tdm& module)
{
    SoilValuationData* part = module.findPart<SoilValuationData>();
    if (!part)
        throw DatabaseError(QStringLiteral("Данные оценки по почвам не подключены к модулю данных"));
    return *part;
}

const SoilValuationData& SoilData(const Tdm& module)
{
    return SoilData(const_cast<Tdm&>(module));
}

SoilValuationData::SoilValuationData(Tdm& module) : calcPochvySelect(calcPochvySelectText()), module_(module)
{ }

void SoilValuationData::makeDataSets(Tdm& module)
{
    // Soils and their classifiers.
    adtPochvy = module.addDataSet({.name = "adtPochvy", .table = "Pochvy", .order = "Name"});
    adtLitology = module.addDataSet({.name = "adtLitology", .table = "Litology"});
    adtPriznakiMeliorat = module.addDataSet({.name = "adtPriznakiMeliorat", .table = "PriznakiMeliorat"});
    adtPriznakiPrigodn = module.addDataSet({.name = "adtPriznakiPrigodn", .table = "PriznakiPrigodn"});
    adtPriznakiDop = module.addDataSet({.name = "adtPriznakiDop", .table = "PriznakiDop", .order = "ID"});
    // Normative coefficients and tables (T5_4, T5_5 and T5_6 are one table).
    adtKoefK1 = module.addDataSet({.name = "adtKoefK1", .table = "KoefK1"});
    adtKoefK11 = module.addDataSet({.name = "adtKoefK11", .table = "KoefK11"});
    adtKoefK2 = module.addDataSet({.name = "adtKoefK2", .table = "KoefK2"});
    adtKoefK3 = module.addDataSet({.name = "adtKoefK3", .table = "KoefK3"});
    adtKoefK5 = module.addDataSet({.name = "adtKoefK5", .table = "KoefK5"});
    adtKoefK6 = module.addDataSet({.name = "adtKoefK6", .table = "KoefK6"});
    for (int i = 1; i <= 18; ++i) {
        if (i == 5 || i == 6)
            continue;
        const QString suffix = i == 4 ? QStringLiteral("4_5_6") : QString::number(i);
        adtT5.push_back(
            module.addDataSet({.name = QStringLiteral("adtT5_") + suffix, .table = QStringLiteral("T5_") + suffix}));
    }
    // Crops, subzones, rotations and costs.
    adtVegetables = module.addDataSet({.name = "adtVegetables", .table = "Vegetables", .order = "ID"});
    adtAgroZones = module.addDataSet({.name = "adtAgroZones", .table = "AgroZones", .order = "No"});
    adtVegetableCosts = module.addDataSet(
        {.name = "adtVegetableCosts", .table = "VegetableCosts", .order = "AgroZoneNo;VegetableID"});
    adtUravnenia = module.addDataSet({.name = "adtUravnenia", .table = "Uravnenia", .order = "VegetableID;Ymin"});
    adtMSostav = module.addDataSet({.name = "adtMSostav", .table = "MSostav", .order = "ID"});
    adtPriceCosts = module.addDataSet({.name = "adtPriceCosts", .table = "PriceCosts"});
    adtZatraty = module.addDataSet({.name = "adtZatraty", .table = "Zatraty"});
    // Land-use units, their soil varieties and the regional soil register.
    adqZors = module.addDataSet({.name = "adqZors",
                                 .sql = "SELECT * FROM Zors WHERE ID = 0",
                                 .key = "ID",
                                 .updates = {"Zors:ID"},
                                 .keepsSql = true});
    adsZorPochvy = module.addDataSet(
        {.name = "adsZorPochvy",
         .sql = "SELECT ZorPochvy.*, RegPochvy.Code, RegPochvy.Description, Zatraty.Name AS ZatratyName,\n"
                "Zors.Name AS ZorsName, Zors.KLADR\n"
                "FROM ((ZorPochvy LEFT JOIN RegPochvy ON ZorPochvy.RegPochvaID = RegPochvy.ID)\n"
                "LEFT JOIN Zatraty ON ZorPochvy.ZatratyID = Zatraty.ID)\n"
                "LEFT JOIN Zors ON ZorPochvy.ZorID = Zors.ID\n"
                "WHERE ZorID = 0\nORDER BY RegPochvy.Code",
         .order = "Code",
         .updates = {"ZorPochvy:ZorID,RegPochvaID,AgroZoneNo"}});
    adsCalcPochvy = module.addDataSet({.name = "adsCalcPochvy",
                                       .sql = calcPochvySelect + "\nWHERE ZorID = 0\nORDER BY Code",
                                       .order = "Code",
                                       .updates = {"ZorPochvy:ZorID,RegPochvaID,AgroZoneNo"}});
    adsRegPochvy = module.addDataSet({.name = "adsRegPochvy",
                                      .sql = regPochvySelectText(),
                                      .key = "ID",
                                      .order = "Code",
                                      .updates = {"RegPochvy:ID"}});
}

void SoilValuationData::addFields(Tdm& module)
{
    // Not the subzones: their "No" is the stored subzone number.
    for (DataSet* ds :
         {adqZors, adsZorPochvy, adsCalcPochvy, adsRegPochvy, adtVegetableCosts, adtZatraty, adtPriceCosts})
        module.addNumberField(*ds);
    module.addAddressField(*adqZors, true);
    module.addAddressField(*adsZorPochvy, false);

    // Soil varieties: crops of the rotation fields and the kind of use.
    for (int i = 1; i <= 20; ++i) {
        Field* vy = adsZorPochvy->addField(QStringLiteral("VY%1").arg(i));
        vy->onGetText = [](Field& f, QString& text, bool) { text = CropNameText(f.isNull() ? 0 : f.asInteger()); };
    }
    Field* use = adsZorPochvy->addField(QStringLiteral("CalcPrigodn"));
    use->onGetText = [](Field& f, QString& text, bool) { text = KindOfUseText(f.isNull() ? 0 : f.asInteger()); };

    Field* vegetable
        = adtVegetableCosts->addField(QStringLiteral("VegetableName"), FieldType::Text, FieldKind::Lookup, 50);
    vegetable->setLookup(adtVegetables, QStringLiteral("VegetableID"), QStringLiteral("ID"), QStringLiteral("Name"));
    vegetable->setDisplayLabel(QStringLiteral("Сельскохозяйственная||культура"));
}

void SoilValuationData::design(DataSet& ds)
{
    if (&ds == adtZatraty) {
        // The costs of the crops, as the module shows money.
        for (int i = 0; i < ds.fieldCount(); ++i) {
            Field* f = ds.field(i);
            const QString n = f->fieldName();
            if ((n.startsWith(QLatin1String("ZV")) || n.startsWith(QLatin1String("ZU")))
                && f->displayFormat().isEmpty())
                f->setDisplayFormat(QStringLiteral("0.0000;-0.0000;#"));
        }
    } else if (&ds == adtVegetableCosts) {
        applyDesign(ds, {{"AgroZoneNo", "Агрозона"}});
    }
}

std::vector<DataSet*> SoilValuationData::editedDataSets() const
{
    return {adtAgroZones, adtPriceCosts, adtVegetableCosts, adsRegPochvy, adtZatraty, adqZors, adsZorPochvy};
}

void SoilValuationData::bindRules(Tdm&)
{
    // ---- soil varieties of a land-use unit.
    bindSoilRules(module_, *this, adsZorPochvy,
                  {{QStringLiteral("RegPochvy"), QStringLiteral("Code")},
                   {QStringLiteral("AgroZones"), QStringLiteral("AgroZoneNo")},
                   {QStringLiteral("Zatraty"), QStringLiteral("ZatratyName")}},
                  &SoilValuationData::reloadZorPochvy, &SoilValuationData::deleteZorPochvyRow, [this](DataSet& ds) {
                      // The references are checked before anything is asked or stored.
                      Enforce(CheckZorPochva(module_.handle(), ds));
                      ds.setProperty("reloadAfterPost", true);
                      return anyChanged(ds, {"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"});
                  });

    // ---- regional soil register.
    bindSoilRules(module_, *this, adsRegPochvy,
                  {{QStringLiteral("Pochvy"), QStringLiteral("PochvaName")},
                   {QStringLiteral("Litology"), QStringLiteral("LitologyName")},
                   {QStringLiteral("PriznakiPrigodn"), QStringLiteral("PriznakPrigodnName")}},
                  &SoilValuationData::reloadRegPochvy, &SoilValuationData::deleteRegPochvyRow, [this](DataSet& ds) {
                      Enforce(CheckRegPochva(module_.handle(), ds));
                      // Names shown from the classifiers change with their codes: the
                      // page reads the row again after the post.
                      ds.setProperty("reloadAfterPost",
                                     anyChanged(ds,
                                                {"Code", "PochvaID", "LitologyID", "PriznakPrigodnID", "PriznID1",
                                                 "PriznID2", "PriznID3", "PriznID4", "PriznID5", "PriznID6"}));
                      return anyChanged(ds,
                                        {"PochvaID", "LitologyID", "PriznakPrigodnID", "PriznID1", "PriznID2",
                                         "PriznID3", "PriznID4", "PriznID5", "PriznID6", "PercentG", "HeightG",
                                         "PercentGl", "ZI", "ZO"});
                  });

    // A soil, a subzone or a cost set that soil varieties use is not deleted;
    // the refusal names the table of the soil varieties.
    const std::pair<DataSet*, std::pair<const char*, const char*>> usedBySoils[] = {
        {adsRegPochvy, {"RegPochvaID", "ID"}}, {adtAgroZones, {"AgroZoneNo", "No"}}, {adtZatraty, {"ZatratyID", "ID"}}};
    for (const auto& [ds, columns] : usedBySoils) {
        const QString column = QString::fromUtf8(columns.first);
        const QString key = QString::fromUtf8(columns.second);
        chain(ds->beforeDelete, [this, column, key](DataSet& d) {
            const QVariant value = d.fieldByName(key)->value();
            if (!QueryValue(module_.handle(),
                            QStringLiteral("SELECT 1 FROM ZorPochvy WHERE %1 = ? LIMIT 1").arg(column), {value})
                     .isNull())
                throw DatabaseError(
                    QStringLiteral("Запись используется в таблице ZorPochvy (%1 = %2).").arg(column, value.toString()));
        });
    }

    // ---- subzones, crop prices and land-use units.
    auto agroZonesRule = [this](DataSet& ds) {
        if (ds.state() == DataSetState::Edit && adtAgroZones->isActive())
            Enforce(CheckRotationShares(*adtAgroZones));
        if (!ConfirmReset(module_, kSoilValueResults))
            cancelAndAbort(ds);
        module_.setPendingOwner(&ds);
    };
    adtAgroZones->beforePost = agroZonesRule;
    adtVegetableCosts->beforePost = agroZonesRule;
    adqZors->beforeInsert = [this](DataSet& ds) {
        if (!ConfirmReset(module_, kSoilValueResults))
            Abort();
        module_.setPendingOwner(&ds);
    };
    adqZors->beforeDelete = adqZors->beforeInsert;

    // ---- cost sets: only a change of a cost asks.
    adtZatraty->beforePost = [this](DataSet& ds) {
        for (int i = 0; i < ds.fieldCount(); ++i) {
            Field* f = ds.field(i);
            const QString n = f->fieldName();
            if ((n.startsWith(QLatin1String("ZV")) || n.startsWith(QLatin1String("ZU"))) && f->changed()) {
                if (!ConfirmReset(module_, kSoilValueResults))
                    cancelAndAbort(ds);
                module_.setPendingOwner(&ds);
                return;
            }
        }
    };

    // ---- runs over many records: the same checks on the run's connection,
    // the question asked once before the run when an input of the kind-1
    // results changes.
    auto resetWhen = [this](QStringList inputs) {
        return [this, inputs](const QString& fieldName) {
            return inputs.contains(fieldName, Qt::CaseInsensitive) ? runWithReset(module_, kSoilValueResults)
                                                                   : DataSet::RunStart();
        };
    };
    adsZorPochvy->setRecordRules(
        {.fields = {"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"},
         .check = [](DataSet& ds) { Enforce(CheckZorPochva(SqliteHandle(ds.database()), ds)); },
         .beforeRun = resetWhen({"ZorID", "RegPochvaID", "AgroZoneNo", "Area", "ZatratyID"})});
    const QStringList registerInputs{"PochvaID", "LitologyID", "PriznakPrigodnID", "PriznID1", "PriznID2", "PriznID3",
                                     "PriznID4", "PriznID5",   "PriznID6",         "PercentG", "HeightG",  "PercentGl",
                                     "ZI",       "ZO"};
    adsRegPochvy->setRecordRules(
        {.fields = {"PochvaID", "LitologyID", "PriznakPrigodnID"},
         .check = [](DataSet& ds) { Enforce(CheckRegPochva(SqliteHandle(ds.database()), ds)); },
         .beforeRun = resetWhen(registerInputs)});
    QStringList shares;
    for (int i = 1; i <= 14; ++i)
        shares << QStringLiteral("VP%1").arg(i);
    adtAgroZones->setRecordRules(
        {.fields = shares,
         .check = [](DataSet& ds) { Enforce(CheckRotationShares(ds)); },
         .beforeRun = [this](const QString&) { return runWithReset(module_, kSoilValueResults); },
         .checkReadsRecordOnly = true});
    adtVegetableCosts->setRecordRules(
        {.beforeRun = [this](const QString&) { return runWithReset(module_, kSoilValueResults); }});
    adtZatraty->setRecordRules({.beforeRun = [this](const QString& fieldName) {
        return fieldName.startsWith(QLatin1String("ZV")) || fieldName.startsWith(QLatin1String("ZU"))
            ? runWithReset(module_, kSoilValueResults)
            : DataSet::RunStart();
    }});

    // ---- the change history counts the posts of the editable datasets (the
    // soil varieties and the register count theirs above).
    for (DataSet* ds :
         {adtPochvy, adtVegetables, adtAgroZones, adtVegetableCosts, adtPriceCosts, adqZors, adsCalcPochvy, adtZatraty})
        ds->afterPost = [this](DataSet& d) { module_.LogAfterPost(d); };
}

// ---- the soil varieties of the calculations.

void OpenCalcPochvyWhere(Tdm& module, const QString& condition, const QList<QPair<QString, QVariant>>& bindings)
{
    SoilValuationData& part = SoilData(module);
    DataSet* ds = part.adsCalcPochvy;
    ds->close();
    ds->setSql(part.calcPochvySelect + QStringLiteral("\nWHERE ") + condition + QStringLiteral("\nORDER BY Code"));
    for (const auto& [name, value] : bindings)
        ds->setParam(name, value);
    OpenDataSet(*ds);
}

bool OpenCalcPochvy(Tdm& module, int zorId, const QString& kladr)
{
    const ZorCondition c = MakeZorCondition(zorId, kladr);
    OpenCalcPochvyWhere(module, c.sql, c.bindings);
    return !c.noUnitChosen;
}

std::vector<StoredResults> SoilValuationData::storedResults() const
{
    return {{.id = kSoilValueResults,
             .question = QStringLiteral("При изменении данных будут удалены значения УПКС по 1 ВР. Сохранить изменения?"),
             .existsSql = QStringLiteral("SELECT 1 FROM ZorPochvy WHERE SCCost IS NOT NULL LIMIT 1"),
             .deleteSql = {QStringLiteral("UPDATE ZorPochvy SET SCCost = NULL")},
             .derived = {kParcelResultsOfSoils},
             .settings = {QStringLiteral("PP"), QStringLiteral("KK")}}};
}

std::vector<std::pair<QString, QString>> SoilValuationData::tableTitles() const
{
    return SoilTableTitles();
}

QString SoilValuationData::displayFormat(const QString& fieldName) const
{
    static const QStringList amounts{"SCCost", "ZI", "ZO", "Cena1T"};
    if (amounts.contains(fieldName))
        return AmountFormat();
    if (fieldName == QLatin1String("Area"))
        return AreaFormat();
    if (fieldName.startsWith(QLatin1String("VP")) || fieldName == QLatin1String("CenaV")
        || fieldName == QLatin1String("CenaS"))
        return FractionFormat();
    return {};
}
